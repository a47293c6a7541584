#pragma once

#include "orvanetv/mouse_hider.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/swipe_gesture.h"

#include <QPointF>

#include <functional>

// Pointer and swipe input over a full-screen video, shared by the video
// screens: the screen says what its overlays do, this says which input asks
// for what.
class VideoOverlayInput
{
public:
    struct Overlays
    {
        std::function<void()> hideAll;
        // A plain click: the card, or everything off when anything shows.
        std::function<void()> toggleInfo;
        std::function<void(QPointF)> showVolumeBarAt;
        std::function<void()> toggleChannelBar;
        // From a swipe down: the view bar with no button focused.
        std::function<void()> toggleViewBar;
        std::function<void()> showViewBar;
        std::function<bool()> viewBarShown;
        // The channel bar or the control bar.
        std::function<bool()> bottomBarShown;
        // A sideways swipe, towards the next item when true.
        std::function<void(bool next)> step;
    };

    explicit VideoOverlayInput(Overlays overlays) : m_overlays(std::move(overlays)) {}

    // With tap-and-hold the right button takes the left one's place and a
    // left click only hides.
    void setTapAndHold(bool on) { m_tapAndHold = on; }
    bool tapAndHold() const { return m_tapAndHold; }

    void pointerRelease(Qt::MouseButton button, QPointF position) const;
    // Only a finished gesture counts.
    void swipe(const SwipeGesture *gesture) const;
    // A pointer parked at the top edge shows the view bar, at the bottom the
    // bottom bars.
    void pointerAtEdge(bool top) const;

private:
    Overlays m_overlays;
    bool m_tapAndHold = false;
};

// Lets a screen hear a video widget's pointer and wheel, and the swipe
// recognizer and the mouse hider watch it.
template <class Screen>
void watchVideo(PlaybackWidget *video, Screen *screen, SwipeGestureRecognizer *swipes, MouseHider *hider,
                QObject *fullScreen)
{
    const auto unique = Qt::UniqueConnection;
    QObject::connect(video, &PlaybackWidget::signal_mousePressEvent, screen, &Screen::slot_mousePressEvent, unique);
    QObject::connect(video, &PlaybackWidget::signal_mouseReleaseEvent, screen, &Screen::slot_mouseReleaseEvent,
                     unique);
    QObject::connect(video, &PlaybackWidget::signal_mouseMoveEvent, screen, &Screen::slot_mouseMoveEvent, unique);
    QObject::connect(video, &PlaybackWidget::signal_wheelEvent, screen, &Screen::slot_wheelEvent, unique);
    video->removeEventFilter(swipes);
    video->installEventFilter(swipes);
    if (fullScreen)
        hider->addWatchedObject(fullScreen);
    hider->addWatchedObject(video);
}
