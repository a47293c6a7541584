// The guide's id-sorted programme index: merges made aside, lookups and
// removal. Programmes are only compared by address here, never read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programme_index.h"

namespace {

// Checks an index of programmes sorted by id: withAdded builds a merged array beside the index,
// replace makes it current, and snapshot hands out an array that later changes must not touch.
// Programmes are addresses of single bytes in a static array, slots 0 to 63, so they can be told
// apart without a real object. listing turns entries into "id:slot" text, and one comparison then
// covers the order, the ids and which programme was kept.
ProgramImpl *programme(int n) {
  static char slots[64];
  return reinterpret_cast<ProgramImpl *>(&slots[n]);
}

Service *service(int n) {
  static char slots[8];
  return reinterpret_cast<Service *>(&slots[n]);
}

// There are only eight service slots, so the programme's slot is reduced to fit: slot 9 gets
// service 1. The listings leave the service out.
ProgrammeIndex::Entry entry(int id, int slot) { return ProgrammeIndex::Entry{id, programme(slot), service(slot % 8)}; }

// "id:slot" of every entry, in order.
std::vector<std::string> listing(const std::vector<ProgrammeIndex::Entry> &entries) {
  std::vector<std::string> out;
  for (const ProgrammeIndex::Entry &each : entries) {
    // Slots are one byte apart, so the distance from slot 0 is the slot number: entry(20, 9) reads
    // "20:9".
    const int slot = static_cast<int>(reinterpret_cast<char *>(each.program) - reinterpret_cast<char *>(programme(0)));
    out.push_back(std::to_string(each.id) + ":" + std::to_string(slot));
  }
  return out;
}

// Fills an empty index by a merge, so the entries may come in any order.
ProgrammeIndex indexOf(std::vector<ProgrammeIndex::Entry> entries) {
  ProgrammeIndex index;
  index.replace(index.withAdded(std::move(entries)));
  return index;
}

TEST(ProgrammeIndexTest, MergesKeepIdOrderAndTheLatestOfAnId) {
  struct Case {
    const char *what;
    std::vector<ProgrammeIndex::Entry> before;
    std::vector<ProgrammeIndex::Entry> added;
    std::vector<std::string> after;
  };
  // The signed case would fail under an unsigned comparison, where -2 becomes 4294967294 and sorts
  // last. The case of one id added twice needs the order of arrival kept among equal ids, or slot
  // 2 could win over slot 7.
  const std::vector<Case> cases = {
      {"unsorted into nothing", {}, {entry(30, 3), entry(10, 1), entry(20, 2)}, {"10:1", "20:2", "30:3"}},
      {"between, before and after the known",
       {entry(10, 1), entry(30, 3)},
       {entry(40, 4), entry(5, 5), entry(20, 2)},
       {"5:5", "10:1", "20:2", "30:3", "40:4"}},
      {"an added id replaces the known one", {entry(10, 1), entry(20, 2)}, {entry(20, 9)}, {"10:1", "20:9"}},
      {"of one id added twice the last stays",
       {entry(10, 1)},
       {entry(20, 2), entry(20, 7), entry(5, 5)},
       {"5:5", "10:1", "20:7"}},
      {"ids in signed order", {entry(1, 1)}, {entry(-2, 2), entry(2147483647, 3)}, {"-2:2", "1:1", "2147483647:3"}},
      {"nothing added", {entry(10, 1)}, {}, {"10:1"}},
  };
  for (const Case &each : cases) {
    ProgrammeIndex index = indexOf(each.before);
    // Taken before the merge, to show afterwards that withAdded left the index as it was.
    const std::vector<std::string> known = listing(index.entries());
    std::vector<ProgrammeIndex::Entry> merged = index.withAdded(each.added);
    EXPECT_EQ(each.after, listing(merged)) << each.what;
    EXPECT_EQ(known, listing(index.entries())) << each.what << ": the index changes only when replaced";
    index.replace(std::move(merged));
    EXPECT_EQ(each.after, listing(index.entries())) << each.what;
  }
}

TEST(ProgrammeIndexTest, FindsByIdAndRemovesOnlyWhatLeaves) {
  ProgrammeIndex index = indexOf({entry(40, 4), entry(10, 1), entry(30, 3), entry(20, 2)});
  EXPECT_EQ(programme(1), index.find(10));
  EXPECT_EQ(programme(4), index.find(40));
  EXPECT_EQ(programme(3), index.find(30));
  // The absent ids fall before the first entry (0 and -10), between two entries (15) and after the
  // last (41), where a search ends on a neighbour or past the end.
  for (int absent : {0, 15, 41, -10}) EXPECT_EQ(nullptr, index.find(absent)) << absent;

  index.remove({});
  EXPECT_EQ(4u, index.size());
  // Removal goes by programme address, not id. The list is not in index order, and programme(9),
  // which the index does not hold, has no effect.
  index.remove({programme(3), programme(1), programme(9)});
  EXPECT_EQ((std::vector<std::string>{"20:2", "40:4"}), listing(index.entries()));
  EXPECT_EQ(nullptr, index.find(10));
  EXPECT_EQ(programme(4), index.find(40));
  index.clear();
  EXPECT_EQ(nullptr, index.find(40));
  EXPECT_EQ(0u, index.size());
}

// Readers walk a snapshot after the lock is released: no change of the
// index may reach the array they hold.
TEST(ProgrammeIndexTest, ASnapshotStaysAsTakenWhateverTheIndexDoesNext) {
  ProgrammeIndex index = indexOf({entry(10, 1), entry(20, 2), entry(30, 3)});
  const std::vector<std::string> taken = {"10:1", "20:2", "30:3"};
  const ProgrammeIndex::Snapshot before = index.snapshot();
  index.replace(index.withAdded({entry(15, 5), entry(20, 9)}));
  EXPECT_EQ(taken, listing(*before)) << "after a merge";
  // Two snapshots of different states are now held at once, so neither the removal nor the
  // clearing may write to either array.
  const ProgrammeIndex::Snapshot merged = index.snapshot();
  index.remove({programme(1), programme(5)});
  EXPECT_EQ(taken, listing(*before)) << "after a removal";
  EXPECT_EQ((std::vector<std::string>{"10:1", "15:5", "20:9", "30:3"}), listing(*merged)) << "after a removal";
  index.clear();
  EXPECT_EQ(taken, listing(*before)) << "after clearing";
  EXPECT_EQ(4u, merged->size()) << "after clearing";
  // Even a cleared index gives a snapshot that can be dereferenced, with no entries in it.
  EXPECT_EQ(0u, index.snapshot()->size());
}

// Arrays let go of are written again by later merges: one a reader still
// holds never is, and every merge still gives the whole index.
TEST(ProgrammeIndexTest, MergesIntoArraysLetGoOfLeaveHeldSnapshotsAlone) {
  ProgrammeIndex index;
  std::vector<std::string> expected;
  ProgrammeIndex::Snapshot held;
  std::vector<std::string> heldListing;
  for (int round = 0; round < 8; ++round) {
    // Ids fall from 100 to 93, so each new entry goes to the front and shifts all the others; a
    // merge written into a held array would show in its listing.
    index.replace(index.withAdded({entry(100 - round, round)}));
    expected.insert(expected.begin(), std::to_string(100 - round) + ":" + std::to_string(round));
    EXPECT_EQ(expected, listing(index.entries())) << "round " << round;
    if (held) {
      EXPECT_EQ(heldListing, listing(*held)) << "round " << round;
    }
    // Every other round the snapshot held is let go of and a new one taken.
    if (round % 2 == 0) {
      // Taken in rounds 0, 2, 4 and 6. The assignment lets go of the previous array, which a later
      // merge may then reuse, and each snapshot is checked after the next two merges.
      held = index.snapshot();
      heldListing = expected;
    }
  }
  held.reset();
  // Slot 0 has id 100, the last entry, and slot 7 has id 93, the first, so the expected list loses
  // one at each end.
  index.remove({programme(0), programme(7)});
  expected.erase(expected.begin());
  expected.pop_back();
  EXPECT_EQ(expected, listing(index.entries()));
}

}  // namespace
