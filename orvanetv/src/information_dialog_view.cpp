/*
 * Shows a one-line message in a box sized to fit it and takes it away after a timeout. Without
 * animation this is a plain change of visibility. With animation a state machine, built at the
 * first message, moves and fades the dialog between a hidden and a shown state, and showMessage()
 * and hide() drive it by starting two zero-interval timers. loadTheme() supplies the font, the
 * margins and the hidden place, and followScale() runs it again when the scale factor has changed.
 */
#include "orvanetv/information_dialog_view.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"

#include <QEasingCurve>
#include <QGraphicsAnchorLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QTimer>

namespace {

const int kAnimationMs = 750;

QString text(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

int scaledInt(const Properties *properties, const char *key, int fallback)
{
    return int(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QPropertyAnimation *animation(QObject *target, const char *property, QEasingCurve::Type easing)
{
    auto *step = new QPropertyAnimation(target, property);
    step->setDuration(kAnimationMs);
    step->setEasingCurve(easing);
    return step;
}

} // namespace

InformationDialogView::InformationDialogView(QGraphicsWidget *parent)
    : View(QStringLiteral("PEMU_WINDOW_INFORMATION_DIALOG"), parent)
    , m_properties(ThemeHandler::instance()->getProperties(QStringLiteral("informationdialog.properties")))
    , m_fontMetrics(QFont())
{
    // A repeating timer, so a timeout has to stop it, which hideTimerTimeout() does.
    m_displayTimer = new QTimer(this);
    connect(m_displayTimer, &QTimer::timeout, this, &InformationDialogView::hideTimerTimeout);
    setVisible(false);
    m_layout = new QGraphicsAnchorLayout;
    setLayout(m_layout);
    m_textArea = new TextArea(this);
    // Comes last because it sets up both the layout and the text area, which must exist by then.
    loadTheme();
}

void InformationDialogView::loadTheme()
{
    View::loadTheme();
    setTopGradient(text(m_properties, "top-gradient-data", ""));
    setBackgroundGradient(text(m_properties, "background-gradient-data", ""));
    setDropShadowEffect(text(m_properties, "drop-shadow-effect-data", ""));
    const QSize configured = ScreenGeometryUtils::configuredScreenSize();
    const qreal width = ScreenGeometryUtils::scaled(m_properties->getInt("width", configured.width()));
    const qreal height = ScreenGeometryUtils::scaled(m_properties->getInt("height", configured.height()));
    const qreal x = ScreenGeometryUtils::scaled(m_properties->getInt("x", 11));
    const qreal y = ScreenGeometryUtils::scaled(m_properties->getInt("y", 11));
    const int left = scaledInt(m_properties, "margin-left", 30);
    const int top = scaledInt(m_properties, "margin-top", 0);
    const int right = scaledInt(m_properties, "margin-right", 30);
    const int bottom = scaledInt(m_properties, "margin-bottom", 0);
    const qreal textMargin = ScreenGeometryUtils::scaled(m_properties->getInt("text-margin", 2));
    const QFont font = ScreenGeometryUtils::parseFont(text(m_properties, "info-text-font", "Arial, 30, 1, 0;"), true);
    const QColor colour =
        ScreenGeometryUtils::parseColor(text(m_properties, "info-text-font-color", "FFFFFF"), QColor(Qt::white));
    m_textAllowance = m_properties->getInt("text-margin", 4);
    // Remembers the scale these measures were made with, for followScale() to compare against.
    m_scale = ScreenGeometryUtils::scaleFactor();

    m_fontMetrics = QFontMetricsF(font);
    m_width = int(width);
    m_height = int(height);
    m_hiddenX = int(x);
    m_hiddenY = int(y);
    setGeometry(x, y, width, height);

    m_layout->setContentsMargins(left, top, right, bottom);
    m_layout->setSpacing(0);
    m_layout->setPreferredSize(width, height);
    m_layout->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_textArea->setFontAndColor(font, colour);
    m_textArea->setTextWidth(int(width - textMargin));
    m_layout->addAnchors(m_textArea, m_layout, Qt::Horizontal);
    m_layout->addAnchors(m_textArea, m_layout, Qt::Vertical);
    m_layout->invalidate();
    m_layout->activate();
}

void InformationDialogView::setAnimated(bool animated)
{
    m_animated = animated;
    if (animated)
        setProperty("opacity", 0.0);
}

void InformationDialogView::followScale()
{
    const qreal ratio = ScreenGeometryUtils::scaleFactor() / m_scale;
    if (qFuzzyCompare(ratio, 1.0))
        return;
    // Position and text are saved first because loadTheme() puts the dialog back at the theme's
    // place and size. When the scale goes from 1.0 to 1.5, a dialog at (100, 40) ends up at (150,
    // 60).
    const QPointF place = pos() * ratio;
    const QString message = m_textArea->text();
    loadTheme();
    setPos(place);
    if (!message.isEmpty())
        fitToMessage(message);
    // The hidden place already comes from loadTheme() at the new scale; only the remembered shown
    // place needs the ratio. Without a machine there are no states to assign to.
    if (stateMachine)
        assignPlaces(m_shownPosition * ratio);
}

void InformationDialogView::assignPlaces(const QPointF &shown)
{
    m_shownPosition = shown;
    shownState->assignProperty(this, "x", shown.x());
    shownState->assignProperty(this, "y", shown.y());
    m_hiddenState->assignProperty(this, "x", m_hiddenX);
    m_hiddenState->assignProperty(this, "y", m_hiddenY);
}

void InformationDialogView::fitToMessage(const QString &message)
{
    qreal left, top, right, bottom;
    m_layout->getContentsMargins(&left, &top, &right, &bottom);
    m_textArea->setText(message);
    // An allowance of 4, a text 200.6 wide and margins of 30 on each side give int(264.6) = 264.
    // The height allows for one line, however long the message.
    m_width = int(m_textAllowance + m_fontMetrics.horizontalAdvance(message) + right + left);
    m_height = int(m_fontMetrics.height() + top + bottom);
    resize(m_width, m_height);
    m_layout->invalidate();
    m_layout->activate();
    m_textArea->update();
    update();
}

void InformationDialogView::showMessage(const QString &message, int timeoutMs)
{
    fitToMessage(message);
    if (!isVisible())
        setVisible(true);

    // Restarts the wait, so a new message gets its full time even if another is showing. A timeout
    // of 0 or less means the default.
    m_displayTimer->stop();
    m_displayTimer->setInterval(timeoutMs > 0 ? timeoutMs : DEFAULT_TIMEOUT_MS);
    m_displayTimer->start();

    if (!m_animated) {
        setVisible(true);
        emit signal_visibilityChanged();
        return;
    }
    // Each animated message fades in from nothing, even when one is already up.
    setProperty("opacity", 0.0);
    if (!stateMachine)
        buildStateMachine();
    // The timer fires from the event loop, where the queued start of a machine built just above is
    // handled too; a transition triggered directly would find that machine not yet running.
    showTimer->start();
}

void InformationDialogView::buildStateMachine()
{
    auto *root = new QState;
    auto *hidden = new QState(root);
    auto *shown = new QState(root);
    // assignPlaces() writes to both states, so the two pointers must be set before it is called.
    shownState = shown;
    m_hiddenState = hidden;
    // Shown where the first animated message put the dialog.
    assignPlaces(pos());
    shown->assignProperty(this, "opacity", 1.0);
    hidden->assignProperty(this, "opacity", 0.0);
    root->setInitialState(hidden);

    auto *machine = new QStateMachine;
    machine->addState(root);
    machine->setInitialState(root);
    // Transitions do not own their animations, so the machine is made the group's parent. Both
    // transitions share the group.
    auto *group = new QParallelAnimationGroup(machine);
    group->addAnimation(animation(this, "x", QEasingCurve::InOutQuad));
    group->addAnimation(animation(this, "y", QEasingCurve::InOutBack));
    group->addAnimation(animation(this, "opacity", QEasingCurve::InOutBack));
    // propertiesAssigned comes once the hidden values are reached, so this connection reports the
    // end of the fade and not its start.
    connect(hidden, &QState::propertiesAssigned, this, &InformationDialogView::hideStatePolished);
    connect(shown, &QState::entered, this, &InformationDialogView::shownStateEntered);

    showTimer = new QTimer;
    showTimer->setSingleShot(true);
    showTimer->setInterval(0);
    hideTimer = new QTimer;
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(0);
    // Both transitions start at root, so they work from either state; a message that arrives while
    // one is shown enters the shown state afresh.
    root->addTransition(showTimer, &QTimer::timeout, shown)->addAnimation(group);
    root->addTransition(hideTimer, &QTimer::timeout, hidden)->addAnimation(group);

    stateMachine = machine;
    machine->start();
}

void InformationDialogView::hide()
{
    if (m_displayTimer->isActive())
        m_displayTimer->stop();
    if (!m_animated) {
        setVisible(false);
        return;
    }
    // Null until the first animated message. After the fade the dialog still counts as visible to
    // Qt, with an opacity of 0.
    if (hideTimer)
        hideTimer->start();
    emit signal_visibilityChanged();
}

void InformationDialogView::hideTimerTimeout()
{
    m_displayTimer->stop();
    hide();
    // With animation hide() has just emitted this, and hideStatePolished() emits it again after
    // the fade, so receivers must cope with repeats.
    emit signal_visibilityChanged();
}

void InformationDialogView::hideStatePolished()
{
    emit signal_visibilityChanged();
}

void InformationDialogView::resizeEvent(QGraphicsSceneResizeEvent *event)
{
    View::resizeEvent(event);
    if (!m_layout)
        return;
    // The layout's size policy is Fixed, so its preferred size has to follow the dialog.
    m_layout->setPreferredSize(size());
    m_layout->invalidate();
}

void InformationDialogView::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // An animated dialog gets no background or outline from here; the text area is a child item
    // and paints itself.
    if (m_animated)
        return;
    paintBackgroundColor(painter);
    paintOutline(painter);
}
