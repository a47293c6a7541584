// CPU time and wake-ups of a process over a window of time, from /proc:
// what the idle and screen benchmarks compare.
#ifndef ZEMTA_BENCH_PROCESS_USAGE_H
#define ZEMTA_BENCH_PROCESS_USAGE_H

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zemta_bench {

struct Usage {
  double cpu_seconds = 0;                   // the whole process, ended threads too
  std::map<std::string, long long> switches;  // voluntary and involuntary, per thread
  std::map<std::string, std::string> names;   // each thread's name
  std::map<std::string, double> run_seconds;  // time on a CPU, per thread (schedstat, in ns)
};

// utime+stime of a stat line, in seconds.
inline double CpuSecondsOf(const std::string &line) {
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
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
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The process's CPU time and each live thread's context switches.
inline Usage ReadUsage(const std::string &pid) {
  Usage usage;
  std::string line;
  std::ifstream stat("/proc/" + pid + "/stat");
  std::getline(stat, line);
  usage.cpu_seconds = CpuSecondsOf(line);
  std::error_code error;
  for (const auto &task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    std::ifstream status(task.path() / "status");
    long long switches = 0;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        switches += std::atoll(line.substr(line.find(':') + 1).c_str());
      }
    }
    const std::string tid = task.path().filename().string();
    usage.switches[tid] = switches;
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long runNanoseconds = 0;
    if (schedstat >> runNanoseconds) usage.run_seconds[tid] = static_cast<double>(runNanoseconds) / 1e9;
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, usage.names[tid]);
  }
  return usage;
}

// Switches between two readings: of threads that ended meanwhile none are
// counted (their count is gone), of threads that began all of theirs.
inline long long SwitchesBetween(const Usage &before, const Usage &after) {
  long long total = 0;
  for (const auto &[thread, switches] : after.switches) {
    const auto earlier = before.switches.find(thread);
    total += switches - (earlier != before.switches.end() ? earlier->second : 0);
  }
  return total;
}

struct Figure {
  double cpu_percent = 0;
  double wakeups_per_second = 0;
  // Wake-ups per second by thread name, most first: where they come from.
  std::vector<std::pair<std::string, double>> wakeups_by_thread;
  // Per cent of a core by thread name, most first.
  std::vector<std::pair<std::string, double>> cpu_by_thread;
};

// Rates by thread name, most first: the growth of each live thread's count
// between two readings, over the window.
template <typename Count>
std::vector<std::pair<std::string, double>> RatesByThread(const std::map<std::string, Count> &before,
                                                          const std::map<std::string, Count> &after,
                                                          const std::map<std::string, std::string> &names,
                                                          double seconds, double scale) {
  std::map<std::string, double> byName;
  for (const auto &[thread, count] : after) {
    const auto earlier = before.find(thread);
    const auto name = names.find(thread);
    byName[name != names.end() ? name->second : thread] +=
        static_cast<double>(count - (earlier != before.end() ? earlier->second : 0));
  }
  std::vector<std::pair<std::string, double>> rates;
  for (const auto &[name, growth] : byName) rates.emplace_back(name, scale * growth / seconds);
  std::sort(rates.begin(), rates.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  return rates;
}

inline Figure Measure(const std::string &pid, double seconds, long long own_switches_per_sample = 0) {
  Usage before = ReadUsage(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  Usage after = ReadUsage(pid);
  Figure figure;
  figure.cpu_percent = 100.0 * (after.cpu_seconds - before.cpu_seconds) / seconds;
  figure.wakeups_per_second =
      static_cast<double>(SwitchesBetween(before, after) - own_switches_per_sample) / seconds;
  if (figure.wakeups_per_second < 0) figure.wakeups_per_second = 0;
  figure.wakeups_by_thread = RatesByThread(before.switches, after.switches, after.names, seconds, 1.0);
  figure.cpu_by_thread = RatesByThread(before.run_seconds, after.run_seconds, after.names, seconds, 100.0);
  return figure;
}

}  // namespace zemta_bench

#endif
