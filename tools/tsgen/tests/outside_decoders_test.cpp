// ffprobe and dvbinfo, decoders that share no code with ours, list the
// services, names and PIDs of a stream written by the tsgen tool from a
// text description. Skipped when the tools are not installed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tsgen/tsgen.h"

namespace {

// Runs the tsgen tool on a text description and checks what other readers make of its stream. For
// each test, SetUp writes this description into a new scratch directory and has the tool write
// stream.ts there; the tests then search the printed output of ffprobe or dvbinfo, or compare the
// tool's section list with the library's, and TearDown deletes the directory. The expected strings
// in the tests repeat ids and names from this text, so the two must change together.
const char *kDescription = R"(duration_ms = 3000
bitrate = 6000000
network id=0x3001 name="Outside Check" onid=0x233a tsid=9
service id=0x0101 pmt=0x0100 name="Kanal Eins" provider="Anbieter" charset=utf8 lcn=1
stream type=mpeg2 pid=0x0101 lang=deu
stream type=mpa pid=0x0102 lang=deu
stream type=ac3 pid=0x0103 lang=eng
stream type=teletext pid=0x0104 lang=deu
stream type=subtitles pid=0x0105 lang=deu
event id=1 start=-60 duration=1800 name="Nachrichten" text="Heute" charset=utf8 lang=deu
service id=0x0201 pmt=0x0200 name="Türkçe Kanal" provider="Yayıncı" charset=iso8859-9 lcn=2 type=0x19 ca_system=0x0b00 ca_pid=0x0210
stream type=h264 pid=0x0201 lang=tur
stream type=ac3 pid=0x0202 lang=tur
)";

std::string scratch_directory() {
  const char *root = std::getenv("ZEMTA_TEST_TMP");
  std::string base = root ? root : "/tmp";
  // The result is ignored because the directory usually exists; if it cannot be made, mkdtemp
  // fails next.
  mkdir(base.c_str(), 0755);
  std::string dir = base + "/tsgen_outside_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so dir holds the real path afterwards. The empty string
  // on failure is what SetUp asserts on.
  if (!mkdtemp(dir.data())) return "";
  return dir;
}

// Looks in three fixed directories, not in PATH; a tool installed elsewhere counts as absent and
// its test is skipped.
bool tool_present(const char *name) {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a fixed command line (no outside text in it) and returns its output.
std::string run(const std::string &command) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  // A failed start gives empty output, and the exit status is not looked at, so a failing command
  // shows up as missing text.
  if (!pipe) return output;
  std::array<char, 4096> buffer;
  size_t read;
  while ((read = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), read);
  pclose(pipe);
  return output;
}

class OutsideDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_directory();
    ASSERT_FALSE(dir_.empty());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(dir_ + "/description.txt") << kDescription;
    ts_ = dir_ + "/stream.ts";
    std::string command = std::string(TSGEN_TOOL) + " -d " + dir_ + "/description.txt -o " + ts_;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // gtest also calls this after a failed assertion in SetUp or in the test body.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, ts_;
};

TEST_F(OutsideDecoders, FfprobeListsProgramsNamesAndPids) {
  if (!tool_present("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  std::string out = run("ffprobe -v error -show_programs -of compact " + ts_ + " 2>&1");
  // ffprobe prints program numbers and PMT PIDs in decimal but stream ids in hex: service 0x0101
  // is program_num=257, its PMT PID 0x0100 is 256.
  for (const char *expected :
       {"program_num=257", "pmt_pid=256", "pcr_pid=257", "tag:service_name=Kanal Eins", "tag:service_provider=Anbieter",
        "program_num=513", "pmt_pid=512", "tag:service_name=Türkçe Kanal", "tag:service_provider=Yayıncı",
        "codec_name=mpeg2video", "codec_name=h264", "codec_name=ac3", "codec_name=dvb_teletext",
        "codec_name=dvb_subtitle", "id=0x101", "id=0x102", "id=0x103", "id=0x104", "id=0x105", "id=0x201",
        "id=0x202", "tag:language=tur"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out.substr(0, 4000);
}

TEST_F(OutsideDecoders, DvbinfoListsPatPmtAndSdt) {
  if (!tool_present("dvbinfo")) GTEST_SKIP() << "dvbinfo is not installed";
  // The -a makes grep treat the output as text even if it holds binary bytes; -v drops the tool's
  // own debug lines.
  std::string out = run("dvbinfo -f " + ts_ + " -s table 2>&1 | grep -av 'DEBUG: dvbinfo'");
  // 0x56, 0x59, 0x6a and 0x09 are the descriptor tags for teletext, subtitles, AC-3 and
  // conditional access. These are substring searches, so order and position are not checked.
  for (const char *expected :
       {"Transport stream id : 9", "257 @ pid: 0x100", "513 @ pid: 0x200", "Program number : 257",
        "PCR_PID        : 0x101", "pid 0x104", "0x56", "0x59", "0x6a", "PCR_PID        : 0x201", "0x09",
        "Service id   : 0x101", "Service id   : 0x201", "Kanal Eins", "Anbieter", "Nachrichten"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out.substr(0, 4000);
}

// The tool's section list matches what the library emits for the same
// description, line by line.
TEST_F(OutsideDecoders, ToolListsTheSectionsItWrote) {
  std::string list = dir_ + "/sections.txt";
  std::string command = std::string(TSGEN_TOOL) + " -d " + dir_ + "/description.txt -o " + ts_ + " --sections " + list;
  ASSERT_EQ(std::system(command.c_str()), 0);
  tsgen::Output output = tsgen::generate(tsgen::parse_description(kDescription));
  std::ifstream in(list);
  std::string line;
  size_t index = 0;
  while (std::getline(in, line)) {
    // Stops at a surplus line before it indexes past the end; the check after the loop catches
    // missing lines.
    ASSERT_LT(index, output.sections.size());
    const tsgen::Section &s = output.sections[index++];
    std::string hex;
    for (uint8_t b : s.bytes) {
      // Two hex digits and the terminator.
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", b);
      hex += pair;
    }
    // The hex is the last field of the line. index was already advanced, so the message counts
    // sections from 1.
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), hex) << "section " << index;
  }
  EXPECT_EQ(index, output.sections.size());
  // Opened at the end, so tellg gives the file size.
  std::ifstream ts(ts_, std::ios::binary | std::ios::ate);
  EXPECT_EQ(static_cast<size_t>(ts.tellg()), output.ts.size());
}

}  // namespace
