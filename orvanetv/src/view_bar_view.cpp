/*
 * Lays out a horizontal bar with an optional mode button at the left, a stretching spacer, the
 * remaining buttons with separators, and a clock at the right end. setButtons replaces the button
 * list and rebuilds the row; focus movement by key, action or wheel works on that same list and
 * its order. The clock runs on a single-shot timer that is re-armed for the next change of its
 * text, and only while the bar is visible. Focus requested during the show animation is held back
 * until the animation ends.
 */
#include "orvanetv/view_bar_view.h"

#include "orvanetv/action.h"
#include "orvanetv/button_base.h"
#include "orvanetv/model_clock.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/separator.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsGridLayout>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QLocale>
#include <QParallelAnimationGroup>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

namespace {

const int BAR_HEIGHT = 80;

// The theme value is scaled to the screen and its fraction cut off.
int scaledKey(const Properties *properties, const char *key, int fallback)
{
    return static_cast<int>(ScreenGeometryUtils::scaled(properties->getInt(key, fallback)));
}

QString stringKey(const Properties *properties, const char *key, const char *fallback)
{
    return QString::fromStdString(properties->getString(key, fallback));
}

// Ids 8 and 9 are the icon-only buttons of ViewBarButtonFactory; buildLayout gives one of them the
// left end of the bar.
bool isModeButton(const TextIconButton *button)
{
    return button->buttonId == 8 || button->buttonId == 9;
}

} // namespace

ViewBarView::ViewBarView(QGraphicsWidget *parent)
    : BasicBar(parent)
{
    setObjectName(QStringLiteral("viewbarview"));
    m_properties = ThemeHandler::instance()->getProperties(QStringLiteral("view_bar.properties"));
    setAcceptHoverEvents(true);
    setBottomAligned(false);
    const QSize screen = ScreenGeometryUtils::screenSize();
    setBarGeometry(screen.width(), screen.height());

    // Layouts, clock, spacer and timer must all exist before buildLayout runs at the end, since it
    // uses every one of them.
    m_mainLayout = new QGraphicsLinearLayout(Qt::Horizontal);
    m_clock = new QGraphicsWidget(this);
    m_clockLayout = new QGraphicsGridLayout;
    m_clockText = new TextArea(m_clock);
    m_clock->setLayout(m_clockLayout);
    m_spacer = new QGraphicsWidget(this);
    m_clockTimer = new QTimer(this);
    // Fires once per arming: each tick computes the wait until the text next changes, so delays do
    // not add up as they could with a fixed interval.
    m_clockTimer->setSingleShot(true);
    // Qt's default coarse timer may fire a little early, when the clock text would still be the
    // old one.
    m_clockTimer->setTimerType(Qt::PreciseTimer);
    connect(m_clockTimer, &QTimer::timeout, this, &ViewBarView::timerTicked);
    setLayout(m_mainLayout);
    buildLayout();
}

ViewBarView::~ViewBarView()
{
    // The buttons are children and die with the bar anyway; going first,
    // each out of the scene, they take a focus that waits for the bar to be
    // shown along, which Qt would otherwise hand around among dying items.
    clearButtonFocus();
    const QList<TextIconButton *> buttons = m_buttons;
    // Emptied before the deletions, so focus code that runs meanwhile finds no button that is
    // about to go.
    m_buttons.clear();
    for (TextIconButton *button : buttons) {
        // A button that now belongs to another item is left to that item. The test reads the
        // button, so every listed button must still be alive here.
        if (button->parentItem() != this)
            continue;
        // Removing an item from the scene passes its ownership to the caller, hence the delete
        // that follows.
        if (button->scene())
            button->scene()->removeItem(button);
        delete button;
    }
}

QString ViewBarView::currentTimeText() const
{
    return ModelClock::now().toLocalTime().toString(m_timeFormat);
}

// Gives the clock the footprint of one button and centres the text by margins: with a 110 by 58
// button and a text of 50 by 18, the left margin is 30 and the top margin 20.
void ViewBarView::layOutClock(int buttonWidth, int buttonHeight)
{
    m_clock->setPreferredSize(buttonWidth, buttonHeight);
    m_clock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QFont font = ScreenGeometryUtils::parseFont(stringKey(m_properties, "title-text-font", "Arial, 10, 0, 0;"),
                                                      true);
    const QColor colour = ScreenGeometryUtils::parseColor(
        stringKey(m_properties, "title-text-font-color", "00FF00"), QColor(0, 0xFF, 0));
    m_clockText->setFontAndColor(font, colour);
    m_clockText->setText(currentTimeText());
    // The fit has to come before the size is read, as the margins are computed from it.
    m_clockText->fitToText(true);
    const QSizeF text = m_clockText->size();
    m_clockText->setPreferredSize(text);
    m_clockLayout->setContentsMargins((buttonWidth - text.width()) / 2, (buttonHeight - text.height()) / 2, 0, 0);
    m_clockLayout->setSpacing(0);
    // The clock layout outlives a rebuild, so the text is added only the first time.
    if (m_clockLayout->count() == 0)
        m_clockLayout->addItem(m_clockText, 0, 0, Qt::AlignTop);
    m_clockLayout->activate();
}

// Buttons with their labels that would push the clock off a small screen
// drop the labels and share the room: every action stays on the bar, in
// reach of Left and Right on a remote.
void ViewBarView::fitButtons(int buttonWidth, int buttonHeight, qreal gap, int spacerWidth)
{
    // Also guards the division by the number of buttons further down.
    if (m_buttons.isEmpty())
        return;
    qreal left = 0, top = 0, right = 0, bottom = 0;
    getContentsMargins(&left, &top, &right, &bottom);
    // What is left for buttons once margins, spacer and clock are taken off; the clock is as wide
    // as one button. A bar of 1000 without margins or spacer and with a button width of 110 leaves
    // 890.
    const qreal room = size().width() - left - right - spacerWidth - buttonWidth;
    qreal labelled = 0;
    for (TextIconButton *button : qAsConst(m_buttons)) {
        // Back to full form before measuring, as an earlier pass may have left the button compact.
        // A preferred width of -1 removes the one set at that time.
        button->setCompact(false, buttonWidth);
        button->setPreferredWidth(-1);
        labelled += button->size().width() + gap;
    }
    if (labelled <= room)
        return;
    // Ten buttons of 110 with a gap of 8 need 1180 and do not fit in 890, so each gets 890 / 10 -
    // 8 = 81. The lower bound of 1 keeps the width positive when the room is used up.
    const qreal each = qBound<qreal>(1, room / m_buttons.size() - gap, buttonWidth);
    for (TextIconButton *button : qAsConst(m_buttons)) {
        // Capped at one and a half times the height, so that a few buttons do not become wide and
        // empty: at a height of 58 the cap is 87.
        button->setCompact(true, qMin<qreal>(each, buttonHeight * 1.5));
        button->setPreferredWidth(button->size().width());
    }
}

// Runs from the constructor with no buttons and again on each setButtons, so every step has to
// bear repetition. The bar is resized and its margins are taken before fitButtons, which measures
// with both.
void ViewBarView::buildLayout()
{
    setBorderLineVisible(true);
    const int buttonWidth = scaledKey(m_properties, "top-button-width", 110);
    const int buttonHeight = scaledKey(m_properties, "top-button-height", 58);
    const int separatorMinWidth = scaledKey(m_properties, "top-button-separator-min-width", 1);
    const int lineWidth = m_properties->getInt("top-button-separator-line-width", 1);
    const QColor lineColour = ScreenGeometryUtils::parseColor(
        stringKey(m_properties, "top-button-separator-line-color", "FF0000"), QColor(0xFF, 0, 0));
    const int spacerMinWidth = scaledKey(m_properties, "top-hspacer-min-width", 0);
    // SYSTEM anywhere in the theme text selects the short time format of the system locale; other
    // text is used as a Qt date and time format itself.
    QString format = stringKey(m_properties, "title-time-text-format", "SYSTEM");
    m_timeFormat = format.contains(QLatin1String("SYSTEM")) ? QLocale::system().timeFormat(QLocale::ShortFormat)
                                                            : format;
    resize(ScreenGeometryUtils::screenSize().width(), BAR_HEIGHT);

    calculateItemLayout(buttonWidth, separatorMinWidth);
    // The layout already lies inside the margins the bar just took.
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setPreferredSize(size());
    m_mainLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // A rebuild starts from an empty row; the previous separators go.
    while (m_mainLayout->count() > 0)
        m_mainLayout->removeAt(0);
    // Taking items out of a layout does not delete them. The guarded pointers matter because a
    // separator may already have gone with its button; it then reads as null and the delete does
    // nothing.
    for (const QPointer<Separator> &separator : qAsConst(m_separators))
        delete separator.data();
    m_separators.clear();

    layOutClock(buttonWidth, buttonHeight);
    fitButtons(buttonWidth, buttonHeight, layoutItemGap(), spacerMinWidth);

    // A copy, so that taking out the mode button does not remove it from m_buttons, where the
    // focus order needs it. Only the first position is checked; a mode button further along is
    // treated like any other.
    QList<TextIconButton *> rest = m_buttons;
    if (!rest.isEmpty() && isModeButton(rest.first())) {
        TextIconButton *mode = rest.takeFirst();
        m_mainLayout->addItem(mode);
        m_mainLayout->setAlignment(mode, Qt::AlignLeft);
        mode->setVisible(true);
    }
    m_spacer->setMinimumWidth(spacerMinWidth);
    // The expanding policy makes the spacer take the free width, which pushes the following items
    // to the right.
    m_spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_mainLayout->addItem(m_spacer);

    const qreal spacing = layoutItemGap();
    for (TextIconButton *button : qAsConst(rest)) {
        // Adding a button to the layout also makes it a child of the bar, which is what the
        // destructor checks for.
        m_mainLayout->addItem(button);
        auto *separator = new Separator(false, QColor(200, 200, 200), Qt::SolidLine, lineWidth, this);
        // Ties the separator to its button, so clearButtons need not handle separators. It goes
        // when control returns to the event loop.
        connect(button, &QObject::destroyed, separator, &QObject::deleteLater);
        // Takes the same gap per button that fitButtons counted, so the two have to stay in step.
        separator->setPreferredSize(spacing, buttonHeight);
        separator->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        separator->setWidth(lineWidth);
        separator->setColor(lineColour);
        m_mainLayout->addItem(separator);
        m_separators.append(separator);
        button->setVisible(true);
        separator->setVisible(true);
    }
    m_mainLayout->addItem(m_clock);
    m_mainLayout->invalidate();
    m_mainLayout->activate();

    m_clockOn = true;
    // While the bar is hidden the timer is left alone; showEvent starts it.
    if (isVisible())
        m_clockTimer->start(ModelClock::msecsToNextTextChange(m_timeFormat));
}

// Buttons from the previous list are neither deleted nor hidden here. Call clearButtons first if
// they are to go.
void ViewBarView::setButtons(const QList<TextIconButton *> &buttons)
{
    m_buttons = buttons;
    buildLayout();
}

// Deletes every listed button whatever its parent, unlike the destructor. The list is emptied
// first, and each button leaves the layout before it is deleted.
void ViewBarView::clearButtons()
{
    const QList<TextIconButton *> buttons = m_buttons;
    m_buttons.clear();
    for (TextIconButton *button : buttons) {
        m_mainLayout->removeItem(button);
        delete button;
    }
}

void ViewBarView::timerTicked()
{
    // Returning without re-arming ends the chain of ticks; showEvent starts it again.
    if (!m_clockOn || !isVisible())
        return;
    showTime();
    m_clockTimer->start(ModelClock::msecsToNextTextChange(m_timeFormat));
}

void ViewBarView::showTime()
{
    const QString text = currentTimeText();
    // Unchanged text skips the new fit.
    if (text == m_clockText->text())
        return;
    m_clockText->setText(text);
    m_clockText->fitToText(true);
}

void ViewBarView::showEvent(QShowEvent *event)
{
    BasicBar::showEvent(event);
    if (!m_clockOn)
        return;
    // The text may be out of date, as the timer stands still while the bar is hidden.
    showTime();
    m_clockTimer->start(ModelClock::msecsToNextTextChange(m_timeFormat));
}

void ViewBarView::hideEvent(QHideEvent *event)
{
    BasicBar::hideEvent(event);
    m_clockTimer->stop();
}

// Gives -1 when no button has the focus; the callers treat that as a case of its own.
int ViewBarView::focusedIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons.at(i)->hasFocus())
            return i;
    return -1;
}

TextIconButton *ViewBarView::focusedButton() const
{
    const int index = focusedIndex();
    return index < 0 ? nullptr : m_buttons.at(index);
}

void ViewBarView::clearButtonFocus()
{
    for (TextIconButton *button : qAsConst(m_buttons)) {
        button->clearFocus();
        // setButtonFocus also focuses the embedded tool button.
        if (button->toolButton())
            button->toolButton()->clearFocus();
    }
}

// An index outside the list only clears the focus, which also covers an empty bar.
void ViewBarView::focusButtonAt(int index)
{
    clearButtonFocus();
    if (index >= 0 && index < m_buttons.size())
        m_buttons.at(index)->setButtonFocus(Qt::OtherFocusReason);
}

// Wraps around: with five buttons, index 4 leads to 0. With no focus yet it starts at the first
// button.
void ViewBarView::focusNext()
{
    const int index = focusedIndex();
    focusButtonAt(index < 0 || index + 1 >= m_buttons.size() ? 0 : index + 1);
}

// Wraps from index 0 to the last button, but with no focus it starts at the first one, just like
// focusNext.
void ViewBarView::focusPrevious()
{
    const int index = focusedIndex();
    if (index < 0)
        focusButtonAt(0);
    else
        focusButtonAt(index == 0 ? m_buttons.size() - 1 : index - 1);
}

void ViewBarView::activateFocused()
{
    TextIconButton *button = focusedButton();
    if (!button)
        return;
    button->click();
    // Focus goes back to the button after its click, so the next step left or right continues from
    // there.
    button->setButtonFocus(Qt::OtherFocusReason);
}

// An action that is dealt with is turned into NO_ACTION, so that whoever sees the same object next
// does not act on it again. Left, right and enter that originate from the bar itself are not
// carried out but are still consumed.
void ViewBarView::handleAction(Action *action)
{
    if (!action)
        return;
    const bool fromOutside = action->origin() != this;
    switch (action->type()) {
    case Action::LEFT:
        if (fromOutside)
            focusPrevious();
        break;
    case Action::RIGHT:
        if (fromOutside)
            focusNext();
        break;
    case Action::ENTER:
        if (fromOutside)
            activateFocused();
        break;
    case Action::FOCUS_NEXT:
        // Leaves before the type is changed, so a hidden bar passes the action on untouched.
        if (!isVisible())
            return;
        focusNext();
        break;
    case Action::FOCUS_PREVIOUS:
        if (!isVisible())
            return;
        focusPrevious();
        break;
    default:
        return;
    }
    action->setType(Action::NO_ACTION);
}

bool ViewBarView::isShowAnimationRunning() const
{
    if (!isAnimated())
        return false;
    // A show waits one event-loop turn on its timer before the animation.
    const bool showPending = barShowTimer() && barShowTimer()->isActive();
    const bool running = animationGroup() && animationGroup()->state() != QAbstractAnimation::Stopped;
    return showPending || running;
}

// The first button with the id gets the focus; if there is none, the focus is taken from all
// buttons.
void ViewBarView::focusButtonWithId(int buttonId)
{
    for (TextIconButton *button : qAsConst(m_buttons)) {
        if (button->buttonId == buttonId) {
            button->setButtonFocus(Qt::OtherFocusReason);
            return;
        }
    }
    clearButtonFocus();
}

void ViewBarView::setInitialFocusedButton(int buttonId)
{
    // During the show animation the request is only noted. A further call replaces the id, and the
    // unique connection keeps the slot from being attached twice.
    if (isShowAnimationRunning() && animationGroup()) {
        m_pendingFocusId = buttonId;
        connect(animationGroup(), &QAbstractAnimation::finished, this, &ViewBarView::slot_setInitialFocusedButton,
                Qt::UniqueConnection);
        return;
    }
    focusButtonWithId(buttonId);
}

void ViewBarView::slot_setInitialFocusedButton()
{
    // 0 stands for no pending request, so it cannot serve as the id of a deferred one.
    if (m_pendingFocusId == 0)
        return;
    focusButtonWithId(m_pendingFocusId);
    m_pendingFocusId = 0;
    // Disconnected after use, so that later animations, such as a hide, do not move the focus.
    if (animationGroup())
        disconnect(animationGroup(), &QAbstractAnimation::finished, this, &ViewBarView::slot_setInitialFocusedButton);
}

// Handles the widget kind of wheel event. The graphics scene kind has another event type, goes on
// to the base class and arrives in wheelEvent, so one turn is not counted twice.
bool ViewBarView::event(QEvent *event)
{
    int delta = 0;
    if (event->type() == QEvent::Wheel)
        delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
    else
        return BasicBar::event(event);
    // A turn away from the user moves on.
    if (delta > 0)
        focusNext();
    else
        focusPrevious();
    return true;
}

void ViewBarView::wheelEvent(QGraphicsSceneWheelEvent *event)
{
    if (event->delta() > 0)
        focusNext();
    else
        focusPrevious();
    // Accepted so that the turn does not travel on to items beneath the bar.
    event->accept();
}
