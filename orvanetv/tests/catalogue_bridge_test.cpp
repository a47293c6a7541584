// The catalogue connection over the real engine with the broadcast test
// plug-in: handlers, configuration objects, the two service groups and the
// channel-list file, with callbacks arriving from the plug-in's thread.
#include "broadcast_test_plugin_api.h"
#include "gui_test_support.h"

#include "orvanetv/abstract_player_control.h"
#include "orvanetv/broadcast_player_control.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/receiver_handler.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/broadcast_plugin_handler.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/ov_program.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/settings_page.h"
#include "orvanetv/settings_view.h"
#include "orvanetv/settings_view_control.h"
#include "orvanetv/update_notifier.h"
#include "orvanetv/update_page_widget.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/service.h>
#include <vimbal/tag.h>
#include <vimbal/vimbal.h>

#include <QSettings>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>

#include <memory>
#include <thread>

using namespace orvane_test;

namespace {

// The theme's cached files go with the last test.
class ThemeCleanup : public ::testing::Environment
{
public:
    void TearDown() override { ThemeHandler::destroyAll(); }
};
// googletest takes ownership of the registered environment, so nothing here deletes it. The
// constant exists so that registration runs during static initialisation, before the tests are
// run.
const auto *const themeCleanup = ::testing::AddGlobalTestEnvironment(new ThemeCleanup);

// The caller has to name the exact function type, since nothing checks it against the library. An
// unknown name gives a null pointer, which most callers here call directly; settle() is the one
// that tests for it.
template <typename F> F symbol(void *library, const char *name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

// The test's own handle and the engine's plug-in folder refer to the same copied file, so the
// control functions looked up here act on the very plug-in the engine runs. Tests prepare services
// first, then call start(), then trigger callbacks and call settle() before looking at the groups.
class CatalogueBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown(), which therefore has to cope
        // with a fixture that is only partly set up.
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(folder.file("lib"));
        QDir().mkpath(folder.file("data"));
        pluginPath = folder.file("lib/broadcast_test.so");
        ASSERT_TRUE(QFile::copy(QStringLiteral(BROADCAST_TEST_PLUGIN), pluginPath));
        // Held open by the test too: its controls outlive the engine's handle.
        library = dlopen(pluginPath.toLocal8Bit().constData(), RTLD_NOW);
        ASSERT_NE(nullptr, library) << dlerror();
        // The first argument decides whether the plug-in's init succeeds, the second is the state
        // it reports. Both must be set before start(); FailedInitDropsTheHandler overrides them
        // with 0.
        symbol<orvane_btp_configure_fn>(library, "orvane_btp_configure")(1, Plugin::PLUGIN_ACTIVE);
        initialService(nullptr, 0);
        // Set before a CeHandler exists, so that the engine finds the copied plug-in and
        // channels.ini ends up in the scratch folder.
        VariableHandler *variables = VariableHandler::instance();
        variables->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        variables->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", folder.file("data"), false);
        variables->setVariable("PEMU_SYS_VARIABLE_LIB_PATH", folder.file("lib"), false);
    }
    void TearDown() override
    {
        // The handler goes first because closing the engine still runs plug-in code, which must
        // stay mapped until then.
        ce.reset();
        // Null when SetUp() stopped before or at dlopen().
        if (library)
            dlclose(library);
    }

    // Names a service the plug-in has from its start, so it is called before start(). Such
    // services come back after restart() without being named again. The number is the
    // broadcaster's channel number, which decides the order in the groups.
    void initialService(const char *name, unsigned int number)
    {
        symbol<void (*)(const char *, unsigned int)>(library, "orvane_btp_initial_service")(name, number);
    }
    // An existing handler is kept, so a test can create it early and attach signal spies that also
    // see the start-up. The ASSERTs leave only this helper, not the calling test, which then runs
    // into its own checks.
    void start()
    {
        if (!ce)
            ce = std::make_unique<CeHandler>();
        ASSERT_TRUE(ce->initialize({}));
        ASSERT_TRUE(ce->loadPlugins());
        settle();
    }
    // The CeHandler object stays the same, but its handlers, configurations and model objects are
    // made anew. Pointers to them taken before this call must not be used afterwards.
    void restart()
    {
        ce->quit();
        start();
    }
    // Lets the plug-in's thread finish, then the GUI thread take what it sent.
    void settle()
    {
        // Waiting has to come before the event delivery: a callback still running on the plug-in's
        // thread would otherwise post its event after the queue was emptied, and the test would
        // look too early. Without a plug-in there is nothing to wait for.
        if (auto wait = symbol<orvane_btp_void_fn>(library, "orvane_btp_wait_idle"); wait && plugin())
            wait();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    Plugin *plugin() { return static_cast<Plugin *>(symbol<orvane_btp_plugin_fn>(library, "orvane_btp_plugin")()); }
    int addService(const char *name, unsigned int number)
    {
        return symbol<orvane_btp_add_service_fn>(library, "orvane_btp_add_service")(name, number, 0);
    }
    // The overload is chosen by the argument, and it fixes the function type used for the call. A
    // control that takes an int must therefore be called with one, even if the value is 0.
    void call(const char *name) { symbol<orvane_btp_void_fn>(library, name)(); }
    void call(const char *name, int value) { symbol<orvane_btp_int_fn>(library, name)(value); }

    static QStringList titles(MediaList *list)
    {
        QStringList found;
        for (int i = 0; i < list->count(); ++i)
            found << list->getObjectAt(i)->getTitle();
        return found;
    }
    // Gives the first match in list order, so of two services with one name the second is never
    // found this way. Null means that the name is absent or that its content is not a Service;
    // callers that use the result directly rely on the name being there.
    static Service *serviceNamed(MediaList *list, const QString &name)
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->getObjectAt(i)->getTitle() == name)
                return dynamic_cast<Service *>(list->getObjectAt(i)->getAvContent());
        return nullptr;
    }

    // Declared first and so destroyed last, after the handler that uses files in it.
    ScratchFolder folder;
    QString pluginPath;
    void *library = nullptr;
    std::unique_ptr<CeHandler> ce;
};

// Runs without the fixture, since no plug-in is needed. The configuration list must be a valid,
// empty list even before initialize(), because callers use the pointer without a check.
TEST(CatalogueConnection, LoadPluginsBeforeInitializeFails)
{
    MessageCapture capture;
    CeHandler ce;
    EXPECT_FALSE(ce.loadPlugins());
    EXPECT_TRUE(ce.getPluginConfigurations()->isEmpty());
    EXPECT_TRUE(ce.handlers().isEmpty());
}

// The engine opened ahead on a thread of its own is the one the start
// takes over, its plug-in loaded; a handler that goes before it took the
// engine over closes it, also while it is still opening.
TEST_F(CatalogueBridgeTest, AnEngineOpenedAheadIsTakenOverOrClosed)
{
    // Created by hand because start() would go straight to initialize(), and the opening ahead has
    // to be requested before that.
    ce = std::make_unique<CeHandler>();
    ce->startOpeningEngine({});
    ASSERT_TRUE(ce->initialize({}));
    ASSERT_TRUE(ce->loadPlugins());
    settle();
    EXPECT_EQ(ce->engine(), Vimbal::existingInstance());
    ASSERT_EQ(1, ce->broadcastHandlers().size());
    EXPECT_EQ(Plugin::PLUGIN_ACTIVE, ce->getPluginState(1));
    ce.reset();
    EXPECT_EQ(nullptr, Vimbal::existingInstance());

    // With 0 ms the handler is likely to go while the engine is still opening, with 50 ms the
    // opening has had time to finish. Both ways must leave no engine instance behind.
    for (int wait : {0, 50}) {
        auto opening = std::make_unique<CeHandler>();
        opening->startOpeningEngine({});
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        opening.reset();
        EXPECT_EQ(nullptr, Vimbal::existingInstance()) << "gone after " << wait << " ms";
    }
}

TEST_F(CatalogueBridgeTest, BroadcastPluginGetsHandlerConfigurationsAndNotifiers)
{
    // The order is part of the check: the CeHandler entry comes first, then the plug-ins, then
    // Updater and settingsCfgObject. Type 1 is the broadcast plug-in, type 2 the streaming one,
    // and the three remaining entries share type 6.
    QStringList expectedNames{"CeHandler", "test-broadcast", "Updater", "settingsCfgObject"};
    QList<int> expectedTypes{6, 1, 6, 6};
    int position = 0;
#ifdef OTHER_KIND_PLUGIN
    // A streaming plug-in loaded first gets its own handler and
    // configuration; the broadcast handler's index is its own position.
    ASSERT_TRUE(QFile::copy(QStringLiteral(OTHER_KIND_PLUGIN), folder.file("lib/aa_other.so")));
    // The aa_ file name sorts ahead of broadcast_test.so, so its entry goes in at index 1 and the
    // broadcast one moves to 2. No other test copies this second plug-in, which is why they can
    // take the broadcast configuration with at(1).
    expectedNames.insert(1, "p1 plug-in");
    expectedTypes.insert(1, 2);
    position = 1;
#endif
    start();
    ASSERT_EQ(1 + position, ce->handlers().size());
    ASSERT_EQ(1, ce->broadcastHandlers().size());
    EXPECT_EQ(position, ce->broadcastHandlers().first()->getIndex());
    EXPECT_EQ(position, ce->indexOfPlugin(plugin()));

    QStringList names;
    QList<int> types;
    for (BasePluginCfgObject *configuration : *ce->getPluginConfigurations()) {
        names << configuration->getName();
        types << configuration->getType();
    }
    EXPECT_EQ(expectedNames, names);
    EXPECT_EQ(expectedTypes, types);
    EXPECT_EQ(QStringLiteral("test.broadcast"), ce->getPluginConfigurations()->at(1 + position)->getTitle());

    QList<int> ids;
    for (AbstractNotifier *notifier : *ce->broadcastHandlers().first()->getNotifiers())
        ids << notifier->typeId();
    // Compared as an ordered list, so a notifier added, removed or moved in the handler fails
    // here.
    EXPECT_EQ(QList<int>({3, 1, 7, 19, 6}), ids);
    EXPECT_EQ(Plugin::PLUGIN_ACTIVE, ce->getPluginState(1));
    // The same answer is expected whether or not the streaming plug-in, which has type 2, was
    // loaded.
    EXPECT_EQ(1, ce->getPluginState(2));
}

TEST_F(CatalogueBridgeTest, WifiReceiverFromALaterStateGetsItsNotifier)
{
    start();
    BasePluginCfgObject *configuration = ce->getPluginConfigurations()->at(1);
    EXPECT_EQ(nullptr, configuration->getNotifier(23)) << "no network receiver at init";

    QSignalSpy updated(ce.get(), &CeHandler::signal_pluginConfigurationsUpdated);
    // Offering the receiver does not itself bring the notifier. Leaving the active state and
    // entering it again gives the handler a new occasion to look for it.
    call("orvane_btp_offer_wifi", 1);
    call("orvane_btp_set_state", Plugin::PLUGIN_OFFLINE);
    call("orvane_btp_set_state", Plugin::PLUGIN_ACTIVE);
    settle();
    ASSERT_NE(nullptr, configuration->getNotifier(23));
    // Two state changes, but one update signal: it is sent for the notifier that was added, not
    // for each state.
    EXPECT_EQ(1, updated.size());
    QList<int> ids;
    for (AbstractNotifier *notifier : *ce->broadcastHandlers().first()->getNotifiers())
        ids << notifier->typeId();
    EXPECT_EQ(1, ids.count(23));

    // A later state 3 binds nothing twice.
    call("orvane_btp_set_state", Plugin::PLUGIN_OFFLINE);
    // The spy was not cleared, so a total that stays at 1 shows that this second pass through the
    // active state announced nothing.
    call("orvane_btp_set_state", Plugin::PLUGIN_ACTIVE);
    settle();
    EXPECT_EQ(1, updated.size());
}

TEST_F(CatalogueBridgeTest, TheBroadcastConfigurationBringsTheLogoUpdatePage)
{
    start();
    BasePluginCfgObject *broadcast = ce->getPluginConfigurations()->at(1);
    ASSERT_EQ(Plugin::PLUGIN_TYPE_BROADCAST, broadcast->getType());
    auto *logos = qobject_cast<NtfUpdate *>(broadcast->getNotifier(21));
    ASSERT_NE(nullptr, logos);
    // The handler's shortcut and the configuration must lead to the same object, or the page and
    // the handler would talk to different notifiers.
    EXPECT_EQ(ce->getLogoUpdateNotifier(), logos);

    SettingsViewControl settings;
    settings.init();
    // The view gets its configurations before start(), and the pages counted below are made from
    // them.
    settings.configurationUpdated(*ce->getPluginConfigurations());
    settings.start(nullptr, false);
    int pages = 0;
    // Adds up the logo widgets over all pages, so a second one on an unexpected page fails the
    // test as well.
    for (SettingsPage *page : settings.view()->pages())
        pages += page->findChildren<UpdateLogosPageWidget *>().size();
    EXPECT_EQ(1, pages);
    // The pages were built from configurations that restart() is about to replace, so the view is
    // reset first.
    settings.reset(true);

    // A restart makes one anew for the new configuration.
    restart();
    int found = 0;
    for (BasePluginCfgObject *configuration : *ce->getPluginConfigurations())
        found += configuration->getNotifier(21) ? 1 : 0;
    EXPECT_EQ(1, found);
}

TEST_F(CatalogueBridgeTest, FailedInitDropsTheHandler)
{
    // Replaces the setting made in SetUp(). It works because the engine has not been started yet.
    symbol<orvane_btp_configure_fn>(library, "orvane_btp_configure")(0, Plugin::PLUGIN_ACTIVE);
    MessageCapture capture;
    // The ASSERTs inside start() must still hold here: loadPlugins() succeeds even though the only
    // plug-in fails its init.
    start();
    EXPECT_TRUE(ce->handlers().isEmpty());
    EXPECT_TRUE(ce->broadcastHandlers().isEmpty());
    // The usual four entries without the broadcast one: CeHandler, Updater and settingsCfgObject.
    EXPECT_EQ(3, ce->getPluginConfigurations()->size());
    EXPECT_EQ(Plugin::PLUGIN_OFFLINE, ce->getPluginState(1));
}

TEST_F(CatalogueBridgeTest, ServicesJoinBothGroupsInChannelOrder)
{
    // Given in reverse, so the expected order can only come from sorting by channel number, not
    // from the order of arrival.
    initialService("Two", 2);
    initialService("One", 1);
    start();
    EXPECT_EQ(QStringList({"One", "Two"}), titles(ce->activeServices()));
    EXPECT_EQ(QStringList({"One", "Two"}), titles(ce->getAllServices()));
    AbstractPlayerControl *control = ce->getPlayerControl(ce->activeServices()->getObjectAt(0));
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(AbstractPlayerControl::TYPE_BROADCAST, control->getType());
}

TEST_F(CatalogueBridgeTest, ServiceDeletedBeforeTheGuiRunsLeavesBothGroups)
{
    initialService("Keep", 1);
    initialService("Drop", 2);
    start();
    ASSERT_EQ(2, ce->activeServices()->count());
    // The ids are read now, because the object of the dropped service is gone when the callbacks
    // have been handled.
    const int keep = ce->activeServices()->getObjectAt(0)->getId();
    const int drop = ce->activeServices()->getObjectAt(1)->getId();
    auto *reminders = static_cast<NtfReminder *>(
        ce->getPluginConfigurations()->first()->getNotifier(NtfReminder::TYPE_ID));
    ASSERT_NE(nullptr, reminders);
    QSignalSpy reminded(reminders, &NtfReminder::signal_reminderEvent);

    // All of this runs on the plug-in's thread before the GUI looks.
    call("orvane_btp_notify_services");
    call("orvane_btp_notify_program", drop);
    call("orvane_btp_notify_reminder", keep);
    call("orvane_btp_notify_reminder", drop);
    call("orvane_btp_drop_service", drop);
    settle();

    EXPECT_EQ(QStringList({"Keep"}), titles(ce->activeServices()));
    EXPECT_EQ(QStringList({"Keep"}), titles(ce->getAllServices()));
    // Two reminders were sent and one arrives. The one for the dropped service has no object left
    // to carry by the time the GUI thread handles it, so it must be discarded rather than
    // signalled with a stale pointer.
    ASSERT_EQ(1, reminded.count());
    EXPECT_EQ(keep, reminded.first().first().value<MediaObject *>()->getId());
}

TEST_F(CatalogueBridgeTest, ModelObjectsAreFoundAgainByIdUntilTheyLeave)
{
    initialService("Keep", 1);
    initialService("Drop", 2);
    start();
    MediaObject *drop = ce->activeServices()->getObjectAt(1);
    // Taken while the object exists. After the drop the pointer may dangle, so the last check asks
    // by this number and not through the object.
    const quint64 id = CeHandler::objectId(drop);
    EXPECT_EQ(0u, CeHandler::objectId(nullptr));
    EXPECT_EQ(drop, ce->objectForId(id));
    EXPECT_EQ(nullptr, ce->objectForId(0));
    // Builds an id by hand: the object type in the upper 32 bits, the catalogue id in the lower
    // 32. The cast to quint32 keeps a negative catalogue id from spreading its sign bits over the
    // type half.
    EXPECT_EQ(nullptr, ce->objectForId((quint64(MediaObject::TYPE_TV_PROGRAM) << 32) | quint32(drop->getId())))
        << "same catalogue id, other type";
    call("orvane_btp_drop_service", drop->getId());
    settle();
    EXPECT_EQ(nullptr, ce->objectForId(id));
}

TEST_F(CatalogueBridgeTest, ScanStartedByThePluginEmptiesTheGroups)
{
    initialService("One", 1);
    start();
    ASSERT_EQ(1, ce->activeServices()->count());
    // The state comes from the plug-in here and not from discover(), so the groups must also empty
    // when the scan was not requested through the handler.
    call("orvane_btp_set_state", Plugin::PLUGIN_DISCOVERING);
    settle();
    EXPECT_TRUE(ce->isDiscovering());
    EXPECT_EQ(0, ce->activeServices()->count());
    EXPECT_EQ(0, ce->getAllServices()->count());
    EXPECT_TRUE(ce->getServices({}).empty());

    addService("Two", 2);
    call("orvane_btp_set_state", Plugin::PLUGIN_ACTIVE);
    settle();
    EXPECT_FALSE(ce->isDiscovering());
    // One was never added again. The scan emptied the groups but not the plug-in's catalogue, and
    // the return to the active state fills them from it.
    EXPECT_EQ(QStringList({"One", "Two"}), titles(ce->activeServices()));
}

TEST_F(CatalogueBridgeTest, StateChangesTellTheController)
{
    // Created before start() so that the spies are connected in time for the signals of the
    // start-up itself.
    ce = std::make_unique<CeHandler>();
    QSignalSpy location(ce.get(), &CeHandler::signal_showLocationPage);
    QSignalSpy problem(ce.get(), &CeHandler::signal_showProblemMessage);
    start();
    struct Step {
        // Both counts are running totals since the spies were made, not what the single step adds.
        int state;
        int locationPages;
        int problems;
    };
    // Active without services at start-up is a problem; after a scan that
    // found nothing it is not.
    const Step steps[] = {
        {Plugin::PLUGIN_ACTIVE_NO_DB, 1, 1},
        {Plugin::PLUGIN_DISCOVERING, 1, 1},
        {Plugin::PLUGIN_ACTIVE, 1, 1},
        {Plugin::PLUGIN_ACTIVE_NO_DB, 2, 1},
    };
    EXPECT_EQ(1, problem.count()) << "the start with an empty channel database";
    // The start leaves one problem report. The first step without a database adds a location page,
    // scanning and becoming active add nothing, and the last step adds the second page while the
    // problems stay at 1.
    for (const Step &step : steps) {
        call("orvane_btp_set_state", step.state);
        settle();
        EXPECT_EQ(step.locationPages, location.count()) << step.state;
        EXPECT_EQ(step.problems, problem.count()) << step.state;
    }
    EXPECT_FALSE(ce->isDiscovering());
}

TEST_F(CatalogueBridgeTest, EventUpdateComparesIdsNotCounts)
{
    initialService("One", 1);
    initialService("Two", 2);
    start();
    // Connected after start(), so signals of the first fill do not count and the direct call below
    // starts from 0.
    QSignalSpy updated(ce.get(), &CeHandler::signal_pluginContentUpdated);
    const int two = ce->activeServices()->getObjectAt(1)->getId();
    ce->slot_eventUpdate();
    EXPECT_EQ(0, updated.count()) << "nothing changed";
    // One service swapped for another: the same count.
    addService("Three", 3);
    call("orvane_btp_drop_service", two);
    settle();
    ASSERT_EQ(QStringList({"One", "Three"}), titles(ce->activeServices()));
    ce->slot_eventUpdate();
    // At least one and not exactly one, because the spy also collects what was signalled while
    // settle() handled the swap.
    EXPECT_GE(updated.count(), 1);
}

TEST_F(CatalogueBridgeTest, ChannelListSurvivesSaveAndRestart)
{
    // The names cover what makes poor settings keys: letters outside ASCII, a slash, which
    // QSettings reads as a group separator, and one name used twice.
    initialService("Yle TV1", 1);
    initialService("Käänteinen ü", 2);
    initialService("A/B", 3);
    initialService("Dup", 4);
    initialService("Dup", 5);
    start();
    ASSERT_EQ(5, ce->getAllServices()->count());
    Tag *active = TagFactory::getInstance()->getTag("Active", "Active", "");
    // Hiding a service means taking the Active tag off it. It leaves the active group but stays in
    // the group of all services.
    serviceNamed(ce->getAllServices(), "A/B")->removeTag(active);
    // The viewer numbered Yle TV1; the others keep the broadcaster's numbers.
    Service *yle = serviceNamed(ce->getAllServices(), "Yle TV1");
    yle->setChannelNumber(9);
    // The mark is what gets the number stored. An unmarked service has the broadcaster's number,
    // which is left out of the file so that a later change by the broadcaster takes effect.
    OvServices::setViewerNumbered(yle, true);
    ce->slot_saveSettings();

    // Keyed by service identity: the two services named Dup keep apart.
    auto key = [this](const char *group, const char *name, int nth = 0) {
        QVector<Service *> named;
        for (MediaObject *object : ce->getAllServices()->snapshot())
            if (object->getTitle() == QString::fromUtf8(name))
                named << dynamic_cast<Service *>(object->getAvContent());
        return QStringLiteral("%1/%2").arg(group, OvServices::settingsKey(named.value(nth)));
    };
    // QSettings objects for the same file in one process share their contents, so this one sees
    // what the handler has just saved.
    QSettings file(folder.file("data/channels.ini"), QSettings::IniFormat);
    EXPECT_EQ(9, file.value(key("channelorder", "Yle TV1")).toInt());
    EXPECT_EQ(0, file.value(key("active", "A/B")).toInt());
    EXPECT_EQ(1, file.value(key("active", "Käänteinen ü")).toInt());
    EXPECT_NE(key("active", "Dup", 0), key("active", "Dup", 1));
    EXPECT_EQ(1, file.value(key("active", "Dup", 1)).toInt());
    EXPECT_FALSE(file.contains(key("channelorder", "Dup", 0))) << "the broadcaster's number is not stored";
    EXPECT_FALSE(file.contains("channelorder/Yle TV1")) << "no key by name";

    restart();
    // Channels 2, 4 and 5 keep their places, Yle TV1 moves from 1 to the end with its stored
    // number 9, and A/B with number 3 is missing because it was hidden.
    EXPECT_EQ(QStringList({"Käänteinen ü", "Dup", "Dup", "Yle TV1"}), titles(ce->activeServices()));
    EXPECT_EQ(5, ce->getAllServices()->count());
    EXPECT_EQ(9, serviceNamed(ce->activeServices(), "Yle TV1")->getChannelNumber());
    EXPECT_EQ(nullptr, serviceNamed(ce->activeServices(), "A/B"));
    EXPECT_NE(nullptr, serviceNamed(ce->getAllServices(), "A/B"));
}

// A channels.ini of older versions, keyed by name, is still read.
TEST_F(CatalogueBridgeTest, NameKeyedChannelListIsStillRead)
{
    initialService("One", 1);
    initialService("Two", 2);
    {
        // The inner block matters: the destructor writes the file out before the engine starts and
        // reads it.
        QSettings old(folder.file("data/channels.ini"), QSettings::IniFormat);
        old.setValue("channelorder/One", 7);
        old.setValue("active/Two", 0);
    }
    start();
    EXPECT_EQ(QStringList({"One"}), titles(ce->activeServices()));
    // Both kinds of entry must be honoured: One takes 7 instead of the broadcaster's 1, and the 0
    // stored for Two keeps it out of the active group.
    EXPECT_EQ(7, serviceNamed(ce->activeServices(), "One")->getChannelNumber());
}

TEST_F(CatalogueBridgeTest, ProgrammeSearchPassesTheWholeTextAndKeepsToTheChannelList)
{
    initialService("One", 1);
    initialService("Hidden", 2);
    // The temporary is destroyed at the end of the statement, which writes the file before start()
    // reads it.
    QSettings(folder.file("data/channels.ini"), QSettings::IniFormat).setValue("active/Hidden", 0);
    start();
    ASSERT_EQ(QStringList({"One"}), titles(ce->activeServices()));
    // Looked up among all services, since Hidden is not in the active group and serviceNamed()
    // would give null there.
    const int one = static_cast<int>(serviceNamed(ce->getAllServices(), "One")->getObjectId());
    const int hidden = static_cast<int>(serviceNamed(ce->getAllServices(), "Hidden")->getObjectId());
    auto addProgram = symbol<int (*)(int, const char *)>(library, "orvane_btp_add_program");
    auto lastSearch = [this](QString *text) {
        char buffer[256] = {};
        const int count = symbol<int (*)(char *, size_t)>(library, "orvane_btp_last_search")(buffer, sizeof buffer);
        *text = QString::fromUtf8(buffer);
        return count;
    };
    ASSERT_NE(0, addProgram(one, "Evening News"));
    ASSERT_NE(0, addProgram(one, "Morning Show"));
    ASSERT_NE(0, addProgram(one, "Uutiset äänellä"));
    // The hidden service gets a title that contains the first search text. The plug-in can match
    // it, but the result must leave it out.
    ASSERT_NE(0, addProgram(hidden, "Evening News Late"));
    call("orvane_btp_notify_program", one);
    call("orvane_btp_notify_program", hidden);
    settle();
    // The channel list takes the programmes in its update pass; one now.
    ce->activeServices()->slot_updateTask();
    // Makes sure the programme objects exist before the cases run; otherwise an empty result below
    // could pass for the wrong reason.
    ASSERT_EQ(1, ce->findPrograms("Morning Show").size());

    struct Case {
        const char *text;
        QStringList titles;
    };
    const Case cases[] = {
        {"Evening News", {"Evening News"}},  // the hidden service's match gives no object
        {"Show", {"Morning Show"}},
        {"äänellä", {QString::fromUtf8("Uutiset äänellä")}},
        {"News Show", {}},  // one word, not two
        {"Weather", {}},
    };
    for (const Case &c : cases) {
        const QList<OvProgram *> found = ce->findPrograms(QString::fromUtf8(c.text));
        QStringList got;
        for (OvProgram *program : found) {
            got << program->getTitle();
            EXPECT_EQ("One", program->getParentList()->getTitle()) << c.text;
        }
        EXPECT_EQ(c.titles, got) << c.text;
        QString searched;
        // The same 1 is expected after each case, so this value does not add up over the searches.
        // The text must reach the plug-in unsplit, as "News Show" shows.
        EXPECT_EQ(1, lastSearch(&searched)) << c.text;
        EXPECT_EQ(QString::fromUtf8(c.text), searched);
    }

    // The notifier answers at once, also with nothing found.
    auto *find = static_cast<NtfBroadcastFind *>(
        ce->getPluginConfigurations()->first()->getNotifier(NtfBroadcastFind::TYPE_ID));
    ASSERT_NE(nullptr, find);
    QSignalSpy answered(find, &NtfBroadcastFind::signal_programsFound);
    find->slot_findPrograms("Weather");
    ASSERT_EQ(1, answered.size());
    EXPECT_TRUE(answered.first().at(0).value<QList<OvProgram *>>().isEmpty());
    EXPECT_EQ("Weather", answered.first().at(1).toString());

    // With the engine gone the search has to give an empty list, although the same text found a
    // programme before.
    ce->quit();
    EXPECT_TRUE(ce->findPrograms("Evening News").isEmpty());
}

TEST_F(CatalogueBridgeTest, RestartMakesNewHandlersAndGroupsSignalAgain)
{
    initialService("One", 1);
    start();
    // After the restart this is just an address to compare with. The new plug-in may be allocated
    // at the same place, and then null is passed below instead, since the old address would name
    // the live plug-in.
    Plugin *first = plugin();
    restart();
    ASSERT_EQ(1, ce->broadcastHandlers().size());
    EXPECT_EQ(0, ce->indexOfPlugin(plugin()));
    EXPECT_FALSE(ce->isClosing());
    // Groups whose signals stayed blocked after the restart would still fill, but views connected
    // to them would no longer hear of changes.
    EXPECT_FALSE(ce->activeServices()->signalsBlocked());
    EXPECT_FALSE(ce->getAllServices()->signalsBlocked());
    EXPECT_EQ(QStringList({"One"}), titles(ce->activeServices()));
    // A state change of the plug-in gone with the old engine is dropped
    // without touching it.
    ce->slot_PluginStateChanged(first == plugin() ? nullptr : first, 2, 5, 0);
    ce->quit();
    EXPECT_TRUE(ce->isClosing());
    EXPECT_TRUE(ce->handlers().isEmpty());
    // After quit() the handler stays closed, and loadPlugins() refuses until initialize() has been
    // called again, as restart() does.
    EXPECT_FALSE(ce->loadPlugins());
}

TEST_F(CatalogueBridgeTest, DiscoverEmptiesGroupsAndStopsPlayback)
{
    initialService("One", 1);
    start();
    QSignalSpy stopped(ce.get(), &CeHandler::signal_stop);
    EXPECT_TRUE(ce->discover(std::string()));
    // Checked before settle(): stopping playback and emptying the groups happen inside the call,
    // without waiting for the plug-in.
    EXPECT_EQ(1, stopped.count());
    EXPECT_EQ(0, ce->activeServices()->count());
    EXPECT_TRUE(ce->broadcastHandlers().first()->isScanning());
    // The discovering state is reported from the plug-in's thread, so it is looked at only after
    // this. Cancelling, in contrast, must show its effect as soon as the call returns.
    settle();
    EXPECT_TRUE(ce->isDiscovering());
    EXPECT_TRUE(ce->cancelDiscover());
    EXPECT_FALSE(ce->isDiscovering());
}

TEST_F(CatalogueBridgeTest, EmptyDataFolderFallsBackToApplicationData)
{
    const QString home = folder.file("home");
    QDir().mkpath(home);
    // Moves the standard application data location into the scratch folder, so the fallback does
    // not touch the real one of the user running the tests. It has to be set before start().
    qputenv("XDG_DATA_HOME", home.toLocal8Bit());
    VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", QString(), false);
    start();
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(expected + "/channels.ini", ce->channelSettings()->fileName());
    // Dropped while the variable still holds, so anything written on closing goes to the scratch
    // folder too.
    ce.reset();
    qunsetenv("XDG_DATA_HOME");
}


// ---- Broadcast playback over the plug-in's fake players ----

class BroadcastPlaybackTest : public CatalogueBridgeTest
{
protected:
    void SetUp() override
    {
        CatalogueBridgeTest::SetUp();
        initialService("One", 1);
        initialService("Two", 2);
        start();
        service = ce->activeServices()->getObjectAt(0);
        control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(service));
        ASSERT_NE(nullptr, control);
        video = qobject_cast<PlaybackWidget *>(control->getVideoWidget());
        ASSERT_NE(nullptr, video);
        // Later expectations are worked out from this size: 800 by 600 for the player, 540 as
        // teletext height at scale 0.9, and 266 by 200 for the secondary picture.
        video->resize(800, 600);
    }
    // Counts the players made so far, including deleted ones. Directly after a call that makes a
    // player, players() - 1 is therefore its index, and it stays valid for info() after the player
    // is gone.
    int players() { return symbol<orvane_btp_count_fn>(library, "orvane_btp_player_count")(); }
    orvane_btp_player_info info(int index)
    {
        orvane_btp_player_info found{};
        symbol<orvane_btp_player_info_fn>(library, "orvane_btp_player_info")(index, &found);
        return found;
    }
    // Fires a player event from a thread of its own, as the middleware does.
    void fire(int index, int event)
    {
        // The join means that the control's callback has returned when fire() does. Whatever the
        // callback queued for the GUI thread still needs event processing.
        auto send = symbol<orvane_btp_player_fire_fn>(library, "orvane_btp_player_fire");
        std::thread([send, index, event] { send(index, event); }).join();
    }
    void timing(unsigned int duration, unsigned int bufferEnd, unsigned int position)
    {
        symbol<orvane_btp_player_timing_fn>(library, "orvane_btp_player_timing")(duration, bufferEnd, position);
    }

    MediaObject *service = nullptr;
    BroadCastPlayerControl *control = nullptr;
    PlaybackWidget *video = nullptr;
};

TEST_F(BroadcastPlaybackTest, SeekOnRecordingUsesTheReportedDuration)
{
    timing(3600, 3000, 100);
    ClipObject recording;
    // The library hands out an untyped pointer, and the cast is right only because that function
    // returns an AvContent.
    ASSERT_TRUE(recording.init(static_cast<AvContent *>(symbol<orvane_btp_plugin_fn>(library, "orvane_btp_add_recording")()), 0));
    QSignalSpy status(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStatus);
    control->play(&recording);
    const int player = players() - 1;
    ASSERT_TRUE(control->isStarted());
    fire(player, BTP_STARTED);
    // The status reaches the notifier through the event loop, so the test has to wait for it
    // before it can rely on the duration being known.
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.count() > 0; }, 10000));
    EXPECT_EQ(3600u, status.last().at(1).toUInt());

    struct Case {
        // In modes 1 and 2 this is a share of the duration in thousandths of a percent: 25000 of
        // 100000 of 3600 s is 900 s. Dividing the integers first would give 0. In mode 0 it is
        // seconds relative to the position 100, so 30 leads to 130 and -500 is held at 0.
        int value;
        int mode;
        // The seek and drag counts are totals over the cases so far, so the rows depend on their
        // order; a new row in the middle shifts those after it.
        int seeks;
        unsigned int seekTo;
        int drags;
        unsigned int dragTo;
    };
    const Case cases[] = {
        {50000, 1, 1, 1800, 0, 0},   // half of 3600 s, not 0
        {150000, 1, 2, 3000, 0, 0},  // clamped to 100 % and to the buffer end
        {-20, 1, 3, 0, 0, 0},
        {25000, 2, 3, 0, 1, 900},    // dragging
        {30, 0, 4, 130, 1, 900},     // relative to the position
        {-500, 0, 5, 0, 1, 900},
        {50000, 3, 5, 0, 1, 900},    // unknown mode: nothing
    };
    for (const Case &c : cases) {
        control->seek(c.value, c.mode);
        const orvane_btp_player_info now = info(player);
        EXPECT_EQ(c.seeks, now.seeks) << c.value << "/" << c.mode;
        // Dragging and the unknown mode make no seek, so last_seek would still hold the value of
        // an earlier row. After a wrong count the value is not compared either.
        if (c.seeks == now.seeks && c.mode != 3 && c.mode != 2) {
            EXPECT_EQ(c.seekTo, now.last_seek) << c.value << "/" << c.mode;
        }
        EXPECT_EQ(c.drags, now.drags);
        if (c.drags) {
            EXPECT_EQ(c.dragTo, now.last_drag);
        }
    }
}

TEST_F(BroadcastPlaybackTest, LiveServiceIgnoresSeekAndPause)
{
    control->play(service);
    const int player = players() - 1;
    // On a recording this call seeks; on a live service neither it nor pause() may reach the
    // player.
    control->seek(50000, 1);
    control->pause();
    control->resume();
    EXPECT_EQ(0, info(player).seeks);
    EXPECT_EQ(0, info(player).pauses);
}

TEST_F(BroadcastPlaybackTest, LateStartedOfAStoppedPlayerChangesNothing)
{
    QSignalSpy started(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStarted);
    QSignalSpy status(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStatus);
    control->play(service);
    const int first = players() - 1;
    control->stop();
    EXPECT_EQ(1, info(first).stops);
    EXPECT_EQ(1, info(first).deleted);
    EXPECT_FALSE(control->isStarted());
    ASSERT_FALSE(status.isEmpty());
    // Stopping sends a last status of zeros, so displays do not keep the position and duration of
    // the stopped item.
    EXPECT_EQ(QVariantList({0u, 0u, 0u, 0u}), status.last());
    // Taken after the stop, so the late event has to leave exactly this number unchanged.
    const int reports = started.count();

    fire(first, BTP_STARTED);
    QCoreApplication::processEvents();
    EXPECT_FALSE(control->isPlaying());
    EXPECT_EQ(reports, started.count());

    // Zapping: the earlier player's events no longer count.
    control->play(service);
    const int second = players() - 1;
    control->play(ce->activeServices()->getObjectAt(1));
    const int third = players() - 1;
    fire(second, BTP_STARTED);
    EXPECT_FALSE(control->isPlaying());
    // No events are processed between this and the check: the playing flag changes within the
    // callback, on the thread that fires it.
    fire(third, BTP_STARTED);
    EXPECT_TRUE(control->isPlaying());
    // An error from the replaced player must not end the playback of the current one.
    fire(second, BTP_ERROR);
    EXPECT_TRUE(control->isPlaying());
}

TEST_F(BroadcastPlaybackTest, StartedAppliesTheWidgetSize)
{
    control->play(service);
    const int player = players() - 1;
    EXPECT_EQ(1, info(player).size_count);
    fire(player, BTP_STARTED);
    // One size is set by play() and a second after the start. The second comes by way of the GUI
    // thread, hence the wait instead of a direct check.
    ASSERT_TRUE(QTest::qWaitFor([&] { return info(player).size_count == 2; }, 10000));
    EXPECT_EQ(800u, info(player).width);
    EXPECT_EQ(600u, info(player).height);
}

TEST_F(BroadcastPlaybackTest, TeletextPicturesAreReleasedOnceAndImagedOnlyWhileShown)
{
    control->setTeletextScale(0.9f);
    video->show();
    QCoreApplication::processEvents();
    control->play(service);
    fire(players() - 1, BTP_STARTED);
    EXPECT_FALSE(control->toggleTeletext(nullptr, 0)) << "no item, no teletext player";
    ASSERT_TRUE(control->toggleTeletext(service, 0));
    // Teletext runs on a player of its own, kind 1, made after the video player, so the last index
    // is now this one.
    const int teletext = players() - 1;
    ASSERT_EQ(1, info(teletext).kind);
    auto picture = symbol<orvane_btp_picture_fn>(library, "orvane_btp_teletext_picture");
    auto sent = symbol<orvane_btp_count_fn>(library, "orvane_btp_pictures_sent");
    auto released = symbol<orvane_btp_count_fn>(library, "orvane_btp_pictures_released");
    QSignalSpy images(control, &BroadCastPlayerControl::signal_updateTeletextImage);

    std::thread([&] { picture(teletext, 1558, 1225); }).join();
    // Counted without processing events, because the spy records on the thread that emits. The
    // widget takes the picture only when the GUI thread runs, as the size check below shows.
    ASSERT_EQ(1, images.count());
    EXPECT_EQ(QSize(686, 540), images.first().first().value<QImage>().size());
    QCoreApplication::processEvents();
    EXPECT_EQ(QSize(686, 540), video->teletextSize());

    EXPECT_FALSE(control->toggleTeletext(service, 0));
    std::thread([&] { picture(teletext, 1558, 1225); }).join();
    EXPECT_EQ(1, images.count()) << "hidden: released without an image";

    // Pictures at 10 Hz from the decoder's thread while the viewer toggles.
    std::atomic<bool> done{false};
    // Twenty pictures take about two seconds while the other loop toggles every 70 ms, so the
    // switching falls at changing points between and during pictures.
    std::thread decoder([&] {
        for (int i = 0; i < 20; ++i) {
            picture(teletext, 1558, 1225);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        done = true;
    });
    while (!done) {
        control->toggleTeletext(service, 0);
        // Waits with the event loop running, so queued images are delivered while teletext is
        // switched on and off.
        QTest::qWait(70);
    }
    // All pictures have been sent before stop() and before the counts are compared.
    decoder.join();
    control->stop();
    QCoreApplication::processEvents();
    // A picture kept would leave fewer releases than pictures, and one released twice would give
    // more.
    EXPECT_EQ(sent(), released());
    EXPECT_FALSE(control->isTeletextActive());
    EXPECT_EQ(1, info(teletext).deleted);
}

TEST_F(BroadcastPlaybackTest, SecondaryPlayerTogglesOnAndOff)
{
    control->play(service);
    QWidget *pip = control->toggleSecondaryPlayer(ce->activeServices()->getObjectAt(1), nullptr);
    ASSERT_NE(nullptr, pip);
    // A third of the video widget each way: 800 / 3 cut to 266, and 600 / 3 = 200.
    EXPECT_EQ(QSize(266, 200), pip->size());
    EXPECT_EQ(ce->activeServices()->getObjectAt(1)->getAvContent(), control->getPlayingContent(pip));
    EXPECT_EQ(service->getAvContent(), control->getPlayingContent(video));
    // With a secondary player active a null item switches it off, and null is returned because no
    // widget remains.
    EXPECT_EQ(nullptr, control->toggleSecondaryPlayer(nullptr, nullptr));
    EXPECT_EQ(2, info(players() - 1).kind);
    EXPECT_EQ(1, info(players() - 1).deleted);
}

TEST_F(BroadcastPlaybackTest, MuteWithoutPlayerStillNotifies)
{
    QSignalSpy muted(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_muteStatusChanged);
    control->toggleMute();
    ASSERT_EQ(1, muted.count());
    EXPECT_TRUE(muted.first().first().toBool());
    control->play(nullptr);
    // Neither muting nor playing a null item may create a player, so the count has stayed at 0 for
    // the whole test.
    EXPECT_EQ(0, players());
}

TEST(BroadcastPlayerControlValues, TimeShiftWindowAndTeletextScale)
{
    // The length is raised to the next of 120, 600, 3600 and 7200, a length equal to a step stays
    // there, and above 7200 it is returned unchanged.
    const std::pair<unsigned int, unsigned int> windows[] = {
        {100, 120}, {121, 600}, {600, 600}, {601, 3600}, {3601, 7200}, {7201, 7201}};
    for (const auto &w : windows)
        EXPECT_EQ(w.second, BroadCastPlayerControl::timeShiftWindow(w.first)) << w.first;
    // The multiplier is a percentage held between 0 and 100, so 150 gives 1.0 and -3 gives 0.
    EXPECT_FLOAT_EQ(1.0f, BroadCastPlayerControl::scaleFromMultiplier(150));
    EXPECT_FLOAT_EQ(0.0f, BroadCastPlayerControl::scaleFromMultiplier(-3));
    EXPECT_FLOAT_EQ(0.9f, BroadCastPlayerControl::scaleFromMultiplier(90));
    // Scale 0 fits a large page into the widget and never enlarges a small one.
    QImage page(1558, 1225, QImage::Format_RGB32);
    // The height is 0.9 * 600 = 540 and the width keeps the proportions: 1558 * 540 / 1225 =
    // 686.8, cut to 686. With the full 600 the width is 763.
    EXPECT_EQ(QSize(686, 540), BroadCastPlayerControl::teletextImage(page, QSize(800, 600), 0.9f).size());
    EXPECT_EQ(QSize(763, 600), BroadCastPlayerControl::teletextImage(page, QSize(800, 600), 0.0f).size());
    QImage small(400, 300, QImage::Format_RGB32);
    EXPECT_EQ(QSize(400, 300), BroadCastPlayerControl::teletextImage(small, QSize(800, 600), 0.0f).size());
}

// ---- Receiver selection ----

TEST(ReceiverLines, BuildAndParseRoundTrip)
{
    for (int type = 1; type <= 5; ++type) {
        ReceiverInfo receiver;
        receiver.type = static_cast<ReceiverType>(type);
        // The name holds a comma and quotes, so a parser that cuts at the first comma would lose
        // half of it.
        receiver.name = "Tuner, \"one\"";
        receiver.instanceId = "id-" + std::to_string(type);
        const QString line = ReceiverHandler::displayLine(receiver);
        const ReceiverHandler::Selection parsed = ReceiverHandler::parseLine(line);
        EXPECT_EQ(type, parsed.type) << qPrintable(line);
        EXPECT_EQ(receiver.name, parsed.name);
        EXPECT_EQ(receiver.instanceId, parsed.id);
    }
    // A type outside 1 to 5 still gets a line that can be shown, but the way back is lossy: the
    // label Unknown parses as 0.
    ReceiverInfo odd;
    odd.type = static_cast<ReceiverType>(7);
    odd.name = "Box";
    odd.instanceId = "9";
    EXPECT_EQ(QStringLiteral("Box, type = Unknown, id = 9"), ReceiverHandler::displayLine(odd));
    EXPECT_EQ(0, ReceiverHandler::parseLine(ReceiverHandler::displayLine(odd)).type);

    struct Case {
        const char *line;
        int type;
        const char *name;
        const char *id;
    };
    // Labels are matched exactly, so dvb-t gives type 0 while name and id are still taken. A
    // missing id gives an empty one, a line without a type part is all name, and of two ids the
    // first counts.
    const Case cases[] = {
        {"Box, type = DVB-S, id = ", 3, "Box", ""},
        {"Box, type = DVB-S", 3, "Box", ""},
        {"just a name", 0, "just a name", ""},
        {"Box, type = dvb-t, id = 1", 0, "Box", "1"},
        {"Box, type = ATSC, id = 1, id = 2", 4, "Box", "1"},
    };
    for (const Case &c : cases) {
        const ReceiverHandler::Selection parsed = ReceiverHandler::parseLine(QString::fromLatin1(c.line));
        EXPECT_EQ(c.type, parsed.type) << c.line;
        EXPECT_EQ(c.name, parsed.name) << c.line;
        EXPECT_EQ(c.id, parsed.id) << c.line;
    }
}

TEST(ReceiverLines, ListsFromTheCatalogueThreadReachTheNotifier)
{
    ReceiverHandler handler;
    EXPECT_FALSE(handler.listReceivers()) << "no control";
    EXPECT_FALSE(handler.selectReceiver(QStringLiteral("Box, type = DVB-T, id = 1")));
    // Made with the handler as argument and before the list is sent, so that the list has a
    // notifier to go to.
    NtfReceiverImpl notifier(&handler);
    QSignalSpy found(&notifier, &NtfReceiver::signal_receiversFound);
    std::vector<ReceiverInfo> receivers(3);
    const char *names[] = {"A", "B", "C"};
    for (size_t i = 0; i < receivers.size(); ++i) {
        receivers[i].type = RECEIVER_TYPE_DVBT;
        receivers[i].name = names[i];
        receivers[i].instanceId = std::to_string(i);
        // B and C are both marked, so the expected B shows that the first marked receiver wins and
        // not the last.
        receivers[i].selected = i > 0;
    }
    // The references captured here stay valid because the thread is joined within the statement.
    // The signal itself arrives later, through the event loop.
    std::thread([&] { handler.notifyReceiversList(receivers); }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.count() == 1; }, 10000));
    EXPECT_EQ(QStringList({"A, type = DVB-T, id = 0", "B, type = DVB-T, id = 1", "C, type = DVB-T, id = 2"}),
              found.first().first().toStringList());
    EXPECT_EQ(QStringLiteral("B, type = DVB-T, id = 1"), notifier.selectedReceiverName()) << "the first selected";
}

TEST_F(CatalogueBridgeTest, ReceiverSelectionReachesTheDevice)
{
    start();
    ReceiverHandler *handler = ce->broadcastHandlers().first()->getReceiverHandler();
    ASSERT_NE(nullptr, handler);
    ASSERT_NE(nullptr, handler->control());
    EXPECT_TRUE(handler->selectReceiver(QStringLiteral("Tuner A, type = DVB-C, id = 7")));
    int type = 0;
    // The control function is given no buffer size, so the text and its terminating zero must fit
    // in these 300 characters.
    char name[300] = {};
    char id[300] = {};
    EXPECT_GE(symbol<orvane_btp_receiver_request_fn>(library, "orvane_btp_receiver_request")(&type, name, id), 1);
    // The label DVB-C from the line has become type 2 again on its way to the device.
    EXPECT_EQ(2, type);
    EXPECT_STREQ("Tuner A", name);
    EXPECT_STREQ("7", id);
    // The label Unknown parses as 0, so the request is turned down although name and id are
    // complete.
    EXPECT_FALSE(handler->selectReceiver(QStringLiteral("Tuner A, type = Unknown, id = 7"))) << "type 0 is refused";
}

} // namespace
