// Wall clock, monotonic tick and sleeping.
#include <cerrno>
#include <ctime>

#include "runtime/monotonic_clock.h"
#include "zemta/pemu_runtime.h"

extern "C" {

// Wraps the POSIX clocks in C calls: wall time in whole seconds, a millisecond tick cut to 32
// bits, and a sleep that signals do not shorten.
PEMU_API int pemu_time_get_system_time(uint32_t *seconds) {
  if (!seconds) return 1;
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 1;
  *seconds = static_cast<uint32_t>(now.tv_sec);
  return 0;
}

PEMU_API uint32_t pemu_time_get_tick(uint32_t *ms) {
  auto tick = static_cast<uint32_t>(zemta::monotonic_ms());
  if (ms) *ms = tick;
  return tick;
}

PEMU_API void pemu_time_sleep(uint32_t ms) {
  timespec rest{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
  // nanosleep writes the unslept remainder back into rest, so each retry waits only for what is
  // left.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // extern "C"
