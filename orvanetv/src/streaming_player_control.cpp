/*
 * Plays one clip at a time through a Player that draws into a reused PlaybackWidget. play() runs
 * playOne() in a loop, so a play or stop request that comes in during a start is kept in flags and
 * carried out when that start returns. The player's started and stopped reports are handed to the
 * control's thread with a generation number, and a report with an outdated number is ignored.
 * stopPlayer() takes a player down in a fixed order, and a timer reports position and buffer while
 * one runs.
 */
#include "orvanetv/streaming_player_control.h"

#include "orvanetv/log.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/thread_hand_over.h"

#include <vimbal/canvas.h>

#include <QGridLayout>
#include <QWindow>

#include <algorithm>

void StreamingPlayerControl::StreamingPlayerListener::playerStarted()
{
    ORVANE_DEBUG("playerStarted(true)");
    // The lambda gets copies of both members rather than the listener itself, because stopPlayer()
    // may have destroyed the listener by the time the call runs.
    StreamingPlayerControl *control = m_control;
    const quint64 generation = m_generation;
    callLaterOnThreadOf(control, [control, generation] { control->onPlayerStarted(generation); });
}

void StreamingPlayerControl::StreamingPlayerListener::playerStopped()
{
    ORVANE_DEBUG("playerStopped");
    StreamingPlayerControl *control = m_control;
    const quint64 generation = m_generation;
    callLaterOnThreadOf(control, [control, generation] { control->onPlayerStopped(generation); });
}

StreamingPlayerControl::StreamingPlayerControl()
    : m_status(new NtfPlayerStatus)
{
    // Progress goes to the views twice a second; the timer runs from a successful start in
    // playOne() until stopPlayer().
    m_statusTimer.setInterval(500);
    connect(&m_statusTimer, &QTimer::timeout, this, &StreamingPlayerControl::slot_playbackStatusUpdate);
}

StreamingPlayerControl::~StreamingPlayerControl()
{
    m_inPlay = false;
    // The player goes before the widget, since it draws into that widget's native window.
    if (m_player)
        stopPlayer();
    if (m_videoWidget) {
        m_videoWidget->hide();
        delete m_videoWidget.data();
    }
    delete m_status;
}

// One widget, and so one native window, for every clip. It is made on the
// first call, never hidden in advance, so that its owner's layout shows it;
// a new one only when an owner deleted it.
QWidget *StreamingPlayerControl::getVideoWidget()
{
    if (!m_videoWidget)
        m_videoWidget = new PlaybackWidget;
    return m_videoWidget;
}

void StreamingPlayerControl::play(MediaObject *object)
{
    if (!object)
        return;
    // A start is still running further up the stack. The newest request wins: of two objects
    // passed during one start, only the second is played, and a stop requested before it is
    // cancelled.
    if (m_inPlay) {
        m_pendingObject = object;
        m_playPending = true;
        m_stopPending = false;
        return;
    }
    m_inPlay = true;
    // A guarded pointer, so an object deleted while it waited for its turn reads as null and ends
    // the loop.
    QPointer<MediaObject> next = object;
    while (next) {
        playOne(next);
        if (m_stopPending) {
            m_stopPending = false;
            stopPlayer();
        }
        next = m_playPending ? m_pendingObject : QPointer<MediaObject>();
        m_playPending = false;
        m_pendingObject.clear();
    }
    m_inPlay = false;
}

void StreamingPlayerControl::playOne(MediaObject *object)
{
    AvContent *item = object->getAvContent();
    // The old clip ends before the content is checked, so playing an object without content still
    // stops what was running.
    if (m_player)
        stopPlayer();
    if (!item) {
        ORVANE_WARNING("play() - Player creation failed: NULL content");
        return;
    }
    getVideoWidget();
    // An owner that took the widget out between clips hid it.
    if (m_videoWidget->parentWidget() && m_videoWidget->isHidden())
        m_videoWidget->show();
    // winId() makes the widget create its native window if it has none yet; the player needs that
    // handle when it is created.
    void *window = reinterpret_cast<void *>(m_videoWidget->winId());
    QMutexLocker hold(&m_mutex);
    // Raised before the listener is made, so reports of the new player carry the new number. With
    // 4 for the old player and 5 for this one, a late report with 4 is dropped.
    ++m_generation;
    m_listener = std::make_unique<StreamingPlayerListener>(this, m_generation);
    m_player = Player::createPlayer(item, window, m_listener.get());
    if (!m_player) {
        m_listener.reset();
        return;
    }
    // The choice outlives a single player, so a new one is told to hide its picture before it
    // starts.
    if (!m_pictureShown)
        m_player->setVideoShown(false);
    if (m_player->start(false)) {
        // The player's own mute state replaces the remembered one, which may have been toggled
        // while no player existed.
        m_muted = m_player->isMuted();
        m_status->notifyMuteStatusChanged(m_muted);
        m_statusTimer.start();
        m_started = true;
        return;
    }
    hold.unlock();
    ORVANE_WARNING("play() - player did not start");
    stopPlayer();
    // The views hear of the failure as of any other end of playback.
    m_status->notifyPlaybackStarted(false);
}

void StreamingPlayerControl::setPictureShown(bool shown)
{
    // GUI thread only, as play and stop; no lock, as a start may run the
    // event loop while it holds one.
    m_pictureShown = shown;
    if (m_player)
        m_player->setVideoShown(shown);
}

void StreamingPlayerControl::pause()
{
    if (m_player)
        m_player->pause(true);
}

void StreamingPlayerControl::resume()
{
    if (m_player)
        m_player->play();
}

void StreamingPlayerControl::stop()
{
    // Deleting the player here would take it away in the middle of its own start(). The flag lets
    // play() stop it afterwards, and a clip waiting to be played is dropped.
    if (m_inPlay) {
        m_stopPending = true;
        m_playPending = false;
        return;
    }
    stopPlayer();
}

void StreamingPlayerControl::stopPlayer()
{
    if (!m_player)
        return;
    m_statusTimer.stop();
    // The canvas window has to leave our widget while the player that made it still exists, so
    // this comes before stop() and delete.
    detachFlashWidget();
    m_started = false;
    m_playing = false;
    m_player->stop();
    // The listener is released after the player, which holds a bare pointer to it.
    delete m_player;
    m_player = nullptr;
    // Reports of the deleted player still queued carry its generation.
    m_listener.reset();
}

// Mode 0 moves by value from the current position; modes 1 and 2 take value as a share of the
// duration in steps of 1/100000. With a duration of 200000, a value of 25000 gives 50000. Mode 2
// uses drag() instead of seek(), and other modes do nothing.
void StreamingPlayerControl::seek(int value, int mode)
{
    if (!m_player)
        return;
    const qint64 duration = m_player->getDuration();
    qint64 target = 0;
    switch (mode) {
    case 0:
        // Signed 64-bit arithmetic lets a step back go below zero: 3000 with a value of -5000
        // gives -2000, which the clamp below turns into 0.
        target = static_cast<qint64>(m_player->getCurrentPos()) + value;
        break;
    case 1:
    case 2:
        target = duration * std::clamp(value, 0, 100000) / 100000;
        break;
    default:
        return;
    }
    target = std::clamp<qint64>(target, 0, duration);
    if (mode == 2)
        m_player->drag(static_cast<unsigned int>(target));
    else
        m_player->seek(static_cast<unsigned int>(target));
}

void StreamingPlayerControl::setVolume(unsigned int volume)
{
    // Values above 100 are ignored, not clamped. The test comes before the narrowing cast, which
    // would turn 256 into 0.
    if (m_player && volume <= 100)
        m_player->setVolume(static_cast<unsigned char>(volume));
}

int StreamingPlayerControl::getVolume() { return m_player ? m_player->getVolume() : 0; }

void StreamingPlayerControl::toggleMute()
{
    m_muted = !m_muted;
    if (m_player)
        m_player->setMute(m_muted);
    m_status->notifyMuteStatusChanged(m_muted);
}

// Wraps the canvas's native window in a container widget and keeps it for as long as the canvas
// reports the same window id. A changed id detaches the old container before a new one is made.
QWidget *StreamingPlayerControl::getFlashWidget()
{
    if (!m_player) {
        ORVANE_WARNING("getFlashWidget() - invalid player");
        return nullptr;
    }
    Canvas *canvas = m_player->getCanvas();
    if (!canvas) {
        ORVANE_WARNING("getFlashWidget() - invalid canvas");
        return nullptr;
    }
    void *windowId = canvas->getWindowId();
    if (!windowId) {
        ORVANE_WARNING("getFlashWidget() - invalid flash widget");
        return nullptr;
    }
    if (m_flashWidget && m_flashWindowId == windowId)
        return m_flashWidget;
    detachFlashWidget();
    QWindow *window = QWindow::fromWinId(reinterpret_cast<WId>(windowId));
    if (!window) {
        ORVANE_WARNING("getFlashWidget() - invalid flash widget");
        return nullptr;
    }
    m_flashWindow = window;
    m_flashWidget = QWidget::createWindowContainer(window, m_videoWidget);
    m_flashWindowId = windowId;
    return m_flashWidget;
}

void StreamingPlayerControl::attachFlashWidget()
{
    QWidget *flash = getFlashWidget();
    if (!flash || !m_videoWidget)
        return;
    auto *layout = qobject_cast<QGridLayout *>(m_videoWidget->layout());
    if (!layout) {
        // A widget keeps the layout it has when given another, so one of a different kind must be
        // deleted first.
        delete m_videoWidget->layout();
        layout = new QGridLayout(m_videoWidget);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(flash, 0, 0);
    flash->show();
    flash->installEventFilter(m_videoWidget);
}

// The canvas window belongs to the plug-in: it leaves the video widget
// before the player that made it goes. It goes back to the root window
// first: destroying our native windows would destroy it with them, under
// the plug-in, whose own destroy then fails (Xlib's default handler of
// that error ends the process).
void StreamingPlayerControl::detachFlashWidget()
{
    if (m_flashWidget) {
        m_flashWidget->removeEventFilter(m_videoWidget);
        m_flashWidget->hide();
        if (m_flashWindow)
            m_flashWindow->setParent(nullptr);
        delete m_flashWidget.data();
    }
    // Cleared even when the container has already gone with its parent, so that a later window
    // with the same id isn't taken for the old one.
    m_flashWidget.clear();
    m_flashWindow.clear();
    m_flashWindowId = nullptr;
}

void StreamingPlayerControl::onPlayerStarted(quint64 generation)
{
    // stopPlayer() leaves the generation as it is, so a late report of a stopped player can still
    // match; the test for m_player catches that case.
    if (generation != m_generation || !m_player)
        return;
    m_playing = true;
    m_status->notifyPlaybackStarted(true);
    attachFlashWidget();
}

void StreamingPlayerControl::onPlayerStopped(quint64 generation)
{
    // m_player isn't tested here: the end of a player already taken down still reaches the views,
    // unless a newer one has been created since.
    if (generation != m_generation)
        return;
    m_playing = false;
    m_status->notifyPlaybackStarted(false);
}

void StreamingPlayerControl::slot_playbackStatusUpdate()
{
    if (!m_player)
        return;
    m_status->notifyPlaybackStatus(m_player->getCurrentPos(), m_player->getDuration(), m_player->getBufferBegin(),
                                   m_player->getBufferEnd());
}
