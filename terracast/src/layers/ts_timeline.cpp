// The runs of a transport stream file's clock.
#include "layers/ts_timeline.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace terracast {
namespace {

constexpr int64_t kPacket = 188;
constexpr int64_t kBlock = 348 * kPacket;  // 64 KiB and a little
// A step of the clock from one PCR to the next beyond this is a break.
constexpr uint64_t kJump = 2 * TsTimeline::kTicksPerSecond;
// Long files are read a probe every so many bytes; a probe that does not
// fit the run's pace has the stretch before it read packet by packet.
constexpr int64_t kProbeStep = int64_t{4} << 20;
// How far the first clock is looked for.
constexpr int64_t kClockSearch = int64_t{4} << 20;
// A place to seek to is kept every so many bytes of a run.
constexpr int64_t kPointBytes = int64_t{64} << 10;
// A clock a player shows is taken as within a run this far around it.
constexpr uint64_t kSlack = TsTimeline::kTicksPerSecond;
// Polls after a seek that wait for the clock to come near its place, and
// how near.
constexpr uint32_t kSeekPolls = 40;
constexpr uint64_t kSeekReach = 3 * TsTimeline::kTicksPerSecond;

bool readPcr(const uint8_t *packet, uint64_t *pcr) {
  if (packet[0] != 0x47 || (packet[3] & 0x20) == 0) return false;
  if (packet[4] < 7 || (packet[5] & 0x10) == 0) return false;
  const uint8_t *p = packet + 6;
  *pcr = (uint64_t{p[0]} << 25) | (uint64_t{p[1]} << 17) | (uint64_t{p[2]} << 9) | (uint64_t{p[3]} << 1) |
         (p[4] >> 7);
  return true;
}

int pidOf(const uint8_t *packet) { return ((packet[1] & 0x1F) << 8) | packet[2]; }

uint64_t ahead(uint64_t to, uint64_t from) { return (to + TsTimeline::kWrap - from) % TsTimeline::kWrap; }

}  // namespace

int64_t tsReadAt(int fd, int64_t offset, uint8_t *buffer, int64_t size) {
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, static_cast<size_t>(size - done), static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

int64_t tsSyncIn(const uint8_t *buffer, int64_t size, int64_t from) {
  for (int64_t i = from; i + kPacket <= size; ++i) {
    if (buffer[i] != 0x47) continue;
    if (i + 2 * kPacket > size || buffer[i + kPacket] == 0x47) return i;
  }
  return -1;
}

uint64_t TsTimeline::ticks() const { return runs_.empty() ? 0 : runs_.back().before + runs_.back().ticks; }

bool TsTimeline::irregular() const {
  if (runs_.size() > 1) return true;
  return !runs_.empty() && runs_.front().firstPcr + runs_.front().ticks >= kWrap;
}

void TsTimeline::extend(int fd, int64_t size) {
  while (scanned_ + kPacket <= size) {
    if (clockPid_ < 0) {
      // The clock is looked for a little way into the data, past a hole.
      if (searchFrom_ < 0) {
        const off_t data = ::lseek(fd, static_cast<off_t>(scanned_), SEEK_DATA);
        if (data > scanned_) scanned_ = static_cast<int64_t>(data);
        searchFrom_ = scanned_;
      }
      const int64_t before = scanned_;
      if (before - searchFrom_ >= kClockSearch) return;
      scanPackets(fd, scanned_, std::min(size, searchFrom_ + kClockSearch));
      if (scanned_ == before) return;
      continue;
    }
    if (haveLast_ && size - scanned_ > 2 * kProbeStep) {
      int64_t at = -1;
      uint64_t pcr = 0;
      const int64_t target = scanned_ + kProbeStep;
      const bool found = probe(fd, target, kProbeStep, &at, &pcr);
      if (found && plausible(at, pcr)) {
        runs_.back().ticks += ahead(pcr, lastPcr_);
        runs_.back().lastOffset = at;
        lastOffset_ = at;
        lastPcr_ = pcr;
        points_.push_back(Point{at, ticks(), runs_.size() - 1});
        scanned_ = at + kPacket;
        continue;
      }
      // A break, or a pace that changed: the stretch is read whole.
      const int64_t before = scanned_;
      scanPackets(fd, scanned_, found ? at + kPacket : target + kProbeStep);
      if (scanned_ == before) return;
      continue;
    }
    const int64_t before = scanned_;
    scanPackets(fd, scanned_, size);
    if (scanned_ == before) return;
  }
}

// The clock's first PCR in limit bytes from offset.
bool TsTimeline::probe(int fd, int64_t from, int64_t limit, int64_t *offset, uint64_t *pcr) const {
  std::vector<uint8_t> buffer(static_cast<size_t>(kBlock));
  for (const int64_t end = from + limit; from < end;) {
    const int64_t got = tsReadAt(fd, from, buffer.data(), kBlock);
    int64_t at = tsSyncIn(buffer.data(), got, 0);
    if (at < 0) {
      if (got < kBlock) return false;
      from += got - kPacket;
      continue;
    }
    for (; at + kPacket <= got; at += kPacket) {
      const uint8_t *packet = buffer.data() + at;
      if (packet[0] != 0x47) break;
      if (pidOf(packet) == clockPid_ && readPcr(packet, pcr)) {
        *offset = from + at;
        return true;
      }
    }
    if (got < kBlock || at == 0) return false;
    from += at;
  }
  return false;
}

// A PCR probed far on fits the run when the time it tells is near what
// the run's bytes per tick make of the bytes between.
bool TsTimeline::plausible(int64_t offset, uint64_t pcr) const {
  const Run &run = runs_.back();
  if (run.ticks < kTicksPerSecond || lastOffset_ <= run.offset) return false;
  const double bytesPerTick = static_cast<double>(lastOffset_ - run.offset) / static_cast<double>(run.ticks);
  const double expected = static_cast<double>(offset - lastOffset_) / bytesPerTick;
  const double step = static_cast<double>(ahead(pcr, lastPcr_));
  return step >= expected / 2 && step <= expected * 2;
}

void TsTimeline::scanPackets(int fd, int64_t from, int64_t to) {
  std::vector<uint8_t> buffer(static_cast<size_t>(kBlock));
  while (from + kPacket <= to) {
    const int64_t got = tsReadAt(fd, from, buffer.data(), std::min(kBlock, to - from));
    int64_t at = tsSyncIn(buffer.data(), got, 0);
    if (at < 0) {
      if (got < kBlock) break;
      from += got - kPacket;
      continue;
    }
    while (at + kPacket <= got) {
      const uint8_t *packet = buffer.data() + at;
      if (packet[0] != 0x47) {
        const int64_t next = tsSyncIn(buffer.data(), got, at + 1);
        if (next < 0) break;
        at = next;
        continue;
      }
      uint64_t pcr = 0;
      if ((clockPid_ < 0 || pidOf(packet) == clockPid_) && readPcr(packet, &pcr)) {
        clockPid_ = pidOf(packet);
        addClock(from + at, pcr);
      }
      at += kPacket;
    }
    if (at == 0) break;
    from += at;
  }
  scanned_ = std::max(scanned_, from);
}

void TsTimeline::addClock(int64_t offset, uint64_t pcr) {
  const uint64_t step = ahead(pcr, lastPcr_);
  if (haveLast_ && step < kJump) {
    runs_.back().ticks += step;
    runs_.back().lastOffset = offset;
  } else {
    runs_.push_back(Run{offset, pcr, 0, ticks(), offset});
  }
  haveLast_ = true;
  lastOffset_ = offset;
  lastPcr_ = pcr;
  const size_t run = runs_.size() - 1;
  if (points_.empty() || points_.back().run != run || offset - points_.back().offset >= kPointBytes)
    points_.push_back(Point{offset, ticks(), run});
}

int64_t TsTimeline::offsetAt(uint64_t played) const {
  if (points_.empty()) return -1;
  auto next = std::upper_bound(points_.begin(), points_.end(), played,
                               [](uint64_t value, const Point &point) { return value < point.played; });
  if (next == points_.begin()) return points_.front().offset;
  const Point &point = *(next - 1);
  const Run &run = runs_[point.run];
  // Between two places of the run, or its last one and its end.
  Point after{run.lastOffset, run.before + run.ticks, point.run};
  if (next != points_.end() && next->run == point.run) after = *next;
  if (after.played <= point.played || played >= after.played) return after.offset;
  const double share = static_cast<double>(played - point.played) / static_cast<double>(after.played - point.played);
  const int64_t packets = static_cast<int64_t>(share * static_cast<double>(after.offset - point.offset)) / kPacket;
  return point.offset + packets * kPacket;
}

bool TsTimeline::holds(size_t run, uint64_t clock) const {
  return ahead(clock + kSlack, runs_[run].firstPcr) <= runs_[run].ticks + 2 * kSlack;
}

uint64_t TsTimeline::playedIn(size_t run, uint64_t clock) const {
  const Run &at = runs_[run];
  const uint64_t into = ahead(clock, at.firstPcr);
  return at.before + (into > kWrap / 2 ? 0 : std::min(into, at.ticks));
}

bool TsTimeline::follow(Follow *follow, uint64_t clock, uint64_t *played) const {
  if (runs_.empty()) return false;
  size_t run = std::min(follow->run, runs_.size() - 1);
  if (follow->pinned > 0) {
    // After a seek the player shows its old place for a while, then lands
    // near the place asked for (a keyframe on, or past the end of a run):
    // of the runs that hold the clock, the one that puts it nearest.
    size_t best = runs_.size();
    uint64_t nearest = kSeekReach + 1;
    for (size_t i = 0; i < runs_.size(); ++i) {
      if (!holds(i, clock)) continue;
      const uint64_t at = playedIn(i, clock);
      const uint64_t distance = at > follow->target ? at - follow->target : follow->target - at;
      if (distance < nearest) {
        nearest = distance;
        best = i;
      }
    }
    if (best == runs_.size()) {
      if (--follow->pinned > 0) return false;
      best = run;
      if (!holds(best, clock)) return false;
    }
    follow->pinned = 0;
    run = best;
  } else {
    const uint64_t back = ahead(follow->clock, clock);
    const bool wentBack = follow->known && back > kSlack && back < kWrap / 2;
    if (wentBack || !holds(run, clock)) {
      size_t found = runs_.size();
      for (size_t i = 1; i <= runs_.size() && found == runs_.size(); ++i)
        if (holds((run + i) % runs_.size(), clock)) found = (run + i) % runs_.size();
      if (found == runs_.size()) return false;
      run = found;
    }
  }
  follow->run = run;
  follow->known = true;
  follow->clock = clock;
  *played = playedIn(run, clock);
  return true;
}

void TsTimeline::followFrom(Follow *follow, uint64_t played) const {
  size_t run = 0;
  while (run + 1 < runs_.size() && runs_[run + 1].before <= played) ++run;
  follow->run = run;
  follow->known = false;
  follow->pinned = kSeekPolls;
  follow->target = played;
}

}  // namespace terracast
