#pragma once
// The factor by which a small machine's waits grow, for tests whose fixture
// times must outlast a slow scan or start: the journeys' own rule
// (JOURNEY_WAIT_SCALE, else 3 below four cores), as
// orvanetv/tests/screen/screen_helpers.sh applies it.

#include <cstdlib>

#include <sched.h>

namespace zemta_test {

inline int waitScale() {
  if (const char *set = std::getenv("JOURNEY_WAIT_SCALE")) {
    if (const int value = std::atoi(set); value > 0) return value;
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 4 ? 3 : 1;
}

}  // namespace zemta_test
