// The stretches of a transport stream file over which its clock (the PCR
// of the first PID that carries one) runs on without a break. A broadcast
// restarts its clock at an encoder start or splice and wraps it after
// 2^33 ticks (about 26.5 h); a player that takes the file's length and
// position from its timestamps then shows a day-long file and a position
// that jumps. The timeline counts only the time of its runs and follows a
// clock value back to the place it plays.
#ifndef TERRACAST_LAYERS_TS_TIMELINE_H
#define TERRACAST_LAYERS_TS_TIMELINE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace terracast {

// Bytes of a file read at offset, short only at its end.
int64_t tsReadAt(int fd, int64_t offset, uint8_t *buffer, int64_t size);
// The first packet start at or after from in the buffer: a sync byte with
// another one a packet on, or alone in the last packet; -1 without one.
int64_t tsSyncIn(const uint8_t *buffer, int64_t size, int64_t from);

class TsTimeline {
 public:
  static constexpr uint64_t kTicksPerSecond = 90000;
  static constexpr uint64_t kWrap = uint64_t{1} << 33;

  struct Run {
    int64_t offset = 0;    // of the run's first clock packet
    uint64_t firstPcr = 0;
    uint64_t ticks = 0;    // from the first to the last clock value
    uint64_t before = 0;   // ticks of the runs before it
    int64_t lastOffset = 0;  // of its last clock packet
  };

  // Where a player's clock was last found; one per playback.
  struct Follow {
    size_t run = 0;
    bool known = false;  // clock holds the last value followed
    uint64_t clock = 0;
    uint32_t pinned = 0;  // polls left that look only near a seek's place
    uint64_t target = 0;  // the seek's place, in ticks played
  };

  // Reads the file on from where the last call stopped, up to size bytes.
  // A file that grows is extended call by call.
  void extend(int fd, int64_t size);

  const std::vector<Run> &runs() const { return runs_; }
  uint64_t ticks() const;
  // The clock wraps inside a run or the clock breaks: times taken from the
  // timestamps alone would be wrong.
  bool irregular() const;
  // Where to read from to play from played ticks on (the last run's end
  // past it); -1 before any run.
  int64_t offsetAt(uint64_t played) const;
  // Ticks played at a clock value the player reached, the runs looked in
  // from the one it was last found in on: a clock that leaves its run
  // backwards or forwards is looked for in the runs after it first. False
  // when no run holds it.
  bool follow(Follow *follow, uint64_t clock, uint64_t *played) const;
  // A seek to played ticks: a clock that lands near them is taken, in
  // whichever run holds it nearest; the player's old place is not.
  void followFrom(Follow *follow, uint64_t played) const;

 private:
  struct Point {
    int64_t offset = 0;
    uint64_t played = 0;
    size_t run = 0;
  };

  void addClock(int64_t offset, uint64_t pcr);
  void scanPackets(int fd, int64_t from, int64_t to);
  bool probe(int fd, int64_t from, int64_t limit, int64_t *offset, uint64_t *pcr) const;
  bool plausible(int64_t offset, uint64_t pcr) const;
  bool holds(size_t run, uint64_t clock) const;
  uint64_t playedIn(size_t run, uint64_t clock) const;

  int clockPid_ = -1;
  int64_t scanned_ = 0;  // where the next scan starts
  int64_t searchFrom_ = -1;  // where the search for the clock began
  bool haveLast_ = false;
  int64_t lastOffset_ = 0;
  uint64_t lastPcr_ = 0;
  std::vector<Run> runs_;
  std::vector<Point> points_;
};

}  // namespace terracast

#endif
