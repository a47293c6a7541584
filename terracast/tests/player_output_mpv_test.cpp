// Pictures and sound through libmpv: a virtual tuner plays a multiplex
// whose video and two audio streams were made by ffmpeg (a test pattern,
// 1 kHz "fin" and 440 Hz "swe"); the plug-in's player draws into a window
// of an Xvfb the test starts itself, or writes its sound to a PCM file.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "broadcast_player.h"
#include "layers/player_output_mpv.h"
#include "plugin_fixtures.h"
#include "tuner_selection.h"
#include "x_server.h"
#include "terracast/zemta_player.h"
#include "terracast/zemta_recorder.h"
#include "tsgen/tsgen.h"
#include "tunewell/tunewell_receiver.h"
#include "vimbal/option_group.h"
#include "vimbal/service.h"
#include "zemta/pemu_runtime.h"

// Last: Xlib's macros (None, Bool, Status) would change the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;

namespace {

constexpr uint32_t kMux = 474000;
constexpr uint16_t kPmt = 0x100;
constexpr uint16_t kVideo = 0x101;
constexpr uint16_t kFinnish = 0x102;
constexpr uint16_t kSwedish = 0x103;
constexpr int kWidth = 720;
constexpr int kHeight = 576;

// An Xvfb of the test's own, started before any thread runs.
class VirtualDisplay {
 public:
  bool start() {
    pid = zemta_test::startXServer("1024x768x24", &name);
    return pid > 0;
  }
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = 0;
  }
  std::string name;
  pid_t pid = 0;
};

VirtualDisplay display;

// What the player tells its listener.
class Listener : public PlayerListener {
 public:
  void playerStarted() override { add("started"); }
  void playerError() override { add("error"); }
  void playerStopped() override { add("stopped"); }
  bool waitFor(const std::string &text, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, limit, [&] {
      for (const std::string &line : lines)
        if (line == text) return true;
      return false;
    });
  }
  void add(const std::string &line) {
    std::lock_guard<std::mutex> hold(mutex);
    lines.push_back(line);
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
};

class PluginStateListener : public PluginListener {
 public:
  void pluginStateChanged(Plugin *, Plugin::PluginState, Plugin::PluginState to) override {
    events.add("state " + std::to_string(to));
  }
  Listener events;
};

tsgen::Component taken(tsgen::StreamType type, uint16_t pid, const std::string &language) {
  tsgen::Component c;
  c.type = type;
  c.pid = pid;
  c.language = language;
  c.source_file = AV_SOURCE;
  c.source_pid = pid;
  return c;
}

std::string mpvProperty(Player *player, const char *name) {
  char text[256] = {};
  if (zemta_player_mpv_property(static_cast<BroadcastPlayer *>(player)->getHandle(), name, text, sizeof text) != 0)
    return "";
  return text;
}

// Polls mpv (its properties change on its own threads) until the value.
bool mpvShows(Player *player, const char *name, const std::string &value, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (mpvProperty(player, name) == value) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < until);
  return mpvProperty(player, name) == value;
}

template <typename Condition>
bool within(std::chrono::milliseconds limit, Condition condition) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(50ms);  // mpv's properties are polled
  }
  return true;
}

// Mesa's software renderer, loaded by mpv for a window, keeps a few bytes
// it never frees; kept loaded, the leak report can name and pass over it.
// Every case that draws into a window calls this while mpv still draws.
void keepMesaLoaded() {
  for (const char *renderer : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "libEGL_mesa.so.0", "libGLX_mesa.so.0"})
    ::dlopen(renderer, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void writePng(const std::string &path, const std::vector<uint8_t> &rgb, int width, int height) {
  auto chunk = [](std::string *out, const char *type, const std::string &data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(length >> shift));
    std::string body = std::string(type, 4) + data;
    out->append(body);
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()),
                                                     static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>(crc >> shift));
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char *>(rgb.data()) + size_t(y) * width * 3, size_t(width) * 3);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef *>(&packed[0]), &packedSize, reinterpret_cast<const Bytef *>(raw.data()),
           static_cast<uLong>(raw.size()));
  packed.resize(packedSize);
  std::string header;
  for (int value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(value >> shift));
  header += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(&png, "IHDR", header);
  chunk(&png, "IDAT", packed);
  chunk(&png, "IEND", "");
  std::ofstream(path, std::ios::binary) << png;
}

// The pixels of a drawable as RGB.
std::vector<uint8_t> grab(Display *x, Drawable drawable, int width, int height) {
  std::vector<uint8_t> rgb;
  XImage *image = XGetImage(x, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return rgb;
  rgb.reserve(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x0 = 0; x0 < width; ++x0) {
      const unsigned long pixel = XGetPixel(image, x0, y);
      rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
      rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
      rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
    }
  XDestroyImage(image);
  return rgb;
}

// The pattern's bars: red, green, yellow, blue, magenta, cyan.
int barsSeen(const std::vector<uint8_t> &rgb) {
  const int bars[6][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  const size_t pixels = rgb.size() / 3;
  int seen = 0;
  for (const auto &bar : bars) {
    size_t count = 0;
    for (size_t i = 0; i < pixels; ++i) {
      bool match = true;
      for (int c = 0; c < 3; ++c) match = match && (bar[c] ? rgb[i * 3 + c] > 170 : rgb[i * 3 + c] < 80);
      count += match;
    }
    seen += count > pixels / 50;
  }
  return seen;
}

bool uniform(const std::vector<uint8_t> &rgb) {
  for (size_t i = 3; i < rgb.size(); ++i)
    if (rgb[i] != rgb[i % 3]) return false;
  return true;
}

// The tone's frequency from zero crossings of mono 16-bit samples.
double toneOf(const std::vector<int16_t> &samples, size_t from, size_t count, double rate) {
  size_t crossings = 0;
  for (size_t i = from + 1; i < from + count && i < samples.size(); ++i)
    crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  return crossings / 2.0 / (count / rate);
}

std::vector<int16_t> samplesOf(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class MpvPlaybackTest : public PluginFixture {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(display.start()) << "Xvfb did not start"; }
  static void TearDownTestSuite() { display.stop(); }

  void SetUp() override {
    PluginFixture::SetUp();
    ::unsetenv("TUNEWELL_VTUNER");
    ::unsetenv("ZEMTA_PLAYER_OUTPUT");
    ::setenv("DISPLAY", display.name.c_str(), 1);
    // Software rendering under a sanitizer on a busy machine is slow to
    // show the first frame.
    ::setenv("ZEMTA_PLAYER_FIRST_FRAME_MS", "60000", 1);
    ::mkdir((library + "/locations").c_str(), 0755);
    ::mkdir((data + "/vtuner").c_str(), 0755);
    ASSERT_EQ(0, ::symlink(TUNEWELL_PLUGIN_PATH, (library + "/tunewell.so").c_str()));
    ASSERT_EQ(0, ::symlink(DVB_PLUGIN_PATH, (library + "/dvb.so").c_str()));
    ASSERT_EQ(0, ::symlink(TELEFRAME_PLUGIN_PATH, (library + "/teleframe.so").c_str()));
    std::ofstream(library + "/locations/testland.xml")
        << "<locations><location><name>Testland</name><icon>tl</icon><type>DVB-T</type><frequencies>"
        << "<single frequency=\"" << kMux << "\"/></frequencies></location></locations>";
    std::ofstream(data + "/vtuner/vtuner.ini") << "[device]\nname = Test Tuner\nrate = pcr\nspeed = 1\n"
                                               << "lock_delay = 100\n[" << kMux << "]\nquality = 90\n";
    tsgen::Service service;
    service.service_id = 0x101;
    service.pmt_pid = kPmt;
    service.name = "Pattern";
    service.lcn = 1;
    service.components = {taken(tsgen::StreamType::Mpeg2Video, kVideo, "fin"),
                          taken(tsgen::StreamType::MpegAudio, kFinnish, "fin"),
                          taken(tsgen::StreamType::MpegAudio, kSwedish, "swe")};
    tsgen::Event event;
    event.event_id = 1;
    event.start = -60;
    event.duration = 3600;
    event.name = "Test card";
    service.events.push_back(event);
    tsgen::Description description;
    description.base_time = static_cast<int64_t>(std::time(nullptr));
    description.bitrate = 6000000;
    description.duration_ms = 19000;
    description.loop = true;
    description.network.frequency_hz = kMux * 1000;
    description.services = {service};
    const tsgen::Output output = tsgen::generate(description);
    std::ofstream(data + "/vtuner/" + std::to_string(kMux) + ".ts", std::ios::binary)
        .write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
  }

  void TearDown() override {
    PluginFixture::TearDown();
    ::unsetenv("ZEMTA_PLAYER_VO");
    ::unsetenv("ZEMTA_PLAYER_AO");
    ::unsetenv("ZEMTA_PLAYER_AUDIO_FILE");
    ::unsetenv("ZEMTA_PLAYER_FIRST_FRAME_MS");
    ::unsetenv("DISPLAY");
  }

  Service *scan() {
    startPlugin();
    plugin->addListener(&pluginEvents);
    plugin->discover("Testland", true);
    if (!selectTestTuner(plugin)) return nullptr;
    if (!pluginEvents.events.waitFor("state 3", 90s)) return nullptr;
    for (Service *each : plugin->getServices())
      if (each->getName() == "Pattern") return each;
    return nullptr;
  }

  void preferAudio(const std::string &language) {
    for (OptionGroup *group : plugin->getOptions())
      if (Option *option = group->getOption("settings.option.id.audio.language")) option->setValue(language);
  }

  PluginStateListener pluginEvents;
};

TEST_F(MpvPlaybackTest, PatternReachesTheWindowAndVolumeAndMuteReachMpv) {
  // mpv's probe of sound devices leaks inside the sound libraries.
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  Display *x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(nullptr, x);
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(x, window);
  XSync(x, False);

  Service *service = scan();
  ASSERT_NE(nullptr, service);
  preferAudio("fin");
  Listener listener;
  Player *player = plugin->createPlayer(service, reinterpret_cast<void *>(window), &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(listener.waitFor("started", 60s));
  EXPECT_EQ("720", mpvProperty(player, "video-params/w"));
  EXPECT_EQ("576", mpvProperty(player, "video-params/h"));

  // The window shows the pattern: not one colour, most of its bars (the
  // picture settles after the first frame).
  std::vector<uint8_t> rgb;
  within(60s, [&] {
    rgb = grab(x, window, kWidth, kHeight);
    return rgb.size() == size_t(kWidth) * kHeight * 3 && !uniform(rgb) && barsSeen(rgb) >= 5;
  });
  ASSERT_EQ(size_t(kWidth) * kHeight * 3, rgb.size());
  EXPECT_FALSE(uniform(rgb));
  EXPECT_GE(barsSeen(rgb), 5);
  ::mkdir(TEST_ARTIFACTS, 0755);
  const int screenWidth = DisplayWidth(x, DefaultScreen(x));
  const int screenHeight = DisplayHeight(x, DefaultScreen(x));
  writePng(std::string(TEST_ARTIFACTS) + "/mpv-live-pattern.png",
           grab(x, DefaultRootWindow(x), screenWidth, screenHeight), screenWidth, screenHeight);

  EXPECT_TRUE(player->setVolume(40));
  EXPECT_TRUE(mpvShows(player, "volume", "40.000000", 1000ms));
  EXPECT_TRUE(player->setMute(true));
  EXPECT_TRUE(mpvShows(player, "mute", "yes", 1000ms));
  EXPECT_TRUE(player->setMute(false));
  EXPECT_TRUE(mpvShows(player, "mute", "no", 1000ms));

  keepMesaLoaded();
  EXPECT_TRUE(player->stop());
  delete player;
  closePlugin();
  EXPECT_EQ(0u, zemta_player_mpv_handle_count());
  XDestroyWindow(x, window);
  XCloseDisplay(x);
}

TEST_F(MpvPlaybackTest, AudioLanguageSwapsTheToneMpvPlays) {
  const std::string pcm = folder.path("sound.pcm");
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AUDIO_FILE", pcm.c_str(), 1);
  Service *service = scan();
  ASSERT_NE(nullptr, service);
  preferAudio("fin");
  Listener listener;
  Player *player = plugin->createPlayer(service, nullptr, &listener);
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(listener.waitFor("started", 60s));
  ASSERT_TRUE(mpvShows(player, "current-tracks/audio/src-id", std::to_string(kFinnish), 3000ms));
  // A second of the first tone.
  const auto bytesOf = [&pcm] {
    struct stat info {};
    return ::stat(pcm.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : size_t{0};
  };
  EXPECT_TRUE(within(60s, [&] { return bytesOf() / 2 >= 48000; }));
  const size_t before = samplesOf(pcm).size();

  player->changeAudioLanguage("swe");
  EXPECT_TRUE(mpvShows(player, "current-tracks/audio/src-id", std::to_string(kSwedish), 1000ms));
  // Two seconds of the second tone, however slowly mpv runs here.
  EXPECT_TRUE(within(60s, [&] { return bytesOf() / 2 >= before + 2 * 48000; }));
  EXPECT_TRUE(player->stop());
  delete player;

  const std::vector<int16_t> samples = samplesOf(pcm);
  constexpr double kRate = 48000;
  ASSERT_GT(before, size_t(kRate / 2));
  ASSERT_GT(samples.size(), before + size_t(kRate));
  const size_t window = static_cast<size_t>(kRate / 2);
  EXPECT_NEAR(1000.0, toneOf(samples, before - window, window, kRate), 20.0);
  EXPECT_NEAR(440.0, toneOf(samples, samples.size() - window, window, kRate), 8.8);
}

// A covered picture: no video track, so nothing is decoded or drawn, while
// the sound plays on; shown again, the picture comes back. A player told
// before its start never opens the picture.
TEST_F(MpvPlaybackTest, ACoveredPictureIsNotDecodedWhileTheSoundPlaysOn) {
  const std::string pcm = folder.path("sound.pcm");
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AUDIO_FILE", pcm.c_str(), 1);
  const auto samples = [&pcm] {
    struct stat info {};
    return ::stat(pcm.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) / 2 : size_t{0};
  };
  Service *service = scan();
  ASSERT_NE(nullptr, service);
  preferAudio("fin");
  {
    Listener listener;
    std::unique_ptr<Player> player(plugin->createPlayer(service, nullptr, &listener));
    ASSERT_TRUE(player->start(false));
    ASSERT_TRUE(listener.waitFor("started", 60s));
    ASSERT_TRUE(mpvShows(player.get(), "video-params/w", "720", 30000ms));

    EXPECT_TRUE(player->setVideoShown(false));
    EXPECT_TRUE(mpvShows(player.get(), "vid", "no", 3000ms));
    EXPECT_TRUE(mpvShows(player.get(), "video-params/w", "", 3000ms)) << "the picture is still decoded";
    EXPECT_EQ(std::to_string(kFinnish), mpvProperty(player.get(), "current-tracks/audio/src-id"));
    const size_t hidden = samples();
    EXPECT_TRUE(within(60s, [&] { return samples() >= hidden + 2 * 48000; })) << "the sound stopped";
    EXPECT_EQ("no", mpvProperty(player.get(), "vid"));

    EXPECT_TRUE(player->setVideoShown(true));
    EXPECT_TRUE(mpvShows(player.get(), "current-tracks/video/src-id", std::to_string(kVideo), 3000ms));
    EXPECT_TRUE(mpvShows(player.get(), "video-params/w", "720", 30000ms)) << "the picture did not return";
    const size_t shown = samples();
    EXPECT_TRUE(within(60s, [&] { return samples() >= shown + 48000; })) << "the sound stopped";
    EXPECT_TRUE(player->stop());
  }
  {
    Listener listener;
    std::unique_ptr<Player> player(plugin->createPlayer(service, nullptr, &listener));
    EXPECT_TRUE(player->setVideoShown(false));
    ASSERT_TRUE(player->start(false));
    ASSERT_TRUE(listener.waitFor("started", 60s));
    const size_t started = samples();
    EXPECT_TRUE(within(60s, [&] { return samples() >= started + 48000; })) << "no sound";
    EXPECT_EQ("no", mpvProperty(player.get(), "vid"));
    EXPECT_EQ("", mpvProperty(player.get(), "video-params/w"));
    EXPECT_TRUE(player->setVideoShown(true));
    EXPECT_TRUE(mpvShows(player.get(), "video-params/w", "720", 30000ms)) << "the picture did not come";
    EXPECT_TRUE(player->stop());
  }
}

TEST_F(MpvPlaybackTest, ChannelChangesKeepOneHandleAndAStopEndsTheWaitingRead) {
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  void *const window = reinterpret_cast<void *>(uintptr_t{0x5EED});  // drawn nowhere with vo=null
  Service *service = scan();
  ASSERT_NE(nullptr, service);
  for (int change = 0; change < 100; ++change) {
    Listener listener;
    std::unique_ptr<Player> player(plugin->createPlayer(service, window, &listener));
    ASSERT_TRUE(player->start(false));
    ASSERT_EQ(1u, zemta_player_mpv_handle_count()) << "change " << change;
  }
  Listener listener;
  std::unique_ptr<Player> player(plugin->createPlayer(service, window, &listener));
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(listener.waitFor("started", 60s));
  EXPECT_EQ(1u, zemta_player_mpv_handle_count());
  EXPECT_EQ(1u, zemta_player_mpv_stream_count());

  // Paused, mpv stops reading; a stop must still end the read it waits in.
  EXPECT_TRUE(player->pause(true));
  EXPECT_TRUE(mpvShows(player.get(), "pause", "yes", 1000ms));
  EXPECT_TRUE(player->stop());
  const auto stopped = std::chrono::steady_clock::now();
  while (zemta_player_mpv_stream_count() != 0 && std::chrono::steady_clock::now() - stopped < 5s)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(0u, zemta_player_mpv_stream_count());
  player.reset();
  // The window keeps its handle for the next start until the layer ends.
  EXPECT_EQ(1u, zemta_player_mpv_handle_count());
  closePlugin();
  EXPECT_EQ(0u, zemta_player_mpv_handle_count());
}

// The small picture's window is made for one player and destroyed right
// after it, while the covered main picture's output has ended and so put
// Xlib's default handler back, which ends the process at an X error. The
// small picture's handle goes with its player, before its window does; the
// main window keeps its own.
TEST_F(MpvPlaybackTest, ASmallPictureLetsGoOfItsWindowBeforeTheWindowGoes) {
  ::setenv("ZEMTA_PLAYER_VO", "x11", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  Display *x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(nullptr, x);
  const Window mainWindow = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(x, mainWindow);
  XSync(x, False);

  Service *service = scan();
  ASSERT_NE(nullptr, service);
  Listener mainListener;
  std::unique_ptr<Player> main(plugin->createPlayer(service, reinterpret_cast<void *>(mainWindow), &mainListener));
  ASSERT_TRUE(main->start(false));
  ASSERT_TRUE(mainListener.waitFor("started", 60s));
  ASSERT_TRUE(main->setVideoShown(false));
  ASSERT_TRUE(mpvShows(main.get(), "vo-configured", "no", 30000ms));

  // Each small picture has a window of its own, destroyed at once after
  // its player, as the GUI's widget is.
  for (int round = 0; round < 2; ++round) {
    const Window smallWindow = XCreateSimpleWindow(x, mainWindow, 0, 0, kWidth / 4, kHeight / 4, 0, 0, 0);
    XMapWindow(x, smallWindow);
    XSync(x, False);
    Listener smallListener;
    Player *small = plugin->createSecondaryPlayer(service, reinterpret_cast<void *>(smallWindow), &smallListener);
    ASSERT_NE(nullptr, small);
    ASSERT_TRUE(small->start(false));
    ASSERT_TRUE(smallListener.waitFor("started", 60s)) << "round " << round;
    EXPECT_TRUE(mpvShows(small, "vo-configured", "yes", 30000ms)) << "round " << round;
    EXPECT_EQ(2u, zemta_player_mpv_handle_count()) << "round " << round;
    EXPECT_TRUE(small->stop());
    EXPECT_TRUE(plugin->destroySecondaryPlayer(small));
    XDestroyWindow(x, smallWindow);
    XSync(x, False);
    EXPECT_EQ(1u, zemta_player_mpv_handle_count()) << "the small picture's handle outlived its player";
  }

  EXPECT_TRUE(main->setVideoShown(true));
  EXPECT_TRUE(mpvShows(main.get(), "video-params/w", "720", 30000ms)) << "the main picture did not come back";
  EXPECT_TRUE(main->stop());
  main.reset();
  closePlugin();
  EXPECT_EQ(0u, zemta_player_mpv_handle_count());
  XDestroyWindow(x, mainWindow);
  XCloseDisplay(x);
}

// mpv has read all there is and waits for more: a stop ends that read
// after the short grace that keeps the picture for a next start (120 ms),
// not once mpv's core gets to it.
TEST_F(MpvPlaybackTest, AStopEndsTheReadMpvWaitsIn) {
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  startPlugin();
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  zemta_player_handle player = 0;
  ASSERT_EQ(0, zemta_player_create(&player, &params, nullptr));
  const zemta_player_output_ops *ops = zemta_player_mpv_output();
  void *const window = reinterpret_cast<void *>(uintptr_t{0x5EED2});
  void *output = ops->open(player, window);
  ASSERT_NE(nullptr, output);
  // About two seconds of the fixture, then nothing more.
  std::ifstream in(AV_SOURCE, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bytes.resize(bytes.size() / 10 / 188 * 188);
  ops->write(output, reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size() / 188));
  ASSERT_TRUE(within(60s, [] { return zemta_player_mpv_waiting_reads() > 0; }));

  const auto stopping = std::chrono::steady_clock::now();
  ops->close(output);
  const auto returned = std::chrono::steady_clock::now();
  // No event tells of mpv's read returning or its stream closing.
  while (zemta_player_mpv_waiting_reads() != 0 && std::chrono::steady_clock::now() - stopping < 5s)
    std::this_thread::sleep_for(2ms);
  const auto ended = std::chrono::steady_clock::now();
  while (zemta_player_mpv_stream_count() != 0 && std::chrono::steady_clock::now() - stopping < 5s)
    std::this_thread::sleep_for(2ms);
  const auto closed = std::chrono::steady_clock::now();
  using Ms = std::chrono::milliseconds;
  auto since = [stopping](std::chrono::steady_clock::time_point at) {
    return static_cast<long long>(std::chrono::duration_cast<Ms>(at - stopping).count());
  };
  std::printf("stop returned after %lld ms, the waiting read after %lld ms, the stream closed after %lld ms\n",
              since(returned), since(ended), since(closed));
  // Generous bounds: the aim is 200 ms, but the machine may be loaded.
  EXPECT_LT(returned - stopping, 2s);
  EXPECT_LT(ended - stopping, 2s);
  EXPECT_LT(closed - stopping, 2s);
  ops->release(window);
  EXPECT_EQ(0u, zemta_player_mpv_handle_count());
  EXPECT_EQ(0, zemta_player_destroy(player));
}

// Without a display the built-in output plays and libmpv is never asked
// for a handle, so nothing opens a connection to an X server.
TEST_F(MpvPlaybackTest, WithoutADisplayTheBuiltInOutputPlays) {
  ::unsetenv("DISPLAY");
  Service *service = scan();
  ASSERT_NE(nullptr, service);
  Listener listener;
  std::unique_ptr<Player> player(plugin->createPlayer(service, nullptr, &listener));
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(listener.waitFor("started", 60s));
  EXPECT_EQ(0u, zemta_player_mpv_handle_count());
  EXPECT_EQ("", mpvProperty(player.get(), "time-pos"));
  EXPECT_TRUE(player->stop());
}

// No sound device: mpv's audio output falls back to none, the picture plays.
TEST_F(MpvPlaybackTest, WithoutASoundDeviceThePicturePlays) {
  const std::string emptyConfig = folder.path("asound.conf");
  std::ofstream(emptyConfig) << "";
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "alsa", 1);
  // ALSA without its configuration knows no device at all.
  ::setenv("ALSA_CONFIG_PATH", emptyConfig.c_str(), 1);
  Service *service = scan();
  ASSERT_NE(nullptr, service);
  Listener listener;
  std::unique_ptr<Player> player(plugin->createPlayer(service, nullptr, &listener));
  ASSERT_TRUE(player->start(false));
  ASSERT_TRUE(listener.waitFor("started", 60s));
  EXPECT_TRUE(mpvShows(player.get(), "current-ao", "null", 10000ms));
  EXPECT_EQ("720", mpvProperty(player.get(), "video-params/w"));
  const double first = std::strtod(mpvProperty(player.get(), "time-pos").c_str(), nullptr);
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::strtod(mpvProperty(player.get(), "time-pos").c_str(), nullptr) < first + 1 &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);  // mpv's clock is polled
  EXPECT_GE(std::strtod(mpvProperty(player.get(), "time-pos").c_str(), nullptr), first + 1);
  EXPECT_EQ(0, [&] {
    std::lock_guard<std::mutex> hold(listener.mutex);
    return static_cast<int>(std::count(listener.lines.begin(), listener.lines.end(), "error"));
  }());
  EXPECT_TRUE(player->stop());
  ::unsetenv("ALSA_CONFIG_PATH");
}

// The output a start uses: mpv where a display is, unless told otherwise.
TEST(PlayerOutputChoice, DisplayAndSettingChooseTheOutput) {
  const struct {
    const char *display;
    const char *setting;
    bool mpv;
  } cases[] = {{nullptr, nullptr, false}, {"", nullptr, false}, {":7", nullptr, true},
               {":7", "null", false},     {nullptr, "mpv", true}, {":7", "other", true}};
  for (const auto &each : cases) {
    if (each.display != nullptr) ::setenv("DISPLAY", each.display, 1); else ::unsetenv("DISPLAY");
    if (each.setting != nullptr) ::setenv("ZEMTA_PLAYER_OUTPUT", each.setting, 1); else ::unsetenv("ZEMTA_PLAYER_OUTPUT");
    EXPECT_EQ(each.mpv ? zemta_player_mpv_output() : zemta_player_null_output(), zemta_player_default_output())
        << (each.display ? each.display : "(no display)") << " " << (each.setting ? each.setting : "(no setting)");
  }
  ::unsetenv("DISPLAY");
  ::unsetenv("ZEMTA_PLAYER_OUTPUT");
}

}  // namespace

// A recording played from its file: mpv opens it itself. The fixture file
// stands in for a finished recording; a slot of the test's own tells the
// layer where its feeds are.
namespace {

int recordedFeedFile(uint32_t feedId, char **path, uint32_t *pid, uint32_t *running, uint32_t *start) {
  const std::string file = AV_SOURCE;
  *path = static_cast<char *>(pemu_mem_calloc(file.size() + 1));
  if (*path == nullptr) return 1;
  std::memcpy(*path, file.c_str(), file.size());
  *pid = feedId == 1 ? kVideo : kFinnish;
  *running = 0;
  *start = 0;
  return 0;
}

zemta_recorder_slot_context recordedContext{ZEMTA_RECORDER_SLOT_MAGIC, recordedFeedFile};
zemta_external_slot recordedSlot{ZEMTA_SLOT_KIND_EXTERNAL, nullptr, &recordedContext};

double mpvSeconds(zemta_player_handle player, const char *name) {
  char text[64] = {};
  return zemta_player_mpv_property(player, name, text, sizeof text) == 0 ? std::strtod(text, nullptr) : -1;
}

}  // namespace

void onEndOfMedia(const zemta_event *event, void *user) {
  uint32_t words[2] = {0, 0};
  std::memcpy(words, event->data, sizeof words);
  static_cast<Listener *>(user)->add("41 " + std::to_string(words[0]));
}

TEST_F(MpvPlaybackTest, RecordingPlaysFromItsFilePauseHoldsSeekLandsAndItsEndIsReported) {
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  startPlugin();
  Listener ends;
  ASSERT_EQ(0, zemta_callback_add(nullptr, ZEMTA_PLAYER_EVENT_END_OF_MEDIA, onEndOfMedia, &ends));
  zemta_player_output_set(zemta_player_mpv_output());
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  zemta_player_handle player = 0;
  ASSERT_EQ(0, zemta_player_create(&player, &params, nullptr));
  for (uint32_t id : {1u, 2u}) {
    const zemta_esg_object feed{ZEMTA_OBJECT_FEED, id, reinterpret_cast<zemta_provider_slot *>(&recordedSlot)};
    ASSERT_EQ(0, zemta_player_feed_add(player, &feed));
  }
  ASSERT_EQ(0, zemta_player_start(player, 0));
  uint32_t seconds = 0;
  ASSERT_TRUE(within(10s, [&] { return zemta_player_get_duration(player, &seconds) == 0 && seconds > 0; }));
  EXPECT_NEAR(20.0, seconds, 1.0);
  // The tracks chosen are the feeds' PIDs.
  ASSERT_TRUE(within(5s, [&] { return mpvSeconds(player, "current-tracks/video/src-id") == kVideo; }));
  ASSERT_TRUE(within(5s, [&] { return mpvSeconds(player, "current-tracks/audio/src-id") == kFinnish; }));

  ASSERT_EQ(0, zemta_player_pause(player, 1));
  char flag[16] = {};
  ASSERT_TRUE(within(5s, [&] {
    return zemta_player_mpv_property(player, "pause", flag, sizeof flag) == 0 && std::string(flag) == "yes";
  }));
  const double paused = mpvSeconds(player, "time-pos");
  ASSERT_EQ(0, zemta_player_seek(player, 5));
  // Landed once mpv left the paused position and is no longer seeking.
  ASSERT_TRUE(within(5s, [&] {
    const double now = mpvSeconds(player, "time-pos");
    return now != paused && std::abs(now - 5.0) <= 1.0 &&
           zemta_player_mpv_property(player, "seeking", flag, sizeof flag) == 0 && std::string(flag) == "no";
  }));
  const double held = mpvSeconds(player, "time-pos");
  std::this_thread::sleep_for(1s);  // nothing to await: paused is still
  EXPECT_DOUBLE_EQ(held, mpvSeconds(player, "time-pos"));
  ASSERT_EQ(0, zemta_player_get_position(player, &seconds));
  EXPECT_NEAR(5.0, seconds, 1.0);

  // Near the end, played on: mpv reaches the end and stays on the file.
  ASSERT_EQ(0, zemta_player_seek(player, 18));
  ASSERT_EQ(0, zemta_player_pause(player, 0));
  char text[16] = {};
  ASSERT_TRUE(ends.waitFor("41 " + std::to_string(player), 15s));
  ASSERT_EQ(0, zemta_player_mpv_property(player, "eof-reached", text, sizeof text));
  EXPECT_STREQ("yes", text);
  ASSERT_EQ(0, zemta_player_get_position(player, &seconds));
  EXPECT_GE(seconds + 1, 19u);
  {
    std::lock_guard<std::mutex> hold(ends.mutex);
    EXPECT_EQ(1u, ends.lines.size());
  }
  EXPECT_EQ(0, zemta_player_destroy(player));
  zemta_player_output_set(nullptr);
  zemta_callback_remove(nullptr, ZEMTA_PLAYER_EVENT_END_OF_MEDIA, onEndOfMedia);
}

// A time-shift file that a writer of the test's own fills in steps, with a
// pause longer than mpv waits for new bytes: playback reads on past what
// was on disk at the start and past the pause, and ends only once the file
// is finished and played to its end.
namespace {

std::mutex growingLock;
std::string growingPath;
std::atomic<uint32_t> growingRunning{1};

int growingFeedFile(uint32_t feedId, char **path, uint32_t *pid, uint32_t *running, uint32_t *start) {
  std::string file;
  {
    std::lock_guard<std::mutex> hold(growingLock);
    file = growingPath;
  }
  *path = static_cast<char *>(pemu_mem_calloc(file.size() + 1));
  if (*path == nullptr) return 1;
  std::memcpy(*path, file.c_str(), file.size());
  *pid = feedId == 1 ? kVideo : kFinnish;
  *running = growingRunning.load();
  *start = 0;
  return 0;
}

zemta_recorder_slot_context growingContext{ZEMTA_RECORDER_SLOT_MAGIC, growingFeedFile};
zemta_external_slot growingSlot{ZEMTA_SLOT_KIND_EXTERNAL, nullptr, &growingContext};

// Appends the source's bytes from one fraction of it to another, in whole
// packets.
void appendShare(const std::vector<char> &source, const std::string &path, double from, double to) {
  auto at = [&source](double share) { return static_cast<size_t>(source.size() * share) / 188 * 188; };
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(source.data() + at(from), static_cast<std::streamsize>(at(to) - at(from)));
}

// Writes a whole recording as the file the growing feed reads and starts a
// video player on it, once mpv tells its length.
void startOnWholeFile(const std::string &path, const std::vector<char> &bytes, zemta_player_handle *player,
                      uint32_t *seconds) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  {
    std::lock_guard<std::mutex> hold(growingLock);
    growingPath = path;
  }
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  ASSERT_EQ(0, zemta_player_create(player, &params, nullptr));
  for (uint32_t id : {1u, 2u}) {
    const zemta_esg_object feed{ZEMTA_OBJECT_FEED, id, reinterpret_cast<zemta_provider_slot *>(&growingSlot)};
    ASSERT_EQ(0, zemta_player_feed_add(*player, &feed));
  }
  ASSERT_EQ(0, zemta_player_start(*player, 0));
  ASSERT_TRUE(within(10s, [&] { return zemta_player_get_duration(*player, seconds) == 0 && *seconds > 0; }));
}

}  // namespace

TEST_F(MpvPlaybackTest, GrowingFilePlaysOnPastAPauseInWritingAndEndsOnceFinished) {
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  startPlugin();
  Listener ends;
  ASSERT_EQ(0, zemta_callback_add(nullptr, ZEMTA_PLAYER_EVENT_END_OF_MEDIA, onEndOfMedia, &ends));
  std::ifstream in(AV_SOURCE, std::ios::binary);
  const std::vector<char> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(source.size(), 188u * 1000);
  {
    std::lock_guard<std::mutex> hold(growingLock);
    growingPath = folder.path("timeshift.ts");
  }
  growingRunning = 1;
  // The fixture lasts 20 s: a fifth is about its first 4 s.
  appendShare(source, growingPath, 0, 0.2);

  zemta_player_output_set(zemta_player_mpv_output());
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  zemta_player_handle player = 0;
  ASSERT_EQ(0, zemta_player_create(&player, &params, nullptr));
  for (uint32_t id : {1u, 2u}) {
    const zemta_esg_object feed{ZEMTA_OBJECT_FEED, id, reinterpret_cast<zemta_provider_slot *>(&growingSlot)};
    ASSERT_EQ(0, zemta_player_feed_add(player, &feed));
  }
  ASSERT_EQ(0, zemta_player_start(player, 1));
  char flag[16] = {};
  // mpv reaches what is on disk and waits in vain for more.
  ASSERT_TRUE(within(30s, [&] {
    return zemta_player_mpv_property(player, "eof-reached", flag, sizeof flag) == 0 && std::string(flag) == "yes";
  }));
  const double stalled = mpvSeconds(player, "time-pos");
  EXPECT_NEAR(4.0, stalled, 1.0);
  std::this_thread::sleep_for(1s);  // still nothing written: no end either
  {
    std::lock_guard<std::mutex> hold(ends.mutex);
    EXPECT_TRUE(ends.lines.empty()) << "no end while the file grows";
  }

  // The writer goes on: playback follows, past the pause.
  appendShare(source, growingPath, 0.2, 0.5);
  ASSERT_TRUE(within(15s, [&] { return mpvSeconds(player, "time-pos") >= stalled + 2; }));
  {
    std::lock_guard<std::mutex> hold(ends.mutex);
    EXPECT_TRUE(ends.lines.empty());
  }

  // Finished: its end is the end of playback, told once.
  growingRunning = 0;
  ASSERT_TRUE(ends.waitFor("41 " + std::to_string(player), 30s));
  EXPECT_NEAR(10.0, mpvSeconds(player, "time-pos"), 1.5);
  {
    std::lock_guard<std::mutex> hold(ends.mutex);
    EXPECT_EQ(1u, ends.lines.size());
  }
  EXPECT_EQ(0, zemta_player_destroy(player));
  zemta_player_output_set(nullptr);
  zemta_callback_remove(nullptr, ZEMTA_PLAYER_EVENT_END_OF_MEDIA, onEndOfMedia);
}

// A recording whose clock starts over (a new encoder start) or wraps past
// its 33 bits: mpv takes the first for a day-long file.
namespace {

constexpr uint64_t kClockWrap = uint64_t{1} << 33;
constexpr uint64_t kClockHz = 90000;

void shiftStamp(uint8_t *stamp, uint64_t by) {
  uint64_t value = (uint64_t{stamp[0] & 0x0Eu} << 29) | (uint64_t{stamp[1]} << 22) |
                   (uint64_t{stamp[2] & 0xFEu} << 14) | (uint64_t{stamp[3]} << 7) | (stamp[4] >> 1);
  value = (value + by) % kClockWrap;
  stamp[0] = static_cast<uint8_t>((stamp[0] & 0xF0) | ((value >> 29) & 0x0E) | 1);
  stamp[1] = static_cast<uint8_t>(value >> 22);
  stamp[2] = static_cast<uint8_t>(((value >> 14) & 0xFE) | 1);
  stamp[3] = static_cast<uint8_t>(value >> 7);
  stamp[4] = static_cast<uint8_t>(((value << 1) & 0xFE) | 1);
}

// The stream with every PCR, PTS and DTS moved on by ticks.
std::vector<char> shifted(std::vector<char> bytes, uint64_t by) {
  for (size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    auto *packet = reinterpret_cast<uint8_t *>(bytes.data() + at);
    if (packet[0] != 0x47) continue;
    size_t payload = 4;
    if (packet[3] & 0x20) {
      if (packet[4] >= 7 && (packet[5] & 0x10)) {
        uint8_t *p = packet + 6;
        uint64_t pcr = (uint64_t{p[0]} << 25) | (uint64_t{p[1]} << 17) | (uint64_t{p[2]} << 9) | (uint64_t{p[3]} << 1) |
                       (p[4] >> 7);
        pcr = (pcr + by) % kClockWrap;
        p[0] = static_cast<uint8_t>(pcr >> 25);
        p[1] = static_cast<uint8_t>(pcr >> 17);
        p[2] = static_cast<uint8_t>(pcr >> 9);
        p[3] = static_cast<uint8_t>(pcr >> 1);
        p[4] = static_cast<uint8_t>((p[4] & 0x7F) | ((pcr & 1) << 7));
      }
      payload = 5 + size_t{packet[4]};
    }
    uint8_t *pes = packet + payload;
    if (!(packet[1] & 0x40) || !(packet[3] & 0x10) || payload + 19 > 188) continue;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] < 0xC0 || pes[3] > 0xEF) continue;
    const uint8_t flags = pes[7] >> 6;
    if (flags & 2) shiftStamp(pes + 9, by);
    if (flags == 3) shiftStamp(pes + 14, by);
  }
  return bytes;
}

}  // namespace

TEST_F(MpvPlaybackTest, ARecordingOverAClockRestartOrWrapLastsItsRunsAndItsPositionGoesOnSteadily) {
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  startPlugin();
  std::ifstream in(AV_SOURCE, std::ios::binary);
  const std::vector<char> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(source.size(), 188u * 1000);
  std::vector<char> restarted = shifted(source, 1000 * kClockHz);
  restarted.insert(restarted.end(), source.begin(), source.end());
  struct Case {
    const char *name;
    std::vector<char> bytes;
    uint32_t length;
    uint32_t seekTo;   // in the second run of a restart
    uint32_t watchTo;  // past the restart or the wrap
  } cases[] = {
      {"clock restart", restarted, 40, 18, 22},
      // The source's clock starts near 0.7 s: it wraps about 9 s in.
      {"clock wrap", shifted(source, kClockWrap - 10 * kClockHz), 20, 7, 11},
  };
  zemta_player_output_set(zemta_player_mpv_output());
  growingRunning = 0;
  for (Case &each : cases) {
    SCOPED_TRACE(each.name);
    zemta_player_handle player = 0;
    uint32_t seconds = 0;
    ASSERT_NO_FATAL_FAILURE(
        startOnWholeFile(folder.path(std::string(each.name) + ".ts"), each.bytes, &player, &seconds));
    EXPECT_NEAR(each.length, seconds, 1.0);

    // mpv takes a seek once the file plays.
    ASSERT_TRUE(within(10s, [&] { return mpvSeconds(player, "time-pos") >= 0; }));
    ASSERT_EQ(0, zemta_player_seek(player, each.seekTo));
    ASSERT_TRUE(within(10s, [&] {
      return zemta_player_get_position(player, &seconds) == 0 && seconds + 1 >= each.seekTo &&
             seconds <= each.seekTo + 2;
    })) << seconds;
    // Played on over the break: the position never jumps.
    uint32_t last = seconds;
    ASSERT_TRUE(within(20s, [&] {
      EXPECT_EQ(0, zemta_player_get_position(player, &seconds));
      EXPECT_GE(seconds, last);
      EXPECT_LE(seconds, last + 2);
      last = seconds;
      return seconds >= each.watchTo || ::testing::Test::HasFailure();
    }));
    ASSERT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(0, zemta_player_destroy(player));
  }
  zemta_player_output_set(nullptr);
}

// What a start leaves in its window's mpv handle does not reach the next
// start there: a recording after a live service whose video mpv cannot
// decode (the PMT says H.264, the PES hold no picture), or after a start
// that was paused, plays its picture.
namespace {

std::vector<uint8_t> blankService() {
  tsgen::Service service;
  service.service_id = 0x201;
  service.pmt_pid = 0x200;
  service.name = "Blank";
  tsgen::Component video;
  video.type = tsgen::StreamType::H264Video;
  video.pid = 0x201;
  tsgen::Component sound;
  sound.type = tsgen::StreamType::MpegAudio;
  sound.pid = 0x202;
  service.components = {video, sound};
  tsgen::Description description;
  description.bitrate = 2000000;
  description.duration_ms = 8000;
  description.services = {service};
  return tsgen::generate(description).ts;
}

std::string mpvText(zemta_player_handle player, const char *name) {
  char text[256] = {};
  return zemta_player_mpv_property(player, name, text, sizeof text) == 0 ? std::string(text) : std::string();
}

}  // namespace

TEST_F(MpvPlaybackTest, ARecordingShowsItsPictureWhateverTheWindowPlayedBefore) {
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  Display *x = XOpenDisplay(display.name.c_str());
  ASSERT_NE(nullptr, x);
  const Window shown = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(x, shown);
  XSync(x, False);
  startPlugin();
  const std::vector<uint8_t> blank = blankService();
  const uint16_t blankPids[] = {0x201, 0x202};
  const uint16_t filePids[] = {kVideo, kFinnish};
  const zemta_player_file recording{AV_SOURCE, 0, filePids, 2};
  const zemta_player_output_ops *ops = zemta_player_mpv_output();
  void *const window = reinterpret_cast<void *>(shown);
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  zemta_player_handle player = 0;
  ASSERT_EQ(0, zemta_player_create(&player, &params, nullptr));

  const struct {
    const char *name;
    std::function<void(void *output)> before;
  } cases[] = {
      {"live without a picture",
       [&](void *output) {
         ops->tracks(output, blankPids, 2);
         ops->write(output, blank.data(), static_cast<uint32_t>(blank.size() / 188));
         // mpv opened it and waits for a picture that never comes.
         ASSERT_TRUE(within(30s, [&] { return mpvText(player, "video-codec").rfind("h264", 0) == 0; }));
         std::this_thread::sleep_for(1s);
         EXPECT_EQ("", mpvText(player, "video-params/w"));
         // The program hides the video widget between two starts and
         // shows it again: the window is unmapped and mapped meanwhile.
         XUnmapWindow(x, shown);
         XSync(x, False);
         XMapWindow(x, shown);
         XSync(x, False);
       }},
      {"a paused recording",
       [&](void *output) {
         ASSERT_EQ(0, ops->open_file(output, &recording));
         ASSERT_TRUE(within(30s, [&] { return mpvSeconds(player, "time-pos") >= 0; }));
         ops->pause(output, 1);
         ASSERT_TRUE(within(5s, [&] { return mpvText(player, "pause") == "yes"; }));
       }},
  };
  ::mkdir(TEST_ARTIFACTS, 0755);
  int shot = 0;
  for (const auto &each : cases) {
    SCOPED_TRACE(each.name);
    void *before = ops->open(player, window);
    ASSERT_NE(nullptr, before);
    each.before(before);
    ops->close(before);

    void *output = ops->open(player, window);
    ASSERT_NE(nullptr, output);
    ASSERT_EQ(0, ops->open_file(output, &recording));
    // Pictures are decoded and shown, one after the other.
    EXPECT_TRUE(within(30s, [&] { return mpvSeconds(player, "estimated-frame-number") >= 25; }))
        << "pause " << mpvText(player, "pause") << ", video " << mpvText(player, "vid");
    EXPECT_EQ("no", mpvText(player, "pause"));
    EXPECT_EQ("720", mpvText(player, "video-params/w"));
    EXPECT_EQ("yes", mpvText(player, "vo-configured"));
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(within(10s, [&] {
      rgb = grab(x, shown, kWidth, kHeight);
      return barsSeen(rgb) >= 5;
    }));
    writePng(std::string(TEST_ARTIFACTS) + "/mpv-clean-start-" + std::to_string(++shot) + ".png", rgb, kWidth, kHeight);
    keepMesaLoaded();
    ops->close(output);
  }
  ops->release(window);
  EXPECT_EQ(0u, zemta_player_mpv_handle_count());
  EXPECT_EQ(0, zemta_player_destroy(player));
  XDestroyWindow(x, shown);
  XCloseDisplay(x);
}

// The virtual tuner loops its stream: a recording of it repeats the same
// clock values every few seconds. A seek, paused or not, plays the run
// asked for, and the position goes on from there.
TEST_F(MpvPlaybackTest, ASeekInARecordingWhoseClockRepeatsPlaysTheRunAskedFor) {
  ::setenv("ZEMTA_PLAYER_VO", "null", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  startPlugin();
  std::ifstream in(AV_SOURCE, std::ios::binary);
  const std::vector<char> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(source.size(), 188u * 1000);
  // The tuner's own loop: three seconds of the pattern service, muxed.
  tsgen::Service service;
  service.service_id = 0x101;
  service.pmt_pid = kPmt;
  service.name = "Pattern";
  service.components = {taken(tsgen::StreamType::Mpeg2Video, kVideo, "fin"),
                        taken(tsgen::StreamType::MpegAudio, kFinnish, "fin")};
  tsgen::Description description;
  description.bitrate = 6000000;
  description.duration_ms = 3000;
  description.loop = true;
  description.services = {service};
  const std::vector<uint8_t> muxed = tsgen::generate(description).ts;
  const struct {
    const char *name;
    std::vector<char> once;
  } pieces[] = {
      // The fixture lasts 20 s: three seconds of its bytes.
      {"a cut of the fixture", std::vector<char>(source.begin(), source.begin() + source.size() * 3 / 20 / 188 * 188)},
      {"the tuner's loop", std::vector<char>(muxed.begin(), muxed.end())},
  };
  constexpr uint32_t kRuns = 8;
  growingRunning = 0;
  zemta_player_output_set(zemta_player_mpv_output());
  for (const auto &piece : pieces) {
    SCOPED_TRACE(piece.name);
    const size_t runBytes = piece.once.size();
    std::vector<char> looped;
    for (uint32_t run = 0; run < kRuns; ++run) looped.insert(looped.end(), piece.once.begin(), piece.once.end());
    zemta_player_handle player = 0;
    uint32_t seconds = 0;
    ASSERT_NO_FATAL_FAILURE(startOnWholeFile(folder.path("looped.ts"), looped, &player, &seconds));
    // Each run lasts what its clock tells, a little under 3 s.
    const uint32_t length = seconds;
    EXPECT_GE(length, kRuns * 2);
    EXPECT_LE(length, kRuns * 3);
    ASSERT_TRUE(within(10s, [&] { return mpvSeconds(player, "time-pos") >= 0; }));

    // mpv reads the bytes of the run it plays (and a little way on).
    auto runRead = [&] { return static_cast<uint32_t>(mpvSeconds(player, "stream-pos") / runBytes); };
    char flag[16] = {};
    auto settled = [&] {
      return zemta_player_mpv_property(player, "seeking", flag, sizeof flag) == 0 && std::string(flag) == "no";
    };
    const struct {
      uint32_t to;
      bool paused;
      uint32_t via;  // a seek just before, not waited for (a held key)
    } seeks[] = {{11, true, 0}, {3, true, 0}, {16, false, 0}, {8, true, 0}, {14, false, 0}, {6, true, 0},
                 {12, true, 9}, {4, false, 1}, {9, true, 15}, {2, true, 6}};
    for (const auto &seek : seeks) {
      SCOPED_TRACE("seek to " + std::to_string(seek.to) + (seek.paused ? " paused" : ""));
      const uint32_t run = seek.to * kRuns / length;
      ASSERT_EQ(0, zemta_player_pause(player, seek.paused ? 1 : 0));
      if (seek.via != 0) {
        ASSERT_EQ(0, zemta_player_seek(player, seek.via));
      }
      ASSERT_EQ(0, zemta_player_seek(player, seek.to));
      // Polled all along, as a player's bar does, while mpv seeks too.
      ASSERT_TRUE(within(10s, [&] {
        const bool there =
            zemta_player_get_position(player, &seconds) == 0 && seconds + 1 >= seek.to && seconds <= seek.to + 1;
        return there && settled();
      })) << "position " << seconds << ", mpv reads run " << runRead();
      EXPECT_TRUE(within(3s, [&] { return runRead() == run || runRead() == run + 1; })) << "mpv reads run " << runRead();
      if (seek.paused) {
        std::this_thread::sleep_for(1s);  // nothing to await: paused is still
        ASSERT_EQ(0, zemta_player_get_position(player, &seconds));
        EXPECT_NEAR(seek.to, seconds, 1.0) << "mpv at " << mpvSeconds(player, "time-pos") << ", reads run " << runRead();
        ASSERT_EQ(0, zemta_player_pause(player, 0));
      }
      // Played on into the next run: the position goes on steadily.
      uint32_t last = seconds;
      ASSERT_TRUE(within(20s, [&] {
        EXPECT_EQ(0, zemta_player_get_position(player, &seconds));
        EXPECT_GE(seconds + 1, last);
        EXPECT_LE(seconds, last + 2);
        last = std::max(last, seconds);
        return seconds >= seek.to + 3 || ::testing::Test::HasFailure();
      }));
      ASSERT_FALSE(::testing::Test::HasFailure());
      // mpv has read the run it plays. How far on it reads is its own: its
      // read-ahead counts timestamps, which every run repeats, so past a
      // break it may read on to the file's end while playing the right run.
      const uint32_t reading = runRead();
      const uint32_t playing = seconds * kRuns / length;
      EXPECT_GE(reading, playing) << "mpv reads run " << reading << " at " << seconds << " s";
    }
    EXPECT_EQ(0, zemta_player_destroy(player));
  }
  zemta_player_output_set(nullptr);
}
