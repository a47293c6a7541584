// Cross-check of the test encoder, and so of what the decoder accepts,
// against an outside decoder: ffmpeg with libzvbi reads a transport stream
// written here and must print the rows of page 100 as they were sent.
// Left out when ffmpeg or its libzvbi teletext decoder is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "teleframe/pemu_teletext.h"
#include "teletext_encoder.h"

using namespace teletext_test;

namespace {

constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kTeletextPid = 0x100;
constexpr uint16_t kPcrPid = 0x101;

uint32_t mpeg_crc32(const uint8_t *bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t{bytes[i]} << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

// One section in one transport packet, pointer field first.
Bytes section_packet(uint16_t pid, Bytes section, uint8_t &continuity) {
  uint32_t crc = mpeg_crc32(section.data(), section.size());
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<uint8_t>(crc >> shift));
  Bytes packet = {0x47, static_cast<uint8_t>(0x40 | pid >> 8), static_cast<uint8_t>(pid),
                  static_cast<uint8_t>(0x10 | continuity), 0x00};
  continuity = (continuity + 1) & 0xF;
  packet.insert(packet.end(), section.begin(), section.end());
  packet.resize(188, 0xFF);
  return packet;
}

Bytes pat(uint8_t &continuity) {
  Bytes section = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                   0x00, 0x01, static_cast<uint8_t>(0xE0 | kPmtPid >> 8), static_cast<uint8_t>(kPmtPid)};
  return section_packet(0, section, continuity);
}

// Program 1 with one teletext stream: descriptor 0x56, initial page 100.
Bytes pmt(uint8_t &continuity) {
  Bytes es_info = {0x56, 0x05, 'e', 'n', 'g', 0x09, 0x00};
  Bytes section = {0x02, 0xB0, 0x00, 0x00, 0x01, 0xC1, 0x00, 0x00,
                   static_cast<uint8_t>(0xE0 | kPcrPid >> 8), static_cast<uint8_t>(kPcrPid),
                   0xF0, 0x00,
                   0x06, static_cast<uint8_t>(0xE0 | kTeletextPid >> 8), static_cast<uint8_t>(kTeletextPid),
                   0xF0, static_cast<uint8_t>(es_info.size())};
  section.insert(section.end(), es_info.begin(), es_info.end());
  size_t length = section.size() - 3 + 4;
  section[1] = static_cast<uint8_t>(0xB0 | length >> 8);
  section[2] = static_cast<uint8_t>(length);
  return section_packet(kPmtPid, section, continuity);
}

// An adaptation-only packet with the programme clock.
Bytes pcr_packet(uint64_t base, uint8_t continuity) {
  Bytes packet = {0x47, static_cast<uint8_t>(kPcrPid >> 8), static_cast<uint8_t>(kPcrPid),
                  static_cast<uint8_t>(0x20 | continuity), 183, 0x10};
  packet.push_back(static_cast<uint8_t>(base >> 25));
  packet.push_back(static_cast<uint8_t>(base >> 17));
  packet.push_back(static_cast<uint8_t>(base >> 9));
  packet.push_back(static_cast<uint8_t>(base >> 1));
  packet.push_back(static_cast<uint8_t>((base & 1) << 7 | 0x7E));
  packet.push_back(0x00);
  packet.resize(188, 0xFF);
  return packet;
}

void set_pts(Bytes &pes, uint64_t pts) {
  pes[9] = static_cast<uint8_t>(0x21 | (pts >> 29 & 0x0E));
  pes[10] = static_cast<uint8_t>(pts >> 22);
  pes[11] = static_cast<uint8_t>(0x01 | (pts >> 14 & 0xFE));
  pes[12] = static_cast<uint8_t>(pts >> 7);
  pes[13] = static_cast<uint8_t>(0x01 | (pts << 1 & 0xFE));
}

const std::vector<std::string> kRows = {"ZEMTA TELETEXT TEST PAGE", "Row two: 0123456789",
                                        "Weather: sunny, 21 C", "News at nine",
                                        "Last row of the page"};

// Page 100 sent again and again, each copy closed by page 101, one copy
// per PES, one PES every 200 ms, each after a programme clock reference.
Bytes teletext_stream() {
  Bytes ts;
  uint8_t pat_cc = 0, pmt_cc = 0, tt_cc = 0;
  for (int copy = 0; copy < 25; ++copy) {
    uint64_t pts = 90000 + static_cast<uint64_t>(copy) * 18000;
    Bytes p = pat(pat_cc), m = pmt(pmt_cc), clock = pcr_packet(pts - 9000, 0);
    ts.insert(ts.end(), p.begin(), p.end());
    ts.insert(ts.end(), m.begin(), m.end());
    ts.insert(ts.end(), clock.begin(), clock.end());
    std::vector<Bytes> units = {data_unit(1, 0, header_data(100, 0, 0, "100 ZEMTA"))};
    for (size_t row = 0; row < kRows.size(); ++row)
      units.push_back(data_unit(1, static_cast<uint32_t>(row + 1), row_data(kRows[row])));
    units.push_back(data_unit(1, 0, header_data(101, 0, 0, "101 ZEMTA")));
    Bytes pes = pes_packet(units);
    set_pts(pes, pts);
    Bytes packets = ts_packets(pes, kTeletextPid, tt_cc);
    ts.insert(ts.end(), packets.begin(), packets.end());
  }
  return ts;
}

std::string test_directory() {
  const char *root = std::getenv("ZEMTA_TEST_TMP");
  std::string directory = std::string(root ? root : "/tmp") + "/teleframe";
  mkdir(root ? root : "/tmp", 0777);
  mkdir(directory.c_str(), 0777);
  return directory;
}

bool ffmpeg_has_libzvbi() {
  return std::system("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q libzvbi_teletextdec") == 0;
}

}  // namespace

TEST(TeletextFfmpeg, OurDecoderReadsTheCrossCheckStream) {
  Bytes ts = teletext_stream();
  pemu_mpeg2_teletext *decoder = nullptr;
  ASSERT_EQ(0, pemu_mpeg2_teletext_init(&decoder, 1));
  // Only the teletext PID reaches the decoder, as stream delivery sends it.
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    uint16_t pid = static_cast<uint16_t>((ts[at + 1] & 0x1F) << 8 | ts[at + 2]);
    if (pid == kTeletextPid) pemu_mpeg2_teletext_handle_ts_packet(decoder, &ts[at], 188);
  }
  pemu_teletext_page_info info;
  ASSERT_EQ(0, pemu_mpeg2_teletext_find_page(decoder, 100, 0, PEMU_TELETEXT_LOOKUP_EXACT, &info));
  for (size_t row = 0; row < kRows.size(); ++row)
    EXPECT_EQ(kRows[row] + std::string(40 - kRows[row].size(), ' '), info.rows[row + 1]);
  pemu_mpeg2_teletext_destroy(decoder);
}

TEST(TeletextFfmpeg, LibzvbiPrintsTheRowsOfPage100) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || !ffmpeg_has_libzvbi())
    GTEST_SKIP() << "ffmpeg with libzvbi is not installed";
  std::string directory = test_directory();
  std::string ts_path = directory + "/teletext100.ts";
  std::string text_path = directory + "/teletext100.srt";
  Bytes ts = teletext_stream();
  {
    std::ofstream out(ts_path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(ts.data()), static_cast<std::streamsize>(ts.size()));
  }
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -txt_format text "
                        "-txt_page 100 -i '" + ts_path + "' -map 0:s:0 -c:s srt '" + text_path +
                        "'";
  ASSERT_EQ(0, std::system(command.c_str())) << command;
  std::ifstream in(text_path);
  std::stringstream text;
  text << in.rdbuf();
  // The first cue: its number, its times, then the page's text lines.
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(text, line)) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
    if (lines.size() >= 2 && line.empty()) break;
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 2u);
  std::vector<std::string> page(lines.begin() + 2, lines.end());
  EXPECT_EQ(kRows, page);
}
