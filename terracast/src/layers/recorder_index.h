// The lines of "recordings.index": one per timer or recording, fields apart
// by a space and percent-encoded, and a "next" line with the last id given.
#ifndef TERRACAST_LAYERS_RECORDER_INDEX_H
#define TERRACAST_LAYERS_RECORDER_INDEX_H

#include <cstdint>
#include <string>
#include <vector>

namespace recorder_index {

// A recording's feed ids hold its place in the recording in this many bits.
constexpr uint32_t kFeedIndexBits = 5;
constexpr uint32_t kMaxFeeds = 1u << kFeedIndexBits;

// A stream of a recording's file, as its feed object tells it.
struct Feed {
  uint16_t pid = 0;
  int32_t kind = 0;
  int32_t streamType = 0;
  std::string language;

  bool operator==(const Feed &other) const {
    return pid == other.pid && kind == other.kind && streamType == other.streamType && language == other.language;
  }
};

// Flags of an entry: a recording being written when the index was saved,
// and a time-shift recording.
constexpr uint32_t kRunning = 1;
constexpr uint32_t kTimeshift = 2;

struct Entry {
  bool timer = false;
  uint32_t id = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t margin = 0;
  bool hasNetwork = false;
  int32_t network = 0;
  uint32_t serviceId = 0;
  std::string name;
  std::string serviceName;
  std::string file;
  std::string description;
  std::string rating;
  // Recordings only.
  std::vector<Feed> feeds;
  // kRunning, kTimeshift.
  uint32_t flags = 0;
  // A timer's recording, a recording's timer; 0 for none.
  uint32_t link = 0;

  bool operator==(const Entry &other) const;
};

struct Index {
  // The highest "next" line; 0 without one.
  uint32_t next = 0;
  // Well-formed lines in file order, ids not 0; repeats are left to the
  // reader.
  std::vector<Entry> entries;
  // Lines that are neither blank nor readable.
  uint32_t skipped = 0;
};

// Reads an index; lines it cannot read are skipped and counted.
Index parse(const std::string &text);

std::string formatNext(uint32_t next);
// One line, with its ending.
std::string formatEntry(const Entry &entry);

}  // namespace recorder_index

#endif
