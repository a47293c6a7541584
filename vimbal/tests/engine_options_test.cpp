// Options through the engine: plug-in groups, the engine's own groups and
// parental control, across restarts.
#include "engine_fixtures.h"

#include "vimbal/av_content.h"
#include "vimbal/option_group.h"
#include "vimbal/parental_rating.h"
#include "vimbal/plugin.h"
#include "vimbal/vimbal.h"

#include <gtest/gtest.h>
#include <zemta_test/fault_injection.h>

#include <cerrno>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives each test its own folders and drives the one Vimbal instance over them. The folders live
// as long as the fixture, so a restart finds what the engine before it stored.
class EngineOptionsTest : public ::testing::Test {
 protected:
  // Runs before the folders are destroyed, and also after a failed assertion. Some tests have
  // freed the instance themselves by then, so freeing with none left has to work.
  void TearDown() override { Vimbal::freeInstance(); }

  Vimbal *start() { return Vimbal::getInstance(folders.library.c_str(), folders.data.c_str(), "eng"); }

  // Pointers to plug-ins, groups and options from the old engine must not be used afterwards; the
  // tests look them up again.
  Vimbal *restart() {
    Vimbal::freeInstance();
    return start();
  }

  EngineFolders folders;
};

// Counts by option id alone, so options with the same id in two groups would share a number.
class CountingListener : public OptionListener {
 public:
  void optionChanged(Option *option) override { ++calls[option->getId()]; }
  std::map<std::string, int> calls;
};

// Returns the first match or null. Several callers use the result unchecked and so rely on the
// engine having made the group.
OptionGroup *engineGroup(Vimbal *engine, const std::string &id) {
  for (OptionGroup *group : *engine->getOptions())
    if (group->getId() == id) return group;
  return nullptr;
}

// The stored number of the option, or -1000 when there is none.
int storedNumber(const std::string &file, const std::string &id) {
  // Reads through a handle of its own, so it sees what has reached the file and not what the
  // engine holds in memory.
  pemu_db *db = nullptr;
  if (pemu_db_open(file.c_str(), &db, 1, 0) != 0) return -1000;
  pemu_db_result *result = nullptr;
  int32_t number = -1000;
  if (pemu_db_execute(db, "SELECT * FROM options;", &result) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      const char *rowId = "";
      pemu_db_result_get_str(result, "id", &rowId);
      // The search does not stop at a match, so with several rows of this id the last one counts.
      if (id == rowId) pemu_db_result_get_int(result, "intvalue", &number);
    }
  }
  pemu_db_result_free(result);
  pemu_db_close(db);
  return number;
}

TEST_F(EngineOptionsTest, PluginOptionsReturnAfterARestart) {
  folders.install(ENGINE_PLUGIN_P1, "p1.so");
  Vimbal *engine = start();
  ASSERT_EQ(engine->getPlugins().size(), 1u);
  // Plug-in options get their stored values here and not at the start, so this comes before the
  // new values are set.
  engine->loadPluginOptions();
  OptionGroup *group = engine->getPlugins()[0]->getOptions().at(0);
  group->getOption("b")->setValue(true);
  group->getOption("s")->setValue(std::string("x"));
  group->getOption("i")->setValue(7);

  engine = restart();
  group = engine->getPlugins().at(0)->getOptions().at(0);
  CountingListener listener;
  // The listeners go on before loading, because the test counts the calls that loading itself
  // makes: exactly one for each of the three options.
  for (Option *option : *group->getOptions()) option->addOptionListener(&listener);
  engine->loadPluginOptions();
  EXPECT_TRUE(group->getOption("b")->getBooleanValue());
  EXPECT_EQ(group->getOption("s")->getStringValue(), "x");
  EXPECT_EQ(group->getOption("i")->getIntegerValue(), 7);
  EXPECT_EQ(listener.calls, (std::map<std::string, int>{{"b", 1}, {"s", 1}, {"i", 1}}));
}

// Groups a test registers with the engine: one option "shared" under each
// of two owners, and one holding a quote.
struct TestGroups {
  // Both groups hold an option "shared" and differ in their own id, so a store that went by option
  // id alone would mix up the two values. The id "quote's" would break a statement that pastes
  // texts in unescaped.
  TestGroups() {
    first.init("tests", "first.group", "");
    second.init("tests", "second.group", "");
    firstShared.init(STRING, OPTION_CATEGORY_GENERAL, "", "shared", "it's shared", false);
    secondShared.init(STRING, OPTION_CATEGORY_GENERAL, "", "shared", "", false);
    quoted.init(STRING, OPTION_CATEGORY_GENERAL, "", "quote's", "", false);
    first.addOption(&firstShared);
    first.addOption(&quoted);
    second.addOption(&secondShared);
  }
  // The engine is handed pointers to members of this object, so the object has to stay alive until
  // that engine is freed.
  void registerWith(Vimbal *engine) {
    engine->addOptionGroup(&first);
    engine->addOptionGroup(&second);
    engine->loadOptionValues(&first);
    engine->loadOptionValues(&second);
  }
  OptionGroup first, second;
  Option firstShared, secondShared, quoted;
};

TEST_F(EngineOptionsTest, QuotesAndOneIdUnderTwoOwnersReturn) {
  Vimbal *engine = start();
  {
    TestGroups groups;
    groups.registerWith(engine);
    groups.firstShared.setValue(std::string("one"));
    groups.secondShared.setValue(std::string("two"));
    groups.quoted.setValue(std::string("it's"));
    engine->storeOptionValues();
    // Restarted inside the braces so that the old engine goes while the groups it points to still
    // exist. The new engine knows nothing of them.
    engine = restart();
  }
  TestGroups groups;
  // These are fresh objects that were given no values, so what is read below can come only from
  // the store.
  groups.registerWith(engine);
  EXPECT_EQ(groups.firstShared.getValue(), "one");
  EXPECT_EQ(groups.secondShared.getValue(), "two");
  EXPECT_EQ(groups.quoted.getValue(), "it's");
  // TearDown would be too late, as groups is destroyed at the end of this body.
  Vimbal::freeInstance();
}

TEST_F(EngineOptionsTest, CorruptOptionsFileIsKeptBesideANewOne) {
  // Written before the start, so the engine meets the broken file when it first opens its options.
  folders.root.write("data/options.dat", "not a database");
  Vimbal *engine = start();
  EXPECT_EQ(ScratchFolder::read(folders.dataFile("options.dat.bad")), "not a database");
  // The new file holds what failing closed stored: parental control on.
  EXPECT_EQ(storedNumber(folders.dataFile("options.dat"), "vimbal.option.parentalcontrol.enabled.id"), 1);
  EXPECT_NE(engineGroup(engine, "Vimbal"), nullptr);
}

TEST_F(EngineOptionsTest, HomescreenListBecomesThePossibleValues) {
  Vimbal *engine = start();
  OptionGroup *group = engineGroup(engine, "settings.homescreen.group.id");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->getOptions()->size(), 2u);
  EXPECT_EQ(group->getOptions()->at(0)->getId(), "settings.homescreen.add.id");
  // The leading, doubled and trailing commas would give empty entries in a plain split; a and b
  // alone may come out.
  group->getOption("settings.homescreen.add.id")->setValue(std::string(",a,,b,"));
  // The possible values are checked after a restart, so they have to be built from the stored
  // text.
  engine = restart();
  group = engineGroup(engine, "settings.homescreen.group.id");
  EXPECT_EQ(group->getOption("settings.homescreen.add.id")->getPossibleStringValuesList(),
            (std::vector<std::string>{"a", "b"}));
}

TEST_F(EngineOptionsTest, ParentalControlBlocksRatedItemsAcrossARestart) {
  Vimbal *engine = start();
  int age = -1;
  EXPECT_FALSE(engine->getParentalControlStatus(&age));
  // The age is written even when control is off: -1 becomes 0.
  EXPECT_EQ(age, 0);
  // Parental control is a group that sits as an option inside the "Vimbal" group, hence the cast.
  // A null result stays null through it and is caught by the assertion.
  OptionGroup *parental = static_cast<OptionGroup *>(
      engineGroup(engine, "Vimbal")->getOption("vimbal.option.parentalcontrol.id"));
  ASSERT_NE(parental, nullptr);
  EXPECT_EQ(parental->getType(), OPTION_TYPE_PARENTAL_CONTROL);
  parental->getOption("vimbal.option.parentalcontrol.enabled.id")->setValue(true);
  parental->getOption("vimbal.option.parentalcontrol.age.id")->setValue(12);

  // The first round checks the values just set, the second the same values after a restart.
  for (int round = 0; round < 2; ++round) {
    // Cleared so that the 12 expected below must have been written in this round.
    age = 0;
    EXPECT_TRUE(engine->getParentalControlStatus(&age)) << "round " << round;
    EXPECT_EQ(age, 12);
    EXPECT_TRUE(engine->getParentalControlStatus(nullptr));
    // The limit itself is blocked: at age 12, ratings 12 and 18 are blocked and 11 is not. The
    // item rated -1 is let through.
    const std::pair<int, bool> ratings[] = {{12, true}, {18, true}, {11, false}, {-1, false}};
    for (const auto &rating : ratings) {
      AvContent item(1, nullptr, AvContent::AV_TYPE_PROGRAM);
      item.getParentalRating()->setValue(rating.first);
      EXPECT_EQ(item.isBlockedByParentalControl(), rating.second) << "rated " << rating.first;
    }
    engine = restart();
  }
}

}  // namespace

namespace {

TEST_F(EngineOptionsTest, ParentalPinIsStoredSaltedAndSurvivesARestart) {
  Vimbal *engine = start();
  // No PIN has been set yet; a new store accepts this one.
  EXPECT_TRUE(engine->checkParentalPin("5906"));
  // Wrong tries must stay below three in a row in this test. A third would start a wait, and the
  // right PIN would then be refused too.
  EXPECT_FALSE(engine->checkParentalPin("0000"));
  EXPECT_FALSE(engine->checkParentalPin(""));
  // A wrong old PIN or a malformed new one changes nothing.
  EXPECT_FALSE(engine->setParentalPin("1111", "2468"));
  // The old PIN is right in each case, so the new one is the reason for the refusal: empty, too
  // short, too long, with a letter, with a space.
  for (const char *bad : {"", "123", "123456789", "12a4", "12 4"}) EXPECT_FALSE(engine->setParentalPin("5906", bad)) << bad;
  EXPECT_TRUE(engine->checkParentalPin("5906"));

  ASSERT_TRUE(engine->setParentalPin("5906", "2468"));
  EXPECT_FALSE(engine->checkParentalPin("5906"));
  EXPECT_TRUE(engine->checkParentalPin("2468"));
  const std::string stored = engine->getSystemProperty("parental.pin");
  EXPECT_EQ(std::string::npos, stored.find("2468"));
  EXPECT_EQ(0u, stored.find("sha256:"));

  engine = restart();
  EXPECT_TRUE(engine->checkParentalPin("2468"));
  ASSERT_TRUE(engine->setParentalPin("2468", "2468"));
  // The same PIN set again gets a fresh salt.
  EXPECT_NE(stored, engine->getSystemProperty("parental.pin"));
  EXPECT_TRUE(engine->checkParentalPin("2468"));
}

}  // namespace

namespace {

// A global, because setPinClock takes a plain function that can carry no state. The large start
// leaves room to set the clock back by 1000000 and stay above zero.
int64_t fakeNow = 1000000;
int64_t fakeClock() { return fakeNow; }

// Guessing by trying: three free tries, then waits of 30 s doubling up to
// the longest, kept across a restart; a right PIN clears the count.
TEST_F(EngineOptionsTest, WrongPinsMakeTheNextTryWaitLongerEachTime) {
  // Set before the start so that the engine has no chance to note a real time.
  Vimbal::setPinClock(&fakeClock);
  Vimbal *engine = start();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(engine->checkParentalPin("000" + std::to_string(i)));
  EXPECT_EQ(30, engine->parentalPinWaitSeconds());
  // While waiting even the right PIN is refused, and not counted.
  EXPECT_FALSE(engine->checkParentalPin("5906"));
  fakeNow += 29;
  EXPECT_EQ(1, engine->parentalPinWaitSeconds());
  EXPECT_FALSE(engine->checkParentalPin("5906"));

  engine = restart();
  // The last second of the wait outlives the restart, so restarting is no way round it.
  EXPECT_EQ(1, engine->parentalPinWaitSeconds());
  int expected = 30;
  for (int round = 0; round < 10; ++round) {
    // Moves on by exactly what is left, 1 second in the first round, to show that the wait ends on
    // its last second and not one later.
    fakeNow += engine->parentalPinWaitSeconds();
    EXPECT_EQ(0, engine->parentalPinWaitSeconds());
    EXPECT_FALSE(engine->checkParentalPin("1234"));
    // Each wrong try doubles the wait: 60, 120, 240 and so on, until the longest holds it.
    expected = std::min(expected * 2, Vimbal::kPinLongestWaitSeconds);
    EXPECT_EQ(expected, engine->parentalPinWaitSeconds()) << round;
  }
  // A clock set far back never stretches the wait past the longest.
  fakeNow -= 1000000;
  // Plain subtraction would give the longest wait plus 1000000 seconds here.
  EXPECT_EQ(Vimbal::kPinLongestWaitSeconds, engine->parentalPinWaitSeconds());
  // Takes back the jump and passes the whole wait, so that the right PIN is accepted next.
  fakeNow += 1000000 + Vimbal::kPinLongestWaitSeconds;

  EXPECT_TRUE(engine->checkParentalPin("5906"));
  EXPECT_EQ(0, engine->parentalPinWaitSeconds());
  EXPECT_FALSE(engine->checkParentalPin("1111"));
  EXPECT_EQ(0, engine->parentalPinWaitSeconds()) << "the count starts again";
  // Malformed texts are no guesses.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(engine->checkParentalPin("12a"));
  EXPECT_EQ(0, engine->parentalPinWaitSeconds());
  // The clock is not tied to an instance and would stay in force for later tests. This body uses
  // no ASSERT, so a failed check still gets here.
  Vimbal::setPinClock(nullptr);
}

// Damages a file without changing its length. It rewrites the whole file, so callers free the
// engine first. A failed assertion leaves just this helper and the calling test goes on.
void flipOneBit(const std::string &path) {
  std::string bytes = ScratchFolder::read(path);
  ASSERT_GT(bytes.size(), 32u) << path;
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

OptionGroup *parentalGroup(Vimbal *engine) {
  return static_cast<OptionGroup *>(engineGroup(engine, "Vimbal")->getOption("vimbal.option.parentalcontrol.id"));
}

// Looks the group up for each value, so it works with whichever engine is running.
void setParental(Vimbal *engine, bool enabled, int age) {
  parentalGroup(engine)->getOption("vimbal.option.parentalcontrol.enabled.id")->setValue(enabled);
  parentalGroup(engine)->getOption("vimbal.option.parentalcontrol.age.id")->setValue(age);
}

TEST_F(EngineOptionsTest, OptionSetThroughTheEngineIsStoredWithoutAClose) {
  Vimbal *engine = start();
  setParental(engine, true, 12);
  // What a kill -9 would find on disk: no close, no settings OK.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The save comes some time after setValue returns, so the file is polled for up to 10 seconds.
  while (storedNumber(folders.dataFile("options.dat"), "vimbal.option.parentalcontrol.age.id") != 12 &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Asked again because the loop also ends when time runs out.
  EXPECT_EQ(storedNumber(folders.dataFile("options.dat"), "vimbal.option.parentalcontrol.age.id"), 12);
  EXPECT_EQ(storedNumber(folders.dataFile("options.dat"), "vimbal.option.parentalcontrol.enabled.id"), 1);
}

TEST_F(EngineOptionsTest, DamagedNewestOptionsFallBackToTheGenerationBefore) {
  Vimbal *engine = start();
  setParental(engine, true, 12);
  // The test needs an older generation that already holds age 12, so the engine runs once more
  // before the newest file is damaged.
  engine = restart();
  Vimbal::freeInstance();
  flipOneBit(folders.dataFile("options.dat"));
  engine = start();
  int age = 0;
  EXPECT_TRUE(engine->getParentalControlStatus(&age));
  EXPECT_EQ(age, 12);
  // Nothing was lost by falling back, so the viewer is told nothing.
  EXPECT_TRUE(engine->getStoreNotices().empty());
}

// Stores with no good generation left: parental control fails closed and
// the viewer hears of it.
TEST_F(EngineOptionsTest, NoGoodGenerationLeavesParentalControlOnAtTheStrictestAge) {
  for (const char *store : {"options.dat", "ce_db.dat"}) {
    Vimbal *engine = start();
    // Off and 18 are the opposite of the expected on and 1, so a stored value cannot pass for the
    // strict one.
    setParental(engine, false, 18);
    // The first round finds the initial PIN. In the second, ce_db.dat still holds 2468 from the
    // round before, and the failed check of 5906 is a single wrong try, too few to start a wait.
    ASSERT_TRUE(engine->setParentalPin(engine->checkParentalPin("5906") ? "5906" : "2468", "2468"));
    engine = restart();
    Vimbal::freeInstance();
    flipOneBit(folders.dataFile(store));
    flipOneBit(folders.dataFile(std::string(store) + ".prev"));
    engine = start();
    int age = 0;
    EXPECT_TRUE(engine->getParentalControlStatus(&age)) << store;
    // A rating at or above the age is blocked, so age 1 blocks everything rated 1 or higher.
    EXPECT_EQ(age, 1) << store;
    EXPECT_EQ(engine->getStoreNotices().size(), 1u) << store;
    // Stored that way, so the next start keeps it.
    engine = restart();
    EXPECT_TRUE(engine->getParentalControlStatus(&age)) << store;
    EXPECT_EQ(age, 1) << store;
    Vimbal::freeInstance();
  }
}

TEST_F(EngineOptionsTest, TheStoreHoldingThePinIsTheViewersAlone) {
  Vimbal *engine = start();
  ASSERT_TRUE(engine->setParentalPin("5906", "2468"));
  // The restart and the second change give both the current file and the one before it a PIN to
  // hold.
  engine = restart();
  ASSERT_TRUE(engine->setParentalPin("2468", "1357"));
  for (const char *file : {"ce_db.dat", "ce_db.dat.prev"}) {
    struct stat info {};
    ASSERT_EQ(0, ::stat(folders.dataFile(file).c_str(), &info)) << file;
    // Read and write for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

}  // namespace

namespace {

// One long recording fills the disk by design: the next start still works
// from what is stored and says that nothing new can be stored.
TEST_F(EngineOptionsTest, FullDiskStartKeepsTheStoredValuesAndSaysSo) {
  Vimbal *engine = start();
  ASSERT_TRUE(engine->setParentalPin("5906", "2468"));
  setParental(engine, true, 15);
  // Freed while writing still works, so that the PIN and age 15 are on disk before the disk fills.
  Vimbal::freeInstance();
  // Makes writes fail with ENOSPC for as long as full exists. The destructor lifts this even when
  // an assertion leaves the test early; otherwise later tests would fail too.
  struct FullDisk {
    FullDisk() { pemu_file_fail_every_write(ENOSPC); }
    ~FullDisk() { pemu_file_fail_every_write(0); }
  } full;
  engine = start();
  int age = 0;
  EXPECT_TRUE(engine->getParentalControlStatus(&age));
  EXPECT_EQ(age, 15);
  EXPECT_TRUE(engine->checkParentalPin("2468"));
  EXPECT_EQ(engine->getSystemProperty("system.data_directory"), folders.data);
  // A save that cannot be made is told to the caller.
  EXPECT_FALSE(engine->storeOptionValues());
  const std::vector<std::string> notices = engine->getStoreNotices();
  // The start and the refused save both met the full disk, yet the viewer gets one notice and not
  // two.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("disk is full"), std::string::npos);
  // Freed while full still exists, so that shutting down on a full disk is tried as well; by
  // TearDown writing works again.
  Vimbal::freeInstance();
}

}  // namespace
