#pragma once

#include <QImage>
#include <QWidget>

class QLabel;

// The native child window a teletext page shows in, over the video. A plain
// native widget: a GL surface adds nothing for one still image and needs a
// GL context under every X server the program meets.
class TeletextWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TeletextWidget(QWidget *parent = nullptr);

    void setImage(const QImage &image);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label = nullptr;
};
