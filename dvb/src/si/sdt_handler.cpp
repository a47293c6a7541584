// Service description table: service names per language and the
// multiplex's identity.
#include <string>
#include <vector>

#include "dvb/dvb_si.h"
#include "dvb/dvb_text.h"
#include "si/db_access.h"
#include "si/psi_internal.h"
#include "si/section_reader.h"

using namespace zemta::dvb;

namespace {

// Stores what a service description section says about a multiplex and its services, and copies
// the network and stream ids into the shared multiplex state. pemu_mpeg2_handle_sdt finds or
// inserts the multiplex row first, because the program rows refer to its id. It then walks the
// service entries: the descriptor readers collect NameRecords, and store_service writes the
// program row and one text row per language. The readers take a SectionReader by value, so a
// damaged descriptor cannot move the caller's position.
struct NameRecord {
  char language[4] = "";
  std::string provider;
  std::string name;
};

// Service name bytes without the emphasis pair wrapped around the whole name.
std::string service_name_text(const uint8_t *bytes, uint32_t length) {
  // The control pair is stripped only when it encloses the whole name: 0E 4E 65 77 73 0F has
  // length 6 and decodes the four bytes of "News". The length test comes first, so an empty name
  // is not read at all.
  if (length >= 2 && bytes[0] == 0x0E && bytes[length - 1] == 0x0F) return decode_text(bytes + 1, length - 2);
  return decode_text(bytes, length);
}

// Appends one record, or none when a length runs past the descriptor. A body of 01, 03, three
// provider bytes, 04 and four name bytes has length 10 and is used up exactly: 1 + 1 + 3 + 1 + 4.
bool read_service_descriptor(SectionReader body, uint8_t length, std::vector<NameRecord> &records) {
  static const char *const kWho = "_handle_service_descriptor";
  if (length < 2) {
    DVB_LOG(kWarn, "%s: length == %d", kWho, length);
    return false;
  }
  body.u8();  // service_type: the PMT's streams decide the class
  uint8_t provider_length = body.u8();
  if (provider_length > body.left()) {
    DVB_LOG(kWarn, "%s: provider name length (%d) greater than length of descriptor (%d)", kWho, provider_length,
            length);
    return false;
  }
  NameRecord record;
  record.provider = decode_text(body.bytes(provider_length), provider_length);
  uint8_t name_length = body.u8();
  // A body that ends after the provider makes u8 return 0 and mark a short read; without that test
  // the missing length would pass as an empty name.
  if (body.short_read() || name_length > body.left()) {
    DVB_LOG(kWarn, "%s: service name length (%d) greater than length of descriptor (%d)", kWho, name_length, length);
    return false;
  }
  record.name = service_name_text(body.bytes(name_length), name_length);
  if (!body.empty())
    DVB_LOG(kWarn, "%s: service description parsing failed, len == %zu (should be zero)", kWho, body.left());
  records.push_back(record);
  return true;
}

bool read_multilingual_names(SectionReader body, uint8_t length, std::vector<NameRecord> &records) {
  static const char *const kWho = "_handle_multilingual_service_name_descriptor";
  if (length <= 1) {
    DVB_LOG(kWarn, "%s: length == %d", kWho, length);
    return false;
  }
  // An entry needs at least five bytes: three for the language and one for each of the two
  // lengths. With that many left bytes(3) cannot return null. A remainder of one to four bytes
  // ends the loop and is only logged.
  while (body.left() > 4) {
    NameRecord record;
    bool known_language = dvb_language_code(body.bytes(3), record.language) == 0;
    uint8_t provider_length = body.u8();
    if (provider_length > body.left()) {
      DVB_LOG(kWarn, "%s: provider name length (%d) greater than length of descriptor (%d)", kWho, provider_length,
              length);
      return false;
    }
    record.provider = decode_text(body.bytes(provider_length), provider_length);
    uint8_t name_length = body.u8();
    if (body.short_read() || name_length > body.left()) {
      DVB_LOG(kWarn, "%s: service name length (%d) greater than length of descriptor (%d)", kWho, name_length,
              length);
      return false;
    }
    record.name = service_name_text(body.bytes(name_length), name_length);
    DVB_LOG(kInfo, "[%s] %s: %s", record.language, record.provider.c_str(), record.name.c_str());
    // A name whose language cannot be told would overwrite the default name.
    if (known_language) records.push_back(record);
  }
  if (!body.empty())
    DVB_LOG(kWarn, "%s: multilingual service name description parsing failed, len == %zu (should be zero)", kWho,
            body.left());
  return true;
}

// Only logs; nothing from this descriptor reaches the records or the database.
void read_logo_transmission(SectionReader body, uint8_t length) {
  DVB_LOG(kInfo, "logo: logo transmission descriptor (%d bytes)", length);
  if (length == 0) {
    DVB_LOG(kWarn, "logo: invalid length");
    return;
  }
  uint8_t type = body.u8();
  if (type == 1) {
    if (length < 7) {
      DVB_LOG(kWarn, "logo: invalid length %d (need 7)", length);
      return;
    }
    // The upper bits of both fields are masked off: 0xFE05 gives logo id 5, and 0xF012 gives
    // version 18.
    uint16_t logo_id = body.u16() & 0x1FF;
    uint16_t version = body.u16() & 0xFFF;
    uint16_t download = body.u16();
    DVB_LOG(kInfo, "logo transmission scheme %d: logo id %d, version %d, download data id %d", type, logo_id, version,
            download);
  } else if (type == 2) {
    if (length < 3) {
      DVB_LOG(kWarn, "logo: invalid length %d (need 3)", length);
      return;
    }
    DVB_LOG(kInfo, "logo transmission scheme %d", type);
  } else if (type == 3) {
    DVB_LOG(kInfo, "logo transmission scheme %d", type);
  } else {
    DVB_LOG(kInfo, "unknown logo type: %d", type);
  }
}

void read_component_descriptor(SectionReader body, uint8_t length) {
  if (length < 6) {
    DVB_LOG(kInfo, "%s: length == %d", "_handle_component_descriptor", length);
    return;
  }
  body.skip(6);
  DVB_LOG(kInfo, "TODO: got name from component descriptor (data ignored)");
  std::string text = decode_text(body.data(), static_cast<uint32_t>(body.left()));
  DVB_LOG(kInfo, "component text field (%zu): %s", body.left(), text.c_str());
}

// Reads a service's descriptors; false when one of them was malformed.
bool read_service_descriptors(SectionReader loop, std::vector<NameRecord> &records) {
  Descriptor descriptor;
  bool ok = true;
  while (next_descriptor(loop, descriptor)) {
    switch (descriptor.tag) {
      case 0x48:
        DVB_LOG(kInfo, "[SDT] service descriptor (%d bytes)", descriptor.length);
        read_service_descriptor(descriptor.body, descriptor.length, records);
        break;
      case 0x50:
        read_component_descriptor(descriptor.body, descriptor.length);
        break;
      case 0x5D:
        DVB_LOG(kInfo, "[SDT] multilingual service name descriptor (%d bytes)", descriptor.length);
        if (!read_multilingual_names(descriptor.body, descriptor.length, records)) ok = false;
        break;
      case 0xCF:
        read_logo_transmission(descriptor.body, descriptor.length);
        break;
      default:
        DVB_LOG(kInfo, "%s: unknown descriptor 0x%02x (len %d)", "pemu_mpeg2_handle_sdt", descriptor.tag,
                descriptor.length);
        break;
    }
  }
  // next_descriptor returns false both at the regular end and on damage. A single stray byte
  // leaves the loop non-empty, while a descriptor length past the loop empties it and marks it
  // short, so both conditions are tested.
  if (!loop.empty() || loop.short_read()) {
    DVB_LOG(kWarn, "%s: description loop parsing failed, desc_loop_len == %zu (should be zero)",
            "pemu_mpeg2_handle_sdt", loop.left());
    ok = false;
  }
  return ok;
}

int insert_name(pemu_db *db, int32_t program_id, const NameRecord &record) {
  return execute(db, format("INSERT INTO program_text (fk_program_id, language_code, name, provider_name) VALUES "
                            "('%d', '%s', '%s', '%s');",
                            program_id, record.language, sql_text(record.name).c_str(),
                            sql_text(record.provider).c_str()));
}

// One row per language: a new language gets a row, a renamed service has
// the row of that language updated.
int store_names(pemu_db *db, int32_t program_id, const std::vector<NameRecord> &records) {
  // The query runs again for each record, so a row inserted for an earlier record is found when a
  // later one has the same language, and is updated instead of doubled. The last record of a
  // language wins; an empty list leaves the stored names alone.
  for (const NameRecord &record : records) {
    Query rows;
    if (rows.run(db, format("SELECT * FROM program_text WHERE program_text.fk_program_id = '%d';", program_id)) != 0)
      return 1;
    int32_t row = -1;
    bool same = false;
    while (rows.next()) {
      if (rows.s("language_code") != record.language) continue;
      row = rows.i("id");
      same = rows.s("name") == record.name && rows.s("provider_name") == record.provider;
      break;
    }
    int status = 0;
    if (row == -1)
      status = insert_name(db, program_id, record);
    else if (!same)
      status = execute(db, format("UPDATE program_text SET name = '%s', provider_name = '%s' WHERE program_text.id = "
                                  "'%d';",
                                  sql_text(record.name).c_str(), sql_text(record.provider).c_str(), row));
    if (status != 0) return 1;
  }
  return 0;
}

int store_service(pemu_db *db, int32_t multiplex_id, uint16_t service_id, bool free_ca,
                  const std::vector<NameRecord> &records) {
  int32_t program_id = -1;
  if (_find_program(db, multiplex_id, service_id, &program_id) != 0) {
    if (execute(db, format("INSERT INTO program (fk_multiplex_id, program_number, service_type, pmt_pid, "
                           "free_ca_mode, pmt_version) VALUES ('%d', '%d', '-1', '-1', '%d', '-1');",
                           multiplex_id, service_id, free_ca ? 1 : -1)) != 0) {
      DVB_LOG(kError, "Error inserting");
      return 1;
    }
    program_id = last_insert_id(db, "program");
  } else {
    // The flag is only raised on an existing row: a section without it leaves the stored
    // free_ca_mode as it is.
    std::string ca = free_ca ? "free_ca_mode = '1', " : "";
    int status = execute(db, format("UPDATE program SET %sparental_rating = '0' WHERE program.id = '%d';", ca.c_str(),
                                    program_id));
    metadata_forget_service(db, program_id);
    if (status != 0) {
      DVB_LOG(kError, "Error updating");
      return 1;
    }
  }
  if (store_names(db, program_id, records) != 0) {
    DVB_LOG(kError, "Error updating");
    return 1;
  }
  return 0;
}

// The network id is written only once known, so that an SDT read before the
// NIT does not wipe the one stored.
std::string known_network(const mpeg2_multiplex_state *state) {
  // The fragment ends in a comma and a space because it stands directly before ts_id in the SET
  // list; without it the list is still valid.
  return state->network_id == -1 ? std::string() : format("nw_id = '%d', ", state->network_id);
}

}  // namespace

extern "C" {

// Returns 1 when the section is refused or a database step for the multiplex or a service fails,
// otherwise 0. The length and stream id checks come before state or database are touched; a later
// failure leaves the new ids in state.
PEMU_API int pemu_mpeg2_handle_sdt(const uint8_t *section, uint32_t length, pemu_db *db,
                                   mpeg2_multiplex_state *state, uint8_t *sections_received) {
  SectionHeader header;
  SectionReader body = read_long_header(section, length, header);
  DVB_LOG(kInfo, "psisi: SDT section (%d/%d)", header.section_number, header.last_section_number);
  if (header.section_length < 8) {
    DVB_LOG(kWarn, "section too short: %d, need atleast 8 bytes", header.section_length);
    return 1;
  }
  uint16_t transport_stream_id = header.table_id_extension;
  // -1 accepts any stream id, and the id taken then binds the sections that follow. If state holds
  // 0x0401, a section for 0x0402 is refused here.
  if (state->transport_stream_id != -1 && state->transport_stream_id != transport_stream_id) {
    DVB_LOG(kInfo, "SDT ts id 0x%04x does not match current ts id 0x%04x", transport_stream_id,
            state->transport_stream_id);
    return 1;
  }
  DVB_LOG(kInfo, "SDT ts id 0x%04x", transport_stream_id);
  uint16_t original_network_id = body.u16();
  body.u8();  // reserved
  // The channel scan holds back a NIT while original_network_id is -1, so this assignment helps to
  // release it.
  state->original_network_id = original_network_id;
  state->transport_stream_id = transport_stream_id;

  int32_t frequency = multiplex_frequency(state);
  int32_t multiplex_id = -1;
  if (_find_multiplex(db, -1, frequency, transport_stream_id, &multiplex_id) != 0) {
    multiplex_id = insert_multiplex(db, state, frequency, state->network_id, transport_stream_id, original_network_id);
    if (multiplex_id == -1) {
      DVB_LOG(kError, "Error inserting new mux");
      return 1;
    }
  } else if (execute(db, format("UPDATE multiplex SET %sts_id = '%d', on_id = '%d' WHERE multiplex.id = '%d';",
                                known_network(state).c_str(), transport_stream_id, original_network_id,
                                multiplex_id)) != 0) {
    DVB_LOG(kError, "Error updating mux");
    return 1;
  }
  // The scan reads this id when it leaves the frequency: -1 makes it count the entry as empty,
  // another value as a multiplex to mark valid.
  state->multiplex_id = multiplex_id;

  bool failed = false;
  // Five bytes are the fixed part of a service entry: id, flags, and the word with status and loop
  // length. The first failure to store ends the loop.
  while (body.has(5) && !failed) {
    uint16_t service_id = body.u16();
    body.u8();  // EIT flags
    uint16_t status_and_length = body.u16();
    // For 0x9025 the bit 0x1000 is set, so free_ca is true, and the low twelve bits give a loop of
    // 0x025, or 37 bytes.
    bool free_ca = (status_and_length & 0x1000) != 0;
    uint16_t loop_length = status_and_length & 0x0FFF;
    // A loop length past the section: the descriptors that are there
    // still name the service.
    if (loop_length > body.left()) {
      DVB_LOG(kWarn, "invalid descriptor loop length %d (data left %zu)", loop_length, body.left());
      loop_length = static_cast<uint16_t>(body.left());
    }
    std::vector<NameRecord> records;
    // take moves body past the whole loop whatever the descriptors contain, so the next entry
    // starts at the right byte even after a malformed descriptor.
    read_service_descriptors(body.take(loop_length), records);
    if (store_service(db, multiplex_id, service_id, free_ca, records) != 0) failed = true;
  }
  bool complete = note_section(sections_received, header.section_number, header.last_section_number);
  // The version is written only when no section is outstanding any more, and is withheld when this
  // one failed to store.
  if (!failed && complete)
    execute(db, format("UPDATE multiplex SET sdt_version = '%d' WHERE multiplex.id = '%d';", header.version,
                       multiplex_id));
  return failed ? 1 : 0;
}

}  // extern "C"
