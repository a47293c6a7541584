#pragma once

#include "orvanetv/abstract_player_control.h"

#include <vimbal/player.h>

#include <QMutex>
#include <QPointer>
#include <QWindow>
#include <QTimer>

#include <atomic>
#include <memory>

class NtfPlayerStatus;
class PlaybackWidget;

// Plays clips and playlists of a streaming plug-in. The plug-in draws into
// a canvas window of its own, which the control puts into its video widget
// once the player reports that it started. Player reports arrive on the
// plug-in's thread and are handed to the GUI thread tagged with the player
// they came from: a report of an earlier player is dropped there. play and
// stop never spin the event loop; a call that arrives while play is still
// making a player (from inside the plug-in) runs after it.
class StreamingPlayerControl : public AbstractPlayerControl
{
    Q_OBJECT

public:
    class StreamingPlayerListener : public PlayerListener
    {
    public:
        StreamingPlayerListener(StreamingPlayerControl *control, quint64 generation)
            : m_control(control)
            , m_generation(generation)
        {
        }
        void pictureReceived(OvPic *) override {}
        void playerStarted() override;
        void playerError() override {}
        void playerStopped() override;

    private:
        StreamingPlayerControl *m_control;
        quint64 m_generation;
    };

    StreamingPlayerControl();
    ~StreamingPlayerControl() override;

    // The same widget for every clip, shown again for each; the control
    // deletes it unless its owner already did.
    QWidget *getVideoWidget() override;
    void play(MediaObject *object) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(int value, int mode) override;
    void setVolume(unsigned int volume) override;
    int getVolume() override;
    void toggleMute() override;
    bool isMuted() override { return m_muted; }
    bool isPlaying() override { return m_playing; }
    int getType() override { return TYPE_STREAMING; }
    NtfPlayerStatus *getPlayerStatusNotifier() override { return m_status; }
    void setPictureShown(bool shown) override;

    // The widget wrapping the player's canvas window, null when there is none.
    QWidget *getFlashWidget();
    bool isStarted() const { return m_started; }

private slots:
    void slot_playbackStatusUpdate();

private:
    void playOne(MediaObject *object);
    void stopPlayer();
    void attachFlashWidget();
    void detachFlashWidget();
    void onPlayerStarted(quint64 generation);
    void onPlayerStopped(quint64 generation);

    Player *m_player = nullptr;
    std::unique_ptr<StreamingPlayerListener> m_listener;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_muted = false;
    bool m_pictureShown = true;
    std::atomic<bool> m_playing{false};
    QPointer<PlaybackWidget> m_videoWidget;
    QPointer<QWidget> m_flashWidget;
    QPointer<QWindow> m_flashWindow;
    void *m_flashWindowId = nullptr;
    QMutex m_mutex;
    NtfPlayerStatus *m_status = nullptr;
    QTimer m_statusTimer;
    // Re-entry from inside the plug-in while a player is being made.
    bool m_inPlay = false;
    bool m_playPending = false;
    bool m_stopPending = false;
    QPointer<MediaObject> m_pendingObject;
};
