/*
 * Checks small runtime helpers: a re-entrant mutex, a condition that remembers its signal, a
 * property bag, a folder listing and a battery reader. CeCondition::wait() returns true when the
 * time runs out and false when a signal came, which is the reverse of what many readers expect and
 * decides how the mutex test reads too. The listing and battery tests build their input in a
 * ScratchFolder, so they don't depend on the machine. The battery reader finds its input through a
 * root shared by the whole process, which must be put back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "scratch_folder.h"
#include "vimbal/battery_level.h"
#include "vimbal/ce_condition.h"
#include "vimbal/ce_directory.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/ce_properties.h"

TEST(CeMutexTest, HolderReentersAndOthersWaitForTheLastRelease) {
  CeMutex mutex;
  ASSERT_TRUE(mutex.acquire());
  ASSERT_TRUE(mutex.acquire());
  std::atomic<bool> taken{false};
  CeCondition tookIt;
  std::thread other([&] {
    mutex.acquire();
    taken = true;
    mutex.release();
    tookIt.signal();
  });
  ASSERT_TRUE(mutex.release());
  // The first release only undoes the second acquire. The other thread is still blocked, so 50 ms
  // pass without a signal and wait() reports a timeout.
  EXPECT_TRUE(tookIt.wait(50));  // still held once
  EXPECT_FALSE(taken);
  ASSERT_TRUE(mutex.release());
  // The other thread may not have run yet at this point, so a wait of 0 has to last until the
  // signal arrives; a mere poll could report a timeout here.
  EXPECT_FALSE(tookIt.wait(0));
  other.join();
  EXPECT_TRUE(taken);
}

TEST(CeConditionTest, TimesOutWithoutSignalAndKeepsAnEarlySignal) {
  CeCondition condition;
  EXPECT_TRUE(condition.wait(20));
  condition.signal();
  EXPECT_FALSE(condition.wait(5000));
  EXPECT_TRUE(condition.wait(1));  // the wait took the signal
}

TEST(CePropertiesTest, LastWriteWinsAndKeysComeInByteOrder) {
  CeProperties bag;
  std::string out = "untouched";
  EXPECT_EQ("d", bag.getProperty("x", "d"));
  EXPECT_FALSE(bag.getProperty("x", &out));
  EXPECT_EQ("untouched", out);
  bag.setProperty("a", "1");
  bag.setProperty("a", "2");
  bag.setProperty("b", "");
  bag.setProperty("B", "3");
  EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), bag.getKeys());
  EXPECT_TRUE(bag.getProperty("a", &out));
  EXPECT_EQ("2", out);
  CeProperties copy = bag;
  copy.setProperty("a", "changed");
  EXPECT_EQ("2", bag.getProperty("a", ""));
}

TEST(CeDirectoryTest, ListsDotsFirstThenNamesInByteOrder) {
  ScratchFolder folder;
  for (const char *name : {"b.SO", "a.so", "d.so.bak", "noext", "C.so"}) folder.write(name, "x");
  folder.write("sub/inner", "x");
  std::vector<std::string> names, dlls;
  CeDirectory listing(folder.path());
  ASSERT_TRUE(listing.hasMore());
  EXPECT_TRUE(listing.isDirectory());
  for (; listing.hasMore(); listing.next()) {
    names.push_back(listing.getName());
    if (listing.isDll()) dlls.push_back(listing.getName());
    EXPECT_EQ(folder.path() + "/" + listing.getName(), listing.getFullName());
    EXPECT_EQ(names.back() == "sub" || names.back() == "." || names.back() == "..", listing.isDirectory());
    EXPECT_NE(listing.isDirectory(), listing.isRegular());
  }
  // Byte order puts upper case before lower case, so "C.so" comes ahead of "a.so". The dot entries
  // lead the list.
  EXPECT_EQ((std::vector<std::string>{".", "..", "C.so", "a.so", "b.SO", "d.so.bak", "noext", "sub"}), names);
  // Only a name ending in lower-case ".so" counts: "b.SO" and "d.so.bak" are left out.
  EXPECT_EQ((std::vector<std::string>{"C.so", "a.so"}), dlls);
  EXPECT_STREQ("sub", listing.getName());  // the last entry stays
}

TEST(CeDirectoryTest, MissingFolderHasNoEntry) {
  ScratchFolder folder;
  CeDirectory listing(folder.path("missing"));
  EXPECT_FALSE(listing.hasMore());
  EXPECT_FALSE(listing.isDirectory());
  EXPECT_STREQ("", listing.getName());
  listing.next();
  EXPECT_FALSE(listing.hasMore());
}

TEST(BatteryLevelTest, ReadsThePowerSupplyClass) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;
    int level;
  };
  // An online mains supply gives 100 whatever the battery says, and so does a lack of usable
  // figures. Otherwise capacity is taken as it stands, or the level is now / full in whole
  // percent: 1 of 3 gives 33. A full value of 0 must not be divided by, and a bay with present 0
  // is passed over, so BAT1 supplies the 64.
  const std::vector<Case> cases = {
      {"nothing", {}, 100},
      {"mains online", {{"AC/type", "Mains"}, {"AC/online", "1"}, {"BAT0/type", "Battery"}, {"BAT0/capacity", "37"}}, 100},
      {"mains offline, capacity", {{"AC/type", "Mains"}, {"AC/online", "0"}, {"BAT0/type", "Battery"}, {"BAT0/capacity", "37\n"}}, 37},
      {"energy", {{"BAT0/type", "Battery"}, {"BAT0/energy_now", "1"}, {"BAT0/energy_full", "3"}}, 33},
      {"charge", {{"BAT1/type", "Battery"}, {"BAT1/charge_now", "500"}, {"BAT1/charge_full", "1000"}}, 50},
      {"full capacity 0", {{"BAT0/type", "Battery"}, {"BAT0/energy_now", "5"}, {"BAT0/energy_full", "0"}}, 100},
      {"battery without figures", {{"BAT0/type", "Battery"}}, 100},
      {"usb supply only", {{"usb/type", "USB"}, {"usb/online", "1"}}, 100},
      {"empty bay, then a battery", {{"BAT0/type", "Battery"}, {"BAT0/present", "0"}, {"BAT0/capacity", "0"},
                                     {"BAT1/type", "Battery"}, {"BAT1/capacity", "64"}}, 64},
  };
  // The root is static and outlives this test, so the old value is kept and restored after the
  // loop, when the scratch folders are already gone.
  const std::string saved = BatteryLevel::getPowerSupplyRoot();
  for (const Case &c : cases) {
    ScratchFolder folder;
    for (const auto &file : c.files) folder.write("ps/" + file.first, file.second);
    BatteryLevel::setPowerSupplyRoot(folder.path("ps"));
    EXPECT_EQ(c.level, BatteryLevel().getLevel()) << c.what;
  }
  BatteryLevel::setPowerSupplyRoot(saved);
}
