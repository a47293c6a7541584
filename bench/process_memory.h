// Resident memory of a process from /proc: the totals of its status file
// and, from its smaps, what holds the memory (the owners: heaps, thread
// stacks, libraries, fonts, shared buffers, other files).
#ifndef ZEMTA_BENCH_PROCESS_MEMORY_H
#define ZEMTA_BENCH_PROCESS_MEMORY_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zemta_bench {

// Reads a process's memory figures from /proc in two separate ways: ReadResident takes four totals
// from the status file, and ResidentByOwner adds up the resident kB of each smaps mapping under an
// owner's name. For the second, ReadMappings parses the whole file into a list, then OwnerOf
// judges each entry by its path or, if it has none, by its neighbours. The list must therefore
// keep the address order of smaps. A file that cannot be opened gives zeros or an empty map, not
// an error.
struct Resident {
  long long rss_kb = 0;
  long long anon_kb = 0;
  long long file_kb = 0;
  long long shmem_kb = 0;
};

inline Resident ReadResident(const std::string &pid) {
  Resident resident;
  std::ifstream status("/proc/" + pid + "/status");
  // The keys keep their colon because the words are split at white space: "VmRSS:   1234 kB" gives
  // "VmRSS:" and 1234, and the unit stays unread. A field the file lacks stays 0.
  const std::map<std::string, long long *> fields = {{"VmRSS:", &resident.rss_kb},
                                                     {"RssAnon:", &resident.anon_kb},
                                                     {"RssFile:", &resident.file_kb},
                                                     {"RssShmem:", &resident.shmem_kb}};
  for (std::string line; std::getline(status, line);) {
    std::istringstream words(line);
    std::string name;
    long long kb = 0;
    words >> name >> kb;
    const auto field = fields.find(name);
    if (field != fields.end()) *field->second = kb;
  }
  return resident;
}

// One smaps entry. The range is half-open, so a neighbour directly above has a start equal to this
// end.
struct Mapping {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string perms;
  std::string path;
  long long rss_kb = 0;
};

inline std::vector<Mapping> ReadMappings(const std::string &pid) {
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/" + pid + "/smaps");
  for (std::string line; std::getline(smaps, line);) {
    const size_t dash = line.find('-');
    const size_t space = line.find(' ');
    // A header such as "7f00-7f10 r-xp 0 08:01 42 /lib/x.so" has its dash before the first space
    // and its first colon, in the device, after it. "Rss:   12 kB" has no dash, and its colon
    // comes before the space.
    const bool header = dash != std::string::npos && space != std::string::npos && dash < space &&
                        line.find(':') > space;
    if (header) {
      Mapping mapping;
      mapping.start = std::strtoull(line.substr(0, dash).c_str(), nullptr, 16);
      mapping.end = std::strtoull(line.substr(dash + 1, space - dash - 1).c_str(), nullptr, 16);
      std::istringstream words(line.substr(space + 1));
      std::string offset, device, inode;
      words >> mapping.perms >> offset >> device >> inode;
      // Reads the rest of the line, so a path with spaces stays whole. A mapping without a name
      // leaves nothing to read and the path stays empty, which OwnerOf relies on.
      std::getline(words >> std::ws, mapping.path);
      mappings.push_back(mapping);
    } else if (!mappings.empty() && line.rfind("Rss:", 0) == 0) {
      // The figure belongs to the header read last. The 4 skips "Rss:", and atoll skips the blanks
      // after it.
      mappings.back().rss_kb = std::atoll(line.c_str() + 4);
    }
  }
  return mappings;
}

inline bool Contains(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

// glibc keeps each thread arena in a 64 MiB reservation aligned to its
// size, the unused rest mapped without access right after it.
inline bool IsThreadArena(const std::vector<Mapping> &mappings, size_t index) {
  constexpr uint64_t kArenaReservation = 64ull << 20;
  const Mapping &mapping = mappings[index];
  // An arena at 0x7f0000000000 that uses 0x21000 bytes needs a rest from 0x7f0000021000 to
  // 0x7f0004000000. The last mapping has no follower to check.
  if (mapping.start % kArenaReservation != 0 || index + 1 >= mappings.size()) return false;
  const Mapping &rest = mappings[index + 1];
  return rest.start == mapping.end && rest.perms == "---p" && rest.path.empty() &&
         rest.end - mapping.start == kArenaReservation;
}

// A thread's stack sits right above its one-page guard without access.
inline bool IsThreadStack(const std::vector<Mapping> &mappings, size_t index) {
  // The lowest mapping has nothing below it that could be a guard.
  if (index == 0) return false;
  const Mapping &guard = mappings[index - 1];
  return guard.end == mappings[index].start && guard.perms == "---p" && guard.path.empty() &&
         guard.end - guard.start == 4096;
}

inline std::string LibraryOwner(const std::string &path) {
  const std::string name = path.substr(path.rfind('/') + 1);
  // The named groups come before the directory test below: a Qt library in /usr/lib/ would
  // otherwise count as "other system".
  if (name.rfind("libQt", 0) == 0 || Contains(path, "/qt5/plugins/")) return "libraries: Qt";
  if (name.rfind("libav", 0) == 0 || name.rfind("libsw", 0) == 0 || name.rfind("libpostproc", 0) == 0 ||
      name.rfind("libmpv", 0) == 0)
    return "libraries: mpv, FFmpeg";
  if (name.rfind("libLLVM", 0) == 0 || Contains(path, "/dri/") || name.rfind("libgallium", 0) == 0 ||
      name.rfind("libGL", 0) == 0 || name.rfind("libEGL", 0) == 0 || name.rfind("libglapi", 0) == 0)
    return "libraries: Mesa, LLVM";
  if (name.rfind("libicu", 0) == 0) return "libraries: ICU";
  if (Contains(path, "/usr/lib/") || Contains(path, "/lib/x86_64") || Contains(path, "/lib64/"))
    return "libraries: other system";
  return "libraries: ours";
}

// Which owner a mapping's resident pages are counted for.
inline std::string OwnerOf(const std::vector<Mapping> &mappings, size_t index) {
  const Mapping &mapping = mappings[index];
  const std::string &path = mapping.path;
  if (path == "[heap]") return "malloc: main heap";
  if (path == "[stack]") return "main thread stack";
  if (path.empty()) {
    // Neither kind has a name of its own, so only the adjoining mappings tell them from other
    // anonymous memory.
    if (IsThreadArena(mappings, index)) return "malloc: thread arenas";
    if (IsThreadStack(mappings, index)) return "thread stacks";
    return "anonymous (large allocations)";
  }
  if (path[0] == '[') return "kernel " + path;
  if (Contains(path, "/dev/dri") || Contains(path, "/dev/shm") || path.rfind("/memfd:", 0) == 0 ||
      path.rfind("/SYSV", 0) == 0)
    return "shared buffers (X, GPU)";
  if (Contains(path, "/fonts/") || Contains(path, "fontconfig") || Contains(path, ".ttf") || Contains(path, ".otf"))
    return "fonts";
  if (Contains(path, ".so")) return LibraryOwner(path);
  if (Contains(path, "locale")) return "locale data";
  return "other files";
}

// Resident kB by owner.
inline std::map<std::string, long long> ResidentByOwner(const std::string &pid) {
  const std::vector<Mapping> mappings = ReadMappings(pid);
  std::map<std::string, long long> owners;
  for (size_t index = 0; index < mappings.size(); ++index) {
    // Mappings with nothing resident are left out, so no owner appears with 0 kB.
    if (mappings[index].rss_kb > 0) owners[OwnerOf(mappings, index)] += mappings[index].rss_kb;
  }
  return owners;
}

}  // namespace zemta_bench

#endif
