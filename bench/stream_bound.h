// How soon a transport stream itself lets a receiver show a service: from
// a moment in the stream, the next PAT, then the service's next PMT, then
// the next MPEG-2 I-frame of its video, whole (up to the next picture's
// start). Packet times come from the stream's own PCRs; a looping file
// wraps around. No decoder, buffer or player is counted.
#ifndef ZEMTA_BENCH_STREAM_BOUND_H
#define ZEMTA_BENCH_STREAM_BOUND_H

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace zemta_bench {

class StreamBound {
 public:
  // False when the file holds no PCRs, no PAT or no program with an I-frame.
  bool load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    packets_ = bytes_.size() / kPacket;
    if (!timeFromPcrs()) return false;
    collectEvents();
    return !pats_.empty() && std::any_of(programs_.begin(), programs_.end(),
                                         [](const Program &program) { return !program.iframes.empty(); });
  }

  size_t programCount() const { return programs_.size(); }
  double loopSeconds() const { return double(packets_) / packetsPerSecond_; }

  // Seconds from `at` (seconds into the file) until the program's first
  // I-frame is whole after a PAT and its PMT; the program by its place in
  // the PAT. Negative when the stream never gets there.
  double secondsFrom(double at, size_t program) const {
    if (program >= programs_.size()) return -1;
    const Program &p = programs_[program];
    const double pat = nextAfter(pats_, at);
    const double pmt = pat < 0 ? -1 : nextAfter(p.pmts, pat);
    if (pmt < 0 || p.iframes.empty()) return -1;
    // The I-frame must start after the PMT named its PID.
    for (const double wraps : {0.0, loopSeconds(), 2 * loopSeconds()})
      for (const auto &[start, end] : p.iframes)
        if (start + wraps >= pmt) return end + wraps - at;
    return -1;
  }

  // secondsFrom at evenly spread moments over the loop, for each program given.
  std::vector<double> spread(const std::vector<size_t> &programs, int moments) const {
    std::vector<double> seconds;
    for (size_t program : programs)
      for (int i = 0; i < moments; ++i) {
        const double value = secondsFrom(loopSeconds() * i / moments, program);
        if (value >= 0) seconds.push_back(value);
      }
    return seconds;
  }

 private:
  static constexpr size_t kPacket = 188;
  static constexpr double kPcrHz = 27e6;

  struct Program {
    uint16_t pmtPid = 0;
    uint16_t videoPid = 0;
    std::vector<double> pmts;
    std::vector<std::pair<double, double>> iframes;  // start, whole
  };

  const uint8_t *packet(size_t index) const { return bytes_.data() + index * kPacket; }
  uint16_t pidOf(const uint8_t *p) const { return uint16_t((p[1] & 0x1F) << 8 | p[2]); }
  bool unitStart(const uint8_t *p) const { return (p[1] & 0x40) != 0; }

  // The payload of a packet; empty when it has none.
  std::pair<const uint8_t *, size_t> payload(const uint8_t *p) const {
    size_t from = 4;
    if (p[3] & 0x20) from += 1 + size_t(p[4]);
    if (!(p[3] & 0x10) || from >= kPacket) return {nullptr, 0};
    return {p + from, kPacket - from};
  }

  // The rate from the first and last PCR of the first PID that carries one.
  bool timeFromPcrs() {
    int pcrPid = -1;
    size_t firstAt = 0, lastAt = 0;
    uint64_t first = 0, last = 0;
    for (size_t i = 0; i < packets_; ++i) {
      const uint8_t *p = packet(i);
      if (p[0] != 0x47 || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) continue;
      if (pcrPid >= 0 && pidOf(p) != pcrPid) continue;
      const uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 | uint64_t(p[9]) << 1 |
                            uint64_t(p[10] >> 7);
      const uint64_t pcr = base * 300 + (uint64_t(p[10] & 1) << 8 | p[11]);
      if (pcrPid < 0) {
        pcrPid = pidOf(p);
        firstAt = i;
        first = pcr;
      } else if (pcr > first) {
        lastAt = i;
        last = pcr;
      }
    }
    if (lastAt <= firstAt) return false;
    packetsPerSecond_ = double(lastAt - firstAt) / (double(last - first) / kPcrHz);
    return packetsPerSecond_ > 0;
  }

  double timeOf(size_t index) const { return double(index) / packetsPerSecond_; }

  // The first time at or after `at`, into the next loop where needed.
  double nextAfter(const std::vector<double> &times, double at) const {
    if (times.empty()) return -1;
    const auto found = std::lower_bound(times.begin(), times.end(), at);
    return found != times.end() ? *found : nextAfter(times, at - loopSeconds()) + loopSeconds();
  }

  void readPat(const uint8_t *section, size_t length) {
    if (length < 8 || section[0] != 0x00 || !programs_.empty()) return;
    const size_t sectionLength = size_t(section[1] & 0x0F) << 8 | section[2];
    const size_t end = std::min(length, 3 + sectionLength) - 4;
    for (size_t at = 8; at + 4 <= end; at += 4) {
      const uint16_t number = uint16_t(section[at] << 8 | section[at + 1]);
      if (number == 0) continue;  // the NIT's
      Program program;
      program.pmtPid = uint16_t((section[at + 2] & 0x1F) << 8 | section[at + 3]);
      programs_.push_back(program);
    }
  }

  void readPmt(Program &program, const uint8_t *section, size_t length) {
    if (program.videoPid != 0 || length < 12 || section[0] != 0x02) return;
    const size_t sectionLength = size_t(section[1] & 0x0F) << 8 | section[2];
    const size_t end = std::min(length, 3 + sectionLength) - 4;
    size_t at = 12 + (size_t(section[10] & 0x0F) << 8 | section[11]);
    for (; at + 5 <= end; at += 5 + (size_t(section[at + 3] & 0x0F) << 8 | section[at + 4])) {
      const uint8_t type = section[at];
      if (type == 0x01 || type == 0x02) {
        program.videoPid = uint16_t((section[at + 1] & 0x1F) << 8 | section[at + 2]);
        return;
      }
    }
  }

  // The coding type of the first picture a PES starts with: 1 for I.
  int pictureType(size_t from, uint16_t pid) const {
    std::vector<uint8_t> data;
    for (size_t i = from; i < packets_ && data.size() < 2048; ++i) {
      const uint8_t *p = packet(i);
      if (pidOf(p) != pid) continue;
      if (i != from && unitStart(p)) break;
      const auto [bytes, length] = payload(p);
      if (bytes) data.insert(data.end(), bytes, bytes + length);
    }
    if (data.size() < 9) return 0;
    for (size_t at = 9 + data[8]; at + 6 <= data.size(); ++at)
      if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == 0x00)
        return (data[at + 5] >> 3) & 7;
    return 0;
  }

  void collectEvents() {
    std::map<uint16_t, size_t> pictureStarts;  // video PID to its last PES start
    for (size_t i = 0; i < packets_; ++i) {
      const uint8_t *p = packet(i);
      if (p[0] != 0x47 || !unitStart(p)) continue;
      const uint16_t pid = pidOf(p);
      const auto [bytes, length] = payload(p);
      if (!bytes || length < 1 + size_t(bytes[0])) continue;
      const uint8_t *section = bytes + 1 + bytes[0];
      const size_t sectionLength = length - 1 - bytes[0];
      if (pid == 0) {
        readPat(section, sectionLength);
        pats_.push_back(timeOf(i));
        continue;
      }
      for (Program &program : programs_) {
        if (pid == program.pmtPid) {
          readPmt(program, section, sectionLength);
          program.pmts.push_back(timeOf(i));
        } else if (pid == program.videoPid) {
          const auto last = pictureStarts.find(pid);
          if (last != pictureStarts.end() && pictureType(last->second, pid) == 1)
            program.iframes.emplace_back(timeOf(last->second), timeOf(i));
          pictureStarts[pid] = i;
        }
      }
    }
  }

  std::vector<uint8_t> bytes_;
  size_t packets_ = 0;
  double packetsPerSecond_ = 0;
  std::vector<double> pats_;
  std::vector<Program> programs_;
};

}  // namespace zemta_bench

#endif
