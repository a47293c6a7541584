#pragma once

#include <QMutex>
#include <QWidget>

class QImage;
class QMouseEvent;
class QResizeEvent;
class QTouchEvent;
class QWheelEvent;
class TeletextWidget;

// The native surface a player draws into, with a child window for teletext
// pages. Pointer, wheel and touch input on the picture becomes signals for
// the screen that is current.
class PlaybackWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackWidget(QWidget *parent = nullptr);
    ~PlaybackWidget() override;

    void setEventForwarding(bool on) { m_forwarding = on; }
    bool isEventForwarding() const { return m_forwarding; }
    // Full screen forwards input; windowed, the main window takes it.
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return m_fullScreen; }
    // Hides the page without leaving teletext; false lets the next page
    // image show it again.
    void hideTeletextWindow(bool hide);
    bool isTeletextWindowHidden() const { return m_teletextHidden; }
    WId teletextWinId();
    bool toggleTeletext(float scale);
    bool isTeletextShown() const { return m_teletextShown; }
    float teletextScale() const { return m_scale; }
    void updateTeletextImage(const QImage &image);
    // Size of the page image on show, empty while none shows.
    QSize teletextSize();
    TeletextWidget *teletextWindow() const { return m_teletext; }

    // Where a page of that size sits on a surface of that size: centred,
    // pinned to the left or top edge when larger.
    static QRect teletextGeometry(const QSize &surface, const QSize &page);

signals:
    void signal_resizeEvent(QResizeEvent *event);
    void signal_mousePressEvent(QMouseEvent *event);
    void signal_mouseReleaseEvent(QMouseEvent *event);
    void signal_mouseMoveEvent(QMouseEvent *event);
    void signal_mouseDoubleClickEvent(QMouseEvent *event);
    void signal_wheelEvent(QWheelEvent *event, QObject *source);
    void signal_touchEvent(QTouchEvent *event, QObject *source);

protected:
    bool event(QEvent *event) override;

private:
    void raiseTeletext();

    QMutex m_mutex;
    TeletextWidget *m_teletext = nullptr;
    float m_scale = 0.9f;
    bool m_forwarding = true;
    bool m_closing = false;
    bool m_fullScreen = false;
    bool m_teletextHidden = false;
    bool m_teletextShown = false;
};
