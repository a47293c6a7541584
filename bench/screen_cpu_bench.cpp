// What OrvaneTV costs while nobody sees a picture, under one Xvfb at
// 1920x1080: the settings open over live TV, against audio-only playback of
// the same service (libmpv without a video track, from the same multiplex
// file at its own rate) and a plain Qt window; the maintenance screen with
// nothing tuned, against the plain Qt window. Live TV with its picture is
// measured too, for scale. CPU of all threads and wake-ups per second over
// 30 s each (a fraction of a second in a smoke run). Sound goes to mpv's
// null output everywhere. The X server's own work is not counted.
#include <fcntl.h>
#include <mpv/client.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "process_usage.h"
#include "ratio_reporter.h"
#include "xvfb_server.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zemta_bench::Figure;

namespace {

// The first service the run command's client generates: its multiplex and
// its sound's PID.
constexpr const char *kFirstMultiplex = "474000.ts";
constexpr int64_t kFirstAudioPid = 0x112;

std::string slurp(const fs::path &path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts args with output into log; -1 when it could not.
pid_t spawn(const std::vector<std::string> &args, const fs::path &log) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the process wrote text into its log within a minute (a hang guard).
bool awaitLine(pid_t pid, const fs::path &log, const char *text) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    if (slurp(log).find(text) != std::string::npos) return true;
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void finish(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

void settle(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

std::string ratioText(double ours, double anchor) {
  if (anchor > 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours / anchor);
    return text;
  }
  return ours > 0 ? "inf" : "1";
}

void print(const char *name, const Figure &ours, const char *anchorName, const Figure &anchor) {
  std::printf("%-30s ours %6.2f %% CPU %7.1f wake-ups/s | %-14s %6.2f %% CPU %7.1f wake-ups/s | ratio CPU %s, "
              "wake-ups %s\n",
              name, ours.cpu_percent, ours.wakeups_per_second, anchorName, anchor.cpu_percent,
              anchor.wakeups_per_second, ratioText(ours.cpu_percent, anchor.cpu_percent).c_str(),
              ratioText(ours.wakeups_per_second, anchor.wakeups_per_second).c_str());
  std::fflush(stdout);
}

// The anchor's own process: libmpv plays the file's service sound only, in
// a loop, and says "playing" once it does.
int playSoundOnly(const char *file) {
  mpv_handle *mpv = mpv_create();
  if (mpv == nullptr) return 1;
  for (const auto &option : {std::pair<const char *, const char *>{"vid", "no"}, {"vo", "null"}, {"ao", "null"},
                             {"loop-file", "inf"}, {"config", "no"}, {"terminal", "no"}, {"cache", "no"},
                             {"demuxer-lavf-format", "mpegts"}})
    mpv_set_option_string(mpv, option.first, option.second);
  if (mpv_initialize(mpv) < 0) return 1;
  const char *load[] = {"loadfile", file, nullptr};
  mpv_command(mpv, load);
  for (bool told = false;;) {
    mpv_event *event = mpv_wait_event(mpv, -1);
    if (event->event_id == MPV_EVENT_SHUTDOWN) break;
    if (event->event_id == MPV_EVENT_FILE_LOADED) {
      // The service's own sound, as the receiver picks it.
      for (int64_t track = 1; track < 16; ++track) {
        const std::string prefix = "track-list/" + std::to_string(track - 1) + "/";
        int64_t pid = -1;
        char *type = mpv_get_property_string(mpv, (prefix + "type").c_str());
        const bool audio = type != nullptr && std::strcmp(type, "audio") == 0;
        mpv_free(type);
        if (audio && mpv_get_property(mpv, (prefix + "src-id").c_str(), MPV_FORMAT_INT64, &pid) >= 0 &&
            pid == kFirstAudioPid) {
          int64_t id = 0;
          mpv_get_property(mpv, (prefix + "id").c_str(), MPV_FORMAT_INT64, &id);
          mpv_set_property(mpv, "aid", MPV_FORMAT_INT64, &id);
          break;
        }
      }
    }
    if (event->event_id == MPV_EVENT_PLAYBACK_RESTART && !told) {
      told = true;
      std::printf("playing\n");
      std::fflush(stdout);
    }
  }
  mpv_terminate_destroy(mpv);
  return 0;
}

struct Scratch {
  fs::path folder;
  fs::path data;     // scanned by the run command's client
  fs::path empty;    // nothing scanned
  fs::path config;
};

// The settings the program reads: the licence is taken, so that it starts
// as on any later day.
void acceptLicence(const fs::path &config) {
  fs::create_directories(config / "Zemta Technologies");
  std::ofstream(config / "Zemta Technologies" / "ZemtaHub.conf") << "[application]\ngeneral\\eula-accepted=true\n";
}

std::vector<std::string> program(const fs::path &data) {
  return {ORVANE_PROGRAM, "-t", ORVANE_THEME, "-d", data.string(), "-l", ORVANE_LIBRARY};
}

// Measures a started process once it printed its line and settled.
bool measureRun(const std::vector<std::string> &args, const fs::path &log, const char *line, double settleSeconds,
                double seconds, Figure *figure) {
  const pid_t pid = spawn(args, log);
  const bool up = pid > 0 && awaitLine(pid, log, line);
  if (up) {
    settle(settleSeconds);
    *figure = zemta_bench::Measure(std::to_string(pid), seconds);
  }
  finish(pid);
  return up;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--sound-only") == 0) return playSoundOnly(argv[2]);
  const double seconds = zemta_bench::full_or_smoke(30.0, 0.3);
  const double liveSettle = zemta_bench::full_or_smoke(10.0, 2.0);
  const double screenSettle = zemta_bench::full_or_smoke(3.0, 0.5);
  // The plug-ins' start-up work (location lists, device watch) ends within
  // about 35 s of the first paint; the idle screen is what is measured.
  const double maintenanceSettle = zemta_bench::full_or_smoke(40.0, 2.0);

  std::string display;
  const pid_t xvfb = zemta_bench::startXvfb(display, "1920x1080x24");
  if (xvfb <= 0 || display.empty()) {
    std::fprintf(stderr, "screen_cpu_bench: no Xvfb\n");
    return 1;
  }
  Scratch scratch;
  scratch.folder = fs::temp_directory_path() / ("screen_cpu_bench." + std::to_string(::getpid()));
  scratch.data = scratch.folder / "tv-data";
  scratch.empty = scratch.folder / "empty-data";
  scratch.config = scratch.folder / "config";
  fs::create_directories(scratch.folder / "run");
  fs::create_directories(scratch.empty);
  fs::permissions(scratch.folder / "run", fs::perms::owner_all);
  acceptLicence(scratch.config);
  ::setenv("DISPLAY", display.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("XDG_RUNTIME_DIR", (scratch.folder / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", scratch.config.c_str(), 1);
  ::setenv("ORVANE_REPORT_FIRST_PAINT", "1", 1);
  ::setenv("ZEMTA_PLAYER_AO", "null", 1);
  const std::string scan = std::string("'") + TV_CLI + "' --data '" + scratch.data.string() + "' >/dev/null 2>&1";
  int status = 0;
  if (std::system(scan.c_str()) != 0) {
    std::fprintf(stderr, "screen_cpu_bench: the run command's client did not scan\n");
    status = 1;
  }
  ::setenv("TUNEWELL_VTUNER", (scratch.data / "vtuner").c_str(), 1);

  Figure plain, sound, live, settings, maintenance;
  const fs::path log = scratch.folder / "run.log";
  if (status == 0 && !measureRun({PLAIN_PROGRAM}, log, "first paint", screenSettle, seconds, &plain)) {
    std::fprintf(stderr, "screen_cpu_bench: the plain Qt window did not paint\n");
    status = 1;
  }
  // The anchor is this program again, in its own process.
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) status = 1;
  const std::vector<std::string> soundOnly = {self, "--sound-only",
                                              (scratch.data / "vtuner" / kFirstMultiplex).string()};
  if (status == 0 && !measureRun(soundOnly, log, "playing", screenSettle, seconds, &sound)) {
    std::fprintf(stderr, "screen_cpu_bench: libmpv did not play the sound\n");
    status = 1;
  }
  if (status == 0) {
    // Live TV, then the settings over it, in one run of the program.
    const pid_t pid = spawn(program(scratch.data), log);
    if (pid > 0 && awaitLine(pid, log, "first paint")) {
      settle(liveSettle);
      live = zemta_bench::Measure(std::to_string(pid), seconds);
      if (std::system("xdotool key s") != 0) std::fprintf(stderr, "screen_cpu_bench: xdotool did not type\n");
      settle(screenSettle);
      settings = zemta_bench::Measure(std::to_string(pid), seconds);
    } else {
      std::fprintf(stderr, "screen_cpu_bench: OrvaneTV did not paint (%s)\n", log.c_str());
      status = 1;
    }
    finish(pid);
  }
  if (status == 0 &&
      !measureRun(program(scratch.empty), log, "first paint", maintenanceSettle, seconds, &maintenance)) {
    std::fprintf(stderr, "screen_cpu_bench: OrvaneTV without services did not paint\n");
    status = 1;
  }
  if (status == 0) {
    print("live TV, picture shown", live, "sound only", sound);
    print("settings over live TV", settings, "sound only", sound);
    print("settings over live TV", settings, "plain Qt", plain);
    print("maintenance, nothing tuned", maintenance, "plain Qt", plain);
  }
  finish(xvfb);
  std::error_code ignored;
  if (status == 0) fs::remove_all(scratch.folder, ignored);
  return status;
}
