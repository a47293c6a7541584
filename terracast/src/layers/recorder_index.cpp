/*
 * Turns recorder entries into text lines and back, one entry to a line with its fields apart by
 * spaces. Writing percent-encodes the text fields, so a name can't break the split into words or
 * lines; reading takes the words by position and decodes them. parse skips and counts lines it
 * can't read instead of failing, so one damaged line doesn't cost the rest. The order of fields in
 * formatEntry and parseEntry must stay the same.
 */
#include "layers/recorder_index.h"

#include <cstdlib>
#include <sstream>

namespace recorder_index {

namespace {

// Fields are percent-encoded so that names hold any byte, spaces and line
// ends included; an empty field is a lone "%".
std::string encodeField(const std::string &text) {
  // The loop takes bytes as unsigned char, so those from 0x80 up give a valid table index. "a b"
  // becomes "a%20b".
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= ' ' || c == '%' || c >= 0x7F) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  // An empty word would vanish between the spaces and shift the later fields. The lone "%" can't
  // be mistaken for text, as a real "%" is written "%25".
  return out.empty() ? "%" : out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A "%" without two hex digits after it stands for itself.
std::string decodeField(const std::string &text) {
  if (text == "%") return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the "%" at index 1 fails 1 + 2 < 3 and is
    // copied as it is.
    const int high = text[i] == '%' && i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "pid,kind,stream type,language" per feed, feeds apart by ';'.
std::string encodeFeeds(const std::vector<Feed> &feeds) {
  std::string out;
  for (const Feed &feed : feeds) {
    if (!out.empty()) out += ';';
    out += std::to_string(feed.pid) + ',' + std::to_string(feed.kind) + ',' + std::to_string(feed.streamType) + ',' +
           feed.language;
  }
  return out;
}

// A decimal number that fits the type, or nothing.
bool readNumber(const std::string &text, long long low, long long high, long long *value) {
  // strtoll clamps on overflow rather than failing, so too large a number is turned away by the
  // caller's range, which must stay inside that of long long. "12x" fails because reading stops
  // before the end.
  if (text.empty() || text.size() > 20) return false;
  char *end = nullptr;
  const long long read = std::strtoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || read < low || read > high) return false;
  *value = read;
  return true;
}

// Languages are ISO 639 codes: three characters, none of the separators.
std::string languageOf(const std::string &text) {
  std::string language;
  for (char c : text.substr(0, 3))
    if (c != ',' && c != ';' && c != '\n') language += c;
  return language;
}

std::vector<Feed> decodeFeeds(const std::string &text) {
  std::vector<Feed> feeds;
  std::istringstream all(text);
  std::string one;
  // Entries past kMaxFeeds are dropped without a sign to the caller.
  while (std::getline(all, one, ';') && feeds.size() < kMaxFeeds) {
    std::istringstream fields(one);
    std::string pid, kind, type, language;
    // Three parts are required, but the language may be empty: "256,1,2," gives a feed without
    // one. A feed that fails here or in its numbers is left out and the others stay.
    if (!std::getline(fields, pid, ',') || !std::getline(fields, kind, ',') || !std::getline(fields, type, ','))
      continue;
    std::getline(fields, language);
    long long pidValue = 0, kindValue = 0, typeValue = 0;
    if (!readNumber(pid, 0, 0x1FFE, &pidValue) || !readNumber(kind, INT32_MIN, INT32_MAX, &kindValue) ||
        !readNumber(type, INT32_MIN, INT32_MAX, &typeValue))
      continue;
    Feed feed;
    feed.pid = static_cast<uint16_t>(pidValue);
    feed.kind = static_cast<int32_t>(kindValue);
    feed.streamType = static_cast<int32_t>(typeValue);
    feed.language = languageOf(language);
    feeds.push_back(feed);
  }
  return feeds;
}

bool readUnsigned(std::istream &in, uint32_t *value) {
  std::string text;
  long long read = 0;
  if (!(in >> text) || !readNumber(text, 0, UINT32_MAX, &read)) return false;
  *value = static_cast<uint32_t>(read);
  return true;
}

bool readSigned(std::istream &in, int32_t *value) {
  std::string text;
  long long read = 0;
  if (!(in >> text) || !readNumber(text, INT32_MIN, INT32_MAX, &read)) return false;
  *value = static_cast<int32_t>(read);
  return true;
}

bool parseEntry(const std::string &kind, std::istream &fields, Entry *entry) {
  if (kind != "timer" && kind != "recording") return false;
  entry->timer = kind == "timer";
  uint32_t hasNetwork = 0;
  std::string name, serviceName, file;
  // Id 0 is refused, and the line with it. Fields are read in the order formatEntry writes them.
  if (!readUnsigned(fields, &entry->id) || entry->id == 0 || !readUnsigned(fields, &entry->start) ||
      !readUnsigned(fields, &entry->end) || !readUnsigned(fields, &entry->margin) ||
      !readUnsigned(fields, &hasNetwork) || !readSigned(fields, &entry->network) ||
      !readUnsigned(fields, &entry->serviceId) || !(fields >> name >> serviceName >> file))
    return false;
  entry->hasNetwork = hasNetwork != 0;
  entry->name = decodeField(name);
  entry->serviceName = decodeField(serviceName);
  entry->file = decodeField(file);
  // Later fields; older indexes end before them.
  std::string description, rating, feeds;
  // These three count only together; otherwise the entry keeps its defaults and is still accepted.
  if (fields >> description >> rating >> feeds) {
    entry->description = decodeField(description);
    entry->rating = decodeField(rating);
    // Two layers come off here: the percent-encoding of the whole field, then the list of feeds. A
    // timer's feeds are ignored.
    if (!entry->timer) entry->feeds = decodeFeeds(decodeField(feeds));
    std::string flags, link;
    long long flagsValue = 0, linkValue = 0;
    // Both numbers are checked before either is stored, so flags and link are set as a pair or not
    // at all.
    if (fields >> flags >> link && readNumber(flags, 0, UINT32_MAX, &flagsValue) &&
        readNumber(link, 0, UINT32_MAX, &linkValue)) {
      entry->flags = static_cast<uint32_t>(flagsValue);
      entry->link = static_cast<uint32_t>(linkValue);
    }
  }
  return true;
}

}  // namespace

bool Entry::operator==(const Entry &other) const {
  return timer == other.timer && id == other.id && start == other.start && end == other.end &&
         margin == other.margin && hasNetwork == other.hasNetwork && network == other.network &&
         serviceId == other.serviceId && name == other.name && serviceName == other.serviceName &&
         file == other.file && description == other.description && rating == other.rating && feeds == other.feeds &&
         flags == other.flags && link == other.link;
}

Index parse(const std::string &text) {
  Index index;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    // Blank lines are passed over and not counted as skipped.
    if (!(fields >> kind)) continue;
    if (kind == "next") {
      uint32_t next = 0;
      // With several "next" lines the largest wins, whatever their order.
      if (!readUnsigned(fields, &next)) ++index.skipped;
      else if (next > index.next) index.next = next;
      continue;
    }
    Entry entry;
    if (parseEntry(kind, fields, &entry))
      index.entries.push_back(std::move(entry));
    else
      ++index.skipped;
  }
  return index;
}

std::string formatNext(uint32_t next) { return "next " + std::to_string(next) + "\n"; }

// Fields are found by position, so a new one belongs at the end, where parseEntry can treat it as
// optional. A timer still writes "%" for its feeds, which keeps flags and link in their places.
std::string formatEntry(const Entry &entry) {
  std::ostringstream out;
  out << (entry.timer ? "timer" : "recording") << ' ' << entry.id << ' ' << entry.start << ' ' << entry.end << ' '
      << entry.margin << ' ' << (entry.hasNetwork ? 1 : 0) << ' ' << entry.network << ' ' << entry.serviceId << ' '
      << encodeField(entry.name) << ' ' << encodeField(entry.serviceName) << ' ' << encodeField(entry.file) << ' '
      << encodeField(entry.description) << ' ' << encodeField(entry.rating) << ' '
      << encodeField(entry.timer ? std::string() : encodeFeeds(entry.feeds)) << ' ' << entry.flags << ' '
      << entry.link << "\n";
  return out.str();
}

}  // namespace recorder_index
