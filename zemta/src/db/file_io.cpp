// Database file I/O over POSIX descriptors: every save goes to a temporary
// file that is flushed to the disk before it is renamed over the database.
#include "db/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "zemta/pemu_base.h"
#include "zemta/pemu_runtime.h"

namespace zemta {
namespace {

int write_failure_code(int error) {
  return (error == ENOSPC || error == EDQUOT) ? PEMU_ERR_DISK_FULL : 1;
}

// Makes a rename durable by flushing the folder that holds the file.
void sync_parent_folder(const char *path) {
  std::string folder(path);
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

DbFileWriter::~DbFileWriter() {
  if (fd_ >= 0) ::close(fd_);
}

int DbFileWriter::open(const char *path) {
  path_ = path;
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0 ? 0 : 1;
}

int DbFileWriter::write(const void *data, size_t size) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t written = ::write(fd_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return write_failure_code(errno);
    }
    if (written == 0) return 1;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return 0;
}

int DbFileWriter::finish() {
  int status = ::fsync(fd_) == 0 ? 0 : write_failure_code(errno);
  if (::close(fd_) != 0 && status == 0) status = write_failure_code(errno);
  fd_ = -1;
  return status;
}

void DbFileWriter::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (path_) ::unlink(path_);
}

int db_file_replace(const char *from, const char *to) {
  if (::rename(from, to) != 0) return 1;
  sync_parent_folder(to);
  return 0;
}

int db_file_remove(const char *path) {
  return (::unlink(path) == 0 || errno == ENOENT) ? 0 : 1;
}

int db_file_read_all(const char *path, uint8_t **data, size_t *size) {
  *data = nullptr;
  *size = 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return 1;
  }
  size_t expected = static_cast<size_t>(info.st_size);
  auto *buffer = static_cast<uint8_t *>(pemu_mem_calloc(expected + 1));
  if (!buffer) {
    ::close(fd);
    return 1;
  }
  size_t done = 0;
  while (done < expected) {
    ssize_t got = ::read(fd, buffer + done, expected - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  if (done != expected) {
    pemu_mem_free(buffer);
    return 1;
  }
  *data = buffer;
  *size = done;
  return 0;
}

}  // namespace zemta
