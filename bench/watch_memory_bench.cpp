// Resident memory while watching live TV under one Xvfb at 1920x1080:
// OrvaneTV on the first service, against mpv playing that service from the
// same multiplex file in a window as large as the screen, both through
// mpv's GPU output and with sound to mpv's null output. Each is read once
// its picture has played for 20 s (2 s in a smoke run); then the owners of
// the memory, from /proc/<pid>/smaps, side by side.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gui_session.h"
#include "process_memory.h"
#include "ratio_reporter.h"
#include "x_server.h"

namespace fs = std::filesystem;
using zemta_bench::Resident;

namespace {

constexpr const char *kScreen = "1920x1080x24";
constexpr const char *kWindow = "1920x1080+0+0";
// The first service the run command's client generates: its multiplex and
// its picture's and sound's PIDs.
constexpr const char *kFirstMultiplex = "474000.ts";
constexpr const char *kFirstServiceTracks = "273 274";
constexpr const char *kAnchorLine = "anchor plays ";
// OrvaneTV's debug line once its player shows the stream.
constexpr const char *kOursPictureLine = "playerStarted(true)";

struct Reading {
  Resident resident;
  std::map<std::string, long long> owners;  // resident kB
};

Reading Read(pid_t pid) {
  const std::string id = std::to_string(pid);
  return {zemta_bench::ReadResident(id), zemta_bench::ResidentByOwner(id)};
}

// Starts args, awaits the line, lets the picture play, reads the memory.
bool Watch(const std::vector<std::string> &args, const fs::path &log, const char *line, double seconds,
           Reading *reading) {
  const pid_t pid = zemta_bench::Spawn(args, log);
  const bool up = pid > 0 && zemta_bench::AwaitLine(pid, log, line);
  if (up) {
    zemta_bench::Settle(seconds);
    *reading = Read(pid);
  }
  zemta_bench::Finish(pid);
  return up;
}

std::vector<std::string> Anchor(const fs::path &multiplex) {
  return {MPV_PROGRAM, "--no-config", "--vo=gpu,x11", "--gpu-context=x11egl", "--ao=null", "--loop-file=inf",
          std::string("--geometry=") + kWindow, "--no-border",
          std::string("--term-playing-msg=") + kAnchorLine +
              "${current-tracks/video/src-id} ${current-tracks/audio/src-id}",
          multiplex.string()};
}

double Megabytes(long long kb) { return static_cast<double>(kb) / 1024.0; }

void PrintResident(const char *who, const Resident &resident) {
  std::printf("  %-18s %8.1f %8.1f %8.1f %8.1f\n", who, Megabytes(resident.rss_kb), Megabytes(resident.anon_kb),
              Megabytes(resident.file_kb), Megabytes(resident.shmem_kb));
}

// Owners by our resident size, largest first.
void PrintOwners(const Reading &ours, const Reading &anchor) {
  std::map<std::string, std::pair<long long, long long>> rows;
  for (const auto &[owner, kb] : ours.owners) rows[owner].first = kb;
  for (const auto &[owner, kb] : anchor.owners) rows[owner].second = kb;
  std::vector<std::pair<std::string, std::pair<long long, long long>>> sorted(rows.begin(), rows.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto &a, const auto &b) { return a.second.first > b.second.first; });
  std::printf("\n  %-46s %8s %8s %8s\n", "Resident MB by owner", "ours", "mpv", "more");
  for (const auto &[owner, sizes] : sorted) {
    std::printf("  %-46s %8.1f %8.1f %+8.1f\n", owner.c_str(), Megabytes(sizes.first), Megabytes(sizes.second),
                Megabytes(sizes.first - sizes.second));
  }
}

void Print(const Reading &ours, const Reading &anchor, double seconds) {
  std::printf("Watching live TV at %s, read after %.0f s of picture (MB)\n", kWindow, seconds);
  std::printf("  %-18s %8s %8s %8s %8s\n", "", "VmRSS", "RssAnon", "RssFile", "RssShmem");
  PrintResident("ours (OrvaneTV)", ours.resident);
  PrintResident("anchor (mpv)", anchor.resident);
  const double ratio = anchor.resident.rss_kb > 0 ? static_cast<double>(ours.resident.rss_kb) /
                                                        static_cast<double>(anchor.resident.rss_kb)
                                                  : 0.0;
  std::printf("  ratio VmRSS ours / mpv = %.2f\n", ratio);
  PrintOwners(ours, anchor);
  std::fflush(stdout);
}

}  // namespace

int main() {
  const double seconds = zemta_bench::full_or_smoke(20.0, 2.0);
  std::string display;
  const pid_t xvfb = zemta_test::startXServer(kScreen, &display);
  if (xvfb <= 0 || display.empty()) {
    std::fprintf(stderr, "watch_memory_bench: no Xvfb\n");
    return 1;
  }
  zemta_bench::Scratch scratch;
  int status = 0;
  if (!zemta_bench::PrepareLiveTv("watch_memory_bench", display, &scratch)) {
    std::fprintf(stderr, "watch_memory_bench: the run command's client did not scan\n");
    status = 1;
  }
  const fs::path log = scratch.folder / "run.log";
  ::setenv("ORVANE_DEBUG", "1", 1);
  Reading ours, anchor;
  if (status == 0 && !Watch(zemta_bench::OrvaneArgs(scratch.data), log, kOursPictureLine, seconds, &ours)) {
    std::fprintf(stderr, "watch_memory_bench: OrvaneTV showed no picture (%s)\n", log.c_str());
    status = 1;
  }
  const fs::path anchorLog = scratch.folder / "mpv.log";
  if (status == 0 && !Watch(Anchor(scratch.data / "vtuner" / kFirstMultiplex), anchorLog, kAnchorLine, seconds,
                            &anchor)) {
    std::fprintf(stderr, "watch_memory_bench: mpv did not play (%s)\n", anchorLog.c_str());
    status = 1;
  }
  // The anchor must show the same service's picture and sound.
  if (status == 0 && zemta_bench::Slurp(anchorLog).find(std::string(kAnchorLine) + kFirstServiceTracks) ==
                         std::string::npos) {
    std::fprintf(stderr, "watch_memory_bench: mpv chose other tracks (%s)\n", anchorLog.c_str());
    status = 1;
  }
  if (status == 0) Print(ours, anchor, seconds);
  zemta_bench::Finish(xvfb);
  std::error_code ignored;
  if (status == 0) fs::remove_all(scratch.folder, ignored);
  return status;
}
