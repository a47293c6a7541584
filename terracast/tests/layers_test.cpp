// The player and recorder layers' bookkeeping: handles, stored settings,
// timers and recordings as middleware objects.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <fstream>
#include <vector>
#include <string>

#include "layers/player_output.h"
#include "layers/player_state.h"
#include "scratch_folder.h"
#include "terracast/zemta_player.h"
#include "terracast/zemta_recorder.h"
#include "zemta/pemu_runtime.h"

namespace {

// The window is an arbitrary non-null number, not a real window; the value-initialised params
// leave the picture callback and user pointer null.
zemta_player_params videoParams() {
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_VIDEO;
  params.window = reinterpret_cast<void *>(uintptr_t{0x1234});
  return params;
}

// Each test starts with the layer initialised and ends with a deinit, so a test that shuts the
// layer down itself makes TearDown call deinit a second time.
class PlayerLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, zemta_player_init()); }
  void TearDown() override { zemta_player_deinit(); }

  zemta_player_handle create() {
    zemta_player_params params = videoParams();
    zemta_player_handle handle = 0;
    // EXPECT, not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value; after a failure the test carries on with whatever handle holds.
    EXPECT_EQ(0, zemta_player_create(&handle, &params, nullptr));
    return handle;
  }

  zemta_player_state stateOf(zemta_player_handle handle) {
    zemta_player_state state{};
    EXPECT_EQ(0, zemta_player_state_get(handle, &state));
    return state;
  }
};

// Handles are compared with the first one, not with fixed numbers, since earlier tests in the same
// process may have used some up. If the first three are 1, 2 and 3, destroying 2 leaves a gap and
// the next is 4.
TEST_F(PlayerLayerTest, HandlesCountUpAndAreNeverReused) {
  const zemta_player_handle first = create();
  const zemta_player_handle second = create();
  const zemta_player_handle third = create();
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(third, second + 1);
  EXPECT_EQ(0, zemta_player_destroy(second));
  EXPECT_NE(0, zemta_player_destroy(second));
  const zemta_player_handle fourth = create();
  EXPECT_EQ(fourth, third + 1);
  // Not even across a restart of the layer.
  zemta_player_deinit();
  zemta_player_init();
  EXPECT_GT(create(), fourth);
}

TEST(PlayerLayerFreshTest, FirstHandleIsOne) {
  // Runs in its own process through ctest's per-test discovery.
  ASSERT_EQ(0, zemta_player_init());
  zemta_player_params params = videoParams();
  zemta_player_handle handle = 0;
  ASSERT_EQ(0, zemta_player_create(&handle, &params, nullptr));
  zemta_player_handle next = 0;
  ASSERT_EQ(0, zemta_player_create(&next, &params, nullptr));
  // The count of handles outlives a restart of the layer, so 1 and 2 can be expected only when
  // this is the sole test selected; in a longer run just the two creates are checked.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1) {
    EXPECT_EQ(1u, handle);
    EXPECT_EQ(2u, next);
  }
  zemta_player_deinit();
}

TEST_F(PlayerLayerTest, CreateKeepsThePointerSizedRecord) {
  int listener = 0;
  int user = 0;
  zemta_player_params params{};
  params.kind = ZEMTA_PLAYER_KIND_TELETEXT;
  // All bits set but the lowest three, so on a 64-bit platform a copy squeezed through an unsigned
  // 32-bit field would lose the upper half and compare unequal.
  params.window = reinterpret_cast<void *>(~uintptr_t{0} - 7);
  params.picture = [](void *, void *) {};
  params.user = &user;
  zemta_player_handle handle = 0;
  ASSERT_EQ(0, zemta_player_create(&handle, &params, &listener));
  const zemta_player_state state = stateOf(handle);
  EXPECT_EQ(params.window, state.params.window);
  EXPECT_EQ(&user, state.params.user);
  EXPECT_EQ(&listener, state.listener);
  // A video player has no picture callback.
  zemta_player_handle video = create();
  EXPECT_EQ(nullptr, stateOf(video).params.picture);
}

TEST_F(PlayerLayerTest, BadCreateLeavesTheHandleZero) {
  zemta_player_params params = videoParams();
  params.kind = 5;
  // Starts at 77 so that a zero afterwards proves the failing create wrote it. The three refusals
  // are an unknown kind, null params and a layer that is shut down.
  zemta_player_handle handle = 77;
  EXPECT_NE(0, zemta_player_create(&handle, &params, nullptr));
  EXPECT_EQ(0u, handle);
  handle = 77;
  EXPECT_NE(0, zemta_player_create(&handle, nullptr, nullptr));
  EXPECT_EQ(0u, handle);
  zemta_player_deinit();
  params = videoParams();
  EXPECT_NE(0, zemta_player_create(&handle, &params, nullptr));
  EXPECT_EQ(0u, handle);
}

TEST_F(PlayerLayerTest, FeedsAreHeldOncePerPlayer) {
  const zemta_player_handle handle = create();
  // Feed and service share id 7, so only the object type can explain why the service is refused.
  const zemta_esg_object feed{ZEMTA_OBJECT_FEED, 7, nullptr};
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 7, nullptr};
  EXPECT_NE(0, zemta_player_feed_add(handle + 100, &feed));
  EXPECT_NE(0, zemta_player_feed_add(handle, &service));
  EXPECT_NE(0, zemta_player_feed_add(handle, nullptr));
  EXPECT_EQ(0, zemta_player_feed_add(handle, &feed));
  // A duplicate add fails and leaves the count at 1, so a single remove is enough to empty the
  // player and a second one fails.
  EXPECT_NE(0, zemta_player_feed_add(handle, &feed));
  EXPECT_EQ(1u, stateOf(handle).feed_count);
  EXPECT_EQ(0, zemta_player_feed_remove(handle, &feed));
  EXPECT_NE(0, zemta_player_feed_remove(handle, &feed));
  EXPECT_EQ(0u, stateOf(handle).feed_count);
}

TEST_F(PlayerLayerTest, SettingsAreStored) {
  const zemta_player_handle handle = create();
  // Volume is capped, not refused: 150 succeeds and is stored as 100, while 0 is kept as a value
  // of its own.
  EXPECT_EQ(0, zemta_player_volume_set(handle, 150));
  EXPECT_EQ(100u, stateOf(handle).volume);
  EXPECT_EQ(0, zemta_player_volume_set(handle, 0));
  EXPECT_EQ(0u, stateOf(handle).volume);
  EXPECT_EQ(0, zemta_player_size_set(handle, 1280, 720));
  // The second argument comes back as timeshift in the state, apart from started.
  EXPECT_EQ(0, zemta_player_start(handle, 1));
  EXPECT_EQ(0, zemta_player_pause(handle, 1));
  EXPECT_EQ(0, zemta_player_seek(handle, 42));
  zemta_player_state state = stateOf(handle);
  EXPECT_EQ(1280u, state.width);
  EXPECT_EQ(720u, state.height);
  EXPECT_EQ(1u, state.started);
  EXPECT_EQ(1u, state.timeshift);
  EXPECT_EQ(1u, state.paused);
  uint32_t position = 0;
  // The position is the one given to seek, even though the player is paused at this point.
  EXPECT_EQ(0, zemta_player_get_position(handle, &position));
  EXPECT_EQ(42u, position);
  EXPECT_EQ(0, zemta_player_pause(handle, 0));
  EXPECT_EQ(0u, stateOf(handle).paused);
  EXPECT_EQ(0, zemta_player_stop(handle));
  EXPECT_EQ(0u, stateOf(handle).started);
}

TEST_F(PlayerLayerTest, TeletextPagesAreStoredAndWrap) {
  const zemta_player_handle handle = create();
  // Pages run from 100 to 899 and wrap at both ends: next from 899 gives 100, and previous from
  // 100 gives 899. Stepping beyond the range never fails, but setting page 99 directly does, as
  // does the unknown step 4.
  EXPECT_EQ(0, zemta_player_teletext_set_page(handle, 899, 3));
  EXPECT_EQ(899u, stateOf(handle).page);
  EXPECT_EQ(3u, stateOf(handle).subpage);
  EXPECT_EQ(0, zemta_player_teletext_change_page(handle, ZEMTA_PLAYER_SUBPAGE_PREVIOUS));
  EXPECT_EQ(2u, stateOf(handle).subpage);
  EXPECT_EQ(0, zemta_player_teletext_change_page(handle, ZEMTA_PLAYER_PAGE_NEXT));
  EXPECT_EQ(100u, stateOf(handle).page);
  EXPECT_EQ(0, zemta_player_teletext_change_page(handle, ZEMTA_PLAYER_PAGE_PREVIOUS));
  EXPECT_EQ(899u, stateOf(handle).page);
  EXPECT_NE(0, zemta_player_teletext_change_page(handle, 4));
  EXPECT_NE(0, zemta_player_teletext_set_page(handle, 99, 0));
}

TEST_F(PlayerLayerTest, EveryCallFailsForAnUnknownHandle) {
  // A handle that was valid and then destroyed, so the calls meet a number the layer really gave
  // out. Handle 0, which a failed create leaves behind, is refused as well.
  const zemta_player_handle gone = create();
  ASSERT_EQ(0, zemta_player_destroy(gone));
  uint32_t seconds = 0;
  const zemta_player_params params = videoParams();
  EXPECT_NE(0, zemta_player_start(gone, 0));
  EXPECT_NE(0, zemta_player_stop(gone));
  EXPECT_NE(0, zemta_player_pause(gone, 1));
  EXPECT_NE(0, zemta_player_seek(gone, 1));
  EXPECT_NE(0, zemta_player_get_position(gone, &seconds));
  EXPECT_NE(0, zemta_player_get_duration(gone, &seconds));
  EXPECT_NE(0, zemta_player_volume_set(gone, 5));
  EXPECT_NE(0, zemta_player_size_set(gone, 1, 1));
  EXPECT_NE(0, zemta_player_video_set(gone, 0));
  EXPECT_NE(0, zemta_player_render_data_set(gone, &params));
  EXPECT_NE(0, zemta_player_teletext_set_page(gone, 100, 0));
  EXPECT_NE(0, zemta_player_teletext_change_page(gone, 0));
  EXPECT_NE(0, zemta_player_destroy(0));
}

// ---- Recorder ----------------------------------------------------------------

// Without a manager the data folder is the working folder: the recorder's
// folder and index go to a scratch folder, not the build tree.
class WorkingFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    scratch = std::make_unique<ScratchFolder>();
    ASSERT_EQ(0, ::chdir(scratch->path().c_str()));
  }
  void TearDown() override {
    // Steps out before the scratch folder is released, so that the process is not left standing in
    // a folder that may be gone.
    ASSERT_EQ(0, ::chdir("/"));
    scratch.reset();
  }

 private:
  std::unique_ptr<ScratchFolder> scratch;
};

// The variable exists only to make the call run during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it, so nothing here may.
const auto *const workingFolder = ::testing::AddGlobalTestEnvironment(new WorkingFolder);

// Timer bounds are written as offsets from this clock. Each call reads it afresh, so two calls in
// one test can differ by a second; a test that compares times keeps the value in a local.
uint32_t now() {
  uint32_t seconds = 0;
  pemu_time_get_system_time(&seconds);
  return seconds;
}

// Gives each test an open recorder and a filled-in provider but does not activate it: that is left
// to the test, as one of them checks what an inactive recorder answers.
class RecorderLayerTest : public ::testing::Test {
 protected:
  // Each test its own working folder: timers a test leaves in its index
  // are not the next test's.
  void SetUp() override {
    ASSERT_NE(nullptr, ::getcwd(outer, sizeof outer));
    // Must come before the recorder is created, since its data folder is relative to the working
    // folder.
    ASSERT_EQ(0, ::chdir(folder.path().c_str()));
    ASSERT_EQ(0, zemta_recorder_create(&handle));
    provider.protocol = 3;
    provider.subtype = 1;
  }
  void TearDown() override {
    // Closed while still in the test's folder, so that anything written on closing lands there and
    // not in the outer one.
    zemta_recorder_close(handle);
    ASSERT_EQ(0, ::chdir(outer));
  }

  ScratchFolder folder;
  char outer[4096] = {};
  zemta_recorder_handle handle = 0;
  zemta_provider provider{};
  const zemta_esg_object service{ZEMTA_OBJECT_SERVICE, 4, nullptr};
};

TEST_F(RecorderLayerTest, HandlesCountUpAndAreNeverReused) {
  zemta_recorder_handle second = 0, third = 0;
  ASSERT_EQ(0, zemta_recorder_create(&second));
  ASSERT_EQ(0, zemta_recorder_create(&third));
  // Counted from the fixture's handle, which was created first. Closing the second does not free
  // its number: the fourth still follows the third.
  EXPECT_EQ(handle + 1, second);
  EXPECT_EQ(second + 1, third);
  EXPECT_EQ(0, zemta_recorder_close(second));
  EXPECT_NE(0, zemta_recorder_close(second));
  zemta_recorder_handle fourth = 0;
  ASSERT_EQ(0, zemta_recorder_create(&fourth));
  EXPECT_EQ(third + 1, fourth);
  zemta_recorder_close(third);
  zemta_recorder_close(fourth);
}

// Uses no fixture, because the fixture's SetUp needs a create that succeeds. The later create in
// the same process succeeds once the variable is unset, so one failure does not stick.
TEST(RecorderLayerCreateTest, EnvironmentMakesCreateFail) {
  setenv("ZEMTA_RECORDER_FAIL_CREATE", "1", 1);
  zemta_recorder_handle handle = 9;
  EXPECT_NE(0, zemta_recorder_create(&handle));
  EXPECT_EQ(0u, handle);
  unsetenv("ZEMTA_RECORDER_FAIL_CREATE");
  EXPECT_EQ(0, zemta_recorder_create(&handle));
  EXPECT_NE(0u, handle);
  zemta_recorder_close(handle);
}

TEST_F(RecorderLayerTest, ListedTimerAnswersItsAttributes) {
  // An hour ahead, so the timer is still waiting, not recording, while its attributes are read.
  const uint32_t start = now() + 3600;
  const uint32_t end = start + 1800;
  zemta_esg_object timer{};
  // The same arguments fail here and succeed after activate, so the inactive recorder is the only
  // reason for the refusal.
  EXPECT_EQ(ZEMTA_RECORDER_NOT_ACTIVE,
            zemta_recorder_add_timer(handle, 3, &service, 0, start, end, 30, "News", &timer));
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 0, start, end, 30, "News", &timer));
  EXPECT_EQ(uint32_t{ZEMTA_OBJECT_SCHEDULED_RECORDING}, timer.type);

  zemta_esg_object *timers = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_timers(handle, &timers, &count));
  ASSERT_EQ(1u, count);
  char *name = nullptr;
  ASSERT_EQ(0, zemta_attribute_get_str(&timers[0], ZEMTA_ATTRIBUTE_NAME, &name));
  EXPECT_STREQ("News", name);
  // The attribute call hands over an allocated string and the list call an allocated array; the
  // caller frees both with pemu_mem_free.
  pemu_mem_free(name);
  int32_t value = 0;
  ASSERT_EQ(0, zemta_attribute_get_int(&timers[0], ZEMTA_ATTRIBUTE_START_TIME, &value));
  // Integer attributes are signed 32-bit while the clock is unsigned, hence the cast for the
  // comparison.
  EXPECT_EQ(static_cast<int32_t>(start), value);
  ASSERT_EQ(0, zemta_attribute_get_int(&timers[0], ZEMTA_ATTRIBUTE_END_TIME, &value));
  EXPECT_EQ(static_cast<int32_t>(end), value);
  pemu_mem_free(timers);

  // A recording has no timer attributes, and a removed timer no values.
  EXPECT_EQ(0, zemta_recorder_remove_timer(handle, &timer));
  EXPECT_NE(0, zemta_recorder_remove_timer(handle, &timer));
  EXPECT_NE(0, zemta_attribute_get_int(&timer, ZEMTA_ATTRIBUTE_START_TIME, &value));
  // An empty list succeeds with count 0 and a null array, overwriting the pointer freed above, so
  // there is nothing to free.
  ASSERT_EQ(0, zemta_recorder_list_timers(handle, &timers, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, timers);
}

TEST_F(RecorderLayerTest, TimerSpansThatCannotRecordGiveInvalidTime) {
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  const uint32_t later = now() + 600;
  struct Span {
    uint32_t start, end;
  } spans[] = {{later, later}, {later + 10, later}, {now() - 7200, now() - 3600}, {0, 0}};
  for (const Span &span : spans) {
    zemta_esg_object timer{};
    EXPECT_EQ(ZEMTA_RECORDER_INVALID_TIME,
              zemta_recorder_add_timer(handle, 3, &service, 0, span.start, span.end, 30, "x", &timer))
        << span.start << "-" << span.end;
  }
  // A timer already running (started, ends ahead) is fine.
  zemta_esg_object timer{};
  EXPECT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 0, now() - 60, later, 30, "x", &timer));
  // The refused change must leave the timer usable: the valid change that follows still finds it
  // and renames it.
  EXPECT_EQ(ZEMTA_RECORDER_INVALID_TIME, zemta_recorder_modify_timer(handle, &timer, later, later - 1, 30, "x"));
  EXPECT_EQ(0, zemta_recorder_modify_timer(handle, &timer, later, later + 60, 30, "renamed"));
  char *name = nullptr;
  ASSERT_EQ(0, zemta_attribute_get_str(&timer, ZEMTA_ATTRIBUTE_NAME, &name));
  EXPECT_STREQ("renamed", name);
  pemu_mem_free(name);
  // The index is shared by the tests that follow: the timer and whatever
  // it began to record go.
  zemta_esg_object recording{};
  // Either answer is accepted, since whether the timer had begun to record before it was moved
  // depends on timing.
  if (zemta_recorder_get_recording(handle, &timer, &recording) == 0) {
    EXPECT_EQ(0, zemta_recorder_remove_recording(handle, &recording));
  }
  EXPECT_EQ(0, zemta_recorder_remove_timer(handle, &timer));
}

TEST_F(RecorderLayerTest, TimeshiftGivesARecordingOutsideTheList) {
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  zemta_esg_object recording{};
  // With the fourth argument 1 the call returns a recording straight away and accepts zero times,
  // which an ordinary timer is refused for.
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 1, 0, 0, 0, "One", &recording));
  EXPECT_EQ(uint32_t{ZEMTA_OBJECT_RECORDING}, recording.type);
  zemta_esg_object *recordings = nullptr;
  // Preset to 5 so that the zero below must come from the call.
  uint32_t count = 5;
  ASSERT_EQ(0, zemta_recorder_list_recordings(handle, &recordings, &count));
  EXPECT_EQ(0u, count);
  zemta_esg_object unused{};
  // The lookup goes from a timer to its recording, so handing it a recording fails.
  EXPECT_NE(0, zemta_recorder_get_recording(handle, &recording, &unused));
  EXPECT_EQ(0, zemta_recorder_remove_recording(handle, &recording));
  EXPECT_NE(0, zemta_recorder_remove_recording(handle, &recording));
}

TEST_F(RecorderLayerTest, NamesAreCutAt254BytesOnACharacterBoundary) {
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  const struct {
    std::string name;
    // Bytes expected to remain. The two-byte character after 253 letters would end at byte 255 and
    // is dropped, leaving 253; after 252 letters it ends at 254 and just fits.
    size_t kept;
  } cases[] = {{std::string(400, 'n'), 254},
               // A two-byte character across the limit goes whole.
               {std::string(253, 'n') + "\xC3\xA9" + "tail", 253},
               {std::string(252, 'n') + "\xC3\xA9", 254}};
  for (const auto &each : cases) {
    zemta_esg_object timer{};
    ASSERT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 0, now() + 60, now() + 120, 30, each.name.c_str(),
                                          &timer));
    char *name = nullptr;
    ASSERT_EQ(0, zemta_attribute_get_str(&timer, ZEMTA_ATTRIBUTE_NAME, &name));
    EXPECT_EQ(each.name.substr(0, each.kept), std::string(name));
    pemu_mem_free(name);
    // Removed in every round, so no timer is left over for the next name.
    EXPECT_EQ(0, zemta_recorder_remove_timer(handle, &timer));
  }
}

// Without a manager the data folder is the working folder.
std::string indexText() { return ScratchFolder::read("recordings/recordings.index"); }

TEST_F(RecorderLayerTest, IndexFollowsTheTimersAndTheyOutliveDeactivate) {
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  zemta_esg_object first{}, second{};
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 0, now() + 600, now() + 660, 30, "it's late", &first));
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 0, now() + 900, now() + 960, 30, "b", &second));
  // The trailing space ends the number, so that id 1 does not also match the line of id 12.
  const std::string firstLine = "timer " + std::to_string(first.id) + " ";
  EXPECT_NE(std::string::npos, indexText().find(firstLine));
  // The space in the name is escaped, while the apostrophe is written as it is.
  EXPECT_NE(std::string::npos, indexText().find("it's%20late"));
  // The line carries the id of the latest timer, not one above it.
  EXPECT_NE(std::string::npos, indexText().find("next " + std::to_string(second.id) + "\n"));
  ASSERT_EQ(0, zemta_recorder_remove_timer(handle, &first));
  EXPECT_EQ(std::string::npos, indexText().find(firstLine));

  // Deactivating keeps the timers for the next activate.
  ASSERT_EQ(0, zemta_recorder_deactivate(handle, &provider));
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  zemta_esg_object *timers = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_timers(handle, &timers, &count));
  ASSERT_EQ(1u, count);
  // Only the second timer comes back, so the removal of the first survived the deactivate and
  // activate too.
  EXPECT_EQ(second.id, timers[0].id);
  pemu_mem_free(timers);
  EXPECT_EQ(0, zemta_recorder_remove_timer(handle, &second));
}

TEST_F(RecorderLayerTest, TimersOfOneRecorderAreNotAnothers) {
  ASSERT_EQ(0, zemta_recorder_activate(handle, &provider));
  zemta_recorder_handle other = 0;
  ASSERT_EQ(0, zemta_recorder_create(&other));
  // Both recorders are active with the same provider, so only the handle can keep their timers
  // apart.
  ASSERT_EQ(0, zemta_recorder_activate(other, &provider));
  zemta_esg_object timer{};
  ASSERT_EQ(0, zemta_recorder_add_timer(handle, 3, &service, 0, now() + 60, now() + 120, 30, "a", &timer));
  EXPECT_NE(0, zemta_recorder_remove_timer(other, &timer));
  zemta_esg_object *timers = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(0, zemta_recorder_list_timers(other, &timers, &count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(0, zemta_recorder_deactivate(other, &provider));
  // A deactivated recorder answers with an error, not with an empty list as it did just before.
  EXPECT_EQ(ZEMTA_RECORDER_NOT_ACTIVE, zemta_recorder_list_timers(other, &timers, &count));
  zemta_recorder_close(other);
}

}  // namespace

namespace {

// A packet of the PID with a PCR of the given 90 kHz base.
std::vector<uint8_t> pcrPacket(uint16_t pid, uint64_t base) {
  std::vector<uint8_t> packet(ZEMTA_PLAYER_PACKET_SIZE, 0xFF);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>(pid >> 8);
  packet[2] = static_cast<uint8_t>(pid);
  packet[3] = 0x20;  // adaptation field only
  // The length of the adaptation field: a 188-byte packet less the 4 header bytes and this byte.
  packet[4] = 183;
  packet[5] = 0x10;  // PCR present
  // The 33-bit base is laid out from the top: bits 32 to 25 here, eight more in each of the next
  // three bytes, and bit 0 as the top bit of the fifth. A base of 90000, one second, gives 0, 0,
  // 175, 200, 0.
  packet[6] = static_cast<uint8_t>(base >> 25);
  packet[7] = static_cast<uint8_t>(base >> 17);
  packet[8] = static_cast<uint8_t>(base >> 9);
  packet[9] = static_cast<uint8_t>(base >> 1);
  packet[10] = static_cast<uint8_t>((base & 1) << 7);
  return packet;
}

uint32_t positionAfter(const std::vector<std::vector<uint8_t>> &packets) {
  const zemta_player_output_ops *ops = zemta_player_null_output();
  // A new output for each call, so no clock carries over from an earlier sequence.
  void *output = ops->open(1, nullptr);
  for (const auto &packet : packets) ops->write(output, packet.data(), 1);
  // Not a position any of the sequences should give, so a call that leaves it unwritten shows up.
  uint32_t seconds = 99;
  EXPECT_EQ(0, ops->position(output, &seconds));
  ops->close(output);
  return seconds;
}

TEST(PlayerOutputTest, PositionFollowsThePcrOfOnePidAcrossTheWrap) {
  const uint64_t second = 90000;
  // One second before the 33-bit counter wraps to zero. From there to a PCR of two seconds is 1 +
  // 2 = 3 seconds, where a plain subtraction would go far backwards.
  const uint64_t top = (uint64_t{1} << 33) - second;
  EXPECT_EQ(0u, positionAfter({}));
  // Position is measured from the first PCR, not from zero: (451000 - 1000) / 90000 = 5.
  EXPECT_EQ(5u, positionAfter({pcrPacket(0x100, 1000), pcrPacket(0x100, 1000 + 5 * second)}));
  // Another PID's clock is not ours.
  EXPECT_EQ(2u, positionAfter({pcrPacket(0x100, 0), pcrPacket(0x200, 60 * second), pcrPacket(0x100, 2 * second)}));
  EXPECT_EQ(3u, positionAfter({pcrPacket(0x100, top), pcrPacket(0x100, 2 * second)}));
}

TEST(PlayerOutputTest, TapHoldsEveryPacketWritten) {
  ScratchFolder folder;
  ::setenv("ZEMTA_PLAYER_TAP", folder.path().c_str(), 1);
  const zemta_player_output_ops *ops = zemta_player_null_output();
  // The tap variable is set only around this call, so open must pick it up and later writes must
  // still reach the file. The 7 becomes part of the file name.
  void *output = ops->open(7, nullptr);
  ::unsetenv("ZEMTA_PLAYER_TAP");
  const std::vector<uint8_t> packet = pcrPacket(0x100, 0);
  for (int i = 0; i < 3; ++i) ops->write(output, packet.data(), 1);
  // Closed before the file is measured, so that buffered packets have been written out.
  ops->close(output);
  // Opened at the end, which makes tellg the file's size.
  std::ifstream tap(folder.path("player-7.ts"), std::ios::binary | std::ios::ate);
  ASSERT_TRUE(tap.good());
  EXPECT_EQ(3 * ZEMTA_PLAYER_PACKET_SIZE, static_cast<size_t>(tap.tellg()));
}

}  // namespace
