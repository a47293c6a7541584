// Cross-check of the test encoder, and so of what the decoder accepts,
// against an outside decoder: ffmpeg with libzvbi reads a transport stream
// written here and must print the rows of page 100 as they were sent.
// Left out when ffmpeg or its libzvbi teletext decoder is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../src/character_sets.h"
#include "teleframe/pemu_teletext.h"
#include "teletext_encoder.h"
#include "tsgen/tsgen.h"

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
  for (int shift = 24; shift >= 0; shift -= 8)
    section.push_back(static_cast<uint8_t>(crc >> shift));
  Bytes packet = {0x47, static_cast<uint8_t>(0x40 | pid >> 8), static_cast<uint8_t>(pid),
                  static_cast<uint8_t>(0x10 | continuity), 0x00};
  continuity = (continuity + 1) & 0xF;
  packet.insert(packet.end(), section.begin(), section.end());
  packet.resize(188, 0xFF);
  return packet;
}

Bytes pat(uint8_t &continuity) {
  Bytes section = {0x00,
                   0xB0,
                   0x0D,
                   0x00,
                   0x01,
                   0xC1,
                   0x00,
                   0x00,
                   0x00,
                   0x01,
                   static_cast<uint8_t>(0xE0 | kPmtPid >> 8),
                   static_cast<uint8_t>(kPmtPid)};
  return section_packet(0, section, continuity);
}

// Program 1 with one teletext stream: descriptor 0x56, initial page 100.
Bytes pmt(uint8_t &continuity) {
  Bytes es_info = {0x56, 0x05, 'e', 'n', 'g', 0x09, 0x00};
  Bytes section = {0x02,
                   0xB0,
                   0x00,
                   0x00,
                   0x01,
                   0xC1,
                   0x00,
                   0x00,
                   static_cast<uint8_t>(0xE0 | kPcrPid >> 8),
                   static_cast<uint8_t>(kPcrPid),
                   0xF0,
                   0x00,
                   0x06,
                   static_cast<uint8_t>(0xE0 | kTeletextPid >> 8),
                   static_cast<uint8_t>(kTeletextPid),
                   0xF0,
                   static_cast<uint8_t>(es_info.size())};
  section.insert(section.end(), es_info.begin(), es_info.end());
  size_t length = section.size() - 3 + 4;
  section[1] = static_cast<uint8_t>(0xB0 | length >> 8);
  section[2] = static_cast<uint8_t>(length);
  return section_packet(kPmtPid, section, continuity);
}

// An adaptation-only packet with the programme clock.
Bytes pcr_packet(uint64_t base, uint8_t continuity) {
  Bytes packet = {0x47,
                  static_cast<uint8_t>(kPcrPid >> 8),
                  static_cast<uint8_t>(kPcrPid),
                  static_cast<uint8_t>(0x20 | continuity),
                  183,
                  0x10};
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
Bytes teletext_stream(const std::vector<Bytes> &page100_units) {
  Bytes ts;
  uint8_t pat_cc = 0, pmt_cc = 0, tt_cc = 0;
  for (int copy = 0; copy < 25; ++copy) {
    uint64_t pts = 90000 + static_cast<uint64_t>(copy) * 18000;
    Bytes p = pat(pat_cc), m = pmt(pmt_cc), clock = pcr_packet(pts - 9000, 0);
    ts.insert(ts.end(), p.begin(), p.end());
    ts.insert(ts.end(), m.begin(), m.end());
    ts.insert(ts.end(), clock.begin(), clock.end());
    std::vector<Bytes> units = page100_units;
    units.push_back(data_unit(1, 0, header_data(101, 0, 0, "101 ZEMTA")));
    Bytes pes = pes_packet(units);
    set_pts(pes, pts);
    Bytes packets = ts_packets(pes, kTeletextPid, tt_cc);
    ts.insert(ts.end(), packets.begin(), packets.end());
  }
  return ts;
}

std::vector<Bytes> plain_page100() {
  std::vector<Bytes> units = {data_unit(1, 0, header_data(100, 0, 0, "100 ZEMTA"))};
  for (size_t row = 0; row < kRows.size(); ++row)
    units.push_back(data_unit(1, static_cast<uint32_t>(row + 1), row_data(kRows[row])));
  return units;
}

std::string test_directory() {
  const char *root = std::getenv("ZEMTA_TEST_TMP");
  std::string directory = std::string(root ? root : "/tmp") + "/teleframe";
  mkdir(root ? root : "/tmp", 0777);
  mkdir(directory.c_str(), 0777);
  return directory;
}

bool ffmpeg_has_libzvbi() {
  return std::system("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q libzvbi_teletextdec") ==
         0;
}

}  // namespace

TEST(TeletextFfmpeg, OurDecoderReadsTheCrossCheckStream) {
  Bytes ts = teletext_stream(plain_page100());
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

// Text lines of the first cue ffmpeg prints for page 100 of the stream.
std::vector<std::string> libzvbi_page100(const Bytes &ts, const std::string &name) {
  std::string directory = test_directory();
  std::string ts_path = directory + "/" + name + ".ts";
  std::string text_path = directory + "/" + name + ".srt";
  {
    std::ofstream out(ts_path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(ts.data()), static_cast<std::streamsize>(ts.size()));
  }
  // Region 0 (West and Central Europe) is family 0 of packet X/28, the
  // family this decoder assumes until a packet X/28 says otherwise; libzvbi
  // would otherwise start from the Turkish region.
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -txt_format text "
      "-txt_default_region 0 -txt_page 100 -i '" +
      ts_path + "' -map 0:s:0 -c:s srt '" + text_path + "'";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << command;
    return {};
  }
  std::ifstream in(text_path);
  // The first cue: its number, its times, then the page's text lines.
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (lines.size() >= 2 && line.empty()) break;
    lines.push_back(line);
  }
  if (lines.size() < 2) return {};
  return std::vector<std::string>(lines.begin() + 2, lines.end());
}

void append_utf8(std::string &text, uint32_t code_point) {
  if (code_point < 0x80) {
    text += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    text += static_cast<char>(0xC0 | code_point >> 6);
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | code_point >> 12);
    text += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The row as our character tables read it, trailing spaces cut.
std::string as_our_tables_read_it(teleframe::G0Set set, const std::string &row) {
  std::string text;
  for (char c : row) append_utf8(text, teleframe::g0_code_point(set, static_cast<uint8_t>(c)));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Where libzvbi and our tables part on purpose, libzvbi's choice is read
// as ours: the Turkish lira has a code point of its own (libzvbi draws it
// from a private one), Serbo-Croatian has D with stroke (not Icelandic
// eth), and Lithuanian has e with ogonek (not with cedilla).
std::string with_our_choices(std::string text) {
  const struct {
    const char *theirs, *ours;
  } choices[] = {
      {"\uE800", "\u20BA"}, {"\u00D0", "\u0110"}, {"\u00F0", "\u0111"}, {"\u0229", "\u0119"}};
  for (const auto &choice : choices)
    for (size_t at = text.find(choice.theirs); at != std::string::npos;
         at = text.find(choice.theirs, at))
      text.replace(at, std::strlen(choice.theirs), choice.ours);
  return text;
}

#define SKIP_WITHOUT_LIBZVBI()                                                        \
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0 || !ffmpeg_has_libzvbi()) \
  GTEST_SKIP() << "ffmpeg with libzvbi is not installed"

TEST(TeletextFfmpeg, LibzvbiPrintsTheRowsOfPage100) {
  SKIP_WITHOUT_LIBZVBI();
  EXPECT_EQ(kRows, libzvbi_page100(teletext_stream(plain_page100()), "teletext100"));
}

// The generator's own teletext service, multiplexed with its video, audio
// and service information.
TEST(TeletextFfmpeg, LibzvbiPrintsPage100OfTheGeneratedStream) {
  SKIP_WITHOUT_LIBZVBI();
  tsgen::Description description = tsgen::default_description();
  description.duration_ms = 3000;
  std::vector<std::vector<std::string>> subpages;
  for (const tsgen::TeletextPage &page : description.teletext.at(0).pages)
    if (page.number == 100) subpages.push_back(page.rows);
  ASSERT_EQ(2u, subpages.size());
  // Either subpage may be the first libzvbi shows.
  std::vector<std::string> printed = libzvbi_page100(tsgen::generate(description).ts, "generated");
  EXPECT_TRUE(printed == subpages[0] || printed == subpages[1]) << ::testing::PrintToString(printed);
}

// Every code a national subset replaces, and letters around them.
const std::string kNationalRow = "#$@[\\]^_`{|}~ Abc";
const std::string kCyrillicRow = "ABCabc@`&~ xyz";

TEST(TeletextFfmpeg, LibzvbiReadsTheNationalSubsetAsOurTablesDo) {
  SKIP_WITHOUT_LIBZVBI();
  const struct {
    uint32_t option;
    teleframe::G0Set set;
  } cases[] = {{0, teleframe::G0Set::english},
               {1, teleframe::G0Set::german},
               {2, teleframe::G0Set::swedish_finnish_hungarian},
               {3, teleframe::G0Set::italian},
               {4, teleframe::G0Set::french},
               {5, teleframe::G0Set::portuguese_spanish},
               {6, teleframe::G0Set::czech_slovak}};
  for (const auto &c : cases) {
    std::vector<Bytes> units = {
        data_unit(1, 0, header_data(100, 0, national_control(c.option), "100 ZEMTA")),
        data_unit(1, 1, row_data(kNationalRow))};
    std::vector<std::string> printed =
        libzvbi_page100(teletext_stream(units), "national" + std::to_string(c.option));
    ASSERT_FALSE(printed.empty()) << "option " << c.option;
    EXPECT_EQ(as_our_tables_read_it(c.set, kNationalRow), printed[0]) << "option " << c.option;
  }
}

TEST(TeletextFfmpeg, LibzvbiReadsTheFamiliesOfPacket28AsOurTablesDo) {
  SKIP_WITHOUT_LIBZVBI();
  const struct {
    uint32_t family, option;
    teleframe::G0Set set;
    const std::string &row;
  } cases[] = {{4, 4, teleframe::G0Set::russian_bulgarian, kCyrillicRow},
               {1, 0, teleframe::G0Set::polish, kNationalRow},
               {2, 6, teleframe::G0Set::turkish, kNationalRow},
               {3, 5, teleframe::G0Set::serbian_croatian_slovenian, kNationalRow},
               {4, 2, teleframe::G0Set::estonian, kNationalRow},
               {4, 3, teleframe::G0Set::lettish_lithuanian, kNationalRow}};
  for (const auto &c : cases) {
    std::vector<Bytes> units = {
        data_unit(1, 0, header_data(100, 0, national_control(c.option), "100 ZEMTA")),
        data_unit(1, 28, packet28_data(c.family, c.option)), data_unit(1, 1, row_data(c.row))};
    std::string name = "family" + std::to_string(c.family) + "_" + std::to_string(c.option);
    std::vector<std::string> printed = libzvbi_page100(teletext_stream(units), name);
    ASSERT_FALSE(printed.empty()) << name;
    EXPECT_EQ(as_our_tables_read_it(c.set, c.row), with_our_choices(printed[0])) << name;
  }
}
