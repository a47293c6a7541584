#pragma once

#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <functional>

// Blanks the mouse pointer after a time without input, brings it back at
// the next input, and reports a pointer parked at the top or bottom edge of
// the screen. Install it on the objects to watch; it never consumes events.
class MouseHider : public QObject
{
    Q_OBJECT

public:
    explicit MouseHider(QObject *parent = nullptr);
    ~MouseHider() override;

    void start();
    void stop();
    void restart();
    void setEdgeLimits(bool on, int top, int bottom);
    // The edge check ticks while started and edges are watched.
    void startLimitTimer();
    void stopLimitTimer();
    void addWatchedObject(QObject *object);
    void removeWatchedObject(QObject *object);
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool isEnabled() const { return m_enabled; }
    bool isHidden() const { return m_hidden; }
    int hideTime() const { return m_hideTime; }
    QTimer *idleTimer() { return &m_idleTimer; }
    QTimer *limitTimer() { return &m_limitTimer; }
    // Where the edge check reads the pointer; QCursor::pos() by default.
    void setCursorPosFunction(std::function<QPoint()> function) { m_cursorPos = std::move(function); }

signals:
    void signal_mouseIdleTimeout();
    void signal_mouseInLimit(bool top);
    void signal_mouseMovedOut();

public slots:
    void slot_timeout();
    void slot_limitTimeout();

private:
    enum class Edge { None, Top, Bottom, MovedOut };

    void setCursorShape(Qt::CursorShape shape);
    bool isInput(QEvent *event) const;
    Edge edgeOfMove(QObject *watched, QEvent *event);

    QTimer m_idleTimer;
    QTimer m_limitTimer;
    int m_hideTime;
    bool m_enabled = false;
    bool m_hidden = false;
    bool m_edgeDetection = false;
    bool m_limitWanted = false;
    int m_topLimit = 10;
    int m_bottomLimit = 10;
    bool m_inTop = false;
    bool m_inBottom = false;
    bool m_recentSignal = false;
    int m_holdCount = 0;
    // Our one override cursor is in force on the application's stack.
    bool m_overrideSet = false;
    QMutex m_mutex;
    QMutex m_edgeMutex;
    std::function<QPoint()> m_cursorPos;
};
