// One FLUTE object: its description (the object message) and its
// reception: symbol bitmap, storage in a file or in memory, completion
// with gzip decoding.
#ifndef ZEMTA_SRC_FLUTE_FLUTE_OBJECT_H
#define ZEMTA_SRC_FLUTE_FLUTE_OBJECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "flute/fdt.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_flute.h"

namespace zemta {
namespace flute {

struct Object {
  pemu_flute_object_message message{};  // description, posted as the object event
  bool counted = false;                 // counts toward the session's end

  // Taken from the FDT.
  uint32_t content_length = 0;
  char content_encoding[8] = {};
  FecOti oti;

  // Reception area, cleared when the object completes.
  uint32_t content_encoding_code = 0;  // EXT_CENC
  bool has_fti = false;
  pemu_flute_fti fti{};
  pemu_flute_blocking blocking{};
  std::vector<uint8_t> bitmap;
  uint32_t received = 0;
  bool prepared = false;
  pemu_file file{};
  uint8_t *buffer = nullptr;
  uint64_t *memory_in_use = nullptr;  // the session's count the buffer is charged to
  uint32_t reception_instance = 0;  // FDT object: the instance being received

  Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  ~Object();
};

// Where an object's file goes: the session directory and the TSI that
// names objects without a Content-Location.
struct StorageContext {
  const std::string &directory;
  uint32_t tsi;
  uint64_t *memory_in_use;  // bytes of memory receptions of the session
};

// Most bytes the object's storage may hold.
uint32_t storage_limit(uint32_t storage);

// Takes the FTI of a packet: the first one fixes the object's length and
// blocking; later ones must agree. False when the packet must be dropped.
bool object_take_fti(Object *object, const pemu_flute_fti &fti);

enum class StoreResult { kStored, kDuplicate, kRefused, kFailed };

// Stores one symbol of a Compact No-Code payload (SBN, ESI, bytes).
// Symbols outside the object, or shorter than their place, are refused;
// a symbol is counted only once it was written.
StoreResult object_store_symbol(Object *object, const StorageContext &context, uint32_t sbn, uint32_t esi,
                                const uint8_t *symbol, uint32_t length);

bool object_all_received(const Object &object);

// Closes the storage, decodes gzip content (bounded by Content-Length) and
// moves the data into the message; state complete, reception cleared.
void object_complete(Object *object);

// Ends a reception that will not complete: the partial file is deleted,
// the buffer freed, the reception area cleared.
void object_abandon_reception(Object *object);

// Forgets the reception without touching its storage (FDT object restart).
void object_reset_reception(Object *object);

}  // namespace flute
}  // namespace zemta

#endif
