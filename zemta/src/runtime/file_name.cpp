// Repair of file and path names, and path joining.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "runtime/file_path.h"
#include "zemta/pemu_file.h"

namespace {

// Characters no name may hold on any file system the data may travel to.
bool is_refused_character(unsigned char c) {
  // This test also catches 0, for which strchr would find the terminator of its list. Bytes from
  // 0x80 up pass, so UTF-8 names stay intact.
  if (c < 0x20 || c == 0x7F) return true;
  return std::strchr("*?\"<>|%#$,;&", c) != nullptr;
}

char repaired_in_path(const char *text, size_t index) {
  unsigned char c = static_cast<unsigned char>(text[index]);
  if (c == '\\') return '/';
  // A colon is kept only as the second character, where a drive letter has it: "C:\a:b" becomes
  // "C:/a_b".
  if (c == ':') return index == 1 ? ':' : '_';
  if (is_refused_character(c)) return '_';
  return static_cast<char>(c);
}

char repaired_in_name(unsigned char c) {
  // A name is a single component, so separators are replaced as well: "a/b:c" becomes "a_b_c".
  if (c == '\\' || c == '/' || c == ':' || is_refused_character(c)) return '_';
  return static_cast<char>(c);
}

bool copy_checked(const char *path, std::string &out) {
  if (!path || !*path) return false;
  // Looking one byte past the limit tells a path of exactly PEMU_FILE_PATH_MAX bytes, which is
  // accepted, from a longer one without scanning all of it.
  size_t length = strnlen(path, PEMU_FILE_PATH_MAX + 1);
  if (length > PEMU_FILE_PATH_MAX) return false;
  out.assign(path, length);
  return true;
}

// Guards g_given_directories, which may be replaced while another thread repairs a path.
std::mutex g_given_lock;
std::vector<std::string> g_given_directories;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Length of the given directory that path lies in (0 for none).
size_t given_prefix_length(const char *path, size_t length) {
  std::lock_guard<std::mutex> lock(g_given_lock);
  size_t longest = 0;
  for (const std::string &directory : g_given_directories) {
    size_t size = directory.size();
    // Entries no longer than the best match are skipped, so the deepest given directory wins
    // whatever the order of the list.
    if (size > length || size <= longest || std::memcmp(path, directory.data(), size) != 0) continue;
    // The match must end at a component boundary: "/data" covers "/data" and "/data/x" but not
    // "/database".
    if (size == length || is_separator(path[size])) longest = size;
  }
  return longest;
}

// Appends text to buffer at *used, cutting it to what fits; false when cut.
bool append_cut(char *buffer, uint32_t buffer_size, size_t *used, const char *text) {
  // One byte is kept for the terminating zero. *used stays at or below buffer_size - 1, so this
  // cannot wrap; a buffer of 8 with 5 used has room for 2.
  size_t room = buffer_size - 1 - *used;
  size_t length = std::strlen(text);
  size_t taken = length < room ? length : room;
  std::memcpy(buffer + *used, text, taken);
  *used += taken;
  buffer[*used] = '\0';
  return taken == length;
}

}  // namespace

namespace zemta {

bool system_path(const char *path, std::string &out) {
  if (!copy_checked(path, out)) return false;
  // Other characters stay as they are, so names that repaired_path would alter can still be
  // reached.
  for (char &c : out)
    if (c == '\\') c = '/';
  return true;
}

bool repaired_path(const char *path, std::string &out) {
  if (!copy_checked(path, out)) return false;
  // copy_checked has refused the empty path, so a first character exists. Repair swaps one byte
  // for one byte, and the length stays the same.
  repair_path_in_place(&out[0], out.size());
  return true;
}

void repair_path_in_place(char *path, size_t length) {
  length = strnlen(path, length);
  // Starts behind the given directory but passes the index within the whole path, on which the
  // colon rule depends.
  for (size_t i = given_prefix_length(path, length); i < length; ++i) path[i] = repaired_in_path(path, i);
}

void set_given_directories(const std::vector<std::string> &directories) {
  // Built before the lock is taken, so the lock covers only the swap. The old list is freed after
  // the lock is released.
  std::vector<std::string> kept;
  for (std::string directory : directories) {
    while (directory.size() > 1 && is_separator(directory.back())) directory.pop_back();
    // Trailing separators are gone by now: "/data/" is stored as "/data", because
    // given_prefix_length expects the separator right after the match. Empty and one-character
    // entries, the root among them, are dropped.
    if (directory.size() > 1) kept.push_back(directory);
  }
  std::lock_guard<std::mutex> lock(g_given_lock);
  g_given_directories.swap(kept);
}

}  // namespace zemta

extern "C" {

PEMU_API int pemu_file_legalize_filename(char *text, uint32_t length, int path_mode) {
  if (!text) return PEMU_ERR_ARGUMENT;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i) {
    // Given directories are not looked up here, so path mode repairs the text from its first
    // character.
    text[i] = path_mode == 1 ? repaired_in_path(text, i)
                             : repaired_in_name(static_cast<unsigned char>(text[i]));
  }
  return PEMU_OK;
}

PEMU_API int pemu_file_legalize_pathname(char *text, uint32_t length) {
  if (!text) return PEMU_ERR_ARGUMENT;
  for (size_t i = 0; i < length && text[i] != '\0'; ++i)
    if (text[i] == '\\') text[i] = '/';
  return PEMU_OK;
}

PEMU_API int pemu_file_is_legal_filename(const char *name) {
  if (!name) return PEMU_ERR_FAIL;
  return std::strpbrk(name, ":*?\"<> %#$,;&") ? PEMU_ERR_FAIL : PEMU_OK;
}

PEMU_API int pemu_file_path_join(char *buffer, uint32_t buffer_size, const char *first, ...) {
  if (!first) return PEMU_ERR_FAIL;
  if (!buffer || buffer_size == 0) return PEMU_ERR_ARGUMENT;
  size_t used = 0;
  buffer[0] = '\0';
  bool whole = append_cut(buffer, buffer_size, &used, first);
  va_list components;
  va_start(components, first);
  // The argument list must end with a null pointer of type const char *, or the loop reads past
  // it.
  for (const char *component = va_arg(components, const char *); component;
       component = va_arg(components, const char *)) {
    // A separator goes before each component without looking at what is there, so "a/" and "b"
    // give "a//b". With a buffer of 8, "data" and "file" give "data/fi" and PEMU_ERR_TOO_BIG.
    whole = append_cut(buffer, buffer_size, &used, "/") && whole;
    whole = append_cut(buffer, buffer_size, &used, component) && whole;
  }
  va_end(components);
  return whole ? PEMU_OK : PEMU_ERR_TOO_BIG;
}

}  // extern "C"
