// The built-in player output: follows the clock of the stream and taps it
// into a file when asked; plays recordings with a paced reader.
#include "layers/player_output.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "layers/paced_file_reader.h"
#include "layers/player_tap.h"

namespace {

// Only the 90 kHz base of the PCR is read, not its 27 MHz extension.
constexpr uint64_t kPcrTicksPerSecond = 90000;
// The base has 33 bits, so it starts again from 0 after about 26.5 hours.
constexpr uint64_t kPcrWrap = uint64_t{1} << 33;

struct NullOutput {
  zemta_player_handle player = 0;
  // Null during live playback; position, pause, seek and duration choose their source by it.
  std::unique_ptr<terracast::PacedFileReader> file;
  FILE *tap = nullptr;
  // pcrPid and firstPcr hold nothing until this is set; a PCR of 0 is valid, so it cannot mark
  // "none yet".
  bool havePcr = false;
  int pcrPid = -1;
  uint64_t firstPcr = 0;
  // Written on the worker thread and read from callers' threads, hence atomic.
  std::atomic<uint32_t> seconds{0};
};

// The 33-bit PCR base of a packet, when its adaptation field carries one.
bool readPcr(const uint8_t *packet, uint64_t *pcr) {
  if (packet[0] != 0x47 || (packet[3] & 0x20) == 0) return false;
  const uint8_t length = packet[4];
  // The length does not count its own byte: one byte of flags and six of PCR make 7.
  if (length < 7 || (packet[5] & 0x10) == 0) return false;
  // The base spans four bytes and the top bit of a fifth: 00 00 AF C8 00 gives 175 * 512 + 200 * 2
  // = 90000, one second.
  const uint8_t *p = packet + 6;
  *pcr = (uint64_t{p[0]} << 25) | (uint64_t{p[1]} << 17) | (uint64_t{p[2]} << 9) | (uint64_t{p[3]} << 1) |
         (p[4] >> 7);
  return true;
}

void *nullOpen(zemta_player_handle player, void *) {
  auto *output = new NullOutput;
  output->player = player;
  output->tap = terracast::openPlayerTap(player);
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
  // Another PID's PCR may belong to a different clock, so only the first PID seen is followed.
  if (pid != output->pcrPid) return;
  // Adding the wrap first keeps the unsigned difference right across it: from 2^33 - 90000 to
  // 90000 is 180000 ticks, 2 seconds.
  const uint64_t elapsed = (pcr + kPcrWrap - output->firstPcr) % kPcrWrap;
  output->seconds.store(static_cast<uint32_t>(elapsed / kPcrTicksPerSecond));
}

void nullWrite(void *opaque, const uint8_t *packets, uint32_t count) {
  auto *output = static_cast<NullOutput *>(opaque);
  for (uint32_t i = 0; i < count; ++i) followClock(output, packets + i * ZEMTA_PLAYER_PACKET_SIZE);
  if (output->tap != nullptr) std::fwrite(packets, ZEMTA_PLAYER_PACKET_SIZE, count, output->tap);
}

int nullPosition(void *opaque, uint32_t *seconds) {
  auto *output = static_cast<NullOutput *>(opaque);
  *seconds = output->file ? output->file->position() : output->seconds.load();
  return 0;
}

void nullVolume(void *, uint32_t) {}

void nullPause(void *opaque, uint32_t paused) {
  auto *output = static_cast<NullOutput *>(opaque);
  if (output->file) output->file->pause(paused != 0);
}

int nullOpenFile(void *opaque, const zemta_player_file *file) {
  auto *output = static_cast<NullOutput *>(opaque);
  // An output plays one file at most; a second open is refused.
  if (output->file || file == nullptr || file->path == nullptr) return 1;
  const zemta_player_handle player = output->player;
  // Reports carry the pointer nullOpen returned, by which the layer knows the output.
  output->file = std::make_unique<terracast::PacedFileReader>(
      [player, opaque](uint32_t event) { zemta_player_output_report(player, opaque, event); });
  if (!output->file->open(file->path, file->growing != 0)) {
    // With the reader gone, later calls treat the output as live again.
    output->file.reset();
    return 1;
  }
  return 0;
}

int nullSeek(void *opaque, uint32_t seconds) {
  auto *output = static_cast<NullOutput *>(opaque);
  if (!output->file) return 1;
  output->file->seek(seconds);
  return 0;
}

int nullDuration(void *opaque, uint32_t *seconds) {
  auto *output = static_cast<NullOutput *>(opaque);
  if (!output->file) return 1;
  *seconds = output->file->duration();
  return 0;
}

void nullFileFinished(void *opaque) {
  auto *output = static_cast<NullOutput *>(opaque);
  if (output->file) output->file->finished();
}

void nullTracks(void *, const uint16_t *, uint32_t) {}

void nullClose(void *opaque) {
  auto *output = static_cast<NullOutput *>(opaque);
  // The reader goes first, as its reports still name this output.
  if (output->file) output->file->close();
  if (output->tap != nullptr) std::fclose(output->tap);
  delete output;
}

// Flags of 0 leave the live STARTED and FAILED events to the layer; the nulls are release and
// video, as no window or picture is kept.
const zemta_player_output_ops nullOps = {nullOpen,     nullWrite,   nullPosition, nullVolume,
                                         nullPause,    nullClose,   nullOpenFile, nullSeek,
                                         nullDuration, nullFileFinished, nullTracks, 0,
                                         nullptr,      nullptr};

}  // namespace

const zemta_player_output_ops *zemta_player_null_output(void) { return &nullOps; }
