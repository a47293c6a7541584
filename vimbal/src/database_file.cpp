#include "database_file.h"


#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace vimbal_db {

namespace {

bool fileExists(const std::string &path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

pemu_db *openOrCreate(const std::string &path, bool *created) {
  *created = false;
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, kOwnerId, 0) == 0 && db != nullptr) return db;
  db = nullptr;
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

std::string quoted(const std::string &text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  pemu_db_escape_string(copy.data());
  return std::string(copy.data(), text.size());
}

std::string textColumn(pemu_db_result *result, const char *column) {
  const char *text = nullptr;
  if (pemu_db_result_get_str(result, column, &text) != 0 || text == nullptr) return "";
  return text;
}

}  // namespace vimbal_db
