// The catalogue connection over the real engine with streaming,
// social-media and input test plug-ins: handlers, playlists, the streaming
// player control, posting and login, and input events, with every report
// arriving from the plug-ins' own threads.
#include "gui_test_support.h"
#include "loopback_http_server.h"
#include "media_test_plugin_api.h"
#ifdef ORVANE_TEST_X11
#include "x_window_probe.h"
#endif

#include "orvanetv/action.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/input_plugin_handler.h"
#include "orvanetv/message_card.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/social_media_plugin_handler.h"
#include "orvanetv/streaming_player_control.h"
#include "orvanetv/streaming_plugin_handler.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include <vimbal/clip.h>
#include <vimbal/message.h>
#include <vimbal/streaming_plugin.h>

#include <QApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QTest>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <dlfcn.h>

#include <functional>
#include <utility>
#include <memory>

using namespace orvane_test;

namespace {

// Registered as a global environment, so TearDown() runs once after the last test of the program
// and not between tests. What ThemeHandler keeps is shared by the tests here and is destroyed only
// then.
class ThemeCleanup : public ::testing::Environment
{
public:
    void TearDown() override { ThemeHandler::destroyAll(); }
};
// GoogleTest takes ownership of the environment, so nothing here may delete it. Initialising a
// constant at namespace scope registers it before main() can run the tests.
const auto *const themeCleanup = ::testing::AddGlobalTestEnvironment(new ThemeCleanup);

// These names do double duty: install() appends ".so" to find the plug-in's file, and the same
// string is the key of the libraries map that call() looks up.
const QString kYouTube = QStringLiteral("streaming_youtube");
const QString kOtherStreaming = QStringLiteral("streaming_other");
const QString kSocial = QStringLiteral("social_test");
const QString kInputA = QStringLiteral("input_a");
const QString kInputB = QStringLiteral("input_b");

// Takes the URLs the code under test opens instead of a browser.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Kept in order of arrival, so a test can check both how many pages were opened and which came
    // first.
    QList<QUrl> opened;

public slots:
    // QDesktopServices finds its handler by method name, given as "open" in the dialog test, so
    // this has to stay a slot taking one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Waits on the GUI thread, handling events, until the condition holds.
bool waitFor(const std::function<bool()> &condition, int ms = 10000)
{
    // The condition is tested before the clock, so one that already holds returns true without
    // handling any event. A false result means more than ms milliseconds passed with the condition
    // still unmet.
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        // Reports from the plug-ins' threads are delivered by the GUI thread's event loop, so
        // sleeping here instead would keep them from ever arriving. The 20 ms limit brings the
        // loop back to the condition even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Fixture for a real engine over copied plug-ins. The usual order is install(), then any plug-in
// settings that differ from the defaults, then start(). After that a test fires reports through
// call(), brings them to the GUI thread with settle(), and uses waitFor() for results that may
// take longer.
class MediaPluginsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir().mkpath(folder.file("lib"));
        QDir().mkpath(folder.file("data"));
        // The variable handler is one object for the whole process, so the paths are set again for
        // each test; otherwise a test would look for its plug-ins in the folder of the test before
        // it.
        VariableHandler *variables = VariableHandler::instance();
        variables->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        variables->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", folder.file("data"), false);
        variables->setVariable("PEMU_SYS_VARIABLE_LIB_PATH", folder.file("lib"), false);
    }
    void TearDown() override
    {
        // The engine has to go while the plug-ins' code is still loaded, because taking it down
        // calls into them. Dropping the test's library handles first could unmap code that is
        // about to run.
        ce.reset();
        for (void *library : qAsConst(libraries))
            dlclose(library);
    }

    // F is the function pointer type of the exported symbol and also gives the return type. The
    // cast from dlsym() is unchecked, so F must match the plug-in's declaration exactly.
    template <typename F, typename... A>
    auto call(const QString &name, const char *symbol, A... args) -> decltype(std::declval<F>()(args...))
    {
        auto function = reinterpret_cast<F>(dlsym(libraries.value(name), symbol));
        // EXPECT and not ASSERT, since ASSERT's bare return does not compile in a function that
        // returns a value.
        EXPECT_NE(nullptr, reinterpret_cast<void *>(function)) << symbol;
        return function(args...);
    }
    // Copies the plug-ins into the library folder; held open by the test
    // too, so their controls outlive the engine's handles.
    void install(const QStringList &names)
    {
        for (const QString &name : names) {
            // The copy goes into the folder named by PEMU_SYS_VARIABLE_LIB_PATH, where the engine
            // looks. Opening that same path gives both sides one loaded library, so the controls
            // called here act on the very plug-in the engine uses.
            const QString target = folder.file("lib/" + name + ".so");
            ASSERT_TRUE(QFile::copy(QStringLiteral(MEDIA_TEST_PLUGIN_DIR "/") + name + ".so", target));
            // RTLD_NOW resolves the symbols at once, so a plug-in with an undefined function fails
            // here with dlerror()'s text and not later in the middle of a test.
            void *library = dlopen(target.toLocal8Bit().constData(), RTLD_NOW);
            ASSERT_NE(nullptr, library) << dlerror();
            libraries.insert(name, library);
            // Reset comes before configure so that the setting is not wiped again. The 1 is the
            // working default; a test wanting a plug-in that fails calls configure with 0 after
            // install() and before start().
            call<orvane_mtp_void_fn>(name, "orvane_mtp_reset");
            call<orvane_mtp_configure_fn>(name, "orvane_mtp_configure", 1);
        }
    }
    void start()
    {
        // The handler is made once and then reused. After quit() a second start() initialises the
        // same object again, which is the path TwoRestartsWithEveryPlugin takes.
        if (!ce)
            ce = std::make_unique<CeHandler>();
        ASSERT_TRUE(ce->initialize({}));
        ASSERT_TRUE(ce->loadPlugins());
        settle();
    }
    void settle()
    {
        // A library whose plug-in object does not exist gives null here and is skipped, as there
        // is nothing to wait for. The wait comes before the event handling below: in the other
        // order, reports still being made on a plug-in's thread would miss this round.
        for (const QString &name : libraries.keys())
            if (call<orvane_mtp_plugin_fn>(name, "orvane_mtp_plugin"))
                call<orvane_mtp_void_fn>(name, "orvane_mtp_wait_idle");
        // Posted events are sent first and the rest handled after, so reports queued by the
        // plug-ins' threads have reached their receivers on the GUI thread when settle() returns.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    QStringList texts(const QString &name)
    {
        // Reads back the texts the plug-in has recorded, oldest first. The conversion stops at the
        // first zero byte and turns the bytes into characters; rawText() is the one to use when
        // the exact bytes matter.
        QStringList found;
        const int count = call<orvane_mtp_count_fn>(name, "orvane_mtp_text_count");
        for (int i = 0; i < count; ++i) {
            char buffer[512];
            call<orvane_mtp_text_at_fn>(name, "orvane_mtp_text", i, buffer, int(sizeof buffer));
            found << QString::fromUtf8(buffer);
        }
        return found;
    }
    QByteArray rawText(const QString &name, int index)
    {
        char buffer[512];
        // A negative size means there is no text at this index and becomes an empty array.
        // Otherwise the returned size decides the length, so the bytes are compared just as the
        // plug-in received them.
        const int size = call<orvane_mtp_text_at_fn>(name, "orvane_mtp_text", index, buffer, int(sizeof buffer));
        return size < 0 ? QByteArray() : QByteArray(buffer, size);
    }
    int listeners(const QString &name) { return call<orvane_mtp_count_fn>(name, "orvane_mtp_listener_count"); }
    QList<int> configurationTypes()
    {
        // Duplicates are kept, so a test can see with count() that a kind of plug-in got exactly
        // one configuration.
        QList<int> types;
        for (BasePluginCfgObject *configuration : *ce->getPluginConfigurations())
            types << configuration->getType();
        return types;
    }
    static QList<int> roles(StreamingPluginHandler *handler)
    {
        // Objects of the group that are not playlists are passed over. A role occurs as often as
        // there are playlists with it, in the group's order, so the result shows duplicates as
        // well as gaps.
        QList<int> found;
        for (MediaObject *object : handler->getPlaylistGroup()->snapshot())
            if (auto *playlist = qobject_cast<PlaylistObject *>(object))
                found << playlist->role;
        return found;
    }

    ScratchFolder folder;
    // The test's own dlopen() handles by plug-in name. Each one holds its library in memory until
    // TearDown(), whatever the engine does with its own handle.
    QMap<QString, void *> libraries;
    // Null until the first start(), so tests can still set up plug-ins and environment before an
    // engine exists.
    std::unique_ptr<CeHandler> ce;
};

// ---- the catalogue connection

TEST_F(MediaPluginsTest, EveryKindGetsItsHandlerAndConfiguration)
{
    install({kYouTube, kSocial, kInputA});
    start();
    ASSERT_NE(nullptr, ce->streamingHandler());
    ASSERT_EQ(1, ce->socialMediaHandlers().size());
    ASSERT_NE(nullptr, ce->inputHandler());
    const QList<int> types = configurationTypes();
    // The three plug-in kinds installed above give one configuration each, with types 2, 3 and 4.
    // Type 4 belongs to input, which the input test below checks by itself.
    EXPECT_EQ(1, types.count(2));
    EXPECT_EQ(1, types.count(3));
    EXPECT_EQ(1, types.count(4));
    // The connection's own configuration stands first in the list, ahead of those of the plug-ins.
    EXPECT_EQ(QStringLiteral("CeHandler"), ce->getPluginConfigurations()->first()->getName());
    // Favourites with streaming, recommendations only with social media too.
    const QList<int> found = roles(ce->streamingHandler());
    EXPECT_EQ(1, found.count(PlaylistObject::ROLE_REFRESHED_A));
    EXPECT_EQ(1, found.count(PlaylistObject::ROLE_CATALOGUE_ORDER));
    // Looking the playlist up by role must lead to the same object as the direct accessor.
    // value(0) gives null for an empty list, so a missing playlist shows as a failed comparison
    // and not as a crash.
    EXPECT_EQ(ce->favoritesPlaylist(), ce->streamingHandler()->getPlaylistsByRole(4).value(0));
    PlaylistObject *favorites = ce->favoritesPlaylist();
    ASSERT_TRUE(waitFor([&] { return !favorites->getScaledDefaultLogo(favorites, 32, 32).isNull(); }))
        << "the favourites get the theme's star";
    // The custom playlists of "YouTube": last search (3) and related (2).
    EXPECT_EQ(1, found.count(PlaylistObject::ROLE_SEARCH));
    EXPECT_EQ(1, found.count(PlaylistObject::ROLE_RELATED));
    // Exactly one listener per plug-in: none would lose its reports, and two would deliver each
    // report twice.
    EXPECT_EQ(1, listeners(kSocial));
    EXPECT_EQ(1, listeners(kInputA));
}

TEST_F(MediaPluginsTest, StreamingWithoutSocialMediaHasFavouritesButNoRecommendations)
{
    install({kOtherStreaming});
    // The capture has to exist before start(), because the two warnings checked below are given
    // while the plug-ins are being loaded.
    MessageCapture capture;
    start();
    ASSERT_NE(nullptr, ce->streamingHandler());
    const QList<int> found = roles(ce->streamingHandler());
    // The whole list is compared, so this also rules out a search, related or recommendations
    // playlist, and not just a second favourites list.
    EXPECT_EQ(QList<int>{PlaylistObject::ROLE_REFRESHED_A}, found);
    // Another plug-in than "YouTube" gets no custom playlist...
    EXPECT_TRUE(texts(kOtherStreaming).isEmpty());
    EXPECT_TRUE(capture.warnings.filter("creation of last searched playlist failed").size() == 1);
    EXPECT_TRUE(capture.warnings.filter("creation of related playlist failed").size() == 1);
    // ...but searches, with the keyword as its UTF-8 bytes.
    const QString news = QString::fromUtf8("ニュース");
    // The refused custom playlists do not stand in the way of a search: the handler makes a
    // playlist for the result and gives it the role asked for.
    PlaylistObject *result = ce->streamingHandler()->searchClips({news}, PlaylistObject::ROLE_SEARCH);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(PlaylistObject::ROLE_SEARCH, result->role);
    // The plug-in notes a search as title, bar, keywords. With one keyword the title is that
    // keyword, so the word stands on both sides of the bar. Index 0 is right because nothing was
    // asked of the plug-in before.
    EXPECT_EQ(news.toUtf8() + '|' + news.toUtf8(), rawText(kOtherStreaming, 0));
}

TEST_F(MediaPluginsTest, CustomPlaylistTitlesAndKeywordsTravelAsUtf8)
{
    install({kYouTube});
    start();
    const QStringList asked = texts(kYouTube);
    // Start-up asks for two custom playlists, last search first and related second. The comparison
    // fixes that order as well as the titles.
    EXPECT_EQ((QStringList{"vimbal.playlist.lastsearch", "extras.tab.relatedvideos"}), asked);
    StreamingPluginHandler *handler = ce->streamingHandler();
    const QString title = QString::fromUtf8("Список ニュース");
    ASSERT_NE(nullptr, handler->getCustomPlaylist(title));
    // Indexes 0 and 1 are the two requests from start-up, so the title asked for here is the third
    // text.
    EXPECT_EQ(title.toUtf8(), rawText(kYouTube, 2));
}

TEST_F(MediaPluginsTest, AJourneysPluginLeavesTheLastSearchListEmptyAndFillsTheRest)
{
    // Journey mode: the pictures' server need not answer here.
    qputenv("ORVANE_MTP_SERVER", "http://127.0.0.1:9");
    // The variable is set before the plug-in is loaded and removed after start(). The environment
    // belongs to the whole process, so leaving it set would carry this mode into the tests that
    // follow.
    install({kYouTube});
    start();
    qunsetenv("ORVANE_MTP_SERVER");
    StreamingPluginHandler *handler = ce->streamingHandler();
    // The handler's own "last search" list stays empty, so nothing plays
    // before a choice; its related list holds the provider's related videos.
    Playlist *own = handler->getCustomPlaylist(QStringLiteral("Last search"));
    Playlist *related = handler->getCustomPlaylist(QStringLiteral("Related videos"));
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, related);
    // A keyword search straight at the plug-in: no pictures are fetched.
    auto *plugin = dynamic_cast<StreamingPlugin *>(
        static_cast<Plugin *>(call<orvane_mtp_plugin_fn>(kYouTube, "orvane_mtp_plugin")));
    // The plug-in's C interface hands out a void pointer, which carries no type. It is turned back
    // into a Plugin first, because dynamic_cast needs a class with virtual functions to start
    // from.
    ASSERT_NE(nullptr, plugin);
    Playlist *news = plugin->search("news", {"news"});
    ASSERT_NE(nullptr, news);
    settle();
    EXPECT_EQ(4u, news->getClips().size());
    // The four clips belong to the playlist made for this search. The handler's own list must not
    // pick them up, even though a search has now been run.
    EXPECT_TRUE(own->getClips().empty()) << own->getClips().size();
    EXPECT_EQ(3u, related->getClips().size());
}

TEST_F(MediaPluginsTest, APictureStillLoadingWhenTheHandlerGoesLeavesNoListener)
{
    // The pictures' server takes the requests for the related clips'
    // pictures and never answers them (the sanitizer build reports a leak).
    LoopbackHttpServer server;
    for (const char *held : {"/preview/related1.png", "/preview/related2.png", "/preview/related3.png"})
        server.setAnswer(held, -1, "");
    // The server's port is known only once it is running, so the variable is set here, after the
    // server and before the plug-in is loaded.
    qputenv("ORVANE_MTP_SERVER", QByteArray::fromStdString(server.url("")));
    install({kYouTube});
    start();
    qunsetenv("ORVANE_MTP_SERVER");
    const QList<PlaylistObject *> related = ce->streamingHandler()->getPlaylistsByRole(PlaylistObject::ROLE_RELATED);
    ASSERT_FALSE(related.isEmpty());
    // The related clips arrive from the plug-in after this call returns, hence the wait for a
    // count above zero before the first one is taken.
    related.first()->updateClips();
    ASSERT_TRUE(waitFor([&] { return related.first()->count() > 0; }));
    auto *clip = qobject_cast<ClipObject *>(related.first()->getObjectAt(0));
    ASSERT_NE(nullptr, clip);
    clip->loadLogo();
    // Both checks are needed for the case under test: the clip counts its picture as requested,
    // and the server has really received a request it will leave open.
    ASSERT_TRUE(clip->isPictureRequested());
    ASSERT_TRUE(server.waitForRequests(1, 10000));
    // The handler goes, then the engine with its loader, the server last.
    ce.reset();
}

TEST_F(MediaPluginsTest, SearchRolesAndHistory)
{
    install({kYouTube});
    start();
    StreamingPluginHandler *handler = ce->streamingHandler();
    struct Case {
        QStringList keywords;
        int role;
        bool accepted;
    };
    // An empty keyword list is refused even with role 3, which is accepted in a later row. Roles
    // 1, 4 and 5 are refused with a good keyword, while 2, 3 and 9 are accepted.
    const Case cases[] = {
        {{}, 3, false}, {{"a"}, 1, false}, {{"a"}, 4, false}, {{"a"}, 5, false},
        {{"a"}, 2, true}, {{"b"}, 3, true}, {{"c"}, 9, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.accepted, handler->searchClips(c.keywords, c.role) != nullptr)
            << c.keywords.join(",").toStdString() << " role " << c.role;
    // Three accepted searches: the oldest of the history is gone, the newest
    // alone of them is in the group.
    QStringList searchTitles;
    // A search playlist is titled with its keywords, so titles tell the searches apart. The
    // accepted ones ran as "a", "b" and "c" under roles 2, 3 and 9, so a newer search replaces an
    // older one even when their roles differ.
    for (MediaObject *object : handler->getPlaylistGroup()->snapshot())
        searchTitles << object->getTitle();
    EXPECT_TRUE(searchTitles.contains("c"));
    EXPECT_FALSE(searchTitles.contains("a"));
    EXPECT_FALSE(searchTitles.contains("b"));
}

TEST_F(MediaPluginsTest, PlaylistReportsByRoleReachTheirSignals)
{
    install({kYouTube});
    start();
    StreamingPluginHandler *handler = ce->streamingHandler();
    // The streaming notifier is expected at position 1 of the handler's list. Should the order
    // change, qobject_cast gives null and the next line stops the test before the spies use it.
    auto *notifier = qobject_cast<NtfStreaming *>(handler->getNotifiers()->at(1));
    ASSERT_NE(nullptr, notifier);
    QSignalSpy related(notifier, &NtfStreaming::signal_relatedContentUpdated);
    QSignalSpy searched(notifier, &NtfStreaming::signal_searchResultsUpdated);
    // Adding a clip already tells the playlist's own listeners.
    call<orvane_mtp_two_texts_fn>(kYouTube, "orvane_mtp_add_clip", "extras.tab.relatedvideos", "clip one");
    settle();
    // Adding the clip may already have raised the signal, so the count is taken as a starting
    // point. The single update fired next must add exactly one to it.
    const int relatedBefore = related.count();
    call<orvane_mtp_text_fn>(kYouTube, "orvane_mtp_fire_playlist_update", "extras.tab.relatedvideos");
    settle();
    EXPECT_TRUE(waitFor([&] { return related.count() == relatedBefore + 1; }));
    EXPECT_EQ(0, searched.count());
    call<orvane_mtp_text_fn>(kYouTube, "orvane_mtp_fire_playlist_changed", "vimbal.playlist.lastsearch");
    settle();
    EXPECT_TRUE(waitFor([&] { return searched.count() == 1; }));
    // After stop: the plug-in's reports are dropped.
    handler->stop();
    // The handler is stopped but the plug-in can still report. The report reaches the handler and
    // is refused with an error, so the search count stays at 1. A capture made only now counts
    // just that error.
    MessageCapture capture;
    call<orvane_mtp_text_fn>(kYouTube, "orvane_mtp_fire_playlist_changed", "vimbal.playlist.lastsearch");
    settle();
    EXPECT_EQ(1, searched.count());
    EXPECT_EQ(1, capture.errors.filter("playlist update callback received while handler not active").size());
}

// ---- input

TEST_F(MediaPluginsTest, AFailingInputPluginMutesNoOther)
{
    install({kInputA, kInputB});
    // Replaces the 1 set by install(), and has to come before start(), when the engine tries the
    // plug-ins out. The second plug-in then fails while the first must go on working.
    call<orvane_mtp_configure_fn>(kInputB, "orvane_mtp_configure", 0);
    start();
    InputPluginHandler *input = ce->inputHandler();
    ASSERT_NE(nullptr, input);
    auto *handlerPlugin = static_cast<Plugin *>(call<orvane_mtp_plugin_fn>(kInputA, "orvane_mtp_plugin"));
    EXPECT_EQ(std::vector<InputPlugin *>{static_cast<InputPlugin *>(handlerPlugin)}, input->getInputPlugins());
    EXPECT_EQ(1, configurationTypes().count(4));
    EXPECT_EQ(1, listeners(kInputA));
    EXPECT_EQ(0, listeners(kInputB));
    EXPECT_EQ(QStringLiteral("RemoteA_events.properties"), input->getEventsFileName(handlerPlugin));
    // A plug-in the handler did not take on has no events file, and asking for it gives an empty
    // name.
    EXPECT_EQ(QString(), input->getEventsFileName(
                             static_cast<Plugin *>(call<orvane_mtp_plugin_fn>(kInputB, "orvane_mtp_plugin"))));

    auto *notifier = qobject_cast<NtfInputEvent *>(input->getNotifiers()->at(0));
    QList<int> actions;
    // The notifier is also the context object, so the function runs on the notifier's thread
    // although the event starts on the plug-in's. The list can therefore be changed and read
    // without a lock.
    QObject::connect(notifier, &NtfInputEvent::signal_handleAction, notifier, [&](Action *action) {
        actions << action->type();
        // The receiver owns the action and has to delete it once its type is noted.
        delete action;
    });
    call<orvane_mtp_int_fn>(kInputA, "orvane_mtp_fire_input", int(INPUT_INFO));
    settle();
    EXPECT_TRUE(waitFor([&] { return actions == QList<int>{Action::INFO}; }));

    // Listening can be stopped and restored.
    input->stopListening(handlerPlugin);
    EXPECT_EQ(0, listeners(kInputA));
    // The count must return to 1: listening again after a stop registers the plug-in once and does
    // not add to an older registration.
    input->startListening(handlerPlugin);
    EXPECT_EQ(1, listeners(kInputA));

    // quit: the plug-in's last event, sent while it closes, finds no listener.
    ce->quit();
    settle();
    EXPECT_EQ(QList<int>{Action::INFO}, actions);
}

TEST_F(MediaPluginsTest, TwoRestartsWithEveryPlugin)
{
    install({kYouTube, kSocial, kInputA, kInputB});
    // Three rounds make one first start and two restarts on the same CeHandler. The counts must be
    // the same in each round, so anything left over from the round before would show up as an
    // extra handler or plug-in.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        start();
        ASSERT_NE(nullptr, ce->streamingHandler());
        EXPECT_EQ(1, ce->socialMediaHandlers().size());
        ASSERT_NE(nullptr, ce->inputHandler());
        EXPECT_EQ(2u, ce->inputHandler()->getInputPlugins().size());
        // An input event and a set of recommendations are sent before quit(), so the shutdown
        // follows real traffic from the plug-ins and not an idle engine.
        call<orvane_mtp_int_fn>(kInputB, "orvane_mtp_fire_input", int(INPUT_UP));
        call<orvane_mtp_void_fn>(kSocial, "orvane_mtp_fire_recommendations");
        settle();
        ce->quit();
        settle();
    }
}

// ---- the streaming player control

class StreamingControlTest : public MediaPluginsTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because it sets the library folder that install() copies
        // into and start() loads from.
        MediaPluginsTest::SetUp();
        install({kYouTube});
        start();
        control = ce->streamingHandler()->getPlayerControl();
    }
    MediaObject *clipObject(const char *title)
    {
        auto make = reinterpret_cast<void *(*)(const char *)>(dlsym(libraries.value(kYouTube), "orvane_mtp_make_clip"));
        auto *clip = static_cast<AvContent *>(make(title));
        auto *object = new MediaObject;
        // The index of the streaming handler ties the object to that handler, which is how the
        // catalogue connection finds the right player control for it.
        object->init(clip, ce->streamingHandler()->getIndex());
        // The fixture owns the object, and the returned pointer is borrowed. It stays valid for
        // the whole test, so a control may go on using the clip after the call that passed it in.
        objects.emplace_back(object);
        return object;
    }
    orvane_mtp_player_info player(int index)
    {
        // Cleared first, so an index without a player reads as zeros next to the failed check and
        // not as random values. Players are numbered from 0 in the order they were made, and their
        // records can still be read after they are deleted.
        orvane_mtp_player_info info{};
        EXPECT_EQ(1, call<orvane_mtp_player_info_fn>(kYouTube, "orvane_mtp_player_info", index, &info));
        return info;
    }
    int players() { return call<orvane_mtp_count_fn>(kYouTube, "orvane_mtp_player_count"); }
    void fire(int index, int event)
    {
        // Sends the event as the plug-in's player would and then settles, so the control has
        // normally handled the report when this returns.
        call<orvane_mtp_player_fire_fn>(kYouTube, "orvane_mtp_player_fire", index, event);
        settle();
    }

    // Borrowed from the streaming handler and gone with it, so it must not be used after the
    // engine is reset or deleted by a test.
    StreamingPlayerControl *control = nullptr;
    std::vector<std::unique_ptr<MediaObject>> objects;
};

TEST_F(StreamingControlTest, TheCatalogueConnectionHandsItOutForClips)
{
    MediaObject *clip = clipObject("first");
    EXPECT_EQ(control, ce->getPlayerControl(clip));
    EXPECT_EQ(AbstractPlayerControl::TYPE_STREAMING, control->getType());
}

TEST_F(StreamingControlTest, PlayReportsAndSeeks)
{
    // The arguments are whether a start succeeds, the clip's duration and the canvas window. The
    // duration of 1000 is what the seek table below is worked out from.
    call<orvane_mtp_player_config_fn>(kYouTube, "orvane_mtp_player_config", 1, 1000u, 0LL);
    QSignalSpy started(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStarted);
    control->play(clipObject("first"));
    ASSERT_EQ(1, players());
    // Started and playing are two states. play() alone sets the first, and the second waits for
    // the player's own report, which fire() sends below.
    EXPECT_TRUE(control->isStarted());
    EXPECT_FALSE(control->isPlaying()) << "playing only once the player says so";
    fire(0, MTP_STARTED);
    EXPECT_TRUE(waitFor([&] { return control->isPlaying(); }));
    ASSERT_TRUE(waitFor([&] { return started.count() >= 1; }));
    EXPECT_TRUE(started.last().at(0).toBool());

    // The seeks and drags columns are running totals over the rows, not counts for one row. A row
    // that must do nothing therefore repeats the totals of the row before it.
    struct Case {
        int value;
        int mode;
        int seeks;
        unsigned int seekTo;
        int drags;
        unsigned int dragTo;
    };
    // Current position 100, duration 1000.
    const Case cases[] = {
        {50000, 1, 1, 500, 0, 0},  {200000, 1, 2, 1000, 0, 0}, {-5, 1, 3, 0, 0, 0},
        {25000, 2, 3, 0, 1, 250},  {40, 0, 4, 140, 1, 250},    {5000, 0, 5, 1000, 1, 250},
        {-500, 0, 6, 0, 1, 250},   {50000, 7, 6, 0, 1, 250},
    };
    // Mode 1 takes the value in parts of 100000 of the duration: 50000 gives 500, 200000 would
    // give 2000 and is held to 1000, and -5 gives 0. Mode 2 scales the same way but drags, so
    // 25000 gives 250. Mode 0 is relative to position 100: 40 gives 140, 5000 ends at 1000 and
    // -500 at 0. Mode 7 does nothing.
    for (const Case &c : cases) {
        control->seek(c.value, c.mode);
        const orvane_mtp_player_info info = player(0);
        EXPECT_EQ(c.seeks, info.seeks) << c.value << " mode " << c.mode;
        // The last seek is compared only where the row makes one; modes 2 and 7 leave the player's
        // earlier value in place.
        if (c.seeks == info.seeks && c.mode != 7 && c.mode != 2) {
            EXPECT_EQ(c.seekTo, info.last_seek) << c.value << " mode " << c.mode;
        }
        EXPECT_EQ(c.drags, info.drags);
        if (c.mode == 2) {
            EXPECT_EQ(c.dragTo, info.last_drag);
        }
    }
    control->pause();
    control->resume();
    EXPECT_EQ(1, player(0).pauses);
    // One play after both play() and resume(): the first goes through the player's start, which is
    // counted apart, and only the second uses the player's play.
    EXPECT_EQ(1, player(0).plays);
    // 101 is out of range and never reaches the player, so of the two calls just the 40 is
    // counted.
    control->setVolume(101);
    control->setVolume(40);
    EXPECT_EQ(1, player(0).volume_sets);
    EXPECT_EQ(40, control->getVolume());

    control->stop();
    EXPECT_EQ(1, player(0).deleted);
    EXPECT_FALSE(control->isStarted());
    EXPECT_FALSE(control->isPlaying());
    // The volume is the player's, so without a player it reads 0 and not the 40 set before.
    EXPECT_EQ(0, control->getVolume());
}

TEST_F(StreamingControlTest, AFailedStartReportsStartedFalse)
{
    // The first argument is 0, so the player is made but its start fails. The control must then
    // report it, delete the player and return to the state before play().
    call<orvane_mtp_player_config_fn>(kYouTube, "orvane_mtp_player_config", 0, 1000u, 0LL);
    QSignalSpy started(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStarted);
    MessageCapture capture;
    control->play(clipObject("first"));
    ASSERT_TRUE(waitFor([&] { return started.count() == 1; }));
    EXPECT_FALSE(started.at(0).at(0).toBool());
    EXPECT_EQ(1, player(0).deleted);
    EXPECT_FALSE(control->isStarted());
}

TEST_F(StreamingControlTest, PlayWithoutContentWarnsAndMakesNoPlayer)
{
    MessageCapture capture;
    // An object that was never initialised has no content. The control has to notice this before
    // it asks the plug-in for a player, which is why the player count stays 0.
    MediaObject empty;
    control->play(&empty);
    EXPECT_EQ(0, players());
    EXPECT_EQ(1, capture.warnings.filter("play() - Player creation failed: NULL content").size());
}

// A play asked for while the plug-in is still starting the first player
// (from inside its start) runs after it, on a player of its own.
TEST_F(StreamingControlTest, APlayArrivingDuringStartNeitherHangsNorUsesADeletedPlayer)
{
    MediaObject *first = clipObject("first");
    MediaObject *second = clipObject("second");
    // The plug-in takes a plain function pointer and a cookie, so the lambda cannot capture
    // anything and gets what it needs through this struct. The struct lives on the stack and must
    // outlast the play() call that runs the hook.
    struct Hook {
        StreamingPlayerControl *control;
        MediaObject *next;
    } hook{control, second};
    call<orvane_mtp_start_hook_fn>(kYouTube, "orvane_mtp_start_hook",
                                   static_cast<void (*)(void *)>([](void *cookie) {
                                       auto *h = static_cast<Hook *>(cookie);
                                       h->control->play(h->next);
                                   }),
                                   static_cast<void *>(&hook));
    control->play(first);
    // Checked without settling: the delayed play has already run when the outer play() returns.
    // There are two players and not three, so the hook asked for another play during the first
    // start alone.
    ASSERT_EQ(2, players());
    EXPECT_EQ(1, player(0).deleted);
    // The first player was started, so it is stopped before being deleted; deleting it from inside
    // its own start would leave the plug-in running on a player that is gone.
    EXPECT_EQ(1, player(0).stops);
    EXPECT_EQ(0, player(1).deleted);
    EXPECT_EQ(1, player(1).starts);
    EXPECT_TRUE(control->isStarted());
    // The first player's late report is not the current player's.
    fire(0, MTP_STARTED);
    EXPECT_FALSE(control->isPlaying());
    fire(1, MTP_STARTED);
    EXPECT_TRUE(waitFor([&] { return control->isPlaying(); }));
}

TEST_F(StreamingControlTest, AStopArrivingDuringStartStopsAfterIt)
{
    struct Hook {
        StreamingPlayerControl *control;
    } hook{control};
    // The stop is called while the plug-in is still inside the player's start. It has to be put
    // off until the start returns and must not be forgotten, so the player is deleted by the time
    // play() comes back.
    call<orvane_mtp_start_hook_fn>(kYouTube, "orvane_mtp_start_hook",
                                   static_cast<void (*)(void *)>([](void *cookie) {
                                       static_cast<Hook *>(cookie)->control->stop();
                                   }),
                                   static_cast<void *>(&hook));
    control->play(clipObject("first"));
    ASSERT_EQ(1, players());
    EXPECT_EQ(1, player(0).deleted);
    EXPECT_FALSE(control->isStarted());
}

// One video widget for every clip, its native window made once; an owner's
// layout shows it, and a clip shows it again after the owner hid it.
TEST_F(StreamingControlTest, VideoWidgetsAreTheControlsOwn)
{
    call<orvane_mtp_player_config_fn>(kYouTube, "orvane_mtp_player_config", 1, 1000u, 0LL);
    QWidget host;
    host.resize(320, 180);
    // A QPointer turns null when its widget is deleted, so the comparisons below would notice a
    // widget that was replaced behind the owner's back.
    QPointer<QWidget> first = control->getVideoWidget();
    first->setParent(&host);
    // Showing a parent shows those children that were not hidden explicitly. The check below
    // therefore fails if the control hands out its widget in an explicitly hidden state.
    host.show();
    EXPECT_FALSE(first->isHidden()) << "the first widget handed out shows in its owner";
    control->play(clipObject("first"));
    // Asking for the id gives the widget a native window. The same id after two more clips shows
    // that the window was kept, as a plug-in's canvas placed in it would need.
    const WId window = first->winId();
    control->play(clipObject("second"));
    control->stop();
    first->hide();  // as an owner taking it out between clips does
    control->play(clipObject("third"));
    EXPECT_EQ(first, control->getVideoWidget());
    EXPECT_EQ(window, control->getVideoWidget()->winId());
    EXPECT_FALSE(first->isHidden()) << "the next clip shows the widget again";
    control->stop();
    // The host is a local and deletes its children when it goes, so the control's widget is taken
    // out of it first.
    first->setParent(nullptr);

    // A control of its own, without the engine, so that it can be deleted within the test. Its
    // second widget has no parent, and the null pointer at the end shows that the control deletes
    // what it still owns.
    auto *handed = new StreamingPlayerControl;
    QPointer<QWidget> a = handed->getVideoWidget();
    EXPECT_EQ(a, handed->getVideoWidget());
    delete a.data();  // a new owner may delete its widget first
    QPointer<QWidget> b = handed->getVideoWidget();
    EXPECT_FALSE(b.isNull()) << "a deleted widget is made anew";
    delete handed;
    EXPECT_TRUE(b.isNull());
}

TEST_F(StreamingControlTest, ACanvasWithoutWindowLeavesTheWidgetEmpty)
{
    auto *widget = static_cast<PlaybackWidget *>(control->getVideoWidget());
    struct Case {
        long long window;
        const char *warning;
    };
    // The two values fail at different points: 0 counts as a missing flash widget and -1 as an
    // invalid canvas, each with its own warning.
    const Case cases[] = {{0, "getFlashWidget() - invalid flash widget"}, {-1, "getFlashWidget() - invalid canvas"}};
    int index = 0;
    for (const Case &c : cases) {
        call<orvane_mtp_player_config_fn>(kYouTube, "orvane_mtp_player_config", 1, 1000u, c.window);
        MessageCapture capture;
        control->play(clipObject("first"));
        // Every play() makes a new player, so the second case has to fire at player 1. Playback
        // goes on in both cases although there is no picture to show.
        fire(index++, MTP_STARTED);
        EXPECT_TRUE(waitFor([&] { return control->isPlaying(); }));
        // Counted before getFlashWidget() is called below, because that call can warn by itself,
        // as the end of this test shows, and would spoil the count.
        EXPECT_EQ(1, capture.warnings.filter(c.warning).size()) << c.warning;
        EXPECT_EQ(nullptr, widget->layout());
        EXPECT_EQ(nullptr, control->getFlashWidget());
    }
    control->stop();
    MessageCapture capture;
    EXPECT_EQ(nullptr, control->getFlashWidget());
    EXPECT_EQ(1, capture.warnings.filter("getFlashWidget() - invalid player").size());
}

// Under X: a native window of the test stands in for the plug-in's canvas
// and shows inside the video widget, following its size.
TEST_F(StreamingControlTest, ANativeCanvasWindowShowsInsideTheVideoWidgetUnderX)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs X (run through streaming_canvas_test.sh)";
    QWidget canvas;
    // Gives the canvas a window of its own in the X server, whose id can be handed over as if it
    // came from a plug-in.
    canvas.setAttribute(Qt::WA_NativeWindow);
    canvas.setAutoFillBackground(true);
    QPalette palette = canvas.palette();
    // The canvas is red and the host grey-blue, so the saved picture shows at a glance where the
    // canvas ended up.
    palette.setColor(QPalette::Window, QColor(200, 40, 40));
    canvas.setPalette(palette);
    canvas.resize(100, 80);
    // Mapped and painted as the plug-in's own window would be.
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    const WId window = canvas.winId();
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette hostPalette = host.palette();
    hostPalette.setColor(QPalette::Window, QColor(90, 110, 130));
    host.setPalette(hostPalette);
    host.setGeometry(0, 0, 1000, 700);
    auto *video = static_cast<PlaybackWidget *>(control->getVideoWidget());
    video->setParent(&host);
    video->setGeometry(50, 50, 640, 360);
    host.show();
    video->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The window id travels as the last setting of the player, the same place where the test above
    // puts 0 and -1.
    call<orvane_mtp_player_config_fn>(kYouTube, "orvane_mtp_player_config", 1, 1000u, (long long)window);
    control->play(clipObject("first"));
    fire(0, MTP_STARTED);
    ASSERT_TRUE(waitFor([&] { return control->getFlashWidget() && control->getFlashWidget()->isVisible(); }));
    QWidget *flash = control->getFlashWidget();
    EXPECT_EQ(video, flash->parentWidget());
    EXPECT_TRUE(waitFor([&] { return canvas.size() == video->size(); })) << canvas.width() << "x" << canvas.height();
    // The first size check covers embedding and this one covers following. Both wait, since a
    // resize passes through the X server and is not done when resize() returns.
    video->resize(800, 450);
    EXPECT_TRUE(waitFor([&] { return canvas.size() == QSize(800, 450); }))
        << canvas.width() << "x" << canvas.height();
    // Leaves time for the resized windows to be painted before the screen is grabbed; the right
    // size alone does not mean that the new contents are visible.
    QTest::qWait(300);
    const QString artifacts = QStringLiteral(ORVANE_TEST_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(artifacts + "/streaming_canvas.png"));
    // After stop() the plain pointer would dangle, so a QPointer watches whether the control has
    // deleted the embedding widget.
    QPointer<QWidget> gone = flash;
    control->stop();
    EXPECT_TRUE(gone.isNull()) << "the canvas leaves before its player";
#ifdef ORVANE_TEST_X11
    // Our windows go: the plug-in's window is back under the root window,
    // alive for its owner to destroy.
    video->setParent(nullptr);
    // Deleting the video widget must not take the foreign window with it. An X server destroys the
    // children of a destroyed window, so the canvas has to be moved out beforehand, and the probe
    // confirms that it has.
    delete video;
    QCoreApplication::processEvents();
    EXPECT_EQ(x_window_probe::Parent::Root, x_window_probe::parentOf(window));
#else
    // Without the probe the widget is only taken out of the host, which would otherwise delete it
    // at the end of the test.
    video->setParent(nullptr);
#endif
}

// ---- social media

class SocialMediaTest : public MediaPluginsTest
{
protected:
    void SetUp() override
    {
        MediaPluginsTest::SetUp();
        // Installed but not started, so a test can still add recommenders, or a second plug-in,
        // before the engine loads them.
        install({kSocial});
        configure("me", 1, 3);
    }
    void configure(const char *user, int send, int count)
    {
        // Sets the logged-in user's name, whether a post is accepted and the recommendation count.
        // The function type is spelled out here and has to match the plug-in's export, as call()
        // cannot check it.
        call<void (*)(const char *, int, int)>(kSocial, "orvane_mtp_social_config", user, send, count);
    }
    void addRecommender(const char *name, const char *picture, const char *service, const char *program,
                        const char *clip)
    {
        // The id and the profile link are the same for each recommender; the link is what comes
        // back as linkUrl.
        call<orvane_mtp_recommender_fn>(kSocial, "orvane_mtp_add_recommender", name, "id", picture,
                                        "http://127.0.0.1/profile", service, program, clip);
    }
    // Counts the recommenders the plug-in handed out that have not been freed, so 0 after a fetch
    // means that the handler released them.
    int alive() { return call<orvane_mtp_count_fn>(kSocial, "orvane_mtp_recommenders_alive"); }
    // Null before start(), when no handler exists yet, as value(0) does not fail on an empty list.
    SocialMediaPluginHandler *handler() { return ce->socialMediaHandlers().value(0); }
    Plugin *plugin() { return static_cast<Plugin *>(call<orvane_mtp_plugin_fn>(kSocial, "orvane_mtp_plugin")); }
    NtfSocialMediaStatus *status() { return handler()->statusNotifier(); }
};

TEST_F(SocialMediaTest, FetchedRecommendationsSkipTheUserAndFreeEveryRecommender)
{
    // Has the name of the user set in SetUp(), so the fetched list must leave it out. Of the three
    // recommenders two remain, with Ann at index 0 and Bob at index 1.
    addRecommender("me", "", "Channel", "Show", "");
    addRecommender("Ann", "http://127.0.0.1/ann.png", "Channel <1>", "Show & Tell", "");
    addRecommender("Bob", "", "", "", "Clip ü");
    start();
    ASSERT_NE(nullptr, handler());
    // The signal has more than one form, so the wanted one is picked by its argument types; a
    // plain address would not compile.
    QSignalSpy fetched(status(), QOverload<void *, QList<SocialMediaRecommendation>>::of(
                                     &NtfSocialMediaStatus::signal_notifySocialMediaRecommendations));
    call<orvane_mtp_void_fn>(kSocial, "orvane_mtp_fire_recommendations");
    settle();
    ASSERT_TRUE(waitFor([&] { return fetched.count() == 1; }));
    // The skipped recommender has to be freed as well as the two that were passed on, and the
    // values in the signal are copies that outlive them.
    EXPECT_EQ(0, alive());
    EXPECT_EQ(static_cast<void *>(plugin()), fetched.at(0).at(0).value<void *>());
    const auto list = fetched.at(0).at(1).value<QList<SocialMediaRecommendation>>();
    ASSERT_EQ(2, list.size());
    const SocialMediaRecommendation &ann = list.at(0);
    EXPECT_EQ("Ann", ann.name);
    EXPECT_EQ("http://127.0.0.1/ann.png", ann.pictureUrl);
    EXPECT_EQ("http://127.0.0.1/profile", ann.linkUrl);
    EXPECT_EQ("Chirp", ann.pluginName);
    // The angle brackets and the ampersand below arrive unchanged, so a view showing these texts
    // as rich text has to escape them itself.
    EXPECT_EQ("Channel <1>", ann.channelName);
    EXPECT_EQ("Show & Tell", ann.programTitle);
    // The icon is found by the plug-in's name in the theme folder, so a plug-in called Chirp needs
    // a file named after it there.
    EXPECT_EQ(themeDir() + "/images/icons/Chirp_icon_32x32.png", ann.iconPath);
    EXPECT_EQ(QString::fromUtf8("Clip ü"), list.at(1).clipTitle);

    // Asked for by a view: no filter, all freed too.
    EXPECT_EQ(3, handler()->getRecommendations(reinterpret_cast<AvContent *>(1)).size());
    // The count of 3 includes "me", as this path does not filter by user. The recommenders are
    // freed here too, once their values have been copied.
    EXPECT_EQ(0, alive());
}

TEST_F(SocialMediaTest, PostingReportsRefusalsAtOnceAndSuccessWhenThePluginSays)
{
    // The streaming plug-in is here to make a real clip, since posting needs content with a title.
    install({kYouTube});
    start();
    QSignalSpy messages(status(), &NtfSocialMediaStatus::signal_recommendationMessageReceived);
    auto make = reinterpret_cast<void *(*)(const char *)>(dlsym(libraries.value(kYouTube), "orvane_mtp_make_clip"));
    auto *content = static_cast<AvContent *>(make("Good clip"));
    ASSERT_NE(nullptr, content);

    EXPECT_TRUE(handler()->recommendSocialMedia(plugin(), content));
    settle();
    // A true result means that the plug-in took the post, not that it was published. Reporting
    // success here as well would show the user two messages for one post.
    EXPECT_EQ(0, messages.count()) << "accepted: the plug-in reports later";
    call<orvane_mtp_two_texts_fn>(kSocial, "orvane_mtp_fire_status", "Success", "Good clip");
    settle();
    ASSERT_TRUE(waitFor([&] { return messages.count() == 1; }));
    EXPECT_EQ((QVariantList{"Chirp", "Good clip", "recommend.hasbeenrecommended"}), messages.at(0));

    // With 0 the plug-in refuses the post, so no later report will come and the handler has to
    // send the message itself.
    configure("me", 0, 3);
    EXPECT_FALSE(handler()->recommendSocialMedia(plugin(), content));
    ASSERT_TRUE(waitFor([&] { return messages.count() == 2; }));
    EXPECT_EQ((QVariantList{"Chirp", "recommend.failed", "Good clip"}), messages.at(1));

    struct Case {
        Plugin *plugin;
        AvContent *content;
        const char *text;
    };
    const Case cases[] = {{nullptr, content, "recommend.pluginnotinitialized"},
                          {plugin(), nullptr, "recommend.contentempty"}};
    for (const Case &c : cases) {
        // The number of messages grows with each case, so the wait is for one more than before and
        // the newest message is the one compared.
        const int before = messages.count();
        EXPECT_FALSE(handler()->recommendSocialMedia(c.plugin, c.content));
        ASSERT_TRUE(waitFor([&] { return messages.count() == before + 1; }));
        EXPECT_EQ(c.text, messages.last().at(2).toString());
    }
    // The count is the third value given to configure(). Without content the handler answers 0.
    EXPECT_EQ(3, handler()->getRecommendationCount(content));
    EXPECT_EQ(0, handler()->getRecommendationCount(nullptr));
}

TEST_F(SocialMediaTest, LoginTextsAndReportsStayUtf8)
{
    start();
    const QString text = QString::fromUtf8("Ääkkönen ニュース");
    // The slots are called by name, as a queued or string-based connection would do. Sender and
    // receiver share the GUI thread, so the call is direct and the plug-in's texts can be read
    // right afterwards.
    ASSERT_TRUE(QMetaObject::invokeMethod(status(), "slot_startSocialMediaLogin", Q_ARG(void *, plugin()),
                                          Q_ARG(QString, text)));
    ASSERT_TRUE(QMetaObject::invokeMethod(status(), "slot_finalizeSocialMediaLogin", Q_ARG(void *, plugin()),
                                          Q_ARG(QString, QStringLiteral("1234"))));
    EXPECT_EQ("start:" + text.toUtf8(), rawText(kSocial, 0));
    EXPECT_EQ(QByteArray("finalize:1234"), rawText(kSocial, 1));

    QSignalSpy first(status(), &NtfSocialMediaStatus::signal_loginFirstStepCompleted);
    QSignalSpy in(status(), &NtfSocialMediaStatus::signal_userLoggedIn);
    QSignalSpy out(status(), &NtfSocialMediaStatus::signal_userLoggedOut);
    QSignalSpy messages(status(), &NtfSocialMediaStatus::signal_recommendationMessageReceived);
    call<orvane_mtp_two_texts_fn>(kSocial, "orvane_mtp_fire_login", "Åsa", "ニュース");
    call<orvane_mtp_two_texts_fn>(kSocial, "orvane_mtp_fire_messages", "Hej ö", "Svar");
    settle();
    // One login report set leads to three signals. The wait covers the logout and the message; the
    // other two spies are read without a wait of their own, so those signals have to come before
    // the logout.
    ASSERT_TRUE(waitFor([&] { return out.count() == 1 && messages.count() == 1; }));
    EXPECT_EQ(QString::fromUtf8("Åsa"), first.at(0).at(2).toString());
    EXPECT_EQ(QString::fromUtf8("ニュース"), in.at(0).at(3).toString());
    EXPECT_EQ((QVariantList{"Chirp", QString::fromUtf8("Hej ö"), "Svar"}), messages.at(0));
}

TEST_F(SocialMediaTest, StopRemovesTheListenerAndLaterReportsAreFreed)
{
    addRecommender("Ann", "", "Channel", "Show", "");
    start();
    EXPECT_EQ(1, listeners(kSocial));
    handler()->stop();
    EXPECT_EQ(0, listeners(kSocial));
    // Straight to the stopped handler: nothing reported, nothing leaked.
    QSignalSpy messages(status(), &NtfSocialMediaStatus::signal_recommendationMessageReceived);
    handler()->notifyRecommendationsFetched(plugin(), {});
    // The handler takes ownership of the messages and of the status below even when it is stopped,
    // so it must free them although it reports nothing.
    handler()->notifyMessagesReceived(plugin(), {new Message("lost")});
    handler()->notifyStatusUpdated(plugin(), new MessagePostStatus("Success"));
    // A report wrongly queued by the stopped handler would only be seen after the events are
    // handled, so this comes before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(0, messages.count());
}

// A removal waits for the call in flight; a plug-in waiting for the GUI's
// answer gets an empty one from the stop instead of holding it for ever.
TEST_F(SocialMediaTest, AStopAnswersAQuestionInFlight)
{
    start();
    // The question is asked from the plug-in's own thread, so this returns at once. The GUI thread
    // has handled no events when stop() comes, and waiting there for the plug-in without answering
    // it would block both.
    call<orvane_mtp_text_fn>(kSocial, "orvane_mtp_ask_authorization", "https://127.0.0.1/authorize?x=2");
    handler()->stop();
    // Starts as "x", so the empty string found below must have been written by the answer and is
    // not just an untouched buffer.
    char buffer[64] = {'x'};
    ASSERT_TRUE(waitFor([&] {
        return call<orvane_mtp_authorization_fn>(kSocial, "orvane_mtp_authorization", buffer, int(sizeof buffer)) == 1;
    }));
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(0, listeners(kSocial));
}

// The authorisation dialog runs on the GUI thread, also when the plug-in
// asks from its own; a timer answers it as a user would.
TEST_F(SocialMediaTest, TheAuthorisationDialogReturnsTheTypedCode)
{
    start();
    UrlCatcher catcher;
    // Sends https pages to the catcher for the time of this test, so no browser is started.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    struct Case {
        QString typed;
        bool accept;
        std::string expected;
        bool fromPluginThread;
    };
    const Case cases[] = {
        {"4321", true, "4321", true}, {"4321", false, "", true}, {"", true, "", true}, {"987", true, "987", false},
    };
    for (const Case &c : cases) {
        QThread *gui = QThread::currentThread();
        // The dialog runs its own event loop on the GUI thread, and the timer fires inside it. It
        // has to be started before the question is asked, because obtainUserAuthorization() does
        // not return until the dialog is closed.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<MessageCard *>(QApplication::activeModalWidget());
            // Early ticks come before the dialog is up, or find another modal window, and simply
            // wait for the next one 10 ms later.
            if (!dialog || !dialog->textField())
                return;
            EXPECT_EQ(gui, dialog->thread());
            EXPECT_EQ("recommend.info.pinentry", dialog->card()->headingText()->text());
            dialog->textField()->setText(c.typed);
            // A result of 1 accepts and 0 cancels. In the second case "4321" has been typed and is
            // still dropped, so the plug-in gets an empty code.
            dialog->done(c.accept ? 1 : 0);
            answer.stop();
        });
        answer.start();
        std::string code;
        if (c.fromPluginThread) {
            call<orvane_mtp_text_fn>(kSocial, "orvane_mtp_ask_authorization", "https://127.0.0.1/authorize?x=1");
            char buffer[64] = {};
            // The wait has to handle events: the dialog is opened and answered by the GUI thread
            // while the plug-in's thread waits for the code.
            ASSERT_TRUE(waitFor([&] {
                return call<orvane_mtp_authorization_fn>(kSocial, "orvane_mtp_authorization", buffer,
                                                         int(sizeof buffer)) == 1;
            }));
            code = buffer;
        } else {
            code = handler()->obtainUserAuthorization("https://127.0.0.1/authorize?x=1");
        }
        EXPECT_EQ(c.expected, code) << c.typed.toStdString();
    }
    // The catcher is a local object, so it is taken out of the desktop services before it goes.
    QDesktopServices::unsetUrlHandler("https");
    // One page for each of the four cases, the cancelled one included, since the page is opened
    // whatever the user does in the dialog.
    EXPECT_EQ(4, catcher.opened.size());
    EXPECT_EQ(QUrl("https://127.0.0.1/authorize?x=1"), catcher.opened.value(0));
}

} // namespace

#include "media_plugins_test.moc"
