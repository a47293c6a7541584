// Database file I/O: every save goes to a temporary file that is flushed to
// the disk before it is renamed over the database.
#include "db/file_io.h"

#include "zemta/pemu_runtime.h"

namespace zemta {
namespace {

constexpr uint32_t kIoPiece = 1u << 20;

}  // namespace

DbFileWriter::~DbFileWriter() {
  if (file_.state == PEMU_FILE_OPEN) pemu_file_close(&file_);
}

int DbFileWriter::open(const char *path) {
  path_ = path;
  return pemu_file_open(&file_, path, "w") == 0 ? 0 : 1;
}

int DbFileWriter::write(const void *data, size_t size) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  while (size > 0) {
    uint32_t piece = size > kIoPiece ? kIoPiece : static_cast<uint32_t>(size);
    int status = pemu_file_write(&file_, bytes, piece);
    if (status != 0) return status == PEMU_ERR_DISK_FULL ? PEMU_ERR_DISK_FULL : 1;
    bytes += piece;
    size -= piece;
  }
  return 0;
}

int DbFileWriter::finish() {
  int status = pemu_file_flush(&file_) == 0 ? 0 : 1;
  if (pemu_file_close(&file_) != 0) status = 1;
  return status;
}

void DbFileWriter::abandon() {
  if (file_.state == PEMU_FILE_OPEN) pemu_file_close(&file_);
  if (path_) pemu_file_remove(path_);
}

int db_file_replace(const char *from, const char *to) { return pemu_file_replace(from, to) == 0 ? 0 : 1; }

int db_file_remove(const char *path) {
  pemu_file_remove(path);
  return 0;
}

int db_file_read_all(const char *path, uint8_t **data, size_t *size) {
  *data = nullptr;
  *size = 0;
  pemu_file file{};
  if (pemu_file_open(&file, path, "r") != 0) return 1;
  size_t capacity = static_cast<size_t>(file.size) + 1;
  auto *buffer = static_cast<uint8_t *>(pemu_mem_calloc(capacity));
  size_t done = 0;
  // Reads to the end rather than trusting the size, which holds 32 bits only.
  while (buffer) {
    if (done == capacity) {
      auto *grown = static_cast<uint8_t *>(pemu_mem_realloc(buffer, capacity * 2));
      if (!grown) break;
      buffer = grown;
      capacity *= 2;
    }
    size_t room = capacity - done;
    uint32_t got = 0;
    if (pemu_file_read(&file, buffer + done, room > kIoPiece ? kIoPiece : static_cast<uint32_t>(room), &got) != 0)
      break;
    done += got;
  }
  pemu_file_close(&file);
  if (!buffer) return 1;
  *data = buffer;
  *size = done;
  return 0;
}

}  // namespace zemta
