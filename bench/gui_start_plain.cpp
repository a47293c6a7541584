// The anchor of gui_start_bench: a plain Qt program showing a full-screen
// QWidget, printing one line at its first paint.
#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class Plain : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
        if (!m_done) {
            m_done = true;
            std::printf("first paint\n");
            std::fflush(stdout);
        }
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Plain window;
    window.showFullScreen();
    return app.exec();
}
