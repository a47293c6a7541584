// The guide's programmes by id in one sorted array. A walk over the whole
// guide reads it in order without touching the programmes, and the updater
// merges new programmes into a copy made aside, then puts it in place under
// the lock the readers take. The array in place is never changed: a reader
// may keep it (a snapshot) and walk it after the lock is released. An array
// nobody holds any more is kept for the next merge, so a merge writes into
// memory already mapped instead of fresh pages each time.
#ifndef TERRACAST_PROGRAMME_INDEX_H
#define TERRACAST_PROGRAMME_INDEX_H

#include <algorithm>
#include <memory>
#include <mutex>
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
  using Entries = std::vector<Entry>;
  using Snapshot = std::shared_ptr<const Entries>;

  ProgrammeIndex() : spares(std::make_shared<Spares>()), sorted(emptyEntries()) {}

  const Entries &entries() const { return *sorted; }
  // The entries as they are now; later changes of the index leave it be.
  Snapshot snapshot() const { return sorted; }
  size_t size() const { return sorted->size(); }

  ProgramImpl *find(int id) const {
    auto found = std::lower_bound(sorted->begin(), sorted->end(), id, idBelow);
    return found != sorted->end() && found->id == id ? found->program : nullptr;
  }

  // The entries with these added; an added entry replaces one of its id,
  // and of equal ids added the last one stays.
  Entries withAdded(Entries added) const {
    std::stable_sort(added.begin(), added.end(), [](const Entry &a, const Entry &b) { return a.id < b.id; });
    Entries merged = spares->take(sorted->size() + added.size());
    auto old = sorted->begin();
    for (const Entry &entry : added) {
      if (!merged.empty() && merged.back().id == entry.id) {
        merged.back() = entry;
        continue;
      }
      auto below = std::lower_bound(old, sorted->end(), entry.id, idBelow);
      merged.insert(merged.end(), old, below);
      old = below;
      if (old != sorted->end() && old->id == entry.id) ++old;
      merged.push_back(entry);
    }
    merged.insert(merged.end(), old, sorted->end());
    return merged;
  }

  // Puts the entries (sorted, as withAdded gives them) in place.
  void replace(Entries entries) {
    std::shared_ptr<Spares> pool = spares;
    sorted = Snapshot(new Entries(std::move(entries)), [pool](Entries *done) { pool->giveBack(done); });
  }

  void remove(const std::vector<ProgramImpl *> &gone) {
    if (gone.empty()) return;
    const std::unordered_set<ProgramImpl *> leaving(gone.begin(), gone.end());
    Entries kept = spares->take(sorted->size());
    for (const Entry &entry : *sorted)
      if (leaving.count(entry.program) == 0) kept.push_back(entry);
    replace(std::move(kept));
  }

  void clear() {
    sorted = emptyEntries();
    spares->drop();
  }

 private:
  // The largest array let go of; taken under its own lock, as the last
  // reader of a snapshot gives it back on the reader's thread.
  class Spares {
   public:
    Entries take(size_t wanted) {
      Entries entries;
      {
        std::lock_guard<std::mutex> hold(lock);
        entries.swap(kept);
      }
      entries.clear();
      // Room to spare, so the next few merges fit too.
      if (entries.capacity() < wanted) {
        entries = Entries();
        entries.reserve(wanted + wanted / 4);
      }
      return entries;
    }
    void giveBack(Entries *done) {
      Entries entries = std::move(*done);
      delete done;
      std::lock_guard<std::mutex> hold(lock);
      if (entries.capacity() > kept.capacity()) kept.swap(entries);
    }
    void drop() {
      Entries gone;
      std::lock_guard<std::mutex> hold(lock);
      kept.swap(gone);
    }

   private:
    std::mutex lock;
    Entries kept;
  };

  static bool idBelow(const Entry &entry, int id) { return entry.id < id; }
  static Snapshot emptyEntries() {
    static const Snapshot empty = std::make_shared<const Entries>();
    return empty;
  }

  std::shared_ptr<Spares> spares;
  Snapshot sorted;
};

#endif
