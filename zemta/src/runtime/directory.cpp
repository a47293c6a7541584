// Directories: creation, removal, listing, recursive emptying, current
// directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/file_path.h"
#include "zemta/pemu_file.h"

namespace {

// Backs the C directory calls with POSIX ones, after turning the given path into system form or,
// for whole-path creation, repairing it in place. Recursive emptying works on directory
// descriptors: remove_contents and remove_subdirectory call each other once per level of depth. A
// listing keeps its open stream in the caller's record between calls, so the record must begin
// with a null handle and end with a close.
constexpr mode_t kNewDirectoryMode = 0755;

bool is_directory(const char *path) {
  struct stat info;
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool make_directory(const char *path) {
  if (::mkdir(path, kNewDirectoryMode) == 0) return true;
  // mkdir reports EEXIST for a plain file of that name too, so an existing entry counts as success
  // only when it is a directory.
  return errno == EEXIST && is_directory(path);
}

bool is_dot_or_dot_dot(const char *name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// What a listing shows of an entry: symbolic links count as what they
// point to; 0 for entries that are not listed.
uint32_t listed_type(DIR *listing, const dirent *entry) {
  if (entry->d_type == DT_DIR) return PEMU_FILE_TYPE_DIRECTORY;
  if (entry->d_type == DT_REG) return PEMU_FILE_TYPE_FILE;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return 0;
  struct stat info;
  // Flags of 0 make fstatat follow a symbolic link; a link whose target is missing fails here and
  // is not listed.
  if (::fstatat(::dirfd(listing), entry->d_name, &info, 0) != 0) return 0;
  if (S_ISDIR(info.st_mode)) return PEMU_FILE_TYPE_DIRECTORY;
  if (S_ISREG(info.st_mode)) return PEMU_FILE_TYPE_FILE;
  return 0;
}

bool is_real_directory_at(int parent, const dirent *entry) {
  // Some file systems leave d_type unknown, and then the entry itself is examined. A link to a
  // directory must answer false, so that the link is unlinked and its target keeps its contents.
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat info;
  return ::fstatat(parent, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

bool remove_contents(int directory_fd);

// Empties and removes the subdirectory name of parent. O_NOFOLLOW keeps a
// directory swapped for a symbolic link meanwhile from being entered.
bool remove_subdirectory(int parent, const char *name) {
  int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool emptied = remove_contents(fd);
  // A directory that could not be emptied stays, and the failure travels up to the first caller.
  return emptied && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes every entry below directory_fd, which it closes; false when
// something stayed.
bool remove_contents(int directory_fd) {
  // On success the stream owns directory_fd and closedir closes it; until then the descriptor
  // stays usable for the unlinkat calls below.
  DIR *listing = ::fdopendir(directory_fd);
  if (!listing) {
    ::close(directory_fd);
    return false;
  }
  bool all_removed = true;
  while (const dirent *entry = ::readdir(listing)) {
    if (is_dot_or_dot_dot(entry->d_name)) continue;
    bool removed = is_real_directory_at(directory_fd, entry)
                       ? remove_subdirectory(directory_fd, entry->d_name)
                       : ::unlinkat(directory_fd, entry->d_name, 0) == 0;
    // One entry that cannot be removed does not end the loop; the others are still tried.
    all_removed = all_removed && removed;
  }
  ::closedir(listing);
  return all_removed;
}

}  // namespace

extern "C" {

PEMU_API int pemu_file_directory_create(const char *path) {
  std::string directory;
  if (!zemta::system_path(path, directory)) return PEMU_ERR_FAIL;
  return make_directory(directory.c_str()) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_directory_remove(const char *path) {
  std::string directory;
  if (!zemta::system_path(path, directory)) return PEMU_ERR_FAIL;
  // rmdir refuses a directory that still has entries; pemu_file_path_remove empties one first.
  return ::rmdir(directory.c_str()) == 0 ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_path_create(char *path) {
  if (!path) return PEMU_ERR_ARGUMENT;
  size_t length = strnlen(path, PEMU_FILE_PATH_MAX + 1);
  if (length > PEMU_FILE_PATH_MAX) return PEMU_ERR_FAIL;
  zemta::repair_path_in_place(path, length);
  // Every prefix that ends in "/" is a directory of the path; the root
  // always exists.
  for (size_t i = 1; i < length; ++i) {
    // For "a/b/c.txt" the loop creates "a/" and "a/b/". The last part is not created unless the
    // path ends in a slash.
    if (path[i] != '/') continue;
    std::string prefix(path, i + 1);
    if (!make_directory(prefix.c_str())) return PEMU_ERR_FAIL;
  }
  return PEMU_OK;
}

PEMU_API int pemu_file_path_remove(const char *path) {
  std::string directory;
  if (!zemta::system_path(path, directory)) return PEMU_ERR_FAIL;
  // Without O_NOFOLLOW a link given as the path itself is followed. Only the contents go; the
  // named directory stays.
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PEMU_ERR_FAIL;
  return remove_contents(fd) ? PEMU_OK : PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_directory_read(const char *path, pemu_file_directory *directory) {
  if (!directory) return PEMU_ERR_FAIL;
  // Only the first call looks at path. Later calls continue the open stream, until a close resets
  // the handle.
  if (!directory->handle) {
    std::string listed;
    if (!zemta::system_path(path, listed)) return PEMU_ERR_FAIL;
    directory->handle = ::opendir(listed.c_str());
    if (!directory->handle) return PEMU_ERR_FAIL;
  }
  DIR *listing = static_cast<DIR *>(directory->handle);
  while (const dirent *entry = ::readdir(listing)) {
    uint32_t type = listed_type(listing, entry);
    // Sockets, pipes, devices and broken links are passed over, while "." and ".." are reported as
    // directories.
    if (type == 0) continue;
    directory->type = type;
    size_t length = strnlen(entry->d_name, PEMU_FILE_NAME_SIZE - 1);
    std::memcpy(directory->name, entry->d_name, length);
    directory->name[length] = '\0';
    return PEMU_OK;
  }
  // The end of the listing and a read error give the same result. The stream stays open either
  // way, so the caller still has to close it.
  return PEMU_ERR_FAIL;
}

PEMU_API int pemu_file_directory_close(pemu_file_directory *directory) {
  if (!directory) return PEMU_ERR_ARGUMENT;
  if (directory->handle) ::closedir(static_cast<DIR *>(directory->handle));
  // The null handle makes a second close do nothing and lets the next read start a new listing.
  directory->handle = nullptr;
  return PEMU_OK;
}

PEMU_API int pemu_file_get_current_directory(char *buffer, uint32_t buffer_size) {
  if (!buffer || buffer_size == 0) return PEMU_ERR_FAIL;
  std::vector<char> current(PEMU_FILE_PATH_MAX + 1);
  if (!::getcwd(current.data(), current.size())) return PEMU_ERR_FAIL;
  size_t length = std::strlen(current.data());
  // The terminating zero needs room too: "/tmp" takes a buffer of 5. A smaller one is left
  // untouched.
  if (length + 1 > buffer_size) return PEMU_ERR_FAIL;
  std::memcpy(buffer, current.data(), length + 1);
  return PEMU_OK;
}

}  // extern "C"
