// The converter on made-up scan tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "dtv_locations.h"

namespace {

using dtvlocations::Delivery;
using dtvlocations::Entry;
using dtvlocations::Location;

// A scan-table tree of its own for one test, with the three subdirectories convertTables looks
// for. The destructor deletes it with everything written to it, so the object must outlive the
// conversion.
class Tables {
 public:
  Tables() {
    const char *base = std::getenv("ZEMTA_TEST_TMP");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/dtvlocations-XXXXXX";
    ::mkdir(base != nullptr ? base : "/tmp", 0755);
    // mkdtemp replaces the X characters in place, which is why it gets the string's own writable
    // buffer. The unique name keeps tests that run at the same time apart.
    root = ::mkdtemp(&pattern[0]);
    for (const char *sub : {"/dvb-t", "/dvb-c", "/dvb-s"}) ::mkdir((root + sub).c_str(), 0755);
  }
  ~Tables() { std::system(("rm -rf '" + root + "'").c_str()); }
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // convertTables reads it.
  void write(const std::string &relative, const std::string &text) {
    std::ofstream(root + "/" + relative) << text;
  }
  std::string root;
};

// One section in the form readChannelSections expects; results can be joined to give a file
// several channels.
std::string channel(const std::string &fields) { return "[CHANNEL]\n" + fields + "\n"; }

// The pointer leads into the caller's vector and is valid only as long as that vector is
// unchanged. Null means no location has the name.
const Location *find(const std::vector<Location> &locations, const std::string &name) {
  for (const Location &location : locations)
    if (location.name == name) return &location;
  return nullptr;
}

// Covers each conversion with values it knows and, apart from region names, with texts it must
// refuse. "Hotbird-13E" has no decimal and must still come out in tenths, as 130.
TEST(DtvLocationsTest, ValueConversions) {
  EXPECT_EQ("64QAM", dtvlocations::modulationText("QAM/64"));
  EXPECT_EQ("8PSK", dtvlocations::modulationText("PSK/8"));
  EXPECT_EQ("16APSK", dtvlocations::modulationText("APSK/16"));
  EXPECT_EQ("QPSK", dtvlocations::modulationText("QPSK"));
  EXPECT_FALSE(dtvlocations::modulationText("QAM/AUTO"));
  EXPECT_EQ(23, dtvlocations::fecDigits("2/3"));
  EXPECT_EQ(91, dtvlocations::fecDigits("9/10"));
  EXPECT_FALSE(dtvlocations::fecDigits("AUTO"));
  EXPECT_FALSE(dtvlocations::fecDigits("NONE"));
  EXPECT_EQ("H", dtvlocations::polarisationText("HORIZONTAL"));
  EXPECT_EQ("R", dtvlocations::polarisationText("RIGHT"));
  EXPECT_FALSE(dtvlocations::polarisationText("AUTO"));
  EXPECT_EQ(192, dtvlocations::orbitalPositionOf("Astra-19.2E"));
  EXPECT_EQ(-1310, dtvlocations::orbitalPositionOf("AMC-11-131.0W"));
  EXPECT_EQ(130, dtvlocations::orbitalPositionOf("Hotbird-13E"));
  EXPECT_FALSE(dtvlocations::orbitalPositionOf("Nothing"));
  EXPECT_EQ("Denmark", dtvlocations::regionName("dk"));
  EXPECT_EQ("United Kingdom", dtvlocations::regionName("uk"));
}

// The first FREQUENCY stands before any section and must vanish. The commented-out QAM/16 must not
// reach the map, and the last section checks a key without blanks around the equals sign.
TEST(DtvLocationsTest, SectionsDropCommentsAndInlineComments) {
  const auto sections = dtvlocations::readChannelSections(
      "# header\nFREQUENCY = 1\n[CHANNEL]\n\tFREQUENCY = 506000000 # mux 1\n#\tMODULATION = QAM/16\n"
      "\tMODULATION = QAM/64\n[CHANNEL]\n FREQUENCY=514000000\n");
  ASSERT_EQ(2u, sections.size());
  EXPECT_EQ("506000000", sections[0].at("FREQUENCY"));
  EXPECT_EQ("QAM/64", sections[0].at("MODULATION"));
  EXPECT_EQ("514000000", sections[1].at("FREQUENCY"));
}

// Hz become kHz, 506000000 to 506000. The code rate must come from CODE_RATE_HP, and a section
// with an unreadable or absent frequency gives no entry.
TEST(DtvLocationsTest, TerrestrialEntryIsInKiloUnits) {
  auto entry = dtvlocations::entryOf({{"FREQUENCY", "506000000"}, {"BANDWIDTH_HZ", "8000000"},
                                      {"CODE_RATE_HP", "2/3"}, {"CODE_RATE_LP", "NONE"},
                                      {"MODULATION", "QAM/64"}, {"INVERSION", "AUTO"}},
                                     Delivery::Terrestrial);
  ASSERT_TRUE(entry);
  EXPECT_EQ(506000u, entry->frequency);
  EXPECT_EQ(8000u, entry->bandwidth);
  EXPECT_EQ("64QAM", entry->modulation);
  EXPECT_EQ(23, entry->fec);
  EXPECT_FALSE(entry->symbolRate);
  EXPECT_FALSE(dtvlocations::entryOf({{"FREQUENCY", "x"}}, Delivery::Terrestrial));
  EXPECT_FALSE(dtvlocations::entryOf({{"MODULATION", "QAM/64"}}, Delivery::Terrestrial));
}

// The frequency is already in kHz and stays 11362000, while the symbol rate is still divided,
// 22000000 to 22000. The code rate comes from INNER_FEC here.
TEST(DtvLocationsTest, SatelliteFrequenciesStayInKilohertz) {
  auto entry = dtvlocations::entryOf({{"FREQUENCY", "11362000"}, {"SYMBOL_RATE", "22000000"},
                                      {"INNER_FEC", "2/3"}, {"POLARIZATION", "HORIZONTAL"},
                                      {"MODULATION", "PSK/8"}},
                                     Delivery::Satellite);
  ASSERT_TRUE(entry);
  EXPECT_EQ(11362000u, entry->frequency);
  EXPECT_EQ(22000u, entry->symbolRate);
  EXPECT_EQ(23, entry->fec);
  EXPECT_EQ("H", entry->polarisation);
  EXPECT_EQ("8PSK", entry->modulation);
}

// Runs the whole path from files to locations. Two files for one country share 506 MHz and each
// add a frequency of their own, so three entries are expected.
TEST(DtvLocationsTest, CountryFilesMergeAndDisagreementsAreDropped) {
  Tables tables;
  tables.write("dvb-t/xx-One", channel("FREQUENCY = 506000000\nBANDWIDTH_HZ = 8000000\nMODULATION = QAM/64\n"
                                       "CODE_RATE_HP = 2/3") +
                                   channel("FREQUENCY = 474000000\nBANDWIDTH_HZ = 8000000"));
  tables.write("dvb-t/xx-Two", channel("FREQUENCY = 506000000\nBANDWIDTH_HZ = 8000000\nMODULATION = QAM/16\n"
                                       "CODE_RATE_HP = AUTO") +
                                   channel("FREQUENCY = 522000000\nMODULATION = QAM/AUTO"));
  tables.write("dvb-t/auto-Default", channel("FREQUENCY = 177500000"));
  tables.write("dvb-t/uk-Here", channel("FREQUENCY = 490000000"));
  tables.write("dvb-c/dk-Cable_Net", channel("FREQUENCY = 346000000\nSYMBOL_RATE = 6900000\nMODULATION = QAM/256"));
  tables.write("dvb-s/Sat-28.2E", channel("FREQUENCY = 10714000\nPOLARIZATION = HORIZONTAL"));
  std::string error;
  const std::vector<Location> locations = dtvlocations::convertTables(tables.root, &error);
  // The four are the merged country xx, the United Kingdom, the cable network and the satellite;
  // auto-Default has no two-letter code and is left out.
  ASSERT_EQ(4u, locations.size()) << error;

  // ICU has no name for this region, so the upper-case code itself serves as the name, while the
  // icon keeps the lower case of the file name.
  const Location *country = find(locations, "XX");
  ASSERT_NE(nullptr, country);
  EXPECT_EQ("xx", country->icon);
  EXPECT_EQ("DVB-T", country->type);
  ASSERT_EQ(3u, country->entries.size());
  // The files list 506 MHz first; 474 MHz leads here because merging sorts by frequency.
  EXPECT_EQ(474000u, country->entries[0].frequency);
  const Entry &shared = country->entries[1];
  EXPECT_EQ(506000u, shared.frequency);
  EXPECT_EQ(8000u, shared.bandwidth);
  EXPECT_FALSE(shared.modulation);  // 64 against 16
  EXPECT_EQ(23, shared.fec);        // AUTO does not vote
  EXPECT_FALSE(country->entries[2].modulation);

  const Location *uk = find(locations, "United Kingdom");
  ASSERT_NE(nullptr, uk);
  // The name is looked up under GB, but the icon must stay the code from the file name.
  EXPECT_EQ("uk", uk->icon);

  // The country prefix turns into a name and the underscore into a blank.
  const Location *cable = find(locations, "Denmark: Cable Net");
  ASSERT_NE(nullptr, cable);
  EXPECT_EQ("DVB-C", cable->type);
  EXPECT_EQ(6900u, cable->entries[0].symbolRate);
  EXPECT_EQ("256QAM", cable->entries[0].modulation);

  const Location *satellite = find(locations, "Sat-28.2E");
  ASSERT_NE(nullptr, satellite);
  // 28.2 degrees east is 28 * 10 + 2 tenths, with a positive sign.
  EXPECT_EQ(282, satellite->orbitalPosition);
  EXPECT_EQ(10714000u, satellite->entries[0].frequency);
}

// Only the frequency and polarisation are set, so the expected element shows that empty optionals
// leave no attribute behind. The position of -15 stands for 1.5 degrees west.
TEST(DtvLocationsTest, XmlIsEscapedAndOmitsAbsentValues) {
  Location location{"A & <B>", "ab", "DVB-S", -15, {}};
  Entry entry;
  entry.frequency = 12000;
  entry.polarisation = "V";
  location.entries.push_back(entry);
  const std::string xml = dtvlocations::locationsXml({location});
  EXPECT_NE(std::string::npos, xml.find("<name>A &amp; &lt;B&gt;</name>"));
  EXPECT_NE(std::string::npos, xml.find("<frequencies orbitalposition=\"-15\">"));
  EXPECT_NE(std::string::npos, xml.find("<single frequency=\"12000\" polarisation=\"V\"/>"));
}

// The message has to name the terrestrial directory, the one whose absence ends the conversion.
TEST(DtvLocationsTest, MissingTablesAreReported) {
  std::string error;
  EXPECT_TRUE(dtvlocations::convertTables("/nonexistent", &error).empty());
  EXPECT_NE(std::string::npos, error.find("dvb-t"));
}

}  // namespace
