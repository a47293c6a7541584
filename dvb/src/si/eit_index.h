// Where the EIT handler finds a service's stored events without scanning
// the events table for every event: event id and start time to row id,
// loaded per service on first use and kept while the handler is the only
// one that changes the table.
#ifndef DVB_SI_EIT_INDEX_H
#define DVB_SI_EIT_INDEX_H

#include <cstdint>

#include <zemta/pemu_db.h>

namespace zemta::dvb {

// Row id of the program's event with that event id, else of one with that
// start time; -1 when there is none or the events cannot be read.
int32_t eit_index_find(pemu_db *db, int32_t program_id, int32_t event_id, int32_t start_time);
// Records an inserted row (previous event id and start time -1) or an
// updated one.
void eit_index_note(pemu_db *db, int32_t program_id, int32_t row_id, int32_t event_id, int32_t start_time,
                    bool inserted);
// Drops what is known about the database (null: about any); it is read
// again when needed.
void eit_index_forget(pemu_db *db);

}  // namespace zemta::dvb

#endif
