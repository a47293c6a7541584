/*
 * Holds a table of named values, stored under keys that tell public from private entries, and
 * starts it off from fixed defaults and the command line. The constructor first fills in the
 * defaults, then parses the arguments, pushes the rendering settings into ScreenGeometryUtils and
 * stores the data, library and theme paths in the table. Later writes go through setVariable,
 * which signals only real changes, while the two init methods write silently. The shared object
 * comes from instance(), which builds it on the first call.
 */
#include "orvanetv/variable_handler.h"

#include "orvanetv/screen_geometry_utils.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QImage>

namespace {

// Paired by position with kColorNames: createDefaults takes its loop bound from this array and
// uses the same index in both, so an entry added, dropped or moved here needs the same change
// there. A shorter colour list would be read past its end.
const char *const kFontNames[] = {
    "PEMU_SYS_FONT_LABEL", "PEMU_SYS_FONT_COMBO", "PEMU_SYS_FONT_TOOLTIP", "PEMU_SYS_FONT_BUTTON",
    "PEMU_SYS_FONT_BAD_SIGNAL", "PEMU_SYS_FONT_PROGRAMLIST_TIME", "PEMU_SYS_FONT_PROGRAMLIST_PROGRAM",
    "PEMU_SYS_FONT_SERVICEGUIDELIST_PROGRAM", "PEMU_SYS_FONT_PROVIDERLIST_PROGRAM",
    "PEMU_SYS_FONT_PROGRAM_DELIMETER",
};

const char *const kColorNames[] = {
    "PEMU_SYS_COLOR_LABEL", "PEMU_SYS_COLOR_COMBO", "PEMU_SYS_COLOR_TOOLTIP", "PEMU_SYS_COLOR_BUTTON",
    "PEMU_SYS_COLOR_BAD_SIGNAL", "PEMU_SYS_COLOR_PROGRAMLIST_TIME", "PEMU_SYS_COLOR_PROGRAMLIST_PROGRAM",
    "PEMU_SYS_COLOR_SERVICEGUIDELIST_PROGRAM", "PEMU_SYS_COLOR_PROVIDERLIST_PROGRAM",
    "PEMU_SYS_COLOR_PROGRAM_DELIMETER",
};

// These start as the integer 0, so a reader gets a number even before a real value is set.
const char *const kIntegerNames[] = {
    "PEMU_SYS_VARIABLE_SIGNAL", "PEMU_SYS_VARIABLE_SIGNAL_QUALITY", "PEMU_SYS_VARIABLE_SIGNAL_STRENGTH",
    "PEMU_SYS_VARIABLE_FREQUENCY", "PEMU_SYS_VARIABLE_BANDWIDTH", "PEMU_SYS_VARIABLE_SCAN_PERCENT",
    "PEMU_SYS_VARIABLE_SCAN_CHANNELS_FOUND", "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_PERCENT",
};

const char *const kListNames[] = {
    "PEMU_SYS_VARIABLE_CURRENT_SERVICE_INTERACTIVITIES", "PEMU_SYS_VARIABLE_PLAYING_SERVICE_INTERACTIVITIES",
    "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_INTERACTIVITIES", "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_INTERACTIVITIES",
};

// These start as a null QString. The two service icons and the playing program's icon are text
// here, while the current program's icon is set up separately as a QImage.
const char *const kTextNames[] = {
    "PEMU_SYS_VARIABLE_CURRENT_PROVIDER_NAME", "PEMU_SYS_VARIABLE_CURRENT_PROTOCOL_NAME",
    "PEMU_SYS_VARIABLE_PLAYING_PROVIDER_NAME", "PEMU_SYS_VARIABLE_PLAYING_PROTOCOL_NAME",
    "PEMU_SYS_VARIABLE_CURRENT_SERVICE_ICON_IMAGE", "PEMU_SYS_VARIABLE_CURRENT_SERVICE_NAME",
    "PEMU_SYS_VARIABLE_PLAYING_SERVICE_ICON_IMAGE", "PEMU_SYS_VARIABLE_PLAYING_SERVICE_NAME",
    "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_NAME", "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_START_DATETIME",
    "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_END_DATETIME", "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_DESCRIPTION",
    "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_REMAINING_TIME", "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_ICON_IMAGE",
    "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_NAME", "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_START_DATETIME",
    "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_END_DATETIME", "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_DESCRIPTION",
    "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_REMAINING_TIME", "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_PARENTAL_RATING",
    "PEMU_SYS_VARIABLE_CURRENT_EPISODE_NAME", "PEMU_SYS_VARIABLE_PLAYING_EPISODE_NAME",
    "PEMU_SYS_VARIABLE_RECORD_PATH", "PEMU_SYS_VARIABLE_TIMESHIFT_BUFFER_SIZE",
    "PEMU_SYS_VARIABLE_PURCHASEABLE_PACKAGE_NAME", "PEMU_SYS_VARIABLE_PURCHASEABLE_PACKAGE_CONTAINS",
    "PEMU_SYS_VARIABLE_PURCHASEABLE_PACKAGE_DESCRIPTION", "PEMU_SYS_VARIABLE_PURCHASEABLE_PACKAGE_ICON",
    "PEMU_SYS_VARIABLE_CHOSEN_PURCHASE", "PEMU_SYS_VARIABLE_CHOSEN_PAYMENT",
    "PEMU_SYS_VARIABLE_VERIFIED_PRICE", "PEMU_SYS_VARIABLE_TERMSOFUSE",
};

const char *const kPrivateTextNames[] = {
    "PEMU_SYS_VARIABLE_CURRENT_SERVICE_ID", "PEMU_SYS_VARIABLE_PLAYING_SERVICE_ID",
    "PEMU_SYS_VARIABLE_CURRENT_PROGRAM_ID", "PEMU_SYS_VARIABLE_PLAYING_PROGRAM_ID",
};

// The prefix keeps two namespaces in one table: PEMU_SYS_VARIABLE_THEME_PATH becomes
// PUB_PEMU_SYS_VARIABLE_THEME_PATH when public and PRI_PEMU_SYS_VARIABLE_THEME_PATH when private,
// so one name can hold two unrelated values.
QString key(const QString &name, bool isPublic)
{
    return (isPublic ? QStringLiteral("PUB_") : QStringLiteral("PRI_")) + name;
}

QFont defaultFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setFamily(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::AnyStyle, QFont::PreferAntialias);
    return font;
}

// The initial values apply when an option is absent or its word is not recognised.
struct DisplayOptions {
    QString dataDir = QStringLiteral("./");
    QString libDir = QStringLiteral("./");
    QString themeDir = QStringLiteral("./themes/default/");
    QString swipeMode = QStringLiteral("LEFTNEXT");
    // 1 and 2 are the numbers of ItemCoordinateCache and DeviceCoordinateCache in
    // QGraphicsItem::CacheMode; View casts the stored number straight to that enum.
    int cacheMode = 1;
    // Numbered as in QGraphicsView::ViewportUpdateMode, where 2 is SmartViewportUpdate.
    int viewportUpdateMode = 2;
    bool openGL = false;
    bool noVideo = false;
    bool smooth = false;
};

void applyCacheMode(const QString &word, DisplayOptions &options)
{
    const QString w = word.toUpper();
    if (w == QLatin1String("ITEMCOORDINATECACHE"))
        options.cacheMode = 1;
    else if (w == QLatin1String("DEVICECOORDINATECACHE"))
        options.cacheMode = 2;
}

// A word that matches no row leaves the mode as it was.
void applyViewportUpdate(const QString &word, DisplayOptions &options)
{
    static const struct { const char *word; int mode; } kModes[] = {
        {"SMARTVIEWPORTUPDATE", 2},
        {"MINIMALVIEWPORTUPDATE", 1},
        {"BOUNDINGRECTVIEWPORTUPDATE", 4},
        {"NOVIEWPORTUPDATE", 3},
    };
    const QString w = word.toUpper();
    for (const auto &entry : kModes) {
        if (w == QLatin1String(entry.word))
            options.viewportUpdateMode = entry.mode;
    }
}

// Option names match in any case and unknown ones are passed over. With the arguments "app -d
// /data -opengl", index 1 matches -D, the increment takes "/data" from index 2, and the loop goes
// on at index 3 with -OPENGL. When a path option is repeated, the last one wins.
DisplayOptions parseDisplayOptions(const QStringList &arguments)
{
    DisplayOptions options;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString option = arguments.at(i).toUpper();
        const bool hasValue = i + 1 < arguments.size();
        if (option == QLatin1String("-OPENGL")) {
            options.openGL = true;
        } else if (option == QLatin1String("-NOVIDEO")) {
            options.noVideo = true;
        } else if (option == QLatin1String("-SMOOTH")) {
            options.smooth = true;
        } else if (!hasValue) {
            // A value option in last place has nothing to read, so it is ignored and its default
            // stays. The plain switches are tested earlier because they are valid in last place.
            continue;
        } else if (option == QLatin1String("-D")) {
            // Read from the argument itself, not from the upper-cased copy, since paths can be
            // case-sensitive. The increment also keeps the loop from examining the value as an
            // option.
            options.dataDir = arguments.at(++i);
        } else if (option == QLatin1String("-L")) {
            options.libDir = arguments.at(++i);
        } else if (option == QLatin1String("-T")) {
            options.themeDir = arguments.at(++i);
        } else if (option == QLatin1String("-CACHEMODE")) {
            applyCacheMode(arguments.at(++i), options);
        } else if (option == QLatin1String("-VIEWPORTUPDATE")) {
            applyViewportUpdate(arguments.at(++i), options);
        } else if (option == QLatin1String("-SWIPECHANNELMODE")) {
            if (arguments.at(++i).toUpper() == QLatin1String("RIGHTNEXT"))
                options.swipeMode = QStringLiteral("RIGHTNEXT");
        }
    }
    return options;
}

} // namespace

// The static local is initialised once, even with several threads calling. The first call has to
// come after the QCoreApplication object is created, because both the arguments and the
// application directory are taken from it.
VariableHandler *VariableHandler::instance()
{
    static VariableHandler *handler = new VariableHandler(QCoreApplication::arguments());
    return handler;
}

VariableHandler::VariableHandler(const QStringList &arguments, QObject *parent)
    : QObject(parent)
{
    // Defaults must come first: they set the public theme path to an empty string, which would
    // wipe out the path taken from the command line if the two calls were swapped.
    createDefaults();
    readDisplayOptions(arguments);
}

void VariableHandler::createDefaults()
{
    // A snapshot of the moment of construction, in ISO form.
    initPublicVariable(QStringLiteral("PEMU_SYS_VARIABLE_CURRENT_DATETIME"),
                       QDateTime::currentDateTime().toString(Qt::ISODate));
    initPublicVariable(QStringLiteral("PEMU_SYS_VARIABLE_APP_VERSION"), QStringLiteral("0.1"));
    initPublicVariable(QStringLiteral("PEMU_SYS_VARIABLE_APP_NAME"), QStringLiteral("ZemtaHub"));
    initPublicVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), QString());
    initPublicVariable(QStringLiteral("PEMU_SYS_VARIABLE_VOLUME_LEVEL"), 0);

    const QFont font = defaultFont();
    const QColor colour(150, 150, 150, 255);
    for (size_t i = 0; i < sizeof kFontNames / sizeof kFontNames[0]; ++i) {
        initPublicVariable(QLatin1String(kFontNames[i]), font);
        initPublicVariable(QLatin1String(kColorNames[i]), colour);
    }
    for (const char *name : kIntegerNames)
        initPublicVariable(QLatin1String(name), 0);
    for (const char *name : kTextNames)
        initPublicVariable(QLatin1String(name), QString());
    for (const char *name : kListNames)
        initPublicVariable(QLatin1String(name), QStringList());
    initPublicVariable(QStringLiteral("PEMU_SYS_VARIABLE_CURRENT_PROGRAM_ICON_IMAGE"), QImage());

    initPrivateVariable(QStringLiteral("PEMU_SYS_VARIABLE_REMINDER_PROACTIVATION_TIME"), QStringLiteral("0"));
    for (const char *name : kPrivateTextNames)
        initPrivateVariable(QLatin1String(name), QString());
}

// Missing options still have an effect, as their defaults are written out too. The signals sent by
// setVariable here go out during construction, before a caller of instance() has the object to
// connect to.
void VariableHandler::readDisplayOptions(const QStringList &arguments)
{
    const DisplayOptions options = parseDisplayOptions(arguments);

    ScreenGeometryUtils::setOpenGL(options.openGL);
    ScreenGeometryUtils::setNoVideo(options.noVideo);
    ScreenGeometryUtils::setSwipeChannelMode(options.swipeMode);
    ScreenGeometryUtils::setSmoothRendering(options.smooth);
    ScreenGeometryUtils::setCacheMode(options.cacheMode);
    ScreenGeometryUtils::setViewportUpdateMode(options.viewportUpdateMode);

    const QString dot = QStringLiteral(".");
    // The data and library paths have no entry from createDefaults, so these calls create them, as
    // private variables. An empty path becomes a single dot instead of going through absolutePath.
    setVariable(QStringLiteral("PEMU_SYS_VARIABLE_DATA_PATH"),
                options.dataDir.isEmpty() ? dot : absolutePath(options.dataDir), false);
    setVariable(QStringLiteral("PEMU_SYS_VARIABLE_LIB_PATH"),
                options.libDir.isEmpty() ? dot : absolutePath(options.libDir), false);
    // Public, unlike the other two paths. "./themes/default" first gains its closing slash and
    // then becomes the application directory followed by "/themes/default/".
    setVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"),
                absolutePath(directoryWithSeparator(options.themeDir)), true);
}

// An unknown name, or a known one asked for in the wrong namespace, gives an invalid QVariant and
// adds nothing to the table.
QVariant VariableHandler::getVariable(const QString &name, bool isPublic) const
{
    return m_variables.value(key(name, isPublic));
}

// Writing an equal value is a no-op without a signal, which also stops a listener that writes the
// same value back from looping. A name not yet in the table is added and signalled.
void VariableHandler::setVariable(const QString &name, const QVariant &value, bool isPublic)
{
    const QString k = key(name, isPublic);
    auto it = m_variables.find(k);
    if (it != m_variables.end() && it.value() == value)
        return;
    // Stored before the signal, so that a slot reading the variable back gets the new value.
    m_variables.insert(k, value);
    // Carries the bare name, so the signal does not say whether the public or the private entry
    // changed.
    emit setValue(name, value);
}

// Overwrites an existing entry without comparing and without a signal, which suits start-up and
// not later changes.
void VariableHandler::initPublicVariable(const QString &name, const QVariant &value)
{
    m_variables.insert(key(name, true), value);
}

void VariableHandler::initPrivateVariable(const QString &name, const QVariant &value)
{
    m_variables.insert(key(name, false), value);
}

// The keys carry their PUB_ or PRI_ prefix. Passed to getVariable as they are, they would be
// prefixed a second time and not be found.
QStringList VariableHandler::keys() const
{
    return m_variables.keys();
}

// Resolves only paths that begin with a dot and a slash or backslash, against the directory of the
// executable and not the working directory. "./" gives that directory itself, "./data" gives it
// followed by "/data", and "data", "." or "/data" come back unchanged.
QString VariableHandler::absolutePath(const QString &path)
{
    if (path.size() < 2)
        return path;
    if (!path.startsWith(QLatin1String("./")) && !path.startsWith(QLatin1String(".\\")))
        return path;
    QString result = QCoreApplication::applicationDirPath();
    if (path.size() > 2)
        result += QLatin1Char('/') + path.mid(2);
    return result;
}

QString VariableHandler::directoryWithSeparator(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}
