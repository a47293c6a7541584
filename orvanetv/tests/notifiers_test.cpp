/*
 * Tests notifiers, their configuration container and cross-thread calls against fake handlers that
 * log requests and return fixed answers. A test calls a notifier and reads the fake's log, or
 * emits the fake's signal and watches what the notifier sends on. Calls made on the test's own
 * thread show their result at once. In the thread tests a worker calls the notifier, is joined,
 * and the GUI thread must then run its event queue before signals are counted. Catalogue and
 * plug-in objects are stood for by addresses alone, so code under test may compare and pass them
 * on but not look inside.
 */
#include "orvanetv/action.h"
#include "orvanetv/input_event_notifier.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/thread_hand_over.h"
#include "orvanetv/variable_handler.h"

#include "gui_test_support.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Stand-ins for catalogue and model objects: only their addresses matter.
template <typename T>
T *token(char &storage)
{
    // The result may be compared, stored and handed back, but never dereferenced: there is only
    // one char behind it, not a T.
    return reinterpret_cast<T *>(&storage);
}

// Separate variables have separate addresses, which is what makes each token a different object.
// pluginGone is the one that no fake lists, so it plays a plug-in that has been unloaded.
char objectA, objectB, listA, pluginA, pluginB, pluginGone, contentA;

// Must be called on the GUI thread, because processEvents only handles the events of the thread
// that calls it.
void drainEvents()
{
    // Everything posted before this call is delivered by it.
    QCoreApplication::processEvents();
    // The second pass gives events posted by handlers during the first one their turn as well.
    QCoreApplication::processEvents();
}

// Logs each request as a word in calls, so a test can compare both which requests arrived and
// their order. The object table is used from a worker and from the GUI thread, hence the mutex
// around every access to it.
class FakeRecorder : public RecorderHandlerServant
{
public:
    bool isRecorderReady() override { return ready; }
    void requestTimedRecord(const QString &name, ulong, ulong, MediaList *) override { calls << "timed " + name; }
    void requestRecord(MediaList *, MediaObject *) override { calls << "record"; }
    void requestModifyScheduling(ClipObject *, ulong, ulong, const QString &) override { calls << "modify"; }
    void requestTimeShift(MediaObject *) override { calls << "timeshift"; }
    void requestRecordStop(MediaList *, MediaObject *) override { calls << "stop"; }
    // Searches the table by value, since it is keyed by id. An unknown object gives 0, which is no
    // key in the table, so objectForId(0) then gives null.
    quint64 objectId(MediaObject *object) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto &entry : objects) {
            if (entry.second == object)
                return entry.first;
        }
        return 0;
    }
    // Null for an erased id is how a late caller learns that the object has gone, without touching
    // the old pointer.
    MediaObject *objectForId(quint64 id) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : it->second;
    }
    // Plays the deletion of an object: afterwards its id resolves to null and its pointer gives id
    // 0.
    void forget(quint64 id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        objects.erase(id);
    }

    bool ready = false;
    QStringList calls;
    std::mutex mutex;
    // objectA has id 1 and objectB id 2, so forget(2) removes B and leaves A.
    std::map<quint64, MediaObject *> objects{{1, token<MediaObject>(objectA)}, {2, token<MediaObject>(objectB)}};
};

class FakeInput : public InputHandlerServant
{
public:
    // Only pluginA has an events file. Any other plug-in gets an empty name, which the input test
    // uses for one that is added but maps nothing.
    QString getEventsFileName(Plugin *plugin) override
    {
        return plugin == token<Plugin>(pluginA) ? QStringLiteral("remote_events.properties") : QString();
    }
    void startListening(Plugin *) override { ++starts; }
    void stopListening(Plugin *) override {}
    int starts = 0;
};

class FakeReceiver : public ReceiverHandlerServant
{
public:
    // True here means only that the request was taken. The outcome is a separate signal that the
    // test emits itself, so it can be delayed or made to fail.
    bool selectReceiver(const QString &name) override
    {
        selected << name;
        return true;
    }
    void setAddress(const QString &, int) override {}
    // The increment both counts the call and makes the result true.
    bool listSelectedReceivers() override { return ++selectedLists > 0; }
    bool listReceivers() override { return ++lists > 0; }
    bool resetReceiversToDefaults() override { return true; }
    QStringList selected;
    int selectedLists = 0;
    int lists = 0;
};

// Plays handler and control in one object. Clearing withControl makes control() return null, which
// stands for a receiver that has no control interface.
class FakeWifi : public WifiReceiverHandlerServant, public WifiReceiverControlServant
{
public:
    WifiReceiverControlServant *control() override { return withControl ? this : nullptr; }
    QString receiverName() override { return QStringLiteral("box"); }
    bool listNetworks() override { ++networkLists; return true; }
    bool selectReceiver(const QString &) override { return true; }
    void addAccessPoint(const QString &, int, const QString &) override {}
    void deleteAccessPoint(const QString &) override {}
    void setAddress(const QString &, int) override {}
    void startServiceDiscovery() override {}
    void getServiceDiscoveryInfo() override {}
    // Just one feature is supported, so a test can see a yes and a no from the same fake.
    bool isFeatureSupported(int feature) override { return feature == NETWORK_LIST; }
    bool getConfiguration() override { return true; }
    void setIdleTimeout(int seconds) override { idle = seconds; }
    void setUsbNetworkModeEnabled(bool) override {}
    bool withControl = true;
    int networkLists = 0;
    // Starts at a value the test never sets, so an idle time that was passed on cannot be mistaken
    // for the initial one.
    int idle = -1;
};

class FakeStreaming : public StreamingHandlerServant
{
public:
    void updateCePlaylists() override { ++updates; }
    PlaylistObject *searchClips(const QStringList &keywords, int count) override
    {
        searched = keywords;
        searchedCount = count;
        return nullptr;
    }
    QList<PlaylistObject *> getPlaylistsByRole(int) override { return {}; }
    // Only objectA has a title. The empty answer for other objects drives the search into its
    // fallback keyword.
    QString titleOf(MediaObject *object) override
    {
        return object == token<MediaObject>(objectA) ? QStringLiteral("News") : QString();
    }
    int updates = 0;
    QStringList searched;
    int searchedCount = 0;
};

class FakeSocial : public SocialMediaHandlerServant
{
public:
    void recommendSocialMedia(void *plugin, AvContent *content) override { recommended.push_back({plugin, content}); }
    void startSocialMediaLogin(void *, const std::string &text) override { logins << QString::fromStdString(text); }
    void finalizeSocialMediaLogin(void *, const std::string &text) override { logins << QString::fromStdString(text); }
    // The live plug-ins. pluginGone is left out, so a request carrying its token must not reach
    // the login or recommend methods.
    QList<void *> getSocialMediaPlugins() override { return {&pluginA, &pluginB}; }
    std::string pluginName(void *plugin) override { return plugin == &pluginA ? "Chirp" : "Faces"; }
    // pluginB is listed but not available, which keeps being loaded and being available apart.
    bool isAvailable(void *plugin) override { return plugin == &pluginA; }
    std::string userId(void *) override { return "user"; }
    std::string userText(void *) override { return "text"; }
    QList<SocialMediaRecommendation> getRecommendations(AvContent *) override { return recommendations; }
    MediaObject *currentObject(MediaList *) override { return current; }
    // Keeps the address, so a list passed through here can still be recognised by comparing
    // pointers.
    MediaObject *listAsObject(MediaList *list) override { return reinterpret_cast<MediaObject *>(list); }
    AvContent *avContent(MediaObject *) override { return token<AvContent>(contentA); }

    std::vector<std::pair<void *, AvContent *>> recommended;
    QStringList logins;
    QList<SocialMediaRecommendation> recommendations;
    MediaObject *current = nullptr;
};

class FakeCe : public CeHandlerServant
{
public:
    OvServices *getAllServices() override { return nullptr; }
    QList<OvProgram *> findPrograms(const QString &) override { return {}; }
};

// A consumer as view controls are written: finds notifiers by kind and id
// and connects uniquely, so a second hand-over adds nothing.
class Consumer : public QObject
{
    Q_OBJECT

public:
    // The fake view finds each notifier by configuration type 1 and notifier id, and skips the
    // connection if the search gives null. Qt::UniqueConnection needs a member function as the
    // slot: it cannot recognise a repeated lambda, so these must not be turned into lambdas.
    void configurationUpdated(const QList<BasePluginCfgObject *> &configurations)
    {
        if (auto *stats = findNotifier<NtfBroadcastStatistics>(configurations, 1, NtfBroadcastStatistics::TYPE_ID))
            connect(stats, &NtfBroadcastStatistics::signal_pluginStatusChange, this, &Consumer::onStatus,
                    Qt::UniqueConnection);
        if (auto *receiver = findNotifier<NtfReceiver>(configurations, 1, NtfReceiver::RECEIVER_TYPE_ID))
            connect(receiver, &NtfReceiver::signal_receiversFound, this, &Consumer::onReceivers,
                    Qt::UniqueConnection);
    }
    int statusCalls = 0;
    int receiverCalls = 0;

public slots:
    void onStatus(int) { ++statusCalls; }
    void onReceivers(QStringList) { ++receiverCalls; }
};

} // namespace

// Notifiers are looked up by type id in the order they were added. With two of id 1 in the list,
// the earlier one is returned.
TEST(PluginCfgObject, FreshObjectAndNotifierList)
{
    BasePluginCfgObject object;
    EXPECT_EQ(object.getName(), QStringLiteral("NONAME"));
    EXPECT_EQ(object.getTitle(), QString(QChar(0xff)));
    EXPECT_EQ(object.getType(), 0);
    EXPECT_EQ(object.getNotifier(1), nullptr);

    NtfBroadcastStatistics first, second;
    NtfPlayerStatus player;
    object.addNotifier(&first);
    object.addNotifier(&player);
    object.addNotifier(&second);
    EXPECT_EQ(object.getNotifier(1), &first);
    EXPECT_EQ(object.getNotifier(7), &player);
    EXPECT_EQ(object.getNotifier(19), nullptr);

    NtfReminder absent;
    // Removing a notifier that was never added reports false and leaves all three entries in
    // place.
    EXPECT_FALSE(object.removeNotifier(&absent));
    EXPECT_EQ(object.getNotifiers()->size(), 3);
    // The same pointer may be in the list twice. The list is now first, player, second, first;
    // removing first takes out the front entry only, leaving player, second, first, and so id 1
    // now finds second.
    object.addNotifier(&first);
    EXPECT_TRUE(object.removeNotifier(&first));
    EXPECT_EQ(*object.getNotifiers(), (QList<AbstractNotifier *>{&player, &second, &first}));
    EXPECT_EQ(object.getNotifier(1), &second);

    // A null entry is skipped, not called.
    object.addNotifier(nullptr);
    // No entry has id 54, so the search has to walk the whole list and pass the null at its end.
    EXPECT_EQ(object.getNotifier(54), nullptr);
}

// Both receivers report the same name and can be cast to the same interface, so only the type id,
// 19 or 23, tells them apart.
TEST(PluginCfgObject, ReceiverIdsShareOneInterface)
{
    FakeReceiver receiverHandler;
    FakeWifi wifiHandler;
    NtfReceiverImpl receiver(&receiverHandler);
    NtfWifiReceiverImpl wifi(&wifiHandler);
    BasePluginCfgObject object;
    object.setType(1);
    object.addNotifier(&receiver);
    object.addNotifier(&wifi);
    AbstractNotifier *a = object.getNotifier(19);
    AbstractNotifier *b = object.getNotifier(23);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(a->name(), QStringLiteral("NtfReceiver"));
    EXPECT_EQ(b->name(), QStringLiteral("NtfReceiver"));
    EXPECT_NE(qobject_cast<NtfReceiver *>(b), nullptr);
}

// The settings object comes first and has no notifiers, so the consumer must go on to the second
// object in the list to find them.
TEST(PluginCfgObject, ListHandedOverTwiceConnectsOnce)
{
    FakeReceiver receiverHandler;
    NtfBroadcastStatistics stats;
    NtfReceiverImpl receiver(&receiverHandler);
    BasePluginCfgObject settings, broadcast;
    settings.setType(6);
    broadcast.setType(1);
    broadcast.addNotifier(&stats);
    broadcast.addNotifier(&receiver);
    const QList<BasePluginCfgObject *> list{&settings, &broadcast};

    Consumer consumer;
    consumer.configurationUpdated(list);
    consumer.configurationUpdated(list);
    // One notification after two hand-overs: a doubled connection would show as a count of 2.
    stats.notifyPluginStatusChange(3);
    emit receiverHandler.signal_notifyReceiversList({"a"}, QString());
    EXPECT_EQ(consumer.statusCalls, 1);
    EXPECT_EQ(consumer.receiverCalls, 1);
}

TEST(Notifiers, BroadcastStatisticsStatus)
{
    NtfBroadcastStatistics stats;
    QSignalSpy spy(&stats, &NtfBroadcastStatistics::signal_pluginStatusChange);
    EXPECT_EQ(stats.pluginStatus(), 0);
    // Sent from the GUI thread, so the status and the signal can both be checked on the next lines
    // without running the event queue.
    stats.notifyPluginStatusChange(3);
    EXPECT_EQ(stats.pluginStatus(), 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    // The name is compared letter by letter and has a capital C that the class name lacks.
    // Deriving the text from the class name would break this check.
    EXPECT_EQ(stats.name(), QStringLiteral("NtfBroadCastStatistics"));
}

// While the handler is not ready, all five requests are dropped silently: nothing is logged by the
// fake and no error signal is sent.
TEST(Notifiers, RecorderRequestsOnlyWhileReady)
{
    FakeRecorder handler;
    NtfRecorderImpl recorder(&handler);
    QSignalSpy errors(&recorder, &NtfRecorder::signal_error);
    recorder.requestRecord(nullptr, token<MediaObject>(objectA));
    recorder.requestTimedRecord("x", 1, 2, nullptr);
    recorder.requestTimeShift(nullptr);
    recorder.requestRecordStop(nullptr, nullptr);
    recorder.requestModifyScheduling(nullptr, 1, 2, "y");
    EXPECT_FALSE(recorder.isRecorderAvailable());
    EXPECT_TRUE(handler.calls.isEmpty());
    EXPECT_EQ(errors.count(), 0);

    handler.ready = true;
    recorder.requestRecord(nullptr, nullptr);
    recorder.requestTimedRecord("x", 1, 2, nullptr);
    recorder.requestTimeShift(nullptr);
    recorder.requestRecordStop(nullptr, nullptr);
    recorder.requestModifyScheduling(nullptr, 1, 2, "y");
    EXPECT_TRUE(recorder.isRecorderAvailable());
    // The order matches the five calls above, and the name "x" travels with the timed request.
    EXPECT_EQ(handler.calls, (QStringList{"record", "timed x", "timeshift", "stop", "modify"}));

    // A notifier without a handler counts as not available.
    NtfRecorderImpl without(nullptr);
    EXPECT_FALSE(without.isRecorderAvailable());
    without.requestRecord(nullptr, nullptr); // no crash, nothing to call
}

TEST(Notifiers, ReceiverSelectionAnswersLater)
{
    FakeReceiver handler;
    NtfReceiverImpl receiver(&handler);
    EXPECT_EQ(handler.selectedLists, 1); // asked at construction
    QSignalSpy selected(&receiver, &NtfReceiver::signal_receiverSelected);

    // The second argument names the current receiver, and the notifier takes it over.
    emit handler.signal_notifySelectedReceiversList({"old", "new"}, "old");
    EXPECT_EQ(receiver.selectedReceiverName(), QStringLiteral("old"));
    // The answer is false although the fake returned true, and the name stays "old": a caller must
    // wait for the signal to learn the outcome.
    EXPECT_FALSE(receiver.selectReceiver("new"));
    EXPECT_EQ(handler.selected, QStringList{"new"});
    EXPECT_EQ(receiver.selectedReceiverName(), QStringLiteral("old"));
    // A failed answer keeps the old name but does not forget the requested one, because the
    // successful answer below still switches to "new" with no second request.
    emit handler.signal_notifyReceiverSelected(false, false);
    EXPECT_EQ(receiver.selectedReceiverName(), QStringLiteral("old"));
    emit handler.signal_notifyReceiverSelected(true, true);
    EXPECT_EQ(receiver.selectedReceiverName(), QStringLiteral("new"));
    // Both answers were sent on, the failed one included, with the two flags unchanged.
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1), (QList<QVariant>{true, true}));

    // An empty selected name keeps the current one.
    QSignalSpy found(&receiver, &NtfReceiver::signal_receiversFound);
    emit handler.signal_notifyReceiversList({"a", "b"}, QString());
    EXPECT_EQ(receiver.selectedReceiverName(), QStringLiteral("new"));
    ASSERT_EQ(found.count(), 1);
    EXPECT_TRUE(receiver.resetReceiversToDefaults());
    EXPECT_EQ(receiver.typeId(), 19);
}

TEST(Notifiers, WifiReceiverDefaultsAndControl)
{
    FakeWifi handler;
    NtfWifiReceiverImpl wifi(&handler);
    EXPECT_EQ(wifi.typeId(), 23);
    // The request reaches the handler, as the count shows, yet the result is false even though the
    // fake returned true.
    EXPECT_FALSE(wifi.listNetworks());
    EXPECT_EQ(handler.networkLists, 1);
    EXPECT_FALSE(wifi.resetReceiversToDefaults());
    wifi.requestReceivers(); // base: nothing
    EXPECT_TRUE(wifi.isNetworkListSupported());
    EXPECT_FALSE(wifi.isUsbNetworkModeSupported());
    EXPECT_TRUE(wifi.selectReceiver("x"));
    // The name is asked from the handler, so it is "box" and not the "x" that was just selected.
    EXPECT_EQ(wifi.selectedReceiverName(), QStringLiteral("box"));
    wifi.setIdleTimeout(30);
    EXPECT_EQ(handler.idle, 30);

    // From here control() gives null: feature and configuration queries answer false, and the idle
    // time of 60 is dropped, so the fake still holds 30.
    handler.withControl = false;
    EXPECT_FALSE(wifi.isNetworkListSupported());
    EXPECT_FALSE(wifi.requestConfiguration());
    wifi.setIdleTimeout(60);
    EXPECT_EQ(handler.idle, 30);

    QSignalSpy networks(&wifi, &NtfReceiver::signal_networksFound);
    wifi.notifyNetworksFound({"net"}, {2});
    ASSERT_EQ(networks.count(), 1);
    // The signal starts with a bool ahead of the data, and it is true for this call.
    EXPECT_TRUE(networks.at(0).at(0).toBool());
}

TEST(Notifiers, StreamingSearchKeywords)
{
    FakeStreaming handler;
    NtfStreamingImpl streaming(&handler);
    // The title of the object becomes the only keyword: objectA gives "News", while objectB has no
    // title and falls back to "Orvane".
    streaming.searchClips(nullptr, token<MediaObject>(objectA), 5);
    EXPECT_EQ(handler.searched, QStringList{"News"});
    streaming.searchClips(nullptr, token<MediaObject>(objectB), 7);
    EXPECT_EQ(handler.searched, QStringList{"Orvane"});
    EXPECT_EQ(handler.searchedCount, 7);

    orvane_test::MessageCapture capture;
    // Cleared first, so that an empty list below proves the null object never reached the handler.
    handler.searched.clear();
    EXPECT_EQ(streaming.searchClips(nullptr, nullptr, 5), nullptr);
    EXPECT_TRUE(handler.searched.isEmpty());
    ASSERT_EQ(capture.errors.size(), 1);
    EXPECT_TRUE(capture.errors.at(0).contains("NtfStreamingImpl::searchClips() - invalid service"));

    // Both methods end in the same handler call, hence two updates.
    streaming.updatePlaylists();
    streaming.refreshPlaylists();
    EXPECT_EQ(handler.updates, 2);
}

// Without a handler, language requests send no signal and a selected language is not remembered.
// Saving does not depend on the handler, so its signal still goes out.
TEST(Notifiers, SettingsWithoutHandlerAnswerNothing)
{
    NtfSettingsImpl settings;
    QSignalSpy audio(&settings, &NtfSettings::signal_audioLanguagesReceived);
    QSignalSpy save(&settings, &NtfSettings::signal_saveSettings);
    settings.requestAudioLanguages();
    settings.requestSubtitleLanguages();
    settings.slot_audioLanguageSelected("fin");
    EXPECT_EQ(audio.count(), 0);
    EXPECT_TRUE(settings.currentAudioLanguage().isEmpty());
    settings.requestSaveSettings();
    EXPECT_EQ(save.count(), 1);
    EXPECT_EQ(settings.optionGroupHandler(), nullptr);
}

TEST(Notifiers, FindProgramsAnswersBeforeReturning)
{
    FakeCe handler;
    NtfBroadcastFindImpl find(&handler);
    QSignalSpy spy(&find, &NtfBroadcastFind::signal_programsFound);
    find.slot_findPrograms("nothing matches");
    // Counted with no event processing in between, so the answer came during the call. An empty
    // result is still answered, with the search text alongside so the asker can match it.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).value<QList<OvProgram *>>().isEmpty());
    EXPECT_EQ(spy.at(0).at(1).toString(), QStringLiteral("nothing matches"));
}

TEST(Notifiers, SocialMediaSlots)
{
    FakeSocial handler;
    NtfSocialMediaStatusImpl social(&handler);
    // The slots are protected: screens reach them through connections, as here.
    QObject screen;
    QSignalSpy loaded(&social, &NtfSocialMediaStatus::signal_socialMediaPluginLoaded);
    // Calling by name goes through the meta-object, which ignores C++ access. The name and
    // argument types are only matched at run time, so renaming a slot compiles and fails here.
    ASSERT_TRUE(QMetaObject::invokeMethod(&social, "slot_getLoadedSocialMediaPlugins"));
    // One signal per listed plug-in, in list order; the first is pluginA and the second pluginB.
    ASSERT_EQ(loaded.count(), 2);
    EXPECT_EQ(loaded.at(0).at(1).toString(), QStringLiteral("Chirp"));
    EXPECT_TRUE(loaded.at(0).at(2).toBool());
    EXPECT_EQ(loaded.at(1).at(4).toString(), QStringLiteral("text"));

    // A stale plug-in token is not used.
    void *gone = &pluginGone;
    MediaList *list = token<MediaList>(listA);
    MediaObject *noObject = nullptr;
    // A true result says only that the slot was found and invoked. Whether the stale token was
    // refused is seen from the fake's empty logs below.
    ASSERT_TRUE(QMetaObject::invokeMethod(&social, "slot_startSocialMediaLogin", Q_ARG(void *, gone),
                                          Q_ARG(QString, "pin")));
    ASSERT_TRUE(QMetaObject::invokeMethod(&social, "slot_recommendSocialMedia", Q_ARG(void *, gone),
                                          Q_ARG(MediaList *, list), Q_ARG(MediaObject *, noObject)));
    EXPECT_TRUE(handler.logins.isEmpty());
    EXPECT_TRUE(handler.recommended.empty());
    // pluginB is not available but is listed, and that is enough for the login to be passed on.
    void *live = &pluginB;
    ASSERT_TRUE(QMetaObject::invokeMethod(&social, "slot_finalizeSocialMediaLogin", Q_ARG(void *, live),
                                          Q_ARG(QString, "pin")));
    EXPECT_EQ(handler.logins, QStringList{"pin"});

    // A list but no object: the list and a null object come back.
    SocialMediaRecommendation r;
    r.name = "ann";
    handler.recommendations = {r};
    // The signal has two overloads, so the wanted one must be picked by its argument types.
    QSignalSpy recommended(&social, QOverload<MediaList *, MediaObject *, QList<SocialMediaRecommendation>>::of(
                                        &NtfSocialMediaStatus::signal_notifySocialMediaRecommendations));
    ASSERT_TRUE(QMetaObject::invokeMethod(&social, "slot_getSocialMediaRecommendationsForProgram",
                                          Q_ARG(MediaList *, list), Q_ARG(MediaObject *, noObject)));
    ASSERT_EQ(recommended.count(), 1);
    EXPECT_EQ(recommended.at(0).at(0).value<MediaList *>(), list);
    EXPECT_EQ(recommended.at(0).at(1).value<MediaObject *>(), nullptr);
    EXPECT_EQ(recommended.at(0).at(2).value<QList<SocialMediaRecommendation>>().at(0).name,
              QStringLiteral("ann"));

    // No recommendations: nothing.
    handler.recommendations.clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(&social, "slot_getSocialMediaRecommendationsForProgram",
                                          Q_ARG(MediaList *, list), Q_ARG(MediaObject *, noObject)));
    EXPECT_EQ(recommended.count(), 1);
}

// ---- threads

namespace {

// googletest builds a new fixture for each test, so each gets its own folder. If the folder is not
// valid, the fatal check in SetUp keeps the test body from running.
class InputThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
    }
    void TearDown() override { ThemeHandler::destroyAll(); }
    orvane_test::ScratchFolder folder;
};

// Receives ownership of each action and deletes it, so type, thread and origin must be read before
// the delete. It needs no Q_OBJECT because it is connected through a member function pointer.
struct ActionLog : QObject
{
    void take(Action *action)
    {
        types << action->type();
        // Checks the thread the call runs on and also the one the action belongs to. Once false,
        // the flag stays false, so a single wrong action is enough to fail.
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread() &&
                      action->thread() == qApp->thread();
        origins << action->origin();
        delete action;
    }
    QList<int> types;
    QList<QObject *> origins;
    bool onGuiThread = true;
};

} // namespace

TEST_F(InputThreads, EventsFromAPluginThreadBecomeActionsOnTheGuiThread)
{
    FakeInput handler;
    NtfInputEventImpl input(&handler);
    EXPECT_FALSE(input.addInputPlugin(nullptr));
    ASSERT_TRUE(input.addInputPlugin(token<Plugin>(pluginA)));
    ASSERT_TRUE(input.addInputPlugin(token<Plugin>(pluginB))); // no events file name: maps nothing
    ActionLog log;
    QObject::connect(&input, &NtfInputEvent::signal_handleAction, &log, &ActionLog::take);

    orvane_test::MessageCapture capture;
    std::thread plugin([&] {
        input.handleInputEvent(token<Plugin>(pluginA), {INPUT_CH_UP, INPUT_UP}); // only the first counts
        input.handleInputEvent(token<Plugin>(pluginA), {});                      // nothing
        input.handleInputEvent(token<Plugin>(pluginGone), {INPUT_CH_UP});        // never added
        input.handleInputEvent(token<Plugin>(pluginB), {INPUT_CH_UP});           // maps nothing
        input.handleInputEvent(token<Plugin>(pluginA), {INPUT_NUMERIC_5});
        input.handleInputEvent(token<Plugin>(pluginA), {static_cast<InputPluginEvent>(41)}); // no template
    });
    // Joining first means that all six calls are finished, so the empty log shows they were queued
    // and not merely late.
    plugin.join();
    EXPECT_TRUE(log.types.isEmpty()); // nothing before the GUI thread runs
    drainEvents();
    // Two of the six calls give an action: INPUT_CH_UP becomes type 15 and INPUT_NUMERIC_5 type
    // 34, in the order they were sent.
    EXPECT_EQ(log.types, (QList<int>{15, 34}));
    EXPECT_TRUE(log.onGuiThread);
    EXPECT_EQ(log.origins, (QList<QObject *>{&input, &input}));
    // The events that led to no action were dropped without a warning or an error.
    EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
    EXPECT_TRUE(capture.errors.isEmpty());

    EXPECT_TRUE(input.startListening(token<Plugin>(pluginA)));
    EXPECT_EQ(handler.starts, 1);
    NtfInputEventImpl without(nullptr);
    EXPECT_FALSE(without.startListening(token<Plugin>(pluginA)));
}

TEST(NotifierThreads, RecorderObjectGoneBeforeTheGuiRunsGivesNoSignal)
{
    FakeRecorder handler;
    NtfRecorderImpl recorder(&handler);
    QList<MediaObject *> active;
    QList<bool> onGui;
    // Connected without a context object, so the lambda runs on whichever thread emits. That is
    // what lets it record the emitting thread; a context would move the call and hide the answer.
    QObject::connect(&recorder, &NtfRecorder::signal_recordingActive, [&](MediaObject *object) {
        active << object;
        onGui << (QThread::currentThread() == qApp->thread());
    });
    orvane_test::MessageCapture capture;
    std::thread worker([&] {
        recorder.notifyRecordingActive(token<MediaObject>(objectA));
        recorder.notifyRecordingActive(token<MediaObject>(objectB));
        // Runs on the worker after both notifications and before the join, so B is gone for
        // certain by the time the queue is run.
        handler.forget(2); // B is deleted before the GUI thread runs
    });
    worker.join();
    drainEvents();
    // A still resolves through its id and is signalled; id 2 now gives null, so B must not appear.
    EXPECT_EQ(active, (QList<MediaObject *>{token<MediaObject>(objectA)}));
    EXPECT_EQ(onGui, (QList<bool>{true}));
    EXPECT_TRUE(capture.warnings.isEmpty()) << capture.warnings.join('\n').toStdString();
}

TEST(NotifierThreads, NotifyFromAnyThreadEmitsOnTheGuiThread)
{
    NtfBroadcastStatistics stats;
    NtfPlayerStatus player;
    FakeSocial socialHandler;
    NtfSocialMediaStatusImpl social(&socialHandler);
    QList<bool> onGui;
    // Used below without a context object, so it too runs on the emitting thread and records that
    // one.
    auto record = [&] { onGui << (QThread::currentThread() == qApp->thread()); };
    QObject::connect(&stats, &NtfBroadcastStatistics::signal_statisticsUpdate, record);
    QObject::connect(&stats, &NtfBroadcastStatistics::signal_pluginStatusChange, record);
    QObject::connect(&player, &NtfPlayerStatus::signal_playbackStatus, record);
    QObject::connect(&social, QOverload<void *, QList<SocialMediaRecommendation>>::of(
                                  &NtfSocialMediaStatus::signal_notifySocialMediaRecommendations),
                     record);
    std::thread worker([&] {
        stats.notifyStatisticsUpdate(1, 2, true, 3, 4);
        stats.notifyPluginStatusChange(5);
        player.notifyPlaybackStatus(1, 2, 3, 4);
        social.notifySocialMediaRecommendations(&pluginA, {});
    });
    worker.join();
    // The status is already 5 although its signal is still queued: the value is stored during the
    // call and only the signal waits.
    EXPECT_EQ(stats.pluginStatus(), 5);
    drainEvents();
    // One entry for each of the four notifications, so a lost signal fails here as well as one on
    // the wrong thread.
    EXPECT_EQ(onGui, (QList<bool>{true, true, true, true}));

    // A notifier deleted before its queued signal runs drops it.
    auto *doomed = new NtfPlayerStatus;
    int calls = 0;
    QObject::connect(doomed, &NtfPlayerStatus::signal_playbackBlocked, [&] { ++calls; });
    std::thread late([&] { doomed->notifyPlaybackBlocked(); });
    late.join();
    // Must come after the join, since the worker uses the pointer, and before the events are run,
    // so that the signal is still queued.
    delete doomed;
    drainEvents();
    EXPECT_EQ(calls, 0);
}

#include "notifiers_test.moc"

// Calls handed over from other threads run on the GUI thread in order and
// see whole what the calling thread wrote before them (checked under
// ThreadSanitizer, which does not see inside Qt's event queue).
TEST(ThreadHandOver, CallsFromOtherThreadsRunOnTheGuiThreadInOrderWithTheirData)
{
    // Lives on the test's thread, which is the thread the calls must therefore run on.
    QObject context;
    // Filled and read on the GUI thread only, so it needs no lock; the worker touches just the
    // data it hands over.
    std::vector<std::vector<int>> seen;
    QList<bool> onGui;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            // Each call has its own vector of 1000 equal numbers, so a partly visible write would
            // show as a mixed vector. The copied shared_ptr keeps it alive after this round of the
            // loop ends.
            auto data = std::make_shared<std::vector<int>>(1000, i);
            callLaterOnThreadOf(&context, [&, data] {
                seen.push_back(*data);
                onGui << (QThread::currentThread() == qApp->thread());
            });
        }
    });
    // Events are run while the worker may still be posting, so hand-over and delivery overlap as
    // they would in use.
    while (seen.size() < 50)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    worker.join();
    // Runs anything left over, so a call delivered twice would push the size past 50 in the next
    // check.
    drainEvents();
    ASSERT_EQ(50u, seen.size());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(std::vector<int>(1000, i), seen[static_cast<size_t>(i)]);
    EXPECT_FALSE(onGui.contains(false));
}

TEST(ThreadHandOver, ACallWhoseObjectWentIsDroppedWithWhatItHeld)
{
    // The test holds one reference and the queued call a second, which makes the count show
    // whether the call was really destroyed.
    auto held = std::make_shared<int>(7);
    auto *gone = new QObject;
    QObject kept;
    int goneCalls = 0, keptCalls = 0;
    std::thread worker([&] {
        callLaterOnThreadOf(gone, [&goneCalls, held] { ++goneCalls; });
        callLaterOnThreadOf(&kept, [&keptCalls] { ++keptCalls; });
    });
    worker.join();
    // Deleted after the join, while the call is still queued for it.
    delete gone;
    drainEvents();
    EXPECT_EQ(0, goneCalls);
    // The other call did run, so zero calls for the deleted object cannot be put down to an idle
    // queue.
    EXPECT_EQ(1, keptCalls);
    EXPECT_EQ(1, held.use_count()) << "the dropped call keeps nothing";
}
