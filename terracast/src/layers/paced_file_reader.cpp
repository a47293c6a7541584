// Reads a transport stream file at the pace of its PCR.
#include "layers/paced_file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/zemta.h"

namespace terracast {
namespace {

constexpr int64_t kPacket = 188;
constexpr uint64_t kPcrTicksPerSecond = 90000;
constexpr uint64_t kPcrWrap = uint64_t{1} << 33;
constexpr int64_t kBlockPackets = 348;  // 64 KiB and a little
// How far a seek or the tail looks for a PCR.
constexpr int64_t kPcrSearchBytes = int64_t{4} << 20;
// A PCR further than this from the pace starts a new one.
constexpr uint64_t kPcrJump = 2 * kPcrTicksPerSecond;
constexpr auto kGrowPoll = std::chrono::milliseconds(50);
constexpr auto kFirstDataLimit = std::chrono::seconds(5);

bool readPcr(const uint8_t *packet, uint64_t *pcr) {
  if (packet[0] != 0x47 || (packet[3] & 0x20) == 0) return false;
  const uint8_t length = packet[4];
  if (length < 7 || (packet[5] & 0x10) == 0) return false;
  const uint8_t *p = packet + 6;
  *pcr = (uint64_t{p[0]} << 25) | (uint64_t{p[1]} << 17) | (uint64_t{p[2]} << 9) | (uint64_t{p[3]} << 1) |
         (p[4] >> 7);
  return true;
}

int pidOf(const uint8_t *packet) { return ((packet[1] & 0x1F) << 8) | packet[2]; }

}  // namespace

PacedFileReader::PacedFileReader(Report report) : report_(std::move(report)) {}

PacedFileReader::~PacedFileReader() { close(); }

bool PacedFileReader::open(const std::string &path, bool growing) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  growing_ = growing;
  findClock(0);
  thread_ = std::thread(&PacedFileReader::run, this);
  return true;
}

void PacedFileReader::close() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    quit_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void PacedFileReader::pause(bool paused) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (paused == paused_) return;
  paused_ = paused;
  if (paused) {
    pausedAt_ = Clock::now();
  } else {
    anchorTime_ += Clock::now() - pausedAt_;
  }
  wake_.notify_all();
}

void PacedFileReader::seek(uint32_t seconds) {
  int64_t runOffset = 0;
  uint64_t runTicks = 0;
  if (runsAt(uint64_t{seconds} * kPcrTicksPerSecond, &runOffset, &runTicks)) {
    std::lock_guard<std::mutex> hold(mutex_);
    position_.store(static_cast<uint32_t>(runTicks / kPcrTicksPerSecond));
    seekPending_ = true;
    seekOffset_ = runOffset;
    seekPlayed_ = runTicks;
    wake_.notify_all();
    return;
  }
  const uint64_t rate = byteRate();
  const int64_t first = firstOffset_.load();
  int64_t offset = first;
  if (rate > 0) {
    const int64_t whole = (fileSize() - first) / kPacket * kPacket;
    offset = first + std::min<int64_t>(static_cast<int64_t>(seconds * rate) / kPacket * kPacket, whole);
  }
  uint64_t played = rate > 0 ? static_cast<uint64_t>(offset - first) * kPcrTicksPerSecond / rate : 0;
  // Short of the end the packet boundary is no reason to show a second less.
  if (played / kPcrTicksPerSecond + 1 == seconds && offset - first + kPacket * 2 > static_cast<int64_t>(seconds * rate))
    played = uint64_t{seconds} * kPcrTicksPerSecond;
  std::lock_guard<std::mutex> hold(mutex_);
  position_.store(static_cast<uint32_t>(played / kPcrTicksPerSecond));
  seekPending_ = true;
  seekOffset_ = offset;
  seekPlayed_ = played;
  wake_.notify_all();
}

void PacedFileReader::finished() {
  std::lock_guard<std::mutex> hold(mutex_);
  growing_ = false;
  wake_.notify_all();
}

// Chooses the PID of the first PCR from offset on as the clock, once.
void PacedFileReader::findClock(int64_t offset) {
  if (pcrPid_.load() >= 0) return;
  const Pcr first = firstPcrFrom(offset, kPcrSearchBytes);
  uint8_t packet[kPacket];
  if (first.offset >= 0 && tsReadAt(fd_, first.offset, packet, kPacket) == kPacket) {
    firstOffset_.store(first.offset);
    pcrPid_.store(pidOf(packet));
  }
}

// Where the clock breaks or wraps: the place of played ticks by the runs
// (the end past them) and the ticks there; false for a steady clock.
bool PacedFileReader::runsAt(uint64_t played, int64_t *offset, uint64_t *ticks) const {
  std::lock_guard<std::mutex> hold(timelineMutex_);
  timeline_.extend(fd_, fileSize());
  if (!timeline_.irregular()) return false;
  *ticks = std::min(played, timeline_.ticks());
  *offset = timeline_.offsetAt(*ticks);
  return *offset >= 0;
}

uint32_t PacedFileReader::duration() const {
  int64_t end = 0;
  uint64_t ticks = 0;
  if (runsAt(UINT64_MAX, &end, &ticks))
    return static_cast<uint32_t>((ticks + kPcrTicksPerSecond / 2) / kPcrTicksPerSecond);
  const uint64_t rate = byteRate();
  if (rate == 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(fileSize() - firstOffset_.load());
  return static_cast<uint32_t>((bytes + rate / 2) / rate);
}

int64_t PacedFileReader::fileSize() const {
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  return end < 0 ? 0 : static_cast<int64_t>(end);
}

// The first PCR of the clock's PID (any PID while none is chosen) in the
// limit bytes of data from offset; holes of a sparse file are skipped.
PacedFileReader::Pcr PacedFileReader::firstPcrFrom(int64_t offset, int64_t limit) const {
  const off_t data = ::lseek(fd_, static_cast<off_t>(offset), SEEK_DATA);
  if (data >= 0 && data > offset) offset = data;
  const int clockPid = pcrPid_.load();
  std::vector<uint8_t> buffer(static_cast<size_t>(kBlockPackets * kPacket));
  for (const int64_t end = offset + limit; offset < end;) {
    const int64_t size = tsReadAt(fd_, offset, buffer.data(), static_cast<int64_t>(buffer.size()));
    int64_t at = tsSyncIn(buffer.data(), size, 0);
    if (at < 0) {
      if (size < static_cast<int64_t>(buffer.size())) break;
      offset += size - kPacket;
      continue;
    }
    while (at + kPacket <= size) {
      const uint8_t *packet = buffer.data() + at;
      if (packet[0] != 0x47) {
        const int64_t next = tsSyncIn(buffer.data(), size, at + 1);
        if (next < 0) break;
        at = next;
        continue;
      }
      uint64_t pcr = 0;
      if ((clockPid < 0 || pidOf(packet) == clockPid) && readPcr(packet, &pcr)) return Pcr{pcr, offset + at};
      at += kPacket;
    }
    if (size < static_cast<int64_t>(buffer.size())) break;
    offset += at > kPacket ? at : size - kPacket;
  }
  return Pcr{};
}

// Bytes per second of the file, from the PCRs of its first stretch up to
// the first break of the clock. Broadcasts restart their clock at splices,
// so times further on come from the rate, not from the clock. 0 unknown.
uint64_t PacedFileReader::byteRate() const {
  if (const uint64_t known = rate_.load()) return known;
  const int clockPid = pcrPid_.load();
  const int64_t first = firstOffset_.load();
  if (clockPid < 0 || first < 0) return 0;
  const int64_t wanted = std::min<int64_t>(kPcrSearchBytes, std::max<int64_t>(0, fileSize() - first));
  std::vector<uint8_t> buffer(static_cast<size_t>(wanted));
  const int64_t size = tsReadAt(fd_, first, buffer.data(), wanted);
  uint64_t firstPcr = 0, lastPcr = 0, ticks = 0;
  int64_t span = 0;
  bool have = false;
  for (int64_t at = 0; at + kPacket <= size; at += kPacket) {
    const uint8_t *packet = buffer.data() + at;
    uint64_t pcr = 0;
    if (packet[0] != 0x47 || pidOf(packet) != clockPid || !readPcr(packet, &pcr)) continue;
    if (!have) {
      have = true;
      firstPcr = lastPcr = pcr;
      continue;
    }
    const uint64_t step = (pcr + kPcrWrap - lastPcr) % kPcrWrap;
    if (step >= kPcrJump) break;
    lastPcr = pcr;
    ticks = (lastPcr + kPcrWrap - firstPcr) % kPcrWrap;
    span = at;
  }
  if (ticks == 0) return 0;
  const uint64_t rate = std::max<uint64_t>(1, static_cast<uint64_t>(span) * kPcrTicksPerSecond / ticks);
  // A second of clock is enough to trust the figure for good.
  if (ticks >= kPcrTicksPerSecond) rate_.store(rate);
  return rate;
}

// Shows the position played, then waits, unless told otherwise, until the
// PCR is due; false on quit or seek. The position is stored under the lock
// and not while a seek waits: that seek's position stands until it is taken.
bool PacedFileReader::waitForPcr(uint64_t pcr, uint64_t played) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (quit_ || seekPending_) return false;
  position_.store(static_cast<uint32_t>(played / kPcrTicksPerSecond));
  const uint64_t ahead = (pcr + kPcrWrap - anchorPcr_) % kPcrWrap;
  if (!anchored_ || ahead > kPcrJump + (Clock::now() - anchorTime_) / std::chrono::seconds(1) * kPcrTicksPerSecond) {
    anchored_ = true;
    anchorTime_ = paused_ ? pausedAt_ : Clock::now();
    anchorPcr_ = pcr;
  }
  for (;;) {
    if (quit_ || seekPending_) return false;
    if (paused_) {
      wake_.wait(hold, [this] { return quit_ || seekPending_ || !paused_; });
      continue;
    }
    const uint64_t ticks = (pcr + kPcrWrap - anchorPcr_) % kPcrWrap;
    const auto due = anchorTime_ + std::chrono::microseconds(ticks * 1000000 / kPcrTicksPerSecond);
    if (Clock::now() >= due) return true;
    wake_.wait_until(hold, due, [this] { return quit_ || seekPending_ || paused_; });
  }
}

// At the end of the data: waits for a growing file; false to stop reading.
bool PacedFileReader::waitForData() {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!growing_) return false;
  wake_.wait_for(hold, kGrowPoll, [this] { return quit_ || seekPending_; });
  return true;
}

void PacedFileReader::run() {
  pemu_thread_set_name("paced-reader");
  std::vector<uint8_t> buffer(static_cast<size_t>(kBlockPackets * kPacket));
  int64_t offset = 0;
  bool started = false;
  bool ended = false;
  // Clock ticks played; a break of the clock adds nothing.
  uint64_t played = 0;
  bool havePrevious = false;
  uint64_t previous = 0;
  const Clock::time_point begun = Clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      if (ended) wake_.wait(hold, [this] { return quit_ || seekPending_; });
      if (quit_) return;
      if (seekPending_) {
        seekPending_ = false;
        offset = seekOffset_;
        played = seekPlayed_;
        havePrevious = false;
        anchored_ = false;
        ended = false;
      }
    }
    const int64_t got = tsReadAt(fd_, offset, buffer.data(), static_cast<int64_t>(buffer.size()));
    int64_t at = tsSyncIn(buffer.data(), got, 0);
    if (at < 0 && got == static_cast<int64_t>(buffer.size())) {
      // No packet in a whole block: past it, and past a hole behind it.
      const int64_t next = offset + got - kPacket;
      const off_t data = ::lseek(fd_, static_cast<off_t>(next), SEEK_DATA);
      offset = data > next ? static_cast<int64_t>(data) : next;
      continue;
    }
    if (at < 0 || at + kPacket > got) {
      if (!started && !growing_) {
        report_(ZEMTA_PLAYER_EVENT_FAILED);
        ended = true;
      } else if (!started && Clock::now() - begun > kFirstDataLimit) {
        report_(ZEMTA_PLAYER_EVENT_FAILED);
        ended = true;
      } else if (!waitForData()) {
        report_(ZEMTA_PLAYER_EVENT_END_OF_MEDIA);
        ended = true;
      }
      continue;
    }
    if (!started) {
      // A file that was empty at open: its length is known from the start.
      findClock(offset + at);
      started = true;
      report_(ZEMTA_PLAYER_EVENT_STARTED);
    }
    bool interrupted = false;
    while (at + kPacket <= got && !interrupted) {
      const uint8_t *packet = buffer.data() + at;
      if (packet[0] != 0x47) {
        const int64_t next = tsSyncIn(buffer.data(), got, at + 1);
        at = next < 0 ? got - got % kPacket : next;
        continue;
      }
      uint64_t pcr = 0;
      if (pcrPid_.load() < 0 && readPcr(packet, &pcr)) {
        firstOffset_.store(offset + at);
        pcrPid_.store(pidOf(packet));
      }
      if (pidOf(packet) == pcrPid_.load() && readPcr(packet, &pcr)) {
        const uint64_t step = (pcr + kPcrWrap - previous) % kPcrWrap;
        if (havePrevious && step < kPcrJump) played += step;
        havePrevious = true;
        previous = pcr;
        interrupted = !waitForPcr(pcr, played);
      }
      if (!interrupted) at += kPacket;
    }
    offset += at;
  }
}

}  // namespace terracast
