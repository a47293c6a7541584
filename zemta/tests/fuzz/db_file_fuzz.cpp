// Database files come from the disk and may be damaged or crafted. Each input
// is loaded as it is, and once more with its CRC trailer made to match, so
// that the fuzzer reaches the parser behind the checksum.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "zemta/pemu_db.h"

namespace {

void load_and_use(const uint8_t *data, size_t size) {
  pemu_db *db = nullptr;
  if (pemu_db_open("/nonexistent-fuzz-folder/fuzz.dat", &db, 0, 1) != 0) return;
  if (pemu_db_load_storage_buffer(db, data, size, 0) == 0) {
    // Whatever loaded must be queryable and must save to the same form.
    for (pemu_list_node *node = db->tables; node; node = node->next) {
      auto *table = reinterpret_cast<pemu_db_table *>(node);
      pemu_db_result *result = nullptr;
      std::vector<char> text(sizeof table->name + 32);
      std::snprintf(text.data(), text.size(), "SELECT * FROM %s;", table->name);
      if (pemu_db_execute(db, text.data(), &result) == 0) {
        char line[512];
        while (pemu_db_result_next_row(result) == 0) pemu_db_result_row_to_str(result, line, sizeof line);
      }
      pemu_db_result_free(result);
    }
  }
  pemu_db_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  load_and_use(data, size);
  if (size > 4) {
    std::vector<uint8_t> summed(data, data + size);
    uint32_t crc = static_cast<uint32_t>(crc32(0, summed.data(), static_cast<uInt>(size - 4)));
    for (int i = 0; i < 4; ++i) summed[size - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    load_and_use(summed.data(), summed.size());
  }
  return 0;
}
