// The built-in player output: follows the clock of the stream and taps it
// into a file when asked.
#include "layers/player_output.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint64_t kPcrTicksPerSecond = 90000;
constexpr uint64_t kPcrWrap = uint64_t{1} << 33;

struct NullOutput {
  FILE *tap = nullptr;
  bool havePcr = false;
  int pcrPid = -1;
  uint64_t firstPcr = 0;
  std::atomic<uint32_t> seconds{0};
};

// The 33-bit PCR base of a packet, when its adaptation field carries one.
bool readPcr(const uint8_t *packet, uint64_t *pcr) {
  if (packet[0] != 0x47 || (packet[3] & 0x20) == 0) return false;
  const uint8_t length = packet[4];
  if (length < 7 || (packet[5] & 0x10) == 0) return false;
  const uint8_t *p = packet + 6;
  *pcr = (uint64_t{p[0]} << 25) | (uint64_t{p[1]} << 17) | (uint64_t{p[2]} << 9) | (uint64_t{p[3]} << 1) |
         (p[4] >> 7);
  return true;
}

FILE *openTap(zemta_player_handle player) {
  const char *folder = std::getenv("ZEMTA_PLAYER_TAP");
  if (folder == nullptr || *folder == '\0') return nullptr;
  const std::string path = std::string(folder) + "/player-" + std::to_string(player) + ".ts";
  return std::fopen(path.c_str(), "wb");
}

void *nullOpen(zemta_player_handle player, void *) {
  auto *output = new NullOutput;
  output->tap = openTap(player);
  return output;
}

void followClock(NullOutput *output, const uint8_t *packet) {
  uint64_t pcr = 0;
  if (!readPcr(packet, &pcr)) return;
  const int pid = ((packet[1] & 0x1F) << 8) | packet[2];
  if (!output->havePcr) {
    output->havePcr = true;
    output->pcrPid = pid;
    output->firstPcr = pcr;
    return;
  }
  if (pid != output->pcrPid) return;
  const uint64_t elapsed = (pcr + kPcrWrap - output->firstPcr) % kPcrWrap;
  output->seconds.store(static_cast<uint32_t>(elapsed / kPcrTicksPerSecond));
}

void nullWrite(void *opaque, const uint8_t *packets, uint32_t count) {
  auto *output = static_cast<NullOutput *>(opaque);
  for (uint32_t i = 0; i < count; ++i) followClock(output, packets + i * ZEMTA_PLAYER_PACKET_SIZE);
  if (output->tap != nullptr) std::fwrite(packets, ZEMTA_PLAYER_PACKET_SIZE, count, output->tap);
}

int nullPosition(void *opaque, uint32_t *seconds) {
  *seconds = static_cast<NullOutput *>(opaque)->seconds.load();
  return 0;
}

void nullVolume(void *, uint32_t) {}
void nullPause(void *, uint32_t) {}

void nullClose(void *opaque) {
  auto *output = static_cast<NullOutput *>(opaque);
  if (output->tap != nullptr) std::fclose(output->tap);
  delete output;
}

void nullStreams(void *, const zemta_player_stream *, uint32_t) {}

const zemta_player_output_ops nullOps = {nullOpen,  nullWrite,   nullPosition, nullVolume, nullPause,
                                         nullClose, nullStreams, nullptr,      0};

}  // namespace

const zemta_player_output_ops *zemta_player_null_output(void) { return &nullOps; }
