#include "layers/live_handover.h"

#include <map>

namespace terracast {

namespace {

constexpr size_t kPacket = 188;
constexpr uint8_t kSync = 0x47;
constexpr uint8_t kPatTable = 0x00;
constexpr uint8_t kPmtTable = 0x02;

uint16_t pidOf(const uint8_t *packet) { return static_cast<uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]); }

bool unitStart(const uint8_t *packet) { return packet[0] == kSync && (packet[1] & 0x40) != 0; }

// Offset of the payload within the packet; kPacket when there is none.
size_t payloadAt(const uint8_t *packet) {
  const uint8_t control = (packet[3] >> 4) & 0x3;
  if ((control & 0x1) == 0) return kPacket;
  if ((control & 0x2) == 0) return 4;
  const size_t at = 5 + size_t{packet[4]};
  return at < kPacket ? at : kPacket;
}

bool randomAccessFlag(const uint8_t *packet) {
  return (packet[3] & 0x20) != 0 && packet[4] > 0 && (packet[5] & 0x40) != 0;
}

// Walks the start codes of the elementary stream's first bytes.
bool elementaryStreamStartsRandomAccess(const uint8_t *data, size_t length) {
  for (size_t at = 0; at + 3 < length; ++at) {
    if (data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 1) continue;
    const uint8_t code = data[at + 3];
    if (code == 0xB3) return true;   // MPEG-2 sequence header
    if (code == 0x00) return false;  // MPEG-2 picture without one before it
    if ((code & 0x80) == 0) {
      const uint8_t nal = code & 0x1F;
      if (nal == 5 || nal == 7) return true;  // H.264 IDR or SPS
      if (nal == 1) return false;             // a picture that depends on others
    }
    at += 3;
  }
  return false;
}

// A PSI section that starts in the packet and ends in it too.
bool wholeSection(const uint8_t *packet, uint8_t table) {
  if (!unitStart(packet)) return false;
  const size_t payload = payloadAt(packet);
  if (payload + 4 >= kPacket) return false;
  const size_t at = payload + 1 + packet[payload];
  if (at + 3 > kPacket || packet[at] != table) return false;
  const size_t length = static_cast<size_t>(((packet[at + 1] & 0x0F) << 8) | packet[at + 2]);
  return at + 3 + length <= kPacket;
}

}  // namespace

bool startsRandomAccess(const uint8_t *packet) {
  if (!unitStart(packet)) return false;
  const size_t at = payloadAt(packet);
  // A video PES: 00 00 01, stream id E0-EF, then its header.
  if (at + 9 > kPacket) return false;
  const uint8_t *pes = packet + at;
  if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xF0) != 0xE0) return false;
  if (randomAccessFlag(packet)) return true;
  const size_t es = at + 9 + pes[8];
  return es < kPacket && elementaryStreamStartsRandomAccess(packet + es, kPacket - es);
}

std::vector<uint8_t> handoverPackets(const uint8_t *packets, size_t count) {
  const uint8_t *pat = nullptr;
  std::map<uint16_t, const uint8_t *> pmts;
  size_t cut = count;
  const uint8_t *cutPat = nullptr;
  std::map<uint16_t, const uint8_t *> cutPmts;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *packet = packets + i * kPacket;
    if (packet[0] != kSync) continue;
    if (pidOf(packet) == 0 && wholeSection(packet, kPatTable)) {
      pat = packet;
    } else if (wholeSection(packet, kPmtTable)) {
      pmts[pidOf(packet)] = packet;
    } else if (startsRandomAccess(packet)) {
      cut = i;
      cutPat = pat;
      cutPmts = pmts;
    }
  }
  if (cut == count) return std::vector<uint8_t>(packets, packets + count * kPacket);
  // Gathering may have begun just before the random access point: a decoder
  // without the tables drops the picture, so tables that came after it go in
  // front too.
  if (cutPat == nullptr) cutPat = pat;
  cutPmts.insert(pmts.begin(), pmts.end());
  std::vector<uint8_t> handed;
  if (cutPat != nullptr) handed.insert(handed.end(), cutPat, cutPat + kPacket);
  for (const auto &entry : cutPmts) handed.insert(handed.end(), entry.second, entry.second + kPacket);
  handed.insert(handed.end(), packets + cut * kPacket, packets + count * kPacket);
  return handed;
}

}  // namespace terracast
