// The player's built-in output over arbitrary transport packets: the PCR
// clock must take any adaptation field.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "layers/player_output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const zemta_player_output_ops *ops = zemta_player_null_output();
  void *output = ops->open(1, nullptr);
  if (output == nullptr) return 0;
  const size_t count = (size + ZEMTA_PLAYER_PACKET_SIZE - 1) / ZEMTA_PLAYER_PACKET_SIZE;
  std::vector<uint8_t> packets(count * ZEMTA_PLAYER_PACKET_SIZE, 0xFF);
  std::copy(data, data + size, packets.begin());
  ops->write(output, packets.data(), static_cast<uint32_t>(count));
  uint32_t seconds = 0;
  ops->position(output, &seconds);
  ops->close(output);
  return 0;
}
