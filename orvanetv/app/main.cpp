// OrvaneTV: command line, single instance, theme, translations, controller.
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/log.h"
#include "orvanetv/orvane_application.h"
#include "orvanetv/orvane_style.h"
#include "orvanetv/properties.h"
#include "orvanetv/startup.h"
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

} // namespace

int main(int argc, char **argv)
{
    QApplication::setDesktopSettingsAware(false);
    QApplication::setStyle(new OrvaneStyle);
    auto app = std::make_unique<OrvaneApplication>(argc, argv);

    FirstPaintReporter firstPaint;
    if (qEnvironmentVariable("ORVANE_REPORT_FIRST_PAINT") == QLatin1String("1"))
        app->installEventFilter(&firstPaint);

    const StartOptions options = parseStartArguments(QCoreApplication::arguments());
    const QString &theme = options.themeDirectory;

    if (!QResource::registerResource(theme + QStringLiteral("icons.rcc")))
        ORVANE_ERROR("registering resources failed!");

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

    const QString themeFile =
        variables->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        QStringLiteral("theme.svg");
    if (!QFile::exists(themeFile)) {
        QMessageBox box;
        box.setWindowTitle(options.organisation);
        box.setText(QStringLiteral("Critical error has occured and application must be closed."));
        box.setInformativeText(QStringLiteral("Unknown or missing theme definition!") + QLatin1Char('\n') +
                               QStringLiteral("File: ") + themeFile);
        box.setIcon(QMessageBox::Critical);
        box.exec();
        app.reset();
        return -1;
    }

    auto *dictionary = new DictionaryHandler();
    dictionary->loadTranslations();

    QApplication::setOverrideCursor(Qt::BusyCursor);
    const QImage icon = bestIconImage(theme + QStringLiteral("images/icons/app.ico"));
    if (!icon.isNull()) {
        const QIcon windowIcon(QPixmap::fromImage(icon));
        if (!windowIcon.isNull())
            QApplication::setWindowIcon(windowIcon);
    }
    QApplication::restoreOverrideCursor();

    QCoreApplication::setOrganizationName(options.organisation);
    QCoreApplication::setApplicationName(options.application);

    auto control = std::make_unique<UIControl>(settingsScope());
    if (control->init(dictionary)) {
        control->loadSettings();
        QTimer::singleShot(100, control.get(), &UIControl::slot_start);
    } else {
        QTimer::singleShot(100, control.get(), &UIControl::slot_quit);
    }
    QObject::connect(app.get(), &OrvaneApplication::messageReceived, control.get(), &UIControl::slot_activateUrl);
    const int code = app->exec();
    // The views hold theme objects until the controller is gone.
    control.reset();
    ThemeHandler::destroyAll();
    QResource::unregisterResource(theme + QStringLiteral("icons.rcc"));
    return code;
}
