// Program association table: the multiplex row and one program per entry.
#include "dvb/dvb_si.h"
#include "si/db_access.h"
#include "si/psi_internal.h"
#include "si/section_reader.h"

#include <cstring>

using namespace zemta::dvb;

namespace {

// Updates or inserts the program of one PAT entry; 0, 1 on a database
// error. *inserted becomes true for a new program.
int store_program(pemu_db *db, int32_t multiplex_id, uint16_t program_number, uint16_t pmt_pid, bool *inserted) {
  int32_t program_id = -1;
  if (_find_program(db, multiplex_id, program_number, &program_id) == 0) {
    // pmt_version is not touched here. The reset at the start of a new PAT version has already set
    // it to -1, so the next PMT of the program is parsed.
    if (execute(db, format("UPDATE program SET pmt_pid = '%d', parental_rating = '0' WHERE program.id = '%d';", pmt_pid,
                           program_id)) != 0) {
      DVB_LOG(kError, "Error updating");
      return 1;
    }
    return 0;
  }
  // pmt_version starts at -1, which no 5-bit section version can equal, so the first PMT of a new
  // program gets past the version check in the PMT handler.
  if (execute(db, format("INSERT INTO program (fk_multiplex_id, program_number, pmt_pid, free_ca_mode, present, "
                         "pmt_version) VALUES ('%d', '%d', '%d', '0', '1', '-1');",
                         multiplex_id, program_number, pmt_pid)) != 0) {
    DVB_LOG(kError, "Error inserting");
    return 1;
  }
  *inserted = true;
  return 0;
}

// Looks at the programs of all multiplexes, not just the one this PAT describes. A failed query
// counts as "none absent" and so causes no announcement.
bool any_program_absent(pemu_db *db) {
  Query query;
  if (query.run(db, "SELECT * FROM program WHERE program.present = '0';") != 0) {
    DVB_LOG(kError, "Error in SQL");
    return false;
  }
  return query.rows() > 0;
}

}  // namespace

extern "C" {

PEMU_API int pemu_mpeg2_handle_pat(const uint8_t *section, uint32_t length, pemu_db *db,
                                   mpeg2_multiplex_state *state) {
  SectionHeader header;
  SectionReader entries = read_long_header(section, length, header);
  uint16_t transport_stream_id = header.table_id_extension;
  DVB_LOG(kInfo, "psisi: PAT section (ver %d): ts id 0x%02x", header.version, transport_stream_id);
  state->transport_stream_id = transport_stream_id;

  int32_t frequency = multiplex_frequency(state);
  int32_t multiplex_id = -1;
  if (_find_multiplex(db, -1, frequency, transport_stream_id, &multiplex_id) != 0) {
    // A PAT carries neither a network id nor an original network id, so both are stored as -1.
    multiplex_id = insert_multiplex(db, state, frequency, -1, transport_stream_id, -1);
    if (multiplex_id == -1) {
      DVB_LOG(kError, "Error inserting new multiplex");
      return 1;
    }
  }
  state->multiplex_id = multiplex_id;

  int32_t stored_version = column_of(db, "multiplex", multiplex_id, "pat_version");
  DVB_LOG(kInfo, "PAT VERSION db %d vs %d", stored_version, header.version);
  // pat_version is written only once the whole table is in, so this return is taken for complete
  // tables; while sections are still missing they all pass.
  if (stored_version == header.version) return 0;

  // A version may span several sections: the first one seen starts it,
  // and the version counts as stored once the last of them is in.
  if (state->pat_collecting_version != header.version || state->pat_collecting_multiplex != multiplex_id) {
    DVB_LOG(kInfo, "psi monitor: PAT version changed (old version was %d)", stored_version);
    state->pat_collecting_version = header.version;
    state->pat_collecting_multiplex = multiplex_id;
    // Bits left over from another version or multiplex would make new sections look like repeats.
    std::memset(state->pat_sections, 0, sizeof state->pat_sections);
    // With pmt_version at -1 a PMT is parsed again even if its own version did not change, and the
    // PMT handler then sets present back to 1.
    execute(db, format("UPDATE program SET present = '0', pmt_version = '-1' WHERE program.fk_multiplex_id = '%d';",
                       multiplex_id));
    metadata_forget_service(db, -1);
  } else if (state->pat_sections[header.section_number / 8] & (1u << (header.section_number % 8))) {
    // Section 10 is looked up in byte 1 with mask 0x04. This must agree with the bit layout of
    // pemu_bit_array_set, through which note_section marks the section.
    return 0;  // a repeat of a section already taken
  }

  bool inserted = false;
  int status = 0;
  while (entries.has(4)) {
    uint16_t program_number = entries.u16();
    // The PID is the low 13 bits; the three above are reserved, so 0xE100 gives PID 0x0100.
    uint16_t pid = entries.u16() & 0x1FFF;
    // Program number 0 gives the PID of the network information table, not a service.
    if (program_number == 0) continue;
    if (store_program(db, multiplex_id, program_number, pid, &inserted) != 0) {
      status = 1;
      break;
    }
  }
  // The section is marked only after its entries are stored, so one that failed midway is taken
  // again at its next repeat.
  if (status == 0 && note_section(state->pat_sections, header.section_number, header.last_section_number)) {
    // Ending the collection before the update means that, if the update fails, the next section
    // starts a new collection.
    state->pat_collecting_version = -1;
    if (execute(db, format("UPDATE multiplex SET pat_version = '%d', psi_timestamp = '%u' WHERE multiplex.id = '%d';",
                           header.version, now_seconds(), multiplex_id)) != 0) {
      DVB_LOG(kError, "Error updating multiplex");
      status = 1;
    }
  }
  // Checked even after a failed store, because programs inserted before the failure are already in
  // the database. One section causes at most one announcement.
  if (inserted) {
    DVB_LOG(kInfo, "psi monitor: new channels added!");
    announce_services_changed(state->provider_id);
  } else if (any_program_absent(db)) {
    DVB_LOG(kInfo, "psi monitor: channel(s) removed!");
    announce_services_changed(state->provider_id);
  }
  return status;
}

}  // extern "C"
