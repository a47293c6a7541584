// A recorder layer that starts over the index an earlier run left: its own
// process, so that nothing was loaded before.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "layers/recorder_index.h"
#include "scratch_folder.h"
#include "terracast/zemta_recorder.h"
#include "zemta/pemu_runtime.h"
#include "zemta_test/fault_injection.h"

namespace {

std::string textOf(const zemta_esg_object &object, uint32_t attribute) {
  char *value = nullptr;
  std::string out = zemta_attribute_get_str(&object, attribute, &value) == 0 && value != nullptr ? value : "<none>";
  pemu_mem_free(value);
  return out;
}

// -1 stands for a failed read, so it cannot be told from a stored -1. The result is signed: a time
// of 4000000000 comes out as -294967296, and a caller has to cast it back to uint32_t.
int32_t numberOf(const zemta_esg_object &object, uint32_t attribute) {
  int32_t value = -1;
  return zemta_attribute_get_int(&object, attribute, &value) == 0 ? value : -1;
}

TEST(RecorderIndexTest, RestartKeepsListsIdsAndWhatRecordingsTell) {
  ScratchFolder scratch;
  // The working folder must change before the recorder is created, since the index is found
  // relative to it.
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  // Without a manager the folder is "recordings" in the working folder.
  scratch.write("recordings/recordings.index",
                "next 41\n"
                "timer 7 4000000000 4000000600 30 1 8468 4 Late%20show Nordic % About%20it % %\n"
                // A line of an older index, before descriptions and feeds.
                "recording 9 1700000000 1700000060 30 1 8468 4 Old Nordic /r/old.ts\n"
                "recording 12 1700000100 1700000160 30 0 0 4 New Nordic /r/new.ts About 18 "
                "273,6,2,;275,7,3,swe;276,8,6,fin\n"
                "recording 13 1 2 3 bad-line\n");
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));

  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_timers(handle, &objects, &count));
  ASSERT_EQ(1u, count);
  // The object is copied out of the array before the array is freed; the attribute reads below
  // work on the copy.
  const zemta_esg_object timer = objects[0];
  pemu_mem_free(objects);
  EXPECT_EQ(7u, timer.id);
  EXPECT_EQ("Late show", textOf(timer, ZEMTA_ATTRIBUTE_NAME));
  EXPECT_EQ("About it", textOf(timer, ZEMTA_ATTRIBUTE_DESCRIPTION));
  EXPECT_EQ("<none>", textOf(timer, ZEMTA_ATTRIBUTE_PARENTAL_RATING));
  EXPECT_EQ(8468, numberOf(timer, ZEMTA_ATTRIBUTE_NETWORK));

  ASSERT_EQ(0, zemta_recorder_list_recordings(handle, &objects, &count));
  // Three recording lines went in. The one with id 13 stops after three times and a word, so it is
  // dropped without taking the lines before it along.
  ASSERT_EQ(2u, count);
  std::set<uint32_t> ids{objects[0].id, objects[1].id};
  // The order of the list is not relied on: each recording is picked by its id. The count of 2
  // asserted above keeps objects[1] in range, and the check of ids proves that both picks are the
  // right ones.
  const zemta_esg_object fresh = objects[0].id == 12 ? objects[0] : objects[1];
  const zemta_esg_object old = objects[0].id == 9 ? objects[0] : objects[1];
  pemu_mem_free(objects);
  EXPECT_EQ((std::set<uint32_t>{9, 12}), ids);
  EXPECT_EQ("About", textOf(fresh, ZEMTA_ATTRIBUTE_DESCRIPTION));
  EXPECT_EQ("18", textOf(fresh, ZEMTA_ATTRIBUTE_PARENTAL_RATING));
  EXPECT_EQ("<none>", textOf(old, ZEMTA_ATTRIBUTE_PARENTAL_RATING));
  EXPECT_EQ(1700000100, numberOf(fresh, ZEMTA_ATTRIBUTE_START_TIME));

  zemta_esg_object *feeds = nullptr;
  ASSERT_EQ(0, zemta_esg_object_feeds_get(&fresh, &feeds, &count));
  ASSERT_EQ(3u, count);
  // Columns are feed type, PID and stream type, while the index puts the PID first: "275,7,3,swe"
  // becomes {7, 275, 3} here, with the language checked separately.
  const int32_t expected[3][3] = {{6, 273, 2}, {7, 275, 3}, {8, 276, 6}};
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(expected[i][0], numberOf(feeds[i], ZEMTA_ATTRIBUTE_FEED_TYPE)) << i;
    EXPECT_EQ(expected[i][1], numberOf(feeds[i], ZEMTA_ATTRIBUTE_PID)) << i;
    EXPECT_EQ(expected[i][2], numberOf(feeds[i], ZEMTA_ATTRIBUTE_STREAM_TYPE)) << i;
  }
  // "273,6,2," ends with nothing after its last comma: an empty language is reported as missing,
  // not as an empty text.
  EXPECT_EQ("<none>", textOf(feeds[0], ZEMTA_ATTRIBUTE_LANGUAGE));
  EXPECT_EQ("swe", textOf(feeds[1], ZEMTA_ATTRIBUTE_LANGUAGE));
  pemu_mem_free(feeds);
  // For a recording whose line has no feeds the call fails; it does not succeed with a count of 0.
  EXPECT_NE(0, zemta_esg_object_feeds_get(&old, &feeds, &count));

  // Ids go on from the stored next one, never back.
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 4, nullptr};
  uint32_t second = 0;
  pemu_time_get_system_time(&second);
  zemta_esg_object added{};
  // Ten minutes ahead, so the timer cannot start recording while the test runs.
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 0, &service, 0, second + 600, second + 660, 30, "x", &added));
  // The number after "next" is the last id taken, not the first free one: from "next 41" the new
  // timer gets 42, and the index then says "next 42".
  EXPECT_EQ(42u, added.id);
  // What was read is written back whole.
  const std::string index = ScratchFolder::read(scratch.path("recordings/recordings.index"));
  EXPECT_NE(std::string::npos, index.find("273,6,2,;275,7,3,swe;276,8,6,fin")) << index;
  // Read straight after the call with no wait, so adding a timer has to write the index before it
  // returns.
  EXPECT_NE(std::string::npos, index.find("next 42\n"));
  EXPECT_EQ(0, zemta_recorder_close(handle));
  // The working folder belongs to the whole process, so the test leaves the scratch folder before
  // scratch goes out of scope.
  ASSERT_EQ(0, ::chdir("/"));
}

// A failed call gives an empty set, just as an empty list does. The set also hides order and
// repeated ids, so tests that care about the number of objects check count themselves.
std::set<uint32_t> listed(zemta_recorder_handle handle, bool timers) {
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  std::set<uint32_t> ids;
  const int result = timers ? zemta_recorder_list_timers(handle, &objects, &count)
                            : zemta_recorder_list_recordings(handle, &objects, &count);
  for (uint32_t i = 0; result == 0 && i < count; ++i) ids.insert(objects[i].id);
  pemu_mem_free(objects);
  return ids;
}

TEST(RecorderIndexTest, ARecorderMadeAfterTheLastClosedReadsTheIndexAgain) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  scratch.write("recordings/recordings.index",
                "next 60\n"
                "timer 51 4000000000 4000000600 30 0 0 4 Later Nordic % % % %\n"
                "recording 52 1700000000 1700000060 30 0 0 4 Done Nordic /r/done.ts % % %\n");
  const zemta_provider provider{};
  zemta_recorder_handle first = 0;
  ASSERT_EQ(0, zemta_recorder_create(&first));
  // This handle is never activated: recordings can be listed from creation on.
  EXPECT_EQ(std::set<uint32_t>{52}, listed(first, false));
  ASSERT_EQ(0, zemta_recorder_close(first));

  // A restart within the process: same ids under the new handle, timers
  // once it is active, and new ids after the stored ones.
  zemta_recorder_handle second = 0;
  // No recorder is open at this point, so what the second one lists has to come from the index on
  // disk.
  ASSERT_EQ(0, zemta_recorder_create(&second));
  EXPECT_NE(first, second);
  EXPECT_EQ(std::set<uint32_t>{52}, listed(second, false));
  ASSERT_EQ(0, zemta_recorder_activate(second, &provider));
  EXPECT_EQ(std::set<uint32_t>{51}, listed(second, true));
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 4, nullptr};
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  zemta_esg_object added{};
  ASSERT_EQ(0, zemta_recorder_add_timer(second, 0, &service, 0, now + 600, now + 660, 30, "x", &added));
  EXPECT_LT(60u, added.id);

  // While another recorder stays open, a closing one hands its items over.
  zemta_recorder_handle third = 0;
  // Created before the second one closes, so that at no moment is the last recorder gone. This is
  // the hand-over path, unlike the reread above.
  ASSERT_EQ(0, zemta_recorder_create(&third));
  ASSERT_EQ(0, zemta_recorder_close(second));
  EXPECT_EQ(std::set<uint32_t>{52}, listed(third, false));
  ASSERT_EQ(0, zemta_recorder_activate(third, &provider));
  // Holds both the timer from the file and the one added through the second handle, though that
  // handle is closed by now.
  EXPECT_EQ((std::set<uint32_t>{51, added.id}), listed(third, true));
  ASSERT_EQ(0, zemta_recorder_close(third));

  zemta_recorder_handle fourth = 0;
  ASSERT_EQ(0, zemta_recorder_create(&fourth));
  ASSERT_EQ(0, zemta_recorder_activate(fourth, &provider));
  // Again nothing was open before this recorder, so the added timer must have reached the file and
  // not just the third recorder's memory.
  EXPECT_EQ((std::set<uint32_t>{51, added.id}), listed(fourth, true));
  EXPECT_EQ(0, zemta_recorder_close(fourth));
  ASSERT_EQ(0, ::chdir("/"));
}

TEST(RecorderIndexTest, LinesOutsideTheFormatAreSkippedAndWhatIsReadIsWrittenBackTheSame) {
  // The first line is the valid pattern and the others each break one rule. 4294967296 is 2^32,
  // one more than an unsigned 32-bit field holds; 2147483648 is 2^31, one more than the signed
  // network field holds. A negative network is allowed, so the line with -7 fails only for its
  // missing field.
  const struct {
    const char *line;
    bool kept;
  } cases[] = {
      {"recording 5 1 2 3 0 0 4 a b c", true},
      {"recording 0 1 2 3 0 0 4 a b c", false},           // id 0 names nothing
      {"recording 5 4294967296 2 3 0 0 4 a b c", false},  // beyond 32 bits
      {"recording 5 -1 2 3 0 0 4 a b c", false},
      {"recording 5 1 2 3 0 2147483648 4 a b c", false},
      {"recording 5 1 2 3 0 -7 4 a b", false},            // a field short
      {"timer 5 1x 2 3 0 0 4 a b c", false},
      {"show 5 1 2 3 0 0 4 a b c", false},
  };
  for (const auto &c : cases) {
    // The second newline adds an empty line. It must count neither as an entry nor as skipped, or
    // the kept case would not end with skipped at 0.
    const recorder_index::Index read = recorder_index::parse(std::string(c.line) + "\n\n");
    EXPECT_EQ(c.kept ? 1u : 0u, read.entries.size()) << c.line;
    EXPECT_EQ(c.kept ? 0u : 1u, read.skipped) << c.line;
  }

  const recorder_index::Index index = recorder_index::parse(
      "next 9\nnext 4\n"
      "recording 7 1 2 3 1 -7 4 %E2%80%99s%0Aname % /it%27s/x%zz.ts d%4 18 "
      "273,6,2,fin;8191,7,3,swe;x,7,3,;274,7,3,s%3Bwe;275,8,6,f,i%0An\n");
  // A smaller "next" further down does not lower the value: going back to 4 would hand out ids
  // that are already taken.
  EXPECT_EQ(9u, index.next);
  ASSERT_EQ(1u, index.entries.size());
  const recorder_index::Entry &entry = index.entries[0];
  // Escapes are decoded byte by byte: %E2%80%99 gives the three bytes of one UTF-8 character, and
  // %0A a newline inside the name.
  EXPECT_EQ("\xE2\x80\x99s\nname", entry.name);
  EXPECT_EQ("", entry.serviceName);
  // %27 is decoded to an apostrophe, but %zz is no hexadecimal pair and stays as written. The
  // cut-off %4 in the description below is kept in the same way.
  EXPECT_EQ("/it's/x%zz.ts", entry.file);
  EXPECT_EQ("d%4", entry.description);
  EXPECT_EQ(-7, entry.network);
  // A PID beyond the stream's range and a bad number drop their feed; a
  // language keeps three characters and none of the separators.
  ASSERT_EQ(3u, entry.feeds.size());
  // Of the five feeds, 8191 and x are dropped, which leaves 273, 274 and 275 in their original
  // order.
  EXPECT_EQ(273, entry.feeds[0].pid);
  EXPECT_EQ("fin", entry.feeds[0].language);
  // %3B is an encoded semicolon, yet it ends the feed as a plain one would. The language is
  // therefore "s", and the "we" after it makes no feed of its own.
  EXPECT_EQ("s", entry.feeds[1].language);
  // The text decodes to "f,i", a newline and "n". Its first three characters are "f,i", and
  // without the comma "fi" is left.
  EXPECT_EQ("fi", entry.feeds[2].language);
  // The entry now holds a real newline, an apostrophe and stray percent signs. Formatting must
  // escape them so that the newline does not split the line and "%zz" or "%4" reads back
  // unchanged.
  const recorder_index::Index again =
      recorder_index::parse(recorder_index::formatNext(index.next) + recorder_index::formatEntry(entry));
  EXPECT_EQ(index.next, again.next);
  ASSERT_EQ(1u, again.entries.size());
  EXPECT_TRUE(again.entries[0] == entry) << recorder_index::formatEntry(entry);
}

// lstat looks at the name itself and does not follow a link, so a symbolic link counts as existing
// whatever has become of its target.
bool exists(const std::string &path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Files of the folder whose names begin with the prefix.
std::vector<std::string> namesStartingWith(const std::string &folder, const std::string &prefix) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, the same as one with no match.
  if (DIR *dir = ::opendir(folder.c_str())) {
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. The names come without their folder; callers put it in front again.
    while (const dirent *entry = ::readdir(dir))
      if (std::string(entry->d_name).rfind(prefix, 0) == 0) names.push_back(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

// Only the space is encoded, because it would end the field. Other characters pass unchanged, a
// percent sign included, so this suits only paths without one.
std::string encoded(const std::string &path) {
  std::string out;
  for (char c : path) out += c == ' ' ? std::string("%20") : std::string(1, c);
  return out;
}

TEST(RecorderIndexTest, RemovalTakesOnlyFilesInsideTheRecordingsFolder) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  scratch.write("outside.ts", "x");
  scratch.write("recordings/inside.ts", "x");
  scratch.write("recordings/sub/deeper.ts", "x");
  scratch.write("elsewhere/keep.ts", "x");
  // The link's own name lies inside the recordings folder while the file it leads to lies outside,
  // so looking at the path text alone would not be enough to refuse it.
  ASSERT_EQ(0, ::symlink(scratch.path("outside.ts").c_str(), scratch.path("recordings/link.ts").c_str()));
  // Case 22 begins with the recordings folder as text and leaves it through "..", so comparing
  // prefixes would let it pass. Case 27 names a file that is already gone: removal still succeeds,
  // or its entry could never be cleared from the list.
  const struct {
    uint32_t id;
    std::string file;
    bool removed;
  } cases[] = {
      {21, scratch.path("outside.ts"), false},
      {22, scratch.path("recordings/../outside.ts"), false},
      {23, scratch.path("recordings/link.ts"), false},
      {24, scratch.path("elsewhere/keep.ts"), false},
      {25, scratch.path("recordings/inside.ts"), true},
      {26, scratch.path("recordings/sub/deeper.ts"), true},
      {27, scratch.path("recordings/gone.ts"), true},  // nothing left to remove
  };
  std::string index = "next 30\n";
  for (const auto &c : cases)
    index += "recording " + std::to_string(c.id) + " 1700000000 1700000060 30 0 0 4 R N " + encoded(c.file) + "\n";
  scratch.write("recordings/recordings.index", index);
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  for (const auto &c : cases) {
    zemta_esg_object *objects = nullptr;
    uint32_t count = 0;
    // Listed anew for each case, because a successful removal changes the list and the object
    // passed on should be a current one.
    ASSERT_EQ(0, zemta_recorder_list_recordings(handle, &objects, &count));
    zemta_esg_object listedOne{};
    for (uint32_t i = 0; i < count; ++i)
      if (objects[i].id == c.id) listedOne = objects[i];
    pemu_mem_free(objects);
    // listedOne starts zeroed, so an id that was not found shows up here as 0 before anything is
    // removed.
    ASSERT_EQ(c.id, listedOne.id) << c.file;
    const bool fileWas = exists(c.file);
    EXPECT_EQ(c.removed ? 0 : ZEMTA_RECORDER_ERROR, zemta_recorder_remove_recording(handle, &listedOne)) << c.file;
    // A refused removal must leave the file as it was before the call, and a successful one must
    // leave none, whether or not there was a file to begin with.
    EXPECT_EQ(c.removed ? false : fileWas, exists(c.file)) << c.file;
    EXPECT_EQ(!c.removed, listed(handle, false).count(c.id) == 1) << c.file;
  }
  // For the link case the loop only looked at the link, since exists does not follow it. This
  // check covers the file behind it.
  EXPECT_TRUE(exists(scratch.path("outside.ts")));
  EXPECT_TRUE(exists(scratch.path("elsewhere/keep.ts")));
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

// A timer a second later than now, for the minute after.
zemta_esg_object addTimer(zemta_recorder_handle handle, int *result, uint32_t from = 600) {
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 4, nullptr};
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  zemta_esg_object added{};
  *result = zemta_recorder_add_timer(handle, 0, &service, 0, now + from, now + from + 60, 30, "x", &added);
  // The object comes back even when the call failed, with the outcome in *result, so callers check
  // that first. The disk-full test uses the object of a refused timer to compare ids.
  return added;
}

TEST(RecorderIndexTest, AnUnreadableIndexIsSetAsideAndSurvivesANewTimer) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  // A name the reader cannot read as a file: it must not be lost.
  scratch.write("recordings/recordings.index/held", "timers of an earlier run");
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  int result = -1;
  // Adding a timer forces a save, which needs the very name that the folder occupies. The folder
  // has to be moved away, not deleted or written into.
  const zemta_esg_object timer = addTimer(handle, &result);
  ASSERT_EQ(0, result);
  const std::vector<std::string> aside = namesStartingWith(scratch.path("recordings"), "recordings.index.unreadable-");
  ASSERT_EQ(1u, aside.size());
  EXPECT_EQ("timers of an earlier run", ScratchFolder::read(scratch.path("recordings/" + aside[0] + "/held")));
  // The space after the id matters here and in the searches below: without it "timer 1" would also
  // match "timer 12".
  EXPECT_NE(std::string::npos, ScratchFolder::read(scratch.path("recordings/recordings.index"))
                                   .find("timer " + std::to_string(timer.id) + " "));
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

TEST(RecorderIndexTest, ADamagedIndexKeepsItsGoodLinesAndAWholeCopyAside) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  // The start time of timer 62 has a control byte in its middle. The literal is split after \x01
  // because a hex escape takes in all hex digits that follow and would swallow the zeros.
  const std::string original =
      "next 70\n"
      "timer 61 4000000000 4000000600 30 0 0 4 Later Nordic % % % %\n"
      "timer 62 40000\x01" "0000 4000000600 30 0 0 4 Damaged Nordic % % % %\n"
      "recording 63 1700000000 1700000060 30 0 0 4 Done Nordic /r/done.ts % % %\n";
  scratch.write("recordings/recordings.index", original);
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  EXPECT_EQ(std::set<uint32_t>{61}, listed(handle, true));
  EXPECT_EQ(std::set<uint32_t>{63}, listed(handle, false));
  int result = -1;
  // This save writes only what could be read, so the line of timer 62 disappears from the index.
  // From here on the copy set aside is the only place that still holds it.
  addTimer(handle, &result);
  ASSERT_EQ(0, result);
  const std::vector<std::string> aside = namesStartingWith(scratch.path("recordings"), "recordings.index.damaged-");
  ASSERT_EQ(1u, aside.size());
  // The copy must match byte for byte, damaged line included, not just hold the lines that failed
  // to parse.
  EXPECT_EQ(original, ScratchFolder::read(scratch.path("recordings/" + aside[0])));
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

TEST(RecorderIndexTest, AnIndexThatCannotBeWrittenFailsTheChangeAndIsWrittenWhenSpaceReturns) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  scratch.write("recordings/recordings.index", "next 80\ntimer 81 4000000000 4000000600 30 0 0 4 Later Nordic % % % %\n");
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  // The disk is full: the new timer is refused, not kept only in memory.
  // (Full for the whole call: the timer thread writes the index again on
  // its own once a save has failed.)
  pemu_file_fail_every_write(ENOSPC);
  int result = -1;
  const zemta_esg_object refused = addTimer(handle, &result);
  pemu_file_fail_every_write(0);
  EXPECT_EQ(ZEMTA_RECORDER_NO_DISK_SPACE, result);
  EXPECT_EQ(std::set<uint32_t>{81}, listed(handle, true));
  // A save that fails must also clean up its temporary file, or each attempt on a full disk would
  // leave another one behind.
  EXPECT_EQ(namesStartingWith(scratch.path("recordings"), "recordings.index.tmp"), std::vector<std::string>{});
  // A change refused the same way stays as it was.
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_timers(handle, &objects, &count));
  ASSERT_EQ(1u, count);
  const zemta_esg_object timer = objects[0];
  pemu_mem_free(objects);
  pemu_file_fail_every_write(ENOSPC);
  // Times and name all change at once, so a change applied in part would also be wrong.
  const int modified = zemta_recorder_modify_timer(handle, &timer, 4000000100u, 4000000700u, 30, "Moved");
  pemu_file_fail_every_write(0);
  EXPECT_EQ(ZEMTA_RECORDER_NO_DISK_SPACE, modified);
  // The cast undoes the signed reading in numberOf: -294967296 becomes 4000000000 again. The
  // refused call asked for 4000000100.
  EXPECT_EQ(4000000000u, static_cast<uint32_t>(numberOf(timer, ZEMTA_ATTRIBUTE_START_TIME)));
  // Space is back: the next timer is stored, with an id never handed out.
  const zemta_esg_object stored = addTimer(handle, &result);
  ASSERT_EQ(0, result);
  EXPECT_GT(stored.id, refused.id);
  EXPECT_NE(std::string::npos, ScratchFolder::read(scratch.path("recordings/recordings.index"))
                                   .find("timer " + std::to_string(stored.id) + " "));
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

// Every id handed out is below the index's next one before the call
// returns, so a restart cannot hand it out again: a time-shift the index
// cannot name is refused and leaves no file.
TEST(RecorderIndexTest, ATimeShiftTheIndexCannotNameIsRefusedAndItsIdNeverComesBack) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 4, nullptr};
  const std::string index = scratch.path("recordings/recordings.index");
  pemu_file_fail_every_write(ENOSPC);
  zemta_esg_object shift{};
  const int result = zemta_recorder_add_timer(handle, 0, &service, 1, 0, 0, 0, "Shift", &shift);
  pemu_file_fail_every_write(0);
  EXPECT_EQ(ZEMTA_RECORDER_NO_DISK_SPACE, result);
  // A running time-shift would appear among the recordings, not the timers, so this is the list to
  // check.
  EXPECT_TRUE(listed(handle, false).empty());
  EXPECT_TRUE(namesStartingWith(scratch.path("recordings"), "Shift-").empty());
  // Reached even if the check above failed, since EXPECT does not end the test. If the call was
  // not refused, its id must at least be covered by the index.
  if (result == 0) EXPECT_GE(recorder_index::parse(ScratchFolder::read(index)).next, shift.id);
  // With space back it begins, and the index holds its id before it is used.
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 0, &service, 1, 0, 0, 0, "Shift", &shift));
  // Equal is enough, because "next" holds the last id taken: a restart goes on from the number
  // after it.
  EXPECT_GE(recorder_index::parse(ScratchFolder::read(index)).next, shift.id);
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

// Polls the index, which no event announces without a manager.
template <typename Test>
bool indexComesTo(const std::string &path, Test test) {
  // The steady clock is used so that a change of the system time can neither cut the wait short
  // nor stretch it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!test(ScratchFolder::read(path))) {
    // The content is tested before the clock, so a condition that already holds succeeds at once.
    // One that never comes true ends in false after about 20 seconds instead of hanging the run.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(RecorderIndexTest, ARecordingTheIndexCannotNameLeavesNoFileAndItsTimerDoesNotComeBack) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  int result = -1;
  // It starts a few seconds on; the save after the start finds the disk full.
  const zemta_esg_object timer = addTimer(handle, &result, 5);
  ASSERT_EQ(0, result);
  // Set only after the timer was added, because that save has to succeed. Just one write fails,
  // unlike in the tests above, so a later save can go through without further help from the test.
  pemu_file_fail_next_write(ENOSPC, 0);
  const std::string index = scratch.path("recordings/recordings.index");
  const std::string line = "timer " + std::to_string(timer.id) + " ";
  // Written again once space is back, without the stopped timer, and the
  // recording's file is gone.
  EXPECT_TRUE(indexComesTo(index, [&](const std::string &text) {
    // Both must hold in the same poll: the index no longer has the timer, and no file is left
    // whose name begins with the timer's title "x".
    return text.find(line) == std::string::npos && namesStartingWith(scratch.path("recordings"), "x-").empty();
  }));
  EXPECT_TRUE(listed(handle, false).empty());
  EXPECT_EQ(0, zemta_recorder_close(handle));

  // A restart lists neither the timer nor a recording of it.
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  EXPECT_TRUE(listed(handle, true).empty());
  EXPECT_TRUE(listed(handle, false).empty());
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

TEST(RecorderIndexTest, ATimerWhoseSpanPassedWhileClosedIsMissedAndGone) {
  ScratchFolder scratch;
  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  // Timer 91 ended in 2023 and timer 92 starts in 2096, so one span is over and the other far
  // ahead whenever the test runs.
  scratch.write("recordings/recordings.index",
                "next 90\n"
                "timer 91 1700000000 1700000600 30 0 0 4 Passed Nordic % % % %\n"
                "timer 92 4000000000 4000000600 30 0 0 4 Later Nordic % % % %\n");
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  const std::string index = scratch.path("recordings/recordings.index");
  // Polled, because activation may return before the missed timer has been dropped from the file.
  // The lists are checked only after that.
  EXPECT_TRUE(indexComesTo(index, [](const std::string &text) { return text.find("timer 91 ") == std::string::npos; }));
  EXPECT_EQ(std::set<uint32_t>{92}, listed(handle, true));
  EXPECT_TRUE(listed(handle, false).empty());
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

// The same wait as indexComesTo, for conditions that are not about the index text. The test may be
// called many times, so it must be harmless to repeat.
bool awaitTrue(const std::function<bool()> &test) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!test()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The recording of a listed timer, or an empty object.
zemta_esg_object recordingOf(zemta_recorder_handle handle, uint32_t timerId) {
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  zemta_esg_object timer{};
  if (zemta_recorder_list_timers(handle, &objects, &count) == 0)
    for (uint32_t i = 0; i < count; ++i)
      if (objects[i].id == timerId) timer = objects[i];
  pemu_mem_free(objects);
  zemta_esg_object recording{};
  // The result is not checked: recording starts zeroed, so callers take an id of 0 to mean that
  // there is none yet. A timer that is no longer listed is passed on as an empty object.
  zemta_recorder_get_recording(handle, &timer, &recording);
  return recording;
}

// Run by the next test in a process of its own: a timer records and a
// time-shift runs until the process is killed.
TEST(RecorderIndexChild, DISABLED_RecordsUntilKilled) {
  const char *folder = std::getenv("RECORDER_CHILD_FOLDER");
  ASSERT_NE(nullptr, folder);
  ASSERT_EQ(0, ::chdir(folder));
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  int result = -1;
  // Starts after one second, so that the parent does not wait long, and runs for a minute, so that
  // the kill falls well inside its span.
  const zemta_esg_object timer = addTimer(handle, &result, 1);
  ASSERT_EQ(0, result);
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 4, nullptr};
  zemta_esg_object shift{};
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 0, &service, 1, 0, 0, 0, "Shift", &shift));
  ASSERT_TRUE(awaitTrue([&] { return recordingOf(handle, timer.id).id != 0; }));
  // Whole before the parent sees it.
  std::ofstream(std::string(folder) + "/ready.tmp") << timer.id << " " << recordingOf(handle, timer.id).id << "\n";
  // A rename within one folder happens in a single step, so once "ready" exists both ids are in
  // it. The stream above is a temporary and is closed before this line runs.
  ASSERT_EQ(0, std::rename((std::string(folder) + "/ready.tmp").c_str(), (std::string(folder) + "/ready").c_str()));
  // The handle is never closed, so nothing gets the chance to tidy up before the kill. pause
  // returns after a handled signal, hence the loop.
  for (;;) ::pause();
}

TEST(RecorderIndexTest, AKilledRunLeavesItsRecordingCutAtItsFileNoTimeShiftAndATimerThatGoesOn) {
  ScratchFolder scratch;
  const pid_t child = ::fork();
  ASSERT_LE(0, child);
  // The child runs this same binary again with only the disabled test selected, so it starts with
  // fresh process state. If that fails, _exit ends it at once, without running the parent's
  // remaining tests or cleanup a second time.
  if (child == 0) {
    ::setenv("RECORDER_CHILD_FOLDER", scratch.path().c_str(), 1);
    ::execl("/proc/self/exe", "recorder_index_child", "--gtest_filter=RecorderIndexChild.DISABLED_RecordsUntilKilled",
            "--gtest_also_run_disabled_tests", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  const bool ready = awaitTrue([&] { return exists(scratch.path("ready")); });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only after the child has been killed and waited for; asserting earlier would leave it
  // running when it was too slow to get ready.
  ASSERT_TRUE(ready);
  uint32_t timerId = 0, firstPart = 0;
  std::istringstream(ScratchFolder::read(scratch.path("ready"))) >> timerId >> firstPart;
  ASSERT_NE(0u, firstPart);
  // The time-shift's file is still there after the kill, which proves that its absence further
  // down is the work of the new recorder.
  ASSERT_EQ(1u, namesStartingWith(scratch.path("recordings"), "Shift-").size());

  ASSERT_EQ(0, ::chdir(scratch.path().c_str()));
  zemta_recorder_handle handle = 0;
  ASSERT_EQ(0, zemta_recorder_create(&handle));
  // The time-shift's file is gone; the recording ends where its file does,
  // not at the timer's end a minute on.
  EXPECT_TRUE(namesStartingWith(scratch.path("recordings"), "Shift-").empty());
  // Checked before activation: creating the recorder is enough to clear the time-shift and to keep
  // the part that was cut.
  ASSERT_EQ(std::set<uint32_t>{firstPart}, listed(handle, false));
  zemta_esg_object *objects = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_recordings(handle, &objects, &count));
  ASSERT_EQ(1u, count);
  const zemta_esg_object part = objects[0];
  pemu_mem_free(objects);
  // Within its span the timer goes on in a new part that names it.
  const zemta_provider provider{};
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  ASSERT_EQ(0, zemta_recorder_list_timers(handle, &objects, &count));
  ASSERT_EQ(1u, count);
  const zemta_esg_object timer = objects[0];
  pemu_mem_free(objects);
  EXPECT_EQ(timerId, timer.id);
  // Cut within seconds of its start, a minute before the timer's end.
  EXPECT_LE(numberOf(part, ZEMTA_ATTRIBUTE_END_TIME), numberOf(part, ZEMTA_ATTRIBUTE_START_TIME) + 20);
  EXPECT_LT(numberOf(part, ZEMTA_ATTRIBUTE_END_TIME), numberOf(timer, ZEMTA_ATTRIBUTE_END_TIME) - 30);
  // Waiting for any id other than 0 would not do, since the first part could still be the answer.
  // New ids are always higher, so a greater one has to be the new part.
  ASSERT_TRUE(awaitTrue([&] { return recordingOf(handle, timerId).id > firstPart; }));
  const uint32_t secondPart = recordingOf(handle, timerId).id;
  EXPECT_EQ((std::set<uint32_t>{firstPart, secondPart}), listed(handle, false));
  const std::string index = ScratchFolder::read(scratch.path("recordings/recordings.index"));
  const size_t at = index.find("recording " + std::to_string(secondPart) + " ");
  ASSERT_NE(std::string::npos, at) << index;
  const std::string line = index.substr(at, index.find('\n', at) - at);
  // The inner rfind finds the last space and the outer one the space before it, so the comparison
  // covers the last two fields: a line ending in "1 7" gives " 1 7".
  EXPECT_EQ(" 1 " + std::to_string(timerId), line.substr(line.rfind(' ', line.rfind(' ') - 1))) << line;
  EXPECT_EQ(0, zemta_recorder_close(handle));
  ASSERT_EQ(0, ::chdir("/"));
}

}  // namespace
