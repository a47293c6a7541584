/*
 * Reads CLOCK_MONOTONIC, either as a millisecond count or as an absolute deadline for timed waits.
 */
#include "runtime/monotonic_clock.h"

namespace zemta {

uint64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

timespec monotonic_deadline(uint32_t timeout_ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += timeout_ms / 1000u;
  deadline.tv_nsec += static_cast<long>(timeout_ms % 1000u) * 1000000L;
  // Both parts are below one second, so one carry is enough: 0.7 s plus 600 ms becomes 1.3 s.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace zemta
