/*
 * Connects the catalogue engine and its plug-ins to the user interface: it opens the engine,
 * builds handlers for the plug-ins and keeps the channel lists, playlists, notifiers and settings
 * that they feed. The calls have an order: startOpeningEngine() may run ahead, initialize() takes
 * the engine, loadPlugins() makes the handlers and quit() takes them down again. Broadcast events
 * arrive through queued slots, which refill the two service lists and then inform the interface by
 * signals. Two flags steer this traffic: m_closing makes late events fall away, and m_discovering
 * keeps services out of the lists while a scan replaces them. The lists themselves outlive quit(),
 * so initialize() can follow it.
 */
#include "orvanetv/ce_handler.h"

#include "orvanetv/broadcast_player_control.h"
#include "orvanetv/broadcast_plugin_handler.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/input_plugin_handler.h"
#include "orvanetv/log.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/recorder_handler.h"
#include "orvanetv/social_media_plugin_handler.h"
#include "orvanetv/streaming_player_control.h"
#include "orvanetv/streaming_plugin_handler.h"
#include "orvanetv/screen_geometry_utils.h"
#include "orvanetv/svg_tool.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/catalogue_update_notifiers.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/broadcast_plugin.h>
#include <vimbal/logo_updater.h>
#include <vimbal/option.h>
#include <vimbal/option_group.h>
#include <vimbal/playlist.h>
#include <vimbal/plugin.h>
#include <vimbal/resource.h>
#include <vimbal/service.h>
#include <vimbal/tag.h>
#include <vimbal/vimbal.h>

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Gives the fixed text that loadPlugins() logs before a plug-in's name. A type without a case of
// its own falls back to plain "Plugin", so the result is never null.
const char *kindName(int kind)
{
    switch (kind) {
    case Plugin::PLUGIN_TYPE_BROADCAST:
        return "Broadcast Plugin";
    case Plugin::PLUGIN_TYPE_STREAMING:
        return "Streaming Plugin";
    case Plugin::PLUGIN_TYPE_SOCIAL_MEDIA:
        return "Social Media Plugin";
    case Plugin::PLUGIN_TYPE_INPUT:
        return "Input Plugin";
    default:
        return "Plugin";
    }
}

// Has to equal the context literal in the two QT_TRANSLATE_NOOP lines. Those macros only mark the
// text for extraction and yield the untranslated key; the lookup happens later in
// QCoreApplication::translate(), and with another context it would show the raw key.
const char *const kPlaylistContext = "CeHandler";
const char *const kFavoriteTitle = QT_TRANSLATE_NOOP("CeHandler", "vimbal.playlist.favorite");
const char *const kRecommendedTitle = QT_TRANSLATE_NOOP("CeHandler", "vimbal.playlist.recommended");

} // namespace

// Creates the notifiers and service lists that stay for the controller's whole life. quit()
// empties the two lists but keeps the objects, so the connections made here still hold after
// another initialize().
CeHandler::CeHandler()
{
    // NtfReminder has to stay the first entry: slot_notifyReminder() takes entry 0 and casts it to
    // that type without a check.
    m_notifiers << new NtfReminder << new NtfBroadcastFindImpl(this) << new NtfBcastChannelListEditImpl(this);
    m_settingsNotifier = new NtfSettingsImpl;
    m_settingsNotifier->setPinKeeper(this);
    m_activeServices = new OvServices(this);
    m_allServices = new OvServices(this);
    // The full list runs without an update task and changes when a slot hands it services. The
    // signal connected below is that of the active list alone, so a change in the full list does
    // not reach slot_eventUpdate().
    m_allServices->setUpdateTaskEnabled(false);
    connect(m_settingsNotifier, &NtfSettings::signal_saveSettings, this, &CeHandler::slot_saveSettings);
    connect(m_activeServices, &MediaList::signal_listUpdated, this, &CeHandler::slot_eventUpdate);
}

// Waits for an engine still being opened, closes a running one through quit(), and then releases
// what is left before the engine instance itself is freed.
CeHandler::~CeHandler()
{
    // An engine still opening is closed with the instance below.
    if (m_openingEngine.valid())
        m_openingEngine.wait();
    // quit() leaves its lists empty and its pointers null, so the repeated deletes below find
    // nothing after it. They matter when there is no engine and quit() is skipped. The notifiers
    // made in the constructor are released here and not in quit().
    if (m_engine)
        quit();
    releaseMediaPluginHandlers();
    qDeleteAll(m_broadcastHandlers);
    m_broadcastHandlers.clear();
    // Holds the same pointers as the typed members released above, so it is cleared without
    // deleting anything.
    m_handlers.clear();
    qDeleteAll(m_notifiers);
    delete m_settingsNotifier;
    delete m_updateNotifier;
    delete m_logoNotifier;
    delete m_optionHolder;
    delete m_playlists;
    delete m_channelSettings;
    Vimbal::freeInstance();
}

// Returns the folder in the local 8-bit encoding, the form passed on to the engine and the
// handlers as a plain C string. Callers keep the array in a variable, because constData() is valid
// only as long as the array lives.
QByteArray CeHandler::directoryVariable(const char *name)
{
    return VariableHandler::instance()->getVariable(QLatin1String(name), false).toString().toLocal8Bit();
}

// Takes the language from the first group that has the language option and ignores later ones.
// Null groups and groups without a wrapped option group are passed over, and with no match at all
// the answer is "eng".
QString CeHandler::guideLanguage(const QList<UIOptionGroup *> &groups) const
{
    for (UIOptionGroup *group : groups) {
        OptionGroup *wrapped = group ? group->getOptionGroup() : nullptr;
        Option *option = wrapped ? wrapped->getOption("settings.option.id.ui.language") : nullptr;
        if (!option)
            continue;
        const QString value = QString::fromStdString(option->getValue());
        // Only the part before the first underscore is converted: a value of "de_DE" goes in as
        // "de", and a value without an underscore goes in whole.
        return DictionaryHandler::toThreeLetterLanguageCode(value.section(QLatin1Char('_'), 0, 0));
    }
    return QStringLiteral("eng");
}

// Reads the notices from the engine at each call. Before initialize() and after quit() there is no
// engine, and the list is empty.
QStringList CeHandler::storeNotices()
{
    QStringList notices;
    if (m_engine) {
        for (const std::string &notice : m_engine->getStoreNotices())
            notices << QString::fromStdString(notice);
    }
    return notices;
}

// Starts opening the engine on another thread so that initialize() can pick up the result later.
// Calling it is optional, since initialize() opens the engine itself when no result is pending.
void CeHandler::startOpeningEngine(const QList<UIOptionGroup *> &groups)
{
    // The future is valid from the start of the task until initialize() calls get(), so a second
    // call in between does not open the engine twice.
    if (m_openingEngine.valid())
        return;
    // Variables and options are read here, on the calling thread. The task gets its own copies as
    // std::string, because it goes on running after this function and its locals are gone.
    const std::string data = directoryVariable("PEMU_SYS_VARIABLE_DATA_PATH").toStdString();
    const std::string library = directoryVariable("PEMU_SYS_VARIABLE_LIB_PATH").toStdString();
    const std::string language = guideLanguage(groups).toStdString();
    m_openingEngine = std::async(std::launch::async, [data, library, language] {
        // An empty folder is passed as null, not as an empty path. The direct call in initialize()
        // follows the same rule, so both ways of opening the engine give it the same arguments.
        return Vimbal::getInstance(library.empty() ? nullptr : library.c_str(), data.empty() ? nullptr : data.c_str(),
                                   language);
    });
}

// Takes or opens the engine, then sets up folders, channel settings, options and the empty
// playlist collection. It returns true even when no engine came back; that case shows in
// loadPlugins(), which then returns false. It may run again after quit(), so old objects are
// deleted before new ones are made.
bool CeHandler::initialize(const QList<UIOptionGroup *> &groups)
{
    ORVANE_DEBUG("initializing CeHandler");
    const QByteArray data = directoryVariable("PEMU_SYS_VARIABLE_DATA_PATH");
    const QByteArray library = directoryVariable("PEMU_SYS_VARIABLE_LIB_PATH");
    if (m_openingEngine.valid()) {
        // get() blocks until the task is done and also leaves the future invalid, so the result is
        // taken once. An exception thrown while opening would come out here.
        m_engine = m_openingEngine.get();
    } else {
        const QString language = guideLanguage(groups);
        m_engine = Vimbal::getInstance(library.isEmpty() ? nullptr : library.constData(),
                                       data.isEmpty() ? nullptr : data.constData(), language.toStdString());
    }

    // Without a data folder the files go to the user's application data
    // folder, never beside the file system's root.
    m_dataFolder = data.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                  : QString::fromLocal8Bit(data);
    QDir().mkpath(m_dataFolder);
    delete m_channelSettings;
    m_channelSettings = new QSettings(m_dataFolder + QStringLiteral("/channels.ini"), QSettings::IniFormat);
    // The active list works with the same settings object that slot_saveSettings() writes to, so
    // both use one channels.ini in the data folder.
    m_activeServices->setChannelSettings(m_channelSettings);
    m_allServices->setActiveOnly(false);

    // Puts the flags back to their starting values. After a quit() m_closing is still true, and
    // the slots would go on dropping each event.
    m_closing = false;
    m_discovering = false;
    m_broadcastState = Plugin::PLUGIN_OFFLINE;

    // The resources folder is placed under the engine's own data directory. If there is no engine,
    // or it reports no directory, m_dataFolder takes its place, so the path is never built from an
    // empty base.
    QString resourceBase =
        m_engine ? QString::fromStdString(m_engine->getSystemProperty("system.data_directory")) : QString();
    if (resourceBase.isEmpty())
        resourceBase = m_dataFolder;
    const QString resources = resourceBase + QStringLiteral("/resources");
    QDir().mkpath(resources);
    Resource::setWorkingDirectory(resources.toStdString());

    delete m_optionHolder;
    m_optionHolder = new UIOptionGroupHandler;
    // Each group goes into the option holder, with or without an engine. A group that wraps an
    // engine group is also registered with the engine first, and then its stored values are
    // loaded.
    for (UIOptionGroup *group : groups) {
        m_optionHolder->addGroup(group);
        if (m_engine && group->getOptionGroup()) {
            m_engine->addOptionGroup(group->getOptionGroup());
            m_engine->loadOptionValues(group->getOptionGroup());
        }
    }
    m_version = QString::fromUtf8(Vimbal::getVersionString().c_str());

    // Undoes the blocking done by quit(). Without it the lists would fill but slot_eventUpdate()
    // would not hear of it.
    m_activeServices->blockSignals(false);
    m_allServices->blockSignals(false);
    // With no remembered ids, the first services that arrive count as a change.
    m_lastActiveIds.clear();
    // Only refers to its groups. The recorder groups are appended later by wireRecorderHandler(),
    // and quit() clears the list without deleting its entries.
    m_groups.clear();
    m_groups.append(m_activeServices);
    delete m_playlists;
    m_playlists = new PlaylistGroupCollection;
    m_groups.append(m_playlists);

    // Carries the notifiers made in the constructor. The configuration is new at each
    // initialize(), while the notifiers stay the same, so they are added again.
    BasePluginCfgObject *own = addConfiguration(QStringLiteral("CeHandler"), QStringLiteral("CeHandler"), 6);
    for (AbstractNotifier *notifier : qAsConst(m_notifiers))
        own->addNotifier(notifier);
    return true;
}

// Makes a configuration and appends it to m_configurations, which owns it until
// releaseConfigurations(). Names are not compared, so two calls with one name give two entries.
// The order of the calls is kept, and createLogoUpdateNotifier() relies on it when it takes the
// first broadcast entry.
BasePluginCfgObject *CeHandler::addConfiguration(const QString &name, const QString &title, int type)
{
    auto *configuration = new BasePluginCfgObject;
    configuration->setName(name);
    configuration->setTitle(title);
    configuration->setType(type);
    m_configurations.append(configuration);
    return configuration;
}

// Makes the handlers for the engine's plug-ins, then the parts that depend on them. It needs
// initialize() to have run. A plug-in whose handler cannot be made is left out and the others go
// on, so true means that the pass was completed, not that each plug-in works.
bool CeHandler::loadPlugins()
{
    if (!m_engine) {
        ORVANE_ERROR("No content Engine loaded. Run CeHandler::initialize first!");
        return false;
    }
    const QByteArray data = directoryVariable("PEMU_SYS_VARIABLE_DATA_PATH");
    const QByteArray library = directoryVariable("PEMU_SYS_VARIABLE_LIB_PATH");
    qInfo("Catalogue engine %s", qPrintable(m_version));
    m_plugins = m_engine->getPlugins();
    bool streamingMet = false;
    bool socialMade = false;
    for (Plugin *plugin : m_plugins) {
        if (!plugin)
            continue;
        // A handler's index is its position in the handler list, so the
        // media objects it makes find their player control.
        const int index = m_handlers.size();
        AbstractPluginHandler *handler = nullptr;
        switch (plugin->getType()) {
        case Plugin::PLUGIN_TYPE_BROADCAST:
            handler = createBroadcastHandler(index, plugin, data, library);
            break;
        case Plugin::PLUGIN_TYPE_STREAMING:
            // Set before the handler is made, so it says that such a plug-in exists, not that it
            // started. The condition after the loop therefore tests m_streamingHandler as well.
            streamingMet = true;
            handler = createStreamingHandler(index, plugin, data, library);
            break;
        case Plugin::PLUGIN_TYPE_SOCIAL_MEDIA:
            handler = createSocialMediaHandler(index, plugin, data, library);
            socialMade = socialMade || handler;
            break;
        case Plugin::PLUGIN_TYPE_INPUT:
            handler = createInputHandler(index, plugin, data, library);
            break;
        default:
            break;
        }
        if (handler) {
            // The broadcast slots recognise a handler by its plug-in pointer. Their connections
            // are queued, so they run after these assignments and the append.
            handler->setIndex(index);
            handler->setPlugin(plugin);
            m_handlers.append(handler);
        }
    }
    // The recommendations need both kinds of plug-in, and these may come in either order, so the
    // decision waits until the loop is over.
    if (streamingMet && socialMade && m_streamingHandler)
        addRecommendationsPlaylist();
    createUpdateConfiguration();
    // Has to follow the loop, because it looks for a configuration that createBroadcastHandler()
    // adds.
    createLogoUpdateNotifier();
    createSettingsConfiguration();
    // A second pass is needed because the favourites playlist comes with the streaming handler,
    // which may be made after the broadcast handlers. Until now their recorders have had a null
    // favourites list. It stays null if there is no such playlist.
    for (BroadCastPluginHandler *handler : qAsConst(m_broadcastHandlers)) {
        handler->allowUpdates();
        if (RecorderHandler *recorder = handler->getRecorderHandler())
            recorder->setFavoritesList(m_favorites);
    }
    for (Plugin *plugin : m_plugins) {
        if (plugin)
            qInfo("%s %s: state %d", kindName(plugin->getType()), plugin->getName().c_str(),
                  static_cast<int>(plugin->getState()));
    }
    return true;
}

// Works in two steps, start() and then init(), with the signals connected in between. On success
// the handler is in m_broadcastHandlers, which owns it; on failure it is deleted and null is
// returned, so loadPlugins() gives it no place. The cast relies on the plug-in type checked there.
BroadCastPluginHandler *CeHandler::createBroadcastHandler(int index, Plugin *plugin, const QByteArray &data,
                                                          const QByteArray &library)
{
    auto *handler = new BroadCastPluginHandler(static_cast<BroadcastPlugin *>(plugin), data, library);
    if (!handler->start(index)) {
        // A half-made handler would stay in the lists without connections.
        ORVANE_DEBUG("Failed to initialize BroadCastPlugin");
        delete handler;
        return nullptr;
    }
    // Queued also when the plug-in calls back on this thread (from its
    // init): the handler joins the lists first.
    connect(handler, &BroadCastPluginHandler::signal_notifyServiceUpdate, this, &CeHandler::slot_notifyServiceUpdate,
            Qt::QueuedConnection);
    connect(handler, &BroadCastPluginHandler::signal_notifyProgramUpdate, this, &CeHandler::slot_notifyProgramUpdate,
            Qt::QueuedConnection);
    connect(handler, &BroadCastPluginHandler::signal_notifyReminder, this, &CeHandler::slot_notifyReminder,
            Qt::QueuedConnection);
    connect(handler, &BroadCastPluginHandler::signal_notifyPluginStateChanged, this,
            &CeHandler::slot_PluginStateChanged, Qt::QueuedConnection);
    // Connected before this call so that nothing the plug-in reports during init() is lost. If
    // init() fails the handler has already started, so it is stopped before it is deleted.
    if (!handler->init()) {
        ORVANE_DEBUG("Failed to start BroadCastPlugin");
        handler->stop();
        delete handler;
        return nullptr;
    }
    BasePluginCfgObject *configuration = addConfiguration(
        QString::fromStdString(plugin->getName()), QString::fromStdString(plugin->getId()), Plugin::PLUGIN_TYPE_BROADCAST);
    for (AbstractNotifier *notifier : qAsConst(*handler->getNotifiers()))
        configuration->addNotifier(notifier);
    if (RecorderHandler *recorder = handler->getRecorderHandler())
        wireRecorderHandler(recorder, configuration);
    // Notifiers can turn up after the configuration was made. The configuration may have been
    // deleted by then, so its pointer is first looked up in m_configurations and used only if it
    // is still there. Notifiers it already carries are skipped, which keeps the signal harmless
    // when repeated.
    connect(handler, &BroadCastPluginHandler::signal_notifiersAdded, this, [this, handler, configuration] {
        if (!m_configurations.contains(configuration))
            return;
        for (AbstractNotifier *notifier : qAsConst(*handler->getNotifiers()))
            if (!configuration->getNotifiers()->contains(notifier))
                configuration->addNotifier(notifier);
        emit signal_pluginConfigurationsUpdated();
    });
    m_broadcastHandlers.append(handler);
    return handler;
}

// Marks go to the channel list, where the list and the guide show them; a
// timer on a hidden service records without one.
void CeHandler::wireRecorderHandler(RecorderHandler *recorder, BasePluginCfgObject *configuration)
{
    // The recorder gets its channel list before reloadGroups() below is called, so the list is
    // already known when the groups are first loaded.
    recorder->setServicesGroup(m_activeServices);
    for (AbstractNotifier *notifier : qAsConst(*recorder->getNotifiers()))
        configuration->addNotifier(notifier);
    m_groups.append(recorder->getRecordingsGroup());
    m_groups.append(recorder->getSchedulingsGroup());
    recorder->reloadGroups();
    if (m_playlists)
        m_playlists->addGroup(recorder->getRecordingsGroup());
    // Stays null until the second pass in loadPlugins(), when the streaming plug-in has had its
    // chance to supply the favourites.
    recorder->setFavoritesList(nullptr);
}

// Null when there is no broadcast handler. Just the first handler is asked, even if that one has
// no recorder and a later one does.
RecorderHandler *CeHandler::firstRecorderHandler() const
{
    return m_broadcastHandlers.isEmpty() ? nullptr : m_broadcastHandlers.first()->getRecorderHandler();
}

RecorderHandlerServant *CeHandler::getRecorderHandler() { return firstRecorderHandler(); }

// Replaces the update notifier and gives it a configuration of its own. The engine is used without
// a test, since loadPlugins() has already checked it.
void CeHandler::createUpdateConfiguration()
{
    delete m_updateNotifier;
    const QString folder = QString::fromStdString(m_engine->getSystemProperty("system.data_directory"));
    m_updateNotifier = new NtfUpdateImpl(m_engine->getUpdater(), folder);
    addConfiguration(QStringLiteral("Updater"), QStringLiteral("Updater"), 6)->addNotifier(m_updateNotifier);
}

namespace {

// The engine's logo updater over the channel list.
class CatalogueLogoFetcher : public LogoFetcher
{
public:
    // Adapts the engine's logo updater to the LogoFetcher interface. The updater may be null, and
    // then the calls do nothing.
    CatalogueLogoFetcher(LogoUpdater *updater, OvServices *channels) : m_updater(updater), m_channels(channels) {}
    void setListener(LogoUpdateListener *listener) override
    {
        if (m_updater)
            m_updater->setListener(listener);
    }
    // Tells two cases apart: -1 means there is no updater at all, and 0 means there is one but no
    // channel whose logo could be asked for.
    int channelCount() override { return m_updater ? static_cast<int>(services().size()) : -1; }
    void fetch(const std::string &folder, const std::string &date) override
    {
        if (m_updater)
            m_updater->updateLogos(folder, services(), date);
    }
    void cancel() override
    {
        if (m_updater)
            m_updater->cancel();
    }

private:
    // Builds the list anew at each call, so a count and a later fetch each see the channels of
    // their own moment. Items that are not services are left out.
    std::vector<Service *> services()
    {
        std::vector<Service *> found;
        if (!m_channels)
            return found;
        // A logo is filed under its network: a channel without one has none to ask for.
        for (int i = 0; i < m_channels->count(); ++i) {
            auto *service = dynamic_cast<Service *>(m_channels->getObjectAt(i)->getAvContent());
            if (service && service->getOriginalNetwork() >= 0)
                found.push_back(service);
        }
        return found;
    }

    LogoUpdater *m_updater;
    // Becomes null by itself when the channel list is destroyed, and services() then returns an
    // empty list.
    QPointer<OvServices> m_channels;
};

} // namespace

// Channel logos come with the broadcast plug-in: its configuration carries
// the notifier. Installed logos are looked up before the theme's.
void CeHandler::createLogoUpdateNotifier()
{
    // The pointer is set to null at once, because the function may return early below and
    // getLogoUpdateNotifier() must not hand out the deleted object.
    delete m_logoNotifier;
    m_logoNotifier = nullptr;
    const QString logos = m_dataFolder + QStringLiteral("/logos");
    // Set even if there is no broadcast configuration, so logos already in the folder can be used
    // without the notifier.
    SvgTool::instance()->setUpdatedLogoFolder(logos);
    BasePluginCfgObject *broadcast = nullptr;
    // The first broadcast configuration wins; with several broadcast plug-ins the others do not
    // carry this notifier.
    for (BasePluginCfgObject *configuration : qAsConst(m_configurations))
        if (!broadcast && configuration->getType() == Plugin::PLUGIN_TYPE_BROADCAST)
            broadcast = configuration;
    if (!broadcast)
        return;
    m_logoNotifier = new NtfLogoUpdateImpl(new CatalogueLogoFetcher(m_engine->getLogoUpdater(), m_activeServices),
                                           logos, m_dataFolder + QStringLiteral("/logo-download"));
    connect(m_logoNotifier, &NtfLogoUpdateImpl::signal_logosApplied, this, &CeHandler::slot_logosApplied);
    broadcast->addNotifier(m_logoNotifier);
}

// Runs when the notifier reports that new logos are in place. The logo store is told to forget
// first and both lists reload after it, so that the reload does not meet the earlier pictures.
void CeHandler::slot_logosApplied()
{
    SvgTool::instance()->forgetLogos();
    m_activeServices->reloadLogos();
    m_allServices->reloadLogos();
}

// Collects the engine's options for the settings notifier. The plug-in options are loaded before
// getOptions() is asked, so that they are part of the answer.
void CeHandler::createSettingsConfiguration()
{
    BasePluginCfgObject *settings =
        addConfiguration(QStringLiteral("settingsCfgObject"), QStringLiteral("settingsCfgObject"), 6);
    m_settingsNotifier->setVersion(QString::fromUtf8(Vimbal::getVersionString().c_str()));
    settings->addNotifier(m_settingsNotifier);
    m_engine->loadPluginOptions();
    std::vector<OptionGroup *> *options = m_engine->getOptions();
    ORVANE_DEBUG("Options size :%d", options ? static_cast<int>(options->size()) : 0);
    if (options) {
        for (OptionGroup *group : *options) {
            auto *wrapper = new UIOptionGroup;
            wrapper->loadOptions(group);
            // An accepted wrapper is noted in m_catalogueGroups and deleted by quit(); a refused
            // one has no other owner and is deleted right here. The groups passed to initialize()
            // are not noted there, so quit() does not delete those.
            if (m_optionHolder->addGroup(wrapper))
                m_catalogueGroups.append(wrapper);
            else
                delete wrapper;
        }
    }
    m_settingsNotifier->setOptionGroupHandler(m_optionHolder);
}

// Null until loadPlugins() has run and again after quit().
NtfUpdate *CeHandler::getUpdateNotifier() { return m_updateNotifier; }

// Can be null even after loadPlugins(), when no broadcast plug-in got a configuration.
NtfUpdate *CeHandler::getLogoUpdateNotifier() { return m_logoNotifier; }

// Without an engine no PIN is accepted.
bool CeHandler::checkParentalPin(const std::string &pin)
{
    return m_engine && m_engine->checkParentalPin(pin);
}

int CeHandler::parentalPinWaitSeconds()
{
    return m_engine ? m_engine->parentalPinWaitSeconds() : 0;
}

// Asks each broadcast plug-in and then maps the engine's programmes to the items of the active
// channel list. A programme without an item there drops out, so the result can be shorter than
// what the plug-ins found; the log line shows both numbers.
QList<OvProgram *> CeHandler::findPrograms(const QString &text)
{
    if (m_closing)
        return {};
    // The text goes in as one entry and is not split: "news at ten" is a single search string, not
    // three words.
    const std::vector<std::string> words{text.toUtf8().toStdString()};
    std::vector<Program *> programs;
    for (BroadCastPluginHandler *handler : qAsConst(m_broadcastHandlers)) {
        auto *plugin = static_cast<BroadcastPlugin *>(handler->getPlugin());
        if (!plugin)
            continue;
        const std::vector<Program *> found = plugin->search(words);
        programs.insert(programs.end(), found.begin(), found.end());
    }
    // Tested again because quit() may have begun during the searches. The channel list would then
    // be empty and the programmes found no longer usable.
    if (m_closing)
        return {};
    const QList<OvProgram *> found = m_activeServices->findPrograms(programs);
    ORVANE_DEBUG("find %s: %d programmes, %d in the guide", qPrintable(text), int(programs.size()), int(found.size()));
    return found;
}

AvContent *CeHandler::getLastShownService() { return m_engine ? m_engine->getLastShownService() : nullptr; }

// Stores an object only if it is marked as a service and its content really is one. Null and other
// kinds are ignored, so the last service stays as it was.
void CeHandler::setLastShownService(MediaObject *object)
{
    if (!object || object->getObjectType() != MediaObject::TYPE_SERVICE)
        return;
    auto *service = dynamic_cast<Service *>(object->getAvContent());
    if (m_engine && service)
        m_engine->setLastShownService(service);
}

// Finds the player control in two ways: by the plug-in index the object carries, or, if that index
// matches no handler, by the type of its content. Null means that nothing here can play the
// object.
AbstractPlayerControl *CeHandler::getPlayerControl(MediaObject *object)
{
    if (!object)
        return nullptr;
    const int index = object->getPluginIndex();
    // The index is the position given out in loadPlugins(). A handler that is neither broadcast
    // nor streaming has no player control, and the search ends there without trying the content
    // type.
    if (index >= 0 && index < m_handlers.size()) {
        AbstractPluginHandler *handler = m_handlers.at(index);
        if (auto *broadcast = qobject_cast<BroadCastPluginHandler *>(handler))
            return broadcast->getPlayerControl(object->getAvContent());
        if (auto *streaming = qobject_cast<StreamingPluginHandler *>(handler))
            return streaming->getPlayerControl(object->getAvContent());
        return nullptr;
    }
    // Reached for example by a playlist made while there was no streaming handler, which carries
    // index -1.
    AvContent *item = object->getAvContent();
    if (!item)
        return nullptr;
    if (item->getAvType() == AvContent::AV_TYPE_PLAYLIST || item->getAvType() == AvContent::AV_TYPE_CLIP)
        return m_streamingHandler ? m_streamingHandler->getPlayerControl(item) : nullptr;
    if (m_broadcastHandlers.isEmpty())
        return nullptr;
    switch (item->getAvType()) {
    case AvContent::AV_TYPE_SERVICE:
    case AvContent::AV_TYPE_PROGRAM:
    case AvContent::AV_TYPE_RECORDING:
        return m_broadcastHandlers.first()->getPlayerControl(item);
    default:
        return nullptr;
    }
}

// For broadcast the first handler is asked directly and its answer remembered. With no handler
// left, the last known state is returned, which is PLUGIN_OFFLINE right after initialize(). Any
// other kind gets the constant 1 without a look at its handlers.
int CeHandler::getPluginState(int kind)
{
    if (kind != Plugin::PLUGIN_TYPE_BROADCAST)
        return 1;
    if (!m_broadcastHandlers.isEmpty())
        m_broadcastState = m_broadcastHandlers.first()->getPluginState();
    return m_broadcastState;
}

// Starts a scan on all broadcast handlers after clearing away what depends on the current
// services. Playback is told to stop, timers are cancelled and the lists are emptied before the
// first plug-in starts, since the scan replaces the services they refer to.
bool CeHandler::discover(const std::string &locationFile)
{
    bool result = true;
    // Set before anything else, so that getServices() returns nothing and queued updates cannot
    // refill the lists. It is cleared by cancelDiscover() or when a plug-in reports PLUGIN_ACTIVE
    // or PLUGIN_ACTIVE_NO_DB.
    m_discovering = true;
    emit signal_stop();
    for (BroadCastPluginHandler *handler : qAsConst(m_broadcastHandlers))
        if (RecorderHandler *recorder = handler->getRecorderHandler())
            recorder->cancelAllSchedulings();
    emptyServiceGroups();
    for (int i = 0; i < m_broadcastHandlers.size(); ++i) {
        ORVANE_DEBUG("calling discover for broadcastpluginhandler %d", i);
        // The call stands left of && so that it is made even after a failure: if the first of two
        // handlers fails, the second still scans and the result is false. With no handlers the
        // result is true.
        result = m_broadcastHandlers.at(i)->discover(locationFile) && result;
    }
    return result;
}

// Lets updates through again before the handlers are told to stop. The emptied lists are not
// refilled here; that happens when a handler next reports its state or its services.
bool CeHandler::cancelDiscover()
{
    bool result = true;
    m_discovering = false;
    for (int i = 0; i < m_broadcastHandlers.size(); ++i) {
        ORVANE_DEBUG("canceling discover for broadcastpluginhandler %d", i);
        result = m_broadcastHandlers.at(i)->cancelDiscover() && result;
    }
    return result;
}

// Stops the update tasks before clearing, so that no pass works on lists being emptied.
void CeHandler::emptyServiceGroups()
{
    m_activeServices->stopUpdateTask();
    m_allServices->stopUpdateTask();
    m_activeServices->clear();
    m_allServices->clear();
    // If a scan brings back the same services, say ids 3 and 7, a remembered list would make
    // slot_eventUpdate() see no change and stay silent.
    m_lastActiveIds.clear();
}

// Asks the engine for the services of all broadcast plug-ins, filtered by the given tags. During a
// scan, or without an engine, the answer is empty, which callers cannot tell from a catalogue with
// no services.
std::vector<Service *> CeHandler::getServices(const QStringList &tags)
{
    if (m_discovering || !m_engine)
        return {};
    std::vector<Plugin *> plugins;
    for (BroadCastPluginHandler *handler : qAsConst(m_broadcastHandlers))
        plugins.push_back(handler->getPlugin());
    std::vector<std::string> names;
    // Empty names are dropped, so a list holding just an empty tag asks for the same as a list
    // with no tag.
    for (const QString &tag : tags)
        if (!tag.isEmpty())
            names.push_back(tag.toStdString());
    return m_engine->getServices(plugins, names);
}

// Gives the position in m_handlers, the same number the handler got as its index. Null or an
// unknown plug-in gives -1.
int CeHandler::indexOfPlugin(Plugin *plugin) const
{
    for (int i = 0; i < m_handlers.size(); ++i)
        if (plugin && m_handlers.at(i)->getPlugin() == plugin)
            return i;
    return -1;
}

// The pointer is only compared: a plug-in not in the list is never touched.
BroadCastPluginHandler *CeHandler::knownBroadcastHandler(Plugin *plugin) const
{
    // The test for null keeps a null argument from matching a handler that has no plug-in set.
    for (BroadCastPluginHandler *handler : m_broadcastHandlers)
        if (plugin && handler->getPlugin() == plugin)
            return handler;
    return nullptr;
}

// Refills both lists, the active one by tag and the full one without a filter. It leaves the
// services' state flags alone and announces nothing itself.
void CeHandler::refreshServiceGroups(int position)
{
    m_activeServices->setServices(getServices({m_tagName}), 0, position);
    m_allServices->setServices(getServices({}), 0, position);
}

// Takes over a plug-in's changed services. The call is queued, so the plug-in may have gone in the
// meantime; it is first looked up by pointer, and an unknown one leads to no refill, though the
// update task is still started.
void CeHandler::slot_notifyServiceUpdate(Plugin *plugin)
{
    if (m_closing || m_discovering)
        return;
    const int position = knownBroadcastHandler(plugin) ? indexOfPlugin(plugin) : -1;
    if (position >= 0) {
        const std::vector<Service *> active = getServices({m_tagName});
        m_activeServices->setServices(active, 0, position);
        bool changed = false;
        for (Service *service : active) {
            if (service && service->isStateUpdated()) {
                // The mark is taken off as it is read, so one change is announced once. However
                // many services changed, a single signal follows the loop.
                service->setStateUpdated(false);
                changed = true;
            }
        }
        if (changed)
            m_activeServices->emitListUpdated();
        m_allServices->setServices(getServices({}), 0, position);
        // Services the plug-in dropped leave the channel list now, not at the
        // next pass: their items may be gone already. A pass that only
        // removes emits nothing, so the controller is told here.
        m_activeServices->slot_updateTask();
        // May follow a signal that already led to the same slot; the comparison of ids there makes
        // the second call return at once.
        slot_eventUpdate();
    }
    m_activeServices->startUpdateTask();
}

// Refreshes the lists and then marks the one service whose programmes changed. The lookup comes
// after the refresh, so a service that has just joined is found; a service outside the active list
// is not marked.
void CeHandler::slot_notifyProgramUpdate(Plugin *plugin, int serviceId)
{
    if (m_closing || m_discovering)
        return;
    const int position = knownBroadcastHandler(plugin) ? indexOfPlugin(plugin) : -1;
    if (position < 0)
        return;
    refreshServiceGroups(position);
    if (MediaObject *service = m_activeServices->findById(serviceId))
        service->setUpdatePending(true);
}

void CeHandler::slot_notifyReminder(Plugin *plugin, int itemId, QString title)
{
    ORVANE_DEBUG("Got reminder notification for AvContent = %s", qPrintable(title));
    if (m_closing || !knownBroadcastHandler(plugin))
        return;
    QList<MediaObject *> found;
    // The id is first tried as that of a channel. If none has it, each channel is searched as a
    // list of its own items, and all matches are kept, since more than one channel may hold an
    // item with that id.
    if (MediaObject *own = m_activeServices->findById(itemId))
        found << own;
    else
        for (MediaObject *object : m_activeServices->snapshot())
            if (auto *list = qobject_cast<MediaList *>(object))
                if (MediaObject *match = list->findById(itemId))
                    found << match;
    auto *reminders = static_cast<NtfReminder *>(m_notifiers.value(0));
    for (MediaObject *object : qAsConst(found)) {
        ORVANE_DEBUG("Found reminded MediaObject");
        reminders->notifyReminderEvent(object);
    }
}

// Packs type and id into one number that can be kept in place of a pointer; objectForId() turns it
// back. Zero stands for no object. Type 2 with id 5 gives 2 * 4294967296 + 5 = 8589934597.
quint64 CeHandler::objectId(MediaObject *object)
{
    if (!object || !object->getAvContent())
        return 0;
    // Both parts pass through quint32 first. A negative id widened directly would fill the upper
    // half with ones and destroy the type.
    return (static_cast<quint64>(static_cast<quint32>(object->getObjectType())) << 32) |
           static_cast<quint32>(object->getId());
}

// Looks the object up afresh, so an item that has left the lists gives null and not a stale
// pointer. The active list is searched before the full one.
MediaObject *CeHandler::objectForId(quint64 id)
{
    if (!id)
        return nullptr;
    const int type = static_cast<int>(id >> 32);
    // Going through quint32 keeps the lower half alone, and the cast to int restores a negative
    // id.
    const int wanted = static_cast<int>(static_cast<quint32>(id));
    for (OvServices *group : {m_activeServices, m_allServices}) {
        MediaObject *service = group->findById(wanted);
        // The type is compared too, because an item of another type may have the same id. The
        // search then goes on into the channels' own items.
        if (service && service->getObjectType() == type)
            return service;
        for (MediaObject *object : group->snapshot()) {
            auto *list = qobject_cast<MediaList *>(object);
            MediaObject *match = list ? list->findById(wanted) : nullptr;
            if (match && match->getObjectType() == type)
                return match;
        }
    }
    return nullptr;
}

// Keeps the order of the list, and slot_eventUpdate() compares in order: 3, 7 and 7, 3 count as
// different, so a mere reordering is also announced.
QList<int> CeHandler::activeIds()
{
    QList<int> ids;
    for (MediaObject *object : m_activeServices->snapshot())
        ids << object->getId();
    return ids;
}

// Brings the recordings and the interface up to date when the set or order of active channels has
// changed. It is called by the list's signal and directly by slot_notifyServiceUpdate().
void CeHandler::slot_eventUpdate()
{
    if (m_closing)
        return;
    // Ids, not counts: a service swapped for another keeps the count.
    const QList<int> ids = activeIds();
    if (ids == m_lastActiveIds)
        return;
    // Stored before the work below, so that a call arriving in the middle of it finds the ids
    // equal and returns.
    m_lastActiveIds = ids;
    if (RecorderHandler *recorder = firstRecorderHandler()) {
        recorder->reloadGroups();
        recorder->markPrograms();
        PlaylistGroup *recordings = recorder->getRecordingsGroup();
        if (m_playlists)
            for (MediaObject *object : recordings->snapshot())
                if (auto *playlist = qobject_cast<PlaylistObject *>(object))
                    m_playlists->addPlaylist(playlist);
    }
    emit signal_pluginContentUpdated(nullptr);
}

// Follows the state of a broadcast plug-in: a finished scan refills the lists, a beginning one
// empties them, and a missing database leads to the location page. States without a case are only
// remembered.
void CeHandler::slot_PluginStateChanged(Plugin *plugin, int from, int to, int found)
{
    if (m_closing || !knownBroadcastHandler(plugin))
        return;
    m_broadcastState = to;
    switch (to) {
    case Plugin::PLUGIN_ACTIVE: {
        // Has to come before getServices(), which returns nothing while this flag is set.
        m_discovering = false;
        const int position = indexOfPlugin(plugin);
        if (position < 0)
            return;
        m_activeServices->setServices(getServices({m_tagName}), 0, position);
        m_activeServices->startUpdateTask();
        const std::vector<Service *> all = getServices({});
        m_allServices->setServices(all, 0, position);
        // An empty catalogue is reported except after a scan that found nothing. Coming from
        // PLUGIN_DISCOVERING with found 0 stays silent; with found 12 and still no services the
        // message is shown, as it is when coming from any other state.
        if (all.empty() && (from != Plugin::PLUGIN_DISCOVERING || found > 0))
            emit signal_showProblemMessage(1);
        break;
    }
    case Plugin::PLUGIN_DISCOVERING:
        // A scan the plug-in started itself replaces its services: the
        // groups let go of them before they are deleted.
        m_discovering = true;
        emptyServiceGroups();
        break;
    case Plugin::PLUGIN_ACTIVE_NO_DB:
        m_discovering = false;
        emit signal_showLocationPage();
        break;
    default:
        break;
    }
}

// Stores the engine's options and then the number and active mark of each channel. It goes through
// the full list, so channels that are not active are stored as well.
void CeHandler::slot_saveSettings()
{
    if (m_engine)
        m_engine->storeOptionValues();
    if (!m_channelSettings)
        return;
    Tag *active = TagFactory::getInstance()->getTag(m_tagName.toStdString(), m_tagName.toStdString(), "");
    for (int i = 0; i < m_allServices->count(); ++i) {
        MediaObject *object = m_allServices->getObjectAt(i);
        auto *service = object ? dynamic_cast<Service *>(object->getAvContent()) : nullptr;
        if (!service)
            continue;
        // Keyed by identity: names repeat and change. Only a number the
        // viewer chose is stored; the broadcaster's stays the broadcaster's.
        const QString key = OvServices::settingsKey(service);
        const QString name = QString::fromUtf8(service->getName().c_str());
        // Entries kept under the channel's name are removed when the key differs from it, so that
        // no second set of values is left beside the keyed one.
        if (key != name) {
            m_channelSettings->remove(QStringLiteral("channelorder/%1").arg(name));
            m_channelSettings->remove(QStringLiteral("active/%1").arg(name));
        }
        // If the viewer chose 7, channelorder holds 7 under this key. Once the channel no longer
        // counts as numbered by the viewer, the entry is removed, so an old choice does not come
        // back.
        if (OvServices::isViewerNumbered(service))
            m_channelSettings->setValue(QStringLiteral("channelorder/%1").arg(key), service->getChannelNumber());
        else
            m_channelSettings->remove(QStringLiteral("channelorder/%1").arg(key));
        m_channelSettings->setValue(QStringLiteral("active/%1").arg(key), service->hasTag(active) ? 1 : 0);
    }
    // Writes the changes to the file now instead of leaving that to a later turn of the event
    // loop.
    m_channelSettings->sync();
}

void CeHandler::releaseConfigurations()
{
    qDeleteAll(m_configurations);
    m_configurations.clear();
}

// Takes everything down in order of dependence: playlists, plug-in activity, service lists,
// handlers, configurations, notifiers, options and last the engine. Members are cleared or set to
// null on the way, so a second call finds little left to do.
void CeHandler::quit()
{
    ORVANE_DEBUG("quit()");
    // Comes first, because queued plug-in events may still arrive; the slots see the flag and
    // return before they touch anything.
    m_closing = true;
    if (m_playlists) {
        m_playlists->blockSignals(true);
        m_playlists->stopUpdateTask();
        m_playlists->clear();
        delete m_playlists;
        m_playlists = nullptr;
    }
    // The handlers are stopped here but deleted only further down, after the lists have let go of
    // the items that came from them.
    for (int i = 0; i < m_broadcastHandlers.size(); ++i) {
        ORVANE_DEBUG("closing broadcastpluginhandler %d", i);
        m_broadcastHandlers.at(i)->stop();
    }
    if (m_streamingHandler) {
        ORVANE_DEBUG("closing streamingpluginhandler");
        m_streamingHandler->removePlaylistListeners();
        m_streamingHandler->stop();
    }
    for (int i = 0; i < m_socialHandlers.size(); ++i) {
        ORVANE_DEBUG("closing socialmediapluginhandler %d", i);
        m_socialHandlers.at(i)->stop();
    }
    if (m_inputHandler) {
        ORVANE_DEBUG("closing inputpluginhandler");
        m_inputHandler->stop();
    }
    ORVANE_DEBUG("stopping service list updates()");
    // Blocked before clearing, so that emptying the list is not passed on as a content update.
    // initialize() lifts the block.
    m_activeServices->blockSignals(true);
    m_activeServices->stopUpdateTask();
    m_activeServices->clear();
    m_allServices->blockSignals(true);
    m_allServices->stopUpdateTask();
    m_allServices->clear();
    m_lastActiveIds.clear();
    // Players and device controls are given back while the plug-ins live.
    releaseMediaPluginHandlers();
    qDeleteAll(m_broadcastHandlers);
    m_broadcastHandlers.clear();
    m_handlers.clear();
    m_groups.clear();
    releaseConfigurations();
    // The notifiers are the updaters' listeners: they go before the engine.
    delete m_updateNotifier;
    m_updateNotifier = nullptr;
    delete m_logoNotifier;
    m_logoNotifier = nullptr;
    // The settings notifier lives on, so it has to give up its pointer before the option holder is
    // deleted. The wrappers go after the holder that refers to them.
    m_settingsNotifier->setOptionGroupHandler(nullptr);
    delete m_optionHolder;
    m_optionHolder = nullptr;
    qDeleteAll(m_catalogueGroups);
    m_catalogueGroups.clear();
    m_plugins.clear();
    if (m_engine) {
        ORVANE_DEBUG("closing vimbal");
        m_engine->close();
        Vimbal::freeInstance();
        // Tells the destructor that quit() has run, and makes the methods that ask for the engine
        // take their empty answers.
        m_engine = nullptr;
        qInfo("Catalogue engine closed");
    }
}

// The handlers let go of their plug-ins' listeners as they stop, so none is
// called once deleted. The streaming handler's group owns the favourites.
void CeHandler::releaseMediaPluginHandlers()
{
    // Called by quit() and again by the destructor; the second call finds null pointers and an
    // empty list.
    delete m_streamingHandler;
    m_streamingHandler = nullptr;
    for (int i = 0; i < m_socialHandlers.size(); ++i)
        ORVANE_DEBUG("closing socialmediapluginhandler %d", i);
    qDeleteAll(m_socialHandlers);
    m_socialHandlers.clear();
    delete m_inputHandler;
    m_inputHandler = nullptr;
    // Only forgotten here, not deleted, since it went with the streaming handler above.
    m_favorites = nullptr;
}

void CeHandler::stopPlaylistUpdates()
{
    if (m_streamingHandler)
        m_streamingHandler->removePlaylistListeners();
}

// Wraps an engine playlist for the interface and returns the new object, which the callers pass on
// to the streaming handler. A null playlist gives null. The index lets getPlayerControl() find the
// handler later; without a streaming handler it is -1.
PlaylistObject *CeHandler::addPlaylist(Playlist *playlist, int role)
{
    if (!playlist)
        return nullptr;
    auto *object = new PlaylistObject;
    object->init(playlist, m_streamingHandler ? m_streamingHandler->getIndex() : -1);
    object->role = role;
    // The logo is drawn on a later turn of the event loop.
    QPointer<PlaylistObject> later = object;
    QMetaObject::invokeMethod(this, [this, later] { loadDefaultLogo(later); }, Qt::QueuedConnection);
    return object;
}

void CeHandler::loadDefaultLogo(PlaylistObject *object)
{
    // Of the two playlists made in this class only the favourites have this role, so the
    // recommendations get no default logo here.
    if (!object || object->role != PlaylistObject::ROLE_REFRESHED_A)
        return;
    // The icon is 32 units wide before scaling, and the scaled size is rounded to whole pixels.
    const int side = qRound(ScreenGeometryUtils::scaled(32));
    // The icon's name is joined on without a separator, so the theme path has to end with one.
    const QString icons =
        VariableHandler::instance()->getVariable(QStringLiteral("PEMU_SYS_VARIABLE_THEME_PATH"), true).toString() +
        QStringLiteral("icons/icons.svg");
    m_favoritesLogo = SvgTool::instance()->getPixmap(icons, QStringLiteral("icon_favorite"), QSize(side, side));
    object->setObjectDefaultLogo(object, m_favoritesLogo);
}

StreamingPluginHandler *CeHandler::createStreamingHandler(int index, Plugin *plugin, const QByteArray &data,
                                                          const QByteArray &library)
{
    // There is room for one streaming handler. A further plug-in is logged and gets null, so it
    // takes no place in the handler list.
    if (m_streamingHandler) {
        ORVANE_WARNING("second streaming plug-in %s left without handler", plugin->getName().c_str());
        return nullptr;
    }
    auto *handler = new StreamingPluginHandler(static_cast<StreamingPlugin *>(plugin), data, library);
    // init() is tried only after start() has succeeded. Either failure ends in the same clean-up,
    // where the handler is stopped before it is deleted.
    bool ready = handler->start(index);
    if (!ready)
        ORVANE_DEBUG("Failed to initialize StreamingPlugin");
    else if (!(ready = handler->init()))
        ORVANE_DEBUG("Failed to start StreamingPlugin");
    if (!ready) {
        handler->stop();
        delete handler;
        return nullptr;
    }
    // Both lines have to come before the favourites are made: addPlaylist() reads the index from
    // m_streamingHandler, and loadPlugins() sets it only after this function has returned.
    m_streamingHandler = handler;
    handler->setIndex(index);
    if (Playlist *favorites = m_engine->getPlaylist("ce_playlist_favorite")) {
        // The name is translated each time the handler is made, so the playlist takes the language
        // in use at that moment. The engine gets it as UTF-8.
        favorites->setName(QCoreApplication::translate(kPlaylistContext, kFavoriteTitle).toUtf8().toStdString());
        m_favorites = addPlaylist(favorites, PlaylistObject::ROLE_REFRESHED_A);
        handler->addPlaylist(m_favorites);
    }
    BasePluginCfgObject *configuration = addConfiguration(
        QString::fromStdString(plugin->getName()), QString::fromStdString(plugin->getId()), Plugin::PLUGIN_TYPE_STREAMING);
    for (AbstractNotifier *notifier : qAsConst(*handler->getNotifiers()))
        configuration->addNotifier(notifier);
    if (m_playlists)
        m_playlists->addGroup(handler->getPlaylistGroup());
    connect(handler, &StreamingPluginHandler::signal_streamingPlaybackStopped, this,
            &CeHandler::slot_streamingPlaybackStopped);
    return handler;
}

// Called only when m_streamingHandler is set, which is why it is not tested here. If the engine
// has no such playlist, nothing is added.
void CeHandler::addRecommendationsPlaylist()
{
    Playlist *recommended = m_engine->getPlaylist("ce_playlist_recommended");
    if (!recommended)
        return;
    recommended->setName(QCoreApplication::translate(kPlaylistContext, kRecommendedTitle).toUtf8().toStdString());
    m_streamingHandler->addPlaylist(addPlaylist(recommended, PlaylistObject::ROLE_CATALOGUE_ORDER));
}

// Makes a separate handler for each plug-in, unlike the input side. The index is not needed here,
// since loadPlugins() sets it on the returned handler. A negative position means that the plug-in
// was refused, and the handler is then stopped and deleted.
SocialMediaPluginHandler *CeHandler::createSocialMediaHandler(int, Plugin *plugin, const QByteArray &data,
                                                              const QByteArray &library)
{
    auto *handler = new SocialMediaPluginHandler(data, library);
    const int position = handler->addSocialMediaPlugin(static_cast<SocialMediaPlugin *>(plugin));
    bool ready = position >= 0;
    if (!ready)
        ORVANE_DEBUG("Failed to initialize SocialMediaPlugin");
    else if (!(ready = handler->initSocialMediaPlugin(position)))
        ORVANE_DEBUG("Failed to start SocialMediaPlugin");
    if (!ready) {
        handler->stop();
        delete handler;
        return nullptr;
    }
    BasePluginCfgObject *configuration =
        addConfiguration(QString::fromStdString(plugin->getName()), QString::fromStdString(plugin->getId()),
                         Plugin::PLUGIN_TYPE_SOCIAL_MEDIA);
    for (AbstractNotifier *notifier : qAsConst(*handler->getNotifiers()))
        configuration->addNotifier(notifier);
    m_socialHandlers.append(handler);
    return handler;
}

// One handler serves every input plug-in; a plug-in that fails leaves it,
// and the handler goes only when it serves none.
InputPluginHandler *CeHandler::createInputHandler(int, Plugin *plugin, const QByteArray &data,
                                                  const QByteArray &library)
{
    if (!m_inputHandler)
        m_inputHandler = new InputPluginHandler(data, library);
    auto *input = static_cast<InputPlugin *>(plugin);
    const int position = m_inputHandler->addInputPlugin(input);
    bool ready = position >= 0;
    if (!ready)
        ORVANE_DEBUG("Failed to initialize InputPlugin");
    else if (!(ready = m_inputHandler->initInputPlugin(position)))
        ORVANE_DEBUG("Failed to start InputPlugin");
    if (!ready) {
        // Only the failed plug-in is taken out. If an earlier one is still served, the handler
        // stays, which matters because its pointer is already in m_handlers.
        m_inputHandler->removeInputPlugin(input);
        if (m_inputHandler->getInputPlugins().empty()) {
            m_inputHandler->stop();
            delete m_inputHandler;
            m_inputHandler = nullptr;
        }
        return nullptr;
    }
    BasePluginCfgObject *configuration = addConfiguration(
        QString::fromStdString(plugin->getName()), QString::fromStdString(plugin->getId()), Plugin::PLUGIN_TYPE_INPUT);
    for (AbstractNotifier *notifier : qAsConst(*m_inputHandler->getNotifiers()))
        configuration->addNotifier(notifier);
    // Plug-ins that follow the first get this same handler back, while each has its own
    // configuration.
    return m_inputHandler;
}
