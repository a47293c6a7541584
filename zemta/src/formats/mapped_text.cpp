/*
 * Maps a regular file read-only into memory and releases it again, returning 0 on success and 1 on
 * failure; view and size must reach unmap_text unchanged, as munmap needs both.
 */
#include "formats/mapped_text.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zemta {

int map_text(const char *path, MappedText *mapped) {
  mapped->view = nullptr;
  mapped->size = 0;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return 1;
  }
  // mmap rejects a zero length, so an empty file succeeds with a null view.
  if (info.st_size == 0) {
    ::close(fd);
    return 0;
  }
  void *view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return 1;
  mapped->view = view;
  mapped->size = static_cast<size_t>(info.st_size);
  return 0;
}

int unmap_text(MappedText *mapped) {
  int result = 0;
  if (mapped->view && ::munmap(mapped->view, mapped->size) != 0) result = 1;
  mapped->view = nullptr;
  mapped->size = 0;
  return result;
}

}  // namespace zemta
