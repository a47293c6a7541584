// OrvaneTV: command line, single instance, theme, translations, controller.
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/log.h"
#include "orvanetv/orvane_application.h"
#include "orvanetv/orvane_style.h"
#include "orvanetv/properties.h"
#include "orvanetv/startup.h"
#include "orvanetv/termination_signals.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/ui_control.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/vimbal.h>

#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QResource>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <malloc.h>

namespace {

// With ORVANE_REPORT_FIRST_PAINT=1 the program prints one line when the
// first widget paints (the start-up benchmark waits for it).
class FirstPaintReporter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::printf("first paint\n");
            std::fflush(stdout);
        }
        return false;
    }

private:
    bool m_done = false;
};

// The theme's compiled icons, registered for the life of main: Qt keeps
// a registered file's root until it is unregistered.
class ThemeResources
{
public:
    explicit ThemeResources(const QString &file)
        : m_file(file)
        , m_registered(QResource::registerResource(file))
    {
        if (!m_registered)
            ORVANE_ERROR("registering resources failed!");
    }
    ~ThemeResources()
    {
        if (m_registered)
            QResource::unregisterResource(m_file);
    }
    ThemeResources(const ThemeResources &) = delete;
    ThemeResources &operator=(const ThemeResources &) = delete;

private:
    QString m_file;
    bool m_registered;
};

} // namespace

int main(int argc, char **argv)
{
    // glibc raises its mmap threshold to the size of each large block freed
    // (up to 32 MiB); from then on decoded pictures and stream buffers come
    // from the heaps, whose pages stay resident once freed. A fixed threshold
    // keeps large blocks in mappings of their own, returned when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const bool xcbGlLeftOut = leaveOutXcbGl(argc, argv);
    QApplication::setDesktopSettingsAware(false);
    QApplication::setStyle(new OrvaneStyle);
    auto app = std::make_unique<OrvaneApplication>(argc, argv);

    FirstPaintReporter firstPaint;
    if (qEnvironmentVariable("ORVANE_REPORT_FIRST_PAINT") == QLatin1String("1"))
        app->installEventFilter(&firstPaint);

    const StartOptions options = parseStartArguments(QCoreApplication::arguments());
    const QString &theme = options.themeDirectory;

    const ThemeResources resources(theme + QStringLiteral("icons.rcc"));

    QFile styleSheet(theme + QStringLiteral("style.qss"));
    if (styleSheet.open(QIODevice::ReadOnly)) {
        app->setStyleSheet(QString::fromUtf8(styleSheet.readAll()));
        styleSheet.close();
    } else {
        ORVANE_ERROR("Loading Qt Style Sheet failed: %s", qPrintable(styleSheet.errorString()));
    }

    // Read from the theme folder of the command line: the theme variable is
    // published only further down.
    const Properties debugSwitches(theme + QStringLiteral("debug_dialog.properties"));
    Vimbal::setDebug(debugSwitches.getBool("debug_enabled", false), false);

    if (app->sendMessage(options.wakeUpMessage, 5000))
        return 0;

    registerStartupMetaTypes();

    VariableHandler *variables = VariableHandler::instance();
    variables->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_DATA_PATH"),
                           resolveRelativePath(options.dataDirectory), false);
    variables->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_LIB_PATH"),
                           resolveRelativePath(options.libraryDirectory), true);
    variables->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), resolveRelativePath(theme), true);

    // A theme missing any of its files is refused as one without its
    // definition: its views would paint placeholder colours.
    const QString themePath = variables->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString();
    const QStringList missing = missingThemeFiles(themePath);
    if (!missing.isEmpty()) {
        ORVANE_ERROR("theme %s lacks: %s", qUtf8Printable(themePath), qUtf8Printable(missing.join(QStringLiteral(", "))));
        QMessageBox box;
        box.setWindowTitle(options.organisation);
        box.setText(QStringLiteral("Critical error has occured and application must be closed."));
        box.setInformativeText(QStringLiteral("Unknown or missing theme definition!") + QLatin1Char('\n') +
                               QStringLiteral("File: ") + themePath + missing.join(QStringLiteral(", ") + themePath));
        box.setIcon(QMessageBox::Critical);
        box.exec();
        app.reset();
        return -1;
    }

    auto *dictionary = new DictionaryHandler();
    dictionary->loadTranslations();

    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QImage icon = bestIconImage(theme + QStringLiteral("images/icons/app.ico"));
    std::unique_ptr<WindowIconOnShow> windowIcon;
    if (!icon.isNull()) {
        windowIcon = std::make_unique<WindowIconOnShow>(QIcon(QPixmap::fromImage(icon)));
        app->installEventFilter(windowIcon.get());
    }
    QApplication::restoreOverrideCursor();

    QCoreApplication::setOrganizationName(options.organisation);
    QCoreApplication::setApplicationName(options.application);

    auto control = std::make_unique<UIControl>(settingsScope());
    const bool initialised = control->init(dictionary);
    restoreXcbGl(xcbGlLeftOut);
    if (initialised) {
        control->loadSettings();
        QTimer::singleShot(0, control.get(), &UIControl::slot_start);
    } else {
        QTimer::singleShot(0, control.get(), &UIControl::slot_quit);
    }
    QObject::connect(app.get(), &OrvaneApplication::messageReceived, control.get(), &UIControl::slot_activateUrl);
    // kill, systemctl stop and the session's end run the close sequence.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::signal_terminationRequested, control.get(),
                     &UIControl::slot_terminate);
    const int code = app->exec();
    // The views hold theme objects until the controller is gone.
    control.reset();
    ThemeHandler::destroyAll();
    return code;
}
