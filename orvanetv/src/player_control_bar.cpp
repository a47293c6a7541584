/*
 * Builds the player's control bar: buttons on both sides of a seek area made of three
 * stacked-in-a-row bars, an input slider, a drawn handle and two time labels. Playback updates
 * enter through slot_updatePlayerControl, which converts times to slider units and pixels and
 * passes them to showSliderValue and updateBars. User input leaves as Action objects through
 * emitAction. buildLayout can run repeatedly and resets the cached bar positions, so the next
 * update places the bars afresh. While the user holds the slider, playback updates leave its value
 * and the handle alone.
 */
#include "orvanetv/player_control_bar.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/log.h"
#include "orvanetv/progress_indicators.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/view_bar_button_factory.h"

#include <QGraphicsAnchorLayout>
#include <QGraphicsLinearLayout>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsSceneWheelEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

namespace {

int scaledInt(const Properties *properties, const char *key, int fallback)
{
    // The fallback is scaled too, so callers pass it in unscaled theme units. The result is cut to
    // a whole number.
    return int(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QColor themeColour(const Properties *properties, const char *key, const char *fallback)
{
    // Fallbacks are written without the hash sign, which is added only for the QColor: "FF0000"
    // becomes "#FF0000".
    return ScreenGeometryUtils::parseColor(QString::fromStdString(properties->getString(key, fallback)),
                                           QColor(QLatin1Char('#') + QLatin1String(fallback)));
}

QFont themeFont(const Properties *properties, const char *key)
{
    return ScreenGeometryUtils::parseFont(QString::fromStdString(properties->getString(key, "Arial, 10, 0, 0;")), true);
}

// The theme's handle, or a plain disc when the theme has none.
QPixmap handlePixmap(int size)
{
    const QString icons = ThemeHandler::instance()->themeDirectory() + QStringLiteral("icons/icons.svg");
    if (SvgTool::instance()->elementExists(icons, QStringLiteral("slider_handle_old")))
        return SvgTool::instance()->getPixmap(icons, QStringLiteral("slider_handle_old"), QSize(size, size));
    // At least one pixel, because a painter cannot open on a null pixmap.
    QPixmap disc(qMax(1, size), qMax(1, size));
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(QColor(230, 230, 230));
    // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the ring inside: at
    // size 30 the ellipse spans 1 to 29 and the ink 0 to 30.
    painter.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return disc;
}

ProgressBarLogic *makeTrackBar(const char *objectName)
{
    auto *bar = new ProgressBarLogic;
    // Sharing the slider's range lets updateBars compute fill values for these bars in slider
    // units.
    bar->setRange(0, PlayerControlBar::kSliderMaximum);
    bar->setValue(0);
    bar->setTextVisible(false);
    if (objectName)
        bar->setObjectName(QLatin1String(objectName));
    return bar;
}

} // namespace

void PlayerControlBar::PlayerSlider::mousePressEvent(QMouseEvent *event)
{
    // The base goes first, as it decides whether the press caught the slider's own handle. If it
    // did, this is an ordinary drag and nothing more is done here.
    QSlider::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || isSliderDown())
        return;
    const int value = PlayerControlBar::trackClickValue(event->pos().x(), width(), m_margin);
    // A press elsewhere jumps to that point. setValue does not emit sliderMoved unless the slider
    // is held, so both signals are sent by hand: the first stores the value in the bar, the second
    // makes the bar send it. Swapping them would send the previous value.
    setValue(value);
    emit sliderMoved(value);
    emit sliderReleased();
}

PlayerControlBar::PlayerControlBar(QGraphicsWidget *parent) : BasicBar(parent)
{
    setObjectName(QStringLiteral("PlayerControlBar"));
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("playercontrolbar.properties"));

    m_seekArea = new QGraphicsWidget(this);
    m_seekLayout = new QGraphicsAnchorLayout;
    m_seekLayout->setSpacing(0);
    m_seekArea->setLayout(m_seekLayout);

    m_unavailableBar = makeTrackBar(nullptr);
    m_progressBar = makeTrackBar("PlayerControlBar-ProgressBar");
    m_bufferBar = makeTrackBar("PlayerControlBar-BufferBar");
    m_unavailableProxy = new QGraphicsProxyWidget(m_seekArea);
    m_unavailableProxy->setWidget(m_unavailableBar);
    m_unavailableProxy->hide();
    m_progressProxy = new QGraphicsProxyWidget(m_seekArea);
    m_progressProxy->setWidget(m_progressBar);
    m_progressProxy->hide();
    m_bufferProxy = new QGraphicsProxyWidget(m_seekArea);
    m_bufferProxy->setWidget(m_bufferBar);

    m_slider = new PlayerSlider;
    m_slider->setRange(0, kSliderMaximum);
    m_slider->setObjectName(QStringLiteral("PlayerControlBar-PlayerSliderWidget"));
    m_slider->setAttribute(Qt::WA_TranslucentBackground);
    m_sliderProxy = new QGraphicsProxyWidget(m_seekArea);
    m_sliderProxy->setWidget(m_slider);
    connect(m_slider, &QSlider::sliderMoved, this, &PlayerControlBar::slot_sliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, &PlayerControlBar::slot_sliderReleased);

    m_handle = new QGraphicsWidget(m_seekArea);
    // The handle is only a picture lying above the slider, so it must let presses through to it.
    m_handle->setAcceptedMouseButtons(Qt::NoButton);
    m_handleImage = new QGraphicsPixmapItem(m_handle);

    m_positionLabel = new TextArea(m_seekArea);
    m_durationLabel = new TextArea(m_seekArea);

    m_layout = new QGraphicsLinearLayout(Qt::Horizontal);
    m_layout->setSpacing(0);
    setLayout(m_layout);
    // Comes last because it touches every item created above. No buttons are set yet, so only the
    // seek area enters the layout.
    buildLayout();
}

void PlayerControlBar::createButtons()
{
    QList<TextIconButton *> made;
    // The order matters twice: the connections below go by index, and buildLayout puts the first
    // two buttons left of the seek area and the last two right of it.
    const int ids[] = {32, 34, 33, 13};
    for (int id : ids)
        made << ViewBarButtonFactory::createButton(id, this);
    made[0]->setText(tr("playercontrol.button.pause"));
    connect(made[0], &ButtonBase::clicked, this, &PlayerControlBar::slot_pauseButtonClicked);
    connect(made[1], &ButtonBase::clicked, this, &PlayerControlBar::slot_backwardButtonClicked);
    connect(made[2], &ButtonBase::clicked, this, &PlayerControlBar::slot_forwardButtonClicked);
    connect(made[3], &ButtonBase::clicked, this, &PlayerControlBar::slot_backButtonClicked);
    setButtons(made);
}

void PlayerControlBar::setButtons(const QList<TextIconButton *> &buttons)
{
    m_buttons = buttons;
    // The play button is found by its id, not its place, and stays null if the list has none;
    // users of m_playButton check for that.
    m_playButton = nullptr;
    for (TextIconButton *button : buttons) {
        if (button && button->buttonId == 32) {
            m_playButton = button;
            break;
        }
    }
    // An index into the former list means nothing in the new one.
    m_focusIndex = -1;
    buildLayout();
}

void PlayerControlBar::barGeometryChanged(int, int)
{
    buildLayout();
}

QString PlayerControlBar::formatTime(uint seconds)
{
    // 65 gives "1:05" and 3725 gives "1:02:05"; hours appear only when there are some, and only
    // then are minutes padded.
    const uint hours = seconds / 3600;
    const uint minutes = seconds / 60 % 60;
    const uint rest = seconds % 60;
    if (hours)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

double PlayerControlBar::availableFraction(uint duration, uint availableStart, uint availableEnd)
{
    // Unsigned differences would turn an empty or reversed window into a
    // huge fraction held at 1: nothing is available then.
    if (duration == 0 || availableStart >= duration || availableEnd <= availableStart)
        return 0.0;
    // The share is taken of what follows the window's start, not of the whole duration. With
    // duration 100, start 20 and end 60 it is 40 / 80 = 0.5.
    return qBound(0.0, double(availableEnd - availableStart) / double(duration - availableStart), 1.0);
}

int PlayerControlBar::trackClickValue(int x, int width, int margin)
{
    // The track is inset by the margin on both sides. With width 400 and margin 30 the room is
    // 340, so x = 200 gives 170 / 340, half of kSliderMaximum. Clicks in the margins are held at
    // the nearer end.
    const int room = width - 2 * margin;
    if (room <= 0)
        return 0;
    const double value = double(x - margin) / room * kSliderMaximum;
    return int(qBound(0.0, value, double(kSliderMaximum)));
}

void PlayerControlBar::buildLayout()
{
    setBorderLineVisible(true);
    const QString icons = ThemeHandler::instance()->themeDirectory() + QStringLiteral("icons/icons.svg");
    const int iconSize = int(ScreenGeometryUtils::scaled(32));
    m_pauseIcon = SvgTool::instance()->getIcon(icons, QStringLiteral("icon_player_pause"), iconSize, iconSize);
    m_playIcon = SvgTool::instance()->getIcon(icons, QStringLiteral("icon_player_play"), iconSize, iconSize);

    const int buttonHeight = scaledInt(m_properties, "button-height", 58);
    const int buttonWidth = scaledInt(m_properties, "button-width", 110);
    const int separatorWidth = scaledInt(m_properties, "separator-min-width", 1);
    const int lineWidth = m_properties->getInt("separator-line-width", 1);
    const QColor lineColour = themeColour(m_properties, "separator-line-color", "FF0000");
    const int marginLeft = scaledInt(m_properties, "controls-margin-left", 0);
    const int marginRight = scaledInt(m_properties, "controls-margin-right", 0);
    const int marginTop = scaledInt(m_properties, "controls-margin-top", 0);
    const int marginBottom = scaledInt(m_properties, "controls-margin-bottom", 0);
    const int trackMargin = scaledInt(m_properties, "controls-bufferbar-margin", 30);
    m_handleSize = scaledInt(m_properties, "controls-slider-handle-size", 30);
    m_barHeight = scaledInt(m_properties, "controls-progressbar-height", 10);

    calculateItemLayout(buttonWidth, separatorWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Separators are made once and reused by later rebuilds, which only restyle them.
    while (m_separators.size() < 4) {
        auto *separator = new Separator(false, this);
        m_separators << separator;
    }
    for (Separator *separator : qAsConst(m_separators)) {
        separator->setColor(lineColour);
        separator->setStyle(Qt::SolidLine);
        separator->setWidth(lineWidth);
        separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        separator->setPreferredSize(qMax(separatorWidth, int(itemGap)), buttonHeight);
        separator->setMinimumSize(separator->preferredSize());
        separator->setMaximumSize(separator->preferredSize());
    }

    // The seek area takes every slot the four buttons leave.
    const int freeSlots = qMax(0, itemCount - 4);
    // Free slots also absorb the gaps between them, one fewer than the slots. With 10 items,
    // buttons 110 wide and a gap of 2, this is 6 * 110 + 5 * 2 = 670.
    const int seekWidth = qMax(0, freeSlots * buttonWidth + qMax(0, itemCount - 5) * int(itemGap));
    m_seekArea->setPreferredSize(seekWidth, buttonHeight);
    m_seekArea->setMinimumSize(seekWidth, buttonHeight);
    m_seekArea->setMaximumSize(seekWidth, buttonHeight);
    m_seekLayout->setContentsMargins(marginLeft, marginTop, marginRight, marginBottom);

    const int sliderWidth = qMax(0, seekWidth - marginLeft - marginRight);
    // Continuing with 670, no side margins and a track margin of 30, the slider is 670 wide and
    // the track 610, starting at x = 30.
    m_trackWidth = qMax(0, sliderWidth - 2 * trackMargin);
    m_trackLeft = trackMargin + marginLeft;
    // Centres the bars on the handle's height: a handle of 30 and a bar of 10 leave 10 above.
    m_barsY = (m_handleSize - m_barHeight) / 2 + marginTop;
    m_slider->setTrackMargin(trackMargin);
    m_sliderProxy->setPreferredSize(sliderWidth, m_handleSize);
    m_sliderProxy->setMinimumSize(sliderWidth, m_handleSize);
    m_sliderProxy->setMaximumSize(sliderWidth, m_handleSize);

    for (QGraphicsProxyWidget *proxy : {m_unavailableProxy, m_progressProxy, m_bufferProxy}) {
        proxy->setMinimumHeight(m_barHeight);
        proxy->setMaximumHeight(m_barHeight);
    }
    m_bufferProxy->setMaximumWidth(qMax(0, m_trackWidth));
    // No real width or position is negative, so -1 forces the next placement to run even if its
    // number matches the one from before the rebuild.
    m_unavailableWidth = -1;
    m_progressEnd = -1;

    m_handle->setMinimumSize(m_handleSize, m_handleSize);
    m_handle->setMaximumSize(m_handleSize, m_handleSize);
    m_handle->resize(m_handleSize, m_handleSize);
    m_handle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_handle->setCacheMode(QGraphicsItem::CacheMode(ScreenGeometryUtils::cacheMode()));
    m_handleImage->setPixmap(handlePixmap(m_handleSize));
    // The handle lies above the slider, and the slider above the bars, which keep the default
    // level 0.
    m_handle->setZValue(2);
    m_sliderProxy->setZValue(1);

    m_positionLabel->setFontAndColor(themeFont(m_properties, "controls-position-font"),
                                     themeColour(m_properties, "controls-position-font-color", "00FF00"));
    m_durationLabel->setFontAndColor(themeFont(m_properties, "controls-duration-font"),
                                     themeColour(m_properties, "controls-duration-font-color", "0000FF"));
    m_positionLabel->setText(QStringLiteral("0:00"));
    m_positionLabel->fitToText(true);
    m_durationLabel->setText(m_durationText);
    m_durationLabel->fitToText(true);

    // The anchors outlive a rebuild, so they are added only the first time.
    if (m_seekLayout->count() == 0) {
        m_seekLayout->addAnchor(m_sliderProxy, Qt::AnchorTop, m_seekLayout, Qt::AnchorTop);
        m_seekLayout->addAnchors(m_sliderProxy, m_seekLayout, Qt::Horizontal);
    }

    // removeAt takes an item out without deleting it, which is why the same buttons, separators
    // and seek area can be added again below.
    while (m_layout->count())
        m_layout->removeAt(0);
    m_layout->setContentsMargins(leftMargin, 0, rightMargin, 0);
    auto add = [this](QGraphicsLayoutItem *item) { m_layout->addItem(item); };
    if (m_buttons.size() > 0) {
        add(m_buttons[0]);
        add(m_separators[0]);
    }
    if (m_buttons.size() > 1) {
        add(m_buttons[1]);
        add(m_separators[1]);
    }
    add(m_seekArea);
    if (m_buttons.size() > 2) {
        add(m_separators[2]);
        add(m_buttons[2]);
    }
    if (m_buttons.size() > 3) {
        add(m_separators[3]);
        add(m_buttons[3]);
    }
    for (int i = 0; i < m_separators.size(); ++i) {
        // A separator shows only when the button it accompanies exists; with one button, just the
        // first is visible.
        const bool used = (i < 2 && m_buttons.size() > i) || (i == 2 && m_buttons.size() > 2) ||
                          (i == 3 && m_buttons.size() > 3);
        m_separators[i]->setVisible(used);
    }
    // The layouts must settle before the labels and handle are placed, since both read the slider
    // proxy's geometry.
    m_seekLayout->activate();
    m_layout->activate();
    placeTimeLabels();
    showSliderValue(m_sliderValue);
    m_slider->setValue(m_sliderValue);
}

void PlayerControlBar::show()
{
    // The bar opens with no button focused, whatever was focused when it was last used.
    if (m_focusIndex >= 0 && m_focusIndex < m_buttons.size() && m_buttons[m_focusIndex])
        m_buttons[m_focusIndex]->toolButton()->clearFocus();
    m_focusIndex = -1;
    BasicBar::show();
}

void PlayerControlBar::emitAction(int type, const QVariant &data)
{
    // The action names this bar as its origin, which lets handleAction recognise it if it comes
    // back.
    emit signal_handleAction(new Action(this, type, data));
}

void PlayerControlBar::slot_pauseButtonClicked()
{
    // The state flips first, so the action follows the new state: a press during playback sets
    // m_paused and sends PAUSE. The button changes at once, and slot_pauseStateChanged can set it
    // again later.
    setPaused(!m_paused);
    emitAction(m_paused ? Action::PAUSE : Action::RESUME);
}

void PlayerControlBar::slot_backwardButtonClicked() { emitAction(Action::REWIND); }
void PlayerControlBar::slot_forwardButtonClicked() { emitAction(Action::FAST_FORWARD); }
void PlayerControlBar::slot_backButtonClicked() { emitAction(Action::CLOSE_VIEW); }
void PlayerControlBar::slot_pauseStateChanged(bool paused) { setPaused(paused); }

void PlayerControlBar::slot_playbackStarted(bool started)
{
    if (m_playButton)
        m_playButton->setEnabled(true);
    setPaused(!started);
}

void PlayerControlBar::setPaused(bool paused)
{
    // Recorded even without a play button, because the pause toggle and the resume check read it.
    // The button shows what a press would do, hence the play icon while paused.
    m_paused = paused;
    if (!m_playButton)
        return;
    if (paused) {
        m_playButton->setIcon(m_playIcon);
        m_playButton->setText(tr("Play"));
    } else {
        m_playButton->setEnabled(true);
        m_playButton->setIcon(m_pauseIcon);
        m_playButton->setText(tr("Pause"));
    }
}

void PlayerControlBar::setLabelText(TextArea *label, const QString &text)
{
    const qreal before = label->size().width();
    label->setText(text);
    label->fitToText(true);
    // qFuzzyCompare is unreliable near zero, so both widths are shifted by 1.
    if (!qFuzzyCompare(before + 1, label->size().width() + 1))
        label->setPreferredWidth(label->size().width());
    // The duration label is aligned by its right edge, so a new width also means a new position.
    placeTimeLabels();
}

// Below the track at its two ends, where neither the bars nor the handle
// paint over them.
void PlayerControlBar::placeTimeLabels()
{
    const qreal top = m_sliderProxy->geometry().bottom();
    m_positionLabel->setPos(m_trackLeft, top);
    // Subtracting the label's width ends it at the track's end: with the track at 30, 610 wide,
    // and a label of 40, x is 600.
    m_durationLabel->setPos(m_trackLeft + m_trackWidth - m_durationLabel->size().width(), top);
}

void PlayerControlBar::slot_updatePlayerControl(uint position, uint duration, uint availableStart, uint availableEnd)
{
    // Clamping to the duration keeps the ratios below within 0 to 1. A zero duration turns all
    // three values into 0.
    position = qMin(position, duration);
    availableStart = qMin(availableStart, duration);
    availableEnd = qMin(availableEnd, duration);

    if (m_playButton) {
        bool enabled = true;
        // While paused, the button stays disabled until the available end passes the threshold:
        // with 20, an end of 20 is still too low and 21 enables it.
        if (m_paused && m_resumeThreshold > 0)
            enabled = availableEnd > uint(m_resumeThreshold);
        m_playButton->setEnabled(enabled);
    }
    bool timesChanged = false;
    // The flag forces the first write, which would otherwise be skipped if the first position
    // equals the stored one.
    if (!m_positionShown || position != m_position) {
        m_positionShown = true;
        m_position = position;
        setLabelText(m_positionLabel, formatTime(position));
        timesChanged = true;
    }
    if (!m_durationShown || duration != m_duration) {
        m_durationShown = true;
        m_duration = duration;
        m_durationText = formatTime(duration);
        setLabelText(m_durationLabel, m_durationText);
        timesChanged = true;
    }
    if (timesChanged)
        ORVANE_DEBUG("[PlayerControlBar] shows %s of %s", qPrintable(formatTime(position)), qPrintable(m_durationText));
    // A start of 100 in a duration of 400 on a track of 610 gives 152 pixels, cut from 152.5. This
    // precedes updateBars, which begins the progress bar where this one ends.
    placeUnavailableBar(duration ? int(double(availableStart) / duration * m_trackWidth) : 0);
    m_fraction = availableFraction(duration, availableStart, availableEnd);

    // During a drag the value belongs to the user, so only the bars are refreshed to match the new
    // availability.
    if (m_slider->isSliderDown()) {
        updateBars(m_slider->value(), m_fraction);
        return;
    }
    m_sliderValue = duration ? int(double(position) / duration * kSliderMaximum) : 0;
    // The slider is not held here, so setValue emits no sliderMoved and a playback update cannot
    // turn into a seek.
    m_slider->setValue(m_sliderValue);
    showSliderValue(m_sliderValue);
}

void PlayerControlBar::placeUnavailableBar(int width)
{
    if (width == m_unavailableWidth)
        return;
    m_unavailableWidth = width;
    m_unavailableProxy->setVisible(width > 0);
    m_unavailableProxy->setMinimumWidth(width);
    m_unavailableProxy->setMaximumWidth(width);
    m_unavailableProxy->setGeometry(QRectF(m_trackLeft, m_barsY, width, m_barHeight));
    // The progress bar starts at this bar's end, so updateBars must recompute even if the slider
    // has not moved.
    m_progressEnd = -1;
}

void PlayerControlBar::showSliderValue(int value)
{
    value = qBound(0, value, int(kSliderMaximum));
    const qreal sliderLeft = m_sliderProxy->pos().x();
    // The handle's left edge travels the slider's width less its own size: with 670 and 30, the
    // middle value puts it at 320.
    const qreal x = sliderLeft + (m_sliderProxy->size().width() - m_handleSize) * value / kSliderMaximum;
    m_handle->setPos(x, m_sliderProxy->pos().y());
    updateBars(value, m_fraction);
}

void PlayerControlBar::updateBars(int value, double fraction)
{
    value = qBound(0, value, int(kSliderMaximum));
    fraction = qBound(0.0, fraction, 1.0);
    const int track = m_trackWidth;
    // After a rebuild the width is -1 until the next playback update; it counts as no unavailable
    // part.
    const int start = qMax(0, m_unavailableWidth);
    const int h = int(double(value) / kSliderMaximum * track);
    // Geometry is redone only when the boundary pixel between the two bars moves. The fill values
    // further down are worked out on each call, since the fraction can change alone.
    if (h != m_progressEnd) {
        m_progressEnd = h;
        const int progressWidth = h - start;
        const int bufferWidth = track - h;
        m_progressProxy->setVisible(progressWidth >= 1);
        m_bufferProxy->setVisible(bufferWidth >= 1);
        if (progressWidth >= 1) {
            m_progressProxy->setMinimumWidth(progressWidth);
            m_progressProxy->setMaximumWidth(progressWidth);
            m_progressProxy->setGeometry(QRectF(m_trackLeft + start, m_barsY, progressWidth, m_barHeight));
        }
        if (bufferWidth >= 1) {
            m_bufferProxy->setMinimumWidth(bufferWidth);
            m_bufferProxy->setMaximumWidth(bufferWidth);
            m_bufferProxy->setGeometry(QRectF(m_trackLeft + h, m_barsY, bufferWidth, m_barHeight));
        }
        const int room = track - start;
        // Both parts are shares of the track after the unavailable bar, the same scale as the
        // fraction. With track 600, start 100 and h 300 they are 0.4 and 0.6.
        m_progressPart = room > 0 ? double(h - start) / room : 0.0;
        m_bufferPart = room > 0 ? double(track - h) / room : 0.0;
    }
    int progressValue = 0;
    int bufferValue = 0;
    if (fraction > 0) {
        // The available share fills the progress bar first and spills into the buffer bar. With
        // parts 0.4 and 0.6, a fraction of 0.7 fills the first and about half of the second; 0.2
        // fills half of the first and leaves the second empty.
        if (fraction >= m_progressPart) {
            progressValue = kSliderMaximum;
            bufferValue = m_bufferPart > 0 ? int((fraction - m_progressPart) / m_bufferPart * kSliderMaximum) : 0;
        } else {
            progressValue = m_progressPart > 0 ? int(fraction / m_progressPart * kSliderMaximum) : 0;
        }
    }
    progressValue = qBound(0, progressValue, int(kSliderMaximum));
    bufferValue = qBound(0, bufferValue, int(kSliderMaximum));
    if (progressValue != m_progressValue) {
        m_progressValue = progressValue;
        m_progressBar->setValue(progressValue);
    }
    if (bufferValue != m_bufferValue) {
        m_bufferValue = bufferValue;
        m_bufferBar->setValue(bufferValue);
    }
}

void PlayerControlBar::slot_sliderMoved(int value)
{
    showSliderValue(value);
    m_sliderValue = value;
    // A drag sends SEEK for each move. A click on the track arrives here with the slider not held,
    // so it sends only the SEEK_RELEASED that follows. Both carry slider units, not seconds.
    if (m_slider->isSliderDown())
        emitAction(Action::SEEK, value);
}

void PlayerControlBar::slot_sliderReleased() { emitAction(Action::SEEK_RELEASED, m_sliderValue); }

void PlayerControlBar::slot_setInitialFocusedButton()
{
    // From -1, focusNext picks the first button.
    m_focusIndex = -1;
    focusNext();
}

void PlayerControlBar::handleAction(Action *action)
{
    if (!action)
        return;
    const int type = action->type();
    if (type != Action::LEFT && type != Action::RIGHT && type != Action::ENTER)
        return;
    // Actions this bar sent itself do not move the focus or click, but are still marked as used
    // below.
    if (action->origin() != this) {
        if (type == Action::LEFT)
            focusPrevious();
        else if (type == Action::RIGHT)
            focusNext();
        else
            clickFocused();
    }
    // NO_ACTION marks the key as consumed. Other action types have returned above with their type
    // untouched.
    action->setType(Action::NO_ACTION);
}

void PlayerControlBar::focusButton(int index)
{
    // The old button loses focus before the index changes, as the index is the only record of
    // which one had it.
    if (m_focusIndex >= 0 && m_focusIndex < m_buttons.size() && m_buttons[m_focusIndex])
        m_buttons[m_focusIndex]->toolButton()->clearFocus();
    m_focusIndex = index;
    if (index >= 0 && index < m_buttons.size() && m_buttons[index])
        m_buttons[index]->setButtonFocus(Qt::TabFocusReason);
}

void PlayerControlBar::focusPrevious()
{
    if (m_buttons.isEmpty())
        return;
    // Wraps round: with four buttons, going back from the first, or from no focus at all, lands on
    // index 3.
    focusButton(m_focusIndex <= 0 ? m_buttons.size() - 1 : m_focusIndex - 1);
}

void PlayerControlBar::focusNext()
{
    if (m_buttons.isEmpty())
        return;
    // The mirror case: from the last button or from no focus, the next is index 0.
    focusButton(m_focusIndex < 0 || m_focusIndex >= m_buttons.size() - 1 ? 0 : m_focusIndex + 1);
}

void PlayerControlBar::clickFocused()
{
    if (m_focusIndex >= 0 && m_focusIndex < m_buttons.size() && m_buttons[m_focusIndex])
        m_buttons[m_focusIndex]->click();
}

bool PlayerControlBar::event(QEvent *event)
{
    // Wheel input can come as a plain widget event here or as a scene event in wheelEvent; both
    // map scrolling up to forward, so a change to one belongs in the other.
    if (event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta > 0)
            slot_forwardButtonClicked();
        else
            slot_backwardButtonClicked();
        return true;
    }
    return BasicBar::event(event);
}

void PlayerControlBar::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    if (event->delta() > 0)
        slot_forwardButtonClicked();
    else
        slot_backwardButtonClicked();
    // Accepting stops the scene from offering the event to items underneath.
    event->accept();
}
