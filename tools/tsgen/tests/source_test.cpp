// Streams taken from another transport-stream file: PES kept byte for
// byte, paced by their timestamps, bad sources refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tsgen/tsgen.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Generates a stream, writes it to a scratch file and uses that file as the source of a second
// stream, then compares the PES packets and their timing. The helpers parse packets, PTS and PCR
// themselves, so the checks do not rest on the library's own parsers. A second test covers sources
// that must be refused.
uint16_t pid_of(const uint8_t *p) { return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]); }

// The PES of a PID as sent, each with the index of its first packet.
std::vector<std::pair<uint64_t, Bytes>> pes_of(const Bytes &ts, uint16_t pid) {
  std::vector<std::pair<uint64_t, Bytes>> units;
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const uint8_t *p = &ts[at];
    // Packets without the payload bit carry an adaptation field alone and have nothing to add.
    if (pid_of(p) != pid || (p[3] & 0x10) == 0) continue;
    // The payload follows the 4 header bytes and, if present, the adaptation field with its length
    // byte: a length of 7 gives 4 + 1 + 7 = 12.
    const size_t offset = 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    if (p[1] & 0x40) units.push_back({at / 188, {}});
    // Payload before the first unit start belongs to a PES whose beginning was not seen and is
    // dropped.
    if (!units.empty()) units.back().second.insert(units.back().second.end(), p + offset, p + 188);
  }
  return units;
}

// Expects a PES header with a PTS at byte 9. Its 33 bits are spread over five bytes with marker
// bits between: 21 00 05 BF 21 gives 65536 + 24448 + 16 = 90000, which is 1000 ms.
double pts_ms(const Bytes &pes) {
  const uint8_t *p = &pes[9];
  const uint64_t pts = (uint64_t{static_cast<uint8_t>(p[0] & 0x0E)} << 29) | (uint64_t{p[1]} << 22) |
                       (uint64_t{static_cast<uint8_t>(p[2] & 0xFE)} << 14) | (uint64_t{p[3]} << 7) | (p[4] >> 1);
  return pts / 90.0;
}

// The first PCR of a PID in ms, with its packet index.
std::pair<uint64_t, double> first_pcr(const Bytes &ts, uint16_t pid) {
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const uint8_t *p = &ts[at];
    // A PCR needs an adaptation field of at least 7 bytes, one of flags and six of PCR, with the
    // PCR flag set.
    if (pid_of(p) != pid || (p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0) continue;
    // Takes the 33-bit base at 90 kHz; the extension is left out, as it adds less than one 90 kHz
    // tick.
    const uint64_t base = (uint64_t{p[6]} << 25) | (uint64_t{p[7]} << 17) | (uint64_t{p[8]} << 9) |
                          (uint64_t{p[9]} << 1) | (p[10] >> 7);
    return {at / 188, base / 90.0};
  }
  // A negative time marks that no PCR was found; the caller asserts on it.
  return {0, -1};
}

tsgen::Description one_audio_service(tsgen::Component audio) {
  tsgen::Description d;
  d.duration_ms = 3000;
  tsgen::Service service;
  service.service_id = 1;
  service.pmt_pid = 0x100;
  service.name = "A";
  audio.type = tsgen::StreamType::MpegAudio;
  service.components = {audio};
  d.services = {service};
  return d;
}

std::string scratch(const std::string &name) {
  const char *tmp = std::getenv("ZEMTA_TEST_TMP");
  const std::string folder = tmp != nullptr ? tmp : "/tmp";
  ::mkdir(folder.c_str(), 0755);
  // The process id keeps test runs in parallel from sharing a file.
  return folder + "/" + std::to_string(::getpid()) + "-" + name;
}

void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

tsgen::Component taken_from(const std::string &path, uint16_t source_pid) {
  tsgen::Component c;
  // Differs from the source PID 0x44, so the test also covers moving a stream to a new PID.
  c.pid = 0x55;
  c.source_file = path;
  c.source_pid = source_pid;
  return c;
}

TEST(TsgenSource, TakenPesKeepTheirBytesAndTimestampsAndLeaveAheadOfThem) {
  tsgen::Component made;
  made.pid = 0x44;
  const tsgen::Output source = tsgen::generate(one_audio_service(made));
  const std::string path = scratch("tsgen-source.ts");
  write_file(path, source.ts);
  const tsgen::Output output = tsgen::generate(one_audio_service(taken_from(path, 0x44)));
  // Removed before the assertions, so a failing one does not leave the file behind.
  std::remove(path.c_str());

  const auto sent = pes_of(source.ts, 0x44);
  const auto got = pes_of(output.ts, 0x55);
  ASSERT_GE(got.size(), 20u);
  // Skips the last PES, which the end of the stream may have cut short.
  for (size_t i = 0; i + 1 < got.size(); ++i) ASSERT_EQ(sent[i].second, got[i].second) << "PES " << i;

  // The clock starts the lead before the first PES is due (not below 0);
  // none leaves after its time, nor much more than the lead before it.
  const auto pcr = first_pcr(output.ts, 0x55);
  ASSERT_GE(pcr.second, 0);
  // 600 ms is the lead: a first PTS of 1000 ms puts the clock at 400, one of 500 at 0.
  EXPECT_NEAR(std::max(pts_ms(got[0].second) - 600.0, 0.0), pcr.second, 5.0);
  // Time for one packet at 5 Mbit/s: 1504 bits take 0.3008 ms.
  const double packet_ms = 188 * 8 * 1000.0 / 5000000;
  for (const auto &[index, pes] : got) {
    // Converted to double before subtracting, since a PES may start ahead of the PCR packet and
    // unsigned values would wrap.
    const double clock = pcr.second + (static_cast<double>(index) - static_cast<double>(pcr.first)) * packet_ms;
    EXPECT_LE(clock, pts_ms(pes));
    // 50 ms of tolerance on top of the 600 ms lead.
    EXPECT_GE(clock, pts_ms(pes) - 650.0);
  }
}

TEST(TsgenSource, MissingFileOrPidIsRefused) {
  EXPECT_THROW(tsgen::generate(one_audio_service(taken_from("/nonexistent/source.ts", 0x44))),
               std::invalid_argument);
  tsgen::Component other;
  other.pid = 0x66;
  // This file is readable but carries PID 0x66, so the refusal comes from the missing PID 0x44.
  const std::string path = scratch("tsgen-other-source.ts");
  write_file(path, tsgen::generate(one_audio_service(other)).ts);
  EXPECT_THROW(tsgen::generate(one_audio_service(taken_from(path, 0x44))), std::invalid_argument);
  std::remove(path.c_str());
  try {
    tsgen::parse_description("service id=1 pmt=0x100\nstream type=mpa pid=0x55 source=x.ts\n");
    ADD_FAILURE() << "no error";
  } catch (const std::invalid_argument &e) {
    // The stream is on the second line of the text, and the message must name that line.
    EXPECT_EQ(std::string("line 2: a stream with a source needs a source_pid"), e.what());
  }
}

}  // namespace
