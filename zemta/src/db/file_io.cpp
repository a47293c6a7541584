// Database file I/O: every save goes to a temporary file that is flushed to
// the disk before it is renamed over the database.
#include "db/file_io.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>

#include "zemta/pemu_runtime.h"

namespace zemta {
namespace {

constexpr uint32_t kIoPiece = 1u << 20;
constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kSmallPage = 4096;

}  // namespace

DbFileWriter::~DbFileWriter() {
  if (file_.state == PEMU_FILE_OPEN) pemu_file_close(&file_);
}

int DbFileWriter::open(const char *path, const char *replaced) {
  path_ = path;
  if (pemu_file_open(&file_, path, "w") != 0) return 1;
  struct stat existing {};
  if (replaced && ::stat(replaced, &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(file_.fd, existing.st_mode & 07777);
  return 0;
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

DbFileImage::~DbFileImage() { release(); }

void DbFileImage::release() {
  if (data_) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

// Room for capacity bytes, the bytes read so far kept. The pages are made
// present up front, in large pages where the system has them: faulting a
// big file's buffer in page by page costs more than reading it.
bool DbFileImage::grow(size_t capacity) {
  bool large = capacity >= kLargePage / 2;
  size_t page = large ? kLargePage : kSmallPage;
  capacity = (capacity + page - 1) & ~(page - 1);
  void *mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return false;
#ifdef MADV_HUGEPAGE
  if (large) ::madvise(mapped, capacity, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(mapped, capacity, MADV_POPULATE_WRITE);
#endif
  if (data_) {
    std::memcpy(mapped, data_, size_);
    ::munmap(data_, capacity_);
  }
  data_ = static_cast<uint8_t *>(mapped);
  capacity_ = capacity;
  return true;
}

int DbFileImage::read(const char *path) {
  release();
  pemu_file file{};
  if (pemu_file_open(&file, path, "r") != 0) return 1;
  struct stat info {};
  size_t expected = ::fstat(file.fd, &info) == 0 && info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
  // One byte more than announced, so that reaching the end needs no growth.
  bool ok = grow(expected + 1);
  // Reads to the end rather than trusting the size: a file cut short or
  // grown meanwhile gives what it holds, and its check sum tells.
  while (ok) {
    if (size_ == capacity_ && !grow(capacity_ * 2)) {
      ok = false;
      break;
    }
    size_t room = capacity_ - size_;
    uint32_t got = 0;
    if (pemu_file_read(&file, data_ + size_, room > kIoPiece ? kIoPiece : static_cast<uint32_t>(room), &got) != 0)
      break;
    size_ += got;
  }
  pemu_file_close(&file);
  if (!ok) release();
  return ok ? 0 : 1;
}

}  // namespace zemta
