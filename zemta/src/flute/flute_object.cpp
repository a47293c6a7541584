// Object reception. Each symbol goes straight to its final offset; the
// bitmap spots duplicates without touching the storage.
#include "flute/flute_object.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "zemta/pemu_gunzip.h"
#include "zemta/pemu_runtime.h"

namespace zemta {
namespace flute {
namespace {

// Receives one object symbol by symbol and turns it into a finished file or memory buffer.
// object_take_fti must come first, as it fixes the block layout and sizes the bitmap;
// object_store_symbol then places each symbol, creating the storage on first need. Once
// object_all_received is true, object_complete closes or hands over the data, unpacks gzip and
// leaves the result in the object's message. Completing, abandoning, resetting and destroying all
// end in clear_reception, which releases what the reception held.
bool is_gzip(const Object &object) {
  return std::strncmp(object.content_encoding, "gzip", 4) == 0 || object.content_encoding_code == 3;
}

const char *name_suffix(const Object &object) {
  if (is_gzip(object)) return ".gz";
  // Needs both an encoding text and a code other than 0; with only one of them the name gets no
  // suffix.
  if (object.content_encoding[0] != '\0' && object.content_encoding_code != 0) return ".xx";
  return "";
}

// A Content-Location is used as a name inside the session directory only
// when it stays there: not absolute, no ".." component, not a directory.
bool location_stays_inside(const char *location) {
  char name[PEMU_FLUTE_CONTENT_LOCATION_SIZE];
  std::snprintf(name, sizeof name, "%s", location);
  // The check runs on a legalized copy because prepare_file legalizes the path as well; a name
  // must be judged in that form, not as it was sent.
  pemu_file_legalize_filename(name, sizeof name, 1);
  size_t length = std::strlen(name);
  if (length == 0 || name[0] == '/' || name[length - 1] == '/') return false;
  const char *component = name;
  for (;;) {
    const char *end = std::strchr(component, '/');
    size_t size = end ? static_cast<size_t>(end - component) : std::strlen(component);
    // Only a component that is exactly ".." is refused: "a/../b" fails at its second component,
    // while "a/..b" passes because that component has three characters.
    if (size == 2 && component[0] == '.' && component[1] == '.') return false;
    if (!end) return true;
    component = end + 1;
  }
}

// The file's path in the message; false when no path fits.
bool name_file(Object *object, const StorageContext &context) {
  pemu_flute_object_message &message = object->message;
  const char *suffix = name_suffix(*object);
  char name[256];
  char path[PEMU_FLUTE_FILE_PATH_SIZE];
  // A location that stays inside and fits whole names the file; any other
  // object is named after its TSI and TOI.
  if (location_stays_inside(message.content_location) &&
      std::snprintf(name, sizeof name, "%s%s", message.content_location, suffix) < static_cast<int>(sizeof name)) {
    if (pemu_file_path_join(path, sizeof path, context.directory.c_str(), name, nullptr) == 0) {
      std::memcpy(message.file_path, path, sizeof path);
      return true;
    }
  }
  // TSI 7 and TOI 12 give "7_12_.gz" for a gzip object and "7_12_" for one without a suffix.
  std::snprintf(name, sizeof name, "%u_%u_%s", context.tsi, message.toi, suffix);
  if (pemu_file_path_join(path, sizeof path, context.directory.c_str(), name, nullptr) != 0) return false;
  std::memcpy(message.file_path, path, sizeof path);
  return true;
}

bool prepare_file(Object *object, const StorageContext &context) {
  pemu_flute_object_message &message = object->message;
  if (context.directory.empty() || !name_file(object, context)) return false;
  // Legalized in place before anything is created, so file_path is the name really opened;
  // completion and removal use it again later.
  pemu_file_legalize_filename(message.file_path, sizeof message.file_path, 1);
  char directories[PEMU_FLUTE_FILE_PATH_SIZE];
  // The directories are created from a copy, so file_path stays whole whatever the call does to
  // its buffer.
  std::memcpy(directories, message.file_path, sizeof directories);
  if (pemu_file_path_create(directories) != 0) return false;
  return pemu_file_open(&object->file, message.file_path, "w") == 0;
}

// Memory receptions of one session share PEMU_FLUTE_SESSION_MEMORY_MAX, so
// a sender cannot make the task hold many large buffers it never fills.
bool prepare_memory(Object *object, const StorageContext &context) {
  const uint64_t length = object->fti.transfer_length;
  // The sum is computed in at least 64 bits. A total that lands exactly on the maximum is still
  // accepted.
  if (*context.memory_in_use + length > PEMU_FLUTE_SESSION_MEMORY_MAX) return false;
  object->buffer = static_cast<uint8_t *>(pemu_mem_calloc(length));
  object->message.data_length = 0;
  if (!object->buffer) return false;
  *context.memory_in_use += length;
  // Set only after the length was added to the session's counter, so clear_reception gives back
  // exactly what was taken. The counter must outlive this reception.
  object->memory_in_use = context.memory_in_use;
  return true;
}

// Runs on the first new symbol and returns at once after that. A failure leaves prepared false, so
// the next symbol tries again. Storage kinds other than file and memory need no setup and count as
// ready.
bool prepare_storage(Object *object, const StorageContext &context) {
  if (object->prepared) return true;
  if (object->fti.transfer_length > storage_limit(object->message.storage)) return false;
  bool ready = true;
  if (object->message.storage == PEMU_FLUTE_STORAGE_FILE) ready = prepare_file(object, context);
  if (object->message.storage == PEMU_FLUTE_STORAGE_MEMORY) ready = prepare_memory(object, context);
  object->prepared = ready;
  return ready;
}

bool write_symbol(Object *object, uint32_t offset, const uint8_t *symbol, uint32_t length) {
  switch (object->message.storage) {
    case PEMU_FLUTE_STORAGE_FILE:
      return pemu_file_seek(&object->file, offset) == 0 && pemu_file_write(&object->file, symbol, length) == 0;
    case PEMU_FLUTE_STORAGE_MEMORY:
      // The copy has no bound check of its own; offset plus length must lie within the transfer
      // length the buffer was allocated for.
      std::memcpy(object->buffer + offset, symbol, length);
      return true;
    default:
      return true;  // received without being kept
  }
}

// Bits run from the most significant end: index 10 is byte 1, mask 0x80 >> 2 = 0x20. set_bit must
// use the same order.
bool bit_is_set(const std::vector<uint8_t> &bits, uint32_t index) { return bits[index >> 3] & (0x80u >> (index & 7)); }

void set_bit(std::vector<uint8_t> *bits, uint32_t index) { (*bits)[index >> 3] |= static_cast<uint8_t>(0x80u >> (index & 7)); }

// Bounds the unpacked size by the declared content length, or by the storage limit when none was
// declared.
uint64_t gunzip_limit(const Object &object) {
  return object.content_length != 0 ? object.content_length : storage_limit(object.message.storage);
}

void complete_file(Object *object) {
  pemu_flute_object_message &message = object->message;
  // A failed close sets the status, which also skips the unpacking below.
  if (pemu_file_close(&object->file) != 0) message.status = PEMU_ERR_MAP;
  message.data = nullptr;
  message.data_length = static_cast<uint32_t>(object->fti.transfer_length);
  if (is_gzip(*object) && message.status == 0 && message.file_path[0] != '\0') {
    int result = pemu_gunzip_file_limited(message.file_path, gunzip_limit(*object));
    if (result != 0) message.status = static_cast<uint32_t>(result);
    struct stat unpacked {};
    // The size is read from the same path after unpacking, because the transfer length counts the
    // compressed bytes. If unpacking or stat fails, the length is 0.
    message.data_length = result == 0 && stat(message.file_path, &unpacked) == 0
                              ? static_cast<uint32_t>(unpacked.st_size)
                              : 0;
  }
}

void complete_memory(Object *object) {
  pemu_flute_object_message &message = object->message;
  uint32_t length = static_cast<uint32_t>(object->fti.transfer_length);
  if (!is_gzip(*object)) {
    message.data = object->buffer;
    message.data_length = length;
    // The message owns the buffer now; without the null, clear_reception would free the data just
    // handed over.
    object->buffer = nullptr;
    return;
  }
  uint8_t *output = nullptr;
  size_t output_length = object->content_length;
  int result = pemu_gunzip_buffer_limited(object->buffer, length, &output, &output_length, gunzip_limit(*object));
  // The compressed input is released whether or not unpacking worked; the message gets only the
  // new output buffer.
  pemu_mem_free(object->buffer);
  object->buffer = nullptr;
  if (result != 0) {
    message.status = static_cast<uint32_t>(result);
    message.data = nullptr;
    message.data_length = 0;
    return;
  }
  message.data = output;
  message.data_length = static_cast<uint32_t>(output_length);
}

void clear_reception(Object *object) {
  // Must come before fti is reset below, since the amount to give back is the transfer length. The
  // counter thus covers receptions in progress, not finished data waiting in a message.
  if (object->memory_in_use) *object->memory_in_use -= object->fti.transfer_length;
  object->memory_in_use = nullptr;
  if (object->file.state != PEMU_FILE_CLOSED) pemu_file_close(&object->file);
  object->file = pemu_file{};
  pemu_mem_free(object->buffer);
  object->buffer = nullptr;
  object->content_encoding_code = 0;
  object->has_fti = false;
  object->fti = pemu_flute_fti{};
  object->blocking = pemu_flute_blocking{};
  // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(object->bitmap);
  object->received = 0;
  object->prepared = false;
}

}  // namespace

Object::~Object() {
  clear_reception(this);
  // Data still in the message belongs to the object, so whoever takes it over must set the pointer
  // to null.
  pemu_mem_free(message.data);
}

uint32_t storage_limit(uint32_t storage) {
  // Everything except memory storage gets the file limit, including objects that are received
  // without being kept.
  return storage == PEMU_FLUTE_STORAGE_MEMORY ? PEMU_FLUTE_MEMORY_OBJECT_MAX : PEMU_FLUTE_FILE_OBJECT_MAX;
}

bool object_take_fti(Object *object, const pemu_flute_fti &fti) {
  // A repeated FTI must agree with the first, because the offsets and the bitmap depend on it. A
  // mismatch returns false and leaves the reception as it was.
  if (object->has_fti) {
    return fti.transfer_length == object->fti.transfer_length && fti.symbol_length == object->fti.symbol_length &&
           fti.max_block_length == object->fti.max_block_length;
  }
  if (fti.transfer_length > storage_limit(object->message.storage)) return false;
  pemu_flute_blocking blocking{};
  // Computed into a local, so a failure leaves the object unchanged.
  if (pemu_flute_blocking_compute(&fti, &blocking) != 0) return false;
  object->fti = fti;
  object->blocking = blocking;
  // One bit per symbol, rounded up to whole bytes: 10 symbols give 17 / 8 = 2 bytes.
  object->bitmap.assign((blocking.symbols + 7) / 8, 0);
  object->received = 0;
  object->has_fti = true;
  object->oti.symbol_length = fti.symbol_length;
  object->oti.max_block_length = fti.max_block_length;
  return true;
}

StoreResult object_store_symbol(Object *object, const StorageContext &context, uint32_t sbn, uint32_t esi,
                                const uint8_t *symbol, uint32_t length) {
  if (!object->has_fti) return StoreResult::kRefused;
  uint32_t index = 0, offset = 0, expected = 0;
  if (pemu_flute_symbol_locate(&object->fti, &object->blocking, sbn, esi, &index, &offset, &expected) != 0)
    return StoreResult::kRefused;
  // A short symbol would leave a hole counted as received; padding of the
  // last symbol beyond the object is not stored.
  if (length < expected) return StoreResult::kRefused;
  // Tested before the storage is touched, so a repeated symbol neither writes nor counts.
  if (bit_is_set(object->bitmap, index)) return StoreResult::kDuplicate;
  if (!prepare_storage(object, context)) return StoreResult::kFailed;
  if (!write_symbol(object, offset, symbol, expected)) return StoreResult::kFailed;
  // Marked only after the write succeeded, so a symbol that failed can be sent again. Each bit is
  // counted once, which lets object_all_received compare two numbers instead of scanning the
  // bitmap.
  set_bit(&object->bitmap, index);
  ++object->received;
  object->message.state = PEMU_FLUTE_OBJECT_RECEIVING;
  return StoreResult::kStored;
}

bool object_all_received(const Object &object) {
  // Without the has_fti test a fresh or cleared object would count as complete, as both numbers
  // are 0.
  return object.has_fti && object.received == object.blocking.symbols;
}

// Call it only once all symbols are in. The state ends as COMPLETE even when closing or unpacking
// failed; the outcome is in message.status.
void object_complete(Object *object) {
  pemu_flute_object_message &message = object->message;
  message.state = PEMU_FLUTE_OBJECT_FINISHING;
  message.status = 0;
  pemu_mem_free(message.data);  // data of an earlier reception never handed over
  message.data = nullptr;
  if (message.storage == PEMU_FLUTE_STORAGE_FILE) {
    complete_file(object);
  } else if (message.storage == PEMU_FLUTE_STORAGE_MEMORY) {
    complete_memory(object);
  } else {
    message.data = nullptr;
    message.data_length = 0;
  }
  message.state = PEMU_FLUTE_OBJECT_COMPLETE;
  // Comes last because the completion steps still read the transfer length and encoding that this
  // resets.
  clear_reception(object);
}

void object_abandon_reception(Object *object) {
  // Read before clear_reception, which resets prepared. False when no file was opened, so there is
  // nothing to remove.
  bool had_file = object->message.storage == PEMU_FLUTE_STORAGE_FILE && object->prepared;
  clear_reception(object);
  if (had_file && object->message.file_path[0] != '\0') pemu_file_remove(object->message.file_path);
}

// Unlike object_abandon_reception, this leaves a partly written file on disk.
void object_reset_reception(Object *object) { clear_reception(object); }

}  // namespace flute
}  // namespace zemta
