#pragma once

#include <QMainWindow>
#include <QPixmap>

class QSettings;

// The theme's background picture scaled on black.
class BackgroundWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BackgroundWidget(QWidget *parent = nullptr);

signals:
    void signal_mousePressed(QPoint position);
    void signal_mouseReleased(QPoint position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_picture;
};

// The program's top-level window; the full-screen view lies over it.
class OrvaneMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit OrvaneMainWindow(QWidget *parent = nullptr);
    BackgroundWidget *background() const { return m_background; }

signals:
    void signal_action(int type);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    BackgroundWidget *m_background;
};
