// The built-in output's file playback: pace, seek, pause, growing files,
// files past 4 GiB.
#include "layers/paced_file_reader.h"
#include "layers/ts_timeline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "zemta/zemta.h"

namespace {

using namespace std::chrono_literals;

constexpr uint16_t kClockPid = 0x100;
constexpr uint64_t kTicksPerSecond = 90000;
constexpr uint64_t kWrap = uint64_t{1} << 33;

std::vector<uint8_t> pcrPacket(uint64_t pcr) {
  std::vector<uint8_t> packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = kClockPid >> 8;
  packet[2] = kClockPid & 0xFF;
  packet[3] = 0x20;
  packet[4] = 183;
  packet[5] = 0x10;
  pcr %= kWrap;
  packet[6] = static_cast<uint8_t>(pcr >> 25);
  packet[7] = static_cast<uint8_t>(pcr >> 17);
  packet[8] = static_cast<uint8_t>(pcr >> 9);
  packet[9] = static_cast<uint8_t>(pcr >> 1);
  packet[10] = static_cast<uint8_t>((pcr & 1) << 7 | 0x7E);
  packet[11] = 0;
  return packet;
}

std::vector<uint8_t> payloadPacket() {
  std::vector<uint8_t> packet(188, 0xAB);
  packet[0] = 0x47;
  packet[1] = 0x01;
  packet[2] = 0x01;
  packet[3] = 0x10;
  return packet;
}

// Stream from first to last (exclusive) tenth of a second: a PCR each
// tenth, followed by payload.
std::vector<uint8_t> stream(uint64_t base, int firstTenth, int lastTenth, int payloadPerTenth = 4) {
  std::vector<uint8_t> bytes;
  for (int tenth = firstTenth; tenth < lastTenth; ++tenth) {
    const std::vector<uint8_t> clock = pcrPacket(base + uint64_t(tenth) * kTicksPerSecond / 10);
    bytes.insert(bytes.end(), clock.begin(), clock.end());
    for (int i = 0; i < payloadPerTenth; ++i) {
      const std::vector<uint8_t> payload = payloadPacket();
      bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
  }
  return bytes;
}

void writeAt(const std::string &path, int64_t offset, const std::vector<uint8_t> &bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::pwrite(fd, bytes.data(), bytes.size(), offset));
  ::close(fd);
}

void append(const std::string &path, const std::vector<uint8_t> &bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
  ::close(fd);
}

// The reader's reports, awaited.
class Reports {
 public:
  terracast::PacedFileReader::Report sink() {
    return [this](uint32_t event) {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(event);
      wake_.notify_all();
    };
  }
  bool waitFor(uint32_t event, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> hold(mutex_);
    return wake_.wait_for(hold, limit, [&] { return countLocked(event) > 0; });
  }
  int count(uint32_t event) {
    std::lock_guard<std::mutex> hold(mutex_);
    return countLocked(event);
  }

 private:
  int countLocked(uint32_t event) const {
    int n = 0;
    for (uint32_t each : events_) n += each == event;
    return n;
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint32_t> events_;
};

// Polls the reader's position until it reaches at least seconds.
bool reaches(const terracast::PacedFileReader &reader, uint32_t seconds, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (reader.position() < seconds) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A growing file's data may come to the reader in pieces.
bool lasts(const terracast::PacedFileReader &reader, uint32_t seconds, std::chrono::seconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (reader.duration() != seconds) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(PacedFileReaderTest, FinishedFileKnowsItsLengthAndEndsOnceAfterASeekToItsEnd) {
  // Clock bases at zero and a few seconds before the 33-bit PCR wraps.
  for (uint64_t base : {uint64_t{0}, kWrap - 3 * kTicksPerSecond}) {
    SCOPED_TRACE(base);
    ScratchFolder folder;
    const std::string path = folder.path("ten.ts");
    writeAt(path, 0, stream(base, 0, 101));
    Reports reports;
    terracast::PacedFileReader reader(reports.sink());
    ASSERT_TRUE(reader.open(path, false));
    EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_STARTED));
    EXPECT_EQ(10u, reader.duration());
    reader.seek(9);
    EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
    EXPECT_EQ(10u, reader.position());
    reader.close();
    EXPECT_EQ(1, reports.count(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
    EXPECT_EQ(0, reports.count(ZEMTA_PLAYER_EVENT_FAILED));
  }
}

TEST(PacedFileReaderTest, PauseHoldsTheSeekedPositionAndPlayOnContinuesAtPace) {
  ScratchFolder folder;
  const std::string path = folder.path("twenty.ts");
  writeAt(path, 0, stream(1000, 0, 201));
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, false));
  reader.pause(true);
  reader.seek(5);
  ASSERT_TRUE(reaches(reader, 5));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(5u, reader.position());
  const auto resumed = std::chrono::steady_clock::now();
  reader.pause(false);
  ASSERT_TRUE(reaches(reader, 7));
  // Read at the clock's pace, not at the disk's.
  EXPECT_GE(std::chrono::steady_clock::now() - resumed, 1500ms);
  EXPECT_EQ(0, reports.count(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
}

TEST(PacedFileReaderTest, GrowingFileWaitsAtItsEndUntilFinished) {
  ScratchFolder folder;
  const std::string path = folder.path("growing.ts");
  writeAt(path, 0, stream(0, 0, 20));
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, true));
  reader.seek(60);
  ASSERT_TRUE(reaches(reader, 1));
  EXPECT_FALSE(reports.waitFor(ZEMTA_PLAYER_EVENT_END_OF_MEDIA, 500ms));
  append(path, stream(0, 20, 41));
  EXPECT_TRUE(lasts(reader, 4));
  ASSERT_TRUE(reaches(reader, 3));
  EXPECT_EQ(0, reports.count(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
  reader.finished();
  EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
  EXPECT_EQ(4u, reader.position());
}

// The reader stores its position at every PCR it plays; a seek that comes
// between the reader's wake-up and that store must still stand after it.
TEST(PacedFileReaderTest, SeekPositionStandsAgainstThePositionTheReaderIsAboutToStore) {
  ScratchFolder folder;
  const std::string path = folder.path("dense.ts");
  // A PCR in every other packet: the reader stores its position often.
  writeAt(path, 0, stream(0, 0, 301, 1));
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, false));
  ASSERT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_STARTED));
  int behind = 0;
  for (int i = 0; i < 4000; ++i) {
    const uint32_t target = i % 2 ? 25u : 5u;
    reader.seek(target);
    const uint32_t now = reader.position();
    // Playing on from the seek only moves the position forward from it.
    if (now < target || now > target + 1) ++behind;
  }
  EXPECT_EQ(0, behind);
}

TEST(PacedFileReaderTest, FileThatStartsEmptyWhileGrowingStartsAtItsFirstPacket) {
  ScratchFolder folder;
  const std::string path = folder.path("late.ts");
  writeAt(path, 0, {});
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, true));
  EXPECT_FALSE(reports.waitFor(ZEMTA_PLAYER_EVENT_STARTED, 200ms));
  append(path, stream(500, 0, 21));
  EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_STARTED));
  EXPECT_TRUE(lasts(reader, 2));
}

TEST(PacedFileReaderTest, EmptyOrMissingFileFails) {
  ScratchFolder folder;
  Reports reports;
  terracast::PacedFileReader missing(reports.sink());
  EXPECT_FALSE(missing.open(folder.path("absent.ts"), false));
  const std::string path = folder.path("empty.ts");
  writeAt(path, 0, std::vector<uint8_t>(100, 0));
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, false));
  EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_FAILED));
  EXPECT_EQ(0, reports.count(ZEMTA_PLAYER_EVENT_STARTED));
}

TEST(PacedFileReaderTest, StreamPastFourGibibytesSeeksAndEnds) {
  ScratchFolder folder;
  const std::string path = folder.path("big.ts");
  // Six seconds of stream that begin past 4 GiB; before them lies a hole.
  const int64_t far = (int64_t{4} << 30) / 188 * 188 + 188 * 1000;
  writeAt(path, 0, {});
  const std::vector<uint8_t> bytes = stream(0, 0, 61);
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const bool written = ::pwrite(fd, bytes.data(), bytes.size(), far) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written) GTEST_SKIP() << "no sparse file of 4 GiB here";
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, false));
  EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_STARTED));
  EXPECT_EQ(6u, reader.duration());
  reader.pause(true);
  reader.seek(4);
  EXPECT_EQ(4u, reader.position());
  reader.pause(false);
  EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
  EXPECT_EQ(6u, reader.position());
}

TEST(PacedFileReaderTest, ClockThatRestartsKeepsPositionAndLengthGoing) {
  ScratchFolder folder;
  const std::string path = folder.path("looped.ts");
  // Three seconds, then the clock starts over for three more, as at a splice.
  std::vector<uint8_t> bytes = stream(90000, 0, 30);
  const std::vector<uint8_t> again = stream(90000, 0, 31);
  bytes.insert(bytes.end(), again.begin(), again.end());
  writeAt(path, 0, bytes);
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, false));
  EXPECT_EQ(6u, reader.duration());
  reader.seek(2);
  ASSERT_TRUE(reaches(reader, 4));
  EXPECT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
  EXPECT_GE(reader.position(), 5u);
}

TEST(PacedFileReaderTest, ARestartAtAnotherRateLastsItsRunsAndSeeksIntoTheRightOne) {
  ScratchFolder folder;
  const std::string path = folder.path("restarted.ts");
  // Four seconds, then a new start of the clock at three times the bytes
  // for four more: the first run's byte rate would make it ten.
  std::vector<uint8_t> bytes = stream(3600 * kTicksPerSecond, 0, 40);
  const std::vector<uint8_t> again = stream(0, 0, 41, 14);
  bytes.insert(bytes.end(), again.begin(), again.end());
  writeAt(path, 0, bytes);
  Reports reports;
  terracast::PacedFileReader reader(reports.sink());
  ASSERT_TRUE(reader.open(path, false));
  EXPECT_EQ(8u, reader.duration());
  // Five seconds in is a second into the second run.
  reader.seek(5);
  EXPECT_EQ(5u, reader.position());
  ASSERT_TRUE(reports.waitFor(ZEMTA_PLAYER_EVENT_END_OF_MEDIA));
  EXPECT_EQ(7u, reader.position());
}

}  // namespace

// ---- The clock's runs in a file -------------------------------------------------

namespace {

terracast::TsTimeline timelineOf(const std::string &path) {
  terracast::TsTimeline timeline;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return timeline;
  timeline.extend(fd, ::lseek(fd, 0, SEEK_END));
  ::close(fd);
  return timeline;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const auto &part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

constexpr uint64_t kHour = 3600 * kTicksPerSecond;

}  // namespace

TEST(TsTimelineTest, RunsAreTheClockBetweenItsRestartsAndJumpsAndGoOnOverItsWrap) {
  // stream() gives a clock every tenth; 12 MiB and more are probed, not read whole.
  const int kLong = 14000;
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> runTenths;
    bool irregular;
  } cases[] = {
      {"plain", stream(kHour, 0, 30), {29}, false},
      {"over the wrap", stream(kWrap - kTicksPerSecond, 0, 30), {29}, true},
      {"restart back", joined({stream(kHour, 0, 30), stream(0, 0, 31)}), {29, 30}, true},
      {"restart to the same clock", joined({stream(kHour, 0, 30), stream(kHour, 0, 31)}), {29, 30}, true},
      {"jump forward", joined({stream(0, 0, 30), stream(kHour, 0, 20)}), {29, 19}, true},
      {"long over the wrap", stream(kWrap - 600 * kTicksPerSecond, 0, kLong), {kLong - 1}, true},
      {"long with a restart", joined({stream(kHour, 0, kLong), stream(0, 0, kLong)}), {kLong - 1, kLong - 1}, true},
  };
  ScratchFolder folder;
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    const std::string path = folder.path("runs.ts");
    ::unlink(path.c_str());
    writeAt(path, 0, each.bytes);
    const terracast::TsTimeline timeline = timelineOf(path);
    ASSERT_EQ(each.runTenths.size(), timeline.runs().size());
    uint64_t total = 0;
    for (size_t i = 0; i < each.runTenths.size(); ++i) {
      EXPECT_EQ(each.runTenths[i] * kTicksPerSecond / 10, timeline.runs()[i].ticks);
      total += each.runTenths[i] * kTicksPerSecond / 10;
    }
    EXPECT_EQ(total, timeline.ticks());
    EXPECT_EQ(each.irregular, timeline.irregular());
  }
}

TEST(TsTimelineTest, AGrowingFileIsReadOnWhereItStoppedAndSplitsAtItsRestart) {
  ScratchFolder folder;
  const std::string path = folder.path("growing.ts");
  const std::vector<uint8_t> first = stream(kHour, 0, 30);
  writeAt(path, 0, first);
  // Half a packet more: read once it is whole.
  const std::vector<uint8_t> second = stream(0, 0, 20);
  writeAt(path, first.size(), std::vector<uint8_t>(second.begin(), second.begin() + 94));
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  terracast::TsTimeline timeline;
  timeline.extend(fd, ::lseek(fd, 0, SEEK_END));
  EXPECT_EQ(1u, timeline.runs().size());
  writeAt(path, first.size(), second);
  timeline.extend(fd, ::lseek(fd, 0, SEEK_END));
  ::close(fd);
  ASSERT_EQ(2u, timeline.runs().size());
  EXPECT_EQ(static_cast<int64_t>(first.size()), timeline.runs()[1].offset);
  EXPECT_EQ((29 + 19) * kTicksPerSecond / 10, timeline.ticks());
}

TEST(TsTimelineTest, SeekPlacesAndAPlayersClockFollowTheRunsInFileOrder) {
  ScratchFolder folder;
  const std::string path = folder.path("twice.ts");
  // The same three seconds twice, as when an encoder starts over.
  const std::vector<uint8_t> once = stream(kHour, 0, 30);
  writeAt(path, 0, joined({once, once}));
  const terracast::TsTimeline timeline = timelineOf(path);
  ASSERT_EQ(2u, timeline.runs().size());
  const uint64_t run = 29 * kTicksPerSecond / 10;
  EXPECT_EQ(0, timeline.offsetAt(0));
  EXPECT_EQ(static_cast<int64_t>(once.size()), timeline.offsetAt(run + kTicksPerSecond / 100));
  // A second into the second run: a third of its bytes, within a packet.
  EXPECT_NEAR(static_cast<double>(once.size() + once.size() / 3),
              static_cast<double>(timeline.offsetAt(run + kTicksPerSecond)), 188 * 5);

  // Played through: each clock value twice, the position going on.
  terracast::TsTimeline::Follow follow;
  uint64_t played = 0, last = 0;
  for (int pass = 0; pass < 2; ++pass)
    for (int tenth = 0; tenth < 30; ++tenth) {
      ASSERT_TRUE(timeline.follow(&follow, kHour + uint64_t(tenth) * kTicksPerSecond / 10, &played));
      if (pass + tenth > 0) {
        EXPECT_GE(played, last) << pass << " " << tenth;
      }
      last = played;
    }
  EXPECT_EQ(2 * run, played);
  // A clock no run holds tells nothing.
  EXPECT_FALSE(timeline.follow(&follow, 0, &played));

  // Into the second run by a seek: the same clock is its second second.
  timeline.followFrom(&follow, run + kTicksPerSecond);
  ASSERT_TRUE(timeline.follow(&follow, kHour + kTicksPerSecond, &played));
  EXPECT_EQ(run + kTicksPerSecond, played);
}

TEST(TsTimelineTest, AfterASeekThePlayersOldPlaceIsNotTakenForTheNewOne) {
  ScratchFolder folder;
  const std::string path = folder.path("restarted.ts");
  writeAt(path, 0, joined({stream(kHour, 0, 30), stream(0, 0, 30)}));
  const terracast::TsTimeline timeline = timelineOf(path);
  ASSERT_EQ(2u, timeline.runs().size());
  terracast::TsTimeline::Follow follow;
  uint64_t played = 0;
  ASSERT_TRUE(timeline.follow(&follow, 2 * kTicksPerSecond, &played));
  EXPECT_EQ(timeline.runs()[1].before + 2 * kTicksPerSecond, played);
  timeline.followFrom(&follow, kTicksPerSecond);
  // Still the second run's clock: the seek has not landed yet.
  EXPECT_FALSE(timeline.follow(&follow, 2 * kTicksPerSecond + kTicksPerSecond / 10, &played));
  ASSERT_TRUE(timeline.follow(&follow, kHour + kTicksPerSecond, &played));
  EXPECT_EQ(kTicksPerSecond, played);
}

TEST(TsTimelineTest, ASeekThatLandsPastTheEndOfItsRunIsFoundInTheNextOne) {
  ScratchFolder folder;
  const std::string path = folder.path("thrice.ts");
  // The same clock three times: the player's clock alone cannot tell the runs apart.
  const std::vector<uint8_t> once = stream(kHour, 0, 30);
  writeAt(path, 0, joined({once, once, once}));
  const terracast::TsTimeline timeline = timelineOf(path);
  ASSERT_EQ(3u, timeline.runs().size());
  const uint64_t run = 29 * kTicksPerSecond / 10;
  terracast::TsTimeline::Follow follow;
  uint64_t played = 0;
  // Asked for near the first run's end, shown from the next keyframe, in the second run.
  timeline.followFrom(&follow, run - kTicksPerSecond / 10);
  ASSERT_TRUE(timeline.follow(&follow, kHour + kTicksPerSecond / 5, &played));
  EXPECT_EQ(run + kTicksPerSecond / 5, played);
  // Played on, it stays there.
  ASSERT_TRUE(timeline.follow(&follow, kHour + kTicksPerSecond, &played));
  EXPECT_EQ(run + kTicksPerSecond, played);
}
