// Helpers shared by the capture tests: a scratch folder, a small transport
// stream maker with PCRs, polling waits and a thread count.
#ifndef TUNEWELL_TESTS_CAPTURE_TEST_SUPPORT_H
#define TUNEWELL_TESTS_CAPTURE_TEST_SUPPORT_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace capture_test {

inline std::string MakeScratchFolder(const std::string &stem) {
  namespace fs = std::filesystem;
  const char *base = std::getenv("ZEMTA_TEST_TMP");
  fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
  fs::create_directories(parent);
  std::string pattern = (parent / (stem + "-XXXXXX")).string();
  if (!::mkdtemp(&pattern[0])) return std::string();
  return pattern;
}

inline void WriteFile(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `packets` transport-stream packets for a stream of `bit_rate` bits per
// second: a PCR on PID 0x100 every 20th packet whose value matches its byte
// offset, the other packets numbered so every byte position differs.
inline std::vector<uint8_t> MakeTransportStream(size_t packets, double bit_rate, uint8_t seed = 0) {
  std::vector<uint8_t> ts(packets * 188);
  const double byte_rate = bit_rate / 8;
  for (size_t n = 0; n < packets; ++n) {
    uint8_t *p = &ts[n * 188];
    p[0] = 0x47;
    bool pcr = n % 20 == 0;
    uint16_t pid = pcr ? 0x100 : 0x200;
    p[1] = static_cast<uint8_t>(pid >> 8);
    p[2] = static_cast<uint8_t>(pid & 0xFF);
    p[3] = static_cast<uint8_t>((pcr ? 0x30 : 0x10) | (n & 0x0F));
    size_t payload = 4;
    if (pcr) {
      uint64_t ticks = static_cast<uint64_t>(static_cast<double>(n * 188) * 27.0e6 / byte_rate);
      uint64_t base = ticks / 300, extension = ticks % 300;
      p[4] = 7;
      p[5] = 0x10;
      p[6] = static_cast<uint8_t>(base >> 25);
      p[7] = static_cast<uint8_t>(base >> 17);
      p[8] = static_cast<uint8_t>(base >> 9);
      p[9] = static_cast<uint8_t>(base >> 1);
      p[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8));
      p[11] = static_cast<uint8_t>(extension & 0xFF);
      payload = 12;
    }
    for (size_t i = payload; i < 188; ++i) p[i] = static_cast<uint8_t>(n * 7 + i + seed);
  }
  return ts;
}

// Polls until `done` or the time-out; true when done.
inline bool WaitFor(const std::function<bool()> &done, int timeout_ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

inline int ThreadCount() {
  // A sanitizer starts a helper thread of its own with the first thread the
  // program makes; one made and joined first keeps it out of the counts.
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  int count = 0;
  if (DIR *tasks = ::opendir("/proc/self/task")) {
    while (dirent *entry = ::readdir(tasks)) {
      if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

}  // namespace capture_test

#endif
