/*
 * Turns XML text into location summaries and, for one location at a time, a frequency list ready
 * for the scan. Each public pass first loads the text into the shared document member, then reads
 * it, then clears it, so two passes on the same parser must not overlap. The summary pass keeps a
 * name, icon, type and file path per location; the frequency pass later uses that path to reopen
 * the file, and the name and type to find the same element again. Attributes that are absent or
 * malformed fall back to defaults instead of failing the pass.
 */
#include "locations_xml_parser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "vimbal/ce_logger.h"

namespace {

// The logger is created on the first call rather than at program start, and the same pointer is
// handed out after that.
Logger *logger() {
  static Logger *const parserLogger = Logger::loggerFactory("LocationsXmlParser");
  return parserLogger;
}

// Decimal text of an unsigned 32-bit value; false when absent or not one.
bool readUnsigned(const TiXmlElement *element, const char *name, uint32_t *value) {
  const char *text = element->Attribute(name);
  // strtoull takes a minus sign and negates in unsigned arithmetic instead of failing, so text
  // that begins with one is turned away before the call.
  if (text == nullptr || *text == '\0' || *text == '-') return false;
  // strtoull reports overflow through errno but does not reset it on success, so a stale value
  // would make a good number look bad.
  errno = 0;
  char *end = nullptr;
  const unsigned long long number = std::strtoull(text, &end, 10);
  // The whole text must be a number: "12" passes, while "12k" leaves end at the k and "abc" leaves
  // end at the start. On every false return the caller's value is untouched, so the default it was
  // given stands.
  if (errno != 0 || end == text || *end != '\0' || number > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

// Works like readUnsigned but lets negatives through. The limits are those of 32 bits even where
// long is wider, so asWord can narrow any accepted value without loss.
bool readSigned(const TiXmlElement *element, const char *name, long *value) {
  const char *text = element->Attribute(name);
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char *end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || number < INT32_MIN || number > INT32_MAX) return false;
  *value = number;
  return true;
}

std::string attributeText(const TiXmlElement *element, const char *name) {
  const char *text = element->Attribute(name);
  // A std::string must not be built from a null pointer, so a missing attribute becomes empty
  // text, which the code tables map to -1.
  return text != nullptr ? text : "";
}

// Text of the element's first child, when that child is text.
bool firstChildText(const TiXmlElement *element, std::string *text) {
  const TiXmlNode *child = element->FirstChild();
  // A comment or an element in first place gives false even if text follows it, and the caller's
  // string keeps what it held.
  if (child == nullptr || child->ToText() == nullptr) return false;
  *text = child->Value();
  return true;
}

std::string childText(const TiXmlElement *element, const char *name) {
  const TiXmlElement *child = element->FirstChildElement(name);
  std::string text;
  if (child != nullptr) firstChildText(child, &text);
  return text;
}

int32_t asWord(long value) { return static_cast<int32_t>(value); }

// The fields of a "single" or "range" element other than its frequency.
zemta_frequency_entry entryTemplate(const TiXmlElement *element, int32_t orbitalPosition) {
  // Value-initialised, so the frequency stays 0 until addSingle or addRange sets it.
  zemta_frequency_entry entry{};
  uint32_t bandwidth = 0;
  entry.bandwidth = readUnsigned(element, "bandwidth", &bandwidth) ? bandwidth : 0;
  // Unlike bandwidth, which falls back to 0, a missing symbol rate stays -1 and is stored in the
  // unsigned field as 4294967295. Modulation, inner FEC and polarisation store their unknown code
  // the same way.
  long symbolRate = -1;
  readSigned(element, "symbolrate", &symbolRate);
  entry.symbol_rate = static_cast<uint32_t>(asWord(symbolRate));
  entry.modulation = static_cast<uint32_t>(LocationsXmlParser::modulationCode(attributeText(element, "modulation")));
  entry.orbital_position = static_cast<uint32_t>(orbitalPosition);
  long fec = -1;
  readSigned(element, "fec", &fec);
  entry.inner_fec = static_cast<uint32_t>(LocationsXmlParser::fecCode(fec));
  entry.polarisation =
      static_cast<uint32_t>(LocationsXmlParser::polarisationCode(attributeText(element, "polarisation")));
  return entry;
}

// Adds entries while there is room; false once the location is full.
bool addEntry(std::vector<zemta_frequency_entry> *entries, const zemta_frequency_entry &entry) {
  // With 1024 entries held, the next one is refused. A location with exactly 1024 therefore never
  // reports itself full, and nothing is logged for it.
  if (entries->size() >= LocationsXmlParser::kMaxEntries) return false;
  entries->push_back(entry);
  return true;
}

// An element without a readable frequency is still added, with frequency 0.
bool addSingle(const TiXmlElement *element, int32_t orbitalPosition, std::vector<zemta_frequency_entry> *entries) {
  zemta_frequency_entry entry = entryTemplate(element, orbitalPosition);
  uint32_t frequency = 0;
  readUnsigned(element, "frequency", &frequency);
  entry.frequency = frequency;
  return addEntry(entries, entry);
}

// Both ends are included: start 100, end 130, step 10 gives 100, 110, 120 and 130. A start above
// the end gives nothing.
bool addRange(const TiXmlElement *element, int32_t orbitalPosition, std::vector<zemta_frequency_entry> *entries) {
  uint32_t start = 0, end = 0, step = 0;
  readUnsigned(element, "start", &start);
  readUnsigned(element, "end", &end);
  readUnsigned(element, "step", &step);
  // A zero step would never advance the loop. Returning true means the element is skipped and the
  // elements after it are still read; false is kept for a full list.
  if (end == 0 || step == 0) return true;
  zemta_frequency_entry entry = entryTemplate(element, orbitalPosition);
  // 64-bit stepping: a step past 4294967295 ends the range instead of wrapping.
  for (uint64_t frequency = start; frequency <= end; frequency += step) {
    entry.frequency = static_cast<uint32_t>(frequency);
    if (!addEntry(entries, entry)) return false;
  }
  return true;
}

// Name and type must both match, since one name may appear once per type. The first match in file
// order wins. A missing or unrecognised type counts as TYPE_ANY, the value the summary pass gives
// such a location.
const TiXmlElement *findLocation(const TiXmlElement *root, const BCLocation &location) {
  for (const TiXmlElement *each = root->FirstChildElement("location"); each != nullptr;
       each = each->NextSiblingElement("location")) {
    const TiXmlElement *typeElement = each->FirstChildElement("type");
    int type = BCLocation::TYPE_ANY;
    if (typeElement != nullptr) {
      std::string text;
      firstChildText(typeElement, &text);
      type = LocationsXmlParser::typeCode(text);
    }
    if (childText(each, "name") == location.name && type == location.type) return each;
  }
  return nullptr;
}

// Copies the vector into memory from the pemu allocator, because the vector ends with the caller.
// Null means an allocation failed; no entries still gives a list, so a location with an empty
// frequencies element loads successfully.
zemta_frequency_list *newFrequencyList(const std::vector<zemta_frequency_entry> &entries) {
  auto *list = static_cast<zemta_frequency_list *>(pemu_mem_calloc(sizeof(zemta_frequency_list)));
  if (list == nullptr || entries.empty()) return list;
  auto *copy = static_cast<zemta_frequency_entry *>(pemu_mem_calloc(entries.size() * sizeof(zemta_frequency_entry)));
  if (copy == nullptr) {
    // The list header is given back here, as the caller sees only null and could not free it.
    pemu_mem_free(list);
    return nullptr;
  }
  std::memcpy(copy, entries.data(), entries.size() * sizeof(zemta_frequency_entry));
  list->entries = copy;
  list->count = static_cast<uint32_t>(entries.size());
  return list;
}

}  // namespace

LocationsXmlParser::LocationsXmlParser() = default;
LocationsXmlParser::~LocationsXmlParser() = default;

// Looks for a substring, so "DVB-T2" counts as DVB-T and "DVB-S2" as DVB-S. If the text holds
// several of these names, the first test that succeeds decides.
int LocationsXmlParser::typeCode(const std::string &text) {
  if (text.find("DVB-T") != std::string::npos) return BCLocation::TYPE_DVB_T;
  if (text.find("DVB-C") != std::string::npos) return BCLocation::TYPE_DVB_C;
  if (text.find("DVB-S") != std::string::npos) return BCLocation::TYPE_DVB_S;
  if (text.find("ISDBT") != std::string::npos) return BCLocation::TYPE_ISDBT;
  if (text.find("ATSC") != std::string::npos) return BCLocation::TYPE_ATSC;
  return BCLocation::TYPE_ANY;
}

// The match is exact and case-sensitive: "64QAM" gives 3, "64qam" gives -1. The map is built once,
// on the first call.
int LocationsXmlParser::modulationCode(const std::string &text) {
  static const std::map<std::string, int> codes = {
      {"-1", -1},         {"0", 0},           {"16QAM", 1},       {"32QAM", 2},         {"64QAM", 3},
      {"80QAM", 4},       {"96QAM", 5},       {"112QAM", 6},      {"128QAM", 7},        {"160QAM", 8},
      {"192QAM", 9},      {"224QAM", 10},     {"256QAM", 11},     {"320QAM", 12},       {"384QAM", 13},
      {"448QAM", 14},     {"512QAM", 15},     {"640QAM", 16},     {"768QAM", 17},       {"896QAM", 18},
      {"1024QAM", 19},    {"QPSK", 20},       {"BPSK", 21},       {"OQPSK", 22},        {"8VSB", 23},
      {"16VSB", 24},      {"ANALOG_AMPLITUDE", 25}, {"ANALOG_FREQUENCY", 26}, {"8PSK", 27}, {"RF", 28},
      {"16APSK", 29},     {"32APSK", 30},     {"NBC_QPSK", 31},   {"NBC_8PSK", 32},     {"DIRECTV", 33},
      {"ISDB_T_TMCC", 34}, {"ISDB_S_TMCC", 35}};
  auto found = codes.find(text);
  return found != codes.end() ? found->second : -1;
}

// The attribute's number is looked up as a whole, so 34 gives 3 and 35 gives 4. Anything unlisted,
// including the -1 used for a missing attribute, gives -1.
int LocationsXmlParser::fecCode(long value) {
  switch (value) {
    case 0: return 0;
    case 12: return 1;
    case 23: return 2;
    case 34: return 3;
    case 35: return 4;
    case 45: return 5;
    case 56: return 6;
    case 51: return 7;
    case 78: return 8;
    case 14: return 9;
    case 13: return 10;
    case 25: return 11;
    case 67: return 12;
    case 89: return 13;
    case 91: return 14;
    default: return -1;
  }
}

int LocationsXmlParser::polarisationCode(const std::string &text) {
  if (text == "0") return 0;
  if (text == "H") return 1;
  if (text == "V") return 2;
  if (text == "L") return 3;
  if (text == "R") return 4;
  return -1;
}

bool LocationsXmlParser::loadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in && loadText(text)) return true;
  // Reached when the file cannot be opened or its text does not parse; no tree from an earlier
  // load is left behind.
  document.Clear();
  return false;
}

bool LocationsXmlParser::loadText(const std::string &text) {
  document.Clear();
  // TinyXML steps over a whole UTF-8 sequence from its lead byte, so a
  // sequence cut by the end steps past the terminator; the zeros after it
  // keep every such step inside the buffer.
  std::string padded = text;
  padded.append(8, '\0');
  document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (!document.Error()) return true;
  document.Clear();
  return false;
}

std::vector<BCLocation *> LocationsXmlParser::parseLocations(std::string file) {
  if (!loadFile(file)) return {};
  return summariseLoaded(file);
}

std::vector<BCLocation *> LocationsXmlParser::parseLocationsText(const std::string &text, const std::string &file) {
  if (!loadText(text)) return {};
  // Here the file name is not opened, only recorded in each location, where loadFrequencies would
  // later look for it.
  return summariseLoaded(file);
}

std::vector<BCLocation *> LocationsXmlParser::summariseLoaded(const std::string &file) {
  std::vector<BCLocation *> locations;
  const TiXmlElement *root = document.FirstChildElement("locations");
  if (root == nullptr || root->FirstChildElement("location") == nullptr) {
    document.Clear();
    return locations;
  }
  // Walks every child node of the root. Text and comments have no child elements, so they end up
  // without a name and are skipped below.
  for (const TiXmlNode *node = root->FirstChild(); node != nullptr; node = node->NextSibling()) {
    std::string name, icon, type;
    for (const TiXmlElement *field = node->FirstChildElement(); field != nullptr;
         field = field->NextSiblingElement()) {
      const std::string tag = field->Value();
      if (tag == "name") firstChildText(field, &name);
      else if (tag == "icon") firstChildText(field, &icon);
      else if (tag == "type") firstChildText(field, &type);
    }
    // The name is half of the key findLocation uses, so an unnamed entry is left out. Each object
    // is allocated here and passes to the caller.
    if (!name.empty()) locations.push_back(new BCLocation(file, name, icon, typeCode(type)));
  }
  document.Clear();
  return locations;
}

bool LocationsXmlParser::loadFrequencies(BCLocation *location) {
  if (location == nullptr || !loadFile(location->file)) return false;
  return readLoadedFrequencies(location);
}

bool LocationsXmlParser::loadFrequenciesText(BCLocation *location, const std::string &text) {
  if (location == nullptr || !loadText(text)) return false;
  return readLoadedFrequencies(location);
}

bool LocationsXmlParser::readLoadedFrequencies(BCLocation *location) {
  // Runs before the lookup, so the release happens even when the location turns out to be gone
  // from the file.
  location->releaseFrequencies();
  const TiXmlElement *root = document.FirstChildElement("locations");
  const TiXmlElement *match = root != nullptr ? findLocation(root, *location) : nullptr;
  const TiXmlElement *frequencies = match != nullptr ? match->FirstChildElement("frequencies") : nullptr;
  if (frequencies == nullptr) {
    document.Clear();
    return false;
  }
  // One orbital position, read from the frequencies element, is copied into each entry below it;
  // -1 stands when it is absent.
  long orbitalPosition = -1;
  readSigned(frequencies, "orbitalposition", &orbitalPosition);
  std::vector<zemta_frequency_entry> entries;
  bool room = true;
  // Stops at the first refused entry. What was gathered up to then is kept and still makes a
  // successful load.
  for (const TiXmlElement *child = frequencies->FirstChildElement(); child != nullptr && room;
       child = child->NextSiblingElement()) {
    const std::string tag = child->Value();
    if (tag == "single") room = addSingle(child, asWord(orbitalPosition), &entries);
    else if (tag == "range") room = addRange(child, asWord(orbitalPosition), &entries);
  }
  if (!room)
    CE_LOG(logger(), "location \"%s\" lists more than %u frequencies; the rest are dropped", location->name.c_str(),
           kMaxEntries);
  location->frequencies = newFrequencyList(entries);
  // The element pointers above point into the document, so it can be cleared only after the
  // entries have been read out of it.
  document.Clear();
  return location->frequencies != nullptr;
}
