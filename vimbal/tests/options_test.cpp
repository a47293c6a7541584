// Options, groups, the parental-control group, option pages and the
// option store on its own.
#include "engine_fixtures.h"

#include "vimbal/option_group.h"
#include "vimbal/option_handler.h"
#include "vimbal/option_page.h"
#include "vimbal/parental_control_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Appends "name:id" to a vector the test owns, so recorders sharing one vector show the order of
// the calls as well as their number. The vector must outlive the last notification.
class Recorder : public OptionListener {
 public:
  explicit Recorder(std::vector<std::string> *log, std::string name) : log(log), name(name) {}
  void optionChanged(Option *option) override { log->push_back(name + ":" + option->getId()); }
  std::vector<std::string> *log;
  std::string name;
};

// Removes itself inside its own callback, which changes the option's listeners while setValue is
// still telling them.
class Leaver : public OptionListener {
 public:
  void optionChanged(Option *option) override {
    ++calls;
    option->removeOptionListener(this);
  }
  int calls = 0;
};

TEST(Option, NameTables) {
  // Plain integers are cast to the enum so that values beside the named ones can be asked for: 0,
  // 12 and -1 have to come back as an empty string.
  const std::pair<int, const char *> types[] = {{0, ""}, {1, "OPTIONGROUP"}, {11, "OPTION_TYPE_CHANNEL_LIST"},
                                                {12, ""}, {-1, ""}};
  for (const auto &t : types) EXPECT_EQ(Option::getTypeString(static_cast<OptionType>(t.first)), t.second);
  const std::pair<int, const char *> categories[] = {
      {0, ""}, {1, "settings.category.general.title"}, {3, "settings.category.television.title"}, {4, ""}};
  for (const auto &c : categories)
    EXPECT_EQ(Option::getOptionCategoryString(static_cast<OptionCategory>(c.first)), c.second);
}

TEST(Option, ValuesAndNotifications) {
  Option option;
  EXPECT_EQ(option.getIntegerValue(), -9999);
  EXPECT_FALSE(option.getBooleanValue());
  EXPECT_EQ(option.getValue(), "");
  option.init(INTEGER, OPTION_CATEGORY_GENERAL, "owner", "id", "", false);

  std::vector<std::string> log;
  Recorder first(&log, "first");
  Recorder second(&log, "second");
  option.addOptionListener(&first);
  option.addOptionListener(&second);
  // Registering the same listener again has no effect; otherwise the log below would hold two
  // "first" entries for one change.
  option.addOptionListener(&first);
  option.removeOptionListener(nullptr);

  option.setValue(5);
  // Being non-zero is not enough for true: 5 reads as false, while setValue(true) stores 1, which
  // reads as true.
  EXPECT_FALSE(option.getBooleanValue());
  option.setValue(5);
  option.setValue(true);
  EXPECT_EQ(option.getIntegerValue(), 1);
  EXPECT_EQ(Option::boolToString(&option), "true");
  EXPECT_EQ(Option::intToString(&option), "1");
  option.setValue(std::string("text"));
  EXPECT_EQ(option.getIntegerValue(), 1);
  option.setValue(std::string("text"));
  // Three changes (5, true, "text") for two listeners make six entries. The repeated 5 and the
  // repeated "text" equal what is stored and tell nobody.
  EXPECT_EQ(log, (std::vector<std::string>{"first:id", "second:id", "first:id", "second:id", "first:id",
                                           "second:id"}));

  // Type, category, value and the last two init arguments differ from those of option, yet the two
  // compare equal; a different owner id makes them unequal.
  Option same;
  same.init(BOOLEAN, OPTION_CATEGORY_NOCATEGORY, "owner", "id", "other", true);
  same.setValue(3);
  EXPECT_TRUE(option == same);
  same.setOwnerId("elsewhere");
  EXPECT_TRUE(option != same);
}

TEST(Option, AListenerMayLeaveDuringItsCall) {
  Option option;
  Leaver leaver;
  std::vector<std::string> log;
  Recorder after(&log, "after");
  // The leaver is registered first, so it goes while the second listener has still to be told.
  // That one must hear both changes, which fails if the removal makes the notification skip an
  // entry.
  option.addOptionListener(&leaver);
  option.addOptionListener(&after);
  option.setValue(1);
  option.setValue(2);
  EXPECT_EQ(leaver.calls, 1);
  EXPECT_EQ(log.size(), 2u);
}

TEST(OptionGroup, MembersAndOwners) {
  Option *loose = new Option();
  loose->init(STRING, OPTION_CATEGORY_GENERAL, "first owner", "loose", "", false);
  {
    OptionGroup outer;
    outer.init("root", "outer", "outer group");
    EXPECT_EQ(outer.getType(), OPTIONGROUP);
    EXPECT_TRUE(outer.isOptionGroup());
    OptionGroup inner;
    inner.init("root", "inner", "");
    Option deep;
    deep.init(STRING, OPTION_CATEGORY_GENERAL, "", "deep", "", false);
    inner.addOption(&deep);
    outer.addOption(loose);
    outer.addOption(loose);
    outer.addOption(&inner);
    // The two entries are loose, kept once although added twice, and inner. The option deep
    // belongs to inner, and getOption does not descend to it.
    EXPECT_EQ(outer.getOptions()->size(), 2u);
    // addOption replaces "first owner" with the group's id; removeOption below leaves that id
    // standing.
    EXPECT_EQ(loose->getOwnerId(), "outer");
    EXPECT_EQ(outer.getOption("loose"), loose);
    EXPECT_EQ(outer.getOption("deep"), nullptr);
    EXPECT_EQ(outer.getOption("absent"), nullptr);
    outer.removeOption(loose);
    outer.removeOption(loose);
    EXPECT_EQ(outer.getOptions()->size(), 1u);
    EXPECT_EQ(loose->getOwnerId(), "outer");
    // Put back so that outer still lists loose when the block ends. A group does not delete its
    // members, so loose stays usable and the test deletes it.
    outer.addOption(loose);
  }
  loose->setValue(std::string("still usable"));
  EXPECT_EQ(loose->getValue(), "still usable");
  delete loose;
}

TEST(ParentalControlOption, MembersReportAsTheGroup) {
  ParentalControlOption parental;
  std::vector<std::string> log;
  Recorder recorder(&log, "group");
  // The listener joins before init, so the empty log shows that giving the members their starting
  // 0 is not reported.
  parental.addOptionListener(&recorder);
  parental.init("Vimbal");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(parental.getType(), OPTION_TYPE_PARENTAL_CONTROL);
  EXPECT_EQ(parental.getId(), "vimbal.option.parentalcontrol.id");
  ASSERT_EQ(parental.getOptions()->size(), 2u);
  Option *enabled = parental.getOptions()->at(0);
  Option *age = parental.getOption("vimbal.option.parentalcontrol.age.id");
  EXPECT_EQ(enabled->getId(), "vimbal.option.parentalcontrol.enabled.id");
  EXPECT_EQ(enabled->getOwnerId(), "vimbal.option.parentalcontrol.id");
  EXPECT_EQ(enabled->getIntegerValue(), 0);
  EXPECT_EQ(age->getIntegerValue(), 0);
  EXPECT_EQ(age->getPossibleIntValuesList(), (std::vector<int>{1, 1, 21}));

  enabled->setValue(true);
  enabled->setValue(true);
  age->setValue(0);
  age->setValue(18);
  parental.setValue(std::string("own"));
  // Enabled turning true, age going from 0 to 18 and the group's own string make three entries.
  // The second true and the age of 0 change nothing. The entries carry the group's id, not the
  // member's.
  EXPECT_EQ(log, (std::vector<std::string>(3, "group:vimbal.option.parentalcontrol.id")));
}

TEST(OptionPage, ListsGroupsAsGiven) {
  OptionGroup group;
  OptionPage page("first", "page name");
  page.addOptionGroup(&group);
  // Unlike an option group with its members, a page keeps a group that is given twice.
  page.addOptionGroup(&group);
  std::vector<OptionGroup *> copy = page.getOptionGroups();
  copy.clear();
  EXPECT_EQ(page.getOptionGroups().size(), 2u);
  EXPECT_EQ(page.getName(), "page name");
}

// The option store alone, with a group of two options and a nested group.
class OptionStoreTest : public ::testing::Test {
 protected:
  OptionStoreTest() {
    // The groups get their ids before the addOption calls, because a group hands its id to its
    // members as owner: flag, text and nested get "group", deep gets "nested".
    group.init("tests", "group", "");
    flag.init(BOOLEAN, OPTION_CATEGORY_GENERAL, "", "flag", "", false);
    text.init(STRING, OPTION_CATEGORY_GENERAL, "", "text", "", false);
    nested.init("", "nested", "");
    deep.init(INTEGER, OPTION_CATEGORY_GENERAL, "", "deep", "", false);
    group.addOption(&flag);
    group.addOption(&text);
    group.addOption(&nested);
    nested.addOption(&deep);
  }

  size_t rowCount() {
    std::vector<std::pair<std::string, std::string>> rows;
    readRows(folders.dataFile("options.dat"), "options", "id", "owner_id", &rows);
    return rows.size();
  }

  EngineFolders folders;
  OptionGroup group;
  Option flag, text;
  OptionGroup nested;
  Option deep;
};

TEST_F(OptionStoreTest, StoresEveryMemberButNotTheTopGroup) {
  OptionHandler store;
  EXPECT_FALSE(OptionHandler().initialize(""));
  ASSERT_TRUE(store.initialize(folders.data));
  EXPECT_TRUE(store.addOptionGroup(&group));
  EXPECT_FALSE(store.addOptionGroup(&group));
  EXPECT_FALSE(store.addOptionGroup(nullptr));
  store.loadOptions();
  EXPECT_EQ(flag.getIntegerValue(), -9999);
  flag.setValue(true);
  deep.setValue(4);
  store.storeOptions();
  // flag, text, nested and deep make four rows: a nested group is stored as a member, the top
  // group is not. Storing again must not add rows.
  EXPECT_EQ(rowCount(), 4u);
  store.storeOptions();
  EXPECT_EQ(rowCount(), 4u);

  OptionHandler again;
  ASSERT_TRUE(again.initialize(folders.data));
  Option freshFlag, freshText, freshDeep;
  freshFlag.init(BOOLEAN, OPTION_CATEGORY_GENERAL, "group", "flag", "", false);
  freshText.init(STRING, OPTION_CATEGORY_GENERAL, "group", "text", "", false);
  freshDeep.init(INTEGER, OPTION_CATEGORY_GENERAL, "nested", "deep", "", false);
  OptionGroup freshGroup, freshNested;
  freshGroup.init("tests", "group", "");
  freshNested.init("", "nested", "");
  freshGroup.addOption(&freshFlag);
  freshGroup.addOption(&freshText);
  freshGroup.addOption(&freshNested);
  freshNested.addOption(&freshDeep);
  // Set before the recorder is attached, so this change stays out of the log. Loading then
  // replaces "local" with the stored empty text.
  freshText.setValue(std::string("local"));
  std::vector<std::string> log;
  Recorder recorder(&log, "r");
  // The flag gets no recorder, so its change on loading leaves no entry.
  freshText.addOptionListener(&recorder);
  freshDeep.addOptionListener(&recorder);
  again.loadOptionValues(&freshGroup);
  EXPECT_TRUE(freshFlag.getBooleanValue());
  EXPECT_EQ(freshDeep.getIntegerValue(), 4);
  EXPECT_EQ(freshText.getValue(), "");
  // Only values that differ are told: the text's string and the integer.
  EXPECT_EQ(log, (std::vector<std::string>{"r:text", "r:deep"}));
}

TEST_F(OptionStoreTest, OwnerlessOptionsAreWrittenOnceAndNeverLoaded) {
  OptionGroup ownerless;
  // With an empty group id, the orphan's owner id stays empty after addOption.
  ownerless.init("", "", "");
  Option orphan;
  orphan.init(STRING, OPTION_CATEGORY_GENERAL, "", "orphan", "", false);
  OptionHandler store;
  ASSERT_TRUE(store.initialize(folders.data));
  ownerless.addOption(&orphan);
  orphan.setValue(std::string("first"));
  store.addOptionGroup(&ownerless);
  store.storeOptions();
  orphan.setValue(std::string("second"));
  store.storeOptions();
  EXPECT_EQ(rowCount(), 1u);
  orphan.setValue(std::string("third"));
  // Had the stored row been applied, one of the earlier texts would have replaced "third".
  store.loadOptions();
  EXPECT_EQ(orphan.getValue(), "third");
}

TEST_F(OptionStoreTest, AGroupStoredWithoutSavingIsLost) {
  {
    OptionHandler store;
    ASSERT_TRUE(store.initialize(folders.data));
    flag.setValue(true);
    // This call alone leaves no row in the file once the store is gone; storeOptions, used by the
    // other tests, does.
    store.storeOptionGroup(&group);
  }
  OptionHandler store;
  ASSERT_TRUE(store.initialize(folders.data));
  EXPECT_EQ(rowCount(), 0u);
}

}  // namespace
