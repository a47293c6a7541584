// The location files the build makes from the installed scan tables, read
// the way the plug-in reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "bc_location.h"
#include "plugin_fixtures.h"

namespace {

// Every test gets a plug-in freshly filled from the build's real location files, so the exact
// counts below depend on the scan tables installed on the build machine.
class PackagedLocationsTest : public PluginFixture {
 protected:
  void SetUp() override {
    PluginFixture::SetUp();
    struct stat status;
    // This one file stands for the whole conversion. The skip returns from SetUp at once, so
    // `plugin` is not set here and the test body does not run.
    if (::stat(TERRACAST_LIBRARY_DIR "/locations/dvb-t.xml", &status) != 0)
      GTEST_SKIP() << "no converted scan tables (package dtv-scan-tables)";
    startEngine()->setProperty("system.library_directory", TERRACAST_LIBRARY_DIR);
    plugin = static_cast<BroadcastPluginImpl *>(ce_init());
    for (const std::string &path : plugin->loadLocationFiles()) plugin->addLocationsFromFile(path);
  }

  // Matches name and type together, since a name alone does not tell DVB-T from DVB-S. The first
  // match in list order wins; null means none, so callers assert before using it.
  BCLocation *location(const std::string &name, int type) {
    for (BCLocation *each : plugin->getLocations())
      if (each->name == name && each->type == type) return each;
    return nullptr;
  }
};

TEST_F(PackagedLocationsTest, FullScanComesFirstAndReadsEmpty) {
  ASSERT_FALSE(plugin->getLocations().empty());
  BCLocation *first = plugin->getLocations().front();
  EXPECT_EQ("Full Scan", first->name);
  EXPECT_EQ(BCLocation::TYPE_DVB_T, first->type);
  // An empty frequency list still counts as a successful load: true with a count of 0.
  ASSERT_TRUE(plugin->getLocationParser().loadFrequencies(first));
  EXPECT_EQ(0u, first->frequencies->count);
  std::vector<std::string> names = plugin->getLocationNames();
  std::stable_sort(names.begin(), names.end(), BroadcastPluginImpl::compareLocationNames);
  EXPECT_EQ("Full Scan", names.front());
}

TEST_F(PackagedLocationsTest, DenmarkHasItsNineteenMultiplexes) {
  BCLocation *denmark = location("Denmark", BCLocation::TYPE_DVB_T);
  ASSERT_NE(nullptr, denmark);
  EXPECT_EQ("dk", denmark->icon);
  ASSERT_TRUE(plugin->getLocationParser().loadFrequencies(denmark));
  // Fatal on a mismatch, because entries[0] is read after the loop.
  ASSERT_EQ(19u, denmark->frequencies->count);
  for (uint32_t i = 0; i < denmark->frequencies->count; ++i) {
    const zemta_frequency_entry &entry = denmark->frequencies->entries[i];
    // Bandwidth and frequency are in kHz: 8000 is 8 MHz, and 506000 below is 506 MHz.
    EXPECT_EQ(8000u, entry.bandwidth);
    EXPECT_EQ(3u, entry.modulation);
    EXPECT_EQ(2u, entry.inner_fec);
  }
  EXPECT_EQ(506000u, denmark->frequencies->entries[0].frequency);
}

TEST_F(PackagedLocationsTest, FinlandJoinsAllItsFiles) {
  BCLocation *finland = location("Finland", BCLocation::TYPE_DVB_T);
  ASSERT_NE(nullptr, finland);
  ASSERT_TRUE(plugin->getLocationParser().loadFrequencies(finland));
  EXPECT_EQ(47u, finland->frequencies->count);
  EXPECT_NE(nullptr, location("United Kingdom", BCLocation::TYPE_DVB_T));
}

TEST_F(PackagedLocationsTest, SatellitesCarryTheirOrbitalPosition) {
  BCLocation *astra = location("Astra-19.2E", BCLocation::TYPE_DVB_S);
  ASSERT_NE(nullptr, astra);
  ASSERT_TRUE(plugin->getLocationParser().loadFrequencies(astra));
  ASSERT_GT(astra->frequencies->count, 0u);
  // Tenths of a degree: 19.2 east is stored as 192.
  EXPECT_EQ(192u, astra->frequencies->entries[0].orbital_position);
  // In kHz this bound is 10 GHz; a value left in MHz, such as 10744, would fail.
  EXPECT_GT(astra->frequencies->entries[0].frequency, 10000000u);
}

}  // namespace
