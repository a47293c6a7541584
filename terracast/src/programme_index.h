// The guide's programmes by id in one sorted array. A walk over the whole
// guide reads it in order without touching the programmes, and the updater
// merges new programmes into a copy made aside, then swaps it in under the
// lock the readers take.
#ifndef TERRACAST_PROGRAMME_INDEX_H
#define TERRACAST_PROGRAMME_INDEX_H

#include <algorithm>
#include <unordered_set>
#include <vector>

class ProgramImpl;
class Service;

class ProgrammeIndex {
 public:
  struct Entry {
    int id;
    ProgramImpl *program;
    Service *service;
  };

  const std::vector<Entry> &entries() const { return sorted; }
  size_t size() const { return sorted.size(); }

  ProgramImpl *find(int id) const {
    auto found = std::lower_bound(sorted.begin(), sorted.end(), id, idBelow);
    return found != sorted.end() && found->id == id ? found->program : nullptr;
  }

  // The entries with these added; an added entry replaces one of its id,
  // and of equal ids added the last one stays.
  std::vector<Entry> withAdded(std::vector<Entry> added) const {
    std::stable_sort(added.begin(), added.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
    std::vector<Entry> merged;
    merged.reserve(sorted.size() + added.size());
    auto old = sorted.begin();
    for (const Entry &entry : added) {
      if (!merged.empty() && merged.back().id == entry.id) {
        merged.back() = entry;
        continue;
      }
      while (old != sorted.end() && old->id < entry.id) merged.push_back(*old++);
      if (old != sorted.end() && old->id == entry.id) ++old;
      merged.push_back(entry);
    }
    merged.insert(merged.end(), old, sorted.end());
    return merged;
  }

  void swap(std::vector<Entry> *entries) { sorted.swap(*entries); }

  void remove(const std::vector<ProgramImpl *> &gone) {
    if (gone.empty()) return;
    const std::unordered_set<ProgramImpl *> leaving(gone.begin(), gone.end());
    sorted.erase(std::remove_if(sorted.begin(), sorted.end(),
                                [&leaving](const Entry &entry) { return leaving.count(entry.program) != 0; }),
                 sorted.end());
  }

  void clear() { sorted.clear(); }

 private:
  static bool idBelow(const Entry &entry, int id) { return entry.id < id; }

  std::vector<Entry> sorted;
};

#endif
