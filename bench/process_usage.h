// CPU time and wake-ups of a process over a window of time, from /proc:
// what the idle and screen benchmarks compare.
#ifndef ZEMTA_BENCH_PROCESS_USAGE_H
#define ZEMTA_BENCH_PROCESS_USAGE_H

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace zemta_bench {

struct Usage {
  double cpu_seconds = 0;
  long long switches = 0;  // voluntary and involuntary, all threads
};

// Sums utime+stime and context switches over every thread of `pid`.
inline Usage ReadUsage(const std::string &pid) {
  Usage usage;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code error;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
      if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (index == 15) {
        stime = std::strtoull(field.c_str(), nullptr, 10);
        break;
      }
    }
    usage.cpu_seconds += static_cast<double>(utime + stime) / ticks;
    std::ifstream status(task.path() / "status");
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        usage.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
      }
    }
  }
  return usage;
}

struct Figure {
  double cpu_percent = 0;
  double wakeups_per_second = 0;
};

inline Figure Measure(const std::string &pid, double seconds, long long own_switches_per_sample = 0) {
  Usage before = ReadUsage(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Usage after = ReadUsage(pid);
  Figure figure;
  figure.cpu_percent = 100.0 * (after.cpu_seconds - before.cpu_seconds) / seconds;
  figure.wakeups_per_second =
      static_cast<double>(after.switches - before.switches - own_switches_per_sample) / seconds;
  if (figure.wakeups_per_second < 0) figure.wakeups_per_second = 0;
  return figure;
}

}  // namespace zemta_bench

#endif
