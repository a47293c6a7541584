/*
 * Gathers the steps around program start: reading the command line, resolving directories,
 * choosing and applying the window icon, registering meta types, checking the theme and setting
 * the xcb GL variable. The path functions build on the application's directory and so need an
 * existing application object. leaveOutXcbGl, in contrast, works from the raw arguments and only
 * has an effect before Qt loads its xcb platform plug-in; its result goes to restoreXcbGl later.
 */
#include "orvanetv/startup.h"

#include "orvanetv/notifiers.h"
#include "orvanetv/social_media_recommendation.h"

#include <vimbal/clip.h>
#include <vimbal/playlist.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaType>
#include <QWidget>

#include <vector>


using ClipMetaType = std::vector<Clip *>;
using PlaylistMetaType = std::vector<Playlist *>;
// The macro must stand outside any namespace. The vector types need it before
// registerStartupMetaTypes can register them.
Q_DECLARE_METATYPE(ClipMetaType)
Q_DECLARE_METATYPE(PlaylistMetaType)
Q_DECLARE_METATYPE(std::vector<SocialMediaRecommendation>)

StartOptions parseStartArguments(const QStringList &arguments)
{
    StartOptions options;
    QString organisation, application, message;
    // Options come in pairs, so the loop stops one short of the end and a last "-c" without a
    // value is ignored. An unknown argument moves on by one place only. The value is taken as it
    // is: "-c -p x" makes "-p" the organisation and skips "x". A repeated option keeps its last
    // value.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        const QString &value = arguments.at(i + 1);
        if (option == QLatin1String("-c"))
            organisation = value;
        else if (option == QLatin1String("-p"))
            application = value;
        else if (option == QLatin1String("-d"))
            options.dataDirectory = value;
        else if (option == QLatin1String("-l"))
            options.libraryDirectory = value;
        else if (option == QLatin1String("-t")) {
            options.themeDirectory = resolveRelativePath(value);
            options.themeGiven = true;
        } else if (option == QLatin1String("-u"))
            message = value;
        else
            continue;
        ++i; // the value is consumed, even when empty
    }
    // An empty value leaves what StartOptions starts out with.
    if (!organisation.isEmpty())
        options.organisation = organisation;
    if (!application.isEmpty())
        options.application = application;
    if (!message.isEmpty())
        options.wakeUpMessage = message;
    if (options.dataDirectory.isEmpty())
        options.dataDirectory = QCoreApplication::applicationDirPath();
    if (options.libraryDirectory.isEmpty())
        options.libraryDirectory = resolveRelativePath(QStringLiteral("./"));
    options.themeDirectory = options.themeGiven ? withDirectorySeparator(options.themeDirectory)
                                                : resolveRelativePath(QStringLiteral("./themes/default/"));
    return options;
}

// Only paths starting with "./" or ".\" are changed: "./a" becomes the application's directory
// plus "/a", while "./" alone gives that directory without a trailing separator. "." and "../a"
// come back untouched.
QString resolveRelativePath(const QString &path)
{
    if (path.size() < 2 || !(path.startsWith(QLatin1String("./")) || path.startsWith(QLatin1String(".\\"))))
        return path;
    const QString base = QCoreApplication::applicationDirPath();
    return path.size() > 2 ? base + QLatin1Char('/') + path.mid(2) : base;
}

QString withDirectorySeparator(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    // An empty or separator-less path ends in "/" here: "\\" names no folder on Linux.
    return path + QLatin1Char('/');
}

QImage bestIconImage(const QString &path)
{
    QImageReader reader(path);
    QImage best;
    int bestWidth = 0;
    do {
        const QImage image = reader.read();
        // In a do-while loop this goes on to the condition, so an unreadable image is skipped and
        // the next one is still tried.
        if (image.isNull())
            continue;
        // A later image wins only if it is neither narrower nor shallower than the best so far,
        // and ties go to the later one. After 16 pixels at 32 bits, one of 48 pixels at 8 bits is
        // refused and one of 32 pixels at 32 bits is taken. The result is null if nothing could be
        // read.
        if (image.width() >= bestWidth && (best.isNull() || image.depth() >= best.depth())) {
            best = image;
            bestWidth = image.width();
        }
    } while (reader.jumpToNextImage());
    return best;
}

WindowIconOnShow::WindowIconOnShow(const QIcon &icon)
    : m_icon(icon)
{
}

bool WindowIconOnShow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // Qt sets WA_SetWindowIcon when a widget is given an icon, so a window with its own icon keeps
    // it, and a second show changes nothing. False is returned in every case, so the event still
    // reaches the widget.
    if (widget->isWindow() && !widget->testAttribute(Qt::WA_DontShowOnScreen) &&
        !widget->testAttribute(Qt::WA_SetWindowIcon))
        widget->setWindowIcon(m_icon);
    return false;
}

// Queued connections look argument types up by name, so the strings must match the spelling used
// in the signal signatures. This has to run before such a signal is delivered.
void registerStartupMetaTypes()
{
    qRegisterMetaType<ClipMetaType>("ClipMetaType");
    qRegisterMetaType<PlaylistMetaType>("PlaylistMetaType");
    qRegisterMetaType<std::vector<SocialMediaRecommendation>>("vector<SocialMediaRecommendation>");
    qRegisterMetaType<QList<SocialMediaRecommendation>>("QList<SocialMediaRecommendation>");
    qRegisterMetaType<SocialMediaRecommendation>("SocialMediaRecommendation");
    qRegisterMetaType<QList<OvProgram *>>("QList<OvProgram*>");
    qRegisterMetaType<QList<int>>("QList<int>");
}

QStringList requiredThemeFiles()
{
    return {QStringLiteral("theme.svg"),
            QStringLiteral("intro/eula.html"),
            QStringLiteral("basicbar.properties"),
            QStringLiteral("buttonbase.properties"),
            QStringLiteral("ctxbasecard.properties"),
            QStringLiteral("ctxmediacard.properties"),
            QStringLiteral("ctxnotificationcard.properties"),
            QStringLiteral("ctxrelatedcontentcard.properties"),
            QStringLiteral("esg.properties"),
            QStringLiteral("extras.properties"),
            QStringLiteral("general.properties"),
            QStringLiteral("informationdialog.properties"),
            QStringLiteral("intro.properties"),
            QStringLiteral("keymapper.properties"),
            QStringLiteral("mediaobjectbar.properties"),
            QStringLiteral("menuview.properties"),
            QStringLiteral("mmg.properties"),
            QStringLiteral("playercontrolbar.properties"),
            QStringLiteral("recordings.properties"),
            QStringLiteral("screen.properties"),
            QStringLiteral("search.properties"),
            QStringLiteral("settings.properties"),
            QStringLiteral("theme-conf-default.properties"),
            QStringLiteral("theme-conf-fonts.properties"),
            QStringLiteral("theme-conf-layout.properties"),
            QStringLiteral("theme-conf-main.properties"),
            QStringLiteral("timedrecording.properties"),
            QStringLiteral("timeselector.properties"),
            QStringLiteral("view.properties"),
            QStringLiteral("view_bar.properties"),
            QStringLiteral("volumebar.properties")};
}

// File names are appended directly, so the directory must end in a separator, as
// withDirectorySeparator leaves it. A folder bearing a required name counts as missing; an empty
// result means the theme is complete.
QStringList missingThemeFiles(const QString &themeDirectory)
{
    QStringList missing;
    for (const QString &file : requiredThemeFiles())
        if (!QFileInfo(themeDirectory + file).isFile())
            missing << file;
    return missing;
}

// Returns true only if it set the variable itself. A variable already present, even an empty one,
// is left alone, as is everything when "-opengl" is given in upper or lower case.
bool leaveOutXcbGl(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && QByteArray(argv[i]).toLower() == "-opengl")
            return false;
    }
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    return true;
}

// Expects the result of leaveOutXcbGl, so a value the user had set is not removed. Once unset, the
// variable is no longer passed on to programs started from here.
void restoreXcbGl(bool leftOut)
{
    if (leftOut)
        qunsetenv("QT_XCB_GL_INTEGRATION");
}
