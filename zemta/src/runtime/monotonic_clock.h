// Monotonic time helpers shared inside the runtime.
#ifndef ZEMTA_RUNTIME_MONOTONIC_CLOCK_H
#define ZEMTA_RUNTIME_MONOTONIC_CLOCK_H

#include <stdint.h>
#include <time.h>

namespace zemta {

// Milliseconds of CLOCK_MONOTONIC, 64 bits.
uint64_t monotonic_ms();

// The CLOCK_MONOTONIC time that lies timeout_ms from now.
timespec monotonic_deadline(uint32_t timeout_ms);

}  // namespace zemta

#endif
