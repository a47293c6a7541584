// A window that prints the action type the key mapper gives each key press
// (-1 for none), one per line; "ready" once it has the keyboard focus.
// key_probe <keymapper.properties> <number of keys>
#include "orvanetv/action.h"
#include "orvanetv/key_mapper.h"
#include "orvanetv/properties.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Probe : public QWidget
{
public:
    Probe(Properties *keymap, int expected) : m_mapper(keymap, this), m_left(expected) {}

protected:
    void focusInEvent(QFocusEvent *) override
    {
        if (m_ready)
            return;
        m_ready = true;
        std::printf("ready\n");
        std::fflush(stdout);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const Action *action = m_mapper.actionForKey(event->key());
        std::printf("%d\n", action ? action->type() : -1);
        std::fflush(stdout);
        if (--m_left <= 0)
            QApplication::quit();
    }

private:
    KeyMapper m_mapper;
    int m_left;
    bool m_ready = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: key_probe <keymapper.properties> <number of keys>\n");
        return 2;
    }
    Properties keymap(QString::fromLocal8Bit(argv[1]));
    Probe probe(&keymap, QByteArray(argv[2]).toInt());
    probe.setGeometry(0, 0, 320, 240);
    probe.show();
    probe.activateWindow();
    probe.setFocus();
    // A bound on the whole run, should keys never arrive.
    QTimer::singleShot(60000, &app, [] { QApplication::exit(3); });
    return app.exec();
}
