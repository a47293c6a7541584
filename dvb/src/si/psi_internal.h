// Helpers shared by the PSI/SI handlers.
#ifndef DVB_SI_PSI_INTERNAL_H
#define DVB_SI_PSI_INTERNAL_H

#include <cstdint>
#include <string>

#include <zemta/pemu_debug.h>

#include "dvb/dvb_si.h"

#define DVB_LOG(level, ...) PEMU_LOG(PEMU_DEBUG_CATEGORY_DVB_PARSER | (level), __VA_ARGS__)

namespace zemta::dvb {

constexpr uint32_t kInfo = PEMU_DEBUG_INFO;
constexpr uint32_t kWarn = PEMU_DEBUG_WARN;
constexpr uint32_t kError = PEMU_DEBUG_ERR;

// Frequency under which the frontend's multiplex is filed.
inline int32_t multiplex_frequency(const mpeg2_multiplex_state *state) {
  return state->frequency == -1 ? -1 : state->frequency + state->frequency_offset;
}

// Marks the section and tells whether sections 0 to last have all arrived.
// Without a bitmap only this section counts.
bool note_section(uint8_t *bitmap, uint8_t section_number, uint8_t last_section_number);

// Inserts a multiplex row with the state's tuning; -1 on failure.
int32_t insert_multiplex(pemu_db *db, const mpeg2_multiplex_state *state, int32_t frequency, int32_t network_id,
                         int32_t transport_stream_id, int32_t original_network_id);

// A column of one row by id; -1 when the row or column is missing.
int32_t column_of(pemu_db *db, const char *table, int32_t id, const char *column);

// Announces a change of the service list.
void announce_services_changed(int32_t provider_id);

// Tell the guide queries' caches that a program or event row changed or
// went; -1 for every row of the database.
void metadata_forget_service(pemu_db *db, int32_t program_id);
void metadata_forget_event(pemu_db *db, int32_t event_id);

// Texts decoded for the database (UTF-8, at most the longest stored text).
std::string decode_text(const uint8_t *bytes, uint32_t length);

}  // namespace zemta::dvb

#endif
