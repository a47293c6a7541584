// The resource cache reads its database at start and names its files after
// addresses from outside. Each input is used three ways: as a database file
// image, as the texts of one stored row (which must come back whole), and
// as an address whose cache file name must stay a single, recognisable name.
#include "vimbal/resource_loader.h"

#include <zemta/pemu_db.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const kFolder = "/nonexistent-fuzz-folder/resources";

pemu_db *emptyDatabase() {
  pemu_db *db = nullptr;
  if (pemu_db_open("/nonexistent-fuzz-folder/cerl_db.dat", &db, 1, 1) != 0) return nullptr;
  return db;
}

std::string quoted(const std::string &text) {
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  pemu_db_escape_string(copy.data());
  return std::string(copy.data());
}

void readFileImage(const uint8_t *data, size_t size) {
  pemu_db *db = emptyDatabase();
  if (db == nullptr) return;
  if (pemu_db_load_storage_buffer(db, data, size, 1) == 0) {
    std::vector<CeResourceLoader::StoredRow> accepted;
    std::vector<std::string> dropped;
    CeResourceLoader::readStoredRows(db, kFolder, &accepted, &dropped);
    // Nothing exists below the folder, so no row can name a cache file.
    if (!accepted.empty()) std::abort();
  }
  pemu_db_close(db);
}

void storeAndReadRow(const std::string &url, const std::string &path) {
  pemu_db *db = emptyDatabase();
  if (db == nullptr) return;
  pemu_db_result *result = nullptr;
  pemu_db_execute(db,
                  "CREATE TABLE resource (isLocal INTEGER,path TEXT,url TEXT,isDownloaded INTEGER,"
                  "cachePolicy INTEGER,resourceType INTEGER);",
                  &result);
  pemu_db_result_free(result);
  result = nullptr;
  const std::string statement =
      "INSERT INTO resource ( url, path, resourceType, cachePolicy, isDownloaded, isLocal ) VALUES ('" + quoted(url) +
      "', '" + quoted(path) + "', '0', '2', '1', '0' );";
  const bool inserted = pemu_db_execute(db, statement.c_str(), &result) == 0;
  pemu_db_result_free(result);
  std::vector<CeResourceLoader::StoredRow> accepted;
  std::vector<std::string> dropped;
  CeResourceLoader::readStoredRows(db, kFolder, &accepted, &dropped);
  // An escaped text can neither break the statement nor add rows, and it
  // comes back as it went in.
  if (!inserted || !accepted.empty() || dropped.size() != 1) std::abort();
  if (url.find('\xff') == std::string::npos && dropped[0] != url) std::abort();
  pemu_db_close(db);
}

void nameFile(const std::string &url) {
  // An empty address has no resource, so no file.
  if (url.empty()) return;
  const std::string name = CeResourceLoader::cacheFileName(url);
  if (name.size() > 255 || name.find('/') != std::string::npos || !CeResourceLoader::isCacheFileName(name))
    std::abort();
  if (CeResourceLoader::cacheFileName(url) != name) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  readFileImage(data, size);
  std::string text(reinterpret_cast<const char *>(data), size);
  nameFile(text);
  // Texts of the database end at a zero byte.
  text = text.substr(0, text.find('\0'));
  const size_t split = text.find('\n');
  storeAndReadRow(text.substr(0, split), split == std::string::npos ? std::string() : text.substr(split + 1));
  CeResourceLoader::isCacheFileName(text);
  return 0;
}
