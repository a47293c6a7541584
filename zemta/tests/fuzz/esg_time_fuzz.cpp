// Date-time texts of ESG data come from the broadcast or the network.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zemta/pemu_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  uint32_t seconds = 0;
  pemu_convert_esg_time_to_utc_time(text.c_str(), &seconds);
  return 0;
}
