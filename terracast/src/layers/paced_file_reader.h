// Reads a transport stream file at the pace of its PCR, as a decoder
// showing it would, and keeps the position it reached. The built-in player
// output plays recordings with it.
#ifndef TERRACAST_LAYERS_PACED_FILE_READER_H
#define TERRACAST_LAYERS_PACED_FILE_READER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "layers/ts_timeline.h"

namespace terracast {

class PacedFileReader {
 public:
  // Receives ZEMTA_PLAYER_EVENT_STARTED, _FAILED and _END_OF_MEDIA on the
  // reader's thread.
  using Report = std::function<void(uint32_t event)>;

  explicit PacedFileReader(Report report);
  ~PacedFileReader();
  PacedFileReader(const PacedFileReader &) = delete;
  PacedFileReader &operator=(const PacedFileReader &) = delete;

  // Opens the file and starts reading it from its beginning.
  bool open(const std::string &path, bool growing);
  void pause(bool paused);
  // Seconds from the first PCR of the file, by its byte rate or, where the
  // clock breaks or wraps, by its runs; past the end goes to the end.
  void seek(uint32_t seconds);
  void finished();
  uint32_t position() const { return position_.load(); }
  // Seconds of the file from its first PCR, by its byte rate; where the
  // clock breaks or wraps, the sum of its runs.
  uint32_t duration() const;
  void close();

 private:
  struct Pcr {
    uint64_t value = 0;
    int64_t offset = -1;
  };
  using Clock = std::chrono::steady_clock;

  void run();
  bool waitForPcr(uint64_t pcr, uint64_t played);
  bool waitForData();
  void findClock(int64_t offset);
  Pcr firstPcrFrom(int64_t offset, int64_t limit) const;
  uint64_t byteRate() const;
  int64_t fileSize() const;
  bool runsAt(uint64_t played, int64_t *offset, uint64_t *ticks) const;

  Report report_;
  int fd_ = -1;
  // Set once, at open or at the first PCR of a file that was empty.
  std::atomic<int> pcrPid_{-1};
  std::atomic<int64_t> firstOffset_{-1};
  mutable std::atomic<uint64_t> rate_{0};
  std::atomic<uint32_t> position_{0};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool paused_ = false;
  bool growing_ = false;
  bool seekPending_ = false;
  int64_t seekOffset_ = 0;
  uint64_t seekPlayed_ = 0;
  // Wall time and PCR that pace the reading; reset on seek, jump and pause.
  bool anchored_ = false;
  Clock::time_point anchorTime_;
  uint64_t anchorPcr_ = 0;
  Clock::time_point pausedAt_;
  // The file's clock runs, read on as far as it is written.
  mutable std::mutex timelineMutex_;
  mutable TsTimeline timeline_;
};

}  // namespace terracast

#endif
