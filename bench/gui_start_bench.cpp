// Spawn to first painted frame under one Xvfb: OrvaneTV with the default
// theme, alone and with the run command's arguments (engine, broadcast
// plug-in, virtual tuner), against a plain Qt program showing a full-screen
// QWidget; with the run command's arguments also the time until the
// plug-ins are loaded. Runs alternate; each case reports the median.
// Where X11 and the stream generator are at hand, also spawn to the first
// live picture on screen: OrvaneTV on a data folder the command-line client
// scanned ahead (licence taken) over solid-colour multiplexes, until a
// square of the screen shows a service's colour (XGetImage every 5 ms), against
// Debian's mpv playing the same multiplex file in a window of the same size.
#include "child_process.h"
#include "ratio_reporter.h"
#include "screen_colour.h"
#include "x_server.h"

#include <benchmark/benchmark.h>

#ifdef GUI_START_LIVE_PICTURE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::vector<double> oursSeconds, plainSeconds, runCommandSeconds, pluginsLoadedSeconds;
std::vector<double> livePictureSeconds, mpvPictureSeconds;

struct Marks {
    double firstPaint = -1;
    double pluginsLoaded = -1;
};

// Starts argv with stdout and stderr on a pipe; seconds until "first paint"
// appears and, when asked, until the broadcast plug-in's line does (30 s).
Marks timeToMarks(const std::vector<std::string> &args, bool waitForPlugins)
{
    Marks marks;
    const auto start = std::chrono::steady_clock::now();
    const zemta_bench::PipedChild child = zemta_bench::SpawnPiped(args);
    if (child.pid <= 0)
        return marks;
    std::string seen;
    pollfd pfd{child.output, POLLIN, 0};
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    while (poll(&pfd, 1, 30000) > 0) {
        char buffer[256];
        const ssize_t n = read(child.output, buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, size_t(n));
        if (marks.firstPaint < 0 && seen.find("first paint") != std::string::npos)
            marks.firstPaint = elapsed();
        if (marks.pluginsLoaded < 0 && seen.find("\nBroadcast Plugin ") != std::string::npos)
            marks.pluginsLoaded = elapsed();
        if (marks.firstPaint >= 0 && (!waitForPlugins || marks.pluginsLoaded >= 0))
            break;
    }
    close(child.output);
    zemta_bench::Kill(child.pid);
    return marks;
}

#ifdef GUI_START_LIVE_PICTURE
constexpr int kWidth = 1280;
constexpr int kHeight = 1024;
constexpr int kSample = 64;  // side of the sampled square
// Halfway down, a quarter in: the service's card covers the centre of a
// 1280x1024 screen at start, the picture's pillars its edges.
constexpr int kSampleX = kWidth / 4 - kSample / 2;
constexpr int kSampleY = kHeight / 2 - kSample / 2;
constexpr double kPictureLimit = 30;

using Clock = std::chrono::steady_clock;

using zemta_bench::Rgb;

std::vector<Rgb> serviceColours;

Rgb sampled(Display *x)
{
    return zemta_bench::averageColour(x, kSampleX, kSampleY, kSample);
}

bool showsAService(Display *x)
{
    const Rgb seen = sampled(x);
    return std::any_of(serviceColours.begin(), serviceColours.end(), [&](const Rgb &c) { return zemta_bench::near(seen, c); });
}

// The screen back to black between runs, so that no run sees the last one's picture.
void clearScreen(Display *x)
{
    XSetWindowBackground(x, DefaultRootWindow(x), BlackPixel(x, DefaultScreen(x)));
    XClearWindow(x, DefaultRootWindow(x));
    XSync(x, False);
}

// Seconds from spawning args until a service's colour fills the sampled
// square; -1 when it does not within the limit. extraEnv is set in the child.
double timeToPicture(Display *x, const std::vector<std::string> &args, const zemta_bench::Environment &extraEnv,
                     const std::string &log)
{
    clearScreen(x);
    const auto start = Clock::now();
    const pid_t pid = zemta_bench::Spawn(args, log, extraEnv);
    double seconds = -1;
    while (pid > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed > kPictureLimit || waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        if (showsAService(x)) {
            seconds = elapsed;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    zemta_bench::Kill(pid);
    return seconds;
}

bool readColours(const std::filesystem::path &tuner)
{
    std::ifstream in(tuner / "colours");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int number = 0;
        Rgb colour;
        if (fields >> number >> colour.r >> colour.g >> colour.b)
            serviceColours.push_back(colour);
    }
    return !serviceColours.empty();
}

struct LivePicture {
    Display *x = nullptr;
    std::vector<std::string> ours, mpv;
    zemta_bench::Environment oursEnv;
    std::string oursLog, mpvLog;
};

// The colour multiplexes, scanned by the client into a data folder, with
// settings past the licence: the program starts on live TV.
bool prepareLivePicture(const std::string &display, const std::filesystem::path &scratch, LivePicture *live)
{
    const std::filesystem::path tuner = scratch / "colour-vtuner";
    const std::filesystem::path data = scratch / "colour-data";
    const std::filesystem::path config = scratch / "colour-config";
    const std::string make = std::string("'") + COLOUR_MULTIPLEXES + "' '" + TSGEN_TOOL + "' '" + tuner.string() +
                             "' >'" + (scratch / "multiplexes.log").string() + "' 2>&1";
    if (std::system(make.c_str()) != 0 || !readColours(tuner))
        return false;
    const std::string scan = "TUNEWELL_VTUNER='" + tuner.string() + "' '" + TV_CLI + "' --data '" + data.string() +
                             "' --tuner '" + tuner.string() + "' >'" + (scratch / "scan.log").string() + "' 2>&1";
    if (std::system(scan.c_str()) != 0)
        return false;
    std::filesystem::create_directories(config / "Zemta Technologies");
    std::ofstream(config / "Zemta Technologies" / "ZemtaHub.conf")
        << "[application]\ngeneral\\uuid={6f1c2a1e-0b7d-4c55-9a3e-2d4f00c0ffee}\ngeneral\\eula-accepted=true\n";
    live->x = XOpenDisplay(display.c_str());
    if (!live->x)
        return false;
    live->ours = {ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", data.string(), "-l", ORVANE_LIBRARY};
    live->oursEnv = {{"TUNEWELL_VTUNER", tuner.string()}, {"XDG_CONFIG_HOME", config.string()},
                     {"ZEMTA_PLAYER_AO", "null"}};
    const std::string geometry = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "+0+0";
    live->mpv = {MPV_PROGRAM, "--no-config", "--vo=gpu,x11", "--gpu-context=x11egl", "--ao=null",
                 "--geometry=" + geometry, "--no-border", "--keep-open=yes", (tuner / "474000.ts").string()};
    live->oursLog = (scratch / "live-ours.log").string();
    live->mpvLog = (scratch / "live-mpv.log").string();
    return true;
}

void measureLivePicture(LivePicture &live)
{
    const double ours = timeToPicture(live.x, live.ours, live.oursEnv, live.oursLog);
    const double mpv = timeToPicture(live.x, live.mpv, {}, live.mpvLog);
    if (ours > 0)
        livePictureSeconds.push_back(ours);
    else
        std::fprintf(stderr, "gui_start_bench: no live picture; see %s\n", live.oursLog.c_str());
    if (mpv > 0)
        mpvPictureSeconds.push_back(mpv);
    else
        std::fprintf(stderr, "gui_start_bench: mpv showed no picture; see %s\n", live.mpvLog.c_str());
}
#endif

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(benchmark::State &state, const std::vector<double> &runs)
{
    if (runs.empty()) {
        state.SkipWithError("no run painted");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(median(runs));
    state.counters["runs"] = double(runs.size());
}

void BM_Ours(benchmark::State &state) { report(state, oursSeconds); }
void BM_Plain(benchmark::State &state) { report(state, plainSeconds); }
void BM_RunCommand(benchmark::State &state) { report(state, runCommandSeconds); }
void BM_PluginsLoaded(benchmark::State &state) { report(state, pluginsLoadedSeconds); }
void BM_LivePicture(benchmark::State &state) { report(state, livePictureSeconds); }
void BM_MpvPicture(benchmark::State &state) { report(state, mpvPictureSeconds); }

}  // namespace

BENCHMARK(BM_Ours)->Name("start_to_first_paint/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Name("start_to_first_paint/plain_qt")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunCommand)->Name("run_command_first_paint/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Name("run_command_first_paint/plain_qt")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginsLoaded)->Name("run_command_plugins_loaded/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Name("run_command_plugins_loaded/plain_qt")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#ifdef GUI_START_LIVE_PICTURE
BENCHMARK(BM_LivePicture)->Name("start_to_live_picture/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpvPicture)->Name("start_to_live_picture/mpv")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

int main(int argc, char **argv)
{
    std::string display;
    const pid_t xvfb = zemta_test::startXServer("1280x1024x24", &display);
    if (xvfb <= 0 || display.empty()) {
        std::fprintf(stderr, "gui_start_bench: no Xvfb\n");
        return 1;
    }
    const std::string scratch = std::filesystem::temp_directory_path() / ("gui_start_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(scratch + "/run");
    std::filesystem::permissions(scratch + "/run", std::filesystem::perms::owner_all);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("ORVANE_REPORT_FIRST_PAINT", "1", 1);

    const std::vector<std::string> ours{ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", scratch};
    const std::vector<std::string> plain{PLAIN_PROGRAM};
    // The run command's arguments, over multiplexes the client generates.
    const std::string data = scratch + "/tv-data";
    const std::string generate = std::string("'") + TV_CLI + "' --data '" + data + "' --generate-only >/dev/null";
    if (std::system(generate.c_str()) != 0)
        std::fprintf(stderr, "gui_start_bench: no generated multiplexes\n");
    setenv("TUNEWELL_VTUNER", (data + "/vtuner").c_str(), 1);
    const std::vector<std::string> runCommand{ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", data, "-l", ORVANE_LIBRARY};
    const int runs = zemta_bench::full_or_smoke(20, 1);
#ifdef GUI_START_LIVE_PICTURE
    LivePicture live;
    const bool liveReady = prepareLivePicture(display, scratch, &live);
    if (!liveReady)
        std::fprintf(stderr, "gui_start_bench: no scanned colour multiplexes; see %s\n", scratch.c_str());
#endif
    for (int i = 0; i < runs; ++i) {
        const Marks a = timeToMarks(ours, false);
        const Marks b = timeToMarks(plain, false);
        const Marks c = timeToMarks(runCommand, true);
        if (a.firstPaint > 0)
            oursSeconds.push_back(a.firstPaint);
        if (b.firstPaint > 0)
            plainSeconds.push_back(b.firstPaint);
        if (c.firstPaint > 0)
            runCommandSeconds.push_back(c.firstPaint);
        if (c.pluginsLoaded > 0)
            pluginsLoadedSeconds.push_back(c.pluginsLoaded);
#ifdef GUI_START_LIVE_PICTURE
        if (liveReady)
            measureLivePicture(live);
#endif
    }
#ifdef GUI_START_LIVE_PICTURE
    if (live.x)
        XCloseDisplay(live.x);
#endif
    const int code = zemta_bench::run_with_ratios(argc, argv);
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::error_code ignored;
#ifdef GUI_START_LIVE_PICTURE
    if (!liveReady || livePictureSeconds.size() < size_t(runs) || mpvPictureSeconds.size() < size_t(runs)) {
        std::fprintf(stderr, "gui_start_bench: logs kept in %s\n", scratch.c_str());
        return code;
    }
#endif
    std::filesystem::remove_all(scratch, ignored);
    return code;
}
