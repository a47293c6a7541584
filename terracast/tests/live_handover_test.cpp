// Where packets gathered ahead of a live start are handed on: from the
// video's latest point a decoder starts from, the latest PAT and PMT before
// it, and every packet after it as it came.
#include "layers/live_handover.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Packet = std::vector<uint8_t>;
using terracast::handoverPackets;
using terracast::startsRandomAccess;

constexpr uint16_t kVideo = 0x101;
constexpr uint16_t kAudio = 0x102;
constexpr uint16_t kPmt = 0x100;

// A packet of the PID with the payload at its start, stuffed with 0xFF;
// the continuity counter tells the packets apart.
Packet tsPacket(uint16_t pid, bool unitStart, const std::vector<uint8_t> &payload, uint8_t counter,
                bool randomAccess = false) {
  Packet packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
  packet[2] = static_cast<uint8_t>(pid);
  size_t at = 4;
  if (randomAccess) {
    packet[3] = static_cast<uint8_t>(0x30 | (counter & 0x0F));
    packet[4] = 1;
    packet[5] = 0x40;
    at = 6;
  } else {
    packet[3] = static_cast<uint8_t>(0x10 | (counter & 0x0F));
  }
  std::copy(payload.begin(), payload.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
  return packet;
}

// A video PES start whose elementary stream begins with the bytes.
Packet videoStart(const std::vector<uint8_t> &stream, uint8_t counter, bool randomAccess = false) {
  std::vector<uint8_t> pes = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
  pes.insert(pes.end(), stream.begin(), stream.end());
  return tsPacket(kVideo, true, pes, counter, randomAccess);
}

Packet videoRest(uint8_t counter) { return tsPacket(kVideo, false, {0x12, 0x34}, counter); }

Packet audioStart(uint8_t counter, bool randomAccess = false) {
  return tsPacket(kAudio, true, {0x00, 0x00, 0x01, 0xC0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01},
                  counter, randomAccess);
}

// A section in one packet: pointer field, table id, length, body, CRC.
Packet section(uint16_t pid, uint8_t table, uint8_t version, size_t bodyLength = 9) {
  std::vector<uint8_t> payload = {0x00, table, static_cast<uint8_t>(0xB0 | ((bodyLength + 4) >> 8)),
                                  static_cast<uint8_t>(bodyLength + 4)};
  for (size_t i = 0; i < bodyLength + 4; ++i) payload.push_back(i == 2 ? version : 0x00);
  if (payload.size() > 184) payload.resize(184);
  return tsPacket(pid, true, payload, version);
}

const std::vector<uint8_t> kMpeg2Sequence = {0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13};
const std::vector<uint8_t> kMpeg2Picture = {0x00, 0x00, 0x01, 0x00, 0x00, 0x57, 0xFF, 0xFB};
const std::vector<uint8_t> kH264Idr = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x01, 0x65, 0x88};
const std::vector<uint8_t> kH264Sps = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x01, 0x67, 0x64};
const std::vector<uint8_t> kH264Slice = {0x00, 0x00, 0x00, 0x01, 0x09, 0x30, 0x00, 0x00, 0x01, 0x41, 0x9A};

TEST(LiveHandover, RandomAccessIsAVideoStartADecoderCanBeginWith) {
  struct Case {
    std::string name;
    Packet packet;
    bool expected;
  } cases[] = {
      {"MPEG-2 sequence header", videoStart(kMpeg2Sequence, 0), true},
      {"MPEG-2 picture without one", videoStart(kMpeg2Picture, 0), false},
      {"H.264 IDR after a delimiter", videoStart(kH264Idr, 0), true},
      {"H.264 SPS after a delimiter", videoStart(kH264Sps, 0), true},
      {"H.264 non-IDR slice", videoStart(kH264Slice, 0), false},
      {"random-access indicator", videoStart(kMpeg2Picture, 0, true), true},
      {"audio with the indicator", audioStart(0, true), false},
      {"video continuation", videoRest(0), false},
      {"a section", section(kPmt, 0x02, 1), false},
  };
  for (const Case &each : cases) EXPECT_EQ(each.expected, startsRandomAccess(each.packet.data())) << each.name;
}

std::vector<uint8_t> joined(const std::vector<Packet> &packets) {
  std::vector<uint8_t> bytes;
  for (const Packet &packet : packets) bytes.insert(bytes.end(), packet.begin(), packet.end());
  return bytes;
}

std::vector<uint8_t> handedOver(const std::vector<Packet> &packets) {
  const std::vector<uint8_t> bytes = joined(packets);
  return handoverPackets(bytes.data(), packets.size());
}

// Two groups of pictures with tables between them: the output gets the
// latest tables, then the second group and all after it unchanged.
TEST(LiveHandover, StartsAtTheLatestRandomAccessWithTheLatestTablesBeforeIt) {
  const Packet oldPat = section(0, 0x00, 1);
  const Packet oldPmt = section(kPmt, 0x02, 1);
  const Packet pat = section(0, 0x00, 2);
  const Packet pmt = section(kPmt, 0x02, 2);
  const std::vector<Packet> gathered = {
      videoRest(0),       oldPat,       oldPmt,     videoStart(kMpeg2Sequence, 1), videoRest(2), audioStart(0),
      videoStart(kMpeg2Picture, 3), pat, pmt,     videoRest(4),                  videoStart(kMpeg2Sequence, 5),
      audioStart(1),      videoRest(6), section(0, 0x00, 3), videoStart(kMpeg2Picture, 7)};
  std::vector<Packet> expected = {pat, pmt};
  expected.insert(expected.end(), gathered.begin() + 10, gathered.end());
  EXPECT_EQ(joined(expected), handedOver(gathered));
}

// Gathering that began just before a random access point: the tables that
// came after it go in front as well, else a decoder would drop the picture.
TEST(LiveHandover, TablesThatCameAfterTheRandomAccessGoInFrontWhenNoneCameBefore) {
  const Packet oldPmt = section(kPmt, 0x02, 1);
  const Packet pat = section(0, 0x00, 1);
  const Packet pmt = section(kPmt, 0x02, 2);
  const Packet otherPmt = section(0x200, 0x02, 1);
  const std::vector<Packet> gathered = {oldPmt,       videoStart(kH264Idr, 0), videoRest(1), pat,
                                        otherPmt,     pmt,                     videoRest(2), audioStart(0)};
  std::vector<Packet> expected = {pat, oldPmt, otherPmt};
  expected.insert(expected.end(), gathered.begin() + 1, gathered.end());
  EXPECT_EQ(joined(expected), handedOver(gathered));
}

TEST(LiveHandover, WithoutRandomAccessEverythingGoesOnAsItCame) {
  const std::vector<Packet> gathered = {section(0, 0x00, 1), section(kPmt, 0x02, 1), videoStart(kMpeg2Picture, 0),
                                        videoRest(1), audioStart(0, true), videoStart(kH264Slice, 2)};
  EXPECT_EQ(joined(gathered), handedOver(gathered));
  EXPECT_TRUE(handedOver({}).empty());
}

// A table that goes on in the next packet is not put in front alone; the
// random access point without tables before it starts the handover.
TEST(LiveHandover, OnlyWholeTablesArePutInFront) {
  const Packet longPmt = section(kPmt, 0x02, 1, 400);
  const std::vector<Packet> gathered = {longPmt, videoStart(kH264Idr, 0), videoRest(1), audioStart(0)};
  const std::vector<Packet> expected(gathered.begin() + 1, gathered.end());
  EXPECT_EQ(joined(expected), handedOver(gathered));
}

}  // namespace
