// FDT-Instance documents: the instance's defaults and one record per File
// entry, read with the XML pull reader.
#ifndef ZEMTA_SRC_FLUTE_FDT_H
#define ZEMTA_SRC_FLUTE_FDT_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zemta/pemu_flute.h"

namespace zemta {
namespace flute {

// FEC-OTI values of an instance or a File.
struct FecOti {
  uint32_t encoding_id = 0;
  uint32_t symbol_length = 0;
  uint32_t max_block_length = 0;
  uint32_t max_symbols = 0;
};

struct FdtInstance {
  bool complete = false;   // "Complete"
  bool full_fdt = false;   // "FullFDT" / "ef:FullFDT"
  char content_encoding[8] = {};
  uint32_t expires = 0;
  uint32_t version_id_length = 0;
  FecOti oti;
};

// One File entry. A text field is set only when its value fits; has_*
// tells whether the entry carried it.
struct FdtFile {
  uint32_t toi = 0;
  bool has_location = false;
  char content_location[PEMU_FLUTE_CONTENT_LOCATION_SIZE] = {};
  bool has_type = false;
  char content_type[PEMU_FLUTE_CONTENT_TYPE_SIZE] = {};
  bool has_length = false;
  uint32_t content_length = 0;
  bool has_encoding = false;
  char content_encoding[8] = {};
  FecOti oti;  // the instance's defaults where the entry has none
};

// Reads the first FDT-Instance of the text: its attributes into *instance,
// then calls on_file for every File entry with a usable TOI (not 0, at most
// 32 bits). False when the text holds no FDT-Instance.
bool parse_fdt(const char *text, size_t length, FdtInstance *instance,
               const std::function<void(const FdtFile &)> &on_file);

}  // namespace flute
}  // namespace zemta

#endif
