#pragma once

#include <QMutex>
#include <QWidget>

class QLabel;

// The native surface a player draws into, with a child window for teletext
// pages. Mouse presses and releases are reported so the controller can
// bring its view back over the video.
class PlaybackWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PlaybackWidget(QWidget *parent = nullptr);

    void setFullScreen(bool fullScreen);
    bool isFullScreen() const { return m_fullScreen; }
    void hideTeletextWindow(bool hide);
    bool isTeletextWindowHidden() const { return m_teletextHidden; }
    WId teletextWinId();
    bool toggleTeletext(float scale);
    void updateTeletextImage(const QImage &image);
    // Size of the page image on show, empty while none shows.
    QSize teletextSize();

signals:
    void signal_resizeEvent(QResizeEvent *event);
    void signal_mousePressEvent(QMouseEvent *event);
    void signal_mouseReleaseEvent(QMouseEvent *event);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QMutex m_mutex;
    QLabel *m_teletext = nullptr;
    float m_scale = 1.0f;
    bool m_fullScreen = false;
    bool m_teletextHidden = false;
    bool m_teletextShown = false;
};
