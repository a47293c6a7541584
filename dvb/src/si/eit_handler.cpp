// Event information table: events of the actual transport stream with
// their names and descriptions per language.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_si.h"
#include "dvb/dvb_text.h"
#include "si/db_access.h"
#include "si/eit_index.h"
#include "si/eit_versions.h"
#include "si/psi_internal.h"
#include "si/section_reader.h"

using namespace zemta::dvb;

namespace {

// A text field in broadcast bytes, sent in pieces (one per descriptor),
// each piece with its own character-table selector.
using TextPieces = std::vector<std::string>;

// One item of the extended event descriptors ("Director", "Anna").
struct EventItem {
  std::string description;
  TextPieces text;
};

// One language's texts of an event, still in broadcast bytes.
struct TextRecord {
  char language[4] = "";
  std::string name;
  std::string short_text;
  TextPieces extended;  // the extended text, one piece per descriptor
  std::vector<EventItem> items;
  // Set only by read_short_event. A record made by an extended event descriptor alone stays
  // without a name: store_event writes no row for it but may lend its extended text to another
  // language.
  bool has_name = false;
  bool has_extended() const { return !extended.empty() || !items.empty(); }
};

// Gathered from one pass over the event's descriptors. Rating, times and status go into one events
// row, each named entry of texts into an events_text row of its own. A rating of 0 also stands for
// an event without a rating descriptor.
struct EventInfo {
  int32_t event_id = 0;
  uint32_t start_time = 0;
  uint32_t end_time = 0;
  int32_t running_status = 0;
  int32_t parental_rating = 0;
  std::vector<TextRecord> texts;
};

struct SectionInfo {
  uint8_t table_id = 0;
  uint8_t version = 0;
  uint8_t section_number = 0;
};

bool is_bcd(uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }
// Each nibble is a decimal digit: 0x45 gives 4 * 10 + 5 = 45.
uint32_t bcd_value(uint8_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }

// Present/following and schedule tables of other transport streams. store_event still inserts new
// events from them but leaves events it already finds in the index as they are.
bool unparsed_table(uint8_t table_id) { return table_id == 0x4F || (table_id >= 0x60 && table_id <= 0x6F); }

// Finds or adds the record by an exact, case-sensitive comparison, so a short and several extended
// descriptors for "deu" meet in one record. The reference points into event.texts and holds only
// until the next record is added.
TextRecord &record_for(EventInfo &event, const char *language) {
  for (TextRecord &record : event.texts)
    if (std::strcmp(record.language, language) == 0) return record;
  event.texts.emplace_back();
  std::memcpy(event.texts.back().language, language, 4);
  return event.texts.back();
}

// Selector bytes at the front of a continued text.
size_t selector_bytes(const uint8_t *text, size_t length) {
  // Values from 0x20 up are ordinary characters. A field starting 0x10 0x00 0x05 has three
  // selector bytes; one cut off after two bytes counts just those two, so the result stays within
  // the field.
  if (length == 0 || text[0] >= 0x20) return 0;
  if (text[0] == 0x10) return std::min<size_t>(3, length);
  return 1;
}

// A name that runs past the descriptor discards the whole descriptor, while a text that does so is
// kept as far as it goes. If one language has several of these descriptors, the last name wins but
// the first non-empty text stays.
void read_short_event(SectionReader body, uint8_t length, EventInfo &event) {
  DVB_LOG(kInfo, "short event descriptor (len %d bytes)", length);
  if (length <= 3) {
    DVB_LOG(kWarn, "not enough data, got %d bytes", length);
    return;
  }
  char language[4];
  if (dvb_language_code(body.bytes(3), language) != 0) {
    DVB_LOG(kWarn, "short event descriptor without a language code");
    return;
  }
  uint8_t name_length = body.u8();
  if (body.short_read() || name_length > body.left()) {
    DVB_LOG(kWarn, "not enough data: got %zu, need %d", body.left(), name_length);
    return;
  }
  const uint8_t *name = body.bytes(name_length);
  uint8_t text_length = body.u8();
  if (body.short_read()) text_length = 0;
  if (text_length > body.left()) {
    DVB_LOG(kWarn, "not enough data: got %zu, need %d", body.left(), text_length);
    text_length = static_cast<uint8_t>(body.left());
  }
  const uint8_t *text = body.bytes(text_length);
  TextRecord &record = record_for(event, language);
  record.name.assign(reinterpret_cast<const char *>(name), name_length);
  record.has_name = true;
  if (record.short_text.empty() && text) record.short_text.assign(reinterpret_cast<const char *>(text), text_length);
}

std::string text_field(SectionReader &body) {
  uint8_t length = body.u8();
  const uint8_t *text = body.bytes(length);
  return text ? std::string(reinterpret_cast<const char *>(text), length) : std::string();
}

// The items of one descriptor. An item without a description goes on with
// the item before it: long cast lists run across descriptors so.
void read_event_items(SectionReader items, TextRecord &record) {
  while (items.has(2)) {
    std::string description = text_field(items);
    std::string text = text_field(items);
    if (items.short_read()) break;
    // With "Cast" / "Anna" stored and then an empty description / "Ben" read, "Cast" ends up with
    // the pieces "Anna" and "Ben". An item without a description and with nothing before it
    // becomes an item of its own.
    if (description.empty() && !record.items.empty()) {
      if (!text.empty()) record.items.back().text.push_back(text);
      continue;
    }
    record.items.push_back(EventItem{description, {}});
    if (!text.empty()) record.items.back().text.push_back(text);
  }
  if (!items.empty() || items.short_read()) DVB_LOG(kWarn, "extended event items cut short");
}

void read_extended_event(SectionReader body, uint8_t length, EventInfo &event) {
  DVB_LOG(kInfo, "extended event descriptor (len %d bytes)", length);
  // The shortest usable body: one byte of descriptor numbers, three of language and one for the
  // items length.
  if (length < 5) {
    DVB_LOG(kWarn, "not enough data, got %d bytes", length);
    return;
  }
  uint8_t numbers = body.u8();
  // The numbers are only logged: pieces are appended in the order the descriptors stand in the
  // loop, which is therefore the order of the final text.
  int descriptor_number = numbers >> 4;
  int last_descriptor_number = numbers & 0x0F;
  char language[4];
  if (dvb_language_code(body.bytes(3), language) != 0) {
    DVB_LOG(kWarn, "extended event descriptor without a language code");
    return;
  }
  uint8_t items_length = body.u8();
  SectionReader items = body.take(items_length);
  uint8_t text_length = body.has(1) ? body.u8() : 0;
  if (text_length > body.left()) text_length = static_cast<uint8_t>(body.left());
  DVB_LOG(kInfo, "desc num %d, last %d, items len %d, text len %d", descriptor_number, last_descriptor_number,
          items_length, text_length);
  // Items and text belong to the record of their own language.
  TextRecord &record = record_for(event, language);
  read_event_items(items, record);
  const uint8_t *text = body.bytes(text_length);
  if (text_length > 0 && text) record.extended.emplace_back(reinterpret_cast<const char *>(text), text_length);
}

void read_parental_rating(SectionReader body, uint8_t length, EventInfo &event) {
  if (length > 4)
    DVB_LOG(kWarn, "parental rating descriptor (len %d bytes), NEVER TESTED WITH MORE THAN ONE LCODE / PRATING!",
            length);
  else
    DVB_LOG(kInfo, "parental rating descriptor (len %d bytes)", length);
  bool first = true;
  while (body.has(4)) {
    body.skip(3);
    uint8_t rating = body.u8();
    // Only the first entry's rating is kept; the loop reads on through the others, skipping their
    // three country bytes, without using them.
    if (first) event.parental_rating = rating;
    first = false;
  }
}

void read_event_descriptors(SectionReader loop, EventInfo &event) {
  size_t loop_length = loop.left();
  Descriptor descriptor;
  while (next_descriptor(loop, descriptor)) {
    switch (descriptor.tag) {
      case 0x4D:
        read_short_event(descriptor.body, descriptor.length, event);
        break;
      case 0x4E:
        read_extended_event(descriptor.body, descriptor.length, event);
        break;
      case 0x50:
        break;
      case 0x55:
        read_parental_rating(descriptor.body, descriptor.length, event);
        break;
      case 0x54:
      case 0x5F:
      case 0xC4:
        break;
      default:
        DVB_LOG(kInfo, "unsupported EIT descriptor: 0x%02x\xC2\xB8 len %d (dloop_len == %zu)", descriptor.tag,
                descriptor.length, loop_length);
        break;
    }
  }
  if (!loop.empty() || loop.short_read())
    DVB_LOG(kWarn, "[%s:%d] BUG: dloop_len %d < 0 !!", __FILE__, __LINE__, -static_cast<int>(loop.left()));
}

// id stays -1 when no row of the language was found, which store_text takes as the sign to insert.
struct StoredText {
  int32_t id = -1;
  std::string name;
  std::string description;
};

StoredText stored_text(pemu_db *db, int32_t event_row, const char *language) {
  StoredText found;
  Query rows;
  if (rows.run(db, format("SELECT * FROM events_text WHERE events_text.fk_events_id = '%d';", event_row)) != 0)
    return found;
  while (rows.next()) {
    if (rows.s("language_code") != language) continue;
    found.id = rows.i("id");
    found.name = rows.s("name");
    found.description = rows.s("description");
    break;
  }
  return found;
}

// Selector bytes at the front of a text piece.
std::string selector_of(const std::string &piece) {
  return piece.substr(0, selector_bytes(reinterpret_cast<const uint8_t *>(piece.data()), piece.size()));
}

std::string decoded(const std::string &bytes) {
  return decode_text(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

// The pieces of one text in UTF-8. A piece that selects another character
// table is converted on its own; one with the same selector or none goes
// on in the table before it (a character may be split between pieces).
std::string decoded(const TextPieces &pieces) {
  // A run collects bytes that share one table and is converted in one go. Pieces 0x05 'A', 0x05
  // 'B' and 'C' make the single run 0x05 'A' 'B' 'C', as a repeated selector is dropped when
  // appending; a following piece that starts with 0x01 closes that run and opens the next.
  std::string text, run, run_selector;
  for (const std::string &piece : pieces) {
    std::string selector = selector_of(piece);
    if (run.empty() || (!selector.empty() && selector != run_selector)) {
      text += decoded(run);
      run = piece;
      run_selector = selector;
    } else {
      run.append(piece, selector.size(), std::string::npos);
    }
  }
  return text + decoded(run);
}

// Cuts a UTF-8 text to at most limit bytes at a character boundary.
void cut_utf8(std::string &text, size_t limit) {
  // With "abc" followed by a two-byte character and a limit of 4, text[4] is a continuation byte,
  // so end moves back to 3 and the whole character goes.
  if (text.size() <= limit) return;
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// The whole description: the short text, the extended text, then one line
// per item ("Director: Anna"). A record without extended text of its own
// takes that of another language of the event.
std::string description_of(const TextRecord &record, const TextRecord *other_extended) {
  // Borrowed text comes together with its items, so extended texts of two languages are not mixed;
  // the short text is still the record's own.
  const TextRecord &extended = record.has_extended() || !other_extended ? record : *other_extended;
  std::string short_text = decoded(record.short_text);
  // With the short text "News" and the long text "News at ten", the comparison below finds the
  // short one as a prefix and only the long one becomes a line. It works on decoded text, so
  // different selectors don't hide the repetition.
  std::string long_text = decoded(extended.extended);
  std::vector<std::string> lines;
  // Some broadcasters repeat the short text at the start of the long one.
  if (!short_text.empty() && long_text.compare(0, short_text.size(), short_text) != 0) lines.push_back(short_text);
  if (!long_text.empty()) lines.push_back(long_text);
  for (const EventItem &item : extended.items) {
    std::string description = decoded(item.description);
    std::string text = decoded(item.text);
    if (text.empty()) continue;
    lines.push_back(description.empty() ? text : description + ": " + text);
  }
  std::string joined;
  for (const std::string &line : lines) joined += (joined.empty() ? "" : "\n") + line;
  // Cut after joining, so the limit covers the whole description; store_text compares this cut
  // form with the stored row.
  cut_utf8(joined, PEMU_DB_MAX_TEXT);
  return joined;
}

// The text row of the record's language: inserted when the event has none
// in that language, updated when it changed. True when something changed.
bool store_text(pemu_db *db, int32_t event_row, const TextRecord &record, const std::string &description,
                bool new_event) {
  std::string name = decoded(record.name);
  StoredText stored = new_event ? StoredText() : stored_text(db, event_row, record.language);
  int status = 0;
  if (stored.id == -1) {
    status = execute(db, format("INSERT INTO events_text (fk_events_id, language_code, name, description) VALUES "
                                "('%d', '%s', '%s', '%s');",
                                event_row, record.language, sql_text(name).c_str(), sql_text(description).c_str()));
  } else {
    // A repeated broadcast of the same text ends here without a write, and the event isn't
    // reported as changed for it.
    if (stored.name == name && stored.description == description) return false;
    status = execute(db, format("UPDATE events_text SET language_code = '%s', name = '%s', description = '%s' WHERE "
                                "events_text.id = '%d';",
                                record.language, sql_text(name).c_str(), sql_text(description).c_str(), stored.id));
  }
  metadata_forget_event(db, event_row);
  return status == 0;
}

int32_t eit_version_value(const SectionInfo &section) {
  // The table id fills the top byte and the version the low one: table 0x50 with version 5 gives
  // 0x50000005, so equal versions of different tables have different values.
  return static_cast<int32_t>((static_cast<uint32_t>(section.table_id) << 24) + section.version);
}

// Updates the stored event row when a value differs; true when it did.
bool update_event(pemu_db *db, int32_t row, const EventInfo &event, const SectionInfo &section) {
  Query stored;
  if (stored.run(db, format("SELECT * FROM events WHERE events.id = '%d';", row)) != 0 || !stored.next()) return false;
  if (stored.i("running_status") == event.running_status && stored.i("parental_rating") == event.parental_rating &&
      stored.i("start_time") == static_cast<int32_t>(event.start_time) &&
      stored.i("end_time") == static_cast<int32_t>(event.end_time) &&
      stored.i("eit_version") == eit_version_value(section) && stored.i("table_id") == section.table_id &&
      stored.i("section_number") == section.section_number && stored.i("event_id") == event.event_id)
    return false;
  int status = execute(db, format("UPDATE events SET running_status = '%d', parental_rating = '%d', start_time = "
                                  "'%u', end_time = '%u', eit_version = '%d', table_id = '%d', section_number = '%d', "
                                  "event_id = '%d' WHERE events.id = '%d';",
                                  event.running_status, event.parental_rating, event.start_time, event.end_time,
                                  eit_version_value(section), section.table_id, section.section_number,
                                  event.event_id, row));
  metadata_forget_event(db, row);
  return status == 0;
}

int32_t insert_event(pemu_db *db, int32_t program_id, const EventInfo &event, const SectionInfo &section) {
  if (program_id == -1) {
    DVB_LOG(kWarn, "fk_program_id is not set!");
    return -1;
  }
  if (execute(db, format("INSERT INTO events (fk_program_id, event_id, start_time, end_time, parental_rating, "
                         "running_status, eit_version, section_number, table_id) VALUES ('%d', '%d', '%u', '%u', "
                         "'%d', '%d', '%d', '%d', '%d');",
                         program_id, event.event_id, event.start_time, event.end_time, event.parental_rating,
                         event.running_status, eit_version_value(section), section.section_number,
                         section.table_id)) != 0)
    return -1;
  // A result of -1 makes store_event skip the text, which needs the row id as its foreign key.
  return last_insert_id(db, "events");
}

// Stores the event's texts; true when a row was inserted or changed.
bool store_event(pemu_db *db, int32_t program_id, const EventInfo &event, const SectionInfo &section) {
  bool changed = false;
  // The first record with extended text, found before the main loop so that a language listed
  // ahead of it can use it too.
  const TextRecord *other_extended = nullptr;
  for (const TextRecord &record : event.texts)
    if (!other_extended && record.has_extended()) other_extended = &record;
  for (const TextRecord &record : event.texts) {
    // An event gets its row through a record with a name, so an event without a named record isn't
    // stored here. A skipped record can still serve as other_extended.
    if (!record.has_name || record.name.empty()) {
      DVB_LOG(kInfo, "language code or name is null, event text fields not added for event_id (DVB) %d",
              event.event_id);
      continue;
    }
    // Looked up anew for each language. For a new event of table 0x50 with "deu" and "fra", the
    // first turn inserts the row and notes it in the index; the second finds it, sees no changed
    // values and only adds the "fra" text.
    int32_t row = eit_index_find(db, program_id, event.event_id, static_cast<int32_t>(event.start_time));
    bool new_event = row == -1;
    if (!new_event) {
      if (unparsed_table(section.table_id)) continue;
      if (update_event(db, row, event, section)) {
        eit_index_note(db, program_id, row, event.event_id, static_cast<int32_t>(event.start_time), false);
        changed = true;
      }
    }
    std::string description = description_of(record, other_extended);
    if (new_event) {
      DVB_LOG(kInfo, "KV: desc len %zu", description.size());
      row = insert_event(db, program_id, event, section);
      if (row == -1) continue;
      eit_index_note(db, program_id, row, event.event_id, static_cast<int32_t>(event.start_time), true);
      changed = true;
    }
    if (store_text(db, row, record, description, new_event)) changed = true;
  }
  return changed;
}

// Reads one event's fixed fields; false when its start time is not a time.
bool read_event_header(SectionReader &body, EventInfo &event, size_t *loop_length) {
  event.event_id = body.u16();
  uint16_t mjd = body.u16();
  const uint8_t *time = body.bytes(3);
  const uint8_t *duration = body.bytes(3);
  uint16_t status_and_length = body.u16();
  // The top three bits are the running status, the low 12 the descriptor loop length: 0x8123 gives
  // status 4 and a loop of 0x123 = 291 bytes. Both are set before any failure return, because the
  // caller needs the length to step over an event without a usable time.
  event.running_status = status_and_length >> 13;
  *loop_length = status_and_length & 0x0FFF;
  if (!time || !duration) return false;
  // An undefined start time is sent with all bits set; the BCD checks catch its time bytes and the
  // last condition its date.
  if (!is_bcd(time[0]) || !is_bcd(time[1]) || !is_bcd(time[2]) || mjd == 0xFFFF) return false;
  pemu_utc_time utc = {mjd, time[0], time[1], time[2]};
  if (pemu_utc_time_to_pemu_time(&utc, &event.start_time) != 0) return false;
  // A duration of 0x01 0x30 0x00 is 1 h 30 min: 3600 + 1800 = 5400 seconds after the start.
  uint32_t seconds = bcd_value(duration[0]) * 3600 + bcd_value(duration[1]) * 60 + bcd_value(duration[2]);
  event.end_time = event.start_time + seconds;
  return true;
}

// One EIT section; the program id when events changed, else -1. *stop is
// set when the rest of the buffer is to be left alone.
int32_t handle_section(const uint8_t *section, size_t length, mpeg2_multiplex_state *state, pemu_db *db,
                       bool *stop) {
  SectionHeader header;
  SectionReader body = read_long_header(section, length, header);
  uint16_t service_id = header.table_id_extension;
  uint16_t transport_stream_id = body.u16();
  uint16_t original_network_id = body.u16();
  body.u16();  // segment_last_section_number, last_table_id
  DVB_LOG(kInfo, "EIT section %d bytes (buffer %zu) service_id 0x%04x (%d) ts_id 0x%04x on_id 0x%04x version %d",
          header.section_length + 3, length, service_id, service_id, transport_stream_id, original_network_id,
          header.version);

  int32_t multiplex_id = -1;
  // The ids from the section are tried first. Table ids 0x40 to 0x5F may fall back to the
  // multiplex at the state's frequency, for rows that don't match by id; a higher table id has no
  // such fallback and ends the buffer.
  if (_find_multiplex(db, original_network_id, -1, transport_stream_id, &multiplex_id) != 0) {
    bool actual = header.table_id >= 0x40 && header.table_id <= 0x5F;
    if (!actual || _find_multiplex(db, -1, multiplex_frequency(state), -1, &multiplex_id) != 0) {
      *stop = true;
      return -1;
    }
  }
  // The section number is part of the key, so versions are tracked section by section: storing
  // section 0 of a version doesn't mark section 1 as known.
  SubTable key{transport_stream_id, original_network_id, service_id, header.table_id, header.section_number};
  uint8_t stored_version = 0;
  if (eit_version_get(db, key, &stored_version)) {
    // EIT sections are repeated constantly; an unchanged one ends here, before the look-up of the
    // program and its events, and takes the rest of the buffer with it.
    if (stored_version == header.version) {
      *stop = true;
      return -1;
    }
    if (header.table_id >= 0x40 && header.table_id <= 0x4F)
      DVB_LOG(kInfo,
              "events: version for subtable changed (%d -> %d) PRESENT / FOLLOWING (ts_id 0x%04x on_id 0x%04x "
              "service_id %d table_id 0x%02x",
              stored_version, header.version, transport_stream_id, original_network_id, service_id, header.table_id);
    else
      DVB_LOG(kInfo,
              "events: version for subtable changed (%d -> %d), updating events (ts_id 0x%04x on_id 0x%04x "
              "service_id %d table_id 0x%02x",
              stored_version, header.version, transport_stream_id, original_network_id, service_id, header.table_id);
  }
  int32_t program_id = -1;
  if (_find_program(db, multiplex_id, service_id, &program_id) != 0) {
    *stop = true;
    return -1;
  }

  SectionInfo info{header.table_id, header.version, header.section_number};
  bool changed = false;
  // The fixed part of an event is 12 bytes: id 2, date 2, time 3, duration 3, status and loop
  // length 2. Fewer bytes left end the loop.
  while (body.has(12)) {
    EventInfo event;
    size_t loop_length = 0;
    bool timed = read_event_header(body, event, &loop_length);
    // Taken before the time check: this moves body past the descriptors, so after an event without
    // a usable time the next header is read at the right place.
    SectionReader loop = body.take(loop_length);
    if (!timed) {
      DVB_LOG(kWarn, "failed to convert UTC time to pemu time for event_id (DVB) %d!", event.event_id);
      continue;
    }
    read_event_descriptors(loop, event);
    if (store_event(db, program_id, event, info)) changed = true;
  }
  if (body.short_read()) DVB_LOG(kWarn, "[%s:%d] BUG: loop_len %d < 0 !!", __FILE__, __LINE__, -1);
  // Remembered once the section is stored, so that a section that came
  // before its service is read again.
  eit_version_set(db, key, header.version);
  return changed ? program_id : -1;
}

}  // namespace

extern "C" {

PEMU_API int32_t pemu_mpeg2_handle_eit(const uint8_t *buffer, uint32_t length, mpeg2_multiplex_state *state,
                                       pemu_db *db) {
  if (!buffer || length == 0 || !state || !db) return -1;
  SectionReader all(buffer, length);
  uint8_t table_id = buffer[0];
  int32_t result = -1;
  while (all.has(3)) {
    const uint8_t *next = all.data();
    if (next[0] != table_id) {
      DVB_LOG(kWarn, "EIT: buffer does not contain another section with table_id 0x%02x", table_id);
      DVB_LOG(kWarn, "EIT: buffer: 0x%02x %02x %02x %02x..", next[0], all.has(2) ? next[1] : 0,
              all.has(3) ? next[2] : 0, all.has(4) ? next[3] : 0);
      break;
    }
    // The length field counts the bytes after itself, hence the 3 in front. The minimum of 18
    // bytes is 3 up to the length, 11 more before the first event and 4 of CRC, so the fixed
    // fields handle_section reads are present.
    size_t section_length = 3 + section_length_of(next);
    if (section_length > all.left() || section_length < 3 + 11 + 4) {
      DVB_LOG(kWarn, "EIT: section of %zu bytes in %zu bytes left", section_length, all.left());
      break;
    }
    SectionReader section = all.take(section_length);
    bool stop = false;
    int32_t changed = handle_section(section.data(), section.left(), state, db, &stop);
    // Kept across sections: an unchanged section, or one that sets stop, doesn't wipe the id an
    // earlier section reported.
    if (changed != -1) result = changed;
    if (stop) break;
  }
  return result;
}

}  // extern "C"
