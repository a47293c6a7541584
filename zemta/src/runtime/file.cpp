// Open files, read-only maps and whole-file operations over POSIX calls.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/file_path.h"
#include "zemta/pemu_file.h"

// Implements the C file calls on a caller-owned pemu_file record that carries the descriptor,
// state, size and, for a map, the view. Opening, creating and mapping first reset the record to
// failed and fill it in only after the system calls have succeeded, so a failed attempt leaves no
// descriptor in it. Paths pass through zemta::repaired_path before they reach the system. Copies
// are built in a temporary file beside the target and then moved into place, so a half-written
// target does not appear under its name.
extern "C" __attribute__((weak, visibility("default"))) int zemta_file_take_injected_failure(uint32_t *accepted);

namespace {

constexpr mode_t kNewFileMode = 0644;

// Matches whole strings only, so a spelling such as "rb" is refused. Both "w" and "w+" give write
// access alone, and "rw" empties an existing file just as they do. "a" keeps the contents but sets
// no O_APPEND; pemu_file_open moves to the end once, after opening.
bool open_flags_of(const char *mode, int *flags) {
  if (!mode) return false;
  if (std::strcmp(mode, "r") == 0) {
    *flags = O_RDONLY;
  } else if (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "w+") == 0) {
    *flags = O_WRONLY | O_CREAT | O_TRUNC;
  } else if (std::strcmp(mode, "rw") == 0) {
    *flags = O_RDWR | O_CREAT | O_TRUNC;
  } else if (std::strcmp(mode, "a") == 0) {
    *flags = O_WRONLY | O_CREAT;
  } else {
    return false;
  }
  *flags |= O_CLOEXEC;
  return true;
}

// Overwrites the record without closing or unmapping what it held, so callers must release an open
// record before it is used again.
void reset_record(pemu_file *file, uint32_t state) {
  *file = pemu_file{};
  // The zeroed record would hold descriptor 0, which is a valid one, so -1 marks that there is
  // none.
  file->fd = -1;
  file->state = state;
}

bool is_open(const pemu_file *file) {
  return file && file->state == PEMU_FILE_OPEN && file->fd >= 0;
}

int close_retrying(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is
  // never closed twice.
  int result = ::close(fd);
  // Errors other than EINTR still reach the caller, because close can be the first call to report
  // a failed write-back.
  return result != 0 && errno == EINTR ? 0 : result;
}

ssize_t write_retrying(int fd, const char *data, size_t count) {
  ssize_t written;
  do {
    written = ::write(fd, data, count);
  } while (written < 0 && errno == EINTR);
  return written;
}

// Writes every byte; 0 or the errno value of the failure.
int write_all(int fd, const char *data, size_t count) {
  while (count > 0) {
    ssize_t written = write_retrying(fd, data, count);
    if (written < 0) return errno;
    // No progress and no errno would keep the loop running forever, so it counts as an I/O error.
    if (written == 0) return EIO;
    // A write may take only part of the data: if 4 of 10 bytes were accepted, the next round
    // starts 4 bytes on with 6 left.
    data += written;
    count -= static_cast<size_t>(written);
  }
  return 0;
}

// write_all, unless a test has asked for the next write to fail. The
// question goes to the test-only fault library, present in test programs
// alone; elsewhere the weak reference stays null.
int write_or_injected_failure(int fd, const char *data, size_t count) {
  uint32_t accepted = 0;
  int injected = zemta_file_take_injected_failure ? zemta_file_take_injected_failure(&accepted) : 0;
  if (injected == 0) return write_all(fd, data, count);
  // The accepted bytes are really written, which leaves the file as a disk filling up midway
  // would. With a count of 100 and 30 accepted, 30 bytes land and then the injected error is
  // returned. A real error takes precedence.
  int error = write_all(fd, data, accepted < count ? accepted : count);
  return error != 0 ? error : injected;
}

// An exhausted quota is treated like a full disk.
bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT; }

// Takes back what a failed write added: the file ends where it ended
// before, and the position is where the write began.
void undo_extension(int fd, off_t start, off_t old_end) {
  struct stat now;
  // A file of 1000 bytes that a failed write grew to 1300 is cut back to 1000. Bytes overwritten
  // before the old end are not restored. An old_end of -1 means it was unknown or not a regular
  // file, and nothing is cut.
  if (old_end >= 0 && ::fstat(fd, &now) == 0 && now.st_size > old_end) {
    while (::ftruncate(fd, old_end) != 0 && errno == EINTR) {
    }
  }
  // start is -1 for a descriptor that cannot seek, such as a pipe.
  if (start >= 0) ::lseek(fd, start, SEEK_SET);
}

// Opens path for reading as a regular file (or device), never a directory.
int open_not_directory(const std::string &path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info;
  // open succeeds on a directory when only reading is asked for, so the kind is checked on the
  // descriptor afterwards.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close_retrying(fd);
    // Set after the close, which may itself change errno.
    errno = EISDIR;
    return -1;
  }
  return fd;
}

uint32_t low_size_of(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return 0;
  // Only the low 32 bits are kept: a file of 5 GiB gives 1073741824, the same as one of 1 GiB.
  return static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
}

// Common exit for a failed map. It unlinks the file only if this call created it, so a file that
// was there before survives.
int fail_map(pemu_file *file, int fd, bool created, const std::string &path) {
  if (fd >= 0) close_retrying(fd);
  if (created) ::unlink(path.c_str());
  reset_record(file, PEMU_FILE_FAILED);
  return PEMU_ERR_MAP;
}

// Gives "." for "a.txt", "/" for "/a.txt" and "/d" for "/d/a.txt".
std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes a rename in this directory last through a power loss. Errors are ignored, because the
// rename has already taken effect by then.
void sync_directory(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  close_retrying(fd);
}

// Moves from to to unless something exists at to, atomically.
bool move_no_replace(const char *from, const char *to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only errors that mean the flag is unsupported lead to the fallback. EEXIST has to end here,
  // since it is the refusal the caller asked for.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // File systems without RENAME_NOREPLACE: a hard link also refuses an
  // existing target.
  if (::link(from, to) != 0) return false;
  // If the old name cannot be removed, the new one is taken back, so the file does not stay under
  // two names.
  if (::unlink(from) != 0) {
    ::unlink(to);
    return false;
  }
  return true;
}

bool copy_bytes(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got;
    do {
      got = ::read(in, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return false;
    if (got == 0) return true;
    if (write_all(out, buffer, static_cast<size_t>(got)) != 0) return false;
  }
}

// Writes a complete copy of in into a new file beside target; the name of
// that file, or empty on failure.
std::string write_temporary_copy(int in, mode_t mode, const std::string &target) {
  // rename and link work only within one file system, which is why the copy is made in the
  // target's own directory.
  std::string temporary = directory_of(target) + "/.pemu-copy-XXXXXX";
  // mkostemp replaces the six X characters inside the string, so temporary afterwards holds the
  // real name.
  int out = ::mkostemp(&temporary[0], O_CLOEXEC);
  if (out < 0) return std::string();
  // mkostemp creates the file for its owner alone; fchmod then gives it the source's permissions
  // without set-user-ID and similar bits. The fsync comes before the caller's rename, so the name
  // does not reach the disk ahead of the contents.
  bool ok = ::fchmod(out, mode & 0777) == 0 && copy_bytes(in, out) && ::fsync(out) == 0;
  // close stands first in the condition so that it also runs when an earlier step failed.
  ok = close_retrying(out) == 0 && ok;
  if (!ok) {
    ::unlink(temporary.c_str());
    return std::string();
  }
  return temporary;
}

}  // namespace

extern "C" {

PEMU_API int pemu_file_open(pemu_file *file, const char *path, const char *mode) {
  if (!file) return PEMU_ERR_ARGUMENT;
  reset_record(file, PEMU_FILE_FAILED);
  std::string repaired;
  int flags = 0;
  if (!open_flags_of(mode, &flags) || !zemta::repaired_path(path, repaired)) return PEMU_ERR_FAIL;
  int fd = open_not_directory(repaired, flags, kNewFileMode);
  if (fd < 0) return PEMU_ERR_FAIL;
  // Pipes and terminals have no end to seek to, so ESPIPE is accepted and the file opens all the
  // same.
  if (std::strcmp(mode, "a") == 0 && ::lseek(fd, 0, SEEK_END) < 0 && errno != ESPIPE) {
    close_retrying(fd);
    return PEMU_ERR_FAIL;
  }
  file->fd = fd;
  file->state = PEMU_FILE_OPEN;
  file->size = low_size_of(fd);
  return PEMU_OK;
}

PEMU_API int pemu_file_create_like(pemu_file *file, const char *path, const char *like) {
  if (!file) return PEMU_ERR_ARGUMENT;
  reset_record(file, PEMU_FILE_FAILED);
  std::string repaired, model;
  if (!zemta::repaired_path(path, repaired)) return PEMU_ERR_FAIL;
  mode_t mode = kNewFileMode;
  struct stat info;
  // When like is null, unusable or missing, the default mode stays. The process umask can still
  // narrow either mode.
  if (like && zemta::repaired_path(like, model) && ::stat(model.c_str(), &info) == 0) mode = info.st_mode & 0777;
  // An old file would keep its own, wider mode.
  if (::unlink(repaired.c_str()) != 0 && errno != ENOENT) return PEMU_ERR_FAIL;
  // With O_EXCL the open fails if the name was taken again after the unlink, so the mode given
  // here applies to a file this call made.
  int fd = open_not_directory(repaired, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return PEMU_ERR_FAIL;
  file->fd = fd;
  file->state = PEMU_FILE_OPEN;
  file->size = 0;
  return PEMU_OK;
}

PEMU_API int pemu_file_close(pemu_file *file) {
  if (!file) return PEMU_ERR_ARGUMENT;
  // A mapped record holds both a view and a descriptor, and unmapping releases the two.
  if (file->view) return pemu_file_unmap(file);
  if (!is_open(file)) {
    // Closing a record that is not open succeeds, so cleanup code may call this after a failed
    // open or a second time.
    reset_record(file, PEMU_FILE_CLOSED);
    return PEMU_OK;
  }
  int result = close_retrying(file->fd);
  // Cleared even when close failed, because the descriptor is gone in that case too.
  file->fd = -1;
  file->state = result == 0 ? PEMU_FILE_CLOSED : PEMU_FILE_FAILED;
  return result == 0 ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_read(pemu_file *file, void *buffer, uint32_t count, uint32_t *count_read) {
  if (!is_open(file) || !buffer) return PEMU_ERR_FAIL;
  ssize_t got;
  do {
    got = ::read(file->fd, buffer, count);
  } while (got < 0 && errno == EINTR);
  // The end of the file is reported like an error, and count_read is then left unset. A short read
  // is a success, so callers must go by count_read.
  if (got <= 0) return PEMU_ERR_FAIL;
  if (count_read) *count_read = static_cast<uint32_t>(got);
  return PEMU_OK;
}

PEMU_API int pemu_file_write(pemu_file *file, const void *data, uint32_t count) {
  if (!is_open(file) || (!data && count > 0)) return PEMU_ERR_FAIL;
  // The position and end are noted before the write, since undo_extension cannot find them out
  // afterwards.
  off_t start = ::lseek(file->fd, 0, SEEK_CUR);
  struct stat before;
  off_t old_end = ::fstat(file->fd, &before) == 0 && S_ISREG(before.st_mode) ? before.st_size : -1;
  int error = write_or_injected_failure(file->fd, static_cast<const char *>(data), count);
  if (error == 0) return PEMU_OK;
  // Only a full disk is undone. After other errors the bytes already written stay, and so does the
  // advanced position.
  if (!is_disk_full(error)) return PEMU_ERR_FAIL;
  undo_extension(file->fd, start, old_end);
  return PEMU_ERR_DISK_FULL;
}

PEMU_API int pemu_file_seek(pemu_file *file, uint32_t offset) {
  if (!is_open(file)) return PEMU_ERR_FAIL;
  return ::lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? PEMU_ERR_FAIL : PEMU_OK;
}

PEMU_API int pemu_file_get_size(pemu_file *file) {
  if (!file) return PEMU_ERR_ARGUMENT;
  struct stat info;
  if (!is_open(file) || ::fstat(file->fd, &info) != 0) {
    file->size = 0;
    return PEMU_ERR_FAIL;
  }
  file->size = static_cast<uint32_t>(static_cast<uint64_t>(info.st_size));
  return PEMU_OK;
}

PEMU_API int pemu_file_flush(pemu_file *file) {
  if (!is_open(file)) return PEMU_ERR_FAIL;
  return ::fsync(file->fd) == 0 ? PEMU_OK : PEMU_ERR_FAIL;
}

// A size of 0 maps a whole existing file. Any other size maps that many bytes from its start, or
// creates a zero-filled file of that size when the path cannot be opened. Asking for 100 bytes of
// a 60-byte file fails.
PEMU_API int pemu_file_map(pemu_file *file, const char *path, uint32_t size) {
  if (!file) return PEMU_ERR_ARGUMENT;
  reset_record(file, PEMU_FILE_FAILED);
  std::string repaired;
  if (!zemta::repaired_path(path, repaired)) return PEMU_ERR_MAP;
  bool created = false;
  int fd = open_not_directory(repaired, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0 && size != 0) {
    // O_EXCL keeps a file that exists but could not be opened from being resized: the creation
    // fails instead.
    fd = open_not_directory(repaired, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    created = fd >= 0;
    if (created && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
      return fail_map(file, fd, created, repaired);
  }
  struct stat info;
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    return fail_map(file, fd, created, repaired);
  uint64_t file_size = static_cast<uint64_t>(info.st_size);
  uint64_t length = size != 0 ? size : file_size;
  // Pages beyond the end of the file would fault when touched.
  if (length == 0 || length > file_size || length > SIZE_MAX)
    return fail_map(file, fd, created, repaired);
  // Maps are read whole: the pages come in one call instead of a fault each.
  void *view = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (view == MAP_FAILED) return fail_map(file, fd, created, repaired);
  file->fd = fd;
  // munmap needs the full length, while the size field below holds only 32 bits.
  file->mapping_length = static_cast<size_t>(length);
  file->view = view;
  file->size = static_cast<uint32_t>(length);
  file->state = PEMU_FILE_OPEN;
  return PEMU_OK;
}

PEMU_API int pemu_file_unmap(pemu_file *file) {
  if (!file) return PEMU_ERR_ARGUMENT;
  // The view is read-only, so it holds nothing to write back.
  if (file->view) ::munmap(const_cast<void *>(file->view), file->mapping_length);
  // The map kept its descriptor open. A record without a view is simply closed here.
  if (is_open(file)) close_retrying(file->fd);
  reset_record(file, PEMU_FILE_CLOSED);
  return PEMU_OK;
}

PEMU_API int pemu_file_exists(const char *path) {
  // Needs no initial value, since pemu_file_open resets the record before reading it.
  pemu_file file;
  // Requires that the path can be opened for reading and is not a directory; pemu_file_present
  // asks only whether the name is taken.
  if (pemu_file_open(&file, path, "r") != PEMU_OK) return PEMU_ERR_FAIL;
  pemu_file_close(&file);
  return PEMU_OK;
}

PEMU_API int pemu_file_present(const char *path) {
  std::string target;
  if (!zemta::repaired_path(path, target)) return PEMU_ERR_FAIL;
  struct stat info;
  // lstat does not follow links, so a broken link and a directory both count as present.
  return ::lstat(target.c_str(), &info) == 0 ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_remove(const char *path) {
  std::string target;
  if (!zemta::repaired_path(path, target)) return PEMU_ERR_FAIL;
  return ::unlink(target.c_str()) == 0 ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_copy(const char *source, const char *target, int overwrite) {
  std::string from, to;
  if (!zemta::repaired_path(source, from) || !zemta::repaired_path(target, to)) return PEMU_ERR_FAIL;
  struct stat existing;
  // This early check only saves a useless copy. A target that appears later is caught by
  // move_no_replace. Any overwrite value other than 1 means no.
  if (overwrite != 1 && ::lstat(to.c_str(), &existing) == 0) return PEMU_ERR_FAIL;
  int in = open_not_directory(from, O_RDONLY | O_CLOEXEC, 0);
  if (in < 0) return PEMU_ERR_FAIL;
  struct stat info;
  std::string temporary;
  // For anything but a regular file temporary stays empty, which is the failure sign tested below.
  if (::fstat(in, &info) == 0 && S_ISREG(info.st_mode))
    temporary = write_temporary_copy(in, info.st_mode, to);
  close_retrying(in);
  if (temporary.empty()) return PEMU_ERR_FAIL;
  bool moved = overwrite == 1 ? ::rename(temporary.c_str(), to.c_str()) == 0
                              : move_no_replace(temporary.c_str(), to.c_str());
  if (!moved) {
    ::unlink(temporary.c_str());
    return PEMU_ERR_FAIL;
  }
  return PEMU_OK;
}

PEMU_API int pemu_file_rename(const char *old_path, const char *new_path) {
  std::string from, to;
  if (!zemta::repaired_path(old_path, from) || !zemta::repaired_path(new_path, to)) return PEMU_ERR_FAIL;
  // An existing target makes this fail; pemu_file_replace is the call that overwrites.
  return move_no_replace(from.c_str(), to.c_str()) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_replace(const char *old_path, const char *new_path) {
  std::string from, to;
  if (!zemta::repaired_path(old_path, from) || !zemta::repaired_path(new_path, to)) return PEMU_ERR_FAIL;
  if (::rename(from.c_str(), to.c_str()) != 0) return PEMU_ERR_FAIL;
  // Without this a crash could bring the old file back under the new name, although success was
  // reported.
  sync_directory(directory_of(to));
  return PEMU_OK;
}

}  // extern "C"
