// Gzip data arrives over the network: damaged or hostile members must fail
// cleanly and no member may expand beyond the limit.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "zemta/pemu_gunzip.h"
#include "zemta/pemu_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (size_t expected : {size_t{0}, size_t{1} << 40}) {
    uint8_t *out = nullptr;
    size_t length = expected;
    if (pemu_gunzip_buffer_limited(data, size, &out, &length, uint64_t{1} << 22) == 0) pemu_mem_free(out);
  }
  return 0;
}
