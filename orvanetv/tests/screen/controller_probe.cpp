// OrvaneTV's controller over doubles, for the tests under X: four services
// whose pictures are flat colours; prints what the player is asked to do.
// controller_probe <theme folder>
#include "orvanetv/full_screen_view.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_control.h"
#include "orvanetv/variable_handler.h"

#include "controller_doubles.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

using namespace orvane_test;

namespace {

// Prints each new line of the log as it appears.
class LogPrinter : public QObject
{
public:
    // The printer polls the log every 20 ms through a Qt timer, so it prints only while events are
    // being processed. Both pointers are borrowed and must outlive it.
    LogPrinter(const QStringList *log, const UIControl *control) : m_log(log), m_control(control) { startTimer(20); }

protected:
    void timerEvent(QTimerEvent *) override
    {
        while (m_printed < m_log->size()) {
            std::printf("%s\n", qPrintable(m_log->at(m_printed++)));
            std::fflush(stdout);
        }
        // Only a change is printed. The remembered state starts as false, so a control that is not
        // windowed at the first tick prints nothing here.
        if (m_control->isWindowed() != m_windowed) {
            m_windowed = m_control->isWindowed();
            std::printf("windowed %d\n", m_windowed ? 1 : 0);
            std::fflush(stdout);
        }
    }

private:
    const QStringList *m_log;
    const UIControl *m_control;
    bool m_windowed = false;
    int m_printed = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: controller_probe <theme folder>\n");
        return 2;
    }
    QCoreApplication::setOrganizationName("OrvaneProbe");
    QCoreApplication::setApplicationName("Probe");
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", QString::fromLocal8Bit(argv[1]), true);

    // Declared outside the block because the doubles and the printer are given its address. Inside
    // the block, locals die in reverse order, so the printer and the control go before the handler
    // they use.
    QStringList log;
    int code = 0;
    {
        FakeCeHandler ce(&log);
        for (const char *name : {"One", "Two", "Three", "Four"}) {
            ce.plugin.addService(name, 1)->setPlayable(true);
            std::printf("colour %s %s\n", name, qPrintable(colourOf(name).name().toUpper()));
        }
        UIControl control(QSettings::UserScope);
        LogPrinter printer(&log, &control);
        control.setCeHandler(&ce);
        if (!control.init(nullptr))
            return 1;
        control.loadSettings();
        // The start runs 100 ms into app.exec(), once the event loop is live. With control as the
        // context, the call is dropped if control dies first. The captured locals are still alive
        // because exec() returns inside their block.
        QTimer::singleShot(100, &control, [&] {
            control.slot_start();
            std::printf("started\n");
            std::fflush(stdout);
            emit ce.signal_pluginContentUpdated(nullptr);
        });
        // Volume changes show which keys became actions.
        ce.player.logVolume = true;
        code = app.exec();
    }
    ThemeHandler::destroyAll();
    return code;
}
