// Services and packet readers shared by the broadcast plug-in's tests over
// generated multiplexes.
#ifndef TERRACAST_TESTS_TEST_MULTIPLEX_H
#define TERRACAST_TESTS_TEST_MULTIPLEX_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tsgen/tsgen.h"

// With ZEMTA_TEST_AV_SOURCE=<ffmpeg's transport stream> (the runs through a
// real decoder), MPEG-2 video and MPEG audio carry its PES: the picture
// from PID 0x101, the 440 Hz tone (0x103) for Swedish, else 1 kHz (0x102).
inline tsgen::Component component(tsgen::StreamType type, uint16_t pid, const std::string &language) {
  tsgen::Component c;
  c.type = type;
  c.pid = pid;
  c.language = language;
  const char *source = std::getenv("ZEMTA_TEST_AV_SOURCE");
  if (source != nullptr && *source != '\0' &&
      (type == tsgen::StreamType::Mpeg2Video || type == tsgen::StreamType::MpegAudio)) {
    c.source_file = source;
    c.source_pid = type == tsgen::StreamType::Mpeg2Video ? 0x101 : language == "swe" ? 0x103 : 0x102;
  }
  return c;
}

// The PID of the packet-th 188-byte packet.
inline int pidAt(const std::vector<uint8_t> &bytes, size_t packet) {
  return ((bytes[packet * 188 + 1] & 0x1F) << 8) | bytes[packet * 188 + 2];
}

// "Nordic": video, Finnish and Swedish audio, subtitles and teletext.
constexpr uint16_t kNordicPmt = 0x110;
constexpr uint16_t kNordicVideo = kNordicPmt + 1;
constexpr uint16_t kFinnish = kNordicPmt + 2;
constexpr uint16_t kSwedish = kNordicPmt + 3;
constexpr uint16_t kSubtitles = kNordicPmt + 4;
constexpr uint16_t kTeletext = kNordicPmt + 5;

inline tsgen::Service nordicService() {
  tsgen::Service nordic;
  nordic.service_id = 0x101;
  nordic.pmt_pid = kNordicPmt;
  nordic.name = "Nordic";
  nordic.lcn = 1;
  nordic.components = {component(tsgen::StreamType::Mpeg2Video, kNordicVideo, "fin"),
                       component(tsgen::StreamType::MpegAudio, kFinnish, "fin"),
                       component(tsgen::StreamType::MpegAudio, kSwedish, "swe"),
                       component(tsgen::StreamType::Subtitles, kSubtitles, "fin"),
                       component(tsgen::StreamType::Teletext, kTeletext, "fin")};
  return nordic;
}

#endif
