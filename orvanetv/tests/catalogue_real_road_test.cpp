// The catalogue bridge on the real road: the engine loads the broadcast
// plug-in and the middleware's plug-ins from a library folder of the test's
// own, the virtual tuner plays generated multiplexes, players use the null
// output.
#include "gui_test_support.h"

#include "orvanetv/broadcast_player_control.h"
#include "orvanetv/broadcast_plugin_handler.h"
#include "orvanetv/ce_handler.h"
#include "orvanetv/notifiers.h"
#include "orvanetv/playback_widget.h"
#include "orvanetv/clip_object.h"
#include "orvanetv/ov_service.h"
#include "orvanetv/ov_services.h"
#include "orvanetv/playlist_group.h"
#include "orvanetv/playlist_object.h"
#include "orvanetv/recorder_handler.h"
#include "orvanetv/plugin_cfg_object.h"
#include "orvanetv/receiver_handler.h"
#include "orvanetv/service_browser.h"
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"
#include "orvanetv/wifi_receiver_handler.h"

#include "tsgen/tsgen.h"

#include <vimbal/service.h>
#include <vimbal/vimbal.h>
#include <vimbal/tag.h>
#include <zemta/zemta.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>
#include <memory>

using namespace orvane_test;

namespace {

// A private user-scope settings store, set before Qt first reads it.
const QString &configHome()
{
    // The lambda runs once, on the first call; later calls return the same path. Setting
    // XDG_CONFIG_HOME is a side effect of that first call, so something has to call this before a
    // QSettings object is made. If mkdtemp fails, the shared root folder is used instead.
    static const QString home = [] {
        const QString root = qEnvironmentVariable("ZEMTA_TEST_TMP", QDir::tempPath());
        QDir().mkpath(root);
        // mkdtemp replaces the six X characters in place and returns a pointer into this same
        // buffer, so the pattern has to be writable and the result is copied into a QString before
        // the buffer goes out of scope.
        QByteArray pattern = (root + "/orvane-road-XXXXXX").toLocal8Bit();
        const char *made = mkdtemp(pattern.data());
        const QString path = made ? QString::fromLocal8Bit(made) : root;
        qputenv("XDG_CONFIG_HOME", path.toLocal8Bit());
        return path;
    }();
    return home;
}
// Calls configHome() during static initialisation, ahead of the test bodies. Removing this
// apparently idle constant would leave the environment variable unset.
const bool configHomeSet = !configHome().isEmpty();

// Frequencies in kHz. The same number names the stream file, the section in vtuner.ini and the
// entry in testland.xml, so the three have to agree; writeMux multiplies it by 1000 for the
// generator's field in Hz.
constexpr uint32_t kMuxA = 474000;
constexpr uint32_t kMuxB = 482000;

tsgen::Component component(tsgen::StreamType type, uint16_t pid, const std::string &language)
{
    tsgen::Component c;
    c.type = type;
    c.pid = pid;
    c.language = language;
    return c;
}

// Derives the stream PIDs from the PMT PID: video at pmt + 1, one audio stream per language from
// pmt + 2, teletext right after the last audio. Bravo with pmt 0x110 and two languages gets video
// 0x111, audio 0x112 and 0x113, teletext 0x114. PMT PIDs within one multiplex therefore need gaps
// wide enough for this, and languages must not be empty, because its first entry also labels video
// and teletext.
tsgen::Service service(uint16_t id, uint16_t lcn, const std::string &name, uint16_t pmt,
                       const std::vector<std::string> &languages)
{
    tsgen::Service s;
    s.service_id = id;
    s.pmt_pid = pmt;
    s.name = name;
    s.lcn = lcn;
    s.components.push_back(component(tsgen::StreamType::Mpeg2Video, static_cast<uint16_t>(pmt + 1), languages[0]));
    uint16_t pid = static_cast<uint16_t>(pmt + 2);
    for (const std::string &language : languages)
        s.components.push_back(component(tsgen::StreamType::MpegAudio, pid++, language));
    // The loop has left pid one past the last audio stream, so teletext takes the next free
    // number.
    s.components.push_back(component(tsgen::StreamType::Teletext, pid, languages[0]));
    return s;
}

// Fixture that builds a private library and data folder, then drives one CeHandler over them.
// SetUp writes the files and variables but does not start the engine, so a test may still replace
// a multiplex or attach a spy before it calls start().
class CatalogueRealRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, while TearDown still runs;
        // that is why TearDown copes with a ce that was not created.
        ASSERT_TRUE(folder.isValid());
        lib = folder.file("lib");
        data = folder.file("data");
        QDir().mkpath(lib + "/locations");
        QDir().mkpath(data + "/vtuner");
        const std::pair<const char *, const char *> plugins[] = {{TERRACAST_PLUGIN_PATH, "terracast.so"},
                                                                  {TUNEWELL_PLUGIN_PATH, "tunewell.so"},
                                                                  {DVB_PLUGIN_PATH, "dvb.so"},
                                                                  {TELEFRAME_PLUGIN_PATH, "teleframe.so"}};
        // Links rather than copies put the built plug-ins under the names used in the library
        // folder. QFile::link fails if the name exists already, so the folder has to be fresh for
        // each test.
        for (const auto &plugin : plugins)
            ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(plugin.first), lib + "/" + plugin.second));
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // on disk before start() runs. The location name is the one the tests hand to discover().
        std::ofstream((lib + "/locations/testland.xml").toStdString())
            << "<locations><location><name>Testland</name><icon>tl</icon><type>DVB-T</type><frequencies>"
            << "<single frequency=\"" << kMuxA << "\"/><single frequency=\"" << kMuxB << "\"/>"
            << "</frequencies></location></locations>";
        std::ofstream((data + "/vtuner/vtuner.ini").toStdString())
            << "[device]\nname = Test Tuner\nrate = pcr\nspeed = 1\nlock_delay = 50\n[" << kMuxA
            << "]\nquality = 90\n[" << kMuxB << "]\nquality = 90\n";
        // The channel numbers differ on purpose from the order written here: Bravo is 2 and Alpha
        // is 1, so a list that kept the multiplex order would fail the title checks.
        writeMux(kMuxA, 1, {service(0x101, 2, "Bravo", 0x110, {"fin", "swe"}), service(0x102, 1, "Alpha", 0x120, {"eng"})});
        writeMux(kMuxB, 2, {service(0x201, 3, "Charlie", 0x130, {"ger"})});
        qputenv("TUNEWELL_VTUNER", (data + "/vtuner").toLocal8Bit());
        qputenv("ZEMTA_PLAYER_OUTPUT", "null");
        // The variables live in a singleton that outlasts the test, so each SetUp overwrites the
        // paths left by the one before.
        VariableHandler *variables = VariableHandler::instance();
        variables->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        variables->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", data, false);
        variables->setVariable("PEMU_SYS_VARIABLE_LIB_PATH", lib, false);
    }
    void TearDown() override
    {
        // The handler goes first, while the theme, the folders and the environment it was started
        // with are still there.
        ce.reset();
        ThemeHandler::destroyAll();
        qunsetenv("TUNEWELL_VTUNER");
        qunsetenv("ZEMTA_PLAYER_OUTPUT");
        // These two are set by the mpv test alone. Clearing them here covers an early return from
        // that test, and unsetting a variable that is not set does no harm.
        qunsetenv("ZEMTA_PLAYER_AO");
        qunsetenv("ZEMTA_PLAYER_FIRST_FRAME_MS");
    }

    // Generates a looping transport stream and replaces the file of that frequency if there is
    // one, which lets a test override what SetUp wrote, as long as it does so before start(). A
    // bitrate of 0 keeps the generator's own default. The default base time is taken anew at each
    // call, so a test that computes with the base has to pass its own.
    void writeMux(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services, uint32_t bitrate = 0,
                  uint32_t durationMs = 4000, int64_t base = static_cast<int64_t>(std::time(nullptr)))
    {
        tsgen::Description description;
        description.base_time = base;
        description.duration_ms = durationMs;
        if (bitrate)
            description.bitrate = bitrate;
        description.loop = true;
        // 474000 becomes 474000000 Hz, which fits 32 bits; the product would overflow from 4294968
        // kHz up.
        description.network.frequency_hz = khz * 1000;
        description.network.transport_stream_id = tsid;
        description.services = services;
        const tsgen::Output output = tsgen::generate(description);
        std::ofstream((data + "/vtuner/" + QString::number(khz) + ".ts").toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
    }
    // Creates the handler only if there is none, so it serves both for the first start and for a
    // restart after quit(). It returns void because the ASSERT macros need that.
    void start()
    {
        if (!ce)
            ce = std::make_unique<CeHandler>();
        ASSERT_TRUE(ce->initialize({}));
        ASSERT_TRUE(ce->loadPlugins());
        ASSERT_EQ(1, ce->broadcastHandlers().size());
    }
    // Titles in list order, so an index into the result is also an index into activeServices().
    QStringList titles()
    {
        QStringList found;
        for (int i = 0; i < ce->activeServices()->count(); ++i)
            found << ce->activeServices()->getObjectAt(i)->getTitle();
        return found;
    }
    // Selects the virtual tuner and scans until the three services are in.
    void selectAndScan()
    {
        // Taking first() relies on start() having checked that there is exactly one broadcast
        // handler.
        ReceiverHandler *receivers = ce->broadcastHandlers().first()->getReceiverHandler();
        ASSERT_NE(nullptr, receivers);
        NtfReceiver *notifier = receiverNotifier();
        ASSERT_NE(nullptr, notifier);
        // The spy is attached before the request, so an answer cannot slip past, even one emitted
        // during the call.
        QSignalSpy found(notifier, &NtfReceiver::signal_receiversFound);
        ASSERT_TRUE(receivers->listReceivers());
        // qWaitFor runs the event loop while it polls, which is what delivers queued signals here.
        // The timeout is an upper limit, not a delay.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty(); }, 20000));
        // The receiver is chosen by handing back its whole line of text, just as the list reported
        // it.
        ASSERT_TRUE(receivers->selectReceiver(found.first().first().toStringList().first()));
        // The scan is not requested until plug-in 1 has reached state 5.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ce->getPluginState(1) == 5; }, 30000));
        ASSERT_TRUE(ce->discover("Testland"));
        // Two services come from the first multiplex and one from the second, so a count of 3 also
        // shows that both frequencies were scanned. A test that rewrites a multiplex and then
        // calls this has to keep the total at three.
        ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 3; }, 120000));
    }
    // Returns null if no title matches, and also if the matching entry is not an OvService.
    OvService *serviceTitled(const QString &title)
    {
        for (MediaObject *object : ce->activeServices()->snapshot())
            if (object->getTitle() == title)
                return qobject_cast<OvService *>(object);
        return nullptr;
    }
    // The cast is unchecked and relies on the type ID asked for. A null result stays null through
    // it, so callers can test for a missing notifier. Index 1 is the same plug-in that
    // getPluginState(1) asks about.
    NtfReceiver *receiverNotifier()
    {
        return static_cast<NtfReceiver *>(
            ce->getPluginConfigurations()->at(1)->getNotifier(NtfReceiver::RECEIVER_TYPE_ID));
    }

    // Members are destroyed in reverse order, so ce, declared last, goes before the folder and
    // paths it works with.
    ScratchFolder folder;
    QString lib;
    QString data;
    std::unique_ptr<CeHandler> ce;
};

// One long journey in which the later steps build on the earlier ones: select and scan, play,
// teletext, picture-in-picture, then two restarts that have to bring the edited list back without
// another discover().
TEST_F(CatalogueRealRoadTest, SelectScanPlayAndKeepTheChannelList)
{
    // Made here rather than in start(), so that the spy is in place before initialize() and
    // loadPlugins() can ask for the location page.
    ce = std::make_unique<CeHandler>();
    QSignalSpy location(ce.get(), &CeHandler::signal_showLocationPage);
    start();
    ReceiverHandler *receivers = ce->broadcastHandlers().first()->getReceiverHandler();
    ASSERT_NE(nullptr, receivers);
    NtfReceiver *notifier = receiverNotifier();
    ASSERT_NE(nullptr, notifier) << "no receiver control";
    QSignalSpy found(notifier, &NtfReceiver::signal_receiversFound);
    QSignalSpy selected(notifier, &NtfReceiver::signal_receiverSelected);
    ASSERT_TRUE(receivers->listReceivers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty(); }, 20000));
    const QStringList lines = found.first().first().toStringList();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().startsWith("Test Tuner, type = DVB-T, id = ")) << qPrintable(lines.join("|"));

    ASSERT_TRUE(receivers->selectReceiver(lines.first()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selected.isEmpty(); }, 20000));
    EXPECT_TRUE(selected.first().first().toBool());
    // Either outcome ends the wait: a request for the location page, or plug-in 1 already in state
    // 5.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !location.isEmpty() || ce->getPluginState(1) == 5; }, 20000))
        << "state " << ce->getPluginState(1);

    ASSERT_TRUE(ce->discover("Testland"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 3; }, 120000))
        << qPrintable(titles().join(",")) << " state " << ce->getPluginState(1);
    // Ordered by channel number 1, 2, 3. The indices used below, 0 for Alpha and 1 for Bravo,
    // depend on this order.
    EXPECT_EQ(QStringList({"Alpha", "Bravo", "Charlie"}), titles());

    // Playback on the null output.
    MediaObject *bravo = ce->activeServices()->getObjectAt(1);
    auto *control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(bravo));
    ASSERT_NE(nullptr, control);
    // The size sets the teletext limits checked below: 0.9 of 800 by 600 is 720 by 540.
    control->getVideoWidget()->resize(800, 600);
    control->play(bravo);
    ASSERT_TRUE(control->isStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
    // The languages come in the order of the audio streams that service() laid out.
    EXPECT_EQ(QStringList({"fin", "swe"}), control->getAudioLanguages());

    // Teletext fits 0.9 of the widget at the page's aspect.
    auto *video = qobject_cast<PlaybackWidget *>(control->getVideoWidget());
    video->show();
    control->setTeletextScale(0.9f);
    // The pictures come from the teletext thread: taken on this one.
    QObject receiver;
    QList<QSize> images;
    // The receiver object gives the lambda a thread to run on. Without it and the queued
    // connection, the list would be appended to on the emitting thread while this one reads it.
    QObject::connect(control, &BroadCastPlayerControl::signal_updateTeletextImage, &receiver,
            [&images](QImage image) { images << image.size(); }, Qt::QueuedConnection);
    // The toggle returns true when teletext goes on and false when it goes off, as the second call
    // below checks.
    ASSERT_TRUE(control->toggleTeletext(bravo, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isEmpty(); }, 20000));
    const QSize page = images.last();
    // Fitting at a fixed aspect means one side reaches its limit and the other stays within it.
    // Which side that is depends on the page, so either is accepted.
    EXPECT_TRUE(page.width() == 720 || page.height() == 540) << page.width() << "x" << page.height();
    EXPECT_LE(page.width(), 720);
    EXPECT_LE(page.height(), 540);
    // Polled, because the widget may take over the picture later than the lambda above sees it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->teletextSize() == page; }, 5000));
    EXPECT_FALSE(control->toggleTeletext(bravo, 0));

    // Picture-in-picture plays the other service of the multiplex.
    MediaObject *alpha = ce->activeServices()->getObjectAt(0);
    QWidget *pip = control->toggleSecondaryPlayer(alpha, nullptr);
    ASSERT_NE(nullptr, pip);
    EXPECT_EQ(alpha->getAvContent(), control->getPlayingContent(pip));
    // With the second picture open, a toggle without a service closes it and returns null.
    EXPECT_EQ(nullptr, control->toggleSecondaryPlayer(nullptr, nullptr));

    // Attached after playback began and just before stop(), so the last entry is the update that
    // stopping sends, with its four values back at zero.
    QSignalSpy status(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStatus);
    control->stop();
    EXPECT_FALSE(control->isStarted());
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(QVariantList({0u, 0u, 0u, 0u}), status.last());

    // Hide one, renumber another, save, restart: no new scan needed.
    Tag *active = TagFactory::getInstance()->getTag("Active", "Active", "");
    // Walks the list of all services rather than the active one, whose contents change when a
    // service is hidden.
    for (int i = 0; i < ce->getAllServices()->count(); ++i) {
        auto *item = dynamic_cast<Service *>(ce->getAllServices()->getObjectAt(i)->getAvContent());
        // Taking the tag away hides the service without deleting it: after the restart the active
        // list has 2 entries and the full list still 3.
        if (item->getName() == "Charlie")
            item->removeTag(active);
        // Alpha moves from number 1 to 7, behind Bravo at 2, which gives the order Bravo, Alpha
        // expected after the restart.
        if (item->getName() == "Alpha") {
            // As the channel-list editor does: a number the viewer chose.
            item->setChannelNumber(7);
            OvServices::setViewerNumbered(item, true);
        }
    }
    // The edits are saved before quit(), and start() then reuses the same handler. Pointers to
    // services and controls obtained before quit() are not used after it; they are fetched again.
    ce->slot_saveSettings();
    ce->quit();
    start();
    // There is no discover() call on this path, so the two services can only come from what was
    // stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 2; }, 60000))
        << qPrintable(titles().join(",")) << " state " << ce->getPluginState(1);
    EXPECT_EQ(QStringList({"Bravo", "Alpha"}), titles());
    EXPECT_EQ(3, ce->getAllServices()->count());

    // A second restart while a service plays.
    control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(ce->activeServices()->getObjectAt(0)));
    ASSERT_NE(nullptr, control);
    control->play(ce->activeServices()->getObjectAt(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
    // Quits on purpose without stopping the player first.
    ce->quit();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 2; }, 60000));
}

#ifdef AV_SOURCE
// Under X with the libmpv output: a multiplex carrying ffmpeg's test
// picture plays into the playback widget's native window. Run under a
// private Xvfb by OrvaneProgram.MpvRoadUnderX.
TEST_F(CatalogueRealRoadTest, PictureReachesThePlaybackWidgetThroughMpv)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    // Undoes the null output chosen in SetUp. It has to happen before start(), like the two
    // settings that follow.
    qunsetenv("ZEMTA_PLAYER_OUTPUT");
    qputenv("ZEMTA_PLAYER_AO", "null");
    // Software rendering under a sanitizer is slow to show the first frame.
    qputenv("ZEMTA_PLAYER_FIRST_FRAME_MS", "60000");
    // Built by hand instead of with service(), since these components take their data from a
    // recorded file and there is no teletext.
    tsgen::Service pattern;
    pattern.service_id = 0x101;
    pattern.pmt_pid = 0x100;
    pattern.name = "Pattern";
    pattern.lcn = 1;
    // Each PID is used twice, as the PID in the generated stream and as the one to read from the
    // source file, so the source has to carry video on 0x101 and audio on 0x102.
    for (const auto &[type, pid] : {std::make_pair(tsgen::StreamType::Mpeg2Video, uint16_t{0x101}),
                                    std::make_pair(tsgen::StreamType::MpegAudio, uint16_t{0x102})}) {
        tsgen::Component c = component(type, pid, "fin");
        c.source_file = AV_SOURCE;
        c.source_pid = pid;
        pattern.components.push_back(c);
    }
    // Replaces the first multiplex with 19 s of material at 6 Mbit/s. The second one still holds
    // Charlie, which is why the test waits for a title and not for a number of services.
    writeMux(kMuxA, 1, {pattern}, 6000000, 19000);

    ce = std::make_unique<CeHandler>();
    start();
    ReceiverHandler *receivers = ce->broadcastHandlers().first()->getReceiverHandler();
    ASSERT_NE(nullptr, receivers);
    QSignalSpy found(receiverNotifier(), &NtfReceiver::signal_receiversFound);
    ASSERT_TRUE(receivers->listReceivers());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty(); }, 20000));
    ASSERT_TRUE(receivers->selectReceiver(found.first().first().toStringList().value(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->getPluginState(1) == 5; }, 20000)) << ce->getPluginState(1);
    ASSERT_TRUE(ce->discover("Testland"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().contains("Pattern"); }, 120000))
        << qPrintable(titles().join(","));

    MediaObject *service = ce->activeServices()->getObjectAt(titles().indexOf("Pattern"));
    auto *control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(service));
    ASSERT_NE(nullptr, control);
    auto *video = qobject_cast<PlaybackWidget *>(control->getVideoWidget());
    ASSERT_NE(nullptr, video);
    video->setGeometry(100, 100, 720, 576);
    video->show();
    // The window has to be on screen before playback starts, as the picture is later read back
    // from the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(video));
    control->play(service);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 60000));
    QElapsedTimer playing;
    playing.start();

    // The widget's part of the screen, grabbed from the root window as a
    // viewer would see it.
    QScreen *screen = QGuiApplication::primaryScreen();
    // Converted to global coordinates, because window 0 in grabWindow stands for the whole screen.
    const QRect area(video->mapToGlobal(QPoint(0, 0)), video->size());
    // Looks for one pixel that differs from the top left one. A widget that is all black or all
    // one colour gives false; what the picture shows is not judged.
    auto shows = [&] {
        const QImage picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        const QRgb first = picture.pixel(0, 0);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixel(x, y) != first)
                    return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(shows, 60000)) << "the widget stays one colour";
    // Waits for the rest of 3 s since playback was seen: after 1200 ms it waits 1800 more, after
    // 5000 ms the difference is negative and max turns it into 0.
    QTest::qWait(std::max<qint64>(0, 3000 - playing.elapsed()));
    // The second look shows that the picture has stayed and was not just a flash at the start.
    EXPECT_TRUE(shows()) << "one colour 3 s after the start";
    // Saving does not create folders, so the target has to exist first.
    QDir().mkpath(TEST_ARTIFACTS);
    EXPECT_TRUE(screen->grabWindow(0).save(QStringLiteral(TEST_ARTIFACTS "/orvanetv_mpv_road.png")));

    control->stop();
    EXPECT_FALSE(control->isStarted());
}
#endif

#ifdef TEST_WIFI_DEVICE_PATH
// The Wi-Fi road: a network receiver of the middleware beside the virtual
// tuner, its DNS-SD browse on the fake backend.
class WifiRoadTest : public CatalogueRealRoadTest
{
protected:
    // The base part runs first, because it fills in lib. The device is linked there afterwards,
    // still ahead of start(), which loads the plug-ins.
    void SetUp() override
    {
        CatalogueRealRoadTest::SetUp();
        // Guards the clear() below: the settings to be wiped have to be the private store, not
        // those of the person running the test.
        ASSERT_TRUE(configHomeSet);
        // A QSettings made without arguments takes its store from these two names, so it meets the
        // one the tests open by name.
        QCoreApplication::setOrganizationName("Zemta Technologies");
        QCoreApplication::setApplicationName("ZemtaHub");
        // The store is shared by all tests of the process. A receiver name left by one test would
        // change what requestConfiguration() does in another.
        QSettings(QSettings::UserScope, "Zemta Technologies", "ZemtaHub").clear();
        device = lib + "/wifi_device.so";
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(TEST_WIFI_DEVICE_PATH), device));
        service_browser_use_backend(SERVICE_BROWSER_FAKE);
        service_browser_fake_clear();
    }
    void TearDown() override
    {
        // The engine is taken down before the fake announcements it may be browsing are cleared.
        CatalogueRealRoadTest::TearDown();
        service_browser_fake_clear();
    }

    // Same plug-in as receiverNotifier() but another type ID, so the two notifiers exist side by
    // side.
    NtfReceiver *wifiNotifier()
    {
        return static_cast<NtfReceiver *>(
            ce->getPluginConfigurations()->at(1)->getNotifier(NtfReceiver::WIFI_RECEIVER_TYPE_ID));
    }
    // The device as the engine loaded it.
    template <typename Function> Function deviceFunction(const char *name)
    {
        // RTLD_NOLOAD yields a handle only if the library is loaded already, so the test talks to
        // the engine's own instance and gets null when the engine did not load it.
        void *module = dlopen(device.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!module)
            return nullptr;
        // Nothing checks the cast, so the template argument has to match the exported function
        // exactly. dlclose merely gives back the reference taken above; the function stays valid
        // for as long as the engine holds the library.
        auto function = reinterpret_cast<Function>(dlsym(module, name));
        dlclose(module);
        return function;
    }
    std::vector<uint32_t> deviceRequests()
    {
        auto requests = deviceFunction<size_t (*)(uint32_t *, size_t)>("test_wifi_device_requests");
        if (!requests)
            return {};
        // Room for 64 entries. The returned count is capped at that size, so 2 requests shrink the
        // vector to 2, and a count of 70 would keep the first 64.
        std::vector<uint32_t> types(64);
        types.resize(std::min<size_t>(requests(types.data(), types.size()), types.size()));
        return types;
    }

    // The engine keeps the device loaded between tests: it starts afresh.
    void startWithFreshDevice()
    {
        // The order matters: the reset function can be found only once the engine has loaded the
        // device. Request lists read later start from this reset.
        start();
        auto reset = deviceFunction<void (*)()>("test_wifi_device_reset");
        ASSERT_NE(nullptr, reset) << "the engine did not load the device";
        reset();
    }

    // Full path of the linked device, kept because deviceFunction() looks the loaded library up by
    // it.
    QString device;
};

TEST_F(WifiRoadTest, AnnouncedReceiverIsOfferedChosenAndConfirmedByTheDevice)
{
    const uint8_t loopback[4] = {127, 0, 0, 1};
    // Announced before the engine starts, so the receiver is there when browsing begins.
    service_browser_fake_announce("Test Receiver", loopback, 5555);
    startWithFreshDevice();
    BroadCastPluginHandler *handler = ce->broadcastHandlers().first();
    NtfReceiver *notifier = wifiNotifier();
    ASSERT_NE(nullptr, notifier) << "no Wi-Fi notifier";
    WifiReceiverHandler *wifi = handler->getWifiReceiverHandler();
    ASSERT_NE(nullptr, wifi);
    // The virtual tuner keeps the receiver selection; the network receiver
    // only the Wi-Fi side.
    EXPECT_NE(nullptr, receiverNotifier());

    QSignalSpy offered(notifier, &NtfReceiver::signal_wifiReceiverSelect);
    QSignalSpy addressSet(notifier, &NtfReceiver::signal_addressSet);
    // Starts a chain: the device is asked for its service type, a browse for that type begins, and
    // the names found come back in the signal. The type and the single browse are checked below.
    notifier->requestServiceDiscoveryInfo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !offered.isEmpty(); }, 20000));
    EXPECT_EQ(QStringList({"Test Receiver"}), offered.last().first().toStringList());
    EXPECT_EQ(1, service_browser_fake_browse_count());
    char type[64] = {};
    service_browser_fake_last_type(type, sizeof type);
    EXPECT_STREQ("_testrx._tcp", type);
    EXPECT_TRUE(wifi->isBrowsing());

    // Choosing by name turns the announcement into an address and port, passes them to the device,
    // stores them and ends the browse. The checks that follow take these effects one by one.
    ASSERT_TRUE(notifier->selectReceiver("Test Receiver"));
    char address[64] = {};
    uint16_t port = 0;
    deviceFunction<void (*)(char *, size_t, uint16_t *)>("test_wifi_device_address")(address, sizeof address, &port);
    EXPECT_STREQ("127.0.0.1", address);
    EXPECT_EQ(5555, port);
    // Exactly two requests, in this order: the discovery information first, then the address that
    // came out of it.
    const std::vector<uint32_t> requests = deviceRequests();
    EXPECT_EQ((std::vector<uint32_t>{ZEMTA_DEVICE_REQUEST_GET_SERVICE_DISCOVERY_INFO, ZEMTA_DEVICE_REQUEST_SET_ADDRESS}),
              requests);
    QSettings stored(QSettings::UserScope, "Zemta Technologies", "ZemtaHub");
    EXPECT_EQ("Test Receiver", stored.value("receiver/name").toString());
    EXPECT_EQ("127.0.0.1", stored.value("receiver/address").toString());
    EXPECT_EQ(5555, stored.value("receiver/port").toInt());
    EXPECT_FALSE(wifi->isBrowsing());
    // The handler stops reporting a browse at once, while the browser itself may need a moment to
    // wind down, hence the wait.
    ASSERT_TRUE(QTest::qWaitFor([] { return !service_browser_is_running(); }, 10000));

    // The device's confirmation arrives separately from the return value of selectReceiver(), once
    // and with success.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !addressSet.isEmpty(); }, 20000));
    EXPECT_EQ(1, addressSet.size());
    EXPECT_TRUE(addressSet.first().first().toBool());
    EXPECT_EQ("Test Receiver", notifier->selectedReceiverName());
}

// Each of the device's other requests comes back through the notifier.
TEST_F(WifiRoadTest, NetworksAccessPointsAndConfigurationTravelBothWays)
{
    startWithFreshDevice();
    NtfReceiver *notifier = wifiNotifier();
    ASSERT_NE(nullptr, notifier) << "no Wi-Fi notifier";
    EXPECT_TRUE(notifier->isNetworkListSupported());
    EXPECT_TRUE(notifier->isUsbNetworkModeSupported());

    QSignalSpy networks(notifier, &NtfReceiver::signal_networksFound);
    // The notifier says false even when the request went out; the answer tells.
    EXPECT_FALSE(notifier->listNetworks());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !networks.isEmpty(); }, 20000));
    // The answer carries success, the names and a number for each name in the same order: 3 for
    // Home, 0 for Guest. The 3 is also what addAccessPoint gets below for an encrypted network.
    EXPECT_TRUE(networks.first().at(0).toBool());
    EXPECT_EQ(QStringList({"Home", "Guest"}), networks.first().at(1).toStringList());
    EXPECT_EQ(QList<int>({3, 0}), networks.first().at(2).value<QList<int>>());

    // Added, refused (encrypted without a key), deleted, not there to delete.
    QSignalSpy added(notifier, &NtfReceiver::signal_accessPointAdded);
    QSignalSpy deleted(notifier, &NtfReceiver::signal_accessPointDeleted);
    notifier->addAccessPoint("Home", 3, "secret");
    notifier->addAccessPoint("Cellar", 3, "");
    // Both answers are awaited together and come in the order of the requests, so entry 0 belongs
    // to Home and entry 1 to Cellar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.size() == 2; }, 20000));
    EXPECT_TRUE(added.at(0).first().toBool());
    EXPECT_FALSE(added.at(1).first().toBool());

    // No receiver remembered and one network configured in client mode:
    // the configuration names the receiver and reports nothing.
    QSignalSpy configured(notifier, &NtfReceiver::signal_configuredNetworksFound);
    // At this point Home is the one access point the device holds, since Cellar was refused, and
    // SetUp has cleared the stored receiver.
    ASSERT_TRUE(notifier->requestConfiguration());
    // The name is written on the middleware's thread.
    auto storedName = [] {
        // A new QSettings for each poll, so that a value written on the other thread in the
        // meantime is picked up.
        return QSettings(QSettings::UserScope, "Zemta Technologies", "ZemtaHub").value("receiver/name").toString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedName() == "Home"; }, 20000)) << qPrintable(storedName());
    EXPECT_EQ("Home", notifier->selectedReceiverName());

    notifier->deleteAccessPoint("Home");
    notifier->deleteAccessPoint("Home");
    // The first deletion finds Home and succeeds; the second finds nothing and is answered with
    // false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleted.size() == 2; }, 20000));
    EXPECT_TRUE(deleted.at(0).first().toBool());
    EXPECT_FALSE(deleted.at(1).first().toBool());

    // Without access points the configured networks are reported.
    ASSERT_TRUE(notifier->requestConfiguration());
    // The spy has been attached since before the first configuration request. That one reports
    // nothing, so the first entry here answers the second request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !configured.isEmpty(); }, 20000));
    EXPECT_EQ("Home", configured.first().at(0).toString());
    EXPECT_TRUE(configured.first().at(1).toStringList().isEmpty());

    notifier->setIdleTimeout(300);
    notifier->setUsbNetworkModeEnabled(true);
    const std::vector<uint32_t> requests = deviceRequests();
    // In call order: 3 lists networks, 5 and 5 are the two additions, 4 the configuration, 6 and 6
    // the deletions, 4 the configuration again, 7 the idle timeout, 8 the USB mode. Refused
    // additions and failed deletions count too, while the two support queries at the top leave no
    // request.
    EXPECT_EQ((std::vector<uint32_t>{3, 5, 5, 4, 6, 6, 4, 7, 8}), requests);

    // A restart binds the device again and its answers still arrive.
    ce->quit();
    start();
    // The notifier is fetched anew after the restart, and a new spy goes on it.
    notifier = wifiNotifier();
    ASSERT_NE(nullptr, notifier) << "no Wi-Fi notifier after the restart";
    QSignalSpy again(notifier, &NtfReceiver::signal_networksFound);
    notifier->listNetworks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !again.isEmpty(); }, 20000));
    EXPECT_EQ(QStringList({"Home", "Guest"}), again.first().at(1).toStringList());
}

#endif

TEST_F(CatalogueRealRoadTest, RecordAGuideProgrammeAndTimeShift)
{
    // Bravo's guide: a long programme, a 10 s one, another long one. The
    // short one starts far enough ahead for the scan and the guide to come
    // in first; the loop is long enough that no recording spans its jump.
    const int64_t base = static_cast<int64_t>(std::time(nullptr));
    // After the scan and the guide's arrival, which take longer where the
    // journeys wait longer.
    const int kShowStart = 75 * waitScale();
    // Short enough for the test to wait for the real end of the recording.
    constexpr int kShowSeconds = 10;
    tsgen::Service bravo = service(0x101, 2, "Bravo", 0x110, {"fin", "swe"});
    // Starts are seconds relative to base, and the programmes join without gaps. With a wait scale
    // of 1, Before runs from -600 to 75, Short from 75 to 85, and After from 85 on.
    const struct {
        int start;
        int duration;
        const char *name;
    } guide[] = {{-600, 600 + kShowStart, "Before"}, {kShowStart, kShowSeconds, "Short"},
                 {kShowStart + kShowSeconds, 3600, "After"}};
    uint16_t eventId = 0x10;
    for (const auto &entry : guide) {
        tsgen::Event event;
        event.event_id = eventId++;
        event.start = entry.start;
        event.duration = static_cast<uint32_t>(entry.duration);
        event.name = entry.name;
        bravo.events.push_back(event);
    }
    // Passes the same base the guide offsets are counted from; the default would read the clock
    // again and could shift the start time computed below. Alpha is written again to keep the
    // total of three services that selectAndScan() waits for.
    writeMux(kMuxA, 1, {bravo, service(0x102, 1, "Alpha", 0x120, {"eng"})}, 0, 100000, base);
    start();
    selectAndScan();
    RecorderHandler *recorder = ce->broadcastHandlers().first()->getRecorderHandler();
    ASSERT_NE(nullptr, recorder) << "the broadcast plug-in has a recorder";
    ASSERT_TRUE(recorder->isRecorderReady());
    EXPECT_TRUE(ce->getRecorderGroups()->contains(recorder->getRecordingsGroup()));
    EXPECT_TRUE(ce->getRecorderGroups()->contains(recorder->getSchedulingsGroup()));

    OvService *channel = serviceTitled("Bravo");
    ASSERT_NE(nullptr, channel);
    MediaObject *show = nullptr;
    // Guide entries are children of the service and arrive after the scan, so the channel is
    // searched again at each poll until the short programme turns up.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (MediaObject *object : channel->snapshot())
            if (object->getTitle() == "Short")
                show = object;
        return show != nullptr;
    }, 60000)) << "the guide reached the channel list";
    // Seconds left until the programme starts: if scan and guide took 40 of 75 s, 35 remain. With
    // 3 or fewer, the recording could not be set up clearly ahead of its start.
    const int64_t ahead = base + kShowStart - static_cast<int64_t>(std::time(nullptr));
    ASSERT_GT(ahead, 3) << "the scan took too long for the fixture";

    NtfRecorder *notifier = recorder->recorderNotifier();
    QSignalSpy active(notifier, &NtfRecorder::signal_recordingActive);
    QSignalSpy ended(notifier, &NtfRecorder::signal_recordingDeactivating);
    ASSERT_TRUE(recorder->startRecording(channel, show));
    // The recording begins with the programme, not with the call, so the limit is the time left
    // plus 30 s: 35 s ahead gives 65 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !active.isEmpty(); }, (ahead + 30) * 1000));
    // The two signals carry different objects: the start names the channel, the end below names
    // the programme.
    EXPECT_EQ(channel, active.first().first().value<MediaObject *>());
    EXPECT_TRUE(show->isRecorded());
    EXPECT_TRUE(channel->isRecorded());
    EXPECT_TRUE(recorder->hasActiveRecordings());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000));
    EXPECT_EQ(show, ended.first().first().value<MediaObject *>());
    EXPECT_FALSE(recorder->hasActiveRecordings());

    // The recording is listed this week, and stopping it there deletes it.
    PlaylistObject *week = nullptr;
    // The playlist is found by its translated title and may not exist on the first polls, so the
    // null check has to come before the count.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (MediaObject *object : recorder->getRecordingsGroup()->snapshot())
            if (object->getTitle() == QCoreApplication::translate("RecorderHandler", "recordings.playlist.weeks.this"))
                week = qobject_cast<PlaylistObject *>(object);
        return week && week->count() == 1;
    }, 20000));
    MediaObject *recording = week->getObjectAt(0);
    EXPECT_EQ(QStringLiteral("Short"), recording->getTitle());
    ASSERT_TRUE(recorder->stopRecordingOf(week, recording));
    ASSERT_TRUE(QTest::qWaitFor([&] { return week->count() == 0; }, 20000));

    // Time-shift of the playing service plays with an advancing position.
    auto *control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(channel));
    ASSERT_NE(nullptr, control);
    control->getVideoWidget()->resize(640, 360);
    control->play(channel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
    // Time-shift is started while the service is playing live; after that the live playback is
    // stopped and the returned object is played through the same control.
    MediaObject *shifted = recorder->startTimeShift(channel);
    ASSERT_NE(nullptr, shifted);
    EXPECT_TRUE(shifted->isTimeShift());
    control->stop();
    // Attached after stop(), so the list holds updates of the time-shifted playback and not those
    // of the live one.
    QSignalSpy status(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStatus);
    control->play(shifted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
    // Goes through all updates so far at each poll, takes the first position above 0 and looks for
    // a later, larger one. Positions 0, 3, 3, 4 pass at the 4; a position stuck at 3 does not.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        uint first = 0;
        for (const QList<QVariant> &update : status) {
            const uint position = update.first().toUInt();
            if (position > 0 && first == 0)
                first = position;
            if (first > 0 && position > first)
                return true;
        }
        return false;
    }, 30000)) << status.size() << " updates";
    // The player lets go of the shifted object before the time-shift itself is ended.
    control->stop();
    recorder->stopTimeShift();
    EXPECT_EQ(nullptr, recorder->timeShiftObject());
}

} // namespace

// Checks that the settings notifier and the engine share one PIN: a change made directly on the
// engine has to show in the notifier without a restart, with the old PIN refused from then on.
TEST_F(CatalogueRealRoadTest, ParentalPinIsTheCataloguesAndFollowsItsChange)
{
    start();
    NtfSettings *settings = nullptr;
    // The plug-in that offers the settings notifier is not known by index, so all configurations
    // are asked. A null or foreign notifier fails the cast and is passed over; if several matched,
    // the last would be kept.
    for (AbstractPluginCfgObject *configuration : *ce->getPluginConfigurations())
        if (auto *found = qobject_cast<NtfSettings *>(configuration->getNotifier(NtfSettings::TYPE_ID)))
            settings = found;
    ASSERT_NE(nullptr, settings);
    EXPECT_TRUE(settings->checkParentalPin("5906"));
    EXPECT_FALSE(settings->checkParentalPin("0000"));
    ASSERT_TRUE(ce->engine()->setParentalPin("5906", "2468"));
    EXPECT_TRUE(settings->checkParentalPin("2468"));
    EXPECT_FALSE(settings->checkParentalPin("5906"));
}
