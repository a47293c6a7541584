// Per-network-type choice of tune fields, the read-back copy, network type
// names and the device path derivation the tuner plug-in relies on.
#include <gtest/gtest.h>

#include "tunewell/capture_source.h"
#include "tunewell/tuning.h"

using namespace tunewell;

namespace {

// Every field set to a distinct value: field i holds 100 + i.
TuneParameters AllSet() {
  // The bound of 19 matches the indexes TuneField accepts, 0 to 18; at 19 it returns null, so a
  // larger bound would dereference null here.
  TuneParameters p;
  for (int i = 0; i < 19; ++i) *TuneField(&p, i) = 100 + i;
  return p;
}

// Collects indexes in ascending order, and the tests compare whole vectors, so expected lists must
// be written in ascending order too.
std::vector<int> SetIndexes(const TuneParameters &p) {
  std::vector<int> set;
  for (int i = 0; i < 19; ++i) {
    if (*TuneField(&p, i) != kNotSet) set.push_back(i);
  }
  return set;
}

TEST(TuningTest, EachNetworkTypeTakesItsFields) {
  struct Case {
    int32_t network_type;
    std::vector<int> fields;
  } cases[] = {
      {kNetworkDvbT, {0, 1, 2, 3, 4, 7, 8, 12}},
      {kNetworkIsdbT, {0, 1, 2, 3, 4, 7, 8, 12}},
      {kNetworkDvbC, {0, 2, 11}},
      {kNetworkDvbS, {0, 2, 8, 11, 14, 15}},
      {kNetworkAtsc, {0, 16, 17, 18}},
  };
  // With every field set, whatever is missing from the result was dropped because of the network
  // type, not because it had no value.
  TuneParameters all = AllSet();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.network_type);
    TuneParameters selected;
    ASSERT_TRUE(SelectTuneFields(c.network_type, all, &selected));
    EXPECT_EQ(c.fields, SetIndexes(selected));
    // Distinct values expose a field copied into the wrong slot: index 11 must come out as 111,
    // not merely as something set.
    for (int i : c.fields) EXPECT_EQ(100 + i, *TuneField(&selected, i));
  }
  // Starting from a full copy proves that an unknown type resets the output to defaults, rather
  // than returning false and leaving old values behind.
  TuneParameters selected = all;
  EXPECT_FALSE(SelectTuneFields(0, all, &selected));
  EXPECT_EQ(TuneParameters{}, selected);
  EXPECT_FALSE(SelectTuneFields(6, all, &selected));
}

TEST(TuningTest, UnsetAndNegativeValuesAreLeftOut) {
  TuneParameters cable;
  cable.frequency = 346000;
  TuneParameters selected;
  ASSERT_TRUE(SelectTuneFields(kNetworkDvbC, cable, &selected));
  EXPECT_EQ(std::vector<int>{0}, SetIndexes(selected));

  TuneParameters satellite;
  satellite.frequency = 11778000;
  satellite.orbital_position = 0;  // a real position
  satellite.symbol_rate = -5;      // below zero: not taken
  ASSERT_TRUE(SelectTuneFields(kNetworkDvbS, satellite, &selected));
  EXPECT_EQ((std::vector<int>{0, 15}), SetIndexes(selected));
  // The previous call left index 15 set in `selected`, so this also checks that each selection
  // starts afresh instead of adding to the last one.
  satellite.orbital_position = -1;
  ASSERT_TRUE(SelectTuneFields(kNetworkDvbS, satellite, &selected));
  EXPECT_EQ(std::vector<int>{0}, SetIndexes(selected));

  // Values other than -1 pass through unchanged, even odd ones.
  TuneParameters terrestrial;
  terrestrial.modulation = -7;
  ASSERT_TRUE(SelectTuneFields(kNetworkDvbT, terrestrial, &selected));
  EXPECT_EQ(-7, selected.modulation);
  EXPECT_EQ(kNotSet, selected.frequency);
}

// The result is the number of fields copied. For DVB-S the 3 are modulation, symbol rate and
// polarisation; bandwidth is reported as well but must not be copied for any type listed.
TEST(TuningTest, ReadBackCopiesOnlyReportedFieldsOfTheType) {
  TuneParameters reported;
  reported.modulation = kBdaMod64Qam;
  reported.symbol_rate = 6900;
  reported.polarisation = kBdaPolarisationLinearV;  // inner code rate not reported
  reported.bandwidth = 8;
  struct Case {
    int32_t network_type;
    int copied;
  } cases[] = {{kNetworkDvbT, 1}, {kNetworkIsdbT, 1}, {kNetworkDvbC, 2}, {kNetworkDvbS, 3}, {kNetworkAtsc, 0}, {9, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.network_type);
    TuneParameters params;
    // Set beforehand so that an unreported field overwriting the caller's value with kNotSet would
    // be noticed.
    params.inner_fec_rate = kBdaRate7_8;
    EXPECT_EQ(c.copied, CopyReadBackFields(c.network_type, reported, &params));
    EXPECT_EQ(kBdaRate7_8, params.inner_fec_rate);
    EXPECT_EQ(kNotSet, params.bandwidth);
  }
}

// Type numbers run from 1, so type 1 pairs with names[0]. Name lookup is case-sensitive and gives
// 0 for an unknown or null name.
TEST(TuningTest, NetworkTypeNames) {
  const char *names[] = {"DVB-T", "DVB-C", "DVB-S", "ATSC", "ISDB-T"};
  for (int32_t type = 1; type <= 5; ++type) {
    EXPECT_STREQ(names[type - 1], NetworkTypeName(type));
    EXPECT_EQ(type, NetworkTypeFromName(names[type - 1]));
  }
  EXPECT_EQ(nullptr, NetworkTypeName(0));
  EXPECT_EQ(nullptr, NetworkTypeName(6));
  EXPECT_EQ(0, NetworkTypeFromName("dvb-t"));
  EXPECT_EQ(0, NetworkTypeFromName(nullptr));
  // The cast gives the null a definite type, since TuneField is called with both const and
  // non-const parameters.
  EXPECT_EQ(nullptr, TuneField(static_cast<TuneParameters *>(nullptr), 0));
  TuneParameters p;
  EXPECT_EQ(nullptr, TuneField(&p, 19));
  EXPECT_EQ(&p.physical_channel, TuneField(&p, 18));
  EXPECT_EQ(&p.symbol_rate, TuneField(&p, 11));
}

// The base is everything before the '#' that precedes the GUID, and the instance is the base's
// last '#'-separated part: "vtuner#virtual_1#0" gives "0".
TEST(DevicePathTest, PluginDerivationOfBaseAndInstance) {
  const std::string guid = kTunerCategoryGuid;
  struct Case {
    std::string path;
    bool ok;
    std::string base, instance;
  } cases[] = {
      {"vtuner#virtual_1#0#" + guid + "\\fe0", true, "vtuner#virtual_1#0", "0"},
      {"linuxdvb#usb_vid_2040&pid_0264#1-3#" + guid + "\\a0fe0", true, "linuxdvb#usb_vid_2040&pid_0264#1-3", "1-3"},
      {"x#hw#6&2a8b&0&0000#" + guid + "\\{abc}", true, "x#hw#6&2a8b&0&0000", ""},  // '&' empties the instance
      {"x#hw#1#{71985F48-1CA1-11D3-9CC8-00C04F7971E0}\\fe0", true, "x#hw#1", "1"},   // any case
      {"x#hw#1\\fe0", false, "", ""},
      {guid, false, "", ""},
  };
  for (const Case &c : cases) {
    // Junk in both outputs shows that a failed split clears them.
    std::string base = "junk", instance = "junk";
    EXPECT_EQ(c.ok, SplitDevicePath(c.path, &base, &instance)) << c.path;
    EXPECT_EQ(c.base, base) << c.path;
    EXPECT_EQ(c.instance, instance) << c.path;
  }
}

// Separators inside a part become '_', so "a#b\c" turns into "a_b_c". Left alone, the '#' would
// add a segment and the split would no longer return the parts that were put in.
TEST(DevicePathTest, PartsCannotBreakThePath) {
  std::string path = MakeDevicePath("vtuner", "a#b\\c", "in/st", "fe#0");
  EXPECT_EQ(std::string("vtuner#a_b_c#in_st#") + kTunerCategoryGuid + "\\fe_0", path);
  EXPECT_EQ("vtuner", DevicePathBackend(path));
  EXPECT_EQ("fe_0", DevicePathFrontend(path));
  std::string base, instance;
  ASSERT_TRUE(SplitDevicePath(path, &base, &instance));
  EXPECT_EQ("vtuner#a_b_c#in_st", base);
  EXPECT_EQ("in_st", instance);
  EXPECT_EQ("", DevicePathBackend("no hash"));
  EXPECT_EQ("", DevicePathFrontend("no guid"));
}

}  // namespace
