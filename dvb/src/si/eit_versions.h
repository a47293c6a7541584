// EIT sub-table version cache: the version last stored for each
// (transport stream, original network, service, table, section).
#ifndef DVB_SI_EIT_VERSIONS_H
#define DVB_SI_EIT_VERSIONS_H

#include <cstdint>

#include <zemta/pemu_db.h>

namespace zemta::dvb {

struct SubTable {
  uint16_t transport_stream_id;
  uint16_t original_network_id;
  uint16_t service_id;
  uint8_t table_id;
  uint8_t section_number;
};

// The stored version of the sub-table of that database; false when unknown.
bool eit_version_get(pemu_db *db, const SubTable &key, uint8_t *version);
void eit_version_set(pemu_db *db, const SubTable &key, uint8_t version);

}  // namespace zemta::dvb

#endif
