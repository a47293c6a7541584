#pragma once

#include <QGraphicsWidget>
#include <QListWidget>
#include <QTableWidget>
#include <QTextBrowser>

class QGraphicsSceneMouseEvent;
class QMouseEvent;

// Widgets that hand their raw mouse input to the owner as signals; the owner
// decides what a press, drag or release means.

class OvGraphicsWidget : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit OvGraphicsWidget(QGraphicsWidget *parent = nullptr);

signals:
    void signal_mousePressEvent(QGraphicsSceneMouseEvent *event);
    void signal_mouseReleaseEvent(QGraphicsSceneMouseEvent *event);
    void signal_mouseMoveEvent(QGraphicsSceneMouseEvent *event);

protected:
    // The press stays accepted, so the widget grabs the mouse until release.
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
};

// Clicks and drags never change the current row, selection or scroll
// position by themselves; double clicks, wheel and keys go to Qt.
class OvListWidget : public QListWidget
{
    Q_OBJECT

public:
    explicit OvListWidget(QWidget *parent = nullptr);

signals:
    void signal_mousePressed(QMouseEvent *event);
    void signal_mouseMoved(QMouseEvent *event);
    void signal_mouseReleased(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class OvTableWidget : public QTableWidget
{
    Q_OBJECT

public:
    explicit OvTableWidget(QWidget *parent = nullptr);

signals:
    void signal_mousePressed(QMouseEvent *event);
    void signal_mouseMoved(QMouseEvent *event);
    void signal_mouseReleased(QMouseEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// Read-only rich text without focus or interaction, which can size itself
// to its text at every text change.
class OvTextBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    enum ScaleMode { NO_SCALE = 0, FIT_WIDTH = 1, FIT_HEIGHT = 2 };

    explicit OvTextBrowser(QWidget *parent = nullptr);
    // Takes effect at the next text change.
    void setScaleMode(int mode) { m_scaleMode = mode; }
    int scaleMode() const { return m_scaleMode; }

signals:
    void signal_clicked();

public slots:
    void slot_scaleWidgetToText();

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_scaleMode = NO_SCALE;
};
