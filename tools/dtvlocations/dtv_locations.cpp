/*
 * Converts directories of channel tables into a list of reception locations and renders that list
 * as XML. Each file's text is cut into key/value sections, each section becomes an entry in the
 * units of the output, and entries of equal frequency are folded into one. convertTables drives
 * these steps for the three kinds of delivery, and locationsXml then writes out its result. A
 * value that cannot be converted becomes an empty optional and costs one attribute; only an
 * unusable frequency drops the whole section.
 */
#include "dtv_locations.h"

#include <dirent.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dtvlocations {

namespace {

std::string trimmed(const std::string &text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Reads a whole decimal number or nothing. The first character must be a digit because strtoull
// itself would skip leading blanks and accept a sign, turning "-1" into a huge value.
std::optional<uint64_t> number(const std::string &text) {
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  // strtoull reports overflow through errno and does not clear it on success, so an older error
  // would otherwise reject a good number.
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return value;
}

// Hz -> kHz (or sym/s -> kSym/s), rounded; nullopt when it does not fit.
std::optional<uint32_t> thousandths(const std::optional<uint64_t> &value) {
  if (!value) return std::nullopt;
  // Adding 500 before the division rounds to the nearest unit: 1499 gives 1 and 1500 gives 2.
  // Below 500 the result is 0, which counts as no value.
  const uint64_t scaled = (*value + 500) / 1000;
  if (scaled == 0 || scaled > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(scaled);
}

std::optional<std::string> field(const std::map<std::string, std::string> &section, const char *key) {
  auto found = section.find(key);
  if (found == section.end()) return std::nullopt;
  return found->second;
}

// A file that cannot be opened reads as empty text, so it yields no sections and in the end no
// entries.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A directory that cannot be opened looks the same as an empty one; convertTables makes an error
// of that for the terrestrial tables only.
std::vector<std::string> fileNames(const std::string &directory) {
  std::vector<std::string> names;
  DIR *listing = ::opendir(directory.c_str());
  if (listing == nullptr) return names;
  while (dirent *entry = ::readdir(listing))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  ::closedir(listing);
  // readdir promises no order; sorting keeps the output the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Entry> entriesOfFile(const std::string &path, Delivery delivery) {
  std::vector<Entry> entries;
  for (const auto &section : readChannelSections(readFile(path)))
    if (std::optional<Entry> entry = entryOf(section, delivery)) entries.push_back(*entry);
  // Merging a single list folds the sections of one file that share a frequency and puts the
  // entries in rising order.
  return mergeEntries({entries});
}

// Keeps the value while all files that give one agree.
template <typename T>
void mergeField(std::optional<T> &kept, bool &conflict, const std::optional<T> &value) {
  // Once a conflict is flagged the field stays empty. Without the flag, 64QAM, 16QAM, 64QAM would
  // end as 64QAM, because the reset field would look as if it had never been set.
  if (conflict || !value) return;
  if (!kept) {
    kept = value;
  } else if (*kept != *value) {
    kept.reset();
    conflict = true;
  }
}

// Works character by character, so the ampersands it adds are not escaped again.
std::string escaped(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string countryCodeOf(const std::string &fileName) {
  const size_t dash = fileName.find('-');
  // "uk-Here" passes, while "auto-Default" has its first dash at index 4 and gets no code. A dash
  // at index 2 also means that both letters exist and that substr(3) in convertTables is in range.
  if (dash != 2 || !std::isalpha(static_cast<unsigned char>(fileName[0])) ||
      !std::isalpha(static_cast<unsigned char>(fileName[1])))
    return "";
  return fileName.substr(0, 2);
}

std::string spaced(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

}  // namespace

// Any line in square brackets opens a new map, whatever the name inside. Lines before the first
// one and lines without an equals sign are skipped.
std::vector<std::map<std::string, std::string>> readChannelSections(const std::string &text) {
  std::vector<std::map<std::string, std::string>> sections;
  std::istringstream lines(text);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    // The comment is cut before trimming, so that blanks in front of the # go too and a line with
    // only a comment counts as empty.
    const size_t comment = line.find('#');
    if (comment != std::string::npos) line.erase(comment);
    line = trimmed(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.back() == ']') {
      sections.emplace_back();
      inSection = true;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    // Splits at the first equals sign; a key repeated within a section keeps its last value.
    sections.back()[trimmed(line.substr(0, equals))] = trimmed(line.substr(equals + 1));
  }
  return sections;
}

std::optional<std::string> modulationText(const std::string &value) {
  const size_t slash = value.find('/');
  if (slash == std::string::npos) {
    if (value == "QPSK" || value == "BPSK" || value == "OQPSK") return value;
    return std::nullopt;
  }
  const std::string kind = value.substr(0, slash);
  const std::string order = value.substr(slash + 1);
  // The number is only checked here; its text goes into the result, so "QAM/64" becomes "64QAM".
  if (!number(order)) return std::nullopt;  // AUTO and the like
  if (kind == "QAM" || kind == "PSK" || kind == "APSK" || kind == "VSB") return order + kind;
  return std::nullopt;
}

// Matches the exact text. The digits are the numerator and the first digit of the denominator, so
// 5/11 is 51.
std::optional<int> fecDigits(const std::string &value) {
  // The rates the location files know, written as their digits (9/10 as 91).
  static const std::map<std::string, int> rates = {{"1/2", 12}, {"2/3", 23}, {"3/4", 34}, {"3/5", 35},
                                                   {"4/5", 45}, {"5/6", 56}, {"5/11", 51}, {"7/8", 78},
                                                   {"1/4", 14}, {"1/3", 13}, {"2/5", 25}, {"6/7", 67},
                                                   {"8/9", 89}, {"9/10", 91}};
  auto found = rates.find(value);
  if (found == rates.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> polarisationText(const std::string &value) {
  if (value == "HORIZONTAL") return std::string("H");
  if (value == "VERTICAL") return std::string("V");
  if (value == "LEFT") return std::string("L");
  if (value == "RIGHT") return std::string("R");
  return std::nullopt;
}

std::optional<Entry> entryOf(const std::map<std::string, std::string> &section, Delivery delivery) {
  const std::optional<std::string> frequencyText = field(section, "FREQUENCY");
  if (!frequencyText) return std::nullopt;
  Entry entry;
  if (delivery == Delivery::Satellite) {
    // Satellite tables are in kHz already.
    const std::optional<uint64_t> frequency = number(*frequencyText);
    // The range check has to precede the cast, which would silently drop the high bits of the
    // 64-bit number.
    if (!frequency || *frequency == 0 || *frequency > UINT32_MAX) return std::nullopt;
    entry.frequency = static_cast<uint32_t>(*frequency);
  } else {
    const std::optional<uint32_t> frequency = thousandths(number(*frequencyText));
    if (!frequency) return std::nullopt;
    entry.frequency = *frequency;
  }
  // These two are divided by 1000 for satellites as well: a symbol rate of 22000000 becomes 22000.
  if (auto bandwidth = field(section, "BANDWIDTH_HZ")) entry.bandwidth = thousandths(number(*bandwidth));
  if (auto rate = field(section, "SYMBOL_RATE")) entry.symbolRate = thousandths(number(*rate));
  if (auto modulation = field(section, "MODULATION")) entry.modulation = modulationText(*modulation);
  const char *fecKey = delivery == Delivery::Terrestrial ? "CODE_RATE_HP" : "INNER_FEC";
  if (auto fec = field(section, fecKey)) entry.fec = fecDigits(*fec);
  if (auto polarisation = field(section, "POLARIZATION")) entry.polarisation = polarisationText(*polarisation);
  return entry;
}

std::vector<Entry> mergeEntries(const std::vector<std::vector<Entry>> &files) {
  // Each flag belongs to the entry field of the same name and records that its values disagreed;
  // the flags do not reach the result.
  struct Merged {
    Entry entry;
    bool bandwidth = false, symbolRate = false, modulation = false, fec = false, polarisation = false;
  };
  // The ordered map makes the result rise by frequency. Its key is in kHz, so frequencies that
  // round to the same kHz share one entry.
  std::map<uint32_t, Merged> byFrequency;
  for (const std::vector<Entry> &entries : files) {
    for (const Entry &entry : entries) {
      // emplace leaves an existing element alone, so the first and the later entries of a
      // frequency take the same path.
      auto inserted = byFrequency.emplace(entry.frequency, Merged());
      Merged &merged = inserted.first->second;
      merged.entry.frequency = entry.frequency;
      mergeField(merged.entry.bandwidth, merged.bandwidth, entry.bandwidth);
      mergeField(merged.entry.symbolRate, merged.symbolRate, entry.symbolRate);
      mergeField(merged.entry.modulation, merged.modulation, entry.modulation);
      mergeField(merged.entry.fec, merged.fec, entry.fec);
      mergeField(merged.entry.polarisation, merged.polarisation, entry.polarisation);
    }
  }
  std::vector<Entry> result;
  for (const auto &each : byFrequency) result.push_back(each.second.entry);
  return result;
}

std::string regionName(const std::string &code) {
  std::string region;
  for (char c : code) region += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // ISO 3166 lists the United Kingdom as GB. Only the displayed name is affected; convertTables
  // keeps the file's own code as the icon.
  if (region == "UK") region = "GB";
  icu::UnicodeString name;
  icu::Locale("", region.c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
  std::string text;
  name.toUTF8String(text);
  return text.empty() ? region : text;
}

std::optional<int> orbitalPositionOf(const std::string &fileName) {
  // The last dash counts, since names may hold others: "AMC-11-131.0W" leaves "131.0W", which
  // gives 131 * 10 + 0 and, being west, -1310.
  const size_t dash = fileName.rfind('-');
  if (dash == std::string::npos || fileName.size() < dash + 3) return std::nullopt;
  const std::string position = fileName.substr(dash + 1);
  const char side = position.back();
  if (side != 'E' && side != 'W') return std::nullopt;
  const std::string degrees = position.substr(0, position.size() - 1);
  const size_t dot = degrees.find('.');
  const std::string whole = degrees.substr(0, dot);
  // Whole degrees such as "13E" get a tenth of 0 and come out as 130. More than one decimal is
  // refused below.
  const std::string tenth = dot == std::string::npos ? "0" : degrees.substr(dot + 1);
  const std::optional<uint64_t> wholeValue = number(whole);
  const std::optional<uint64_t> tenthValue = number(tenth);
  if (!wholeValue || !tenthValue || tenth.size() != 1 || *wholeValue > 180) return std::nullopt;
  const int tenths = static_cast<int>(*wholeValue * 10 + *tenthValue);
  return side == 'E' ? tenths : -tenths;
}

std::vector<Location> convertTables(const std::string &root, std::string *error) {
  std::vector<Location> locations;
  const std::string terrestrial = root + "/dvb-t";
  const std::vector<std::string> terrestrialFiles = fileNames(terrestrial);
  // Without terrestrial files the conversion stops here, before cable and satellite are read. The
  // error text may be declined by passing null.
  if (terrestrialFiles.empty()) {
    if (error != nullptr) *error = "no DVB-T tables in " + terrestrial;
    return locations;
  }
  std::map<std::string, std::vector<std::vector<Entry>>> countries;
  for (const std::string &name : terrestrialFiles) {
    const std::string code = countryCodeOf(name);
    if (code.empty()) continue;  // auto-* scans and anything without a country
    countries[code].push_back(entriesOfFile(terrestrial + "/" + name, Delivery::Terrestrial));
  }
  // All files of a country become one location, in order of country code; a country left without
  // entries is omitted.
  for (const auto &country : countries) {
    Location location{regionName(country.first), country.first, "DVB-T", std::nullopt, mergeEntries(country.second)};
    if (!location.entries.empty()) locations.push_back(location);
  }
  for (const std::string &name : fileNames(root + "/dvb-c")) {
    const std::string code = countryCodeOf(name);
    // "dk-Cable_Net" becomes "Denmark: Cable Net"; a name without a country code is used whole.
    const std::string label = code.empty() ? spaced(name) : regionName(code) + ": " + spaced(name.substr(3));
    Location location{label, code, "DVB-C", std::nullopt, entriesOfFile(root + "/dvb-c/" + name, Delivery::Cable)};
    if (!location.entries.empty()) locations.push_back(location);
  }
  for (const std::string &name : fileNames(root + "/dvb-s")) {
    // A file name without a readable position still makes a location; locationsXml then omits the
    // orbitalposition attribute.
    Location location{spaced(name), "satellite", "DVB-S", orbitalPositionOf(name),
                      entriesOfFile(root + "/dvb-s/" + name, Delivery::Satellite)};
    if (!location.entries.empty()) locations.push_back(location);
  }
  return locations;
}

std::string locationsXml(const std::vector<Location> &locations) {
  std::ostringstream xml;
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<locations>\n";
  for (const Location &location : locations) {
    xml << "  <location>\n    <name>" << escaped(location.name) << "</name>\n    <icon>" << escaped(location.icon)
        << "</icon>\n    <type>" << location.type << "</type>\n    <frequencies";
    if (location.orbitalPosition) xml << " orbitalposition=\"" << *location.orbitalPosition << "\"";
    xml << ">\n";
    for (const Entry &entry : location.entries) {
      xml << "      <single frequency=\"" << entry.frequency << "\"";
      if (entry.bandwidth) xml << " bandwidth=\"" << *entry.bandwidth << "\"";
      if (entry.symbolRate) xml << " symbolrate=\"" << *entry.symbolRate << "\"";
      if (entry.modulation) xml << " modulation=\"" << *entry.modulation << "\"";
      if (entry.fec) xml << " fec=\"" << *entry.fec << "\"";
      if (entry.polarisation) xml << " polarisation=\"" << *entry.polarisation << "\"";
      xml << "/>\n";
    }
    xml << "    </frequencies>\n  </location>\n";
  }
  xml << "</locations>\n";
  return xml.str();
}

}  // namespace dtvlocations
