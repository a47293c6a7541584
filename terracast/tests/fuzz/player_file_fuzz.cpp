// The built-in output playing an arbitrary file as a recording: length,
// seek and position must take any bytes, clock breaks and all.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "layers/player_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/player_file_fuzz-" + std::to_string(::getpid()) + ".ts";
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  const uint8_t seek = size > 0 ? data[0] : 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const zemta_player_output_ops *ops = zemta_player_null_output();
  void *output = ops->open(1, nullptr);
  if (output == nullptr) return 0;
  const uint16_t pids[] = {0x100};
  const zemta_player_file recording{path.c_str(), 0, pids, 1};
  if (ops->open_file(output, &recording) == 0) {
    uint32_t seconds = 0;
    ops->duration(output, &seconds);
    ops->seek(output, seek);
    ops->position(output, &seconds);
    ops->pause(output, 1);
  }
  ops->close(output);
  return 0;
}
