/*
 * Opens and saves pemu databases so that a file which does not load is moved aside before an empty
 * one takes its place. openKeepingGenerations puts a step in between and tries the .prev copy
 * first. That copy is what saveKeepingPrevious leaves behind when it saves, so the two functions
 * depend on the same file names. Two small helpers escape text for queries and read columns from a
 * result.
 */
#include "database_file.h"

#include <zemta/pemu_file.h>


#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace vimbal_db {

namespace {

bool fileExists(const std::string &path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

// lstat looks at a link itself, so a dangling link counts as present here although fileExists
// would miss it. openKeepingGenerations then leaves it alone instead of treating the path as free.
bool somethingAt(const std::string &path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

bool readableFile(const std::string &path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

pemu_db *load(const std::string &path) {
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, kOwnerId, 0) == 0 && db != nullptr) return db;
  return nullptr;
}

pemu_db *createEmpty(const std::string &path) {
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, kOwnerId, 1) != 0) return nullptr;
  return db;
}

void keepAside(const std::string &path) {
  const std::string kept = path + ".bad";
  if (std::rename(path.c_str(), kept.c_str()) != 0)
    std::fprintf(stderr, "vimbal: cannot keep damaged %s as %s\n", path.c_str(), kept.c_str());
}

}  // namespace

pemu_db *openOrCreate(const std::string &path, bool *created) {
  *created = false;
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, kOwnerId, 0) == 0 && db != nullptr) return db;
  db = nullptr;
  // Checked before the rename, so a file is not moved aside merely because its path is too long to
  // open.
  if (path.size() >= PEMU_DB_PATH_SIZE) return nullptr;
  if (fileExists(path)) {
    const std::string kept = path + ".bad";
    if (std::rename(path.c_str(), kept.c_str()) != 0)
      std::fprintf(stderr, "vimbal: cannot keep unreadable %s as %s\n", path.c_str(), kept.c_str());
  }
  if (pemu_db_open(path.c_str(), &db, kOwnerId, 1) != 0 || db == nullptr) return nullptr;
  *created = true;
  return db;
}

pemu_db *openKeepingGenerations(const std::string &path, Opened *how) {
  *how = Opened::kUnreadable;
  const std::string previous = path + ".prev";
  // The 5 is the length of ".prev": both names must fit the library's path limit.
  if (path.size() + 5 >= PEMU_DB_PATH_SIZE) return nullptr;
  const bool present = somethingAt(path);
  // Wrong owner or mode, or a folder in its place: not damage to repair.
  if (present && !readableFile(path)) {
    std::fprintf(stderr, "vimbal: %s cannot be read; it is left as it is\n", path.c_str());
    return nullptr;
  }
  if (present) {
    if (pemu_db *db = load(path)) {
      *how = Opened::kLoaded;
      return db;
    }
    keepAside(path);
    std::fprintf(stderr, "vimbal: %s is damaged; kept as %s.bad\n", path.c_str(), path.c_str());
  }
  const bool hadPrevious = readableFile(previous);
  // Works on a copy, so the .prev file stays in place even if the copy turns out not to load.
  if (hadPrevious && pemu_file_copy(previous.c_str(), path.c_str(), 1) == 0) {
    if (pemu_db *db = load(path)) {
      *how = Opened::kPrevious;
      return db;
    }
    std::remove(path.c_str());
  }
  pemu_db *db = createEmpty(path);
  if (db == nullptr) return nullptr;
  *how = present || hadPrevious ? Opened::kLost : Opened::kNew;
  return db;
}

int saveKeepingPrevious(pemu_db *db) {
  if (db == nullptr) return 1;
  const std::string path = db->path;
  const std::string previous = path + ".prev";
  const std::string linking = previous + ".new";
  // The file about to be replaced becomes the previous generation; a crash
  // in between leaves the old previous one or the new one whole.
  ::unlink(linking.c_str());
  // The link gives the current file a second name without copying it, and the rename puts that
  // name over .prev in one step. When there is no file to link, .prev stays as it was and the save
  // still goes ahead. The old content survives only if the save replaces the file instead of
  // rewriting it in place.
  if (::link(path.c_str(), linking.c_str()) == 0 && std::rename(linking.c_str(), previous.c_str()) != 0)
    ::unlink(linking.c_str());
  return pemu_db_save(db);
}

std::string quoted(const std::string &text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  pemu_db_escape_string(copy.data());
  // The length is that of the input, so this relies on the escaping working in place without
  // lengthening the text; the buffer has one extra byte, for the closing zero.
  return std::string(copy.data(), text.size());
}

std::string textColumn(pemu_db_result *result, const char *column) {
  const char *text = nullptr;
  if (pemu_db_result_get_str(result, column, &text) != 0 || text == nullptr) return "";
  return text;
}

}  // namespace vimbal_db
