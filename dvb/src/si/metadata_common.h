// Shared pieces of the guide queries.
#ifndef DVB_SI_METADATA_COMMON_H
#define DVB_SI_METADATA_COMMON_H

#include <cstdint>
#include <string>
#include <vector>

#include <zemta/pemu_db.h>

namespace zemta::dvb {

// The preferred ESG language (first three characters), empty for none.
std::string preferred_language();

// A new copy of the text from the counted allocator; null on failure.
char *copy_text(const std::string &text);

// Hands out ids as a new array; count 0 and no array when there are none.
int hand_out_ids(const std::vector<uint32_t> &ids, uint32_t **out, uint32_t *count);

// Row ids of a query's result.
std::vector<uint32_t> row_ids(pemu_db *db, const std::string &statement);

}  // namespace zemta::dvb

#endif
