#include "orvanetv/ce_handler.h"

#include "orvanetv/dictionary_handler.h"
#include "orvanetv/log.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/ui_option.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/broadcast_plugin.h>
#include <vimbal/option.h>
#include <vimbal/option_group.h>
#include <vimbal/plugin.h>
#include <vimbal/resource.h>
#include <vimbal/service.h>
#include <vimbal/vimbal.h>

#include <QDir>
#include <QSettings>

namespace {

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

} // namespace

CeHandler::CeHandler()
{
    m_notifiers << new NtfReminder << new NtfBroadcastFindImpl(this) << new NtfBcastChannelListEditImpl(this);
    m_settingsNotifier = new NtfSettingsImpl;
    m_activeServices = new OvServices(this);
    m_allServices = new OvServices(this);
    m_allServices->setUpdateTaskEnabled(false);
}

CeHandler::~CeHandler()
{
    if (m_engine)
        quit();
    qDeleteAll(m_notifiers);
    delete m_settingsNotifier;
    delete m_updateNotifier;
    delete m_optionHolder;
    delete m_playlists;
    delete m_channelSettings;
    Vimbal::freeInstance();
}

QByteArray CeHandler::directoryVariable(const char *name)
{
    return VariableHandler::instance()->getVariable(QLatin1String(name), false).toString().toLocal8Bit();
}

QString CeHandler::guideLanguage(const QList<UIOptionGroup *> &groups) const
{
    for (UIOptionGroup *group : groups) {
        OptionGroup *wrapped = group ? group->getOptionGroup() : nullptr;
        Option *option = wrapped ? wrapped->getOption("settings.option.id.ui.language") : nullptr;
        if (!option)
            continue;
        const QString value = QString::fromStdString(option->getValue());
        return DictionaryHandler::toThreeLetterLanguageCode(value.section(QLatin1Char('_'), 0, 0));
    }
    return QStringLiteral("eng");
}

bool CeHandler::initialize(const QList<UIOptionGroup *> &groups)
{
    ORVANE_DEBUG("initializing CeHandler");
    const QByteArray data = directoryVariable("PEMU_SYS_VARIABLE_DATA_PATH");
    const QByteArray library = directoryVariable("PEMU_SYS_VARIABLE_LIB_PATH");
    const QString language = guideLanguage(groups);
    m_engine = Vimbal::getInstance(library.isEmpty() ? nullptr : library.constData(),
                                   data.isEmpty() ? nullptr : data.constData(), language.toStdString());

    delete m_channelSettings;
    m_channelSettings = nullptr;
    // Without a data folder nothing is written beside the file system's root.
    if (!data.isEmpty())
        m_channelSettings = new QSettings(QString::fromLocal8Bit(data) + QStringLiteral("/channels.ini"),
                                          QSettings::IniFormat);
    m_activeServices->setChannelSettings(m_channelSettings);
    m_allServices->setActiveOnly(false);

    m_closing = false;
    m_discovering = false;
    m_broadcastState = Plugin::PLUGIN_OFFLINE;

    const QString dataFolder =
        m_engine ? QString::fromStdString(m_engine->getSystemProperty("system.data_directory")) : QString();
    if (!dataFolder.isEmpty()) {
        const QString resources = dataFolder + QStringLiteral("/resources");
        QDir().mkpath(resources);
        Resource::setWorkingDirectory(resources.toStdString());
    }

    delete m_optionHolder;
    m_optionHolder = new UIOptionGroupHandler;
    for (UIOptionGroup *group : groups) {
        m_optionHolder->addGroup(group);
        if (m_engine && group->getOptionGroup()) {
            m_engine->addOptionGroup(group->getOptionGroup());
            m_engine->loadOptionValues(group->getOptionGroup());
        }
    }
    m_version = QString::fromUtf8(Vimbal::getVersionString().c_str());

    m_activeServices->blockSignals(false);
    m_allServices->blockSignals(false);
    m_groups.clear();
    m_groups.append(m_activeServices);
    delete m_playlists;
    m_playlists = new PlaylistGroupCollection;
    m_groups.append(m_playlists);

    BasePluginCfgObject *own = addConfiguration(QStringLiteral("CeHandler"), QStringLiteral("CeHandler"), 6);
    for (AbstractNotifier *notifier : qAsConst(m_notifiers))
        own->addNotifier(notifier);
    return true;
}

BasePluginCfgObject *CeHandler::addConfiguration(const QString &name, const QString &title, int type)
{
    auto *configuration = new BasePluginCfgObject;
    configuration->setName(name);
    configuration->setTitle(title);
    configuration->setType(type);
    m_configurations.append(configuration);
    return configuration;
}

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
    m_broadcastPlugins.clear();
    for (Plugin *plugin : m_plugins) {
        if (plugin && plugin->getType() == Plugin::PLUGIN_TYPE_BROADCAST)
            addBroadcastPlugin(plugin, data, library);
    }
    createUpdateConfiguration();
    createSettingsConfiguration();
    for (Plugin *plugin : m_broadcastPlugins)
        static_cast<BroadcastPlugin *>(plugin)->allowUpdates();
    for (Plugin *plugin : m_plugins) {
        if (plugin)
            qInfo("%s %s: state %d", kindName(plugin->getType()), plugin->getName().c_str(),
                  static_cast<int>(plugin->getState()));
    }
    return true;
}

void CeHandler::addBroadcastPlugin(Plugin *plugin, const QByteArray &data, const QByteArray &library)
{
    if (!plugin->init(data.isEmpty() ? nullptr : data.constData(), library.isEmpty() ? nullptr : library.constData())) {
        ORVANE_DEBUG("Failed to start BroadCastPlugin");
        return;
    }
    m_broadcastPlugins.push_back(plugin);
    addConfiguration(QString::fromStdString(plugin->getName()), QString::fromStdString(plugin->getTitle()),
                     Plugin::PLUGIN_TYPE_BROADCAST);
}

void CeHandler::createUpdateConfiguration()
{
    delete m_updateNotifier;
    const QString folder = QString::fromStdString(m_engine->getSystemProperty("system.data_directory"));
    m_updateNotifier = new NtfUpdateImpl(m_engine->getUpdater(), folder);
    addConfiguration(QStringLiteral("Updater"), QStringLiteral("Updater"), 6)->addNotifier(m_updateNotifier);
}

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
            if (m_optionHolder->addGroup(wrapper))
                m_catalogueGroups.append(wrapper);
            else
                delete wrapper;
        }
    }
    m_settingsNotifier->setOptionGroupHandler(m_optionHolder);
}

NtfUpdate *CeHandler::getUpdateNotifier() { return m_updateNotifier; }

QList<OvProgram *> CeHandler::findPrograms(const QString &) { return {}; }

AvContent *CeHandler::getLastShownService() { return m_engine ? m_engine->getLastShownService() : nullptr; }

void CeHandler::setLastShownService(MediaObject *object)
{
    auto *service = object ? dynamic_cast<Service *>(object->getAvContent()) : nullptr;
    if (m_engine && service)
        m_engine->setLastShownService(service);
}

AbstractPlayerControl *CeHandler::getPlayerControl(MediaObject *) { return nullptr; }

int CeHandler::getPluginState(int kind)
{
    if (kind != Plugin::PLUGIN_TYPE_BROADCAST)
        return 1;
    if (!m_broadcastPlugins.empty())
        m_broadcastState = m_broadcastPlugins.front()->getState();
    return m_broadcastState;
}

bool CeHandler::discover(const std::string &)
{
    m_discovering = true;
    emit signal_stop();
    m_activeServices->stopUpdateTask();
    m_allServices->stopUpdateTask();
    m_activeServices->clear();
    m_allServices->clear();
    return true;
}

bool CeHandler::cancelDiscover()
{
    m_discovering = false;
    return true;
}

void CeHandler::releaseConfigurations()
{
    qDeleteAll(m_configurations);
    m_configurations.clear();
}

void CeHandler::quit()
{
    ORVANE_DEBUG("quit()");
    m_closing = true;
    if (m_playlists) {
        m_playlists->blockSignals(true);
        m_playlists->stopUpdateTask();
        m_playlists->clear();
        delete m_playlists;
        m_playlists = nullptr;
    }
    m_activeServices->blockSignals(true);
    m_activeServices->stopUpdateTask();
    m_activeServices->clear();
    m_allServices->blockSignals(true);
    m_allServices->stopUpdateTask();
    m_allServices->clear();
    m_groups.clear();
    releaseConfigurations();
    // The notifier is the updater's listener: it goes before the engine.
    delete m_updateNotifier;
    m_updateNotifier = nullptr;
    m_settingsNotifier->setOptionGroupHandler(nullptr);
    delete m_optionHolder;
    m_optionHolder = nullptr;
    qDeleteAll(m_catalogueGroups);
    m_catalogueGroups.clear();
    m_broadcastPlugins.clear();
    m_plugins.clear();
    if (m_engine) {
        ORVANE_DEBUG("closing vimbal");
        m_engine->close();
        Vimbal::freeInstance();
        m_engine = nullptr;
        qInfo("Catalogue engine closed");
    }
}
