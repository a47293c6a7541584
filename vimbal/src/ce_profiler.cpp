/*
 * Measures how often and how long named scopes run. A Profiler object counts its name when
 * constructed and adds its elapsed time when destroyed, both in one table under a lock.
 */
#include "vimbal/ce_profiler.h"

#include <ctime>
#include <map>

#include "vimbal/ce_mutex.h"

namespace {

struct ProfilerState {
  CeMutex lock;
  std::map<std::string, unsigned int> counts;
  std::map<std::string, int64_t> totals;
};

// Never freed, so profilers destroyed during process exit can still record their time.
ProfilerState &state() {
  static ProfilerState *shared = new ProfilerState;
  return *shared;
}

}  // namespace

double Profiler::getTime() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Milliseconds with a fraction: 2 s and 500000 ns give 2000.5.
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

Profiler::Profiler(const std::string &name) : name_(name), start_(static_cast<int64_t>(getTime())) { count(name); }

Profiler::~Profiler() {
  end_ = static_cast<int64_t>(getTime());
  ProfilerState &s = state();
  CeMutexLocker hold(s.lock);
  // The extra 1 makes even the shortest scope count: from 100 to 105 adds 6.
  s.totals[name_] += end_ - start_ + 1;
}

void Profiler::count(const std::string &name) {
  ProfilerState &s = state();
  CeMutexLocker hold(s.lock);
  ++s.counts[name];
}

void Profiler::output() {}

unsigned int Profiler::getCount(const std::string &name) {
  ProfilerState &s = state();
  CeMutexLocker hold(s.lock);
  auto found = s.counts.find(name);
  return found == s.counts.end() ? 0 : found->second;
}

int64_t Profiler::getTotalMs(const std::string &name) {
  ProfilerState &s = state();
  CeMutexLocker hold(s.lock);
  auto found = s.totals.find(name);
  return found == s.totals.end() ? 0 : found->second;
}
