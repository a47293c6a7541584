/*
 * Joins a graphics scene of overlay widgets to a video surface and turns input into overlay
 * changes or outgoing actions. Pointer input arrives by two routes, widget events and scene
 * events; on both, the press and move slots are empty, which leaves the release to act on. Notices
 * and view bar buttons report back through slots as well. Several collaborators are held in
 * QPointer and read null once destroyed, while the raw pointers start null and keep their value
 * even if the object dies.
 */
#pragma once

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/video_overlay_input.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class BackGroundGraphicsWidget;
class ClipObject;
class CtxMainCardControl;
class CtxRelatedContentCardCtrl;
class FullScreenView;
class InformationDialogView;
class MediaList;
class MediaObjectBar;
class MouseHider;
class MouseWheelFilter;
class NtfStreaming;
class NtfUpdate;
class PlaybackWidget;
class PlayerControlBar;
class PlaylistGroup;
class QGraphicsScene;
class QGraphicsSceneMouseEvent;
class QGraphicsWidget;
class QMouseEvent;
class QTouchEvent;
class QWheelEvent;
class SwipeGesture;
class SwipeGestureRecognizer;
class TextIconButton;
class ToastCtrl;
class ViewBarView;
class VolumeBarView;

// The video playback screen: streamed clips and recordings full screen,
// with the playlist strip, the player control bar, the view bar, the
// volume bar, the clip cards and recommendation toasts over the picture.
// Pointer, wheel and swipe input show and hide these overlays or become
// actions for the controller.
class PlaybackViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    explicit PlaybackViewControl(QObject *parent = nullptr);
    ~PlaybackViewControl() override;

    void init() override;
    void setMediaListGroup(QList<MediaListGroup *> *groups) override;
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations) override;
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    // Opening has no work of its own here; the view and the playing flag come in through start().
    void open() override {}
    void reset(bool full) override;
    // The parameter is a plain QWidget but m_video holds a PlaybackWidget, so the pointer has to
    // be narrowed before it can be kept there.
    void setPlaybackWidget(QWidget *widget) override;
    void showPlayback(MediaObject *object, int volume) override;
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}
    virtual void swipeTriggered(SwipeGesture *gesture);

    void setUpdateNtf(NtfUpdate *notifier);

    // For the controller's tests and the screen tests.
    QGraphicsScene *scene() const { return m_scene; }
    // These accessors are const yet hand out mutable objects, and they return null until the
    // matching member has been assigned.
    MediaObjectBar *channelBar() const { return m_channelBar; }
    PlayerControlBar *controlBar() const { return m_controlBar; }
    ViewBarView *viewBar() const { return m_viewBar; }
    VolumeBarView *volumeBar() const { return m_volumeBar; }
    CtxMainCardControl *cardControl() const { return m_cards; }
    CtxRelatedContentCardCtrl *relatedControl() const { return m_related; }
    InformationDialogView *messageDialog() const { return m_dialog; }
    BackGroundGraphicsWidget *background() const { return m_background; }
    ToastCtrl *toastControl() const { return m_toasts; }
    MouseHider *mouseHider() const { return m_mouseHider; }
    // PlaylistGroup is only forward-declared here, and reading a QPointer casts from QObject, so
    // the body needs the full type.
    PlaylistGroup *playlistGroup() const;
    // Points at a member, so the timer dies with this object and must not be deleted by the
    // caller.
    QTimer *maskTimer() { return &m_maskTimer; }
    // Returns a copy of the list: adding or removing entries in it leaves m_overlays as it was,
    // but the widgets are the same ones.
    QList<QGraphicsWidget *> overlays() const { return m_overlays; }
    bool isActive() const { return m_active; }
    bool isMasked() const { return m_maskMode; }
    bool isPlaying() const { return m_playing; }
    bool isSeekMode() const { return m_seekMode; }
    bool hasStreaming() const { return m_hasStreaming; }
    bool hasRecorder() const { return m_hasRecorder; }
    QString externalAppUrl() const { return m_externalAppUrl; }
    // Notices shown so far and the texts of the last one.
    int noticeCount() const { return m_noticeCount; }
    QStringList lastNotice() const { return m_lastNotice; }

signals:
    void signal_playbackStarted(bool started);

public slots:
    void slot_mousePressEvent(QMouseEvent *) {}
    // Qt owns the event and frees it after delivery, so the event slots need direct connections; a
    // queued call would read a dead event.
    void slot_mouseReleaseEvent(QMouseEvent *event);
    void slot_mouseMoveEvent(QMouseEvent *) {}
    void slot_mousePressSceneEvent(QGraphicsSceneMouseEvent *) {}
    void slot_mouseReleaseSceneEvent(QGraphicsSceneMouseEvent *event);
    void slot_mouseMoveSceneEvent(QGraphicsSceneMouseEvent *) {}
    void slot_actionReceived(Action *action);
    void slot_swipeEvent(SwipeGesture *gesture, QObject *source);
    // The arguments match PlaybackWidget::signal_wheelEvent, as those of slot_touchEvent match
    // signal_touchEvent, so a change to one side must be made on the other.
    void slot_wheelEvent(QWheelEvent *event, QObject *source);
    void slot_touchEvent(QTouchEvent *event, QObject *source);
    void slot_handle_action(Action *action);
    void slot_volumeSliderChanged(int volume);
    void slot_mute(bool muted);
    void slot_open_settings(int kind);
    void slot_playbackStarted(bool started);
    void slot_mutedStatusChanged(bool muted);
    // The button slots share this signature because addViewButton() takes them as member pointers;
    // a slot with other parameters could not be passed to it.
    void slot_modeButtonClicked(bool);
    void slot_mmsButtonClicked(bool);
    void slot_esgButtonClicked(bool);
    void slot_channelsButtonClicked(bool);
    void slot_volumeButtonClicked(bool);
    void slot_settingsButtonClicked(bool);
    void slot_searchButtonClicked(bool);
    void slot_windowButtonClicked(bool);
    void slot_exitButtonClicked(bool);
    void slot_recordingsButtonClicked(bool);
    void slot_launchAppButtonClicked(bool);
    void slot_visibilityChanged();
    // The answer carries no mark of which notice it belongs to; that has to come from state kept
    // when the notice was shown.
    void slot_notificationResponse(bool ok);
    void slot_relatedClipClicked(ClipObject *clip);
    // This slot and the next three take the same arguments, so a connection made to the wrong one
    // still compiles.
    void slot_selectedItemClicked(MediaList *list, MediaObject *object);
    void slot_itemSelected(MediaList *list, MediaObject *object);
    void slot_cardSelectionChanged(MediaList *list, MediaObject *object);
    void slot_extrasButtonPressed(MediaList *list, MediaObject *object);
    void slot_mouseIdleTimeout();
    void slot_mouseInLimit(bool top);
    // Three quint32 values stand side by side, so swapping progress, found and frequency raises no
    // type error.
    void slot_scanStatusUpdate(bool finished, bool successful, quint32 progress, quint32 found, quint32 frequency,
                               QStringList names);
    // Brings no value along, so the new state has to be looked up when this runs.
    void slot_updateStateChanged();

private:
    // With the type alone, as in emitAction(type), data is an invalid QVariant and object is null.
    void emitAction(int type, const QVariant &data = QVariant(), MediaObject *object = nullptr);
    void setOverlayVisible(QGraphicsWidget *widget, bool show);
    bool isOverlayVisible(QGraphicsWidget *widget) const;
    void refreshMask();
    void hideBars();
    void hideOverlays();
    void toggleViewBar();
    void toggleChannelBar();
    void showControlBar();
    void showVolumeBar(qreal x, qreal y);
    void toggleOverlays();
    bool showRelatedContent();
    void refreshAndToggle();
    VideoOverlayInput::Overlays overlayInput();
    // Takes just a button and a position, which widget and scene events can both supply despite
    // having unrelated event classes.
    void pointerRelease(Qt::MouseButton button, QPointF position);
    void buildViewBarButtons();
    void addViewButton(QList<TextIconButton *> *buttons, int id, void (PlaybackViewControl::*slot)(bool));
    void setupClipCards();
    void showNoClipNotice();
    MediaList *currentPlaylist() const;
    void forgetVideo();
    // The flags follow the order cancel, ok, icon: false, true, false asks for ok alone. Without
    // okText the string is null.
    void notify(const QString &title, const QString &heading, const QString &text, int timeout, bool cancel,
                bool ok, bool icon, const QString &okText = QString());

    bool m_active = false;
    // Starts true, so a new object reports isMasked() as true while isActive() and isPlaying() are
    // still false.
    bool m_maskMode = true;
    bool m_playing = false;
    bool m_seekMode = false;
    bool m_suppressNextSelection = false;
    bool m_hasStreaming = false;
    bool m_showBarsWithCursor = false;
    bool m_hasRecorder = false;

    FullScreenView *m_fullScreen = nullptr;
    // Becomes null by itself when the widget is destroyed, so test it before each use.
    QPointer<PlaybackWidget> m_video;
    MediaObjectBar *m_channelBar = nullptr;
    PlayerControlBar *m_controlBar = nullptr;
    CtxMainCardControl *m_cards = nullptr;
    VolumeBarView *m_volumeBar = nullptr;
    ViewBarView *m_viewBar = nullptr;
    BackGroundGraphicsWidget *m_background = nullptr;
    ToastCtrl *m_toasts = nullptr;
    QPointer<NtfUpdate> m_updateNotifier;
    QTimer m_maskTimer;
    QGraphicsScene *m_scene = nullptr;
    // Plain pointers are not cleared when a widget is deleted, so an overlay has to leave this
    // list before it is freed.
    QList<QGraphicsWidget *> m_overlays;
    QPointer<PlaylistGroup> m_playlistGroup;
    CtxRelatedContentCardCtrl *m_related = nullptr;
    InformationDialogView *m_dialog = nullptr;
    int m_initialHideTimeout = 5000;
    // A destroyed notifier leaves a null entry behind rather than shortening the list, so loops
    // over it must skip nulls.
    QList<QPointer<QObject>> m_connectedNotifiers;
    QPointer<NtfStreaming> m_streaming;
    MouseWheelFilter *m_wheelFilter = nullptr;
    QString m_externalAppUrl;
    SwipeGestureRecognizer *m_swipes = nullptr;
    MouseHider *m_mouseHider = nullptr;
    // Held by value, which is why its header is included instead of a forward declaration.
    VideoOverlayInput m_input;

    int m_noticeCount = 0;
    QStringList m_lastNotice;
};
