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
#include "orvanetv/theme_handler.h"
#include "orvanetv/variable_handler.h"

#include "tsgen/tsgen.h"

#include <vimbal/service.h>
#include <vimbal/tag.h>

#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <memory>

using namespace orvane_test;

namespace {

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
    s.components.push_back(component(tsgen::StreamType::Teletext, pid, languages[0]));
    return s;
}

class CatalogueRealRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        lib = folder.file("lib");
        data = folder.file("data");
        QDir().mkpath(lib + "/locations");
        QDir().mkpath(data + "/vtuner");
        const std::pair<const char *, const char *> plugins[] = {{TERRACAST_PLUGIN_PATH, "terracast.so"},
                                                                  {TUNEWELL_PLUGIN_PATH, "tunewell.so"},
                                                                  {DVB_PLUGIN_PATH, "dvb.so"},
                                                                  {TELEFRAME_PLUGIN_PATH, "teleframe.so"}};
        for (const auto &plugin : plugins)
            ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(plugin.first), lib + "/" + plugin.second));
        std::ofstream((lib + "/locations/testland.xml").toStdString())
            << "<locations><location><name>Testland</name><icon>tl</icon><type>DVB-T</type><frequencies>"
            << "<single frequency=\"" << kMuxA << "\"/><single frequency=\"" << kMuxB << "\"/>"
            << "</frequencies></location></locations>";
        std::ofstream((data + "/vtuner/vtuner.ini").toStdString())
            << "[device]\nname = Test Tuner\nrate = pcr\nspeed = 1\nlock_delay = 50\n[" << kMuxA
            << "]\nquality = 90\n[" << kMuxB << "]\nquality = 90\n";
        writeMux(kMuxA, 1, {service(0x101, 2, "Bravo", 0x110, {"fin", "swe"}), service(0x102, 1, "Alpha", 0x120, {"eng"})});
        writeMux(kMuxB, 2, {service(0x201, 3, "Charlie", 0x130, {"ger"})});
        qputenv("TUNEWELL_VTUNER", (data + "/vtuner").toLocal8Bit());
        qputenv("ZEMTA_PLAYER_OUTPUT", "null");
        VariableHandler *variables = VariableHandler::instance();
        variables->setVariable("PEMU_SYS_VARIABLE_THEME_PATH", themeDir(), true);
        variables->setVariable("PEMU_SYS_VARIABLE_DATA_PATH", data, false);
        variables->setVariable("PEMU_SYS_VARIABLE_LIB_PATH", lib, false);
    }
    void TearDown() override
    {
        ce.reset();
        ThemeHandler::destroyAll();
        qunsetenv("TUNEWELL_VTUNER");
        qunsetenv("ZEMTA_PLAYER_OUTPUT");
    }

    void writeMux(uint32_t khz, uint16_t tsid, std::vector<tsgen::Service> services, uint32_t milliseconds = 4000,
                  int64_t base = static_cast<int64_t>(std::time(nullptr)))
    {
        tsgen::Description description;
        description.base_time = base;
        description.duration_ms = milliseconds;
        description.loop = true;
        description.network.frequency_hz = khz * 1000;
        description.network.transport_stream_id = tsid;
        description.services = services;
        const tsgen::Output output = tsgen::generate(description);
        std::ofstream((data + "/vtuner/" + QString::number(khz) + ".ts").toStdString(), std::ios::binary)
            .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
    }
    void start()
    {
        if (!ce)
            ce = std::make_unique<CeHandler>();
        ASSERT_TRUE(ce->initialize({}));
        ASSERT_TRUE(ce->loadPlugins());
        ASSERT_EQ(1, ce->broadcastHandlers().size());
    }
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
        ReceiverHandler *receivers = ce->broadcastHandlers().first()->getReceiverHandler();
        ASSERT_NE(nullptr, receivers);
        NtfReceiver *notifier = receiverNotifier();
        ASSERT_NE(nullptr, notifier);
        QSignalSpy found(notifier, &NtfReceiver::signal_receiversFound);
        ASSERT_TRUE(receivers->listReceivers());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty(); }, 20000));
        ASSERT_TRUE(receivers->selectReceiver(found.first().first().toStringList().first()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ce->getPluginState(1) == 5; }, 30000));
        ASSERT_TRUE(ce->discover("Testland"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 3; }, 120000));
    }
    OvService *serviceTitled(const QString &title)
    {
        for (MediaObject *object : ce->activeServices()->snapshot())
            if (object->getTitle() == title)
                return qobject_cast<OvService *>(object);
        return nullptr;
    }
    NtfReceiver *receiverNotifier()
    {
        return static_cast<NtfReceiver *>(
            ce->getPluginConfigurations()->at(1)->getNotifier(NtfReceiver::RECEIVER_TYPE_ID));
    }

    ScratchFolder folder;
    QString lib;
    QString data;
    std::unique_ptr<CeHandler> ce;
};

TEST_F(CatalogueRealRoadTest, SelectScanPlayAndKeepTheChannelList)
{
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !location.isEmpty() || ce->getPluginState(1) == 5; }, 20000))
        << "state " << ce->getPluginState(1);

    ASSERT_TRUE(ce->discover("Testland"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 3; }, 120000))
        << qPrintable(titles().join(",")) << " state " << ce->getPluginState(1);
    EXPECT_EQ(QStringList({"Alpha", "Bravo", "Charlie"}), titles());

    // Playback on the null output.
    MediaObject *bravo = ce->activeServices()->getObjectAt(1);
    auto *control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(bravo));
    ASSERT_NE(nullptr, control);
    control->getVideoWidget()->resize(800, 600);
    control->play(bravo);
    ASSERT_TRUE(control->isStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
    EXPECT_EQ(QStringList({"fin", "swe"}), control->getAudioLanguages());

    // Teletext fits 0.9 of the widget at the page's aspect.
    auto *video = qobject_cast<PlaybackWidget *>(control->getVideoWidget());
    video->show();
    control->setTeletextScale(0.9f);
    // The pictures come from the teletext thread: taken on this one.
    QObject receiver;
    QList<QSize> images;
    QObject::connect(control, &BroadCastPlayerControl::signal_updateTeletextImage, &receiver,
            [&images](QImage image) { images << image.size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(control->toggleTeletext(bravo, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !images.isEmpty(); }, 20000));
    const QSize page = images.last();
    EXPECT_TRUE(page.width() == 720 || page.height() == 540) << page.width() << "x" << page.height();
    EXPECT_LE(page.width(), 720);
    EXPECT_LE(page.height(), 540);
    ASSERT_TRUE(QTest::qWaitFor([&] { return video->teletextSize() == page; }, 5000));
    EXPECT_FALSE(control->toggleTeletext(bravo, 0));

    // Picture-in-picture plays the other service of the multiplex.
    MediaObject *alpha = ce->activeServices()->getObjectAt(0);
    QWidget *pip = control->toggleSecondaryPlayer(alpha, nullptr);
    ASSERT_NE(nullptr, pip);
    EXPECT_EQ(alpha->getAvContent(), control->getPlayingContent(pip));
    EXPECT_EQ(nullptr, control->toggleSecondaryPlayer(nullptr, nullptr));

    QSignalSpy status(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStatus);
    control->stop();
    EXPECT_FALSE(control->isStarted());
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(QVariantList({0u, 0u, 0u, 0u}), status.last());

    // Hide one, renumber another, save, restart: no new scan needed.
    Tag *active = TagFactory::getInstance()->getTag("Active", "Active", "");
    for (int i = 0; i < ce->getAllServices()->count(); ++i) {
        auto *item = dynamic_cast<Service *>(ce->getAllServices()->getObjectAt(i)->getAvContent());
        if (item->getName() == "Charlie")
            item->removeTag(active);
        if (item->getName() == "Alpha")
            item->setChannelNumber(7);
    }
    ce->slot_saveSettings();
    ce->quit();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 2; }, 60000))
        << qPrintable(titles().join(",")) << " state " << ce->getPluginState(1);
    EXPECT_EQ(QStringList({"Bravo", "Alpha"}), titles());
    EXPECT_EQ(3, ce->getAllServices()->count());

    // A second restart while a service plays.
    control = qobject_cast<BroadCastPlayerControl *>(ce->getPlayerControl(ce->activeServices()->getObjectAt(0)));
    ASSERT_NE(nullptr, control);
    control->play(ce->activeServices()->getObjectAt(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
    ce->quit();
    start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ce->activeServices()->count() == 2; }, 60000));
}

TEST_F(CatalogueRealRoadTest, RecordAGuideProgrammeAndTimeShift)
{
    // Bravo's guide: a long programme, a 10 s one, another long one. The
    // short one starts far enough ahead for the scan and the guide to come
    // in first; the loop is long enough that no recording spans its jump.
    const int64_t base = static_cast<int64_t>(std::time(nullptr));
    constexpr int kShowStart = 75;
    constexpr int kShowSeconds = 10;
    tsgen::Service bravo = service(0x101, 2, "Bravo", 0x110, {"fin", "swe"});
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
    writeMux(kMuxA, 1, {bravo, service(0x102, 1, "Alpha", 0x120, {"eng"})}, 100000, base);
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
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (MediaObject *object : channel->snapshot())
            if (object->getTitle() == "Short")
                show = object;
        return show != nullptr;
    }, 60000)) << "the guide reached the channel list";
    const int64_t ahead = base + kShowStart - static_cast<int64_t>(std::time(nullptr));
    ASSERT_GT(ahead, 3) << "the scan took too long for the fixture";

    NtfRecorder *notifier = recorder->recorderNotifier();
    QSignalSpy active(notifier, &NtfRecorder::signal_recordingActive);
    QSignalSpy ended(notifier, &NtfRecorder::signal_recordingDeactivating);
    ASSERT_TRUE(recorder->startRecording(channel, show));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !active.isEmpty(); }, (ahead + 30) * 1000));
    EXPECT_EQ(channel, active.first().first().value<MediaObject *>());
    EXPECT_TRUE(show->isRecorded());
    EXPECT_TRUE(channel->isRecorded());
    EXPECT_TRUE(recorder->hasActiveRecordings());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }, 60000));
    EXPECT_EQ(show, ended.first().first().value<MediaObject *>());
    EXPECT_FALSE(recorder->hasActiveRecordings());

    // The recording is listed this week, and stopping it there deletes it.
    PlaylistObject *week = nullptr;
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
    MediaObject *shifted = recorder->startTimeShift(channel);
    ASSERT_NE(nullptr, shifted);
    EXPECT_TRUE(shifted->isTimeShift());
    control->stop();
    QSignalSpy status(control->getPlayerStatusNotifier(), &NtfPlayerStatus::signal_playbackStatus);
    control->play(shifted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return control->isPlaying(); }, 20000));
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
    control->stop();
    recorder->stopTimeShift();
    EXPECT_EQ(nullptr, recorder->timeShiftObject());
}

} // namespace
