// Guide time texts come from the broadcast and from guide documents. An
// accepted text must convert as the middleware's converter does wherever
// that one's 32-bit result can hold it.
#include "vimbal/program.h"

#include <zemta/pemu_runtime.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  int64_t seconds = 0;
  if (!Program::parseGuideTime(text, &seconds)) return 0;
  const bool plainForm = text.find_first_of(".Z") == std::string::npos && text.find('\0') == std::string::npos;
  if (plainForm && seconds >= 86400 && seconds < 4294967296LL - 86400) {
    uint32_t theirs = 0;
    pemu_convert_esg_time_to_utc_time(text.c_str(), &theirs);
    if (static_cast<int64_t>(theirs) != seconds) std::abort();
  }
  return 0;
}
