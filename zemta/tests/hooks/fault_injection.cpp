// The state behind pemu_file_fail_next_write, and the question the file
// layer asks before each write.
#include "zemta_test/fault_injection.h"

#include <atomic>

namespace {

std::atomic<int> g_injected_errno{0};
std::atomic<uint32_t> g_injected_accepted{0};
std::atomic<int> g_every_write_errno{0};

}  // namespace

extern "C" {

PEMU_API void pemu_file_fail_next_write(int error_number, uint32_t bytes_accepted) {
  g_injected_accepted.store(bytes_accepted);
  g_injected_errno.store(error_number);
}

PEMU_API void pemu_file_fail_every_write(int error_number) { g_every_write_errno.store(error_number); }

// 0, or the errno value the next write fails with (taken once) and in
// *accepted the bytes it takes first.
PEMU_API int zemta_file_take_injected_failure(uint32_t *accepted) {
  int injected = g_injected_errno.exchange(0);
  if (injected != 0) {
    *accepted = g_injected_accepted.load();
    return injected;
  }
  injected = g_every_write_errno.load();
  if (injected != 0) *accepted = 0;
  return injected;
}

}  // extern "C"
