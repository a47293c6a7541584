// Folders, plug-in copies and a second look into the engine's databases
// for the engine tests.
#ifndef VIMBAL_TESTS_ENGINE_FIXTURES_H
#define VIMBAL_TESTS_ENGINE_FIXTURES_H

#include "scratch_folder.h"

#include <zemta/pemu_db.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

// A library folder and a data folder under one scratch folder.
class EngineFolders {
 public:
  explicit EngineFolders(const std::string &libraryName = "lib", const std::string &dataName = "data")
      : library(root.path(libraryName)), data(root.path(dataName)) {
    ::mkdir(library.c_str(), 0755);
    ::mkdir(data.c_str(), 0755);
  }

  // Copies a built plug-in into the library folder under the name.
  void install(const char *built, const std::string &name) const {
    std::ifstream in(built, std::ios::binary);
    std::ofstream out(library + "/" + name, std::ios::binary);
    out << in.rdbuf();
  }

  std::string dataFile(const std::string &name) const { return data + "/" + name; }

  ScratchFolder root;
  std::string library;
  std::string data;
};

// The rows of a table as (first, second) texts of the two named columns,
// read through a handle of its own; false when the file or table is not
// there.
inline bool readRows(const std::string &path, const char *table, const char *first, const char *second,
                     std::vector<std::pair<std::string, std::string>> *rows) {
  rows->clear();
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, 1, 0) != 0) return false;
  pemu_db_result *result = nullptr;
  const bool found = pemu_db_executef(db, "SELECT * FROM %s;", &result, table) == 0;
  while (found && pemu_db_result_next_row(result) == 0) {
    const char *a = "";
    const char *b = "";
    pemu_db_result_get_str(result, first, &a);
    pemu_db_result_get_str(result, second, &b);
    rows->emplace_back(a, b);
  }
  pemu_db_result_free(result);
  pemu_db_close(db);
  return found;
}

inline bool fileExists(const std::string &path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

#endif
