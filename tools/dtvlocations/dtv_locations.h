// Turns the channel files of the scan tables (DVB v5 "[CHANNEL]" format)
// into reception-location files: one DVB-T location per country, one
// DVB-C location per cable file, one DVB-S location per satellite file.
#ifndef DTVLOCATIONS_DTV_LOCATIONS_H
#define DTVLOCATIONS_DTV_LOCATIONS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dtvlocations {

// One frequency of a location, in the units of the location files: kHz,
// kSym/s, modulation and polarisation texts, FEC as the digits of the rate.
struct Entry {
  uint32_t frequency = 0;
  std::optional<uint32_t> bandwidth;
  std::optional<uint32_t> symbolRate;
  std::optional<std::string> modulation;
  std::optional<int> fec;
  std::optional<std::string> polarisation;
};

struct Location {
  std::string name;
  std::string icon;
  std::string type; // "DVB-T", "DVB-C" or "DVB-S"
  std::optional<int> orbitalPosition; // tenths of a degree, east positive
  std::vector<Entry> entries;           // rising frequency
};

enum class Delivery { Terrestrial, Cable, Satellite };

// The [CHANNEL] sections of one file as key/value maps; comments dropped.
std::vector<std::map<std::string, std::string>> readChannelSections(const std::string &text);

// One section as an entry; nullopt when it has no usable frequency.
std::optional<Entry> entryOf(const std::map<std::string, std::string> &section, Delivery delivery);

// Value conversions; nullopt for AUTO, NONE and texts they do not know.
std::optional<std::string> modulationText(const std::string &value);
std::optional<int> fecDigits(const std::string &value);
std::optional<std::string> polarisationText(const std::string &value);

// Merges the entries of several files into one list by frequency; a field
// the files give different values for is dropped.
std::vector<Entry> mergeEntries(const std::vector<std::vector<Entry>> &files);

// The English name of a two-letter region code ("uk" is read as GB);
// the code itself when ICU does not know it.
std::string regionName(const std::string &code);

// "Astra-19.2E" -> 192, "AMC-11-131.0W" -> -1310.
std::optional<int> orbitalPositionOf(const std::string &fileName);

// Reads the tables under root (dvb-t/, dvb-c/, dvb-s/).
std::vector<Location> convertTables(const std::string &root, std::string *error);

// The location file text for the locations.
std::string locationsXml(const std::vector<Location> &locations);

}  // namespace dtvlocations

#endif
