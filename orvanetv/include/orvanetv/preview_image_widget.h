#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

// One preview picture scaled to the widget's height and centred on a
// background, with a play sign that grows while the mouse is over it.
class PreviewImageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewImageWidget(QWidget *parent = nullptr);
    ~PreviewImageWidget() override;

    // A null picture keeps the shown one.
    void setImage(const QPixmap &picture);
    void clearImage();
    void setBackgroundColor(const QColor &colour) { background = colour; }
    void setMargin(int margin);
    void setPlayIconVisible(bool visible) { overlay = visible; }

    QPixmap image() const { return picture; }
    int margin() const { return pictureMargin; }
    bool isPlayIconVisible() const { return overlay; }
    QPixmap shownIcon() const { return icon; }

signals:
    void signal_clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap picture;
    QPixmap playIcon;
    QPixmap hoverIcon;
    QPixmap icon;
    QColor background{Qt::white};
    bool overlay = true;
    int pictureMargin = 8;
};
