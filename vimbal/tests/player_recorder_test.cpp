// The player base's keep-awake and factories; the recorder base's
// listeners; the recording and scheduling items.
#include "catalogue_fixtures.h"

#include "vimbal/ce_platform.h"
#include "vimbal/player.h"
#include "vimbal/recorder.h"
#include "vimbal/recorder_listener.h"
#include "vimbal/recording.h"
#include "vimbal/scheduling.h"

#include <teleframe/pemu_teletext_player.h>

#include <gtest/gtest.h>

#include <cstddef>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Atomic because the hook runs on another thread: the test's own thread does nothing but sleep and
// poll meanwhile.
std::atomic<int> idleResets{0};
void countReset(bool) { ++idleResets; }

// Fills in the abstract part of Player with fixed answers. pause, play and the teletext calls are
// not overridden, so the tests reach the base class's own versions. Setting content gives the base
// the item that leads it to a plugin.
class TestPlayer : public Player {
 public:
  explicit TestPlayer(AvContent *item = nullptr) { content = item; }
  bool start(bool) override { return true; }
  bool stop() override { return true; }
  bool setSize(unsigned int, unsigned int) override { return true; }
  bool setVolume(unsigned char) override { return true; }
  unsigned char getVolume() override { return 0; }
  bool setMute(bool) override { return true; }
  bool isMuted() override { return false; }
};

class PlayerPlugin : public FixturePlugin {
 public:
  Player *createPlayer(AvContent *, void *, PlayerListener *) override { return made; }
  // Counts the call and deletes nothing, since the players in the test live on the stack.
  bool destroySecondaryPlayer(Player *) override {
    ++destroyed;
    return true;
  }
  Player *made = nullptr;
  int destroyed = 0;
};

TEST(PlayerTest, KeepAwakeRunsEachIntervalWhileThePlayerLivesAndNeverAfter) {
  CePlatform::setKeepAwakeHook(&countReset);
  // Set before the player is built, so that the short interval applies from its start.
  Player::setKeepAwakeInterval(1);
  idleResets = 0;
  {
    TestPlayer player;
    // The deadline keeps the test from hanging if the hook stays silent; normally the loop ends at
    // the second call. Two calls show that the reset repeats.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (idleResets < 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(idleResets.load(), 2);
  // Read after the destructor has returned. A thread that outlived the player would raise the
  // count during the following 2.5 seconds.
  const int atDestruction = idleResets.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(idleResets.load(), atDestruction);
  // Interval and hook are static and outlast this test, so both are set again for the tests that
  // follow.
  Player::setKeepAwakeInterval(30);
  CePlatform::setKeepAwakeHook(nullptr);
}

TEST(PlayerTest, FactoriesAskTheItemsPlugin) {
  PlayerPlugin plugin;
  Program item(1, &plugin);
  TestPlayer made(&item);
  plugin.made = &made;
  EXPECT_EQ(Player::createPlayer(&item, nullptr, nullptr), &made);
  // The fixture overrides createPlayer but nothing for teletext, so no teletext player comes back.
  EXPECT_EQ(Player::createTeletextPlayer(&item, nullptr, nullptr), nullptr);
  EXPECT_EQ(Player::getPlayerType(&item), Player::PLAYER_TYPE_DEFAULT);
  // Without an item there is no plugin to ask: the call returns false and the plugin's counter
  // stays at 0.
  TestPlayer empty;
  EXPECT_FALSE(Player::destroySecondaryPlayer(&empty));
  EXPECT_EQ(plugin.destroyed, 0);
  EXPECT_TRUE(Player::destroySecondaryPlayer(&made));
  EXPECT_EQ(plugin.destroyed, 1);
  // Base class answers: teletext requests are refused, while pause and play report success.
  EXPECT_FALSE(made.setTeletextPage(100, 0));
  EXPECT_FALSE(made.changeTeletextPage(TELETEXT_NEXT_PAGE));
  EXPECT_TRUE(made.pause(true));
  EXPECT_TRUE(made.play());
}

TEST(PlayerTest, PictureRecordMatchesTheTeletextRecordHead) {
  // Equal offsets let a teletext record be read through an OvPic pointer, although this pair of
  // fields has different names. The size check at the end keeps such a read inside the larger
  // record.
  EXPECT_EQ(offsetof(OvPic, reserved1), offsetof(pemu_teletext_picture_record, picture_pixels));
  EXPECT_EQ(offsetof(OvPic, pixels), offsetof(pemu_teletext_picture_record, pixels));
  EXPECT_EQ(offsetof(OvPic, width), offsetof(pemu_teletext_picture_record, width));
  EXPECT_EQ(offsetof(OvPic, height), offsetof(pemu_teletext_picture_record, height));
  EXPECT_EQ(offsetof(OvPic, release), offsetof(pemu_teletext_picture_record, release));
  EXPECT_LE(sizeof(OvPic), sizeof(pemu_teletext_picture_record));
}

class HeardListener : public RecorderListener {
 public:
  void notifyScheduledRecordingUpdated(Scheduling *) override { ++updated; }
  void notifyRecordingActive(Scheduling *) override {}
  // The vector arrives by value. Its size is noted after the push, so two conflicts are recorded
  // as 3.
  void notifyRecordingActivating(Scheduling *, unsigned int, std::vector<Scheduling *> conflicts) override {
    conflicts.push_back(nullptr);  // its own copy: the next listener must not see this
    sizes.push_back(conflicts.size());
  }
  void notifyRecordingDeactive(Scheduling *) override {}
  void notifyDeviceFull(Scheduling *) override {}
  void notifyPlaylistUpdated(Playlist *, std::vector<Clip *>) override {}
  int updated = 0;
  std::vector<size_t> sizes;
};

// Stubs for the abstract part of Recorder, so that its listener handling can be tested alone. The
// using lines put two of the base's notifiers in the public section for the test to call. The
// recording directory methods are left to the base.
class TestRecorder : public Recorder {
 public:
  TestRecorder() : Recorder(nullptr) {}
  bool isAvailable() override { return true; }
  void init() override {}
  void deactivate() override {}
  Scheduling *record(std::string, Service *, int, int) override { return nullptr; }
  Scheduling *record(Program *) override { return nullptr; }
  bool modifyScheduling(Scheduling *, int, int, std::string) override { return false; }
  bool cancelScheduling(Scheduling *) override { return false; }
  Scheduling *getSchedulingForProgram(Program *) override { return nullptr; }
  Recording *timeshift(Service *, int) override { return nullptr; }
  void endTimeshift(Recording *) override {}
  std::vector<Playlist *> getPlaylists() override { return {}; }
  bool isRecordingsActive() override { return false; }
  std::vector<Playlist *> getRecordings() override { return {}; }
  std::vector<Playlist *> getSchedulings() override { return {}; }
  std::vector<Recording *> getRecorded() override { return {}; }
  std::vector<Scheduling *> getScheduled() override { return {}; }
  bool deleteRecording(Recording *) override { return false; }
  std::vector<Recording *> getConflicting(Program *) override { return {}; }
  std::string getLastError() override { return ""; }
  void refresh() override {}
  std::vector<Service *> getActiveSchedulingsServices() override { return {}; }
  using Recorder::sendNotifyRecordingActivating;
  using Recorder::sendNotifyScheduledRecordingUpdated;
};

TEST(RecorderTest, ListenersRegisteredTwiceHearTwiceEachWithItsOwnVector) {
  TestRecorder recorder;
  HeardListener twice, never;
  recorder.sendNotifyScheduledRecordingUpdated(nullptr);
  recorder.addRecorderListener(&twice);
  recorder.addRecorderListener(&twice);
  recorder.removeRecorderListener(&never);
  recorder.sendNotifyRecordingActivating(nullptr, 5, {nullptr, nullptr});
  // Two conflicts plus the listener's own push give 3 at both calls. With one vector shared
  // between the calls, the second would have seen 4.
  EXPECT_EQ(twice.sizes, (std::vector<size_t>{3, 3}));
  // Takes away one of the two registrations, so the next notice is heard exactly once.
  recorder.removeRecorderListener(&twice);
  recorder.sendNotifyScheduledRecordingUpdated(nullptr);
  EXPECT_EQ(twice.updated, 1);
  EXPECT_FALSE(recorder.setRecordingDirectory("/tmp"));
  EXPECT_EQ(recorder.getRecordingDirectory(), "");
}

class TestRecording : public Recording {
 public:
  TestRecording() : Recording(nullptr, 4, AV_TYPE_RECORDING) {}
  bool isScheduled() override { return false; }
  void setScheduled(bool) override {}
  void fillMetadata() override {}
};

class TestScheduling : public Scheduling {
 public:
  TestScheduling() : Scheduling(nullptr, 6, AV_TYPE_SCHEDULING) {}
  void fillMetadata() override {}
};

// A template, so that the same checks run on recordings and schedulings through their own types.
// The item must arrive fresh, without targets or a start time, because the first checks expect
// empty answers.
template <class Item>
void checkTargetsAndDates(Item &item) {
  EXPECT_EQ(item.getTargetService(), nullptr);
  EXPECT_EQ(item.getTargetServiceName(), "");
  EXPECT_FALSE(item.isActive());
  EXPECT_EQ(item.getDate(AvContent::DATE_PUBLISHED), "");
  item.setStartTime("2013-03-07T08:29:05");
  // The three kinds of date give the start text back unchanged, without reformatting.
  for (AvContent::DateType type : {AvContent::DATE_PUBLISHED, AvContent::DATE_UPDATED, AvContent::DATE_RECORDED})
    EXPECT_EQ(item.getDate(type), "2013-03-07T08:29:05");
  FixturePlugin plugin;
  Program a(1, &plugin), b(2, &plugin);
  item.addTargetProgram(&a);
  // Adding a target twice keeps one entry, and removing a program that is not a target changes
  // nothing.
  item.addTargetProgram(&a);
  item.removeTargetProgram(&b);
  EXPECT_EQ(*item.getTargetPrograms(), (std::vector<AvContent *>{&a}));
  // Also leaves the item without a pointer to a, which ends with this function while the item
  // lives on.
  item.removeTargetProgram(&a);
  EXPECT_TRUE(item.getTargetPrograms()->empty());
}

TEST(RecordingItemsTest, TargetsOnceAndDateIsTheStartText) {
  TestRecording recording;
  checkTargetsAndDates(recording);
  EXPECT_EQ(recording.getContentId(), 4u);
  TestScheduling scheduling;
  checkTargetsAndDates(scheduling);
  EXPECT_EQ(scheduling.getTargetRecording(), nullptr);
}

}  // namespace
