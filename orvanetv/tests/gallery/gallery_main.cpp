// orvane-gallery: renders registered widgets or screens to PNG.
//   orvane-gallery --list
//   orvane-gallery NAME... --size WxH --out FILE [--theme DIR] [--wait MS]
//                  [--keys K,...] [--probe X,Y] [--check] [--layout]
// Offscreen it renders the scene or widget; on a real display (Xvfb) it shows
// it full screen and grabs the whole screen after the wait. --check fails on
// an empty or one-colour picture or on a Qt warning; --layout also on a shown
// widget or child widget painted out of the screen, on texts drawn over each
// other and on an icon drawn over a text. Several names render one after the
// other in one process (one start, one theme and fonts loaded); "%n" in FILE
// stands for each name, and each entry's result is printed as "ok   NAME" or
// "FAIL NAME".
#include "gallery_registry.h"
#include "layout_check.h"

#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QResource>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <memory>

std::vector<GalleryEntry> &galleryEntries()
{
    static std::vector<GalleryEntry> entries;
    return entries;
}

namespace {

QStringList qtWarnings;

void collectMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The offscreen plug-in's notice about window hints says nothing of ours.
    if (text.startsWith(QLatin1String("This plugin does not support")))
        return;
    if (type != QtDebugMsg && type != QtInfoMsg) {
        qtWarnings << text;
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

int usage()
{
    std::fprintf(stderr, "usage: orvane-gallery --list\n"
                         "       orvane-gallery NAME... --size WxH --out FILE [--theme DIR] [--wait MS]"
                         " [--keys K,...] [--probe X,Y] [--check] [--layout]\n");
    return 2;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

void sendKeys(const QStringList &keys, QWidget *fallback)
{
    for (const QString &name : keys) {
        const QKeySequence sequence = QKeySequence::fromString(name.trimmed());
        if (sequence.isEmpty())
            continue;
        const int code = sequence[0];
        const auto key = Qt::Key(code & ~Qt::KeyboardModifierMask);
        const auto modifiers = Qt::KeyboardModifiers(code & Qt::KeyboardModifierMask);
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
        wait(20);
    }
}

QImage renderOffscreen(const GalleryShot &shot, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    if (shot.scene)
        shot.scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    else if (shot.widget)
        shot.widget->render(&painter);
    return image;
}

bool oneColour(const QImage &image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixel(x, y) != first)
                return false;
    return true;
}

struct Options
{
    QSize size{1920, 1080};
    QString out;
    QString theme;
    int waitMs = 0;
    QStringList keys;
    QList<QPoint> probes;
    bool check = false;
    bool layout = false;
};

// False on an unknown option or one without its value.
bool parseOptions(const QStringList &args, Options &options)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString option = args.at(i);
        const QString value = args.value(i + 1);
        if (option == QLatin1String("--check")) {
            options.check = true;
            continue;
        }
        if (option == QLatin1String("--layout")) {
            options.check = options.layout = true;
            continue;
        }
        if (value.isEmpty())
            return false;
        ++i;
        if (option == QLatin1String("--size")) {
            const QStringList parts = value.split(QLatin1Char('x'));
            options.size = QSize(parts.value(0).toInt(), parts.value(1).toInt());
        } else if (option == QLatin1String("--out")) {
            options.out = value;
        } else if (option == QLatin1String("--theme")) {
            options.theme = value;
        } else if (option == QLatin1String("--wait")) {
            options.waitMs = value.toInt();
        } else if (option == QLatin1String("--keys")) {
            options.keys = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else if (option == QLatin1String("--probe")) {
            const QStringList parts = value.split(QLatin1Char(','));
            options.probes << QPoint(parts.value(0).toInt(), parts.value(1).toInt());
        } else {
            return false;
        }
    }
    return !options.out.isEmpty() && options.size.width() > 0 && options.size.height() > 0;
}

const GalleryEntry *entryNamed(const QString &name)
{
    for (const GalleryEntry &candidate : galleryEntries())
        if (candidate.name == name)
            return &candidate;
    return nullptr;
}

// The screen geometry, theme, style sheet and translations of one size, as
// the program sets them up at its start.
void setUpScreen(const Options &options, QTranslator &translator)
{
    const QSize size = options.size;
    VariableHandler::instance()->setVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"),
                                             VariableHandler::directoryWithSeparator(options.theme), true);
    ScreenGeometryUtils::setScreenSize(size);
    ScreenGeometryUtils::setConfiguredScreenSize(size.width(), size.height());
    {
        const Properties *geometry = ThemeHandler::instance()->getProperties(QStringLiteral("screen.properties"));
        ScreenGeometryUtils::setScaleFromTheme(QString::fromStdString(geometry->getString("scale-factor", "")),
                                               QString::fromStdString(geometry->getString("scale-at-1080-lines", "")));
        ScreenGeometryUtils::setMinimumFontPixels(geometry->getInt("minimum-font-pixels", 0));
        // The unit grid as the program lays it out at this size.
        const auto themePixels = [geometry](const char *key, int fallback) {
            return qRound(ScreenGeometryUtils::scaled(geometry->getInt(key, fallback)));
        };
        ScreenGeometryUtils::calculateDefaultUnitWidth(themePixels("margin-width", 24),
                                                       themePixels("minimum-default-unit-width", 240),
                                                       themePixels("spacer", 4));
    }
    // The theme's style sheet and its images, as the program shows them.
    const QString themeDir = VariableHandler::directoryWithSeparator(options.theme);
    QResource::registerResource(themeDir + QStringLiteral("icons.rcc"));
    ThemeHandler::instance()->applyStyleSheet();
    if (translator.load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations/orvane_en.qm")))
        QCoreApplication::installTranslator(&translator);
}

// Layouts settle through posted requests, one level of widgets at a time;
// on a loaded machine the wait may end before the last of them has run.
void settleLayouts()
{
    for (int pass = 0; pass < 8; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Shows the shot full screen and grabs the whole screen after the keys and
// the wait.
QImage grabOnScreen(const GalleryShot &shot, const Options &options)
{
    std::unique_ptr<QGraphicsView> view;
    QWidget *shown = shot.widget;
    if (shot.scene) {
        view.reset(new QGraphicsView(shot.scene));
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setBackgroundBrush(Qt::black);
        view->setSceneRect(QRectF(QPointF(0, 0), QSizeF(options.size)));
        shown = view.get();
    }
    shown->setGeometry(QRect(QPoint(0, 0), options.size));
    shown->showFullScreen();
    shown->activateWindow();
    wait(200);
    // Xvfb has no window manager to hand out the focus.
    if (!QApplication::activeWindow())
        QApplication::setActiveWindow(shown);
    if (shot.afterShow)
        shot.afterShow();
    sendKeys(options.keys, shown);
    wait(options.waitMs);
    settleLayouts();
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Lays the shot out offscreen, runs its keys and the wait.
void prepareOffscreen(const GalleryShot &shot, const Options &options)
{
    if (shot.widget) {
        shot.widget->resize(options.size);
        shot.widget->ensurePolished();
    }
    if (shot.scene) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(shot.scene, &activate);
    }
    if (shot.afterShow)
        shot.afterShow();
    if (shot.widget)
        sendKeys(options.keys, shot.widget);
    wait(options.waitMs);
    settleLayouts();
}

// Renders one entry into its file and returns its problems; a file that
// cannot be written is one.
QStringList renderEntry(const GalleryEntry &entry, const Options &options)
{
    qtWarnings.clear();
    const QSize size = options.size;
    GalleryShot shot = entry.build(size);
    std::unique_ptr<QGraphicsScene> scene(shot.scene);
    std::unique_ptr<QWidget> widget(shot.widget);
    const bool onScreen = QGuiApplication::platformName() != QLatin1String("offscreen");
    QImage image;
    QStringList layout;
    if (onScreen) {
        image = grabOnScreen(shot, options);
        if (options.layout)
            layout = layoutProblems(scene.get(), widget.get(), size, [&] { renderOffscreen(shot, size); });
    } else {
        prepareOffscreen(shot, options);
        // Offscreen the layout check's rendering is the picture itself.
        if (options.layout)
            layout = layoutProblems(scene.get(), widget.get(), size, [&] { image = renderOffscreen(shot, size); });
        else
            image = renderOffscreen(shot, size);
    }
    QString out = options.out;
    out.replace(QLatin1String("%n"), entry.name);
    if (!image.save(out, "PNG"))
        return {QStringLiteral("cannot write %1").arg(out)};
    for (const QPoint &p : options.probes) {
        const QColor c = image.valid(p) ? image.pixelColor(p) : QColor();
        std::printf("probe %d,%d: %d,%d,%d,%d\n", p.x(), p.y(), c.red(), c.green(), c.blue(), c.alpha());
    }
    widget.reset();
    scene.reset();
    // What the entry left for deletion goes before the next entry starts,
    // so that its warnings count for this one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!options.check)
        return {};
    QStringList problems;
    if (image.isNull() || image.width() < 1)
        problems << QStringLiteral("empty image");
    else if (oneColour(image))
        problems << QStringLiteral("one colour only");
    if (!qtWarnings.isEmpty())
        problems << QStringLiteral("%1 Qt warning(s)").arg(qtWarnings.size());
    return problems << layout;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(collectMessages);
    installRecordingStyle();
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--list")) {
        for (const GalleryEntry &entry : galleryEntries())
            std::printf("%s\t%s\n", qPrintable(entry.name), qPrintable(entry.description));
        return 0;
    }
    QList<const GalleryEntry *> entries;
    while (!args.isEmpty() && !args.first().startsWith(QLatin1String("--"))) {
        const QString name = args.takeFirst();
        const GalleryEntry *entry = entryNamed(name);
        if (!entry) {
            std::fprintf(stderr, "orvane-gallery: no entry named %s (see --list)\n", qPrintable(name));
            return 2;
        }
        entries << entry;
    }
    Options options;
    options.theme = QCoreApplication::applicationDirPath() + QStringLiteral("/themes/default");
    if (entries.isEmpty() || !parseOptions(args, options))
        return usage();
    // Several entries into one file would leave only the last.
    if (entries.size() > 1 && !options.out.contains(QLatin1String("%n")))
        return usage();

    QTranslator translator;
    setUpScreen(options, translator);
    bool failed = false;
    for (const GalleryEntry *entry : entries) {
        const QStringList problems = renderEntry(*entry, options);
        if (!problems.isEmpty())
            std::fprintf(stderr, "orvane-gallery: %s: %s\n", qPrintable(entry->name), qPrintable(problems.join(", ")));
        if (entries.size() > 1)
            std::printf("%s %s\n", problems.isEmpty() ? "ok  " : "FAIL", qPrintable(entry->name));
        std::fflush(stdout);
        failed = failed || !problems.isEmpty();
    }
    return failed ? 1 : 0;
}
