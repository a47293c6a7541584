// Fuzzes what the virtual tuner reads from its folders: vtuner.ini text and
// the PCR scan of a transport-stream file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tunewell/virtual_tuner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  tunewell::VtunerConfig config;
  std::vector<std::string> warnings;
  tunewell::ParseVtunerConfig(std::string(reinterpret_cast<const char *>(data), size), &config, &warnings);
  if (config.frontends < 1 || config.frontends > 16) __builtin_trap();
  double rate = 0;
  if (tunewell::EstimateTsByteRate(data, size, &rate) && !(rate > 0)) __builtin_trap();
  return 0;
}
