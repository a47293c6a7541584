/*
 * Drives the teletext screen: it turns remote keys, digits, swipes, wheel movement and clicks into
 * teletext actions and shows a message with the page number being typed. Keys are rewritten in
 * place by handleAction, while gestures and finished numbers leave as new actions through
 * signal_handleAction. Digits pass through m_digits, whose queued signals update the message and
 * finally request the page. In masked mode during playback the background leaves the scene, and
 * refreshMask keeps the full-screen view's cut-out in step with the message. init wires the parts,
 * start puts the scene on a view, and stop drops the video widget.
 */
#include "orvanetv/teletext_view_control.h"

#include "orvanetv/action.h"
#include "orvanetv/background_graphics_widget.h"
#include "orvanetv/delayed_input_handler.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/information_dialog_view.h"
#include "orvanetv/log.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/properties.h"
#include "orvanetv/swipe_gesture.h"
#include "orvanetv/theme_handler.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>

TeletextViewControl::TeletextViewControl()
{
    m_background = new BackGroundGraphicsWidget;
    m_dialog = new InformationDialogView;
    const Properties *general = ThemeHandler::instance()->getProperties(QStringLiteral("general.properties"));
    // Masking is on unless the theme sets composite_rendering to exactly 1.
    m_masked = general->getInt("composite_rendering", 0) != 1;
    // The theme value is in seconds and the dialog takes milliseconds: the default of 30 becomes
    // 30000.
    m_messageTime = general->getInt("initial_hide_timeout", 30) * 1000;
    const int timeout = general->getInt("number-input-timeout", kNumberInputTimeoutMs);
    m_digits = new DelayedInputHandler(timeout, m_maxDigits, this);
    m_wheelFilter = new MouseWheelFilter;
    m_swipes = new SwipeGestureRecognizer(this);
    m_scene = new QGraphicsScene;
    // The scene holds just a few items, so a search index would cost more upkeep than it saves.
    m_scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setObjectName(QStringLiteral("orvane-teletext-view-control"));
}

TeletextViewControl::~TeletextViewControl()
{
    // Connections are cut before anything is deleted, so no slot runs on parts that are already
    // gone.
    disconnectVideo();
    disconnect(m_digits, nullptr, this, nullptr);
    disconnect(m_swipes, nullptr, this, nullptr);
    disconnect(m_wheelFilter, nullptr, this, nullptr);
    disconnect(m_background, nullptr, this, nullptr);
    m_background->removeEventFilter(m_swipes);
    // A scene deletes the items still in it, so the background and the dialog must go before
    // m_scene. The background may also be outside the scene after a masked start, where only this
    // line frees it.
    delete m_background;
    delete m_digits;
    delete m_dialog;
    delete m_swipes;
    delete m_wheelFilter;
    delete m_scene;
}

void TeletextViewControl::init()
{
    if (!m_masked)
        m_dialog->setAnimated(true);
    m_background->hideBusyWheel();
    m_background->clear();
    m_background->installEventFilter(m_swipes);
    connect(m_swipes, &SwipeGestureRecognizer::signal_swipeTriggered, this, &TeletextViewControl::slot_swipeEvent);
    connect(m_wheelFilter, &MouseWheelFilter::signal_swipeTriggered, this, &TeletextViewControl::slot_swipeEvent);
    connect(m_background, &BackGroundGraphicsWidget::signal_wheelEvent, this, &TeletextViewControl::slot_wheelEvent,
            Qt::UniqueConnection);
    connect(m_background, &BackGroundGraphicsWidget::signal_touchEvent, this, &TeletextViewControl::slot_touchEvent,
            Qt::UniqueConnection);
    // Queued, so both digit slots run from the event loop after the handler has returned, in the
    // order the signals were sent.
    connect(m_digits, &DelayedInputHandler::signal_inputtedText, this, &TeletextViewControl::slot_delayedInput,
            Qt::QueuedConnection);
    connect(m_digits, &DelayedInputHandler::signal_inputEnded_Number, this,
            &TeletextViewControl::slot_inputEnded_Number, Qt::QueuedConnection);
    // The dialog stays in the scene from here on; the background is added by start().
    m_scene->addItem(m_dialog);
    connect(m_dialog, &InformationDialogView::signal_visibilityChanged, this, &TeletextViewControl::refreshMask,
            Qt::UniqueConnection);
}

// Leaves m_video set; the callers replace or clear it afterwards.
void TeletextViewControl::disconnectVideo()
{
    if (!m_video)
        return;
    m_video->removeEventFilter(m_swipes);
    disconnect(m_video, nullptr, this, nullptr);
}

void TeletextViewControl::setPlaybackWidget(QWidget *widget)
{
    auto *video = qobject_cast<PlaybackWidget *>(widget);
    if (!video) {
        m_video = nullptr;
        ORVANE_WARNING("setPlaybackWidget() - invalid widget");
        return;
    }
    // Setting the same widget again keeps its connections, and the unique connections below do not
    // double them.
    if (m_video != video)
        disconnectVideo();
    m_video = video;
    connect(video, &PlaybackWidget::signal_wheelEvent, this, &TeletextViewControl::slot_wheelEvent,
            Qt::UniqueConnection);
    connect(video, &PlaybackWidget::signal_touchEvent, this, &TeletextViewControl::slot_touchEvent,
            Qt::UniqueConnection);
    connect(video, &PlaybackWidget::signal_mouseReleaseEvent, this, &TeletextViewControl::slot_mouseReleaseEvent,
            Qt::UniqueConnection);
    // Taken off before it is put on, so a repeated call leaves the filter installed once.
    video->removeEventFilter(m_swipes);
    video->installEventFilter(m_swipes);
}

void TeletextViewControl::start(QGraphicsView *view, bool playing)
{
    m_scene->update();
    // An earlier masked start may have taken the background out of the scene, so it is put back
    // when absent.
    if (!m_background->scene())
        m_scene->addItem(m_background);
    m_background->setZValue(-100);
    if (view)
        view->setScene(m_scene);
    m_dialog->showMessage(QStringLiteral("Teletext"), m_messageTime);
    m_active = true;
    if (playing && m_masked) {
        // An opaque background would hide the picture. Removing it hands ownership back to this
        // class, and its absence from the scene is also what lets refreshMask() act.
        m_scene->removeItem(m_background);
        // Any other kind of view gives null here, and refreshMask() then does nothing.
        m_fullScreen = qobject_cast<FullScreenView *>(view);
        refreshMask();
    }
}

// Only the message covers the picture and the page below; the cut-out
// follows the message as its text and visibility change.
void TeletextViewControl::refreshMask()
{
    if (m_active && m_masked && m_fullScreen && !m_background->scene())
        m_fullScreen->slot_handleMask(true);
}

void TeletextViewControl::stop()
{
    disconnectVideo();
    // Clearing m_active also stops mask updates. The video pointer is dropped, so the next session
    // needs setPlaybackWidget() again.
    if (m_active) {
        m_active = false;
        m_video = nullptr;
    }
}

// The passed size is not used; the items fit themselves to the current screen and scale.
void TeletextViewControl::resize(int, int)
{
    m_dialog->followScale();
    m_background->resizeToScreen();
    m_background->layoutWheels();
}

bool TeletextViewControl::allowAction(Action *action, bool windowedMode)
{
    if (!action || !windowedMode)
        return true;
    const int type = action->type();
    // These numbers are refused in windowed mode only. Type 28 is refused, 29 passes, 30 is
    // refused again; 34 passes and 35 does not.
    const bool refused = (type >= 0 && type <= 5) || type == 11 || (type >= 20 && type <= 28) ||
                         (type >= 30 && type <= 33) || type == 35;
    return !refused;
}

// Changes the action itself, so whoever handles it next sees the translated type. NO_ACTION marks
// a key as used up or unwanted here.
void TeletextViewControl::handleAction(Action *action)
{
    if (!action)
        return;
    switch (action->type()) {
    case Action::UP:
        action->setType(Action::TELETEXT_SUBPAGE);
        action->setData(0);
        break;
    case Action::DOWN:
        action->setType(Action::TELETEXT_SUBPAGE);
        action->setData(1);
        break;
    case Action::LEFT:
        action->setType(Action::TELETEXT_SUBPAGE);
        // Left carries 3 and right carries 2, the reverse of their order in this switch.
        action->setData(3);
        break;
    case Action::RIGHT:
        action->setType(Action::TELETEXT_SUBPAGE);
        action->setData(2);
        break;
    case Action::NUMERIC_INPUT: {
        bool ok = false;
        const uint digit = action->data().toUInt(&ok);
        // Data that is not a number would convert to 0, so it is dropped instead of being typed as
        // a digit.
        if (ok)
            m_digits->addDigit(digit);
        break;
    }
    case Action::ENTER:
        m_digits->finishNow();
        action->setType(Action::NO_ACTION);
        break;
    case Action::BACK:
        // Back leaves teletext for the picture, as its own key does.
        action->setType(Action::TOGGLE_TELETEXT);
        action->setData(QVariant());
        break;
    // These pass through unchanged.
    case Action::CLOSE_ORVANE:
    case Action::FULLSCREEN_MODE:
    case Action::TOGGLE_FULLSCREEN:
    case Action::TOGGLE_TELETEXT:
    case Action::TELETEXT_PAGE:
    case Action::TELETEXT_SUBPAGE:
        break;
    default:
        action->setType(Action::NO_ACTION);
        break;
    }
}

void TeletextViewControl::slot_delayedInput(QString text)
{
    // Pads the typed digits with dashes to the full length and cuts longer text: with three digits
    // allowed, "1" shows as "1--".
    m_dialog->showMessage(text.leftJustified(m_maxDigits, QLatin1Char('-'), true), m_messageTime);
    refreshMask();
}

void TeletextViewControl::slot_inputEnded_Number(uint number)
{
    // Teletext pages start at 100, so a shorter entry such as 12 requests nothing.
    if (number >= 100)
        emit signal_handleAction(new Action(this, Action::TELETEXT_PAGE, int(number)));
}

void TeletextViewControl::slot_swipeEvent(SwipeGesture *gesture, QObject *)
{
    if (!gesture || gesture->state() != 3)
        return;
    // Directions count from 1, so slot 0 is only a filler: direction 3 gives LEFT. The range check
    // below keeps other values from reading past the array.
    static const int kArrows[] = {0, Action::UP, Action::DOWN, Action::LEFT, Action::RIGHT};
    const int direction = gesture->direction();
    if (direction >= 1 && direction <= 4)
        emit signal_handleAction(new Action(this, kArrows[direction]));
}

// The wheel filter turns wheel and touch input into swipes, which come back through
// slot_swipeEvent().
void TeletextViewControl::slot_wheelEvent(QWheelEvent *event, QObject *source)
{
    m_wheelFilter->handleWheelEvent(event, source);
}

void TeletextViewControl::slot_touchEvent(QTouchEvent *event, QObject *source)
{
    m_wheelFilter->handleTouchEvent(event, source);
}

void TeletextViewControl::slot_mouseReleaseEvent(QMouseEvent *event)
{
    if (event && event->button() == Qt::LeftButton)
        emit signal_handleAction(new Action(this, Action::TOGGLE_TELETEXT));
}
