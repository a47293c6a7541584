// The section dispatcher and the look-ups every handler uses.
#include <atomic>
#include <cstring>

#include <zemta/pemu_bits.h>
#include <zemta/pemu_manager.h>
#include <zemta/pemu_runtime.h>

#include "dvb/dvb_si.h"
#include "dvb/dvb_text.h"
#include "si/db_access.h"
#include "si/psi_internal.h"
#include "si/section_reader.h"

namespace zemta::dvb {
namespace {

// ZEMTA_EVENT_SERVICES_CHANGED with the provider id, to the client callbacks.
void dispatch_services_changed(int32_t provider_id) {
  zemta_event event;
  std::memset(&event, 0, sizeof event);
  event.id = ZEMTA_EVENT_SERVICES_CHANGED;
  // Copied as raw bytes in native order; a receiver has to copy an int32_t back out of data in the
  // same way.
  std::memcpy(event.data, &provider_id, sizeof provider_id);
  pemu_manager_dispatch_client_event(&event, sizeof event);
}

// Atomic because the handler can be replaced while another thread is announcing. Until one is set,
// the default dispatches to the client callbacks.
std::atomic<dvb_services_changed_fn> g_services_changed{dispatch_services_changed};

// In DVB these tables describe the multiplex being received, and those of the next function
// describe other multiplexes.
bool is_eit_table(uint8_t table_id) { return table_id == 0x4E || (table_id >= 0x50 && table_id <= 0x5F); }
bool is_unparsed_eit_table(uint8_t table_id) { return table_id == 0x4F || (table_id >= 0x60 && table_id <= 0x6F); }

}  // namespace

// Marks the section and tells whether sections 0 to last_section_number are now all in: with a
// last number of 2, three bits must be set. The bitmap must have room for 256 bits, as the section
// number can be any byte. Without a bitmap nothing is remembered between calls, so only a table
// with the single section 0 counts as complete.
bool note_section(uint8_t *bitmap, uint8_t section_number, uint8_t last_section_number) {
  uint8_t local[DVB_SECTION_BITMAP_SIZE] = {};
  uint8_t *bits = bitmap ? bitmap : local;
  pemu_bit_array_set(bits, section_number);
  return pemu_bit_array_all(bits, static_cast<uint32_t>(last_section_number) + 1) == 1;
}

// Takes the tuning parameters from state, which must describe the multiplex being received. The
// table versions start at -1 so that the first table of each kind differs from the stored one.
// Returns the new id, or -1 if the insert fails.
int32_t insert_multiplex(pemu_db *db, const mpeg2_multiplex_state *state, int32_t frequency, int32_t network_id,
                         int32_t transport_stream_id, int32_t original_network_id) {
  std::string statement = format(
      "INSERT INTO multiplex (frequency, bandwidth, modulation, symbolrate, orbital_position, hp_inner_fec_rate, "
      "polarisation, nw_id, ts_id, on_id, pat_version, sdt_version, nit_version, mgt_version) VALUES ('%d', '%d', "
      "'%d', '%d', '%d', '%d', '%d', '%d', '%d', '%d', '-1', '-1', '-1', '-1');",
      frequency, state->bandwidth, state->modulation, state->symbol_rate, state->orbital_position,
      state->inner_fec_rate, state->polarisation, network_id, transport_stream_id, original_network_id);
  if (execute(db, statement) != 0) return -1;
  return last_insert_id(db, "multiplex");
}

// Gives -1 for a failed query or a missing row, the same value as a version not stored yet. A
// handler comparing versions then parses the table instead of skipping it.
int32_t column_of(pemu_db *db, const char *table, int32_t id, const char *column) {
  Query query;
  if (query.run(db, format("SELECT * FROM %s WHERE %s.id = '%d';", table, table, id)) != 0 || !query.next())
    return -1;
  return query.i(column);
}

void announce_services_changed(int32_t provider_id) {
  // Loaded once, so the null check and the call use the same pointer even if the handler is
  // replaced in between. A null handler turns announcements off.
  dvb_services_changed_fn handler = g_services_changed.load();
  if (handler) handler(provider_id);
}

std::string decode_text(const uint8_t *bytes, uint32_t length) {
  char *text = nullptr;
  if (dvb_text_to_utf8(bytes, length, PEMU_DB_MAX_TEXT, &text) != 0 || !text) return std::string();
  // The converted text has to be released with pemu_mem_free, so it is copied into a string first.
  // A failed conversion gives an empty string.
  std::string copy(text);
  pemu_mem_free(text);
  return copy;
}

}  // namespace zemta::dvb

using namespace zemta::dvb;

extern "C" {

// Forgets what was learned from a multiplex. Bandwidth, modulation and the other tuning
// parameters, as well as provider and task id, stay as they are.
PEMU_API void dvb_multiplex_state_reset(mpeg2_multiplex_state *state, int32_t frequency_offset) {
  if (!state) return;
  state->frequency = -1;
  state->multiplex_id = -1;
  state->network_id = -1;
  state->cell_id = -1;
  state->transport_stream_id = -1;
  state->original_network_id = -1;
  state->frequency_offset = frequency_offset;
  state->lock = 0;
  // -1 matches no section version, so the next PAT section that is not already stored starts a new
  // collection.
  state->pat_collecting_version = -1;
  state->pat_collecting_multiplex = -1;
  std::memset(state->pat_sections, 0, sizeof state->pat_sections);
}

PEMU_API void dvb_si_set_services_changed_handler(dvb_services_changed_fn handler) { g_services_changed = handler; }

// -1 in an argument means "any". The query narrows by one column, the frequency if given, and the
// loop checks the rest: for 474000 and stream id 5, a row with that frequency but stream id 6 is
// passed over. Without a match *multiplex_id is left unchanged, and a failed query returns 1 as
// well.
PEMU_API int _find_multiplex(pemu_db *db, int32_t original_network_id, int32_t frequency,
                             int32_t transport_stream_id, int32_t *multiplex_id) {
  std::string statement;
  if (frequency != -1)
    statement = format("SELECT * FROM multiplex WHERE multiplex.frequency = '%d';", frequency);
  else if (transport_stream_id != -1)
    statement = format("SELECT * FROM multiplex WHERE multiplex.ts_id = '%d';", transport_stream_id);
  else
    statement = "SELECT * FROM multiplex;";
  Query query;
  if (query.run(db, statement) != 0) return 1;
  while (query.next()) {
    if (frequency != -1 && query.i("frequency") != frequency) continue;
    if (transport_stream_id != -1 && query.i("ts_id") != transport_stream_id) continue;
    if (original_network_id != -1 && query.i("on_id") != original_network_id) continue;
    if (multiplex_id) *multiplex_id = query.i("id");
    return 0;
  }
  return 1;
}

// Program numbers repeat across multiplexes, so rows found by number are filtered by multiplex.
// *program_id is written only on a match.
PEMU_API int _find_program(pemu_db *db, int32_t multiplex_id, int32_t program_number, int32_t *program_id) {
  if (multiplex_id == -1) {
    DVB_LOG(kWarn, "fk_multiplex_id is not set!");
    return 1;
  }
  Query query;
  if (query.run(db, format("SELECT * FROM program WHERE program.program_number = '%d';", program_number)) != 0)
    return 1;
  while (query.next()) {
    if (query.i("fk_multiplex_id") != multiplex_id) continue;
    if (program_id) *program_id = query.i("id");
    return 0;
  }
  return 1;
}

// Checks the section and passes it to the handler of its table. Only the NIT and the parsed EIT
// tables return their handler's result; the others give -1 even when handled, so -1 alone does not
// mean failure.
PEMU_API int32_t dvb_psi(const uint8_t *section, pemu_db *db, mpeg2_multiplex_state *state, uint32_t length,
                         uint32_t network_type, uint32_t pid, uint8_t *sections_received) {
  if (!section || length < 6 || !db || !state) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_DVB_TASK | kWarn, "invalid section");
    return -1;
  }
  uint32_t section_length = section_length_of(section);
  // The section length does not count the first three bytes. With a buffer of 16 it may be at most
  // 13. The subtraction cannot wrap, as length is at least 6 here.
  if (section_length > length - 3) {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_DVB_TASK | kWarn, "Too short section: section lenght %u, buffer_size %u",
             section_length + 3, length);
    return -1;
  }
  uint8_t table_id = section[0];
  if (table_id == 0x00) {
    pemu_mpeg2_handle_pat(section, length, db, state);
  } else if (table_id == 0x01 || table_id == 0x73) {
  } else if (table_id == 0x02) {
    // The PID is passed along because the section does not contain it, and the handler stores it
    // as pmt_pid.
    pemu_mpeg2_handle_pmt(section, length, db, state, pid);
  } else if (table_id == 0x40) {
    return pemu_mpeg2_handle_nit(section, length, db, state, network_type, sections_received);
  } else if (table_id == 0x42 || table_id == 0x46) {
    pemu_mpeg2_handle_sdt(section, length, db, state, sections_received);
  } else if (is_eit_table(table_id)) {
    return pemu_mpeg2_handle_eit(section, length, state, db);
  } else if (is_unparsed_eit_table(table_id)) {
    // The length of 0 tells these tables apart from the ones passed on in full above, and the
    // handler's result is not returned.
    pemu_mpeg2_handle_eit(section, 0, state, db);
  } else if (table_id == 0x70) {
    pemu_mpeg2_handle_tdt(section, length, db);
  } else {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_DVB_TASK | kInfo, "unsupported table_id: %d", table_id);
  }
  return -1;
}

}  // extern "C"
