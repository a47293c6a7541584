#pragma once

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/playback_widget.h"

#include <QPointer>

class BackGroundGraphicsWidget;
class DelayedInputHandler;
class FullScreenView;
class InformationDialogView;
class MouseWheelFilter;
class QGraphicsScene;
class QMouseEvent;
class QTouchEvent;
class QWheelEvent;
class SwipeGesture;
class SwipeGestureRecognizer;

// The screen while teletext shows over live TV. The page itself is drawn
// into the video surface's teletext window; this screen turns digits,
// arrows, swipes and a left click into teletext actions and blocks the
// rest.
class TeletextViewControl : public AbstractViewControl
{
    Q_OBJECT

public:
    TeletextViewControl();
    ~TeletextViewControl() override;

    void init() override;
    void setMediaListGroup(QList<MediaListGroup *> *) override {}
    void configurationUpdated(const QList<BasePluginCfgObject *> &) override {}
    void handleAction(Action *action) override;
    void start(QGraphicsView *view, bool playing) override;
    void stop() override;
    void open() override {}
    void reset(bool) override {}
    void setPlaybackWidget(QWidget *widget) override;
    void showPlayback(MediaObject *, int) override {}
    void resize(int width, int height) override;
    void loadSettings(QSettings *) override {}
    bool hasAllowActionChecker() override { return true; }
    // Windowed, the teletext screen refuses what needs the full screen.
    bool allowAction(Action *action, bool windowedMode) override;

    QGraphicsScene *scene() const { return m_scene; }
    InformationDialogView *messageDialog() const { return m_dialog; }
    BackGroundGraphicsWidget *background() const { return m_background; }
    MouseWheelFilter *wheelFilter() const { return m_wheelFilter; }
    bool isActive() const { return m_active; }
    PlaybackWidget *videoWidget() const { return m_video; }

public slots:
    void slot_delayedInput(QString text);
    // Page numbers start at 100; shorter input is ignored.
    void slot_inputEnded_Number(uint number);
    void slot_swipeEvent(SwipeGesture *gesture, QObject *source);
    void slot_wheelEvent(QWheelEvent *event, QObject *source);
    void slot_touchEvent(QTouchEvent *event, QObject *source);
    void slot_mouseReleaseEvent(QMouseEvent *event);

private:
    void disconnectVideo();
    void refreshMask();

    QGraphicsScene *m_scene;
    BackGroundGraphicsWidget *m_background;
    InformationDialogView *m_dialog;
    DelayedInputHandler *m_digits;
    MouseWheelFilter *m_wheelFilter;
    SwipeGestureRecognizer *m_swipes;
    QPointer<PlaybackWidget> m_video;
    FullScreenView *m_fullScreen = nullptr;
    int m_maxDigits = 3;
    int m_messageTime = 30000;
    bool m_masked = true;
    bool m_active = false;
};
