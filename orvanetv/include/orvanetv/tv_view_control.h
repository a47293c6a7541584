/*
 * Joins three sources on the live-TV scene: the user's input, the notices of the broadcast plug-in
 * and the state of the playback widget. Each arrives in slots, which work on the shared overlays,
 * send actions on or show a notice in the one message dialog. The flags for active, masked and
 * playing are shared by these paths, so a change to one path has to keep them right for the
 * others. Services, the video widget and notifiers belong to others and are mostly held in
 * QPointers, which turn null when the object is deleted. Two timers add delayed work, for
 * refreshing and for a picture that does not come.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/video_overlay_input.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class AbstractNotifier;
class BackGroundGraphicsWidget;
class BasicBar;
class ClipObject;
class CtxMainCardControl;
class DelayedInputHandler;
class FullScreenView;
class InformationDialogView;
class MediaList;
class MediaObjectBar;
class MouseHider;
class ToastCtrl;
class MouseWheelFilter;
class NtfUpdate;
class OvProgram;
class OvService;
class OvServices;
class PlaybackWidget;
class PlayerControlBar;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;
class QGraphicsWidget;
class QMouseEvent;
class QTouchEvent;
class QWheelEvent;
class SwipeGesture;
class SwipeGestureRecognizer;
class TextIconButton;
class ViewBarView;
class View;
class VolumeBarView;

// The live-TV screen: the overlays over the broadcast picture (channel bar,
// view bar, volume bar, time-shift control bar, cards, short messages), the
// input that becomes channel, volume and screen actions, and the notices of
// the broadcast plug-in.
class TvViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    TvViewControl();
    ~TvViewControl() override;

    void init() override;
    void setMediaListGroup(QList<MediaListGroup *> *groups) override;
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) override;
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    // Opening asks nothing of this screen.
    void open() override {}
    void reset(bool full) override;
    void setPlaybackWidget(QWidget *widget) override;
    void showPlayback(MediaObject *object, int volume) override;
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}
    // Together with allowAction() this says that a checker exists and lets each action pass,
    // windowed or not. The teletext screen is the one that refuses some in windowed mode.
    bool hasAllowActionChecker() override { return true; }
    bool allowAction(Action *, bool) override { return true; }
    virtual void swipeTriggered(SwipeGesture *gesture);

    void setUpdateNtf(NtfUpdate *notifier);
    void showPlaybackBlocked();
    // Any play, asked for on whichever screen is current.
    void playRequested();

    // Tests pin the time the warnings measure against.
    void setClock(Clock clock) { m_clock = std::move(clock); }

    QGraphicsScene *scene() const { return m_scene; }
    MediaObjectBar *channelBar() const { return m_channelBar; }
    ViewBarView *viewBar() const { return m_viewBar; }
    VolumeBarView *volumeBar() const { return m_volumeBar; }
    PlayerControlBar *controlBar() const { return m_controlBar; }
    CtxMainCardControl *cardControl() const { return m_cards; }
    InformationDialogView *messageDialog() const { return m_dialog; }
    BackGroundGraphicsWidget *background() const { return m_background; }
    MouseHider *mouseHider() const { return m_mouseHider; }
    // The timer is a member, so the pointer is valid only as long as this control and must never
    // be deleted by the caller.
    QTimer *refreshTimer() { return &m_refreshTimer; }
    // Runs from a playback start until the picture (or sound) comes.
    QTimer *pictureWatch() { return &m_pictureWatch; }
    OvServices *servicesGroup() const;
    ToastCtrl *toastControl() const { return m_toast; }
    OvService *currentService() const;
    bool isActive() const { return m_active; }
    bool isMasked() const { return m_masked; }
    bool isPlaying() const { return m_playing; }
    unsigned signalAverage() const { return m_signalAverage; }
    unsigned batteryAverage() const { return m_batteryAverage; }
    QString externalAppUrl() const { return m_externalAppUrl; }
    // Notices shown so far, and the texts of the last one.
    int noticeCount() const { return m_noticeCount; }
    QString lastNoticeTitle() const { return m_lastNoticeTitle; }
    QString lastNoticeText() const { return m_lastNoticeText; }
    // The service a typed channel number plays, or null.
    static MediaObject *serviceForNumber(OvServices *services, uint number);

public slots:
    void slot_actionReceived(Action *action);
    void slot_volumeSliderChanged(int volume);
    void slot_mute(bool muted);
    void slot_mutedStatusChanged(bool muted);
    void slot_open_settings(int kind);
    void slot_itemSelected(MediaList *list, MediaObject *object);
    void slot_selectedItemClicked(MediaList *list, MediaObject *object);
    void slot_cardSelectionChanged(MediaList *list, MediaObject *object);
    void slot_menucard_extras_btn_pressed(MediaList *list, MediaObject *object);
    void slot_delayedInput(QString text);
    void slot_inputEnded_Number(uint number);
    void slot_currentServiceUpdated(MediaList *list);

    // The unused bool gives these slots the shape that addViewButton() takes as a member pointer.
    // A slot without it, such as slot_liveButtonClicked(), cannot be passed there.
    void slot_esgButtonClicked(bool);
    void slot_settingsButtonClicked(bool);
    void slot_windowButtonClicked(bool);
    void slot_exitButtonClicked(bool);
    void slot_recordingsButtonClicked(bool);
    void slot_schedulingsButtonClicked(bool);
    void slot_launchAppButtonClicked(bool);
    void slot_teletextButtonClicked(bool);
    void slot_pipButtonClicked(bool);
    void slot_modeButtonClicked(bool);
    void slot_volumeButtonClicked(bool);
    void slot_liveButtonClicked();
    void slot_channelsButtonClicked(bool);
    void slot_searchButtonClicked(bool);
    void slot_mmsButtonClicked(bool);
    void slot_clipClicked(ClipObject *clip);
    void slot_playBtnPressed(OvService *service, OvProgram *program);
    void slot_showCard(OvService *service);

    void slot_statisticsUpdate(quint32 frequency, quint32 bandwidth, bool locked, quint32 quality,
                               quint32 batteryLevel);
    void slot_pluginStatusChange(int state);
    void slot_scanStatusUpdate(bool finished, bool successful, quint32 progress, quint32 found, quint32 frequency,
                               QStringList names);
    void slot_reminderEvent(MediaObject *program);
    void slot_updateStateChanged();
    void slot_notificationResponse(bool ok);
    void slot_recordingActivating(MediaObject *object);
    void slot_recordingActive(MediaObject *object);
    void slot_recordingDeactivating(MediaObject *object);
    void slot_schedulingRemoved(MediaObject *object);
    void slot_playbackStarted(bool started);
    // No picture (or sound) came in time: says why, as far as is known.
    void slot_noPicture();

    // Presses and moves are ignored, in the view as in the scene; a click is acted on at its
    // release.
    void slot_mousePressEvent(QMouseEvent *) {}
    void slot_mouseReleaseEvent(QMouseEvent *event);
    void slot_mouseMoveEvent(QMouseEvent *) {}
    void slot_mousePressSceneEvent(QGraphicsSceneMouseEvent *) {}
    void slot_mouseReleaseSceneEvent(QGraphicsSceneMouseEvent *event);
    void slot_mouseMoveSceneEvent(QGraphicsSceneMouseEvent *) {}
    void slot_swipeEvent(SwipeGesture *gesture, QObject *target);
    void slot_wheelEvent(QWheelEvent *event, QObject *source);
    void slot_touchEvent(QTouchEvent *event, QObject *source);
    void slot_mouseIdleTimeout();
    void slot_mouseInLimit(bool top);
    void slot_mouseMovedOut() {}
    void slot_visibilityChanged();

private:
    // Only the type is required. Left out, the data is an invalid QVariant and the object and list
    // are null, so whoever handles the action must check them before use.
    void emitAction(int type, const QVariant &data = QVariant(), MediaObject *object = nullptr,
                    MediaList *list = nullptr);
    // An empty std::function tests false, and calling it would throw, so without a pinned clock
    // the system time is used.
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }
    bool setBarVisible(View *bar, bool show);
    bool isBarVisible(View *bar) const;
    void hideBars();
    void hideBarsAndCards();
    void toggleViewBar();
    void toggleChannelBar();
    void showVolumeBarAt(qreal x, qreal y);
    void toggleInfoCard();
    void showNewService(OvService *service);
    void countSignalDelayFrom(const char *moment);
    void showControlBar();
    void refreshMask();
    void addBackgroundToScene();
    VideoOverlayInput::Overlays overlayInput();
    // Takes a plain button and point because QMouseEvent and QGraphicsSceneMouseEvent have no
    // common base that offers them; the release slots for both kinds can feed it.
    void pointerRelease(Qt::MouseButton button, QPointF position);
    void buildViewBarButtons();
    void buildTimeShiftButtons();
    void setupProgramCards();
    void followCurrentService();
    void refillChannelBar();
    void showCardFor(OvService *service, MediaObject *program, int timeout);
    // Qt calls a slot once for each connection, so wiring the same notifier again would handle
    // every notice twice. Configurations can be updated repeatedly, which is why m_connected
    // remembers the notifiers already wired.
    void connectOnce(AbstractNotifier *notifier, const std::function<void()> &connectAll);
    // Serves both the battery and the signal. The caller passes the average, the level to hold it
    // against and the address of that warning's own time, so that one warning does not silence the
    // other.
    void handleStatisticsWarning(unsigned average, unsigned level, QDateTime *warnedAt, bool allowed,
                                 const std::function<void()> &warn);
    // Three bools stand side by side in the order cancel, ok, icon. The compiler accepts them in a
    // wrong order, so check each call against this line.
    void notify(const QString &title, const QString &heading, const QString &text, int timeout, bool cancel,
                bool ok, bool icon, const QString &okText = QString());
    void afterNotice();
    // A notice naming the object; false without one.
    bool notifyAbout(MediaObject *object, const QString &title, const QString &description);
    TextIconButton *addViewButton(QList<TextIconButton *> *buttons, int id, void (TvViewControl::*slot)(bool));

    // Flags
    bool m_active = false;
    bool m_masked = true;
    bool m_playing = false;
    bool m_streamingPresent = false;
    bool m_recorderPresent = false;
    bool m_barsWithCursor = false;
    bool m_selectionFromCard = false;
    bool m_timeShift = false;
    bool m_refreshPending = false;

    // Owned
    BackGroundGraphicsWidget *m_background;
    // The owned pointers declared without an initialiser have to be set by the constructor, since
    // reading them earlier is undefined. The three input helpers below start null instead and can
    // be tested.
    CtxMainCardControl *m_cards;
    MediaObjectBar *m_channelBar;
    ViewBarView *m_viewBar;
    VolumeBarView *m_volumeBar;
    InformationDialogView *m_dialog;
    MouseHider *m_mouseHider;
    ToastCtrl *m_toast;
    QGraphicsScene *m_scene;
    PlayerControlBar *m_controlBar;
    DelayedInputHandler *m_digits = nullptr;
    MouseWheelFilter *m_wheelFilter = nullptr;
    SwipeGestureRecognizer *m_swipes = nullptr;
    // Held by value, so its header must be included above; a forward declaration is enough for the
    // pointers.
    VideoOverlayInput m_input;
    QTimer m_refreshTimer;
    QTimer m_pictureWatch;

    // Not owned
    FullScreenView *m_fullScreen = nullptr;
    QPointer<PlaybackWidget> m_video;
    QPointer<OvServices> m_services;
    QPointer<OvService> m_currentService;
    // A raw pointer, unlike its neighbours: it does not turn null when the program is deleted, so
    // it may be used only while that program is known to exist.
    MediaObject *m_currentProgram = nullptr;
    QPointer<NtfUpdate> m_updateNotifier;

    QList<QGraphicsWidget *> m_overlays;
    // Entries turn null when a notifier is deleted. With raw pointers, a new notifier at a reused
    // address would pass for one already connected.
    QList<QPointer<AbstractNotifier>> m_connected;
    // Invalid until the first warning. QDateTime::secsTo() returns 0 for an invalid time, so test
    // validity before measuring how long ago the warning was.
    QDateTime m_batteryWarnedAt;
    QDateTime m_signalWarnedAt;
    QDateTime m_playbackStartedAt;
    // Starts at 100, well above the warning level of 70, so the signal does not count as weak
    // before any statistics have come. The battery average does the same against its level of 7.
    unsigned m_signalAverage = 100;
    // The tuner's last lock report; true until one says otherwise.
    bool m_signalLocked = true;
    // The notice count when the "no picture" notice showed; 0: not shown.
    int m_noPictureShown = 0;
    int m_blockedShown = 0;
    unsigned m_batteryAverage = 100;
    int m_batteryLevel = 7;
    int m_signalLevel = 70;
    int m_initialHideTimeout = 30000;
    int m_minimumNotifyTime = 10;
    int m_signalWarningDelay = 10;
    // Three digits reach channel 999 at most.
    int m_maxDigits = 3;
    QString m_externalAppIcon;
    QString m_externalAppName;
    QString m_externalAppUrl;
    Clock m_clock;
    int m_noticeCount = 0;
    QString m_lastNoticeTitle;
    QString m_lastNoticeText;
    // Five minutes: counted from a warning at 20:00:00, the span ends at 20:05:00.
    static constexpr int kRewarnSeconds = 300;
    // The five seconds a started playback has to bring picture or sound before slot_noPicture()
    // gives the reason.
    static constexpr int kPictureWaitMs = 5000;
};
