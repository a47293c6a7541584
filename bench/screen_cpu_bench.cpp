// What OrvaneTV costs while nobody sees a picture, under one Xvfb at
// 1920x1080: the settings open over live TV, against audio-only playback of
// the same service (libmpv without a video track, from the same multiplex
// file at its own rate), OrvaneTV's own playback of the radio service of the
// same multiplex (the same tuner path, sound only) and a plain Qt window;
// the maintenance screen with
// nothing tuned, against the plain Qt window. Live TV with its picture is
// measured too, for scale. CPU of all threads and wake-ups per second over
// 30 s each (a fraction of a second in a smoke run). Sound goes to mpv's
// null output everywhere. The X server's own work is not counted.
#include <mpv/client.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_session.h"
#include "process_usage.h"
#include "ratio_reporter.h"
#include "x_server.h"

namespace fs = std::filesystem;
using zemta_bench::AwaitLine;
using zemta_bench::Figure;
using zemta_bench::Finish;
using zemta_bench::Scratch;
using zemta_bench::Settle;
using zemta_bench::Spawn;

namespace {

// The first service the run command's client generates: its multiplex and
// its sound's PID.
constexpr const char *kFirstMultiplex = "474000.ts";
constexpr int64_t kFirstAudioPid = 0x112;
// The radio service of that multiplex, by its channel number.
constexpr const char *kRadioNumber = "3";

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

// The threads that wake most and those that spend most, grouped by name.
void printBusiestThreads(const char *name, const Figure &figure) {
  std::printf("%-30s wake-ups/s by thread:", name);
  int shown = 0;
  for (const auto &[thread, rate] : figure.wakeups_by_thread) {
    if (shown++ == 8 || rate < 1) break;
    std::printf(" %s %.0f", thread.c_str(), rate);
  }
  std::printf("\n%-30s %% CPU by thread:", name);
  shown = 0;
  for (const auto &[thread, percent] : figure.cpu_by_thread) {
    if (shown++ == 8 || percent < 0.005) break;
    std::printf(" %s %.2f", thread.c_str(), percent);
  }
  std::printf("\n");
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

// Measures a started process once it printed its line and settled.
bool measureRun(const std::vector<std::string> &args, const fs::path &log, const char *line, double settleSeconds,
                double seconds, Figure *figure) {
  const pid_t pid = Spawn(args, log);
  const bool up = pid > 0 && AwaitLine(pid, log, line);
  if (up) {
    Settle(settleSeconds);
    *figure = zemta_bench::Measure(std::to_string(pid), seconds);
  }
  Finish(pid);
  return up;
}

// Runs the program until live TV settles, measures it (unless before is
// null), types the key and measures again once that settles.
bool measureAroundKey(const std::vector<std::string> &args, const fs::path &log, const char *key,
                      double liveSettle, double keySettle, double seconds, Figure *before, Figure *after) {
  const pid_t pid = Spawn(args, log);
  const bool up = pid > 0 && AwaitLine(pid, log, "first paint");
  if (up) {
    Settle(liveSettle);
    if (before != nullptr) *before = zemta_bench::Measure(std::to_string(pid), seconds);
    const std::string typing = std::string("xdotool key ") + key;
    if (std::system(typing.c_str()) != 0) std::fprintf(stderr, "screen_cpu_bench: xdotool did not type\n");
    Settle(keySettle);
    *after = zemta_bench::Measure(std::to_string(pid), seconds);
  } else {
    std::fprintf(stderr, "screen_cpu_bench: OrvaneTV did not paint (%s)\n", log.c_str());
  }
  Finish(pid);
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
  const pid_t xvfb = zemta_test::startXServer("1920x1080x24", &display);
  if (xvfb <= 0 || display.empty()) {
    std::fprintf(stderr, "screen_cpu_bench: no Xvfb\n");
    return 1;
  }
  Scratch scratch;
  int status = 0;
  if (!zemta_bench::PrepareLiveTv("screen_cpu_bench", display, &scratch)) {
    std::fprintf(stderr, "screen_cpu_bench: the run command's client did not scan\n");
    status = 1;
  }
  Figure plain, sound, live, settings, radio, maintenance;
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
  // Live TV, then the settings over it, in one run of the program; then the
  // radio service, chosen by its number once live TV plays, as a viewer would.
  const std::vector<std::string> program = zemta_bench::OrvaneArgs(scratch.data);
  if (status == 0 && !measureAroundKey(program, log, "s", liveSettle, screenSettle, seconds, &live, &settings))
    status = 1;
  if (status == 0 && !measureAroundKey(program, log, kRadioNumber, liveSettle, liveSettle, seconds, nullptr, &radio))
    status = 1;
  if (status == 0 &&
      !measureRun(zemta_bench::OrvaneArgs(scratch.empty), log, "first paint", maintenanceSettle, seconds, &maintenance)) {
    std::fprintf(stderr, "screen_cpu_bench: OrvaneTV without services did not paint\n");
    status = 1;
  }
  if (status == 0) {
    print("live TV, picture shown", live, "sound only", sound);
    print("settings over live TV", settings, "sound only", sound);
    print("settings over live TV", settings, "our radio", radio);
    print("settings over live TV", settings, "plain Qt", plain);
    printBusiestThreads("settings over live TV", settings);
    printBusiestThreads("sound only", sound);
    printBusiestThreads("our radio", radio);
    print("maintenance, nothing tuned", maintenance, "plain Qt", plain);
  }
  Finish(xvfb);
  std::error_code ignored;
  if (status == 0) fs::remove_all(scratch.folder, ignored);
  return status;
}
