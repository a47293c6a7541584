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

// Longest description assembled from extended event descriptors.
constexpr size_t kMaxDescriptionBytes = 4096;

// One language's texts of an event, still in broadcast bytes.
struct TextRecord {
  char language[4] = "";
  std::string name;
  std::string description;
  bool has_name = false;
  bool extended = false;  // the description holds extended text, not the short one
};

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
uint32_t bcd_value(uint8_t byte) { return (byte >> 4) * 10u + (byte & 0x0Fu); }

bool unparsed_table(uint8_t table_id) { return table_id == 0x4F || (table_id >= 0x60 && table_id <= 0x6F); }

TextRecord &record_for(EventInfo &event, const char *language) {
  for (TextRecord &record : event.texts)
    if (std::strcmp(record.language, language) == 0) return record;
  event.texts.emplace_back();
  std::memcpy(event.texts.back().language, language, 4);
  return event.texts.back();
}

// Selector bytes at the front of a continued text.
size_t selector_bytes(const uint8_t *text, size_t length) {
  if (length == 0 || text[0] >= 0x20) return 0;
  if (text[0] == 0x10) return std::min<size_t>(3, length);
  return 1;
}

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
  if (record.description.empty() && text) record.description.assign(reinterpret_cast<const char *>(text), text_length);
}

void read_extended_event(SectionReader body, uint8_t length, EventInfo &event) {
  DVB_LOG(kInfo, "extended event descriptor (len %d bytes)", length);
  if (length < 5) {
    DVB_LOG(kWarn, "not enough data, got %d bytes", length);
    return;
  }
  uint8_t numbers = body.u8();
  int descriptor_number = numbers >> 4;
  int last_descriptor_number = numbers & 0x0F;
  char language[4];
  if (dvb_language_code(body.bytes(3), language) != 0) {
    DVB_LOG(kWarn, "extended event descriptor without a language code");
    return;
  }
  uint8_t items_length = body.u8();
  body.skip(std::min<size_t>(items_length, body.left()));
  uint8_t text_length = body.has(1) ? body.u8() : 0;
  if (text_length > body.left()) text_length = static_cast<uint8_t>(body.left());
  DVB_LOG(kInfo, "desc num %d, last %d, items len %d, text len %d", descriptor_number, last_descriptor_number,
          items_length, text_length);
  if (text_length == 0) return;
  const uint8_t *text = body.bytes(text_length);
  // The text belongs to the record of its own language.
  TextRecord &record = record_for(event, language);
  // One text runs on across the descriptors: its first piece replaces the
  // short text, whichever descriptor it starts in (the first may carry
  // only items).
  if (!record.extended) {
    record.description.assign(reinterpret_cast<const char *>(text), text_length);
    record.extended = true;
    return;
  }
  size_t skip = selector_bytes(text, text_length);
  size_t room = kMaxDescriptionBytes > record.description.size() ? kMaxDescriptionBytes - record.description.size() : 0;
  record.description.append(reinterpret_cast<const char *>(text + skip), std::min(room, text_length - skip));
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

// The text row of the record's language: inserted when the event has none
// in that language, updated when it changed. True when something changed.
bool store_text(pemu_db *db, int32_t event_row, const TextRecord &record, bool new_event) {
  std::string name = decode_text(reinterpret_cast<const uint8_t *>(record.name.data()),
                                 static_cast<uint32_t>(record.name.size()));
  std::string description = decode_text(reinterpret_cast<const uint8_t *>(record.description.data()),
                                        static_cast<uint32_t>(record.description.size()));
  StoredText stored = new_event ? StoredText() : stored_text(db, event_row, record.language);
  int status = 0;
  if (stored.id == -1) {
    status = execute(db, format("INSERT INTO events_text (fk_events_id, language_code, name, description) VALUES "
                                "('%d', '%s', '%s', '%s');",
                                event_row, record.language, sql_text(name).c_str(), sql_text(description).c_str()));
  } else {
    if (stored.name == name && stored.description == description) return false;
    status = execute(db, format("UPDATE events_text SET language_code = '%s', name = '%s', description = '%s' WHERE "
                                "events_text.id = '%d';",
                                record.language, sql_text(name).c_str(), sql_text(description).c_str(), stored.id));
  }
  metadata_forget_event(db, event_row);
  return status == 0;
}

int32_t eit_version_value(const SectionInfo &section) {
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
  return last_insert_id(db, "events");
}

// Stores the event's texts; true when a row was inserted or changed.
bool store_event(pemu_db *db, int32_t program_id, const EventInfo &event, const SectionInfo &section) {
  bool changed = false;
  for (const TextRecord &record : event.texts) {
    if (!record.has_name || record.name.empty()) {
      DVB_LOG(kInfo, "language code or name is null, event text fields not added for event_id (DVB) %d",
              event.event_id);
      continue;
    }
    int32_t row = eit_index_find(db, program_id, event.event_id, static_cast<int32_t>(event.start_time));
    bool new_event = row == -1;
    if (!new_event) {
      if (unparsed_table(section.table_id)) continue;
      if (update_event(db, row, event, section)) {
        eit_index_note(db, program_id, row, event.event_id, static_cast<int32_t>(event.start_time), false);
        changed = true;
      }
    } else {
      DVB_LOG(kInfo, "KV: desc len %zu", record.description.size());
      row = insert_event(db, program_id, event, section);
      if (row == -1) continue;
      eit_index_note(db, program_id, row, event.event_id, static_cast<int32_t>(event.start_time), true);
      changed = true;
    }
    if (store_text(db, row, record, new_event)) changed = true;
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
  event.running_status = status_and_length >> 13;
  *loop_length = status_and_length & 0x0FFF;
  if (!time || !duration) return false;
  if (!is_bcd(time[0]) || !is_bcd(time[1]) || !is_bcd(time[2]) || mjd == 0xFFFF) return false;
  pemu_utc_time utc = {mjd, time[0], time[1], time[2]};
  if (pemu_utc_time_to_pemu_time(&utc, &event.start_time) != 0) return false;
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
  if (_find_multiplex(db, original_network_id, -1, transport_stream_id, &multiplex_id) != 0) {
    bool actual = header.table_id >= 0x40 && header.table_id <= 0x5F;
    if (!actual || _find_multiplex(db, -1, multiplex_frequency(state), -1, &multiplex_id) != 0) {
      *stop = true;
      return -1;
    }
  }
  SubTable key{transport_stream_id, original_network_id, service_id, header.table_id, header.section_number};
  uint8_t stored_version = 0;
  if (eit_version_get(db, key, &stored_version)) {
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
  while (body.has(12)) {
    EventInfo event;
    size_t loop_length = 0;
    bool timed = read_event_header(body, event, &loop_length);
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
    size_t section_length = 3 + section_length_of(next);
    if (section_length > all.left() || section_length < 3 + 11 + 4) {
      DVB_LOG(kWarn, "EIT: section of %zu bytes in %zu bytes left", section_length, all.left());
      break;
    }
    SectionReader section = all.take(section_length);
    bool stop = false;
    int32_t changed = handle_section(section.data(), section.left(), state, db, &stop);
    if (changed != -1) result = changed;
    if (stop) break;
  }
  return result;
}

}  // extern "C"
