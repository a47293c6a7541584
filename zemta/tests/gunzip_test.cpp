/*
 * Checks gzip unpacking both from memory and from a file that is replaced by its unpacked form,
 * using the system's gzip as the reference. Each test gets its own scratch directory, fills it
 * with packed data made by the gzip command or assembled by hand, runs the unpacker and compares
 * bytes, result codes and the directory listing. The listing matters as much as the content:
 * success must leave just the unpacked file, and failure must leave the packed one with no partial
 * output beside it. The tests need a shell with gzip, ls, rm and head.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "zemta/pemu_file.h"
#include "zemta/pemu_gunzip.h"
#include "zemta/pemu_runtime.h"
#include "zemta_test/fault_injection.h"

namespace {

using Bytes = std::string;

std::string scratch_root() {
  const char *tmp = std::getenv("ZEMTA_TEST_TMP");
  std::string root = tmp && *tmp ? tmp : "/tmp";
  // The result is ignored because the directory usually exists already; a real failure shows up
  // when SetUp calls mkdtemp.
  mkdir(root.c_str(), 0755);
  return root;
}

void write_file(const std::string &path, const Bytes &data) {
  // The stream closes on return, so the data is on file before a command or the unpacker opens it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A missing file reads as empty, which is why tests check exists() or the listing as well.
Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

// Output of a shell command run on a file.
Bytes run(const std::string &command) {
  // Stays empty if the command cannot be started. The exit status is not looked at, so a failing
  // command shows only through its output.
  Bytes out;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Gives each test a fresh directory, so the exact ls comparisons see only files the test itself
// made.
class Gunzip : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = scratch_root() + "/gunzip_test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
  }
  void TearDown() override { run("rm -rf '" + dir_ + "'"); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // gzip's own compression of data, made without a stored name.
  Bytes gzip(const Bytes &data, const std::string &options = "") {
    // Removed again below, so that the helper's own input does not appear in a listing.
    const std::string plain = path("gzip-input");
    write_file(plain, data);
    Bytes packed = run("gzip -c -n " + options + " '" + plain + "'");
    std::remove(plain.c_str());
    return packed;
  }

  // Unpacks from memory and stores the result code in *result. The expected size is passed in
  // through length, which returns the real size. The output block is copied and freed on success;
  // on failure an empty string comes back.
  Bytes gunzip_buffer(const Bytes &packed, size_t expected, int *result, uint64_t limit = UINT64_MAX) {
    uint8_t *out = nullptr;
    size_t length = expected;
    *result = pemu_gunzip_buffer_limited(packed.data(), packed.size(), &out, &length, limit);
    Bytes data;
    if (*result == 0) {
      EXPECT_NE(nullptr, out);
      data.assign(reinterpret_cast<char *>(out), length);
      pemu_mem_free(out);
    }
    return data;
  }

  std::string dir_;
};

// Text-like data mixed with stretches of noise, so that inflate meets both
// long matches and literal runs.
Bytes random_payload(size_t size, uint32_t seed) {
  static const char *words[] = {"<File ", "TOI=\"", "Content-Location=\"", "http://", "esg/", ".xml\" ",
                                "Content-Length=\"", "/>\n", "gzip", "FDT-Instance "};
  // A fixed seed makes the payload the same on each run.
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    // About one round in four adds up to 199 random bytes; the others add a word and a number.
    if (rng() % 4 == 0) {
      for (int i = 0, n = static_cast<int>(rng() % 200); i < n; ++i) out.push_back(static_cast<char>(rng()));
    } else {
      // The divisor must equal the number of words above.
      out += words[rng() % 10];
      out += std::to_string(rng() % 100000);
    }
  }
  // The last piece may run past the requested size, so the excess is cut off.
  out.resize(size);
  return out;
}

// Computes the gzip CRC bit by bit, apart from the code under test, for the header checksum that
// the gzip command does not write here.
uint32_t crc32_of(const Bytes &data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

TEST_F(Gunzip, FileWithStoredNameIsRestoredAndTheCompressedFileRemoved) {
  const Bytes content = "<FDT-Instance Expires=\"1\"/>\n";
  write_file(path("data.xml"), content);
  run("gzip '" + path("data.xml") + "'");  // stores the name in the header
  ASSERT_TRUE(exists(path("data.xml.gz")));
  ASSERT_FALSE(exists(path("data.xml")));

  // The path is rewritten in place, so the call gets a writable buffer. The std::string keeps its
  // old size after the text is shortened, hence the comparison by C string below.
  std::string name = path("data.xml.gz");
  ASSERT_EQ(0, pemu_gunzip_file(name.data()));
  EXPECT_STREQ(path("data.xml").c_str(), name.c_str());
  EXPECT_EQ(content, read_file(path("data.xml")));
  EXPECT_FALSE(exists(path("data.xml.gz")));
  EXPECT_EQ("data.xml\n", run("ls '" + dir_ + "'"));
}

TEST_F(Gunzip, NamesThatTheFileLayerRepairs) {
  // Opening turns "#" into "_"; the output and the removal must follow.
  write_file(path("a_b.xml.gz"), gzip("repaired"));
  // The caller's path keeps its "#" after the call, while the files on disk carry "_".
  std::string name = path("a#b.xml.gz");
  ASSERT_EQ(0, pemu_gunzip_file(name.data()));
  EXPECT_STREQ(path("a#b.xml").c_str(), name.c_str());
  EXPECT_EQ("a_b.xml\n", run("ls '" + dir_ + "'"));
  EXPECT_EQ("repaired", read_file(path("a_b.xml")));
}

TEST_F(Gunzip, RandomTenMegabytesMatchGzip) {
  const Bytes payload = random_payload(10 * 1024 * 1024, 1234);
  write_file(path("payload.bin"), payload);
  run("gzip -k '" + path("payload.bin") + "'");
  const Bytes reference = run("gzip -dc '" + path("payload.bin.gz") + "'");
  // Confirms the reference itself before anything is compared with it.
  ASSERT_EQ(payload, reference);
  const Bytes packed = read_file(path("payload.bin.gz"));

  // The expected size is only a hint: unknown, exact, far too small and one too large must all
  // give the same output.
  for (size_t expected : {size_t{0}, payload.size(), size_t{1000}, payload.size() + 1}) {
    int result = -1;
    // EXPECT_TRUE on a comparison keeps a mismatch from printing megabytes of data.
    EXPECT_TRUE(reference == gunzip_buffer(packed, expected, &result)) << expected;
    EXPECT_EQ(0, result);
  }

  // Removes the original, so that the file read below can only have come from the unpacker.
  std::remove(path("payload.bin").c_str());
  std::string name = path("payload.bin.gz");
  ASSERT_EQ(0, pemu_gunzip_file(name.data()));
  EXPECT_TRUE(reference == read_file(path("payload.bin")));
}

TEST_F(Gunzip, MemberWithEveryHeaderOption) {
  const Bytes content = random_payload(100000, 7);
  const Bytes plain = gzip(content);
  // A gzip header without options takes 10 bytes and the trailer 8, so anything longer than 18 has
  // deflate data between them.
  ASSERT_GT(plain.size(), 18u);
  // Same deflate data and trailer behind a header with FTEXT, FHCRC,
  // FEXTRA, FNAME and FCOMMENT set.
  Bytes header("\x1f\x8b\x08\x1f\x00\x00\x00\x00\x00\x03", 10);
  // The extra field has length 6, low byte first: subfield AB, its own length 2, then "xy". The
  // literal is split before "AB" because A and B would otherwise be read as hex digits of the
  // escape. The explicit count keeps the zero bytes.
  header += Bytes("\x06\x00" "AB\x02\x00xy", 8);
  header += Bytes("name.xml\0", 9);
  header += Bytes("a comment\0", 10);
  // The header checksum is the low 16 bits of the CRC over all header bytes before it, so it must
  // be computed after the optional fields are added.
  const uint32_t header_crc = crc32_of(header);
  header.push_back(static_cast<char>(header_crc & 0xFF));
  header.push_back(static_cast<char>((header_crc >> 8) & 0xFF));
  const Bytes member = header + plain.substr(10);

  int result = -1;
  EXPECT_TRUE(content == gunzip_buffer(member, 0, &result));
  EXPECT_EQ(0, result);

  Bytes bad_header_crc = member;
  // Flips one bit in the last header byte, the high half of the checksum, and leaves the
  // compressed data intact.
  bad_header_crc[header.size() - 1] = static_cast<char>(bad_header_crc[header.size() - 1] ^ 1);
  gunzip_buffer(bad_header_crc, 0, &result);
  EXPECT_EQ(1, result);

  write_file(path("opts.xml.gz"), member);
  std::string name = path("opts.xml.gz");
  ASSERT_EQ(0, pemu_gunzip_file(name.data()));
  EXPECT_TRUE(content == read_file(path("opts.xml")));
}

TEST_F(Gunzip, ExactExpectedSizeIsOneAllocationOfThatSize) {
  const Bytes content = random_payload(300000, 3);
  const Bytes packed = gzip(content);
  uint64_t blocks_before = 0, bytes_before = 0, blocks_after = 0, bytes_after = 0;
  pemu_mem_usage(&blocks_before, &bytes_before);
  uint8_t *out = nullptr;
  size_t length = content.size();
  ASSERT_EQ(0, pemu_gunzip_buffer(packed.data(), packed.size(), &out, &length));
  pemu_mem_usage(&blocks_after, &bytes_after);
  // One more block, with exactly content.size() more bytes, shows that a correct hint leaves no
  // spare room or second buffer behind.
  EXPECT_EQ(blocks_before + 1, blocks_after);
  EXPECT_EQ(bytes_before + content.size(), bytes_after);
  EXPECT_EQ(content.size(), length);
  EXPECT_EQ(0, std::memcmp(out, content.data(), length));
  pemu_mem_free(out);

  // An empty member still hands out a buffer to free.
  const Bytes empty = gzip("");
  out = nullptr;
  length = 0;
  ASSERT_EQ(0, pemu_gunzip_buffer(empty.data(), empty.size(), &out, &length));
  EXPECT_EQ(0u, length);
  EXPECT_NE(nullptr, out);
  pemu_mem_free(out);
}

TEST_F(Gunzip, HostileExpectedSizeIsNotAllocated) {
  const Bytes packed = gzip("small");
  uint64_t blocks = 0, bytes_before = 0, bytes_peak = 0;
  pemu_mem_usage(&blocks, &bytes_before);
  uint8_t *out = nullptr;
  // Announces 4 GiB for a member that holds 5 bytes; the block left afterwards must account for
  // just those 5.
  size_t length = size_t{4} << 30;
  ASSERT_EQ(0, pemu_gunzip_buffer(packed.data(), packed.size(), &out, &length));
  pemu_mem_usage(&blocks, &bytes_peak);
  EXPECT_EQ(5u, length);
  EXPECT_EQ(bytes_before + 5, bytes_peak);
  pemu_mem_free(out);
}

TEST_F(Gunzip, RefusesBadNamesAndHeaders) {
  const Bytes packed = gzip("content");
  // The whole path text must be longer than 4 bytes and end in "." and two
  // characters, so these are taken relative to the scratch directory.
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, chdir(dir_.c_str()));
  // "a.gz" is only 4 characters long, "archive" has no dot, "name.g" has one character after it,
  // and "missing.gz" is a valid name without a file.
  for (const char *name : {"a.gz", "archive", "name.g", "missing.gz"}) {
    std::string p = name;
    if (p != "missing.gz") write_file(p, packed);
    EXPECT_EQ(1, pemu_gunzip_file(p.data())) << name;
    // Compares the whole string, so a refused call must not have changed the path.
    EXPECT_EQ(name, p);
  }
  std::string good = "ab.gz";
  write_file(good, packed);
  EXPECT_EQ(0, pemu_gunzip_file(good.data()));
  EXPECT_STREQ("ab", good.c_str());
  // The working directory belongs to the whole process, so it is restored before the later checks
  // and TearDown use dir_.
  ASSERT_EQ(0, chdir(cwd));
  EXPECT_TRUE(exists(path("a.gz")));

  // Each case breaks one header rule; the hand-made headers carry explicit lengths because they
  // contain, or could contain, zero bytes.
  struct Case {
    const char *what;
    Bytes data;
  } cases[] = {
      {"empty", ""},
      {"first byte", "\x1e" + packed.substr(1)},
      {"second byte", "\x1f\x8c" + packed.substr(2)},
      {"method", Bytes("\x1f\x8b\x07", 3) + packed.substr(3)},
      {"reserved flag", Bytes("\x1f\x8b\x08\x20", 4) + packed.substr(4)},
      {"header only", packed.substr(0, 10)},
      {"name never ends", Bytes("\x1f\x8b\x08\x08\0\0\0\0\0\3abc", 13)},
      {"extra longer than data", Bytes("\x1f\x8b\x08\x04\0\0\0\0\0\3\xff\xff", 12)},
  };
  for (const Case &c : cases) {
    int result = -1;
    gunzip_buffer(c.data, 0, &result);
    EXPECT_EQ(1, result) << c.what;
  }
}

TEST_F(Gunzip, DamagedStreamsFailAndKeepTheCompressedFile) {
  const Bytes content = random_payload(200000, 11);
  const Bytes packed = gzip(content);
  const size_t n = packed.size();
  // Returns a copy with one byte changed. The last 8 bytes are the CRC (n - 8 to n - 5) and the
  // length (n - 4 to n - 1), so n - 6 damages the CRC and n - 2 the length.
  auto flipped = [&](size_t at) {
    Bytes b = packed;
    b[at] = static_cast<char>(b[at] ^ 0x55);
    return b;
  };
  struct Case {
    const char *what;
    Bytes data;
  } cases[] = {
      {"cut in the deflate data", packed.substr(0, n / 2)},
      {"cut before the trailer", packed.substr(0, n - 8)},
      {"cut in the trailer", packed.substr(0, n - 3)},
      {"deflate data changed", flipped(n / 2)},
      {"CRC changed", flipped(n - 6)},
      {"length changed", flipped(n - 2)},
  };
  // An unpacked file from an earlier run is already in place, and a failed attempt must not
  // replace or truncate it.
  write_file(path("data.xml"), "old version");
  for (const Case &c : cases) {
    int result = -1;
    gunzip_buffer(c.data, 0, &result);
    EXPECT_EQ(1, result) << c.what;

    write_file(path("data.xml.gz"), c.data);
    std::string name = path("data.xml.gz");
    EXPECT_EQ(1, pemu_gunzip_file(name.data())) << c.what;
    EXPECT_EQ(path("data.xml.gz"), name);
    EXPECT_TRUE(c.data == read_file(path("data.xml.gz"))) << c.what;
    EXPECT_EQ("old version", read_file(path("data.xml"))) << c.what;
    // The exact listing also rules out a leftover temporary file.
    EXPECT_EQ("data.xml\ndata.xml.gz\n", run("ls '" + dir_ + "'")) << c.what;
  }
}

TEST_F(Gunzip, FollowingMembersAreJoinedAndOtherTrailingBytesIgnored) {
  const Bytes a = gzip("first part, ");
  const Bytes b = gzip("second part");
  int result = -1;
  EXPECT_EQ("first part, second part", gunzip_buffer(a + b, 0, &result));
  EXPECT_EQ(0, result);
  write_file(path("joined.gz"), a + b);
  // The gzip command joins the members too, which confirms the expected text.
  EXPECT_EQ("first part, second part", run("gzip -dc '" + path("joined.gz") + "'"));

  // Zero padding and a lone first magic byte do not begin a member, so they are ignored.
  EXPECT_EQ("first part, ", gunzip_buffer(a + Bytes(100, '\0'), 0, &result));
  EXPECT_EQ(0, result);
  EXPECT_EQ("first part, ", gunzip_buffer(a + "\x1f", 0, &result));
  EXPECT_EQ(0, result);
  // Here the second member has a valid header but lacks its last byte, so the whole input fails
  // instead of returning just the first part.
  gunzip_buffer(a + b.substr(0, b.size() - 1), 0, &result);
  EXPECT_EQ(1, result);
}

TEST_F(Gunzip, BombStopsAtTheLimit) {
  // Made in a shell pipe, so the 256 MiB are never held in the test's memory.
  const Bytes bomb = run("head -c 268435456 /dev/zero | gzip -c -n");  // 256 MiB of zeros
  ASSERT_LT(bomb.size(), 300000u);
  int result = -1;
  // The huge expected size must not override the 1 MiB limit. The result 28 sets this case apart
  // from damaged data, which gives 1.
  gunzip_buffer(bomb, size_t{1} << 40, &result, 1 << 20);
  EXPECT_EQ(28, result);

  write_file(path("bomb.bin.gz"), bomb);
  std::string name = path("bomb.bin.gz");
  EXPECT_EQ(28, pemu_gunzip_file_limited(name.data(), 1 << 20));
  EXPECT_EQ("bomb.bin.gz\n", run("ls '" + dir_ + "'"));

  // Exactly at the limit is allowed.
  const Bytes mib = gzip(Bytes(1 << 20, 'z'));
  // Exactly 1048576 bytes against a limit of 1048576: the limit itself is still accepted.
  EXPECT_EQ(size_t{1} << 20, gunzip_buffer(mib, 0, &result, 1 << 20).size());
  EXPECT_EQ(0, result);
}

TEST_F(Gunzip, FullDiskFailsAndKeepsTheCompressedFile) {
  const Bytes packed = gzip(random_payload(500000, 5));
  write_file(path("big.dat.gz"), packed);
  std::string name = path("big.dat.gz");
  // Arranged just before the call, so that the write of the unpacked file is the one to fail and
  // not the test's own setup.
  pemu_file_fail_next_write(ENOSPC, 100);
  EXPECT_EQ(46, pemu_gunzip_file(name.data()));
  // Resets the injected failure, so that it cannot reach a later test.
  pemu_file_fail_next_write(0, 0);
  EXPECT_EQ("big.dat.gz\n", run("ls '" + dir_ + "'"));
}

}  // namespace
