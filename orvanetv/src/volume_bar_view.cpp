/*
 * Shows a vertical volume bar with a percent label, a slider under a handle picture of its own,
 * and buttons for mute, audio and subtitles. Two volumes are kept: m_pending follows the slider at
 * once, m_committed is the last one announced or set from outside. A slider change goes to
 * volumeSliderValueChanged(), which arms a timer through commitLater(); when it fires,
 * updateVolume() commits the value and emits signal_volumeChanged. The constructor creates the
 * widgets, but sizes and layout come from the theme in buildLayout(), which show() runs if needed;
 * until then no commit timer is started.
 */
#include "orvanetv/volume_bar_view.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <QGraphicsAnchorLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsLinearLayout>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsSvgItem>
#include <QGraphicsTextItem>
#include <QPropertyAnimation>
#include <QSlider>
#include <QSvgRenderer>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace {

int scaledInt(const Properties *properties, const char *key, int fallback)
{
    return int(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QString themeIcons()
{
    return ThemeHandler::instance()->themeDirectory() + QStringLiteral("icons/icons.svg");
}

} // namespace

VolumeIconButtonLogic::VolumeIconButtonLogic(const QStringList &iconIds, const QString &iconFile, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("VolumeIconButton-Logic"));
    const QString path =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        iconFile;
    const int size = int(ScreenGeometryUtils::scaled(32));
    // The order of the ids sets the index that setIconIndex() takes. The list must be filled
    // before setIconIndex(0) below, which would otherwise find no icon and return.
    for (const QString &id : iconIds)
        m_icons << SvgTool::instance()->getIcon(path, id, size, size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setIconIndex(0);
    setIconSize(QSize(size, size));
    setMinimumSize(size, size);
    setMaximumSize(size, size);
}

void VolumeIconButtonLogic::setIconIndex(int index)
{
    if (index < 0 || index >= m_icons.size())
        return;
    m_index = index;
    setIcon(m_icons[index]);
    repaint();
}

VolumeIconButton::VolumeIconButton(const QStringList &iconIds, const QString &iconFile, QGraphicsWidget *parent)
    : QGraphicsProxyWidget(parent)
{
    setCacheMode(QGraphicsItem::CacheMode(ScreenGeometryUtils::cacheMode()));
    // Created without a parent, since the proxy embeds it as a top-level widget; setWidget() makes
    // the proxy its owner.
    m_logic = new VolumeIconButtonLogic(iconIds, iconFile);
    setWidget(m_logic);
    connect(m_logic, &QPushButton::clicked, this, &VolumeIconButton::onClick);
}

void VolumeIconButton::setButtonMinimumSize(qreal width, qreal height) { setMinimumSize(width, height); }

void VolumeIconButton::setLevel(int index)
{
    m_logic->setIconIndex(index);
    update();
}

void VolumeIconButton::onClick(bool checked) { emit clicked(checked); }

VolumeBarView::VolumeBarView(QGraphicsWidget *parent) : View(QStringLiteral("PEMU_WINDOW_VOLUMEBAR"), parent)
{
    setObjectName(QStringLiteral("VolumeBarView"));
    setVisible(false);
    m_commitTimer = new QTimer(this);
    // A slider drag is handed on at most twice a second, the last value last.
    m_commitTimer->setInterval(500);
    m_commitTimer->setSingleShot(true);
    connect(m_commitTimer, &QTimer::timeout, this, &VolumeBarView::updateVolume);

    const auto cache = QGraphicsItem::CacheMode(ScreenGeometryUtils::cacheMode());
    m_topWidget = new QGraphicsWidget(this);
    m_middleWidget = new QGraphicsWidget(this);
    m_bottomWidget = new QGraphicsWidget(this);
    m_topArea = new QGraphicsAnchorLayout;
    m_middleArea = new QGraphicsAnchorLayout;
    m_bottomArea = new QGraphicsAnchorLayout;
    m_topWidget->setLayout(m_topArea);
    m_middleWidget->setLayout(m_middleArea);
    m_bottomWidget->setLayout(m_bottomArea);

    m_labelHolder = new QGraphicsWidget(m_topWidget);
    m_emptyWidget = new QGraphicsWidget(m_topWidget);
    m_label = new QGraphicsTextItem(m_labelHolder);
    m_labelHolder->setCacheMode(cache);
    m_emptyWidget->setCacheMode(cache);
    m_label->setCacheMode(cache);

    m_slider = new QSlider(Qt::Vertical);
    m_slider->setObjectName(QStringLiteral("VolumeBarView-VolumeSlider"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setAttribute(Qt::WA_TranslucentBackground);
    m_sliderProxy = new QGraphicsProxyWidget(m_middleWidget);
    m_sliderProxy->setWidget(m_slider);
    m_sliderProxy->setCacheMode(cache);
    m_sliderProxy->show();

    m_handleHolder = new QGraphicsWidget(m_middleWidget);
    m_handleHolder->setCacheMode(cache);
    // The handle lies over the slider as a picture only. It takes no mouse buttons, so a press on
    // it goes through to the slider below.
    m_handleHolder->setAcceptedMouseButtons(Qt::NoButton);
    m_handleImage = new QGraphicsSvgItem(m_handleHolder);
    m_handleImage->setCacheMode(cache);
    m_handleHolder->show();

    m_separator = new Separator(true, QColor(100, 100, 100, 255), Qt::SolidLine, 2, this);

    // Index 0 is the mute icon and 1 to 4 are the volume steps, the same numbers that iconLevel()
    // returns. Reordering this list means changing that method too.
    m_muteButton = new VolumeIconButton({QStringLiteral("icon_mute"), QStringLiteral("icon_vol_0"),
                                         QStringLiteral("icon_vol_1"), QStringLiteral("icon_vol_2"),
                                         QStringLiteral("icon_vol_3")},
                                        QStringLiteral("icons/icons.svg"), m_bottomWidget);
    connect(m_muteButton, &VolumeIconButton::clicked, this, &VolumeBarView::muteVolumeButtonClicked);
    const int icon = int(ScreenGeometryUtils::scaled(32));
    m_audioButton = createIconButton(44, QStringLiteral("icon_audio_settings"),
                                     QStringLiteral("VolumeBarView-AudioIconButton"), icon, icon);
    connect(m_audioButton, &ButtonBase::clicked, this, &VolumeBarView::slot_audioButtonClicked);
    m_subtitleButton = createIconButton(45, QStringLiteral("icon_subtitle_settings"),
                                        QStringLiteral("VolumeBarView-SubtitleIconButton"), icon, icon);
    connect(m_subtitleButton, &ButtonBase::clicked, this, &VolumeBarView::slot_subtitleButtonClicked);
    connect(m_slider, &QSlider::valueChanged, this, &VolumeBarView::volumeSliderValueChanged);

    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("volumebar.properties"));
}

TextIconButton *VolumeBarView::createIconButton(int buttonId, const QString &iconId, const QString &objectName,
                                                int width, int height)
{
    ThemeHandler::instance()->getProperties(QStringLiteral("buttonbase.properties"));
    auto *button = new TextIconButton(iconId, QStringLiteral("icons/icons.svg"), QSize(width, height),
                                      QSize(width, height), m_bottomWidget);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setContentsMargins(0, 0, 0, 0);
    button->buttonId = buttonId;
    // Pinned: the tool button's own size hint is taller than its icon and
    // would push the subtitle button out of the bar.
    button->setMinimumSize(width, height);
    button->setMaximumSize(width, height);
    button->resize(width, height);
    button->update();
    button->setObjectName(objectName);
    return button;
}

// Reads the theme and applies its sizes. The items join the layouts only while m_mainLayout is
// null, so a second call updates sizes without adding anything twice.
void VolumeBarView::buildLayout()
{
    loadTheme();
    const Properties *p = m_properties;
    setTopGradient(QString::fromStdString(p->getString("top-gradient-data", "")));
    setBackgroundGradient(QString::fromStdString(p->getString("background-gradient-data", "")));
    setDropShadowEffect(QString::fromStdString(p->getString("drop-shadow-effect-data", "")));
    const int width = scaledInt(p, "width", 64);
    const int topHeight = scaledInt(p, "top-area-height", 26);
    const int middleHeight = scaledInt(p, "middle-area-height", 273);
    const int handleSize = scaledInt(p, "volume-slider-handle-size", 30);
    const int separatorHeight = scaledInt(p, "bottom-separator-height", 4);
    const int bottomHeight = scaledInt(p, "bottom-area-height", 192);
    // The overlay mask is the bar's rectangle: a bar shorter than its areas
    // would cut off the buttons at its bottom.
    const int height = qMax(scaledInt(p, "height", 363), topHeight + middleHeight + separatorHeight + bottomHeight);

    // With the fallbacks at scale 1 the areas need 26 + 273 + 4 + 192 = 495, more than 363, so the
    // bar becomes 495 high. On a first build the resize event sent here finds m_layoutBuilt still
    // false and does not reposition yet.
    setGeometry(m_left, m_top, width, height);
    setMinimumSize(width, height);
    setMaximumSize(width, height);
    if (!m_mainLayout) {
        m_mainLayout = new QGraphicsLinearLayout(Qt::Vertical);
        m_mainLayout->addItem(m_topWidget);
        m_mainLayout->addItem(m_middleWidget);
        m_mainLayout->addItem(m_separator);
        m_mainLayout->setAlignment(m_separator, Qt::AlignHCenter);
        m_mainLayout->addItem(m_bottomWidget);
        setLayout(m_mainLayout);
        m_topArea->addAnchors(m_emptyWidget, m_topArea);
        m_topArea->addAnchors(m_labelHolder, m_topArea);
        m_middleArea->addAnchors(m_sliderProxy, m_middleArea);
        // The handle is tied left, right and at the top, but not at the bottom: the layout gives
        // it a starting place, and updateHandle() sets its vertical position afterwards.
        m_middleArea->addAnchors(m_handleHolder, m_middleArea, Qt::Horizontal);
        m_middleArea->addAnchor(m_handleHolder, Qt::AnchorTop, m_middleArea, Qt::AnchorTop);
        m_bottomArea->addCornerAnchors(m_muteButton, Qt::TopLeftCorner, m_bottomArea, Qt::TopLeftCorner);
        m_bottomArea->addAnchor(m_audioButton, Qt::AnchorTop, m_muteButton, Qt::AnchorBottom);
        m_bottomArea->addAnchor(m_audioButton, Qt::AnchorLeft, m_muteButton, Qt::AnchorLeft);
        m_bottomArea->addAnchor(m_subtitleButton, Qt::AnchorTop, m_audioButton, Qt::AnchorBottom);
        m_bottomArea->addCornerAnchors(m_subtitleButton, Qt::BottomLeftCorner, m_bottomArea,
                                       Qt::BottomLeftCorner);
    }
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_topWidget->setPreferredSize(width, topHeight);
    m_topWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_emptyWidget->setPreferredHeight(topGradientHeight());
    m_labelHolder->setPreferredSize(width, topHeight);

    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(ScreenGeometryUtils::scaled(10));
    m_label->setFont(font);
    m_label->setDefaultTextColor(QColor(200, 200, 200, 255));
    m_label->setVisible(true);

    m_middleWidget->setPreferredSize(width, middleHeight);
    m_middleWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_middleArea->setContentsMargins(scaledInt(p, "middle-area-left-margin", 17),
                                     scaledInt(p, "middle-area-top-margin", 15),
                                     scaledInt(p, "middle-area-right-margin", 17),
                                     scaledInt(p, "middle-area-bottom-margin", 15));
    const QString icons = themeIcons();
    QSvgRenderer *renderer = SvgTool::instance()->getRenderer(icons);
    // The holder starts with one child, m_handleImage. In the branch without a theme handle, a
    // count of one thus means the disc is still to be made, and a rebuild adds no second one.
    if (renderer && renderer->elementExists(QStringLiteral("slider_handle"))) {
        m_handleImage->setSharedRenderer(renderer);
        m_handleImage->setElementId(QStringLiteral("slider_handle"));
        // boundingRect() leaves out the item's own scale, so a rebuild finds the same factor: a
        // picture 20 high with a handle size of 30 is scaled by 1.5.
        const qreal own = m_handleImage->boundingRect().height();
        if (own > 0)
            m_handleImage->setScale(handleSize / own);
    } else if (m_handleHolder->childItems().size() == 1) {
        // No handle in the theme: a plain disc in its place.
        auto *disc = new QGraphicsEllipseItem(1, 1, handleSize - 2, handleSize - 2, m_handleHolder);
        disc->setPen(QPen(QColor(40, 40, 40), 2));
        disc->setBrush(QColor(230, 230, 230));
    }
    m_handleHolder->setPreferredSize(handleSize, handleSize);
    m_handleHolder->setMaximumHeight(handleSize);
    // A QSlider ends at 99 by default; without this range a volume of 100 would be cut.
    m_slider->setRange(0, 100);
    m_slider->setSingleStep(5);
    m_slider->setPageStep(5);
    m_sliderProxy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_separator->setPreferredSize(scaledInt(p, "bottom-separator-width", 4), separatorHeight);
    m_separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_bottomWidget->setPreferredSize(width, bottomHeight);
    m_bottomWidget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    const int bottomTop = scaledInt(p, "bottom-area-top-margin", 15);
    const int bottomBottom = scaledInt(p, "bottom-area-bottom-margin", 15);
    m_bottomArea->setContentsMargins(scaledInt(p, "bottom-area-left-margin", 17), bottomTop,
                                     scaledInt(p, "bottom-area-right-margin", 17), bottomBottom);
    // Mute at the top, subtitles at the bottom: equal gaps let all three
    // anchors hold instead of the style's spacing pushing one out.
    const int buttons = 3 * int(ScreenGeometryUtils::scaled(32));
    // With the fallbacks at scale 1, 192 - 15 - 15 - 96 leaves 66, which gives two gaps of 33. A
    // theme with too little room gets 0 instead of a negative gap.
    m_bottomArea->setVerticalSpacing(qMax(0, (bottomHeight - bottomTop - bottomBottom - buttons) / 2));
    // Lays out now rather than on a later event loop pass. The updates below read sizes and
    // positions that are not final before this, and the layout puts the handle at the top until
    // updateHandle() moves it.
    m_mainLayout->activate();
    m_layoutBuilt = true;
    commitLater();
    reposition();
    updateLabel();
    updateHandle();
    updateIcon();
}

void VolumeBarView::show()
{
    if (!m_layoutBuilt)
        buildLayout();
    // Each showing starts from the committed volume, and a slider change not yet committed is
    // dropped. A timer still running then finds both volumes equal and announces nothing.
    m_pending = m_committed;
    updateLabel();
    {
        // Blocked, so that moving the slider does not come back through
        // volumeSliderValueChanged(). A negative committed volume puts the slider at 0.
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(qMax(0, m_committed));
    }
    updateHandle();
    if (!m_animated) {
        setOpacity(1.0);
        View::show();
        return;
    }
    setVisible(true);
    auto *fade = new QPropertyAnimation(this, "opacity", this);
    fade->setDuration(100);
    // A show during a fade-out goes on from the opacity reached, such as 0.4, instead of jumping
    // to 0. A fully opaque bar starts from 0.
    fade->setStartValue(opacity() < 1.0 ? opacity() : 0.0);
    fade->setEndValue(1.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VolumeBarView::hide()
{
    if (!m_animated || !isVisible()) {
        View::hide();
        return;
    }
    auto *fade = new QPropertyAnimation(this, "opacity", this);
    fade->setDuration(100);
    fade->setStartValue(opacity());
    fade->setEndValue(0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        // The bar is hidden only if it really ended transparent; if its opacity has been raised
        // meanwhile, it stays.
        if (opacity() <= 0.0)
            View::hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VolumeBarView::setVolume(int volume, bool moveSlider)
{
    // The new value is only pending and is announced by the timer like a slider drag. Before the
    // layout is built it is merely noted, and the slider stays where it is.
    m_pending = volume;
    commitLater();
    if (!m_layoutBuilt)
        return;
    updateLabel();
    updateHandle();
    updateIcon();
    if (moveSlider)
        m_slider->setValue(volume);
}

void VolumeBarView::setCurrentVolume(int volume)
{
    // Takes over a volume without announcing it. Both values are set before the slider moves, so
    // for a volume within the slider's range its valueChanged finds nothing left to commit.
    m_committed = volume;
    m_pending = volume;
    updateLabel();
    m_slider->setValue(volume);
    updateHandle();
    updateIcon();
}

void VolumeBarView::setMuted(bool muted)
{
    m_muted = muted;
    updateIcon();
}

// Steps move the slider, so they take the same delayed path as a drag. They stop at the ends: with
// a step of 5, 98 goes to 100.
void VolumeBarView::stepUp() { m_slider->setValue(qMin(100, m_slider->value() + m_slider->singleStep())); }
void VolumeBarView::stepDown() { m_slider->setValue(qMax(0, m_slider->value() - m_slider->singleStep())); }

void VolumeBarView::setAnchorPoint(int x, int y)
{
    m_anchorX = x;
    m_anchorY = y;
    if (m_layoutBuilt)
        reposition();
}

void VolumeBarView::reposition()
{
    const QSize screen = ScreenGeometryUtils::screenSize();
    const int w = int(size().width());
    const int h = int(size().height());
    // The point (0, 0) counts as no anchor and puts the bar in the middle of the screen.
    const bool centred = m_anchorX == 0 && m_anchorY == 0;
    const int cx = centred ? screen.width() / 2 : m_anchorX;
    const int cy = centred ? screen.height() / 2 : m_anchorY;
    // The bar is centred on the anchor, then pushed back inside the screen. A 64 by 495 bar
    // anchored at (1270, 700) on a 1280 by 720 screen moves from left 1238, top 452 to left 1216,
    // top 225. The checks against 0 come last on each axis, so a bar larger than the screen keeps
    // its top left corner in view.
    int left = int(cx - w * 0.5);
    int top = int(cy - h * 0.5);
    if (left + w > screen.width())
        left = screen.width() - w;
    if (left < 0)
        left = 0;
    if (top + h > screen.height())
        top = screen.height() - h;
    if (top < 0)
        top = 0;
    m_left = left;
    m_top = top;
    setPos(left, top);
}

int VolumeBarView::iconLevel(int volume, bool muted)
{
    if (muted)
        return 0;
    // Dividing by 100.5 rather than 100 keeps the upper end of each quarter in its own step: 25
    // gives 1 and 26 gives 2, 75 gives 3 and 76 gives 4. With 100, a volume of 25 would already
    // give 2. Volumes outside 0 to 100 are held within 1 to 4 below.
    const float level = std::floor(float(volume) * 4.0f / 100.5f + 1.0f);
    return qBound(1, int(level), 4);
}

QString VolumeBarView::labelText() const { return m_label->toPlainText(); }

void VolumeBarView::updateLabel()
{
    // Shows the committed volume while updateHandle() follows the pending one, so during a drag
    // the handle can run ahead of the text. Text too big for its area starts at 0 in that
    // direction instead of being centred.
    m_label->setPlainText(QString::number(m_committed) + QLatin1Char('%'));
    const QRectF area = m_labelHolder->contentsRect();
    const QSizeF text = m_label->boundingRect().size();
    const qreal x = text.width() > area.width() ? 0 : area.left() + (area.width() - text.width()) / 2;
    const qreal y = text.height() > area.height() ? 0 : area.top() + (area.height() - text.height()) / 2;
    m_label->setPos(x, y);
}

void VolumeBarView::updateHandle()
{
    const qreal t = m_sliderProxy->pos().y();
    const qreal b = t + m_sliderProxy->size().height();
    const qreal h = m_handleHolder->size().height();
    // The handle's top edge runs from b - h at volume 0 up to t at volume 100, as y grows
    // downwards. With t = 15, b = 258 and h = 30, volume 0 gives 228, 50 gives 121.5 and 100 gives
    // 15.
    const qreal y = (b - h) - ((b - h - t) / 100.0) * m_pending;
    m_handleHolder->setPos(m_handleHolder->pos().x(), y);
}

void VolumeBarView::updateIcon()
{
    m_muteButton->setLevel(iconLevel(m_committed, m_muted));
    update();
}

void VolumeBarView::stateMachineEnd() { hide(); }
void VolumeBarView::stateMachineEventReceived(QString) {}
void VolumeBarView::opacityAnimationFinished() {}

void VolumeBarView::muteVolumeButtonClicked(bool)
{
    m_muted = !m_muted;
    emit signal_mute(m_muted);
    updateIcon();
}

void VolumeBarView::volumeSliderValueChanged(int value)
{
    m_pending = value;
    commitLater();
    if (!m_layoutBuilt)
        return;
    updateLabel();
    updateHandle();
    updateIcon();
}

void VolumeBarView::commitLater()
{
    // A running timer is not restarted, so a long drag is reported along the way and not only when
    // it ends. Moving from 40 over 45 to 50 within one interval gives a single commit of 50.
    if (m_layoutBuilt && m_pending != m_committed && !m_commitTimer->isActive())
        m_commitTimer->start();
}

void VolumeBarView::updateVolume()
{
    // The slider may have come back to the committed value before the timer fired; then there is
    // nothing to announce.
    if (m_pending == m_committed)
        return;
    m_committed = m_pending;
    emit signal_volumeChanged(m_committed);
    // A new volume also ends mute. Both m_committed and m_muted are up to date before updateIcon()
    // picks the icon from them.
    if (m_muted) {
        m_muted = false;
        emit signal_mute(false);
    }
    updateIcon();
}

void VolumeBarView::slot_audioButtonClicked(bool)
{
    hide();
    emit signal_open_settings(1);
}

void VolumeBarView::slot_subtitleButtonClicked(bool)
{
    hide();
    emit signal_open_settings(2);
}

void VolumeBarView::emitWheelAction(int delta)
{
    emit signal_handleAction(new Action(this, delta > 0 ? Action::INCREASE_VOLUME : Action::DECREASE_VOLUME));
}

bool VolumeBarView::event(QEvent *event)
{
    // Plain widget wheel events are taken here; those from the graphics scene have another event
    // type and reach wheelEvent().
    if (event->type() == QEvent::Wheel) {
        emitWheelAction(static_cast<QWheelEvent *>(event)->angleDelta().y());
        return true;
    }
    return View::event(event);
}

void VolumeBarView::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    emitWheelAction(event->delta());
    event->accept();
}

void VolumeBarView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    // A resize can move the slider's ends, so the handle must be placed again. As in show(), the
    // bar goes back to the committed volume with the slider's signals blocked.
    m_pending = m_committed;
    updateLabel();
    {
        const QSignalBlocker quiet(m_slider);
        m_slider->setValue(qMax(0, m_committed));
    }
    updateHandle();
    if (m_layoutBuilt)
        reposition();
    View::resizeEvent(event);
}
