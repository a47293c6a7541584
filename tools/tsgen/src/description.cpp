// The generator's default description and its line-oriented text form:
//   key = value                     settings of the whole stream
//   network id=.. name=".." ...     one line
//   service id=.. pmt=.. ...        starts a service
//   other tsid=.. frequency=.. ...  another multiplex of the network; the
//                                   service lines after it belong to it
//   stream type=.. pid=.. ...       component of the last service
//   name lang=.. text=".."          multilingual name of the last service
//   event id=.. start=.. ...        event of the last service
//   item description=".." text=".." item of the last event
//   teletext pid=.. clock=.. ...    pages carried on a teletext component
//   page number=.. subpage=.. row1=".." ...  page of the last teletext line
//   repeat pat=.. sdt=.. ...        repetition intervals in ms
//   fault kind=.. pid=.. n=..       a fault switch
// '#' starts a comment; numbers may be decimal or 0x hexadecimal.
#include <map>
#include <sstream>
#include <stdexcept>

#include "tsgen/tsgen.h"

namespace tsgen {
namespace {

using Fields = std::map<std::string, std::string>;

// Reports an error by throwing std::invalid_argument with the line number in front. It never
// returns, which is why number, last_service and the lookup functions need no return value after
// calling it.
[[noreturn]] void fail(int line, const std::string &message) {
  throw std::invalid_argument("line " + std::to_string(line) + ": " + message);
}

// Splits one line into words with two flags: quoted, while inside quotes, and in_word, while a
// word is open. Quotes do not end a word, so name="First TV" becomes the single word name=First
// TV. Outside quotes a '#' drops the rest of the line, even in the middle of a word; inside quotes
// it is plain text.
std::vector<std::string> split_words(const std::string &text, int line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '\\' && i + 1 < text.size()) {
        char next = text[++i];
        word += next == 'n' ? '\n' : next;
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      // Setting in_word here as well makes "" count as a word of its own, although no character is
      // added to it.
      quoted = in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // Each line is split on its own, so a quote has to close on the line that opened it.
  if (quoted) fail(line, "unterminated quote");
  if (in_word) words.push_back(word);
  return words;
}

// Turns the words after the first, which is the record kind, into key and value. The split is at
// the first '=', so a value may hold further ones: text=a=b gives the key text and the value a=b.
// An empty value is accepted, an empty key is not, and when a key is repeated the last value wins.
Fields parse_fields(const std::vector<std::string> &words, int line) {
  Fields fields;
  for (size_t i = 1; i < words.size(); ++i) {
    size_t equals = words[i].find('=');
    if (equals == std::string::npos || equals == 0) fail(line, "expected key=value: " + words[i]);
    fields[words[i].substr(0, equals)] = words[i].substr(equals + 1);
  }
  return fields;
}

// Base 0 lets stoll pick the base from the prefix: 0x0101 gives 257, 257 gives 257, and a leading
// 0 means octal, so 010 gives 8. A minus sign is accepted, which event starts before the base time
// need.
int64_t number(const std::string &text, int line) {
  try {
    size_t used = 0;
    long long value = std::stoll(text, &used, 0);
    // stoll stops quietly at the first character it cannot use, so 12x would pass as 12 without
    // this test. The exception thrown here is itself a logic_error; the handler below catches it
    // and throws the same message again.
    if (used != text.size()) fail(line, "not a number: " + text);
    return value;
  } catch (const std::logic_error &) {
    fail(line, "not a number: " + text);
  }
}

// Maps the exact lower-case name used in the text form to the enum. An empty name is not in the
// table either, so callers ask has() first when the charset key is optional.
Charset charset_named(const std::string &name, int line) {
  static const std::map<std::string, Charset> names = {
      {"default", Charset::Default},     {"iso8859-1", Charset::Iso8859_1}, {"iso8859-5", Charset::Iso8859_5},
      {"iso8859-9", Charset::Iso8859_9}, {"iso8859-9-long", Charset::Iso8859_9Long},
      {"utf8", Charset::Utf8},           {"ucs2", Charset::Ucs2}};
  auto found = names.find(name);
  if (found == names.end()) fail(line, "unknown charset " + name);
  return found->second;
}

// The type key of a stream line is mandatory through this lookup: when it is missing, take returns
// an empty string, which fails here.
StreamType stream_type_named(const std::string &name, int line) {
  static const std::map<std::string, StreamType> names = {
      {"mpeg2", StreamType::Mpeg2Video}, {"h264", StreamType::H264Video},     {"mpa", StreamType::MpegAudio},
      {"ac3", StreamType::Ac3Audio},     {"teletext", StreamType::Teletext}, {"subtitles", StreamType::Subtitles}};
  auto found = names.find(name);
  if (found == names.end()) fail(line, "unknown stream type " + name);
  return found->second;
}

// As with stream types, a fault line without a kind reaches this lookup with an empty name and is
// rejected.
FaultKind fault_named(const std::string &name, int line) {
  static const std::map<std::string, FaultKind> names = {{"crc", FaultKind::BadCrc},
                                                         {"cc", FaultKind::ContinuityJump},
                                                         {"tei", FaultKind::TransportError},
                                                         {"adaptation", FaultKind::AdaptationOnly},
                                                         {"duplicate", FaultKind::Duplicate}};
  auto found = names.find(name);
  if (found == names.end()) fail(line, "unknown fault " + name);
  return found->second;
}

// Reads the fields a record line may carry; unknown keys are errors.
class FieldReader {
 public:
  // Takes over the parsed fields of one line. A successful read removes its key, so whatever is
  // left when the reader is destroyed is a key that no branch of read_record asked for.
  FieldReader(Fields fields, int line) : fields_(std::move(fields)), line_(line) {}
  // Destructors are noexcept by default, and a throw from one would end the program, hence
  // noexcept(false). The check on uncaught exceptions keeps it silent while another error unwinds
  // the stack, since a second exception would terminate as well. The first error therefore wins.
  // Of several unknown keys the alphabetically first is named, because the map is sorted.
  ~FieldReader() noexcept(false) {
    if (!fields_.empty() && std::uncaught_exceptions() == 0) fail(line_, "unknown key " + fields_.begin()->first);
  }
  // Leaves target untouched when the key is absent, so the default member values of the structs in
  // tsgen.h act as the defaults of the text form. A bool target such as items_alone becomes true
  // for a nonzero number.
  template <typename T>
  void num(const char *key, T &target) {
    auto found = fields_.find(key);
    if (found == fields_.end()) return;
    target = static_cast<T>(number(found->second, line_));
    fields_.erase(found);
  }
  void text(const char *key, std::string &target) {
    auto found = fields_.find(key);
    if (found == fields_.end()) return;
    target = found->second;
    fields_.erase(found);
  }
  bool has(const char *key) const { return fields_.count(key) > 0; }
  // Removes a text field and returns it, empty when the key is absent. Meant for values that go
  // through a lookup or a constructor instead of straight into a struct member.
  std::string take(const char *key) {
    std::string value;
    text(key, value);
    return value;
  }
  int line() const { return line_; }

 private:
  Fields fields_;
  int line_;
};

// Handles the settings of the whole stream. The value arrives as raw text, since country keeps it
// as it is while the others go through number; the switches pad, loop and big_section are on for a
// nonzero value.
void read_setting(Description &d, const std::string &key, const std::string &value, int line) {
  if (key == "base_time") d.base_time = number(value, line);
  else if (key == "bitrate") d.bitrate = static_cast<uint32_t>(number(value, line));
  else if (key == "duration_ms") d.duration_ms = static_cast<uint32_t>(number(value, line));
  else if (key == "pad") d.pad_with_null_packets = number(value, line) != 0;
  else if (key == "loop") d.loop = number(value, line) != 0;
  else if (key == "big_section") d.big_section = number(value, line) != 0;
  else if (key == "version") d.version = static_cast<uint8_t>(number(value, line));
  else if (key == "version_change_ms") d.version_change_ms = static_cast<uint32_t>(number(value, line));
  else if (key == "local_time_offset") d.local_time_offset = static_cast<int16_t>(number(value, line));
  else if (key == "country") d.country = value;
  else if (key == "start_offset") d.start_offset = static_cast<uint32_t>(number(value, line));
  else fail(line, "unknown setting " + key);
}

// The reference points into the vector and is good only until the next service is added, so
// callers use it at once and do not keep it.
Service &last_service(std::vector<Service> &services, int line) {
  if (services.empty()) fail(line, "no service line before this one");
  return services.back();
}

// `services` is the list service lines go to: the actual multiplex's, or
// after an `other` line that multiplex's.
void read_record(Description &d, std::vector<Service> *&services, const std::string &kind, FieldReader &f) {
  int line = f.line();
  if (kind == "network") {
    Network &n = d.network;
    f.num("id", n.network_id);
    f.text("name", n.name);
    if (f.has("charset")) n.charset = charset_named(f.take("charset"), line);
    f.num("onid", n.original_network_id);
    f.num("tsid", n.transport_stream_id);
    f.num("frequency", n.frequency_hz);
    f.num("bandwidth", n.bandwidth_mhz);
  } else if (kind == "service") {
    // The record is filled locally and appended only after its checks, so a rejected line never
    // leaves a half-read service in the list.
    Service s;
    f.num("id", s.service_id);
    f.num("pmt", s.pmt_pid);
    f.num("pcr", s.pcr_pid);
    f.num("type", s.service_type);
    f.text("name", s.name);
    f.text("provider", s.provider);
    if (f.has("charset")) s.charset = charset_named(f.take("charset"), line);
    f.num("lcn", s.lcn);
    // ca_pid is read only beside ca_system. Given alone it stays in the reader and is reported as
    // an unknown key.
    if (f.has("ca_system")) {
      CaSystem ca;
      f.num("ca_system", ca.system_id);
      f.num("ca_pid", ca.pid);
      s.ca = ca;
    }
    int eit_pf = 1, eit_schedule = 1;
    f.num("eit_pf", eit_pf);
    f.num("eit_schedule", eit_schedule);
    s.eit_present_following = eit_pf != 0;
    s.eit_schedule = eit_schedule != 0;
    // Comparing the list's address tells the actual multiplex from another one. Services of
    // another multiplex appear in the SI tables only and have no PMT, so the pmt key is demanded
    // just for the actual one.
    bool actual = services == &d.services;
    if (!s.service_id || (actual && !s.pmt_pid)) fail(line, actual ? "a service needs id and pmt" : "a service needs id");
    services->push_back(s);
  } else if (kind == "other") {
    OtherTransport o;
    f.num("tsid", o.transport_stream_id);
    f.num("onid", o.original_network_id);
    f.num("frequency", o.frequency_hz);
    f.num("bandwidth", o.bandwidth_mhz);
    d.other_transports.push_back(o);
    // Later service, name, stream and event lines now go to this multiplex. Appending to
    // other_transports may move its elements and leave the old pointer dangling, so it has to be
    // set anew after each push_back, as here. There is no line kind that switches back to the
    // actual multiplex.
    services = &d.other_transports.back().services;
  } else if (kind == "stream") {
    Component c;
    c.type = stream_type_named(f.take("type"), line);
    f.num("pid", c.pid);
    f.text("lang", c.language);
    f.num("tag", c.component_tag);
    f.num("bitrate", c.bitrate);
    f.num("page", c.teletext_page);
    f.num("composition_page", c.composition_page);
    f.text("source", c.source_file);
    f.num("source_pid", c.source_pid);
    if (!c.pid) fail(line, "a stream needs a pid");
    // read_source filters the file by source_pid, so a source file without one could not be used.
    // The reverse, a source_pid without a file, is accepted and has no effect.
    if (!c.source_file.empty() && !c.source_pid) fail(line, "a stream with a source needs a source_pid");
    last_service(*services, line).components.push_back(c);
  } else if (kind == "name") {
    std::string language = f.take("lang"), text = f.take("text");
    last_service(*services, line).names.emplace_back(language, text);
  } else if (kind == "event") {
    Event e;
    f.num("id", e.event_id);
    f.num("start", e.start);
    f.num("duration", e.duration);
    f.text("lang", e.language);
    if (f.has("charset")) e.charset = charset_named(f.take("charset"), line);
    f.text("name", e.name);
    f.text("text", e.text);
    f.text("extended", e.extended_text);
    f.num("items_alone", e.items_alone);
    f.num("content", e.content);
    f.num("age", e.parental_age);
    f.text("rating_country", e.rating_country);
    last_service(*services, line).events.push_back(e);
  } else if (kind == "item") {
    // An item belongs to the last event of the last service. After a new service line an event
    // line has to come first, even if an earlier service had events.
    Service &s = last_service(*services, line);
    if (s.events.empty()) fail(line, "no event line before this item");
    EventItem item;
    f.text("description", item.description);
    f.text("text", item.text);
    s.events.back().items.push_back(item);
  } else if (kind == "teletext") {
    TeletextService t;
    f.num("pid", t.pid);
    // The switches are read as numbers and start with their default, so leaving out clock or
    // foreign_unit keeps it on and broadcast off.
    int clock = 1, foreign = 1, broadcast = 0;
    f.num("clock", clock);
    f.num("foreign_unit", foreign);
    f.num("broadcast", broadcast);
    t.clock = clock != 0;
    t.foreign_unit = foreign != 0;
    t.broadcast = broadcast != 0;
    f.num("initial_page", t.initial_page);
    f.num("units_per_pes", t.units_per_pes);
    f.num("cycle_ms", t.cycle_ms);
    if (!t.pid) fail(line, "teletext needs a pid");
    d.teletext.push_back(t);
  } else if (kind == "page") {
    if (d.teletext.empty()) fail(line, "no teletext line before this page");
    TeletextPage page;
    f.num("number", page.number);
    f.num("subpage", page.subpage);
    f.num("control", page.control);
    f.text("header", page.header);
    int packet28 = 0;
    f.num("packet28", packet28);
    page.packet28 = packet28 != 0;
    f.num("family", page.family);
    // Collects row1 to row24; a key such as row25 is left over and reported as unknown. Because
    // the numbers rise, resize only ever grows the vector, and skipped rows become empty texts,
    // which are not sent. With row1 and row3 given, the size goes from 1 to 3 and rows[1] stays
    // empty.
    for (int row = 1; row <= 24; ++row) {
      std::string key = "row" + std::to_string(row);
      if (!f.has(key.c_str())) continue;
      page.rows.resize(static_cast<size_t>(row));
      f.text(key.c_str(), page.rows[static_cast<size_t>(row - 1)]);
    }
    d.teletext.back().pages.push_back(page);
  } else if (kind == "repeat") {
    Repetition &r = d.repetition;
    f.num("pat", r.pat);
    f.num("pmt", r.pmt);
    f.num("nit", r.nit);
    f.num("sdt", r.sdt);
    f.num("eit_pf", r.eit_present_following);
    f.num("eit_schedule", r.eit_schedule);
    f.num("tdt", r.tdt);
    f.num("tot", r.tot);
    f.num("big_section", r.big_section);
  } else if (kind == "fault") {
    Fault fault;
    fault.kind = fault_named(f.take("kind"), line);
    f.num("pid", fault.pid);
    f.num("n", fault.occurrence);
    d.faults.push_back(fault);
  } else {
    fail(line, "unknown line kind " + kind);
  }
}

}  // namespace

// Reads line by line and sorts each into a setting or a record. Records build on what came before:
// a stream, name or event line attaches to the last service, an item to the last event, a page to
// the last teletext line. The order of lines therefore matters, while the order of keys within a
// line does not. The first error ends the parse with an exception and no partial description is
// returned.
Description parse_description(const std::string &text) {
  Description d;
  std::vector<Service> *services = &d.services;
  std::istringstream lines(text);
  std::string raw;
  int line = 0;
  while (std::getline(lines, raw)) {
    // Counted before the line is looked at, so numbering starts at 1 and blank or comment lines
    // count too.
    ++line;
    std::vector<std::string> words = split_words(raw, line);
    if (words.empty()) continue;
    // A setting with spaces around '=' splits into three words, as in bitrate = 5000000. The
    // branch below takes the form without spaces, bitrate=5000000, which is one word. A record
    // kind standing alone has no '=' and goes on to read_record.
    if (words.size() >= 3 && words[1] == "=") {
      read_setting(d, words[0], words[2], line);
      continue;
    }
    size_t equals = words[0].find('=');
    if (words.size() == 1 && equals != std::string::npos) {
      read_setting(d, words[0].substr(0, equals), words[0].substr(equals + 1), line);
      continue;
    }
    // The reader lives for one pass of the loop, and its destructor reports unknown keys right
    // after read_record returns.
    FieldReader fields(parse_fields(words, line), line);
    read_record(d, services, words[0], fields);
  }
  return d;
}

TeletextService default_teletext(uint16_t pid) {
  TeletextService t;
  t.pid = pid;
  TeletextPage index;
  index.number = 100;
  index.subpage = 1;
  index.header = "100 TSGEN TEXT";
  index.packet28 = true;
  index.rows = {"Index page, subpage 1", "News on page 101", "Subtitles on page 888"};
  // Copying the first subpage keeps page number and header the same, so that the two differ only
  // in subpage, rows and packet 28.
  TeletextPage second = index;
  second.subpage = 2;
  second.packet28 = false;
  second.rows = {"Index page, subpage 2", "Weather: sunny, 21 C"};
  TeletextPage news;
  news.number = 101;
  news.header = "101 TSGEN NEWS";
  news.rows = {"News of the day", "Row two: 0123456789"};
  TeletextPage subtitles;
  subtitles.number = 888;
  subtitles.control = kTeletextSubtitle | kTeletextSuppressHeader;
  // Only row 22 gets text, index 21; the 21 empty rows above it are not sent.
  subtitles.rows.resize(22);
  subtitles.rows[21] = "A subtitle line";
  t.pages = {index, second, news, subtitles};
  return t;
}

Description default_description() {
  Description d;
  d.network.name = "Testnetz Süd";
  d.network.charset = Charset::Iso8859_1;

  Service one;
  one.service_id = 0x0101;
  one.pmt_pid = 0x0100;
  one.service_type = 0x01;
  one.charset = Charset::Utf8;
  one.name = "Erstes Fernsehen Ü";
  one.provider = "Öffentlich";
  one.names = {{"deu", "Erstes Fernsehen"}, {"eng", "First Television"}};
  one.lcn = 1;
  // The values follow the member order of Component: type, PID, language, tag, bitrate, teletext
  // page, composition page. Bitrate 0 picks the default of the type, and the source members keep
  // their empty defaults.
  one.components = {
      {StreamType::Mpeg2Video, 0x0101, "deu", 1, 0, 0x100, 1},
      {StreamType::MpegAudio, 0x0102, "deu", 2, 0, 0x100, 1},
      {StreamType::Ac3Audio, 0x0103, "eng", 3, 0, 0x100, 1},
      {StreamType::Teletext, 0x0104, "deu", 4, 0, 0x100, 1},
      {StreamType::Subtitles, 0x0105, "deu", 5, 0, 0x100, 1},
  };
  Event news;
  news.event_id = 1;
  // The events of this service join up: this one runs from -600 to 1200, so it is on the air at
  // the base time, and the film takes over at 1200 until 6600. The late film then follows after a
  // gap of four hours, at 21000.
  news.start = -600;
  news.duration = 1800;
  news.language = "deu";
  news.charset = Charset::Utf8;
  news.name = "Nachrichten";
  news.text = "Aktuelles aus aller Welt";
  news.items = {{"Moderation", "Anna Beispiel"}, {"Redaktion", "Team Süd"}};
  // Longer than the 255 bytes a descriptor can hold, so this text exercises the split over several
  // 0x4E descriptors.
  news.extended_text = std::string(
      "Die Sendung berichtet über Politik, Wirtschaft, Kultur und Sport. ") +
      "Dazu kommen das Wetter für morgen und ein Blick auf die Börse. "
      "Reporterinnen und Reporter aus allen Regionen melden sich live. "
      "Im Anschluss folgt ein Gespräch mit Gästen aus Wissenschaft und Gesellschaft, "
      "das die wichtigsten Themen des Tages einordnet und Hintergründe erklärt.";
  news.content = 0x21;
  news.parental_age = 0;
  Event film = news;
  film.event_id = 2;
  film.start = 1200;
  film.duration = 5400;
  film.name = "Der Spielfilm";
  film.text = "Drama, 2026";
  // The film starts as a copy of the news, so the items have to be cleared or it would carry the
  // news' credits.
  film.items = {};
  film.extended_text = "Ein Film über einen langen Sommer.";
  film.content = 0x10;
  film.parental_age = 12;
  film.rating_country = "DEU";
  Event late = film;
  late.event_id = 3;
  late.start = 6600 + 4 * 3600;
  late.name = "Spätfilm";
  late.parental_age = 16;
  one.events = {news, film, late};

  Service two;
  two.service_id = 0x0201;
  two.pmt_pid = 0x0200;
  two.service_type = 0x19;  // H.264 HD
  two.charset = Charset::Iso8859_9;
  two.name = "Türkçe Kanal Ğ";
  two.provider = "Yayıncı Şirketi";
  two.lcn = 2;
  two.ca = CaSystem{0x0B00, 0x0210};
  two.components = {
      {StreamType::H264Video, 0x0201, "tur", 1, 0, 0x100, 1},
      {StreamType::Ac3Audio, 0x0202, "tur", 2, 0, 0x100, 1},
  };
  Event haber;
  haber.event_id = 10;
  haber.start = -60;
  haber.duration = 3600;
  haber.language = "tur";
  haber.charset = Charset::Iso8859_9;
  haber.name = "Akşam Haberleri";
  haber.text = "Günün özeti";
  haber.content = 0x20;
  // Also a copy, which keeps the language, the charset and the duration of 3600. It starts at
  // 3540, exactly where the previous event ends (-60 + 3600).
  Event dizi = haber;
  dizi.event_id = 11;
  dizi.start = 3540;
  dizi.name = "Dizi";
  dizi.text = "Bölüm 12";
  dizi.content = 0x15;
  dizi.parental_age = 7;
  dizi.rating_country = "TUR";
  two.events = {haber, dizi};

  Service three;
  three.service_id = 0x0301;
  three.pmt_pid = 0x0300;
  three.service_type = 0x02;  // radio
  three.charset = Charset::Default;
  three.name = "Radio Three";
  three.provider = "Plain Provider";
  three.lcn = 3;
  three.components = {{StreamType::MpegAudio, 0x0301, "eng", 1, 0, 0x100, 1}};
  Event music;
  music.event_id = 20;
  music.start = -1800;
  music.duration = 7200;
  music.name = "Music";
  music.text = "Songs";
  music.content = 0x60;
  three.events = {music};
  three.eit_schedule = false;

  d.services = {one, two, three};
  // The PID has to be that of the teletext component of the first service; the multiplexer rejects
  // pages for a PID without such a component.
  d.teletext = {default_teletext(0x0104)};
  return d;
}

}  // namespace tsgen
