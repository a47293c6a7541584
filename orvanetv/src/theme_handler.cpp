/*
 * Loads theme files on demand and gives view controls their ThemeConf. Properties and logo
 * databases sit in process-wide caches keyed by file or folder name, while the handler owns the
 * configurations it creates. applyThemeConfs builds one map from view name to configuration,
 * filling gaps with the default, and giveThemeConf looks controls up there by object name.
 * Pointers handed out last until destroyAll, so their users must be finished by then.
 */
#include "orvanetv/theme_handler.h"

#include "orvanetv/abstract_view_control.h"
#include "orvanetv/log.h"
#include "orvanetv/properties.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/theme_conf.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/logo_database.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

namespace {

ThemeHandler *theInstance = nullptr;

QHash<QString, Properties *> &propertiesCache()
{
    static QHash<QString, Properties *> cache;
    return cache;
}

QHash<QString, LogoDatabase *> &logoDatabases()
{
    static QHash<QString, LogoDatabase *> databases;
    return databases;
}

QString stringOf(const Properties *file, const char *key)
{
    return QString::fromUtf8(file->getString(key, "").c_str());
}

const char *const kUninitialisedName = "uninitilized_default_theme";

} // namespace

ThemeHandler *ThemeHandler::instance()
{
    if (!theInstance)
        theInstance = new ThemeHandler();
    return theInstance;
}

ThemeHandler::ThemeHandler()
{
    // Each pair ties a key in the main theme file to the object name of the view it configures. A
    // new view needs a line here, or giveThemeConf will not find it.
    const struct { const char *key; const char *view; } kPairs[] = {
        {"program-guide-conf", "orvane-program-guide-view-control"},
        {"extras-view-conf", "orvane-extras-view-control"},
        {"video-catalog-conf", "orvane-video-catalog-view-control"},
        {"maintenance-view-conf", "orvane-maintenance-view-control"},
        {"streaming-playback-view-conf", "orvane-video-playback-view-control"},
        {"search-view-conf", "orvane-search-view-control"},
        {"settings-view-conf", "orvane-settings-view-control"},
        {"broadcast-playback-view-conf", "orvane-broadcast-playback-view-control"},
        {"recordings-view-conf", "orvane-rec-view-control"},
        {"teletext-view-conf", "orvane-teletext-view-control"},
    };
    for (const auto &pair : kPairs) {
        m_viewConfKeys.insert(QLatin1String(pair.view), QLatin1String(pair.key));
        m_viewConfOrder.append(QLatin1String(pair.key));
    }
}

ThemeHandler::~ThemeHandler()
{
    qDeleteAll(m_ownedConfs);
}

// Deletes the cached files, the logo databases and the handler with its configurations. A later
// instance() call starts again with a new handler and empty caches.
void ThemeHandler::destroyAll()
{
    if (QThread::currentThread()->loopLevel() > 0)
        ORVANE_WARNING("destroyAll() - called inside a running event loop; views may still hold theme objects");
    qDeleteAll(propertiesCache());
    // The cache is a function static and outlives the handler, so pointers left in it would be
    // returned by the next getProperties call after being deleted.
    propertiesCache().clear();
    // Each database writes its missing-logo report as it goes.
    qDeleteAll(logoDatabases());
    logoDatabases().clear();
    delete theInstance;
    theInstance = nullptr;
}

// Callers append file names directly, so the variable's value has to end with a path separator.
QString ThemeHandler::themeDirectory() const
{
    return VariableHandler::instance()
        ->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true)
        .toString();
}

// Returns false when style.qss cannot be opened, and the sheet in force then stays. True also
// covers the case where the sheet was already set.
bool ThemeHandler::applyStyleSheet()
{
    QFile file(themeDirectory() + QStringLiteral("style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString sheet = ScreenGeometryUtils::scaledStyleSheet(QString::fromUtf8(file.readAll()));
    // Setting a sheet restyles every widget: only when it changes.
    if (qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
    return true;
}

Properties *ThemeHandler::getProperties(const QString &fileName)
{
    QMutexLocker lock(&m_propertiesLock);
    // The reference points into the hash and a new slot starts as null, so the assignment below
    // fills the cache itself. The lock must span both steps, since another insertion could move
    // the slot.
    Properties *&cached = propertiesCache()[fileName];
    if (!cached)
        cached = new Properties(themeDirectory() + fileName);
    return cached;
}

LogoDatabase *ThemeHandler::getLogoDatabase(const QString &folderName)
{
    QMutexLocker lock(&m_logoLock);
    LogoDatabase *&cached = logoDatabases()[folderName];
    if (!cached) {
        cached = new LogoDatabase();
        // The path is set once, when the entry is made. The cache key is the folder name alone, so
        // a later change of theme directory does not reach databases already cached.
        cached->setPath((themeDirectory() + folderName).toUtf8().toStdString());
    }
    return cached;
}

// Reads the view's file for the names of its layout and fonts files, then loads both. Two views
// naming the same file get separate ThemeConf objects, though the Properties behind them are
// shared. The handler keeps ownership, so callers must not delete the result.
ThemeConf *ThemeHandler::createThemeConf(Properties *viewConfiguration)
{
    if (!viewConfiguration) {
        ORVANE_ERROR("createThemeConf() - invalid properties");
        return nullptr;
    }
    const QString name = stringOf(viewConfiguration, "configuration-name");
    Properties *layout = getProperties(stringOf(viewConfiguration, "theme-conf-layout"));
    Properties *fonts = getProperties(stringOf(viewConfiguration, "theme-conf-fonts"));
    auto *conf = new ThemeConf(name);
    m_ownedConfs.append(conf);
    conf->loadLayout(layout);
    conf->loadFonts(fonts);
    return conf;
}

ThemeConf *ThemeHandler::uninitialisedDefault()
{
    auto *conf = new ThemeConf(QLatin1String(kUninitialisedName));
    m_ownedConfs.append(conf);
    return conf;
}

// Works in two passes: first the main file is read for the views that name a file of their own,
// then each known view gets a configuration. With just search-view-conf set, the search view gets
// its own and the other views share m_defaultConf.
void ThemeHandler::applyThemeConfs(const QList<AbstractViewControl *> &controls)
{
    Properties *main = getProperties(QStringLiteral("theme-conf-main.properties"));

    // Earlier configurations stay owned (controls may still point at them).
    m_defaultConf = nullptr;
    const QString defaultFile = stringOf(main, "default-conf");
    if (!defaultFile.isEmpty()) {
        m_defaultConf = createThemeConf(getProperties(defaultFile));
    } else {
        ORVANE_WARNING("applyThemeConfs() - default theme configurations not found. Creating uninitilized default theme.");
        m_defaultConf = uninitialisedDefault();
    }

    QHash<QString, QString> filesByView;
    // The main file is keyed by configuration key but the result by view name, hence the reverse
    // lookup with key(). That works because no two views share a key.
    for (const QString &key : m_viewConfOrder) {
        const QString file = stringOf(main, key.toLatin1().constData());
        if (!file.isEmpty())
            filesByView.insert(m_viewConfKeys.key(key), file);
    }

    QHash<QString, ThemeConf *> confsByView;
    for (auto it = m_viewConfKeys.constBegin(); it != m_viewConfKeys.constEnd(); ++it) {
        const QString &view = it.key();
        if (filesByView.contains(view))
            confsByView.insert(view, createThemeConf(getProperties(filesByView.value(view))));
        else
            confsByView.insert(view, m_defaultConf);
    }

    // Each known view now has an entry, so the map is no longer empty, which is how applyThemeConf
    // tells that the theme has been loaded.
    m_confsByView = confsByView;
    for (AbstractViewControl *control : controls)
        giveThemeConf(control);
}

// The first control triggers the full load. Later ones take their configuration from the finished
// map without reading the main file again.
void ThemeHandler::applyThemeConf(AbstractViewControl *control)
{
    if (m_confsByView.isEmpty())
        applyThemeConfs({control});
    else
        giveThemeConf(control);
}

void ThemeHandler::giveThemeConf(AbstractViewControl *control)
{
    if (!control)
        return;
    const QString view = control->objectName();
    // value() gives null for an object name that is not in the map. The control then keeps
    // whatever configuration it had.
    ThemeConf *conf = m_confsByView.value(view);
    if (conf)
        control->setThemeConf(conf);
    else
        ORVANE_ERROR("theme not found for view: %s", qUtf8Printable(view));
}
