#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class QMouseEvent;
class SwipeGestureRecognizer;

// The theme's background picture ("background" of general.properties)
// scaled to the widget on black; what lies behind the main window's content
// while nothing plays.
class BackgroundWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BackgroundWidget(QWidget *parent = nullptr);
    ~BackgroundWidget() override;

    // Turns drags on the widget into swipes; owners connect its signal.
    SwipeGestureRecognizer *swipeRecognizer() const { return m_swipeRecognizer; }

    QString currentPath() const { return m_currentPath; }
    QString backgroundPath() const { return m_backgroundPath; }
    const QPixmap &image() const { return m_image; }

public slots:
    virtual void reloadBackground();
    // Loads and scales; the caller repaints.
    virtual void setBackground(const QString &path);
    virtual void clearBackground();

signals:
    void signal_mousePressEvent(QMouseEvent *event);
    void signal_mouseReleaseEvent(QMouseEvent *event);
    void signal_mouseMoveEvent(QMouseEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_currentPath;
    QString m_backgroundPath;
    QPixmap m_image;
    SwipeGestureRecognizer *m_swipeRecognizer = nullptr;
};
