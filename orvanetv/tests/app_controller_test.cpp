// The application controller with doubles of the catalogue connection, the
// player control, the recorder handler, the question card and the update
// notifier: dispatch, playback start, channels, history, close and restart.
#include "orvanetv/abstract_player_control.h"
#include "orvanetv/action.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ctx_notification_card.h"
#include "orvanetv/text_widgets.h"
#include "orvanetv/dictionary_handler.h"
#include "orvanetv/full_screen_view.h"
#include "orvanetv/media_object.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/orvane_main_window.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/settings_view_control.h"
#include "orvanetv/ui_control.h"
#include "orvanetv/catalogue_update_notifiers.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/maintenance_view_control.h"
#include "orvanetv/teletext_view_control.h"
#include "orvanetv/tv_view_control.h"
#include "orvanetv/esg_view_control.h"
#include "orvanetv/playback_view_control.h"
#include "orvanetv/rec_view_control.h"
#include "orvanetv/search_view_control.h"
#include "orvanetv/extras_view_control.h"
#include "orvanetv/volume_bar_view.h"

#include "controller_doubles.h"
#include "fake_catalogue.h"
#include "gui_test_support.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include "qt_waits.h"

using namespace orvane_test;

namespace {

// Receives the URLs the desktop would open.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    // Grows in step with windowVisible, so entry i of both lists describes the same call.
    QList<QUrl> urls;
    QList<bool> windowVisible;
    // Set by a test that cares about visibility. Without a window, or once it is deleted, open()
    // records false.
    QPointer<QWidget> window;

public slots:
    // QDesktopServices finds this slot through the name "open" passed to setUrlHandler(), so a
    // rename has to change those strings too.
    void open(const QUrl &url)
    {
        urls << url;
        windowVisible << (window && window->isVisible());
    }
};

// Gives a test its own settings folder, its own theme folder and a fake catalogue that writes its
// calls to log. The usual order is addServices(), then start(), then actions through send(). Tests
// that look at the time before or during the start build the UIControl themselves instead of
// calling start().
class AppControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Needed for the queued calls that pass these pointers as arguments.
        qRegisterMetaType<MediaObject *>();
        qRegisterMetaType<MediaList *>();
        // The settings paths and the organisation and application names must be set before a
        // QSettings object is made; they place the store at config/Org/App.conf in the scratch
        // folder.
        qputenv("XDG_CONFIG_HOME", folder.file("config").toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.file("config"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.file("config"));
        QCoreApplication::setOrganizationName("Org");
        QCoreApplication::setApplicationName("App");
        // Makes the scratch folder the theme folder, so a general.properties written there by a
        // test supplies the theme's values.
        VariableHandler::instance()->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", folder.path() + "/", true);
        // The double keeps the address of log and appends to it, so log has to outlive it.
        ce = std::make_unique<FakeCeHandler>(&log);
    }
    void TearDown() override
    {
        // The controller goes first, because it was given a raw pointer to the catalogue double.
        control.reset();
        ce.reset();
        // URL handlers belong to the process, while the sinks are local to a test, so no handler
        // may stay behind for the next one.
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("https");
        // Theme handlers outlive a controller as well; dropping them makes the next test read its
        // own files.
        ThemeHandler::destroyAll();
    }

    // Services "One" .. "Four", playable unless named in unplayable.
    void addServices(const QStringList &unplayable = {})
    {
        // Numbers start at 1 and indexes at 0: service(0) is "One" with number 1, service(3) is
        // "Four" with number 4.
        int number = 1;
        for (const QString &name : QStringList{"One", "Two", "Three", "Four"}) {
            FakeService *service = ce->plugin.addService(name.toStdString(), number++);
            service->setPlayable(!unplayable.contains(name));
        }
    }
    // Runs the whole start: catalogue, question and notice replacements, init(), settings,
    // slot_start(). The replacements are set before init(), so that a question or notice during
    // the start is recorded too and does not wait for a user.
    void start()
    {
        control = std::make_unique<UIControl>(QSettings::UserScope);
        control->setCeHandler(ce.get());
        control->setQuestionAsker([this](const QString &, const QString &, const QString &text) {
            // The text is recorded before duringQuestion runs, and answer is read after it, so the
            // callback can look at the question and still change the reply.
            questions << text;
            if (duringQuestion)
                duringQuestion();
            return answer;
        });
        control->setNoticeShower([this](const QString &title, const QString &text) {
            notices << title;
            told << text;
        });
        ASSERT_TRUE(control->init(nullptr));
        control->loadSettings();
        control->slot_start();
        // Drops the start's own calls, so a test sees just what its actions cause.
        log.clear();
    }
    // Past the licence page, where the start plays.
    void acceptLicence()
    {
        // To be called before start(). The temporary object writes its value out when it is
        // destroyed at the end of this statement.
        QSettings(QSettings::UserScope, "Org", "App").setValue("application/general/eula-accepted", true);
    }
    OvServices *services() { return ce->activeServices(); }
    MediaObject *service(int index) { return services()->getServiceAt(index); }
    // Hands the action straight to the controller's slot, so its direct effects are there when
    // send() returns; a delayed start is not. The action has no origin to free it, and the test
    // must not touch it afterwards.
    void send(int type, const QVariant &data = QVariant(), MediaObject *object = nullptr)
    {
        auto *action = new Action(nullptr, type, data);
        action->setMediaObject(object);
        control->slot_actionReceived(action);
    }
    // Plays at once, skipping the start delay as the controller's own
    // immediate starts do: the delayed start is called off.
    void playNow(MediaObject *object)
    {
        control->play(object);
        // The accessor returns a const reference, hence the cast.
        const_cast<QTimer &>(control->startDelayTimer()).stop();
        // Passing the present mode keeps a windowed window windowed.
        control->startPlay(control->isWindowed());
    }
    // The anchor and the blank after "play" keep entries such as "player stop" out of the count.
    QStringList plays() const { return log.filter(QRegularExpression("^play ")); }

    ScratchFolder folder;
    // Declared before ce and control, so it is destroyed after both and they can still write to it
    // while they go.
    QStringList log;
    QStringList questions;
    QStringList notices;
    QStringList told;
    // Runs while a question is open; empty means that nothing happens in the meantime.
    std::function<void()> duringQuestion;
    // 1 lets a close go ahead, 0 declines it.
    int answer = 1;
    std::unique_ptr<FakeCeHandler> ce;
    std::unique_ptr<UIControl> control;
};

} // namespace

// The delay is in milliseconds. Zero and -5 are raised to 10, a file without the entry gives 500,
// and 250 is taken as it stands.
TEST_F(AppControllerTest, StartDelayFromTheTheme)
{
    const struct {
        QByteArray line;
        int delay;
    } cases[] = {{"int:playback_start_delay:0", 10}, {"int:playback_start_delay:-5", 10}, {"", 500},
                 {"int:playback_start_delay:250", 250}};
    for (const auto &c : cases) {
        // Without this the handler loaded for the previous case would still serve its old value.
        ThemeHandler::destroyAll();
        ASSERT_TRUE(folder.write("general.properties", c.line + "\n"));
        UIControl probe(QSettings::UserScope);
        probe.setCeHandler(ce.get());
        ASSERT_TRUE(probe.init(nullptr));
        EXPECT_EQ(probe.playbackStartDelay(), c.delay) << c.line.toStdString();
        EXPECT_EQ(probe.startDelayTimer().interval(), c.delay);
    }
}

TEST_F(AppControllerTest, OnlyTheLastOfQuickPlaysStarts)
{
    acceptLicence();
    addServices();
    start();
    send(Action::PLAY, {}, service(0));
    send(Action::PLAY, {}, service(1));
    send(Action::PLAY, {}, service(2));
    // The presses have returned but the delay still runs, so nothing may have been played yet.
    EXPECT_TRUE(plays().isEmpty());
    ASSERT_SOON_EQ(plays().size(), 1, 10000);
    EXPECT_EQ(plays(), QStringList{"play Three"});
    EXPECT_EQ(control->currentControl(), control->tvControl());
    EXPECT_EQ(services()->getCurrentService(), service(2));
    EXPECT_EQ(ce->last, service(2)->getAvContent());
    // The player's own widget has become the content of the main window.
    EXPECT_EQ(control->mainWindow()->centralWidget(), ce->player.widget.data());
}

// Each quick press readies its service while the start waits; the start
// plays the last one readied.
TEST_F(AppControllerTest, QuickPlaysReadyEachServiceWhileTheStartWaits)
{
    acceptLicence();
    addServices();
    start();
    playNow(service(0));
    log.clear();
    // Removes what playNow() left here, so the list holds the two presses alone.
    ce->player.readied.clear();
    send(Action::PLAY, {}, service(1));
    send(Action::PLAY, {}, service(2));
    EXPECT_EQ(ce->player.readied, (QStringList{"prepare Two", "prepare Three"}));
    ASSERT_SOON_EQ(plays().size(), 1, 10000);
    EXPECT_EQ(plays(), QStringList{"play Three"});
}

// The service the start plays goes out without waiting for quick presses
// to settle; a PLAY afterwards waits the theme's delay again.
TEST_F(AppControllerTest, TheStartPlaysWithoutTheStartDelay)
{
    // The delay of 60000 ms is far longer than the 10000 ms waited below. A play seen within that
    // time therefore cannot have gone through the delay.
    ASSERT_TRUE(folder.write("general.properties", "int:playback_start_delay:60000\nint:receiver_wait:10\n"));
    acceptLicence();
    addServices();
    start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !plays().isEmpty(); }, 10000));
    EXPECT_EQ(plays(), QStringList{"play One"});
    send(Action::PLAY, {}, service(1));
    EXPECT_TRUE(control->startDelayTimer().isActive());
    EXPECT_EQ(control->startDelayTimer().interval(), 60000);
    // Gives a start that wrongly skips the delay time to show up before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(plays().size(), 1);
}

// The catalogue's notices are set before start() and must reach the notice shower with the same
// texts in the same order.
TEST_F(AppControllerTest, WhatTheCatalogueCouldNotStoreIsToldAfterTheStart)
{
    addServices();
    ce->notices = QStringList{QStringLiteral("The disk is full."), QStringLiteral("Parental control is on.")};
    start();
    ASSERT_SOON_EQ(told, ce->notices, 10000);
}

TEST_F(AppControllerTest, StartupDropsAllButAScan)
{
    addServices();
    control = std::make_unique<UIControl>(QSettings::UserScope);
    control->setCeHandler(ce.get());
    // slot_start() is left out on purpose: the controller stays busy, which is the state under
    // test.
    ASSERT_TRUE(control->init(nullptr));
    ASSERT_TRUE(control->isBusy());
    send(Action::PLAY, {}, nullptr);
    send(Action::SHOW_SETTINGS);
    // Neither action left a trace: no start waits and no screen is current.
    EXPECT_FALSE(control->startDelayTimer().isActive());
    EXPECT_EQ(control->currentControl(), nullptr);
    // A scan is let through even now and brings up the maintenance screen.
    send(Action::DISCOVER);
    EXPECT_TRUE(log.contains("setDiscovering 1"));
    EXPECT_EQ(control->currentControl(), control->maintenanceControl());
}

// In windowed mode with the playback screen current, STOP, SHOW_ESG and MODE change nothing, while
// seeking, pausing, the volume keys, PLAY and the way back to full screen still work.
TEST_F(AppControllerTest, WindowedFilterOfACheckerlessControl)
{
    addServices();
    start();
    playNow(service(0));
    control->switchToControl(control->playbackControl());
    send(Action::WINDOWED_MODE);
    ASSERT_TRUE(control->isWindowed());
    log.clear();

    for (int refused : {Action::STOP, Action::SHOW_ESG, Action::MODE}) {
        send(refused, 0);
        // An empty log shows that the action did not even reach the player or the catalogue.
        EXPECT_TRUE(log.isEmpty()) << refused;
        EXPECT_TRUE(control->isPlaying()) << refused;
        EXPECT_EQ(control->currentControl(), control->playbackControl()) << refused;
    }
    const struct {
        int type;
        QVariant data;
        QString logged;
    } passing[] = {
        {Action::REWIND, {}, "seek -60 0"}, {Action::FAST_FORWARD, {}, "seek 30 0"},
        {Action::SEEK, 30, "seek 30 2"},    {Action::SEEK_RELEASED, 40, "seek 40 1"},
    };
    for (const auto &p : passing) {
        log.clear();
        send(p.type, p.data);
        EXPECT_EQ(log, QStringList{p.logged}) << p.type;
    }
    // Live content pauses through a time-shift request.
    send(Action::PAUSE);
    EXPECT_TRUE(control->isPaused());
    // The video screen steps its volume bar, which sets the volume.
    control->playbackControl()->volumeBar()->setCurrentVolume(ce->player.volume);
    // One step up and two down come to a single step down, which must end at 45.
    send(Action::INCREASE_VOLUME);
    send(Action::DECREASE_VOLUME);
    send(Action::DECREASE_VOLUME);
    ASSERT_SOON_EQ(ce->player.volume, 45, 20000);
    // PLAY passes as well; the waiting timer is proof enough, so the test does not wait for the
    // picture.
    send(Action::PLAY, {}, service(1));
    EXPECT_TRUE(control->startDelayTimer().isActive());
    send(Action::FULLSCREEN_MODE);
    EXPECT_FALSE(control->isWindowed());
}

// The scan screen and the remote's play key send PLAY without object.
TEST_F(AppControllerTest, PlayWithoutObjectStartsTheFirstServiceOnlyWhenNothingPlaysOrWaits)
{
    addServices();
    acceptLicence();
    start();
    // Nothing plays and nothing waits, so the first service is chosen.
    send(Action::PLAY);
    ASSERT_SOON_EQ(plays().size(), 1, 10000);
    EXPECT_EQ(plays(), QStringList{"play One"});

    // Playing: the picture stays.
    playNow(service(2));
    log.clear();
    send(Action::PLAY);
    // The bare PLAY neither queued a start nor changed the play object.
    EXPECT_FALSE(control->startDelayTimer().isActive());
    EXPECT_EQ(control->playObject(), service(2));

    // A start on its way (after a scan, the last service's) is not replaced.
    control->stopPlayback();
    send(Action::PLAY, {}, service(3));
    // Must not put "One" in place of "Four", whose start is still waiting.
    send(Action::PLAY);
    ASSERT_SOON_EQ(plays().size(), 1, 10000);
    EXPECT_FALSE(control->startDelayTimer().isActive());
    EXPECT_EQ(plays(), QStringList{"play Four"});
}

TEST_F(AppControllerTest, AStopCancelsTheStartThatWaits)
{
    addServices();
    start();
    playNow(service(0));
    log.clear();
    send(Action::PLAY, {}, service(1));
    // Makes sure that a start really waits; otherwise the stop would have nothing to cancel and
    // the test would pass for nothing.
    ASSERT_TRUE(control->startDelayTimer().isActive());
    send(Action::STOP);
    EXPECT_FALSE(control->startDelayTimer().isActive());
    // Waits 200 ms past the delay, when a start that was not cancelled would have shown.
    QTest::qWait(control->startDelayTimer().interval() + 200);
    EXPECT_TRUE(plays().isEmpty()) << "nothing starts after the stop";
    EXPECT_FALSE(control->isPlaying());
}

TEST_F(AppControllerTest, SeekStepsAndVolumeEnds)
{
    addServices();
    start();
    playNow(service(0));
    log.clear();
    for (int type : {Action::FAST_FORWARD, Action::FAST_FORWARD, Action::REWIND, Action::REWIND, Action::FAST_FORWARD})
        send(type);
    // A repeated direction doubles the step up to 120 and a turn halves it: 120, then 120 again at
    // the limit, back 60, back 120, forward 60.
    EXPECT_EQ(log, QStringList({"seek 120 0", "seek 120 0", "seek -60 0", "seek -120 0", "seek 60 0"}));

    // At 100 a step up and at 0 a step down must leave the volume where it is.
    ce->player.volume = 100;
    send(Action::INCREASE_VOLUME);
    EXPECT_EQ(ce->player.volume, 100);
    ce->player.volume = 0;
    send(Action::DECREASE_VOLUME);
    EXPECT_EQ(ce->player.volume, 0);
    // A step past an end stops at it, on a screen that leaves the volume
    // keys to the controller (the live screen steps its own volume bar).
    control->switchToControl(control->guideControl());
    ce->player.volume = 98;
    send(Action::INCREASE_VOLUME);
    // The step from 98 would pass 100, and the one from 3 would pass 0; both stop at the end
    // instead of being refused.
    EXPECT_EQ(ce->player.volume, 100);
    ce->player.volume = 3;
    send(Action::DECREASE_VOLUME);
    EXPECT_EQ(ce->player.volume, 0);
}

// A toggle starts a guard time in which further toggles are ignored, so a double press does not
// switch there and back.
TEST_F(AppControllerTest, GuardedFullScreenToggle)
{
    addServices();
    start();
    playNow(service(0));
    ASSERT_EQ(control->currentControl(), control->tvControl());
    send(Action::TOGGLE_FULLSCREEN);
    send(Action::TOGGLE_FULLSCREEN);
    EXPECT_TRUE(control->isWindowed()) << "the second toggle fell inside the guard";
    // The guard ends by itself after a while; a toggle sent before that would be swallowed like
    // the second one.
    ASSERT_SOON(!control->isFullScreenToggleGuarded(), 10000);
    send(Action::TOGGLE_FULLSCREEN);
    EXPECT_FALSE(control->isWindowed());

    // On the guide nothing switches, but the guard still starts.
    ASSERT_SOON(!control->isFullScreenToggleGuarded(), 10000);
    control->switchToControl(control->guideControl());
    send(Action::TOGGLE_FULLSCREEN);
    EXPECT_FALSE(control->isWindowed());
    // The guard is started by the key press itself, not by a switch that took place.
    EXPECT_TRUE(control->isFullScreenToggleGuarded());
}

// Switching to video mode ends the live picture even when there is no clip to follow it: the
// player stops, the play object is null and the playback screen comes up.
TEST_F(AppControllerTest, VideoModeWithoutClipsShowsTheEmptyVideoView)
{
    addServices();
    start();
    playNow(service(0));
    send(Action::MODE, 1);
    EXPECT_FALSE(control->isPlaying());
    EXPECT_EQ(control->playObject(), nullptr);
    EXPECT_TRUE(log.contains("player stop"));
    EXPECT_EQ(control->currentControl(), control->playbackControl());
}

TEST_F(AppControllerTest, OpenUrlMutesAndASecondStartUnmutes)
{
    UrlSink sink;
    QDesktopServices::setUrlHandler("https", &sink, "open");
    addServices();
    start();
    playNow(service(0));
    send(Action::OPEN_URL, QUrl("https://example.org/page"));
    // The handler collects the address, so no browser opens during the test.
    EXPECT_EQ(sink.urls, QList<QUrl>{QUrl("https://example.org/page")});
    EXPECT_TRUE(ce->player.muted);
    send(Action::OPEN_URL, QStringLiteral("https://example.org/text")); // not a URL value
    // The data has to be a QUrl; the same kind of address as a plain string is ignored and the
    // count stays at 1.
    EXPECT_EQ(sink.urls.size(), 1);
    // Stands for the second start of the program, which gives the sound back.
    control->slot_activateUrl(QString());
    EXPECT_FALSE(ce->player.muted);
}

TEST_F(AppControllerTest, ChannelSteps)
{
    // "Three" is unplayable, so a step from "Two" has a gap to cross.
    addServices({"Three"});
    start();
    playNow(service(3));
    log.clear();
    control->playNextChannel();
    // Starts at once what the step chose, instead of waiting for the delay.
    control->startPlay(false);
    EXPECT_EQ(plays(), QStringList{"play Four"}) << "the list does not wrap";

    playNow(service(1));
    log.clear();
    control->playNextChannel();
    control->startPlay(false);
    // The step from index 1 passes over index 2 and ends at index 3.
    EXPECT_EQ(plays(), QStringList{"play Four"}) << "unplayable skipped";

    playNow(service(0));
    log.clear();
    control->playPrevChannel();
    control->startPlay(false);
    // At the front the step back stays on "One", just as the step forward stays on "Four" at the
    // end.
    EXPECT_EQ(plays(), QStringList{"play One"});
}

TEST_F(AppControllerTest, NoPlayableServiceIsReported)
{
    addServices({"One", "Two", "Three", "Four"});
    start();
    // Created after start(), so that the messages of the start do not count towards the single
    // error expected below.
    MessageCapture capture;
    control->playNextChannel();
    // With nothing to play, no start may be left waiting.
    EXPECT_FALSE(control->startDelayTimer().isActive());
    ASSERT_EQ(capture.errors.size(), 1);
    EXPECT_TRUE(capture.errors.first().contains("Service is NULL!, can't start playback!"));
}

TEST_F(AppControllerTest, HistoryFollowsWhatPlays)
{
    addServices();
    ce->plugin.addService("Clip source", 9);
    start();
    // Only the maintenance screen: going back restarts it.
    send(Action::CLOSE_VIEW);
    EXPECT_EQ(control->history(), QList<AbstractViewControl *>{control->maintenanceControl()});
    EXPECT_EQ(control->currentControl(), control->maintenanceControl());

    // The clip borrows the first service's content; its type is what brings up the playback screen
    // instead of live TV.
    TestObject clip(MediaObject::TYPE_CLIP, "Clip", service(0)->getAvContent());
    playNow(&clip);
    ASSERT_EQ(control->currentControl(), control->playbackControl());
    control->switchToControl(control->tvControl());
    control->switchToControl(control->guideControl());
    // Closing the guide skips the live screen visited in between and goes to the playback screen,
    // because a clip is playing. The history is cut back to that one screen.
    send(Action::CLOSE_VIEW);
    EXPECT_EQ(control->currentControl(), control->playbackControl());
    EXPECT_EQ(control->history(), QList<AbstractViewControl *>{control->playbackControl()});

    // The reverse case: a live service plays, so closing the settings skips the playback screen
    // and ends on live TV.
    playNow(service(1));
    ASSERT_EQ(control->currentControl(), control->tvControl());
    control->switchToControl(control->playbackControl());
    control->switchToControl(control->settingsControl());
    send(Action::CLOSE_VIEW);
    EXPECT_EQ(control->currentControl(), control->tvControl());
    EXPECT_EQ(control->history(), QList<AbstractViewControl *>{control->tvControl()});
}

// A declined close must leave everything running; an accepted one must stop the parts in a fixed
// order and store the window's size.
TEST_F(AppControllerTest, CloseAsksAboutRecordingsAndKeepsOrder)
{
    addServices();
    start();
    playNow(service(0));
    ce->recorder.titles = QStringList{"A", "B"};

    answer = 0;
    bool droppedWhileAsking = false;
    duringQuestion = [&] {
        // Sent from inside the question, while the close is under way. The play object must still
        // be the first service afterwards.
        send(Action::PLAY, {}, service(1));
        droppedWhileAsking = control->playObject() == service(0);
    };
    send(Action::CLOSE_ORVANE);
    // The question lists one title per line, with a line break before the first and after the
    // last.
    EXPECT_EQ(questions, QStringList{"\nA\nB\n"});
    EXPECT_TRUE(droppedWhileAsking) << "actions during a close are dropped";
    EXPECT_FALSE(control->isClosing());
    EXPECT_TRUE(control->mainWindow()->isVisible());
    EXPECT_FALSE(log.contains("quit"));

    duringQuestion = nullptr;
    answer = 1;
    // The second close starts from windowed mode, so that there is a window size to store.
    control->switchToControl(control->playbackControl());
    send(Action::WINDOWED_MODE);
    control->mainWindow()->setGeometry(50, 60, 700, 500);
    log.clear();
    send(Action::CLOSE_ORVANE);
    EXPECT_EQ(questions.size(), 2) << "the next close asks again";
    // The player is stopped by both stop steps of the sequence.
    EXPECT_EQ(log, QStringList({"stopAllRecordings", "setDiscovering 1", "player stop", "player stop",
                                "stopPlaylistUpdates", "quit"}));
    EXPECT_FALSE(control->mainWindow()->isVisible());
    // Reads the file itself rather than the controller's settings, which proves that the size was
    // written to disk.
    QSettings stored(folder.file("config/Org/App.conf"), QSettings::IniFormat);
    EXPECT_EQ(stored.value("main-window/windowed-mode/w").toInt(), 700);
    EXPECT_EQ(stored.value("main-window/windowed-mode/h").toInt(), 500);
}

// A termination signal: nobody answers the recordings question, so it is
// not asked and the recordings stop; one during the question ends it too.
TEST_F(AppControllerTest, TerminationClosesAndStopsRecordingsWithoutAnAnswer)
{
    addServices();
    start();
    playNow(service(0));
    ce->recorder.titles = QStringList{"A"};
    log.clear();
    control->slot_terminate();
    EXPECT_TRUE(questions.isEmpty());
    // value(0) gives an empty string for an empty log, so a missing entry fails the check instead
    // of ending the program.
    EXPECT_EQ(log.value(0), "stopAllRecordings");
    EXPECT_TRUE(log.contains("quit"));
    EXPECT_TRUE(control->isClosing());
    EXPECT_FALSE(control->mainWindow()->isVisible());

    // The question was open when the signal came; the user never answers.
    control.reset();
    // The catalogue double is used again for the next controller, so the state left by the last
    // close has to be reset by hand.
    ce->closing = false;
    start();
    ce->recorder.titles = QStringList{"B"};
    // The user's reply would decline the close; the termination that comes during the question has
    // to win over it.
    answer = 0;
    duringQuestion = [this] { control->slot_terminate(); };
    send(Action::CLOSE_ORVANE);
    EXPECT_EQ(questions.size(), 1);
    EXPECT_TRUE(log.contains("stopAllRecordings"));
    EXPECT_TRUE(log.contains("quit"));

    // During a restart's question: the restart ends, then the close runs.
    control.reset();
    ce->closing = false;
    start();
    ce->recorder.titles = QStringList{"C"};
    send(Action::RESTART_ORVANE);
    // The count runs over the whole test: one question from the close above and one from this
    // restart. The termination adds none.
    EXPECT_EQ(questions.size(), 2);
    // One quit belongs to the restart and one to the close that follows it.
    EXPECT_EQ(log.filter("quit").size(), 2) << log.join(", ").toStdString();
    EXPECT_FALSE(control->mainWindow()->isVisible());
}

// A settings file that cannot be read or written (here a folder in its
// place): told once, and the settings live on in memory.
TEST_F(AppControllerTest, AnUnusableSettingsStoreIsToldOnceAndKeptInMemory)
{
    addServices();
    start();
    EXPECT_TRUE(notices.isEmpty()) << "a working store says nothing";
    // The controller goes before its file is swapped, so that it cannot write the file again
    // afterwards.
    control.reset();

    // Succeeds just because the first start wrote the file, which also confirms the path used
    // here.
    ASSERT_TRUE(QFile::remove(folder.file("config/Org/App.conf")));
    ASSERT_TRUE(QDir().mkpath(folder.file("config/Org/App.conf")));
    start();
    EXPECT_EQ(notices, QStringList{"messagecard.settings.store.title"});
    // An installation id is made even though it cannot be saved, and the settings give back the
    // same one.
    const QString id = control->installationId();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_EQ(control->settings()->value("application/general/uuid").toString(), id);
    control->settings()->setValue("main-window/test", 7);
    // A restart must keep using the values in memory; reading the store again would lose both the
    // number and the id.
    send(Action::RESTART_ORVANE);
    EXPECT_EQ(control->settings()->value("main-window/test").toInt(), 7);
    EXPECT_EQ(control->installationId(), id);
    EXPECT_EQ(notices.size(), 1) << "told once a run";
}

// The windowed window's context menu: "Always on top", then the channels
// in list order; a chosen channel asks to play.
TEST_F(AppControllerTest, TheWindowsContextMenuListsAndPlaysTheChannels)
{
    addServices();
    start();
    send(Action::WINDOWED_MODE);
    QStringList entries;
    // Chooses "Two" once the menu is up, as a user would.
    QTimer chooser;
    // The menu blocks the test until it closes, so the choice has to come from a timer that looks
    // for it every 10 ms.
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        chooser.stop();
        for (QAction *action : menu->actions())
            entries << action->text();
        // Index 0 is "Always on top" and index 1 is "One", so index 2 is "Two".
        menu->setActiveAction(menu->actions().value(2));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    chooser.start();
    // The menu runs an event loop; an earlier test's close left the quit
    // flag that ends every new loop at once, and only exec clears it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    // The window's own answer, taken before the controller's.
    QObject::disconnect(control->mainWindow(), &OrvaneMainWindow::signal_handleAction, control.get(), nullptr);
    QList<QPair<int, MediaObject *>> emitted;
    QObject::connect(control->mainWindow(), &OrvaneMainWindow::signal_handleAction, control.get(), [&](Action *action) {
        emitted << qMakePair(action->type(), action->mediaObject());
        delete action;
    });
    // Returns once the menu has closed, so the entries and the action can be checked right after
    // it.
    ASSERT_TRUE(QMetaObject::invokeMethod(control->mainWindow(), "slot_showContextMenu", Q_ARG(QPoint, QPoint(5, 5))));
    EXPECT_EQ(entries, QStringList({"Always on top", "One", "Two", "Three", "Four"}));
    ASSERT_EQ(emitted.size(), 1);
    EXPECT_EQ(emitted.first().first, int(Action::PLAY));
    EXPECT_EQ(emitted.first().second, service(1));
}

TEST_F(AppControllerTest, InstallerGoesToTheDesktopAfterTheWindowsClosed)
{
    ScratchFolder data;
    ASSERT_TRUE(data.write("update-200.deb", "package"));
    UrlSink sink;
    QDesktopServices::setUrlHandler("file", &sink, "open");

    // Our own download: opened by the desktop once the windows are gone.
    struct Service : UpdateService {
        void registerUpdateListener(UpdateListener *) override {}
        void checkUpdate(const std::string &) override {}
        void downloadUpdate() override {}
        void cancelDownload() override {}
        int getCurrentVersion() override { return 100; }
    } updater;
    NtfUpdateImpl update(&updater, data.path());
    ce->updateOverride = &update;
    {
        // The block ends the QSettings object, so its values are stored before start() looks for a
        // package.
        QSettings store(QSettings::UserScope, "Org", "App");
        store.setValue("update/package", data.file("update-200.deb"));
        store.setValue("update/version", 200);
    }
    addServices();
    start();
    ASSERT_EQ(update.state(), NtfUpdate::READY);
    // From here on the sink records whether the main window was still visible when the file was
    // opened.
    sink.window = control->mainWindow();
    // Makes a new QSettings object at each call, so it shows what is stored at that moment.
    const auto storedVersion = [] { return QSettings(QSettings::UserScope, "Org", "App").value("update/version"); };

    // Declined at the recordings question: the package stays for the next start.
    ce->recorder.titles = QStringList{"Match"};
    answer = 0;
    update.installUpdate();
    // Writes out pending changes, so that a version wrongly removed would be noticed by the check
    // below.
    control->settings()->sync();
    EXPECT_TRUE(sink.urls.isEmpty());
    EXPECT_EQ(storedVersion().toInt(), 200);
    EXPECT_TRUE(QFile::exists(data.file("update-200.deb")));

    answer = 1;
    update.installUpdate();
    EXPECT_EQ(sink.urls, QList<QUrl>{QUrl::fromLocalFile(data.file("update-200.deb"))});
    // A single false: the window was already hidden when the desktop got the package.
    EXPECT_EQ(sink.windowVisible, QList<bool>{false});
    // The stored version goes once the close is accepted, so the next start does not offer the
    // same package again.
    EXPECT_FALSE(storedVersion().isValid()) << "tried once the close went ahead";
}

// An install's close action comes from the update notifier, which the
// catalogue deletes while the close runs.
TEST_F(AppControllerTest, ACloseOutlivesItsOrigin)
{
    addServices();
    start();
    auto *origin = new QObject;
    // Deletes the origin in the middle of the close. The action is a child of its origin and goes
    // with it, so the controller must not use either of them after the catalogue quits.
    ce->onQuit = [&origin] {
        delete origin;
        origin = nullptr;
    };
    control->slot_actionReceived(new Action(origin, Action::CLOSE_ORVANE));
    EXPECT_EQ(origin, nullptr);
    EXPECT_TRUE(log.contains("quit"));
}

TEST_F(AppControllerTest, OtherLocalFilesAreNotOpenedOnClose)
{
    UrlSink sink;
    QDesktopServices::setUrlHandler("file", &sink, "open");
    // An existing file, so the refusal cannot come from a missing one.
    ASSERT_TRUE(folder.write("setup.EXE", "x"));
    addServices();
    start();
    MessageCapture capture;
    // The close itself is an ordinary one; it is the local file in its data that gets refused,
    // with an error in the log.
    send(Action::CLOSE_ORVANE, QUrl::fromLocalFile(folder.file("setup.EXE")));
    EXPECT_TRUE(sink.urls.isEmpty());
    ASSERT_FALSE(capture.errors.isEmpty());
    EXPECT_TRUE(capture.errors.last().contains("Installer refused")) << capture.errors.last().toStdString();
}

TEST_F(AppControllerTest, RestartKeepsOneConnectionEach)
{
    addServices();
    start();
    // Two restarts, as connections left over from an earlier round would add up.
    send(Action::RESTART_ORVANE);
    send(Action::RESTART_ORVANE);
    EXPECT_EQ(log.filter("quit").size(), 2);
    EXPECT_EQ(log.filter("loadPlugins").size(), 2);
    EXPECT_FALSE(control->isClosing());
    log.clear();

    emit ce->recorder.signal_timedRecordRequested("Late show", 1, 2, nullptr);
    // One signal has to give exactly one call; a connection made again at each restart would log
    // it several times.
    EXPECT_EQ(log, QStringList{"timedRecord Late show"});

    // The recorder notifier of the new catalogue reaches the controller.
    auto *recorder = qobject_cast<NtfRecorder *>(ce->configurations.first()->getNotifier(NtfRecorder::TYPE_ID));
    ASSERT_TRUE(recorder);
    log.clear();
    emit recorder->signal_recordingActive(service(2));
    ASSERT_SOON_EQ(control->playObject(), service(2), 10000);

    ASSERT_TRUE(control->updateCheckTimer().isActive());
    // Raises the timer's signal by name instead of waiting for it to run out.
    QMetaObject::invokeMethod(const_cast<QTimer *>(&control->updateCheckTimer()), "timeout");
    EXPECT_EQ(ce->update.dueChecks, 1);
    // Asked again while the program runs: the notifier's week decides.
    EXPECT_TRUE(control->updateCheckTimer().isActive());
    // At least an hour lies between two checks.
    EXPECT_GE(control->updateCheckTimer().interval(), 60 * 60 * 1000);
    QMetaObject::invokeMethod(const_cast<QTimer *>(&control->updateCheckTimer()), "timeout");
    EXPECT_EQ(ce->update.dueChecks, 2);
}

// The screens past live TV are built when first asked for; they get the
// lists, configurations and action routing the start gave the others, also
// from a catalogue that restarted before.
TEST_F(AppControllerTest, AScreenBuiltLaterGetsWhatTheStartGave)
{
    acceptLicence();
    addServices();
    // The first round asks after a plain start, the second after a restart, which replaces what
    // the start had handed out.
    for (const bool restarted : {false, true}) {
        start();
        if (restarted)
            send(Action::RESTART_ORVANE);
        ASSERT_FALSE(control->isClosing());
        // The screens are first asked for here, after the start has finished, so what they hold
        // must have been handed over when they were built.
        EXPECT_EQ(control->recControl()->servicesGroup(), services()) << restarted;
        EXPECT_EQ(control->settingsControl()->serviceList(), services()) << restarted;
        EXPECT_TRUE(control->playbackControl()->hasRecorder()) << restarted;
        log.clear();
        auto *play = new Action(nullptr, Action::PLAY);
        play->setMediaObject(service(1));
        // Sent as the guide's own signal, not through send(), because the connection from the
        // screen to the controller is what is checked.
        emit control->guideControl()->signal_handleAction(play);
        ASSERT_SOON_EQ(plays(), QStringList{"play Two"}, 10000);
        // Ends this round's controller before the next start() makes another on the same
        // catalogue.
        control.reset();
    }
}

// The catalogue's close deletes the second picture with its player control;
// the screens that follow must not touch it.
// Screens that hide the whole picture tell the player to leave it out;
// the way back shows it again, as does a play started from under one.
TEST_F(AppControllerTest, ScreensOverTheWholePictureTurnItOffAndTheWayBackOn)
{
    addServices();
    start();
    playNow(service(0));
    ASSERT_EQ(control->currentControl(), control->tvControl());
    EXPECT_TRUE(ce->player.pictureShown);

    // The second value tells whether the picture stays on under that screen: teletext and the
    // playback screen leave it on, the six others turn it off.
    const QList<QPair<AbstractViewControl *, bool>> screens = {
        {control->settingsControl(), false}, {control->guideControl(), false},
        {control->maintenanceControl(), false}, {control->recControl(), false},
        {control->searchControl(), false},      {control->extrasControl(), false},
        {control->teletextControl(), true},     {control->playbackControl(), true},
    };
    for (const auto &screen : screens) {
        const QString name = screen.first->metaObject()->className();
        control->switchToControl(screen.first);
        EXPECT_EQ(ce->player.pictureShown, screen.second) << name.toStdString();
        // Back to live TV, so that the next screen is again entered with the picture on.
        control->goBack();
        ASSERT_EQ(control->currentControl(), control->tvControl()) << name.toStdString();
        EXPECT_TRUE(ce->player.pictureShown) << name.toStdString();
    }

    control->switchToControl(control->guideControl());
    ASSERT_FALSE(ce->player.pictureShown);
    // The play leaves the guide without goBack() and has to turn the picture on by itself.
    playNow(service(1));
    EXPECT_EQ(control->currentControl(), control->tvControl());
    EXPECT_TRUE(ce->player.pictureShown);
}

TEST_F(AppControllerTest, PictureInPictureEndsWithTheCatalogueAndWithStopsAndScans)
{
    addServices();
    start();
    // Imitates the catalogue, which takes the second picture with it when it quits.
    ce->onQuit = [this] { delete ce->player.pip; };
    // Brings back the same state for each case: a live service, the live screen and a second
    // picture, with an empty log. The assertion leaves just this lambda when it fails, not the
    // whole test.
    const auto pipOn = [this] {
        playNow(service(0));
        control->switchToControl(control->tvControl());
        send(Action::TOGGLE_PIP);
        ASSERT_TRUE(control->pipWidget());
        log.clear();
    };

    pipOn();
    send(Action::RESTART_ORVANE);
    EXPECT_TRUE(log.contains("pip off")) << log.join(", ").toStdString();
    EXPECT_FALSE(control->pipWidget());
    // Changing screens would reach for the second picture, which is already deleted here.
    control->switchToControl(control->settingsControl());
    control->switchToControl(control->tvControl());

    // Deleted behind the controller's back: nothing dangles.
    pipOn();
    delete ce->player.pip;
    control->switchToControl(control->settingsControl());
    EXPECT_FALSE(control->pipWidget());

    // Three ways to end the second picture while the catalogue keeps running: a stop, a scan and a
    // move to the maintenance screen.
    const QList<std::function<void()>> ends = {
        [this] { send(Action::STOP); },
        [this] { send(Action::DISCOVER); },
        [this] { control->switchToControl(control->maintenanceControl()); },
    };
    for (int i = 0; i < ends.size(); ++i) {
        pipOn();
        ends[i]();
        // The first entry about the second picture has to be its end; value(0) copes with a log
        // that has none.
        EXPECT_EQ(log.filter("pip").value(0), "pip off") << "end " << i;
        EXPECT_FALSE(ce->player.pip) << "end " << i;
        EXPECT_FALSE(control->pipWidget()) << "end " << i;
    }
}

// The stop runs events while the player ends; a start queued before the
// stop must not run half-way through it.
TEST_F(AppControllerTest, AStartQueuedBeforeAStopDoesNotRunInsideIt)
{
    addServices();
    start();
    playNow(service(0));
    log.clear();
    // The queued call waits for the next round of events, and that comes while the stop is still
    // running.
    QMetaObject::invokeMethod(control.get(), "slot_startPlayback", Qt::QueuedConnection);
    send(Action::STOP);
    // Delivers whatever the stop left in the queue, so a late start would be seen as well.
    QCoreApplication::processEvents();
    EXPECT_TRUE(plays().isEmpty()) << log.join(", ").toStdString();
    EXPECT_FALSE(control->isPlaying());
    EXPECT_EQ(control->playObject(), nullptr);
}

TEST_F(AppControllerTest, AStartQueuedWhileThePlayerRunsEventsFollowsIt)
{
    addServices();
    start();
    bool queued = false;
    ce->player.onPlay = [&] {
        // Starting "Three" calls this again; without the flag each play would queue another one.
        if (queued)
            return;
        queued = true;
        QMetaObject::invokeMethod(control.get(), "slot_recordingActive", Qt::QueuedConnection,
                                  Q_ARG(MediaObject *, service(2)));
        // Delivers the request while play() of "One" has not returned yet.
        QCoreApplication::processEvents();
    };
    playNow(service(0));
    // The second start is neither lost nor run inside the first: it follows once the first is
    // done.
    EXPECT_EQ(plays(), QStringList({"play One", "play Three"}));
    EXPECT_EQ(control->playObject(), service(2));
    EXPECT_TRUE(control->isPlaying());
}

// The card offers the remove of a recording once its player has ended on
// it, but the recording stays the play object.
TEST_F(AppControllerTest, ARecordingIsRemovedOnceItPlayedToItsEnd)
{
    addServices();
    start();
    FakeRecording item(7, QDateTime::currentDateTimeUtc());
    item.setTitle("Record Me");
    item.setPlayable(true);
    ClipObject clip;
    // The clip stands for the recording, so the playing state set on item below decides what a
    // stop request does.
    clip.init(&item, 0);
    playNow(&clip);
    ASSERT_EQ(control->playObject(), &clip);
    item.setPlaying(true);
    log.clear();

    emit ce->recorder.signal_recordStopRequested(nullptr, &clip);
    EXPECT_EQ(log, QStringList()) << "a recording that plays stays";

    // The recording has ended but is still the play object, which is the state in which it may be
    // removed.
    item.setPlaying(false);
    emit ce->recorder.signal_recordStopRequested(nullptr, &clip);
    // The order is checked too: the player stops before the recorder is asked to remove the item.
    EXPECT_EQ(log, QStringList({"player stop", "stopRecording Record Me"})) << "the player lets go of it first";
    EXPECT_EQ(control->playObject(), nullptr);
    EXPECT_FALSE(control->isPlaying());

    // A live service being watched is never taken for a finished recording.
    playNow(service(1));
    log.clear();
    emit ce->recorder.signal_recordStopRequested(nullptr, service(1));
    EXPECT_EQ(log, QStringList());
    // The request changes nothing, and the service goes on playing.
    EXPECT_EQ(control->playObject(), service(1));
}

TEST_F(AppControllerTest, FirstStartAndEula)
{
    addServices();
    control = std::make_unique<UIControl>(QSettings::UserScope);
    control->setCeHandler(ce.get());
    ASSERT_TRUE(control->init(nullptr));
    // Attached between init() and slot_start(), since the signal could otherwise come before
    // anyone listens.
    QSignalSpy intro(control->maintenanceControl(), &MaintenanceViewControl::signal_introductionFinished);
    control->slot_start();
    // The licence is not accepted yet: the wizard is up.
    EXPECT_EQ(intro.count(), 0);
    EXPECT_TRUE(control->maintenanceControl()->hasOpenPage());
    const QString id = control->settings()->value("application/general/uuid").toString();
    // The first start makes an installation id and stores it in the braced form of a UUID.
    EXPECT_TRUE(id.startsWith('{') && id.endsWith('}')) << id.toStdString();
    EXPECT_EQ(control->maintenanceControl()->versionString(), "test version");

    // Set for the second controller below, which has to start without opening a page.
    control->settings()->setValue("application/general/eula-accepted", true);
    control = std::make_unique<UIControl>(QSettings::UserScope);
    control->setCeHandler(ce.get());
    ASSERT_TRUE(control->init(nullptr));
    QSignalSpy again(control->maintenanceControl(), &MaintenanceViewControl::signal_introductionFinished);
    control->slot_start();
    EXPECT_EQ(again.count(), 0);
    EXPECT_FALSE(control->maintenanceControl()->hasOpenPage());
}

// With streaming but no broadcast there is no live TV to show, so the start ends on the playback
// screen.
TEST_F(AppControllerTest, OnlyAStreamingPluginShowsTheVideoView)
{
    ce->broadcast = false;
    ce->streaming = true;
    start();
    EXPECT_EQ(control->currentControl(), control->playbackControl());
}

TEST_F(AppControllerTest, WithoutAnyPluginANoticeSaysSo)
{
    ce->broadcast = false;
    start();
    EXPECT_EQ(control->currentControl(), control->maintenanceControl());
    CtxNotificationCard *card = control->maintenanceControl()->notificationCard()->card();
    // The heading shows its translation key, as no translated text is loaded in the tests.
    EXPECT_EQ(card->headingText()->text(), "problem.no.plugin.heading");
}

// Hands init() a dictionary into which nothing was loaded. It must give up with an error before it
// makes a main window.
TEST_F(AppControllerTest, NoTranslationsEndsTheStart)
{
    MessageCapture capture;
    auto *dictionary = new DictionaryHandler;
    control = std::make_unique<UIControl>(QSettings::UserScope);
    control->setCeHandler(ce.get());
    EXPECT_FALSE(control->init(dictionary));
    EXPECT_EQ(control->mainWindow(), nullptr);
    ASSERT_FALSE(capture.errors.isEmpty());
    EXPECT_TRUE(capture.errors.first().contains("Could not load any translation files!"));
}

#include "app_controller_test.moc"
