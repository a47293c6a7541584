// Location files: the summary pass, the frequency pass and the code tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "locations_xml_parser.h"
#include "scratch_folder.h"

namespace {

// The frequencies argument is raw XML placed as it is inside the list, so a test can pass any mix
// of elements, or an empty string for a list without entries. The defaults match the name and type
// that frequenciesOf asks for.
std::string locationFile(const std::string &frequencies, const std::string &type = "DVB-T",
                         const std::string &name = "Here") {
  return "<locations><location><name>" + name + "</name><icon>ic</icon><type>" + type +
         "</type><frequencies orbitalposition=\"192\">" + frequencies + "</frequencies></location></locations>";
}

// Runs the frequency pass for the location "Here" of type DVB-T.
std::vector<zemta_frequency_entry> frequenciesOf(const std::string &text, bool *read = nullptr) {
  // The entries are copied into a vector because location is a local and ends with this function.
  // An empty result can mean a failed pass or an empty list; only the flag written through read
  // tells the two apart.
  LocationsXmlParser parser;
  BCLocation location("mem", "Here", "ic", BCLocation::TYPE_DVB_T);
  const bool ok = parser.loadFrequenciesText(&location, text);
  if (read != nullptr) *read = ok;
  std::vector<zemta_frequency_entry> entries;
  // The list pointer stays null when the pass fails, so it is checked before its entries are
  // touched.
  if (location.frequencies != nullptr)
    entries.assign(location.frequencies->entries, location.frequencies->entries + location.frequencies->count);
  return entries;
}

// The parser hands out plain pointers that the caller must delete. Clearing the vector afterwards
// leaves no pointers to deleted locations in it.
void deleteAll(std::vector<BCLocation *> &locations) {
  for (BCLocation *location : locations) delete location;
  locations.clear();
}

TEST(LocationsParserTest, SummaryListsNamedLocationsWithTheirTypes) {
  LocationsXmlParser parser;
  const std::string text =
      "<locations>"
      "<location><name>Alpha</name><icon>a</icon><type>xDVB-Tx</type></location>"
      "<location><icon>nameless</icon><type>DVB-C</type></location>"
      "<location><name>Beta</name><name>Gamma</name><type>DVB-S2</type></location>"
      "<location><name>Delta</name><type>ISDBT</type></location>"
      "<location><name>Eps</name><type>ATSC</type></location>"
      "<location><name>Zeta</name></location>"
      "</locations>";
  std::vector<BCLocation *> locations = parser.parseLocationsText(text, "/x/file.xml");
  // Six elements give five locations: the one without a name is dropped, so the later ones move up
  // an index.
  ASSERT_EQ(5u, locations.size());
  EXPECT_EQ("Alpha", locations[0]->name);
  EXPECT_EQ("a", locations[0]->icon);
  EXPECT_EQ("/x/file.xml", locations[0]->file);
  // The type is searched for within the text, so "xDVB-Tx" still counts as DVB-T, just as "DVB-S2"
  // below counts as DVB-S.
  EXPECT_EQ(BCLocation::TYPE_DVB_T, locations[0]->type);
  // The summary pass leaves the list null; it is filled by a later loadFrequencies call.
  EXPECT_EQ(nullptr, locations[0]->frequencies);
  // With two name elements in one location, the last one wins.
  EXPECT_EQ("Gamma", locations[1]->name);
  EXPECT_EQ(BCLocation::TYPE_DVB_S, locations[1]->type);
  EXPECT_EQ(BCLocation::TYPE_ISDBT, locations[2]->type);
  EXPECT_EQ(BCLocation::TYPE_ATSC, locations[3]->type);
  EXPECT_EQ(BCLocation::TYPE_ANY, locations[4]->type);
  deleteAll(locations);
}

// The texts cover empty input, a wrong root, a root without children, a document cut off after a
// complete name, and plain text. The cut-off one shows that a location read halfway is not listed.
TEST(LocationsParserTest, DocumentsThatAreNotLocationListsGiveNothing) {
  LocationsXmlParser parser;
  const char *texts[] = {"", "<places><location><name>A</name></location></places>", "<locations/>",
                         "<locations><location><name>A</name>", "not xml at all"};
  for (const char *text : texts) EXPECT_TRUE(parser.parseLocationsText(text, "f").empty()) << text;
  EXPECT_TRUE(parser.parseLocations("/nonexistent/locations.xml").empty());
  BCLocation location("/nonexistent/locations.xml", "A", "", 0);
  EXPECT_FALSE(parser.loadFrequencies(&location));
  EXPECT_EQ(nullptr, location.frequencies);
}

// The end counts only when a step lands on it: 474000 + 2 * 8000 is 490000 and is kept, while an
// end of 489999 stops at 482000. A missing step acts like a step of zero and gives nothing. In the
// last case 4294967294 + 4 would wrap to 2 in 32 bits, which is below the end again, so the sum
// must not be compared after wrapping.
TEST(LocationsParserTest, RangesStepThroughTheirBounds) {
  struct Case {
    const char *range;
    std::vector<uint32_t> expected;
  } cases[] = {
      {R"(<range start="474000" end="490000" step="8000"/>)", {474000, 482000, 490000}},
      {R"(<range start="474000" end="489999" step="8000"/>)", {474000, 482000}},
      {R"(<range start="490000" end="474000" step="8000"/>)", {}},
      {R"(<range start="474000" end="490000" step="0"/>)", {}},
      {R"(<range start="474000" end="490000"/>)", {}},
      {R"(<range start="0" end="0" step="5"/>)", {}},
      {R"(<range start="4294967290" end="4294967295" step="4"/>)", {4294967290u, 4294967294u}},
  };
  for (const Case &each : cases) {
    std::vector<uint32_t> frequencies;
    for (const zemta_frequency_entry &entry : frequenciesOf(locationFile(each.range)))
      frequencies.push_back(entry.frequency);
    EXPECT_EQ(each.expected, frequencies) << each.range;
  }
}

TEST(LocationsParserTest, ALocationHoldsAtMost1024Frequencies) {
  // Stepping by 1 over the whole 32-bit range must stop at the cap.
  const std::vector<zemta_frequency_entry> entries =
      frequenciesOf(locationFile(R"(<single frequency="1"/><range start="0" end="4294967295" step="1"/>)"));
  // The single takes one of the 1024 places, so the range fills the other 1023 with 0 to 1022.
  ASSERT_EQ(LocationsXmlParser::kMaxEntries, entries.size());
  EXPECT_EQ(1u, entries[0].frequency);
  EXPECT_EQ(0u, entries[1].frequency);
  EXPECT_EQ(1022u, entries.back().frequency);
}

TEST(LocationsParserTest, EntryFieldsMapToTheirCodes) {
  const std::vector<zemta_frequency_entry> entries = frequenciesOf(locationFile(
      R"(<single frequency="11362000" bandwidth="8000" modulation="64QAM" symbolrate="22000" fec="56" polarisation="H"/>)"
      R"(<other frequency="1"/>)"
      R"(<single frequency="506000" modulation="8PSK" fec="910" polarisation="x"/>)"
      R"(<single/>)"));
  // The unknown element is skipped, but a single without attributes still makes an entry, with
  // frequency 0.
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(11362000u, entries[0].frequency);
  EXPECT_EQ(8000u, entries[0].bandwidth);
  EXPECT_EQ(22000u, entries[0].symbol_rate);
  EXPECT_EQ(3u, entries[0].modulation);
  EXPECT_EQ(6u, entries[0].inner_fec);
  EXPECT_EQ(1u, entries[0].polarisation);
  // The orbital position comes from the enclosing frequencies element, not from the entry.
  EXPECT_EQ(192u, entries[0].orbital_position);
  // Missing values differ by field: bandwidth falls back to 0, while symbol rate becomes -1 stored
  // as unsigned. Unknown fec and polarisation texts also end as -1.
  EXPECT_EQ(0u, entries[1].bandwidth);
  EXPECT_EQ(uint32_t(-1), entries[1].symbol_rate);
  EXPECT_EQ(27u, entries[1].modulation);
  EXPECT_EQ(uint32_t(-1), entries[1].inner_fec);
  EXPECT_EQ(uint32_t(-1), entries[1].polarisation);
  EXPECT_EQ(0u, entries[2].frequency);
}

// Modulation and polarisation names must match exactly, case included, whereas typeCode looks for
// the type inside the text.
TEST(LocationsParserTest, CodeTables) {
  EXPECT_EQ(3, LocationsXmlParser::modulationCode("64QAM"));
  EXPECT_EQ(20, LocationsXmlParser::modulationCode("QPSK"));
  EXPECT_EQ(35, LocationsXmlParser::modulationCode("ISDB_S_TMCC"));
  EXPECT_EQ(-1, LocationsXmlParser::modulationCode("64qam"));
  EXPECT_EQ(-1, LocationsXmlParser::modulationCode(""));
  // The codes do not rise with the numbers (51 gives 7, 14 gives 9), so they need a table. Numbers
  // outside it, such as 910, give -1.
  const std::pair<long, int> fec[] = {{-1, -1}, {0, 0}, {12, 1}, {23, 2}, {34, 3}, {35, 4}, {45, 5}, {56, 6},
                                      {51, 7},  {78, 8}, {14, 9}, {13, 10}, {25, 11}, {67, 12}, {89, 13}, {91, 14},
                                      {910, -1}, {99, -1}};
  for (const auto &each : fec) EXPECT_EQ(each.second, LocationsXmlParser::fecCode(each.first)) << each.first;
  EXPECT_EQ(4, LocationsXmlParser::polarisationCode("R"));
  EXPECT_EQ(-1, LocationsXmlParser::polarisationCode("h"));
  EXPECT_EQ(1, LocationsXmlParser::typeCode("xDVB-Tx"));
  EXPECT_EQ(1, LocationsXmlParser::typeCode("DVB-T DVB-C"));
  EXPECT_EQ(0, LocationsXmlParser::typeCode(""));
}

// Name and type must both match: the DVB-T request skips the first "Here" and takes frequency 2
// from the second.
TEST(LocationsParserTest, SameNameDifferentTypeAreToldApart) {
  const std::string text =
      "<locations>"
      "<location><name>Here</name><type>DVB-C</type><frequencies><single frequency=\"1\"/></frequencies></location>"
      "<location><name>Here</name><type>DVB-T</type><frequencies><single frequency=\"2\"/></frequencies></location>"
      "<location><name>Here</name><frequencies><single frequency=\"3\"/></frequencies></location>"
      "</locations>";
  std::vector<zemta_frequency_entry> entries = frequenciesOf(text);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(2u, entries[0].frequency);
  EXPECT_EQ(uint32_t(-1), entries[0].orbital_position);

  LocationsXmlParser parser;
  // TYPE_ANY is no wildcard here: it matches the location without a type, giving 3 rather than the
  // first "Here" with 1.
  BCLocation any("mem", "Here", "", BCLocation::TYPE_ANY);
  ASSERT_TRUE(parser.loadFrequenciesText(&any, text));
  ASSERT_EQ(1u, any.frequencies->count);
  EXPECT_EQ(3u, any.frequencies->entries[0].frequency);
}

TEST(LocationsParserTest, FrequencyPassFailsWithoutMatchOrFrequencies) {
  // Starting from true shows that the failing pass itself writes false.
  bool read = true;
  EXPECT_TRUE(frequenciesOf(locationFile("", "DVB-T", "Elsewhere"), &read).empty());
  EXPECT_FALSE(read);
  EXPECT_TRUE(frequenciesOf("<locations><location><name>Here</name><type>DVB-T</type></location></locations>",
                            &read)
                  .empty());
  EXPECT_FALSE(read);
  // An empty list is a list: the full scan.
  EXPECT_TRUE(frequenciesOf(locationFile(""), &read).empty());
  EXPECT_TRUE(read);
}

TEST(LocationsParserTest, BothPassesReadAFile) {
  ScratchFolder folder;
  folder.write("loc.xml", locationFile(R"(<single frequency="506000" bandwidth="8000"/>)"));
  LocationsXmlParser parser;
  std::vector<BCLocation *> locations = parser.parseLocations(folder.path("loc.xml"));
  ASSERT_EQ(1u, locations.size());
  // The location alone is enough for the second pass, since the first one stored the file's path
  // in it.
  ASSERT_TRUE(parser.loadFrequencies(locations[0]));
  ASSERT_EQ(1u, locations[0]->frequencies->count);
  EXPECT_EQ(506000u, locations[0]->frequencies->entries[0].frequency);
  // Read again: the old list is replaced, not leaked.
  ASSERT_TRUE(parser.loadFrequencies(locations[0]));
  deleteAll(locations);
}

}  // namespace
