/*
 * Checks Packer against real files, comparing what it writes and prints with bytes and texts
 * worked out by hand. Small helpers build and read the big-endian pack layout, so unpacking can be
 * fed packs that pack itself would not produce. The tests go from the layout and round trips
 * through whole folder trees and messages to refused names, damaged packs and failing writes.
 * Those that arm a write failure clear it with a call of zeros before they go on.
 */
#include <gtest/gtest.h>
#include <zemta/pemu_file.h>
#include <zemta_test/fault_injection.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "vimbal/packer.h"

namespace fs = std::filesystem;

namespace {

// Most significant byte first, so 258 becomes the bytes 0, 0, 1, 2. The braces build the string
// from four characters, which keeps zero bytes that a C string would end at.
std::string u32(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// The reverse of u32. Each byte passes through uint8_t because char may be signed, and 0xFF would
// otherwise spread ones over the higher bits. The caller must make sure that at + 3 lies inside
// the string.
uint32_t readU32(const std::string &bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) | static_cast<uint8_t>(bytes[at + 3]);
}

struct PackEntry {
  std::string name;
  std::string data;
  // Written to the header as given and not derived from the data, so a test can claim a wrong
  // position.
  uint32_t offset;
};

// A pack file written by hand, with whatever offsets the entries claim.
std::string packBytes(const std::vector<PackEntry> &entries) {
  // The count comes first, then for each entry the name length, name, offset and data size, and
  // after the last header the data in the same order. One entry "d/x" with two data bytes takes 4
  // + (4 + 3 + 4 + 4) + 2 = 21 bytes.
  std::string bytes = u32(static_cast<uint32_t>(entries.size()));
  for (const PackEntry &e : entries)
    bytes += u32(static_cast<uint32_t>(e.name.size())) + e.name + u32(e.offset) + u32(static_cast<uint32_t>(e.data.size()));
  for (const PackEntry &e : entries) bytes += e.data;
  return bytes;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace

TEST(PackerTest, PacksAFolderInTheDocumentedLayout) {
  ScratchFolder scratch;
  scratch.write("music/a.txt", "abc");
  scratch.write("music/b.bin", "");
  scratch.write("music/sub/c.txt", "not packed");
  Packer packer;
  ASSERT_TRUE(packer.pack(scratch.path("music"), "m.pack", scratch.path("out")));
  const std::string bytes = ScratchFolder::read(scratch.path("out/m.pack"));
  // 4 bytes of count, two headers of 4 + 11 + 4 + 4 = 23 bytes and 3 bytes of data make 53. The
  // file in the subfolder adds nothing.
  ASSERT_EQ(53u, bytes.size());
  EXPECT_EQ(2u, readU32(bytes, 0));
  uint32_t dataSeen = 0;
  size_t at = 4;
  // Folder iteration has no fixed order, so either file may come first. Both names are 11
  // characters long, which lets one stride of 23 serve for both.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(11u, readU32(bytes, at));
    const std::string name = bytes.substr(at + 4, 11);
    const uint32_t offset = readU32(bytes, at + 15), size = readU32(bytes, at + 19);
    // Offsets count from the start of the data, not of the pack: the first is 0 and the second
    // equals the first file's size, 3 or 0 depending on the order.
    EXPECT_EQ(dataSeen, offset) << name;
    EXPECT_EQ(name == "music/a.txt" ? 3u : 0u, size) << name;
    EXPECT_TRUE(name == "music/a.txt" || name == "music/b.bin") << name;
    dataSeen += size;
    at += 23;
  }
  EXPECT_EQ("abc", bytes.substr(at));
}

TEST(PackerTest, EmptyFolderGivesFourBytes) {
  ScratchFolder scratch;
  fs::create_directories(scratch.path("empty"));
  Packer packer;
  ASSERT_TRUE(packer.pack(scratch.path("empty"), "e.pack", scratch.path("out")));
  EXPECT_EQ(u32(0), ScratchFolder::read(scratch.path("out/e.pack")));
}

TEST(PackerTest, RoundTripIntoAMissingFolder) {
  ScratchFolder scratch;
  const std::string big = std::string(40000, 'x') + "end";  // more than two buffers
  scratch.write("music/a.txt", "abc");
  scratch.write("music/b.bin", "");
  scratch.write("music/big.dat", big);
  Packer packer;
  ASSERT_TRUE(packer.pack(scratch.path("music"), "m.pack", scratch.path("out")));
  ASSERT_TRUE(packer.unpack(scratch.path("out/m.pack"), scratch.path("new/deeper")));
  EXPECT_EQ("abc", ScratchFolder::read(scratch.path("new/deeper/music/a.txt")));
  // An entry without data must still create its file, so existence is checked apart from the size.
  EXPECT_TRUE(fs::is_regular_file(scratch.path("new/deeper/music/b.bin")));
  EXPECT_EQ(0u, fs::file_size(scratch.path("new/deeper/music/b.bin")));
  EXPECT_EQ(big, ScratchFolder::read(scratch.path("new/deeper/music/big.dat")));
}

TEST(PackerTest, OffsetsAreNotConsulted) {
  ScratchFolder scratch;
  // The true offsets would be 0 and 5. Unpacking still succeeds because it takes the data one
  // entry after the other, by size.
  scratch.write("p.pack", packBytes({{"d/one", "first", 999}, {"d/two", "second", 0}}));
  Packer packer;
  ASSERT_TRUE(packer.unpack(scratch.path("p.pack"), scratch.path("out")));
  EXPECT_EQ("first", ScratchFolder::read(scratch.path("out/d/one")));
  EXPECT_EQ("second", ScratchFolder::read(scratch.path("out/d/two")));
}

TEST(PackerTest, PackFoldersWritesOneDatedPackPerSubfolder) {
  ScratchFolder scratch;
  scratch.write("root/alpha/a.txt", "a");
  scratch.write("root/beta/b.txt", "bb");
  scratch.write("root/loose.txt", "not a folder");
  Packer packer;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(packer.packFolders(scratch.path("root"), scratch.path("out")));
  const std::string printed = testing::internal::GetCapturedStdout();
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(scratch.path("out"))) names.push_back(entry.path().filename());
  // Directory iteration gives no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"alpha_" + today() + ".pack", "beta_" + today() + ".pack"}), names);
  // The inner packs report even though this packer is quiet.
  EXPECT_NE(std::string::npos, printed.find("\nPackfile " + scratch.path("out") + "/alpha_" + today() + ".pack created."));
  EXPECT_EQ(std::string::npos, printed.find("About to pack files"));
  Packer verbose;
  verbose.setVerbose(true);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(verbose.unpackFolders(scratch.path("out"), scratch.path("back")));
  const std::string unpacked = testing::internal::GetCapturedStdout();
  // Position 0 means that the output begins with this text, not just that it contains it.
  EXPECT_EQ(0u, unpacked.find("\nAbout to pack unfiles..."));
  EXPECT_EQ("bb", ScratchFolder::read(scratch.path("back/beta/b.txt")));
  EXPECT_FALSE(packer.packFolders(scratch.path("missing"), scratch.path("out")));
  EXPECT_FALSE(packer.unpackFolders(scratch.path("root/loose.txt"), scratch.path("out")));
}

TEST(PackerTest, MessagesOnlyWhenVerbose) {
  ScratchFolder scratch;
  scratch.write("music/a.txt", "abc");
  Packer packer;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(packer.pack(scratch.path("music"), "m.pack", scratch.path("out")));
  ASSERT_TRUE(packer.unpack(scratch.path("out/m.pack"), scratch.path("back")));
  EXPECT_FALSE(packer.pack(scratch.path("nothing"), "m.pack", scratch.path("out")));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  packer.setVerbose(true);
  const std::string pack = scratch.path("out/m.pack");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(packer.pack(scratch.path("music"), "m.pack", scratch.path("out")));
  EXPECT_EQ("\nSUCCESS when trying to create pack file " + pack + "!\nPacking " + scratch.path("music/a.txt") +
                "... Done.\nPackfile " + pack + " created.",
            testing::internal::GetCapturedStdout());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(packer.pack(scratch.path("nothing"), "m.pack", scratch.path("out")));
  EXPECT_EQ("\nNot a directory '" + scratch.path("nothing") + "'", testing::internal::GetCapturedStdout());
}

TEST(PackerTest, EntriesThatWouldLeaveTheOutputFolderAreRefused) {
  const char *names[] = {"../x", "/abs/x", "a/../../x", "a\\..\\..\\x", "", ".."};
  for (const char *name : names) {
    ScratchFolder scratch;
    // The good entry comes second, to show that a refused name makes the result false without
    // stopping the entries behind it.
    scratch.write("p.pack", packBytes({{name, "evil", 0}, {"d/fine", "good", 4}}));
    Packer packer;
    EXPECT_FALSE(packer.unpack(scratch.path("p.pack"), scratch.path("out/inner"))) << name;
    EXPECT_EQ("good", ScratchFolder::read(scratch.path("out/inner/d/fine"))) << name;
    // The output folder lies two levels down, so a name that climbs one level would land inside
    // the scratch folder and be found here. The absolute name would land outside it and is checked
    // separately.
    for (const auto &entry : fs::recursive_directory_iterator(scratch.path())) {
      if (!entry.is_regular_file()) continue;
      EXPECT_NE("evil", ScratchFolder::read(entry.path())) << name << " wrote " << entry.path();
    }
    EXPECT_FALSE(fs::exists("/abs/x"));
  }
}

TEST(PackerTest, DamagedPacksAreRefusedBeforeWriting) {
  // Cut to 10 bytes, this pack holds the count, the first name length and two of that name's five
  // characters.
  const std::string good = packBytes({{"d/one", "first", 0}, {"d/two", "second", 5}});
  const std::vector<std::string> damaged = {
      "",
      good.substr(0, 3),
      good.substr(0, 10),                                    // inside a header
      good.substr(0, good.size() - 1),                       // short data
      u32(0xFFFFFFFFu) + good.substr(4),                     // absurd count
      u32(1) + u32(0xFFFFFFF0u) + "d/x",                     // absurd name length
      u32(1) + u32(3) + "d/x" + u32(0) + u32(0xFFFFFFFFu),   // absurd size
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    ScratchFolder scratch;
    scratch.write("p.pack", damaged[i]);
    Packer packer;
    EXPECT_FALSE(packer.unpack(scratch.path("p.pack"), scratch.path("out"))) << i;
    // Even the output folder must be missing, so the whole pack has to be checked before anything
    // is created.
    EXPECT_FALSE(fs::exists(scratch.path("out"))) << i;
  }
  ScratchFolder scratch;
  Packer packer;
  EXPECT_FALSE(packer.unpack(scratch.path("missing.pack"), scratch.path("out")));
}

TEST(PackerTest, AFileWhereAFolderMustGoSkipsOnlyThatEntry) {
  ScratchFolder scratch;
  scratch.write("out/blocked", "a file, not a folder");
  scratch.write("p.pack", packBytes({{"blocked/one", "first", 0}, {"open/two", "second", 5}}));
  Packer packer;
  EXPECT_FALSE(packer.unpack(scratch.path("p.pack"), scratch.path("out")));
  EXPECT_EQ("a file, not a folder", ScratchFolder::read(scratch.path("out/blocked")));
  EXPECT_EQ("second", ScratchFolder::read(scratch.path("out/open/two")));
}

TEST(PackerTest, FailedWritesLeaveNoPack) {
  ScratchFolder scratch;
  scratch.write("music/a.txt", std::string(50000, 'a'));
  // The write fails once with nothing accepted and once after 100 bytes; in both cases no pack may
  // remain.
  for (uint32_t accepted : {0u, 100u}) {
    Packer packer;
    pemu_file_fail_next_write(ENOSPC, accepted);
    EXPECT_FALSE(packer.pack(scratch.path("music"), "m.pack", scratch.path("out"))) << accepted;
    // Disarms the failure, so that it cannot strike a later write if pack returned without using
    // it up.
    pemu_file_fail_next_write(0, 0);
    EXPECT_FALSE(fs::exists(scratch.path("out/m.pack"))) << accepted;
  }
  scratch.write("blocked", "a file where the output folder must go");
  Packer packer;
  EXPECT_FALSE(packer.pack(scratch.path("music"), "m.pack", scratch.path("blocked")));
}

TEST(PackerTest, FailedWriteWhileUnpackingRemovesThePartialFile) {
  ScratchFolder scratch;
  scratch.write("p.pack", packBytes({{"d/one", std::string(30000, '1'), 0}, {"d/two", "second", 30000}}));
  Packer packer;
  pemu_file_fail_next_write(ENOSPC, 10);
  EXPECT_FALSE(packer.unpack(scratch.path("p.pack"), scratch.path("out")));
  pemu_file_fail_next_write(0, 0);
  EXPECT_FALSE(fs::exists(scratch.path("out/d/one")));
  // The second entry comes out right only if unpacking moves past all 30000 bytes of the failed
  // one, although just 10 of them were accepted for writing.
  EXPECT_EQ("second", ScratchFolder::read(scratch.path("out/d/two")));
}
