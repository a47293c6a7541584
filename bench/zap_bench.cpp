// Channel changes as a viewer sees them: OrvaneTV under its own 1280x720
// Xvfb on the virtual tuner (real rate, lock delay 100 ms), two multiplexes
// of solid-colour services, scanned ahead by the command-line client with
// the licence accepted, so the program starts on live TV. Each zap is a PageUp or PageDown key press
// (XTest, as xdotool sends it), a random pause after the last picture came,
// timed to the first sample of the screen's
// centre (XGetImage every 5 ms) in the new service's colour; zaps between
// neighbours in one multiplex and across the two come in pairs, as many of
// each. Runs at the
// default "playback_start_delay" (500 ms) and at 0.
// Reference in the same run: libmpv playing each service's picture from
// its file into a plain X11 window, loadfile to the first frame on screen.
// Each median and 95th percentile is printed with its ratio to the
// reference, to what viewers accept (2.5 s), to set-top boxes (0.3 s) and
// to the stream's own bound: from the key, the next PAT, PMT and whole
// I-frame of the new service as the multiplex file's PCRs time them (for a
// zap across, from the tuner's lock at the file's start), alone and after
// the start delay.
#include "child_process.h"
#include "ratio_reporter.h"
#include "screen_colour.h"
#include "stream_bound.h"
#include "x_server.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

// libXtst without its development header.
extern "C" int XTestFakeKeyEvent(Display *display, unsigned int keycode, Bool isPress, unsigned long delay);

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSample = 64;  // side of the sampled centre square
constexpr auto kSampleEvery = std::chrono::milliseconds(5);
constexpr double kLimitSeconds = 15;

using zemta_bench::Rgb;
using zemta_bench::near;

struct Channel {
    Rgb colour;
    std::string picture;  // its source file
};

std::map<int, Channel> channels;
// Seconds per case: "<kind>_delay<ms>" for ours, "reference" for libmpv,
// "bound_<kind>" for the stream's own.
std::map<std::string, std::vector<double>> samples;

Rgb centre(Display *x)
{
    return zemta_bench::averageColour(x, (kWidth - kSample) / 2, (kHeight - kSample) / 2, kSample);
}

// Seconds from `from` until the centre shows `want`; -1 after the limit.
double awaitColour(Display *x, const Rgb &want, Clock::time_point from, double limit = kLimitSeconds)
{
    while (std::chrono::duration<double>(Clock::now() - from).count() < limit) {
        if (near(centre(x), want))
            return std::chrono::duration<double>(Clock::now() - from).count();
        std::this_thread::sleep_for(kSampleEvery);
    }
    return -1;
}

int run(const std::vector<std::string> &args, const std::string &log) { return zemta_bench::RunToEnd(args, log); }

// A program that saves its state on the way out gets the time to.
void stop(pid_t pid) { zemta_bench::Finish(pid, std::chrono::seconds(20)); }

bool readChannels(const fs::path &tuner)
{
    std::ifstream in(tuner / "colours");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int number = 0;
        Channel channel;
        std::string picture;
        if (fields >> number >> channel.colour.r >> channel.colour.g >> channel.colour.b >> picture) {
            channel.picture = (tuner / "sources" / (picture + ".ts")).string();
            channels[number] = channel;
        }
    }
    return channels.size() >= 5;
}

// A copy of the theme with the given start delay.
std::string themeWithDelay(const fs::path &scratch, int delay)
{
    const fs::path theme = scratch / ("theme-" + std::to_string(delay));
    fs::copy(ORVANE_THEME, theme, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path file = theme / "general.properties";
    std::ifstream in(file);
    std::stringstream text;
    std::string line;
    while (std::getline(in, line))
        text << (line.rfind("int:playback_start_delay:", 0) == 0 ? "int:playback_start_delay:" + std::to_string(delay)
                                                                  : line)
             << "\n";
    in.close();
    std::ofstream(file) << text.str();
    return theme.string();
}

bool sameMultiplex(int a, int b) { return (a <= 3) == (b <= 3); }

// The stream's bound for the zaps the walk makes: within to 2 and 3 from
// any moment, across to 3 and 4 from the start of their multiplex (the
// virtual tuner plays a multiplex from its start at each tune), after the
// tuner's lock delay. A channel's program is its place among the channels
// of its multiplex, as the PAT lists them.
bool measureBound(const fs::path &tuner)
{
    zemta_bench::StreamBound first, second;
    if (!first.load((tuner / "474000.ts").string()) || !second.load((tuner / "482000.ts").string()))
        return false;
    std::ifstream ini(tuner / "vtuner.ini");
    double lockSeconds = 0;
    for (std::string line; std::getline(ini, line);)
        if (line.rfind("lock_delay = ", 0) == 0)
            lockSeconds = std::atof(line.c_str() + 13) / 1000;
    auto program = [](int channel) {
        size_t place = 0;
        for (const auto &[number, unused] : channels)
            if (number < channel && sameMultiplex(number, channel))
                ++place;
        return place;
    };
    samples["bound_within"] = first.spread({program(2), program(3)}, 500);
    for (int channel : {3, 4}) {
        const zemta_bench::StreamBound &bound = channel <= 3 ? first : second;
        const double seconds = bound.secondsFrom(0, program(channel));
        if (seconds >= 0)
            samples["bound_across"].push_back(lockSeconds + seconds);
    }
    return !samples["bound_within"].empty() && samples["bound_across"].size() == 2;
}

void pressKey(Display *x, KeySym key)
{
    const KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    XFlush(x);
}

// The channel whose colour the centre shows within `limit` seconds; 0 when none.
int channelShown(Display *x, double limit)
{
    const auto from = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - from).count() < limit) {
        const Rgb seen = centre(x);
        for (const auto &[number, channel] : channels)
            if (near(seen, channel.colour))
                return number;
        std::this_thread::sleep_for(kSampleEvery);
    }
    return 0;
}

// Zaps up and down channels 2 to 4 after the first; false when the
// program does not reach the first picture.
bool measureOurs(Display *x, const fs::path &scratch, const std::string &data, int delay, int zaps)
{
    const std::string log = (scratch / ("program-" + std::to_string(delay) + ".log")).string();
    const std::string theme = themeWithDelay(scratch, delay);
    const auto spawned = Clock::now();
    const pid_t program = zemta_bench::Spawn({ORVANE_PROGRAM, "-t", theme, "-d", data, "-l", ORVANE_LIBRARY}, log);
    // Each zap on the program log's clock (ms since its start, near enough),
    // to lay beside its lines when looking for where the time goes.
    std::ofstream timeline(scratch / ("zaps-" + std::to_string(delay) + ".log"));
    // A later start resumes the service an earlier run ended on.
    int current = channelShown(x, 180);
    bool ok = current > 0;
    if (!ok)
        std::fprintf(stderr, "zap_bench: live TV showed no channel (delay %d); see %s\n", delay, log.c_str());
    // The start message and the card leave the centre alone. After
    // unmeasured steps to 2 the walk bounces between 2 and 4 over the
    // multiplexes' border (3 | 4): within and across come in turn, in pairs
    // (2-3, 3-4, 4-3, 3-2), as many of each.
    while (ok && current != 2) {
        const int next = current < 2 ? current + 1 : current - 1;
        pressKey(x, next > current ? XK_Prior : XK_Next);
        ok = awaitColour(x, channels[next].colour, Clock::now()) >= 0;
        if (!ok)
            std::fprintf(stderr, "zap_bench: channel %d did not show within %.0f s\n", next, kLimitSeconds);
        current = next;
    }
    const int lowest = 2, highest = 4;
    int step = 1;
    std::mt19937 random(71);
    std::uniform_int_distribution<int> pause(0, 999);
    for (int i = 0; ok && i < zaps; ++i) {
        if (current + step < lowest || current + step > highest)
            step = -step;
        const int next = current + step;
        // A viewer presses at any moment, not just as a picture came (at
        // an I-frame, and the services' I-frames come together).
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const auto pressed = Clock::now();
        pressKey(x, step > 0 ? XK_Prior : XK_Next);
        const double seconds = awaitColour(x, channels[next].colour, pressed);
        if (seconds < 0) {
            std::fprintf(stderr, "zap_bench: channel %d did not show within %.0f s\n", next, kLimitSeconds);
            ok = false;
            break;
        }
        const char *kind = sameMultiplex(current, next) ? "within" : "across";
        samples[std::string(kind) + "_delay" + std::to_string(delay)].push_back(seconds);
        timeline << std::chrono::duration_cast<std::chrono::milliseconds>(pressed - spawned).count() << " ms "
                 << current << "->" << next << " " << kind << " " << int(seconds * 1000) << " ms\n";
        current = next;
    }
    stop(program);
    return ok;
}

// libmpv into a plain window: loadfile to the picture's colour at the centre.
bool measureReference(Display *x, int runs)
{
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kWidth, kHeight, 0, 0, 0);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(x, window, CWOverrideRedirect, &attributes);
    XMapRaised(x, window);
    XSync(x, False);
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return false;
    int64_t wid = int64_t(window);
    mpv_set_option(mpv, "wid", MPV_FORMAT_INT64, &wid);
    for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
             {"vo", "gpu,x11"}, {"gpu-context", "x11egl"}, {"ao", "null"}, {"config", "no"}, {"osc", "no"},
             {"input-default-bindings", "no"}, {"keep-open", "yes"}})
        mpv_set_option_string(mpv, name, value);
    if (mpv_initialize(mpv) < 0) {
        mpv_terminate_destroy(mpv);
        return false;
    }
    bool ok = true;
    for (int i = 0; ok && i < runs; ++i) {
        // Neighbours, so that each load changes the colour.
        const Channel &channel = channels[1 + i % 5];
        const char *load[] = {"loadfile", channel.picture.c_str(), "replace", nullptr};
        const auto started = Clock::now();
        mpv_command(mpv, load);
        const double seconds = awaitColour(x, channel.colour, started);
        if (seconds < 0)
            ok = false;
        else
            samples["reference"].push_back(seconds);
    }
    mpv_terminate_destroy(mpv);
    XDestroyWindow(x, window);
    XSync(x, False);
    return ok;
}

// The channels scanned by the command-line client into the data folder, and
// settings past the licence and first-run pages: the program starts on live
// TV, as after a first run.
bool scanAndAcceptLicence(const fs::path &scratch, const fs::path &tuner, const std::string &data)
{
    if (run({TV_CLI, "--data", data, "--tuner", tuner.string()}, (scratch / "scan.log").string()) != 0)
        return false;
    const fs::path folder = scratch / "config" / "Zemta Technologies";
    std::error_code failed;
    fs::create_directories(folder, failed);
    std::ofstream settings(folder / "ZemtaHub.conf");
    settings << "[application]\ngeneral\\uuid={6f1c2a1e-0b7d-4c55-9a3e-2d4f00c0ffee}\n"
                "general\\eula-accepted=true\n";
    return !failed && settings.good();
}

// The last lines of a log to stderr, so a run elsewhere shows why it failed.
void printTail(const fs::path &log, size_t lines)
{
    std::ifstream in(log);
    std::vector<std::string> kept;
    for (std::string line; std::getline(in, line);) {
        kept.push_back(line);
        if (kept.size() > lines)
            kept.erase(kept.begin());
    }
    for (const std::string &line : kept)
        std::fprintf(stderr, "%s\n", line.c_str());
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[at];
}

void reportSeconds(benchmark::State &state, double seconds, size_t count)
{
    if (seconds <= 0)
        return state.SkipWithError("no sample");
    for (auto _ : state)
        state.SetIterationTime(seconds);
    state.counters["zaps"] = double(count);
}

void registerCase(const std::string &name, const std::vector<double> &ours, double fraction,
                  const std::vector<double> &bound, int delay)
{
    const double mine = percentile(ours, fraction);
    const double reference = percentile(samples["reference"], fraction);
    const double streamBound = percentile(bound, fraction);
    const std::vector<std::pair<std::string, double>> anchors = {
        {"ours", mine},
        {"mpv_loadfile", reference},
        {"stream_bound", streamBound},
        {"bound_after_delay", streamBound + delay / 1000.0},
        {"viewers_2.5s", 2.5},
        {"set_top_box_0.3s", 0.3}};
    const size_t count = ours.size();
    for (const auto &[anchor, seconds] : anchors) {
        benchmark::RegisterBenchmark((name + "/" + anchor).c_str(),
                                     [seconds = seconds, count](benchmark::State &state) {
                                         reportSeconds(state, seconds, count);
                                     })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

// Under the sanitizers: libmpv's GPU drivers keep small allocations past
// the end without stacks to match; the leak check is not what this measures.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_options()
{
    return "detect_leaks=0";
}

int main(int argc, char **argv)
{
    const bool smoke = zemta_bench::smoke();
    std::string display;
    const pid_t xvfb = zemta_test::startXServer("1280x720x24", &display);
    if (xvfb <= 0 || display.empty()) {
        std::fprintf(stderr, "zap_bench: no Xvfb\n");
        return 1;
    }
    const fs::path scratch = fs::temp_directory_path() / ("zap_bench." + std::to_string(getpid()));
    fs::create_directories(scratch / "run");
    fs::permissions(scratch / "run", fs::perms::owner_all);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("ORVANE_DEBUG", "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    // A sanitizer build shows the first frame late.
    setenv("ZEMTA_PLAYER_FIRST_FRAME_MS", "60000", 1);
    const fs::path tuner = scratch / "vtuner";
    const std::string data = (scratch / "data").string();
    setenv("TUNEWELL_VTUNER", tuner.c_str(), 1);

    int code = 1;
    Display *x = nullptr;
    if (run({COLOUR_MULTIPLEXES, TSGEN_TOOL, tuner.string()}, (scratch / "multiplexes.log").string()) != 0 ||
        !readChannels(tuner)) {
        std::fprintf(stderr, "zap_bench: no colour multiplexes\n");
    } else if (!scanAndAcceptLicence(scratch, tuner, data)) {
        printTail(scratch / "scan.log", 60);
        std::fprintf(stderr, "zap_bench: the scan failed; see %s\n", (scratch / "scan.log").c_str());
    } else if (!measureBound(tuner)) {
        std::fprintf(stderr, "zap_bench: no bound from the multiplexes' own timestamps\n");
    } else if (!(x = XOpenDisplay(display.c_str()))) {
        std::fprintf(stderr, "zap_bench: no display\n");
    } else {
        const int zaps = smoke ? 3 : 50;
        const std::vector<int> delays = smoke ? std::vector<int>{0} : std::vector<int>{500, 0};
        bool ok = true;
        for (int delay : delays)
            ok = measureOurs(x, scratch, data, delay, zaps) && ok;
        ok = measureReference(x, smoke ? 2 : 20) && ok;
        for (int delay : delays)
            for (const char *kind : {"within", "across"}) {
                const std::string key = std::string(kind) + "_delay" + std::to_string(delay);
                const std::vector<double> &bound = samples[std::string("bound_") + kind];
                registerCase("zap_" + key + "_median", samples[key], 0.5, bound, delay);
                registerCase("zap_" + key + "_p95", samples[key], 0.95, bound, delay);
            }
        code = zemta_bench::run_with_ratios(argc, argv);
        if (!ok)
            code = 1;
        XCloseDisplay(x);
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    std::error_code ignored;
    // ZAP_BENCH_KEEP keeps the logs and zap timelines of a good run too.
    if (code == 0 && !std::getenv("ZAP_BENCH_KEEP"))
        fs::remove_all(scratch, ignored);
    else
        std::fprintf(stderr, "zap_bench: logs in %s\n", scratch.c_str());
    return code;
}
