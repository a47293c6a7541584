/*
 * Keeps OAuth service parameters, users and the tokens of user and service pairs in one database
 * file per store. Operations build SQL from a record, look rows up and let the row count choose
 * the next step: 0 inserts, 1 updates or reads, anything else is refused. Statements change the
 * open database, and save then writes it to the file, so writing operations end with save. load,
 * store and the clear operations open the file themselves, while synchronize and writeTokens need
 * it open already. The store's lock is taken again in nested calls such as open and path, so it
 * must be re-entrant.
 */
#include "oauth_token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zemta/pemu_file.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "sql_format.h"

namespace vimbal_internal {

namespace {

// No table declares a unique id, so one row per user, service or pair holds only because a lookup
// comes before each insert. user_service_id holds the result of pairKey.
const char *const kSchema[] = {
    "CREATE TABLE user (id UNSIGNED INTEGER AUTOINCREMENT,user_id TEXT);",
    "CREATE TABLE service (id UNSIGNED INTEGER AUTOINCREMENT,service_id TEXT,request_token_uri TEXT,"
    "authorize_token_uri TEXT,access_token_uri TEXT,consumer_key TEXT,consumer_secret TEXT);",
    "CREATE TABLE user_service_ref (user_service_id TEXT,user_id TEXT,service_id TEXT,token_key TEXT,"
    "token_secret TEXT,state INTEGER);",
};

// A value ready to stand between single quotes.
std::string quoted(const std::string &value) {
  std::string text = value;
  pemu_db_escape_string(&text[0]);
  return text;
}

// The pointer lives as long as its string. In calls like q(quoted(x)) the temporary lasts until
// the full expression ends, so sqlFormat can read it, but the pointer must not be kept in a
// variable.
const char *q(const std::string &escaped) { return escaped.c_str(); }

// Gives an empty string for a null column, so callers can compare and copy without a null check.
std::string columnText(pemu_db_result *row, const char *column) {
  const char *text = "";
  pemu_db_result_get_str(row, column, &text);
  return text != nullptr ? text : "";
}

// A copy of one user_service_ref row, which stays usable after the result set it came from is
// freed.
struct StoredPair {
  std::string key, userId, serviceId, tokenKey, tokenSecret;
  int32_t state;
};

}  // namespace

// One lookup's result set, freed when it goes.
struct OauthTokenStore::Lookup {
  pemu_db_result *result = nullptr;
  ~Lookup() { reset(); }
  // Clears the pointer after freeing, so an early reset followed by the destructor does not free
  // the result twice.
  void reset() {
    if (result != nullptr) pemu_db_result_free(result);
    result = nullptr;
  }
};

namespace {

// Guards the list of stores. closeAll takes this lock first and each store's own lock second, so
// code that holds a store's lock must not wait for this one.
std::mutex storesLock;

std::vector<OauthTokenStore *> &allStores() {
  // The vector is never deleted, so a store with static lifetime can still take itself off the
  // list while the process exits.
  static std::vector<OauthTokenStore *> *stores = new std::vector<OauthTokenStore *>;
  return *stores;
}

}  // namespace

OauthTokenStore::OauthTokenStore(const std::string &fileName) : fileName_(fileName) {
  std::lock_guard<std::mutex> hold(storesLock);
  allStores().push_back(this);
}

OauthTokenStore::~OauthTokenStore() {
  {
    // The store leaves the list before its database is closed, so closeAll cannot reach a store
    // that is half destroyed.
    std::lock_guard<std::mutex> hold(storesLock);
    std::vector<OauthTokenStore *> &stores = allStores();
    stores.erase(std::remove(stores.begin(), stores.end(), this), stores.end());
  }
  if (db_ != nullptr) pemu_db_close(db_);
}

void OauthTokenStore::setDataDir(const std::string &directory) {
  CeMutexLocker hold(lock_);
  // Closing is needed because an open database still belongs to the old folder. The same folder
  // again leaves it open.
  if (directory != directory_) close();
  directory_ = directory;
}

void OauthTokenStore::close() {
  CeMutexLocker hold(lock_);
  if (db_ != nullptr) pemu_db_close(db_);
  // A null db_ is what marks the store as closed; open relies on it to decide whether there is
  // work to do.
  db_ = nullptr;
}

void OauthTokenStore::closeAll() {
  std::lock_guard<std::mutex> hold(storesLock);
  for (OauthTokenStore *store : allStores()) store->close();
}

// Empty when the joined path does not fit: a cut one would name another file.
std::string OauthTokenStore::path() {
  // The join reports a path that does not fit, and the empty string then makes open fail before it
  // touches the disk.
  CeMutexLocker hold(lock_);
  char buffer[PEMU_FILE_PATH_MAX + 1];
  if (pemu_file_path_join(buffer, sizeof buffer, directory_.c_str(), fileName_.c_str(),
                          static_cast<const char *>(nullptr)) != 0)
    return std::string();
  pemu_file_legalize_filename(buffer, sizeof buffer, 1);
  return buffer;
}

// The length marks where the user id ends. User "ab" with service "c" gives "2:abc" and user "a"
// with service "bc" gives "1:abc", while plain joining would give "abc" for both.
std::string OauthTokenStore::pairKey(const std::string &userId, const std::string &serviceId) {
  return std::to_string(userId.size()) + ":" + userId + serviceId;
}

// Needs an open database. With a result pointer the caller owns the result set and must free it;
// without one, whatever the statement returns is freed here.
bool OauthTokenStore::execute(const std::string &statement, pemu_db_result **result) {
  pemu_db_result *ignored = nullptr;
  const bool ok = pemu_db_execute(db_, statement.c_str(), result != nullptr ? result : &ignored) == 0;
  if (ignored != nullptr) pemu_db_result_free(ignored);
  return ok;
}

// The file holds secrets: only its owner may read it.
bool OauthTokenStore::save() {
  // The outcome is kept before the mode is set again, so the return value speaks of the save
  // alone.
  const bool saved = pemu_db_save(db_) == 0;
  ::chmod(db_->path, 0600);
  return saved;
}

// An empty file only its owner may read: every save's temporary file takes
// its mode from the database file, so no byte is ever readable by others.
static bool createPrivateFile(const std::string &file) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The mode
  // given here counts only for a file that is created now.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Sets the mode of a file that existed before, which open leaves as it was.
  const bool ok = ::fchmod(fd, 0600) == 0;
  // close stands first in the condition so that the descriptor is released even when fchmod
  // failed.
  return ::close(fd) == 0 && ok;
}

// Does nothing when already open. Otherwise it tries the existing file first and, unless openOnly
// is set, falls back to a new database with fresh tables.
bool OauthTokenStore::open(bool openOnly) {
  CeMutexLocker hold(lock_);
  if (db_ != nullptr) return true;
  const std::string file = path();
  if (file.empty()) return false;
  if (pemu_db_open(file.c_str(), &db_, 1, 0) == 0) {
    ::chmod(file.c_str(), 0600);
    return true;
  }
  // Resets whatever the failed attempt left in db_, since a non-null value would pass for an open
  // store.
  db_ = nullptr;
  if (openOnly) return false;
  // createPrivateFile truncates what stood at the path, so an unreadable database is replaced by
  // an empty one. It runs only once the second open has succeeded.
  if (pemu_db_open(file.c_str(), &db_, 1, 1) != 0 || !createPrivateFile(file)) {
    if (db_ != nullptr) pemu_db_close(db_);
    db_ = nullptr;
    return false;
  }
  // The tables must exist before the first lookup, and the save puts them into the file at once.
  for (const char *statement : kSchema) execute(statement);
  save();
  return true;
}

// Row count of the lookup, or -1 when it failed.
static int rowCount(pemu_db_result *result) {
  uint32_t count = 0;
  // A statement that succeeded without a result set counts as no rows.
  if (result == nullptr) return 0;
  if (pemu_db_result_num_rows(result, &count) != 0) return -1;
  // Moves to the first row, so callers can read columns straight away. A loop over all rows must
  // therefore read first and advance afterwards.
  if (count > 0) pemu_db_result_next_row(result);
  return static_cast<int>(count);
}

// Gives the number of rows with this service id, or -1 on failure. The result stays in lookup, on
// its first row, until the next reset.
int OauthTokenStore::lookupService(const OauthRecord &record, Lookup *lookup) {
  lookup->reset();
  if (!execute(sqlFormat("SELECT * FROM service WHERE service.service_id = '%s';", q(quoted(record.serviceId))),
               &lookup->result))
    return -1;
  return rowCount(lookup->result);
}

int OauthTokenStore::lookupUser(const OauthRecord &record, Lookup *lookup) {
  lookup->reset();
  if (!execute(sqlFormat("SELECT * FROM user WHERE user.user_id = '%s';", q(quoted(record.userId))), &lookup->result))
    return -1;
  return rowCount(lookup->result);
}

// Looks under the current key and, if nothing is there, lets adoptOldPairKey convert a row and
// looks once more. This makes a lookup able to write to the database.
int OauthTokenStore::lookupPair(const OauthRecord &record, Lookup *lookup) {
  const std::string select = "SELECT * FROM user_service_ref WHERE user_service_ref.user_service_id = '%s';";
  const std::string key = quoted(pairKey(record.userId, record.serviceId));
  for (int attempt = 0; attempt < 2; ++attempt) {
    lookup->reset();
    if (!execute(sqlFormat(select.c_str(), q(key)), &lookup->result)) return -1;
    const int rows = rowCount(lookup->result);
    // Rows found, a failure, or the second attempt end the search; only an empty first attempt
    // goes on to the old key.
    if (rows != 0 || attempt == 1) return rows;
    lookup->reset();
    adoptOldPairKey(record);
  }
  return -1;
}

// Rows written under the old key (user id and service id run together) are
// taken over only when their own columns name this very pair; rows of other
// pairs that shared the old key stay as they are.
void OauthTokenStore::adoptOldPairKey(const OauthRecord &record) {
  // For user "ab" and service "c" this is "abc", which user "a" with service "bc" also produced.
  const std::string oldKey = record.userId + record.serviceId;
  Lookup lookup;
  if (!execute(sqlFormat("SELECT * FROM user_service_ref WHERE user_service_ref.user_service_id = '%s';",
                       q(quoted(oldKey))),
               &lookup.result) ||
      rowCount(lookup.result) <= 0)
    return;
  std::vector<StoredPair> rows;
  int matching = 0;
  // rowCount already stands on the first row, so the body runs before the first advance. Starting
  // with next_row would skip that row.
  do {
    StoredPair row{oldKey, columnText(lookup.result, "user_id"), columnText(lookup.result, "service_id"),
                   columnText(lookup.result, "token_key"), columnText(lookup.result, "token_secret"), 0};
    pemu_db_result_get_int(lookup.result, "state", &row.state);
    if (row.userId == record.userId && row.serviceId == record.serviceId) {
      row.key = pairKey(record.userId, record.serviceId);
      ++matching;
    }
    rows.push_back(row);
  } while (pemu_db_result_next_row(lookup.result) == 0);
  lookup.reset();
  // With no row of this pair there is nothing to adopt, and with several it is unclear which
  // tokens hold, so the table stays untouched.
  if (matching != 1) return;
  // The delete matches all rows under the shared key, those of other pairs too. That is why all of
  // them were copied: each is inserted again, and only the matching one carries the new key.
  execute(sqlFormat("DELETE FROM user_service_ref WHERE user_service_ref.user_service_id = '%s';", q(quoted(oldKey))));
  for (const StoredPair &row : rows)
    execute(sqlFormat("INSERT INTO user_service_ref ( user_service_id, user_id, service_id, token_key, token_secret, "
                    "state) VALUES ('%s', '%s', '%s', '%s', '%s', '%d');",
                    q(quoted(row.key)), q(quoted(row.userId)), q(quoted(row.serviceId)), q(quoted(row.tokenKey)),
                    q(quoted(row.tokenSecret)), row.state));
}

// The row must come from a lookup by service id, which is why the id itself is not compared. One
// differing parameter is enough.
bool OauthTokenStore::serviceDiffers(pemu_db_result *row, const OauthRecord &record) {
  return columnText(row, "request_token_uri") != record.requestTokenUri ||
         columnText(row, "authorize_token_uri") != record.authorizeTokenUri ||
         columnText(row, "consumer_key") != record.consumerKey ||
         columnText(row, "consumer_secret") != record.consumerSecret ||
         columnText(row, "access_token_uri") != record.accessTokenUri;
}

// Overwrites the record's tokens and state; the state becomes 0 if the column gives no value.
void OauthTokenStore::readTokens(pemu_db_result *row, OauthRecord *record) {
  record->tokenKey = columnText(row, "token_key");
  record->tokenSecret = columnText(row, "token_secret");
  int32_t state = 0;
  pemu_db_result_get_int(row, "state", &state);
  record->state = state;
}

void OauthTokenStore::updateService(const OauthRecord &r) {
  execute(sqlFormat("UPDATE service SET request_token_uri = '%s', authorize_token_uri = '%s', access_token_uri = '%s', "
                  "consumer_key = '%s', consumer_secret = '%s' WHERE service.service_id = '%s';",
                  q(quoted(r.requestTokenUri)), q(quoted(r.authorizeTokenUri)), q(quoted(r.accessTokenUri)),
                  q(quoted(r.consumerKey)), q(quoted(r.consumerSecret)), q(quoted(r.serviceId))));
}

void OauthTokenStore::insertService(const OauthRecord &r) {
  execute(sqlFormat("INSERT INTO service ( service_id, access_token_uri, request_token_uri, authorize_token_uri, "
                  "consumer_key, consumer_secret) VALUES ('%s', '%s', '%s', '%s', '%s', '%s');",
                  q(quoted(r.serviceId)), q(quoted(r.accessTokenUri)), q(quoted(r.requestTokenUri)),
                  q(quoted(r.authorizeTokenUri)), q(quoted(r.consumerKey)), q(quoted(r.consumerSecret))));
}

// Finds the row by the current pair key only, so a row under the old key has to be adopted by
// lookupPair beforehand.
void OauthTokenStore::updatePair(const OauthRecord &r) {
  execute(sqlFormat("UPDATE user_service_ref SET user_id = '%s', service_id = '%s', token_key = '%s', "
                  "token_secret = '%s', state = '%d' WHERE user_service_ref.user_service_id = '%s';",
                  q(quoted(r.userId)), q(quoted(r.serviceId)), q(quoted(r.tokenKey)), q(quoted(r.tokenSecret)),
                  r.state, q(quoted(pairKey(r.userId, r.serviceId)))));
}

void OauthTokenStore::insertPair(const OauthRecord &r) {
  execute(sqlFormat("INSERT INTO user_service_ref ( user_service_id, user_id, service_id, token_key, token_secret, "
                  "state) VALUES ('%s', '%s', '%s', '%s', '%s', '%d');",
                  q(quoted(pairKey(r.userId, r.serviceId))), q(quoted(r.userId)), q(quoted(r.serviceId)),
                  q(quoted(r.tokenKey)), q(quoted(r.tokenSecret)), r.state));
}

void OauthTokenStore::insertUser(const OauthRecord &r) {
  execute(sqlFormat("INSERT INTO user (user_id) VALUES ('%s');", q(quoted(r.userId))));
}

// Returns false at once when the file is not open. The steps run in the order service, pair, user,
// and a failed step skips the later ones.
bool OauthTokenStore::synchronize(OauthRecord *record) {
  CeMutexLocker hold(lock_);
  if (db_ == nullptr) return false;
  Lookup lookup;
  bool ok = true, serviceChanged = false;
  const int services = lookupService(*record, &lookup);
  if (services == 1) {
    if (serviceDiffers(lookup.result, *record)) {
      // The row is no longer needed after the comparison, so its result is freed before the update
      // runs.
      lookup.reset();
      updateService(*record);
      serviceChanged = true;
    }
  } else if (services == 0) {
    insertService(*record);
  } else {
    ok = false;
  }
  if (ok) {
    const int pairs = lookupPair(*record, &lookup);
    if (pairs == 1) {
      // Tokens stored for the old parameters are replaced by the record's own. A service that was
      // only just inserted does not count as changed, so an existing pair row is still read.
      if (serviceChanged) {
        lookup.reset();
        updatePair(*record);
      } else {
        readTokens(lookup.result, record);
      }
    } else if (pairs == 0) {
      insertPair(*record);
    } else {
      ok = false;
    }
  }
  if (ok) {
    const int users = lookupUser(*record, &lookup);
    if (users == 0)
      insertUser(*record);
    else if (users != 1)
      ok = false;
  }
  lookup.reset();
  // Saves after a failed step as well, so changes made by earlier steps are kept although the
  // caller gets false.
  save();
  return ok;
}

// Opens without creating, so a missing file stays missing. The record is modified only when the
// result is true.
bool OauthTokenStore::load(OauthRecord *record) {
  CeMutexLocker hold(lock_);
  if (!open(true)) return false;
  Lookup lookup;
  if (lookupService(*record, &lookup) != 1) return false;
  if (serviceDiffers(lookup.result, *record)) {
    lookup.reset();
    updateService(*record);
    updatePair(*record);
    save();
    return false;
  }
  if (lookupPair(*record, &lookup) != 1) return false;
  readTokens(lookup.result, record);
  return true;
}

// The record wins here: existing rows are overwritten and missing ones added, and nothing is read
// back.
bool OauthTokenStore::store(const OauthRecord &record) {
  CeMutexLocker hold(lock_);
  if (!open(false)) return false;
  Lookup lookup;
  bool ok = true;
  const int services = lookupService(record, &lookup);
  // Only the count matters from here on, so the result is freed before the table is written.
  lookup.reset();
  if (services == 1)
    updateService(record);
  else if (services == 0)
    insertService(record);
  else
    ok = false;
  if (ok) {
    // Also adopts a row under the old key, so the update below finds it instead of a second row
    // being inserted.
    const int pairs = lookupPair(record, &lookup);
    lookup.reset();
    if (pairs == 1)
      updatePair(record);
    else if (pairs == 0)
      insertPair(record);
    else
      ok = false;
  }
  if (ok) {
    const int users = lookupUser(record, &lookup);
    lookup.reset();
    if (users == 0)
      insertUser(record);
    else if (users != 1)
      ok = false;
  }
  save();
  return ok;
}

// Changes an existing pair row only. With the file closed or no row under the current key nothing
// is written, so the pair must have been stored or synchronized before.
void OauthTokenStore::writeTokens(const OauthRecord &r) {
  CeMutexLocker hold(lock_);
  if (db_ == nullptr) return;
  execute(sqlFormat("UPDATE user_service_ref SET token_key = '%s', token_secret = '%s', state = '%d' WHERE "
                  "user_service_ref.user_service_id = '%s';",
                  q(quoted(r.tokenKey)), q(quoted(r.tokenSecret)), r.state,
                  q(quoted(pairKey(r.userId, r.serviceId)))));
  save();
}

// Pair rows go too, since they hold the users' tokens; the service parameters stay. A missing file
// is not created just to be emptied.
void OauthTokenStore::clearAllUsers() {
  CeMutexLocker hold(lock_);
  if (!open(true)) return;
  execute("DELETE FROM user_service_ref;");
  execute("DELETE FROM user;");
  save();
}

// Pair rows go with the services they refer to, while the user rows stay.
void OauthTokenStore::clearAllServices() {
  CeMutexLocker hold(lock_);
  if (!open(true)) return;
  execute("DELETE FROM user_service_ref;");
  execute("DELETE FROM service;");
  save();
}

void OauthTokenStore::clearAll() {
  CeMutexLocker hold(lock_);
  if (!open(true)) return;
  execute("DELETE FROM *;");
  save();
}

// Matches the user_id column rather than the pair key, so rows under the old key are removed as
// well.
void OauthTokenStore::clearUser(const std::string &userId) {
  CeMutexLocker hold(lock_);
  if (!open(true)) return;
  const std::string id = quoted(userId);
  execute(sqlFormat("DELETE FROM user_service_ref WHERE user_service_ref.user_id='%s';", q(id)));
  execute(sqlFormat("DELETE FROM user WHERE user.user_id='%s';", q(id)));
  save();
}

// Removes the service and the tokens held for it by column, whatever form the pair key has; the
// users stay.
void OauthTokenStore::clearService(const std::string &serviceId) {
  CeMutexLocker hold(lock_);
  if (!open(true)) return;
  const std::string id = quoted(serviceId);
  execute(sqlFormat("DELETE FROM user_service_ref WHERE user_service_ref.service_id='%s';", q(id)));
  execute(sqlFormat("DELETE FROM service WHERE service.service_id='%s';", q(id)));
  save();
}

void OauthTokenStore::clearUserService(const std::string &userId, const std::string &serviceId) {
  CeMutexLocker hold(lock_);
  if (!open(true)) return;
  OauthRecord record;
  record.userId = userId;
  record.serviceId = serviceId;
  // A row under the old key of this pair goes as well.
  Lookup lookup;
  // Called for its side effect of moving the old row to the current key; the count is not used.
  lookupPair(record, &lookup);
  lookup.reset();
  execute(sqlFormat("DELETE FROM user_service_ref WHERE user_service_ref.user_service_id='%s';",
                  q(quoted(pairKey(userId, serviceId)))));
  save();
}

}  // namespace vimbal_internal
