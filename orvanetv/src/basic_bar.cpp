/*
 * Slides a bar in and out at the top or bottom edge of the scene while fading it. setBarGeometry()
 * sets size, place and border line; buildStateMachine() turns that geometry into a shown and a
 * hidden state joined by one animation. show() and hide() then just start timers whose timeouts
 * drive the transitions, so the geometry has to be set before the machine is built. Bars that are
 * not animated are shown and hidden directly.
 */
#include "orvanetv/basic_bar.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"

#include <QEasingCurve>
#include <QGraphicsLineItem>
#include <QGraphicsSceneMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSignalTransition>
#include <QState>
#include <QStateMachine>
#include <QTimer>
#include <QtMath>

namespace {

const int kAnimationMs = 400;
const int kHiddenOffset = 100;

Properties *barTheme()
{
    return ThemeHandler::instance()->getProperties(QStringLiteral("basicbar.properties"));
}

QString text(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

} // namespace

BasicBar::BasicBar(QGraphicsWidget *parent)
    : View(QStringLiteral("BasicBar"), parent)
{
    m_borderLine = new QGraphicsLineItem(this);
    m_borderLine->hide();

    loadTheme();
    const Properties *theme = barTheme();
    setBackgroundColor(ScreenGeometryUtils::parseColor(text(theme, "background-color", "00FF00"), Qt::black));
    m_borderPen.setColor(ScreenGeometryUtils::parseColor(text(theme, "border-line-color", "00FF00"), Qt::black));
    m_borderPen.setWidth(theme->getInt("border-line-width", 2));
    m_borderLine->setPen(m_borderPen);
    setFocusPolicy(Qt::NoFocus);

    const QSize screen = ScreenGeometryUtils::screenSize();
    setBarGeometry(screen.width(), screen.height());
    setVisible(false);
}

// Moves nothing by itself: the place changes with the next setBarGeometry(), and the flag makes
// the next animated show() rebuild the machine with new positions.
void BasicBar::setBottomAligned(bool bottom)
{
    m_bottomAligned = bottom;
    m_geometryChanged = true;
}

void BasicBar::barGeometryChanged(int, int) {}

void BasicBar::setBarGeometry(int width, int sceneHeight)
{
    const int height = int(ScreenGeometryUtils::scaled(barTheme()->getInt("height", 80)));
    m_sceneHeight = sceneHeight;
    // A fixed height is the preferred one: set first, or the geometry
    // would be held at the height of the previous screen.
    setPreferredSize(width, height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    updateGeometry();
    // With a scene height of 1080 and a bar height of 80, a bottom bar starts at y 1000. The line
    // lies on the edge facing the middle of the scene: the upper edge of a bottom bar, the lower
    // edge of a top bar.
    if (m_bottomAligned) {
        setGeometry(0, sceneHeight - height, width, height);
        m_borderLine->setLine(0, 0, width, 0);
    } else {
        setGeometry(0, 0, width, height);
        m_borderLine->setLine(0, height, width, height);
    }
    barGeometryChanged(width, sceneHeight);
}

void BasicBar::setBorderLineVisible(bool visible)
{
    m_borderLine->setVisible(visible);
}

// Fits as many items as possible into the width and shares out the rest. qRound(x - 0.5) serves as
// rounding down. Width 1005, items of 180 and spacing 20: 1025 / 200 gives 5 items, 105 remain,
// the gap is 105 / 6 = 17, four gaps leave 37, split into margins of 18 and 19.
void BasicBar::calculateItemLayout(double itemWidth, double spacing)
{
    setContentsMargins(5, 11, 5, 11);
    const double width = geometry().width();
    if (itemWidth + spacing <= 0) {
        // Nothing of no width fits a meaningful number of times.
        itemCount = 0;
        lastItemIndex = -1;
        itemGap = 0;
        leftMargin = qRound(width / 2 - 0.5);
        rightMargin = qRound(width / 2 + 0.5);
        return;
    }
    itemCount = qRound((width + spacing) / (itemWidth + spacing) - 0.5);
    lastItemIndex = itemCount - 1;
    const double rest = width - itemCount * itemWidth;
    itemGap = qRound(rest / (itemCount + 1) - 0.5);
    const double rest2 = rest - itemGap * (itemCount - 1);
    leftMargin = qRound(rest2 / 2 - 0.5);
    rightMargin = qRound(rest2 / 2 + 0.5);
}

void BasicBar::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    paintBackground(painter);
}

void BasicBar::resizeEvent(QGraphicsSceneResizeEvent *)
{
    updateGeometry();
}

void BasicBar::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Clicks on the bar's own surface go no further.
    event->accept();
}

void BasicBar::buildStateMachine()
{
    setCacheMode(static_cast<QGraphicsItem::CacheMode>(ScreenGeometryUtils::cacheMode()));

    // A rebuilt machine replaces the previous one, which stops reacting.
    delete showTimer;
    delete hideTimer;
    delete stateMachine;

    // A bottom bar of height 80 in a scene of 1080 is shown at 1000 and hidden at 1180; a top bar
    // moves between 0 and -100.
    const qreal barHeight = geometry().height();
    const qreal shownY = m_bottomAligned ? m_sceneHeight - barHeight : 0;
    const qreal hiddenY = m_bottomAligned ? m_sceneHeight + kHiddenOffset : -kHiddenOffset;

    stateMachine = new QStateMachine;
    auto *root = new QState(stateMachine);
    auto *hidden = new QState(root);
    shownState = new QState(root);
    shownState->assignProperty(this, "y", shownY);
    shownState->assignProperty(this, "opacity", 1.0);
    hidden->assignProperty(this, "y", hiddenY);
    hidden->assignProperty(this, "opacity", 0.0);
    stateMachine->setInitialState(root);
    root->setInitialState(hidden);
    // propertiesAssigned comes after the animation has ended, so hideStatePolished() runs once the
    // bar is out of view; entered comes as the slide in begins.
    connect(hidden, &QState::propertiesAssigned, this, &BasicBar::hideStatePolished);
    connect(shownState, &QState::entered, this, &BasicBar::shownStateEntered);

    showTimer = new QTimer;
    showTimer->setSingleShot(true);
    showTimer->setInterval(0);
    hideTimer = new QTimer;
    hideTimer->setSingleShot(true);
    hideTimer->setInterval(0);

    m_animation = new QParallelAnimationGroup(stateMachine);
    for (const char *property : {"y", "opacity"}) {
        auto *animation = new QPropertyAnimation(this, property, m_animation);
        animation->setDuration(kAnimationMs);
        animation->setEasingCurve(QEasingCurve::InOutCubic);
    }
    // Set on the parent state, so each timeout works from either child state, also in the middle
    // of the opposite move.
    root->addTransition(showTimer, &QTimer::timeout, shownState)->addAnimation(m_animation);
    root->addTransition(hideTimer, &QTimer::timeout, hidden)->addAnimation(m_animation);
    stateMachine->start();
    m_geometryChanged = false;
}

void BasicBar::show()
{
    setActive(true);
    if (!m_animated) {
        View::show();
        return;
    }
    if (!stateMachine || m_geometryChanged)
        buildStateMachine();
    showTimer->start();
    update();
}

void BasicBar::hide()
{
    setActive(false);
    if (!m_animated) {
        View::hide();
        return;
    }
    // Before the first animated show() there is no timer, and hiding then just clears the active
    // flag.
    if (hideTimer && !hideTimer->isActive())
        hideTimer->start();
    update();
}
