#pragma once

#include "orvanetv/abstract_player_control.h"

#include <vimbal/player.h>

class BroadcastPlugin;

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class NtfPlayerStatus;
class PlaybackWidget;
class QResizeEvent;

// Plays broadcast items (services, programmes, recordings, time-shift)
// into the native window of its video widget, runs the teletext player
// and a picture-in-picture player. Player callbacks arrive on other
// threads: they touch only atomics and the status notifier, and anything
// that needs the GUI thread is posted there.
class BroadCastPlayerControl : public AbstractPlayerControl
{
    Q_OBJECT

public:
    BroadCastPlayerControl();
    ~BroadCastPlayerControl() override;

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
    int getType() override { return TYPE_BROADCAST; }
    NtfPlayerStatus *getPlayerStatusNotifier() override { return m_status; }
    void setPictureShown(bool shown) override;
    bool prepare(MediaObject *object) override;
    void releasePrepared() override;

    bool toggleTeletext(MediaObject *object, int unused) override;
    bool setTeletextPage(int page, int subpage) override;
    bool changeTeletextPage(int command) override;
    bool isTeletextActive() override { return m_teletextShown; }
    QWidget *toggleSecondaryPlayer(MediaObject *object, QWidget *parent) override;
    AvContent *getPlayingContent(QObject *videoWidget) override;
    bool changeAudioLanguage(QString language) override;
    QStringList getAudioLanguages() override;
    QString getSelectedAudioLanguage() override;
    bool changeSubtitleLanguage(QString language) override;
    QStringList getSubtitleLanguages() override;
    QString getSelectedSubtitleLanguage() override;

    bool isStarted() const { return m_started; }
    float teletextScale() const { return m_teletextScale; }
    void setTeletextScale(float scale) { m_teletextScale = scale; }
    static float scaleFromMultiplier(int multiplier);
    // The time-shift window shown for a buffer end, in seconds.
    static unsigned int timeShiftWindow(unsigned int bufferEnd);
    // The image a teletext picture of the given size becomes for a widget.
    static QImage teletextImage(const QImage &page, const QSize &widget, float scale);

signals:
    void signal_updateTeletextImage(QImage image);

public slots:
    void slot_updateTeletextImage(QImage image);

protected slots:
    void slot_resizeEvent(QResizeEvent *event);

private slots:
    void slot_playbackStatusUpdate();
    void slot_takeTeletextImage();

private:
    class BroadCastPlayerListener;
    friend class BroadCastPlayerListener;

    PlayerListener *newListener();
    bool isCurrent(int generation) const { return generation == m_generation.load(); }
    void onStarted(int generation);
    void onError(int generation);
    void onStopped(int generation);
    void onBlocked(int generation);
    void onUnblocked(int generation);
    void onPicture(OvPic *picture);
    void applyVideoSize();
    void cacheWidgetSize(const QSize &size);
    QSize cachedWidgetSize() const;
    bool isTimed() const { return m_recording || m_timeShift; }
    void removeTeletextPlayer();
    void removeSecondaryPlayer();

    Player *m_player = nullptr;
    Player *m_teletextPlayer = nullptr;
    Player *m_secondaryPlayer = nullptr;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_teletextShown{false};
    std::atomic<bool> m_teletextRunning{false};
    bool m_pictureShown = true;
    // The plug-in holding what prepare readied; null when nothing is.
    BroadcastPlugin *m_preparedBy = nullptr;
    bool m_timeShift = false;
    bool m_recording = false;
    double m_statusInterval = 500.0;
    unsigned int m_duration = 0;
    unsigned int m_position = 0;
    PlaybackWidget *m_videoWidget = nullptr;
    QMutex m_setupMutex;
    QMutex m_transportMutex;
    NtfPlayerStatus *m_status = nullptr;
    QTimer m_statusTimer;
    AvContent *m_secondaryItem = nullptr;
    int m_secondaryDivisor = 3;
    PlaybackWidget *m_secondaryWidget = nullptr;
    float m_teletextScale = 0.9f;
    // The latest teletext image from the teletext thread, taken on the GUI
    // thread; older ones not yet shown are dropped.
    std::mutex m_teletextImageMutex;
    QImage m_pendingTeletextImage;
    // One listener per player: a late call from an earlier player is
    // recognised by its generation and ignored.
    std::atomic<int> m_generation{0};
    PlayerListener *m_listener = nullptr;
    // Pictures of every teletext player, gated by m_teletextRunning.
    PlayerListener *m_teletextListener = nullptr;
    std::vector<std::unique_ptr<PlayerListener>> m_retiredListeners;
    std::atomic<quint64> m_widgetSize{0};
};
