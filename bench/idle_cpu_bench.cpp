// What an idle receiver costs: the virtual tuner's capture graph running but
// untuned (and tuned to a multiplex without signal), against a plain Qt
// window doing nothing. Prints CPU time and wake-ups per second of each over
// the same window (30 s; a fraction of a second in a smoke run).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "process_usage.h"
#include "ratio_reporter.h"
#include "tunewell/bda_graph.h"
#include "tunewell/virtual_tuner.h"
#include "zemta/pemu_runtime.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using zemta_bench::Figure;
using zemta_bench::Measure;

// The plain Qt window, started offscreen with its output in log; its pid
// once it has painted.
pid_t StartPlainWindow(const fs::path &log) {
  const pid_t pid = zemta_bench::Spawn({PLAIN_PROGRAM}, log, {{"QT_QPA_PLATFORM", "offscreen"}});
  if (pid <= 0) return -1;
  if (!zemta_bench::AwaitLine(pid, log, "first paint")) {
    zemta_bench::Kill(pid);
    return -1;
  }
  return pid;
}

void Print(const char *name, const Figure &ours, const Figure &anchor) {
  std::printf("%-24s ours %6.3f %% CPU %7.1f wake-ups/s | plain Qt %6.3f %% CPU %7.1f wake-ups/s | ", name,
              ours.cpu_percent, ours.wakeups_per_second, anchor.cpu_percent, anchor.wakeups_per_second);
  if (anchor.wakeups_per_second > 0) {
    std::printf("ratio %.2f\n", ours.wakeups_per_second / anchor.wakeups_per_second);
  } else {
    std::printf("ratio %s\n", ours.wakeups_per_second > 0 ? "inf (anchor never wakes)" : "1 (both never wake)");
  }
}

}  // namespace

int main() {
  const double seconds = zemta_bench::full_or_smoke(30.0, 0.3);
  fs::path folder = fs::temp_directory_path() / ("idle_cpu_bench." + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    std::ofstream(folder / "vtuner.ini") << "lock_delay = 0\n[482000]\nlock = 0\n";
    std::ofstream multiplex(folder / "482000.ts", std::ios::binary);
    std::string packet(188, '\xff');
    packet[0] = 0x47, packet[1] = 0x1f, packet[2] = 0xff, packet[3] = 0x10;
    for (int i = 0; i < 1000; ++i) multiplex << packet;
  }
  ::setenv("TUNEWELL_VTUNER", folder.c_str(), 1);

  pid_t plain = StartPlainWindow(folder / "plain.log");
  if (plain < 0) {
    std::fprintf(stderr, "idle_cpu_bench: the plain Qt window did not start\n");
    return 1;
  }
  Figure anchor = Measure(std::to_string(plain), seconds);
  zemta_bench::Finish(plain);

  // Our main thread wakes twice per measurement (the sleep); the rest is the graph.
  pemu_cond event = nullptr;
  pemu_cond_init(&event);
  std::vector<tunewell::CaptureDeviceInfo> devices;
  tunewell::VirtualTunerBackend().ListDevices(&devices);
  if (devices.empty()) {
    std::fprintf(stderr, "idle_cpu_bench: no virtual tuner\n");
    return 1;
  }
  int status = 0;
  {
    tunewell::CBdaGraph graph(tunewell::kNetworkDvbT, event);
    if (graph.BuildGraph(devices[0].device_path.c_str(), devices[0].friendly_name.c_str(), 0,
                         tunewell::kCaptureTypeSampleGrabber) != tunewell::S_OK ||
        graph.RunGraph(0) != tunewell::S_OK) {
      std::fprintf(stderr, "idle_cpu_bench: the graph did not run\n");
      status = 1;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the graph's start settles
      Figure untuned = Measure("self", seconds, 2);
      tunewell::TuneParameters tune;
      tune.frequency = 482000;
      tune.bandwidth = 8;
      graph.ChangeChannel(tune);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      Figure no_signal = Measure("self", seconds, 2);
      Print("virtual tuner untuned", untuned, anchor);
      Print("virtual tuner no signal", no_signal, anchor);
    }
  }
  pemu_cond_destroy(&event);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
