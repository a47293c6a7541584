// The plug-in's reception locations and scan_conf.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "bc_location.h"
#include "plugin_fixtures.h"
#include "vimbal/option_group.h"

namespace {

// An empty icon falls back to the name, so oneLocation("Abc") has the icon "Abc". The texts go
// into the XML unescaped, so callers must pass names without markup characters.
std::string oneLocation(const std::string &name, const std::string &type = "DVB-T", const std::string &icon = "") {
  return "<location><name>" + name + "</name><icon>" + (icon.empty() ? name : icon) + "</icon><type>" + type +
         "</type><frequencies><single frequency=\"506000\"/></frequencies></location>";
}

std::string locationsOf(const std::string &body) { return "<locations>" + body + "</locations>"; }

class PluginLocationsTest : public PluginFixture {
 protected:
  // The "lib/" prefix must match the folder that SetUp stores in library. Files that init is to
  // read have to be written before startPlugin().
  void writeLibraryFile(const std::string &relative, const std::string &text) {
    folder.write("lib/" + relative, text);
  }

  // A plug-in object without the middleware: enough for the readers.
  BroadcastPluginImpl *bareplugin() {
    // The engine is started before the plug-in object is made, as in startPlugin(), but init() is
    // not called. Storing the object in plugin lets TearDown close it.
    startEngine();
    plugin = static_cast<BroadcastPluginImpl *>(ce_init());
    return plugin;
  }

  // Needs plugin set, so call bareplugin() first. Each call overwrites the same scan_conf.txt;
  // taken receives the reader's result when the caller asks for it.
  std::vector<std::string> scanLanguagesOf(const std::string &text, bool *taken = nullptr) {
    writeLibraryFile("scan_conf.txt", text);
    const bool result = plugin->readScanConfig(library + "/scan_conf.txt");
    if (taken != nullptr) *taken = result;
    return plugin->getScanLanguages();
  }
};

TEST_F(PluginLocationsTest, ScanConfigLanguages) {
  bareplugin();
  // The prefix must be exactly "lang:" at the start of the line. A space after the colon stays in
  // the value, trailing blanks and a carriage return go, and a value with a second colon is
  // dropped. The result is true only when a language was found.
  struct Case {
    const char *text;
    bool taken;
    std::vector<std::string> languages;
  } cases[] = {
      {"# languages\nlang:fin\nlang:swe\n", true, {"fin", "swe"}},
      {"lang: eng\n", true, {" eng"}},
      {"lang:eng:x\nlang:dan\r\n", true, {"dan"}},
      {"lang:nor \t\n\nLang:xx\nlanguage:yy\n#lang:zz\nl:\n", true, {"nor"}},
      {"# only a comment\n", false, {}},
      {"", false, {}},
  };
  // One plug-in object reads all cases in turn, so they also show that a read replaces the earlier
  // list: after "fin" and "swe" the second case yields " eng" alone.
  for (const Case &each : cases) {
    // Starts as the opposite of the expected value, so the check below fails if the result is not
    // stored.
    bool taken = !each.taken;
    EXPECT_EQ(each.languages, scanLanguagesOf(each.text, &taken)) << each.text;
    EXPECT_EQ(each.taken, taken) << each.text;
  }
  EXPECT_FALSE(plugin->readScanConfig(library + "/missing.txt"));
  EXPECT_TRUE(plugin->getScanLanguages().empty());
}

TEST_F(PluginLocationsTest, ScanConfigIsReadOnlyUpTo2048Bytes) {
  bareplugin();
  // "lang:fin" and its newline take 9 bytes and the filler runs to 2100, so "lang:dan" starts at
  // byte 2101, past the 2048 that are read.
  std::string text = "lang:fin\n";
  text += std::string(2100 - text.size(), '#');
  text += "\nlang:dan\n";
  text += std::string(5000 - text.size(), 'x');
  ASSERT_EQ(5000u, text.size());
  EXPECT_EQ(std::vector<std::string>{"fin"}, scanLanguagesOf(text));
  // Exactly full buffer, no newline anywhere: still a terminated text.
  EXPECT_TRUE(scanLanguagesOf("lang:" + std::string(2043, 'a')).size() == 1);
}

TEST_F(PluginLocationsTest, ScanConfigGivesTheLanguageOptions) {
  // The first language listed becomes the value of the options, and the whole list, in file order,
  // the choice offered.
  writeLibraryFile("scan_conf.txt", "# test\nlang:fin\nlang:swe\n");
  startPlugin();
  Option *esg = plugin->getOptions().front()->getOption("settings.option.id.esg.language");
  EXPECT_EQ("fin", esg->getStringValue());
  EXPECT_EQ((std::vector<std::string>{"fin", "swe"}), esg->getPossibleStringValuesList());
  EXPECT_EQ("fin", plugin->getPreferredSubtitleLanguage());
  EXPECT_EQ("fin", plugin->getMiddlewareProperty(ZEMTA_PROPERTY_PREFERRED_ESG_LANGUAGE));
}

TEST_F(PluginLocationsTest, CommentOnlyScanConfigGivesTheBuiltInList) {
  writeLibraryFile("scan_conf.txt", "# nothing\n");
  // Set before init(), which takes the audio language from this property when the file names none.
  startEngine()->setProperty("esg_language", "deu");
  startPlugin();
  Option *audio = plugin->getOptions().front()->getOption("settings.option.id.audio.language");
  EXPECT_EQ("deu", audio->getStringValue());
  const std::vector<std::string> codes = BroadcastPluginImpl::getLanguageCodes();
  EXPECT_EQ(codes, audio->getPossibleStringValuesList());
  ASSERT_EQ(188u, codes.size());
  EXPECT_EQ("aar", codes.front());
  EXPECT_EQ("zul", codes.back());
  // The list holds "sqi" twice, so its 188 entries are not all distinct; removing duplicates would
  // break the count above.
  EXPECT_EQ(2, std::count(codes.begin(), codes.end(), "sqi"));
}

TEST_F(PluginLocationsTest, LocationFilesComeInByteOrderFullScansFirst) {
  // Only a lower-case "fullscan" prefix counts as a full scan, and those files come in descending
  // order. "Fullscan_d.xml" sorts with the rest, before "b.xml" because 'F' is the smaller byte.
  // "B.XML" and "c.xml.bak" lack the exact ending.
  for (const char *name : {"fullscan_a.xml", "b.xml", "fullscan_c.xml", "B.XML", "c.xml.bak", "Fullscan_d.xml"})
    writeLibraryFile(std::string("locations/") + name, locationsOf(oneLocation(name)));
  // A folder whose name ends in .xml must not be taken for a location file.
  folder.write("lib/locations/dir.xml/inner.xml", locationsOf(oneLocation("inner")));
  bareplugin();
  // init(), which is handed the library folder, has not run here, so the test sets the property
  // itself.
  Vimbal::getInstance()->setProperty("system.library_directory", library);
  std::vector<std::string> names;
  for (const std::string &path : plugin->loadLocationFiles()) names.push_back(path.substr(path.rfind('/') + 1));
  EXPECT_EQ((std::vector<std::string>{"fullscan_c.xml", "fullscan_a.xml", "Fullscan_d.xml", "b.xml"}), names);
}

TEST_F(PluginLocationsTest, NamesSortFullScanFirstThenWithoutCase) {
  // Case is ignored, a prefix comes before the longer name, and names differing only in case are
  // not before each other. In the last pair the byte 0xC3 ranks below 'Z', as it does when
  // compared as a signed char (-61).
  struct Case {
    const char *a, *b;
    bool before;
  } cases[] = {{"Full Scan", "Aaa", true},  {"Aaa", "Full Scan", false}, {"Full Scan", "Full Scan", true},
               {"ab", "Ac", true},          {"Ac", "ab", false},         {"Ab", "Abc", true},
               {"Abc", "Ab", false},        {"abc", "ABC", false},       {"Z", "\xC3\x85land", false}};
  for (const Case &each : cases)
    EXPECT_EQ(each.before, BroadcastPluginImpl::compareLocationNames(each.a, each.b)) << each.a << " / " << each.b;
}

TEST_F(PluginLocationsTest, InitOffersEveryNameOnceSorted) {
  writeLibraryFile("locations/fullscan.xml", locationsOf(oneLocation("Full Scan", "DVB-T", "fs")));
  writeLibraryFile("locations/dvb-t.xml", locationsOf(oneLocation("finland", "DVB-T", "fi") +
                                                      oneLocation("Denmark", "DVB-T", "dk") +
                                                      oneLocation("Abc") + oneLocation("Ab")));
  // A second Denmark: it stays a separate location, but its name is offered once. This file is
  // read before dvb-t.xml, so "dk" replaces "dk-cable" as the icon.
  writeLibraryFile("locations/dvb-c.xml", locationsOf(oneLocation("Denmark", "DVB-C", "dk-cable")));
  startPlugin();
  Option *location = plugin->getOptions().front()->getOption("settings.option.id.location");
  EXPECT_EQ((std::vector<std::string>{"Full Scan", "Ab", "Abc", "Denmark", "finland"}),
            location->getPossibleStringValuesList());
  // Parse order: fullscan first, then dvb-c.xml before dvb-t.xml.
  ASSERT_EQ(6u, plugin->getLocations().size());
  EXPECT_EQ("Full Scan", plugin->getLocations()[0]->name);
  EXPECT_EQ("Denmark", plugin->getLocations()[1]->name);
  EXPECT_EQ(BCLocation::TYPE_DVB_C, plugin->getLocations()[1]->type);
  EXPECT_EQ("Ab", plugin->getLocations()[5]->name);
  // The icon of the last location of a name holds.
  EXPECT_EQ("dk", plugin->getLocationIcons()["Denmark"]);
  EXPECT_EQ("fi", plugin->getLocationIcons()["finland"]);

  // Nothing is selected until the option gets a value that names a location.
  EXPECT_EQ(nullptr, plugin->getSelectedLocation());
  location->setValue(std::string("Denmark"));
  ASSERT_NE(nullptr, plugin->getSelectedLocation());
  BCLocation *denmark = plugin->getSelectedLocation();
  EXPECT_EQ("Denmark", denmark->name);
  // An unknown name leaves the earlier selection in place.
  location->setValue(std::string("Atlantis"));
  EXPECT_EQ(denmark, plugin->getSelectedLocation());
}

TEST_F(PluginLocationsTest, WithoutLocationsTheOptionOffersNothing) {
  // No locations folder exists here, and startPlugin() still expects init() to succeed.
  startPlugin();
  Option *location = plugin->getOptions().front()->getOption("settings.option.id.location");
  EXPECT_TRUE(location->getPossibleStringValuesList().empty());
  EXPECT_TRUE(plugin->getLocationIcons().empty());
}

}  // namespace
