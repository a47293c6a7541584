// Providers of the client API and of the plug-ins.
#include "manager/providers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "manager/interface_registry.h"
#include "manager/manager_state.h"
#include "manager/system_database.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_string.h"
#include "zemta/pemu_task.h"

namespace zemta::manager {

namespace {

// The attribute name behind ZEMTA_PROVIDER_PROPERTY_CHAR_ENCODING.
constexpr const char *kCharEncodingAttribute = "ZEMTA_PROPERTY_CHAR_ENCODING";
// Marks a provider whose scan has not ended yet.
constexpr const char *kUnfinishedAttribute = "ZEMTA_DISCOVERY_UNFINISHED";

// The providers a running discovery replaces and those it made so far.
struct Replacement {
  // True from begin_replacement until finish_replacement or abandon_replacement takes the record.
  bool running = false;
  // Providers from before the scan. While it runs both provider listings leave them out, though
  // their rows and files still exist.
  std::vector<uint32_t> held;
  // Providers added by the scan, noted only when there is something in held to replace.
  std::vector<uint32_t> scanned;
};

// pemu_manager_add_provider takes this lock while it holds system_db_lock. Code that holds this
// one must therefore not ask for the database lock, or the two could wait for each other.
std::mutex g_replacement_lock;
Replacement g_replacement;

bool is_held(uint32_t provider_id) {
  std::lock_guard<std::mutex> hold(g_replacement_lock);
  const std::vector<uint32_t> &held = g_replacement.held;
  return g_replacement.running && std::find(held.begin(), held.end(), provider_id) != held.end();
}

// Copies and resets the record under one lock, so only one caller gets the ids. The callers then
// work on the copy with the lock released, which lets them take the database lock.
Replacement take_replacement() {
  std::lock_guard<std::mutex> hold(g_replacement_lock);
  Replacement ended = g_replacement;
  g_replacement = Replacement{};
  return ended;
}

// True when the new provider must carry the mark: it replaces others.
bool note_scanned(uint32_t provider_id) {
  // With nothing held there is no older set to fall back on, so the providers of such a scan go
  // unmarked and stay even when it is cut short.
  std::lock_guard<std::mutex> hold(g_replacement_lock);
  if (!g_replacement.running || g_replacement.held.empty()) return false;
  g_replacement.scanned.push_back(provider_id);
  return true;
}

// Guards the list of databases that are no longer current or mounted but are still open.
// release_provider_databases closes them.
std::mutex g_retired_lock;
std::vector<pemu_db *> g_retired_databases;

// Raised with every status write, so a deactivation waits for the answer
// instead of polling for it.
std::mutex g_status_lock;
std::condition_variable g_status_written;
// Counts writes instead of flagging them, so several waiters can each compare it with the value
// they saw, and none has to reset it.
uint64_t g_status_round = 0;

uint64_t status_round() {
  std::lock_guard<std::mutex> hold(g_status_lock);
  return g_status_round;
}

void announce_status_write() {
  {
    // The count changes under the lock. Otherwise a waiter that has just tested the old count, but
    // does not sleep yet, would miss the notification.
    std::lock_guard<std::mutex> hold(g_status_lock);
    ++g_status_round;
  }
  g_status_written.notify_all();
}

// False when the deadline passed with no status write after `seen`.
bool wait_for_status_write(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> hold(g_status_lock);
  // The predicate is tested before sleeping, so a write since `seen` was read ends the wait at
  // once. It also sends wake-ups without a new write back to sleep.
  return g_status_written.wait_until(hold, deadline, [seen] { return g_status_round != seen; });
}

// A copy of outside text that may stand inside a quoted SQL literal.
std::string escaped(const char *text) {
  // Null becomes an empty text. Each quote is replaced by the one byte 0xFF, so "Kid's" keeps its
  // five bytes; nothing here turns the byte back when the text is read.
  std::string copy = text ? text : "";
  for (char &c : copy) {
    if (c == '\'') c = static_cast<char>(0xFF);
  }
  return copy;
}

// For statements whose rows are of no interest; the result is released whether or not the
// statement succeeded.
bool execute(pemu_db *db, const std::string &statement) {
  pemu_db_result *result = nullptr;
  int status = pemu_db_execute(db, statement.c_str(), &result);
  pemu_db_result_free(result);
  return status == 0;
}

// The arguments go on to snprintf, so a std::string has to be passed as c_str().
template <typename... Args>
std::string format(const char *pattern, Args... args) {
  // The first pass only measures, the second writes. "DELETE FROM %s;" with "provider_identity"
  // measures 30 characters; the second pass may write 31, the last being the terminator at the
  // string's own end.
  int length = std::snprintf(nullptr, 0, pattern, args...);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::snprintf(&text[0], text.size() + 1, pattern, args...);
  return text;
}

// The patterns use %d, which takes an int. Values from 2147483648 up are therefore written as
// negative numbers: 4294967295 becomes -1.
int as_int(uint32_t value) { return static_cast<int>(value); }

// The column name goes into the statement as it stands, so it must be one of the fixed names the
// two setters pass.
bool write_status_column(uint32_t provider_id, const char *column, uint32_t value) {
  pemu_db *db = system_db();
  if (!db) return false;
  std::lock_guard<std::recursive_mutex> lock(system_db_lock());
  std::string statement = format("UPDATE provider SET %s = '%d' WHERE provider.id = '%d';", column,
                                 as_int(value), as_int(provider_id));
  // Not saved to disk: every start resets these columns, and a save
  // costs a flush to disk for each mount, activation and deactivation.
  const bool written = execute(db, statement);
  // Announced after the statement, so that a woken waiter reads the new value. A failed write is
  // announced too; the waiter reads the status again and goes on waiting.
  announce_status_write();
  return written;
}

// The slot a client record refers to, when the record is still bound.
zemta_provider_slot *bound_slot(const zemta_provider *provider) {
  if (!provider || !provider->slot) return nullptr;
  pemu_manager *manager = current_manager();
  if (!manager) return nullptr;
  zemta_provider_slot *slot = provider->slot;
  // The record comes from the client and may date from an earlier manager. The pointer is compared
  // with the bounds of the current slot table before anything is read through it.
  if (slot < manager->slots || slot >= manager->slots + PEMU_MANAGER_MAX_PROVIDERS) return nullptr;
  // A slot that was cleared, or given to another provider since, no longer matches the id in the
  // record, which makes the record stale.
  if (slot->provider_id == 0 || slot->provider_id != provider->provider_id) return nullptr;
  return slot;
}

// Holds a single row: write_identity empties the table before it inserts.
constexpr const char *kIdentityTable = "provider_identity";
// The provider's named attributes, beside its identity.
constexpr const char *kIdentityAttributeTable = "provider_identity_attribute";

// Each provider file names its provider, so that the provider table can be
// rebuilt from the files when "system.dat" is damaged.
bool write_identity(pemu_db *db, const char *name, uint32_t protocol, uint32_t subtype) {
  pemu_db_table *table = nullptr;
  if (pemu_db_get_table(db, kIdentityTable, &table) == 0) {
    // An existing table is emptied instead of made again, so a second call leaves one row with the
    // latest name, protocol and subtype.
    if (!execute(db, format("DELETE FROM %s;", kIdentityTable))) return false;
  } else if (!execute(db, format("CREATE TABLE %s ( name TEXT, protocol UNSIGNED INTEGER, subtype UNSIGNED "
                                 "INTEGER);",
                                 kIdentityTable))) {
    return false;
  }
  std::string safe_name = escaped(name);
  return execute(db, format("INSERT INTO %s (name, protocol, subtype) VALUES ('%s', '%d', '%d');", kIdentityTable,
                            safe_name.c_str(), as_int(protocol), as_int(subtype)));
}

// Declared ahead because open_provider_db brings older files up to date with it.
bool copy_attributes_into(pemu_db *db, uint32_t provider_id);

// Loads "<id>.dat" or makes a new one with the ESG's tables. A file that
// cannot be read is left alone and the mount fails.
pemu_db *open_provider_db(const zemta_provider_slot &slot) {
  std::string path = provider_db_path(slot.provider_id);
  // The size does not count the terminator, so a path of exactly PEMU_DB_PATH_SIZE characters is
  // already too long.
  if (path.size() >= PEMU_DB_PATH_SIZE) return nullptr;
  DbLoad outcome = DbLoad::kMissing;
  pemu_db *db = load_or_move_aside(path, slot.esg->owner_id, &outcome);
  if (db) {
    // Files from before the identity tables get them now.
    pemu_db_table *table = nullptr;
    // Set only when one of the tables was added, so a file that has both is mounted without being
    // written. The two are checked separately, as a file may have the identity but not the
    // attributes.
    bool written = false;
    if (pemu_db_get_table(db, kIdentityTable, &table) != 0)
      written = write_identity(db, slot.name, slot.protocol, slot.subtype);
    if (pemu_db_get_table(db, kIdentityAttributeTable, &table) != 0)
      written = copy_attributes_into(db, slot.provider_id) || written;
    if (written) pemu_db_save(db);
    return db;
  }
  // Only this outcome forbids a new file: the unreadable one still stands at the path and must not
  // be replaced.
  if (outcome == DbLoad::kUntouchable) return nullptr;
  if (pemu_db_open(path.c_str(), &db, slot.esg->owner_id, 1) != 0) return nullptr;
  // A database that lacks the ESG's tables or did not reach the disk is closed again, so the slot
  // stays without one and the mount fails.
  if ((slot.esg->create_tables && slot.esg->create_tables(db) != 0) || pemu_db_save(db) != 0) {
    pemu_db_close(db);
    return nullptr;
  }
  return db;
}

// Keeps the slot and the client's record in step. Other records of the same slot are not touched
// and keep their old bits.
void set_status_bit(zemta_provider *provider, zemta_provider_slot *slot, uint32_t bit, bool on) {
  if (on) {
    slot->status |= bit;
    provider->status |= bit;
  } else {
    slot->status &= ~bit;
    provider->status &= ~bit;
  }
}

// Makes db the provider database a discovery fills. One it replaces may
// still be in a plug-in's hands: it is saved and kept until the manager stops.
void make_current_provider_db(pemu_db *db) {
  // Taken out before the new one is set, so the old database has one owner at a time. When db is
  // already the current one it is simply set again and not retired, which would get it closed
  // while in use.
  pemu_db *previous = take_current_provider_db();
  if (previous && previous != db) {
    pemu_db_save(previous);
    std::lock_guard<std::mutex> lock(g_retired_lock);
    g_retired_databases.push_back(previous);
  }
  set_current_provider_db(db);
}

// One row of provider_attributes without its provider id. An attribute has both a number and a
// text, and a caller may use either.
struct AttributeRow {
  std::string name;
  uint32_t number;
  std::string text;
};

// Appends to rows and takes no lock itself: its callers hold system_db_lock, so the rows read
// belong together.
bool read_attributes(pemu_db *db, uint32_t provider_id, std::vector<AttributeRow> *rows) {
  pemu_db_result *result = nullptr;
  if (pemu_db_executef(db, "SELECT * FROM provider_attributes WHERE provider_attributes.provider_id = '%d';",
                       &result, as_int(provider_id)) != 0) {
    pemu_db_result_free(result);
    return false;
  }
  while (pemu_db_result_next_row(result) == 0) {
    AttributeRow row{};
    // The empty defaults stand when a column gives no value, so the assignments below always have
    // a text to copy.
    const char *name = "";
    const char *text = "";
    pemu_db_result_get_str(result, "name", &name);
    pemu_db_result_get_uint(result, "int_value", &row.number);
    pemu_db_result_get_str(result, "str_value", &text);
    row.name = name;
    row.text = text;
    rows->push_back(row);
  }
  pemu_db_result_free(result);
  return true;
}

bool insert_attribute(pemu_db *db, uint32_t provider_id, const AttributeRow &row) {
  std::string name = escaped(row.name.c_str());
  std::string text = escaped(row.text.c_str());
  return execute(db, format("INSERT INTO provider_attributes (provider_id, name, str_value, int_value) VALUES "
                            "('%d', '%s', '%s', '%d');",
                            as_int(provider_id), name.c_str(), text.c_str(), as_int(row.number)));
}

// The provider's attribute rows become exactly rows, in that order.
bool replace_attributes(pemu_db *db, uint32_t provider_id, const std::vector<AttributeRow> &rows) {
  // The old rows go first. After one failure `ok` stops the remaining inserts, so on false the
  // provider may have only some of its attributes, and a caller that needs the old ones must write
  // them back.
  bool ok = execute(db, format("DELETE FROM provider_attributes WHERE provider_attributes.provider_id='%d';",
                               as_int(provider_id)));
  for (const AttributeRow &row : rows) ok = ok && insert_attribute(db, provider_id, row);
  return ok;
}

bool delete_provider_rows(pemu_db *db, uint32_t provider_id) {
  bool ok = execute(db, format("DELETE FROM provider WHERE provider.id='%d';", as_int(provider_id)));
  // `ok` comes last so that the attributes are deleted even when deleting the provider row failed.
  // Nothing is saved here, which lets a caller put several providers into one save.
  return execute(db, format("DELETE FROM provider_attributes WHERE provider_attributes.provider_id='%d';",
                            as_int(provider_id))) && ok;
}

bool remove_attribute(pemu_db *db, uint32_t provider_id, const char *name) {
  std::vector<AttributeRow> rows;
  if (!read_attributes(db, provider_id, &rows)) return false;
  std::vector<AttributeRow> kept;
  for (const AttributeRow &row : rows) {
    if (row.name != name) kept.push_back(row);
  }
  // When nothing was left out the attribute was not there; that counts as success and writes
  // nothing.
  return kept.size() == rows.size() || replace_attributes(db, provider_id, kept);
}

// The provider file's copy of the attributes becomes rows; the mark of an
// unfinished scan is no attribute of the provider and stays out.
bool write_identity_attributes(pemu_db *db, const std::vector<AttributeRow> &rows) {
  pemu_db_table *table = nullptr;
  // The table is made even when rows is empty. Its presence tells open_provider_db that this file
  // already has its copy.
  if (pemu_db_get_table(db, kIdentityAttributeTable, &table) == 0) {
    if (!execute(db, format("DELETE FROM %s;", kIdentityAttributeTable))) return false;
  } else if (!execute(db, format("CREATE TABLE %s ( name TEXT, int_value UNSIGNED INTEGER, str_value TEXT);",
                                 kIdentityAttributeTable))) {
    return false;
  }
  bool ok = true;
  for (const AttributeRow &row : rows) {
    if (row.name == kUnfinishedAttribute) continue;
    std::string name = escaped(row.name.c_str());
    std::string text = escaped(row.text.c_str());
    // The insert stands before `ok`, so one refused row does not keep the later ones out of the
    // copy; the answer is false all the same.
    ok = execute(db, format("INSERT INTO %s (name, int_value, str_value) VALUES ('%s', '%d', '%s');",
                            kIdentityAttributeTable, name.c_str(), as_int(row.number), text.c_str())) &&
         ok;
  }
  return ok;
}

bool copy_attributes_into(pemu_db *db, uint32_t provider_id) {
  pemu_db *system = system_db();
  std::vector<AttributeRow> rows;
  if (!system) return false;
  {
    // Only the reading needs the system database. The lock is recursive, which matters when
    // pemu_manager_set_provider_attribute gets here with it already held.
    std::lock_guard<std::recursive_mutex> lock(system_db_lock());
    if (!read_attributes(system, provider_id, &rows)) return false;
  }
  return write_identity_attributes(db, rows);
}

bool provider_protocol(pemu_db *system, uint32_t provider_id, uint32_t *protocol) {
  pemu_db_result *rows = nullptr;
  // The conditions run in order: the query, then the step to the row, then the column. *protocol
  // is to be used only when the answer is true.
  bool found = pemu_db_executef(system, "SELECT * FROM provider WHERE provider.id='%d';", &rows,
                                as_int(provider_id)) == 0 &&
               pemu_db_result_next_row(rows) == 0 && pemu_db_result_get_uint(rows, "protocol", protocol) == 0;
  pemu_db_result_free(rows);
  return found;
}

// The open database of the provider's file: the one a discovery fills or
// the one a slot has mounted.
pemu_db *open_provider_file(uint32_t provider_id) {
  const std::string path = provider_db_path(provider_id);
  pemu_db *current = current_provider_db();
  // Compared by path because the current database carries no provider id here. Using the open
  // database avoids opening the same file a second time beside it.
  if (current && path == current->path) return current;
  if (pemu_manager *manager = current_manager()) {
    for (const zemta_provider_slot &slot : manager->slots) {
      if (slot.provider_id == provider_id && slot.database) return slot.database;
    }
  }
  return nullptr;
}

// The provider file keeps a copy of the attributes, so that a damaged
// system.dat can be rebuilt with them.
void copy_attributes_to_provider_file(uint32_t provider_id, uint32_t protocol) {
  if (pemu_db *open = open_provider_file(provider_id)) {
    // Saved but not closed: the database still belongs to the slot or to the running discovery.
    if (copy_attributes_into(open, provider_id)) pemu_db_save(open);
    return;
  }
  pemu_esg_interface *esg = esg_interface_for(protocol);
  const std::string path = provider_db_path(provider_id);
  pemu_db *db = nullptr;
  // The owner id comes from the ESG interface, so without one for the protocol the file is left
  // alone. A provider without a file is not given one here.
  if (!esg || pemu_file_exists(path.c_str()) != 0 || pemu_db_open(path.c_str(), &db, esg->owner_id, 0) != 0 || !db)
    return;
  if (copy_attributes_into(db, provider_id)) pemu_db_save(db);
  pemu_db_close(db);
}

void remove_provider_files(const std::vector<uint32_t> &ids) {
  for (uint32_t id : ids) {
    std::string path = provider_db_path(id);
    if (pemu_file_exists(path.c_str()) == 0) pemu_file_remove(path.c_str());
  }
}

// Deletes the providers' rows in one save; their files go only once the
// rows are gone on disk.
bool delete_providers(pemu_db *db, const std::vector<uint32_t> &ids) {
  if (ids.empty()) return true;
  bool saved = false;
  {
    std::lock_guard<std::recursive_mutex> lock(system_db_lock());
    // A failed deletion does not stop the others; what counts is whether the save succeeded.
    for (uint32_t id : ids) delete_provider_rows(db, id);
    saved = pemu_db_save(db) == 0;
  }
  // A deactivation may be waiting for one of these providers. It wakes, finds no row and gives up
  // before its deadline.
  announce_status_write();
  if (saved) remove_provider_files(ids);
  return saved;
}

}  // namespace

void begin_replacement() {
  std::lock_guard<std::mutex> hold(g_replacement_lock);
  // Ids left from a replacement that was neither finished nor abandoned are forgotten, so they
  // cannot be deleted with the new set.
  g_replacement = Replacement{};
  g_replacement.running = true;
}

void hold_for_replacement(uint32_t provider_id) {
  std::lock_guard<std::mutex> hold(g_replacement_lock);
  // Without a running replacement the call does nothing, and the provider stays visible.
  if (g_replacement.running) g_replacement.held.push_back(provider_id);
}

void finish_replacement() {
  Replacement ended = take_replacement();
  pemu_db *db = system_db();
  if (!db || ended.scanned.empty()) return;  // the scan made nothing: the held providers stay
  bool saved = false;
  {
    std::lock_guard<std::recursive_mutex> lock(system_db_lock());
    // Both changes go to disk in one save. With 1 and 2 held and 5 and 6 scanned, rows 1 and 2 go,
    // 5 and 6 lose their mark, and after the save "1.dat" and "2.dat" are removed.
    for (uint32_t id : ended.held) delete_provider_rows(db, id);
    for (uint32_t id : ended.scanned) remove_attribute(db, id, kUnfinishedAttribute);
    saved = pemu_db_save(db) == 0;
  }
  announce_status_write();
  if (saved) {
    remove_provider_files(ended.held);
  } else {
    PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_ERR, "discovery: the new providers could not be stored");
  }
}

void abandon_replacement() {
  // From here on the held providers are listed again, as is_held needs a running replacement.
  Replacement ended = take_replacement();
  pemu_db *db = system_db();
  // With nothing held no provider was marked or noted, so there is nothing to take back.
  if (!db || ended.held.empty()) return;
  delete_providers(db, ended.scanned);
}

// A mark still in the table means that finish_replacement never stored its result. The marked
// providers go and the ones they were to replace, whose rows are still there, remain.
void drop_unfinished_providers(pemu_db *system) {
  pemu_db_result *rows = nullptr;
  std::vector<uint32_t> unfinished;
  if (pemu_db_execute(system, "SELECT * FROM provider_attributes;", &rows) == 0) {
    while (pemu_db_result_next_row(rows) == 0) {
      const char *name = "";
      uint32_t id = 0;
      pemu_db_result_get_str(rows, "name", &name);
      // The ids are only collected here. The rows are deleted after the result is freed, so the
      // table does not change while it is being read.
      if (std::strcmp(name, kUnfinishedAttribute) == 0 && pemu_db_result_get_uint(rows, "provider_id", &id) == 0)
        unfinished.push_back(id);
    }
  }
  pemu_db_result_free(rows);
  if (unfinished.empty()) return;
  PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "%u providers of an unfinished scan are dropped",
           static_cast<unsigned>(unfinished.size()));
  for (uint32_t id : unfinished) delete_provider_rows(system, id);
  // If the save fails the files stay, because the rows on disk may still refer to them.
  if (pemu_db_save(system) == 0) remove_provider_files(unfinished);
}

namespace {

// What a provider file tells about its provider. The id comes from the file's name, the rest from
// its tables.
struct Identity {
  uint32_t id = 0;
  std::string name;
  uint32_t protocol = 0;
  uint32_t subtype = 0;
  std::vector<AttributeRow> attributes;
};

// "<digits>.dat" gives its number.
bool provider_file_id(const char *file_name, uint32_t *id) {
  const char *dot = std::strchr(file_name, '.');
  // The first dot must start ".dat", so "12.dat" passes and "12.old.dat" does not. At most nine
  // digits are allowed: 999999999 still fits into 32 bits, so the sum below cannot overflow.
  if (!dot || dot == file_name || std::strcmp(dot, ".dat") != 0 || dot - file_name > 9) return false;
  uint32_t value = 0;
  for (const char *c = file_name; c < dot; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*c - '0');
  }
  *id = value;
  // Number 0 is refused because a provider id of 0 marks a free slot.
  return value != 0;
}

bool read_identity(uint32_t id, Identity *identity) {
  pemu_db *db = nullptr;
  std::string path = provider_db_path(id);
  // Owner 0 is passed because the protocol, which leads to the ESG and its owner id, is only known
  // once the file has been read.
  if (pemu_db_open(path.c_str(), &db, 0, 0) != 0 || !db) return false;
  pemu_db_result *rows = nullptr;
  bool found = false;
  // A file without the identity table fails the query and one with an empty table has no row; both
  // are reported as naming no provider.
  if (pemu_db_execute(db, format("SELECT * FROM %s;", kIdentityTable).c_str(), &rows) == 0 &&
      pemu_db_result_next_row(rows) == 0) {
    const char *name = "";
    pemu_db_result_get_str(rows, "name", &name);
    pemu_db_result_get_uint(rows, "protocol", &identity->protocol);
    pemu_db_result_get_uint(rows, "subtype", &identity->subtype);
    identity->name = name;
    identity->id = id;
    found = true;
  }
  pemu_db_result_free(rows);
  // When no identity was found the second query does not run, and the second free must not get the
  // result already freed.
  rows = nullptr;
  // Files from before the attribute copy have none.
  if (found && pemu_db_execute(db, format("SELECT * FROM %s;", kIdentityAttributeTable).c_str(), &rows) == 0) {
    while (pemu_db_result_next_row(rows) == 0) {
      AttributeRow row{};
      const char *text = "";
      pemu_db_result_get_str(rows, "name", &text);
      row.name = text;
      text = "";
      pemu_db_result_get_str(rows, "str_value", &text);
      row.text = text;
      pemu_db_result_get_uint(rows, "int_value", &row.number);
      identity->attributes.push_back(row);
    }
  }
  pemu_db_result_free(rows);
  pemu_db_close(db);
  return found;
}

std::vector<Identity> identities_in_data_directory() {
  std::vector<Identity> found;
  const char *directory = nullptr;
  if (pemu_manager_get_data_dir(&directory) != 0 || !directory) return found;
  pemu_file_directory listing{};
  while (pemu_file_directory_read(directory, &listing) == 0) {
    uint32_t id = 0;
    Identity identity;
    if (listing.type != PEMU_FILE_TYPE_FILE || !provider_file_id(listing.name, &id)) continue;
    if (read_identity(id, &identity)) {
      found.push_back(identity);
    } else {
      PEMU_LOG(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, "%s names no provider; left as it is", listing.name);
    }
  }
  pemu_file_directory_close(&listing);
  // The rebuild walks the ids upwards beside this list and takes the highest from its end, so the
  // order is required.
  std::sort(found.begin(), found.end(), [](const Identity &a, const Identity &b) { return a.id < b.id; });
  return found;
}

}  // namespace

uint32_t rebuild_providers_from_files(pemu_db *system) {
  std::vector<Identity> found = identities_in_data_directory();
  if (found.empty()) return 0;
  // Rows are numbered by the table's counter: every number up to the
  // highest file gets a row, and those without a file go again. The counter
  // then stays past every file, so no new provider takes an old file.
  std::vector<uint32_t> gaps;
  // Index of the next file not yet used. With "2.dat" and "4.dat" the loop inserts rows 1 to 4,
  // fills gaps with 1 and 3, which are deleted at the end, and returns 2.
  size_t next = 0;
  uint32_t rebuilt = 0;
  for (uint32_t id = 1; id <= found.back().id; ++id) {
    const bool named = next < found.size() && found[next].id == id;
    Identity identity = named ? found[next++] : Identity{};
    std::string name = escaped(identity.name.c_str());
    if (!execute(system, format("INSERT INTO provider (name, protocol, subtype) VALUES ('%s', '%d', '%d');",
                                name.c_str(), as_int(identity.protocol), as_int(identity.subtype)))) {
      // The rows made so far are kept: the gaps among them are still deleted and the rest is
      // saved.
      break;
    }
    uint32_t given = 0;
    // The table hands out the number, so it is read back. A file counts as rebuilt, and gets its
    // attributes, only when its row has the number in its name.
    pemu_db_get_autoincrement_value(system, "provider", &given);
    if (!named) {
      gaps.push_back(given);
    } else if (given == id) {
      ++rebuilt;
      for (const AttributeRow &row : identity.attributes) insert_attribute(system, id, row);
    }
  }
  for (uint32_t gap : gaps) execute(system, format("DELETE FROM provider WHERE provider.id='%d';", as_int(gap)));
  pemu_db_save(system);
  return rebuilt;
}

std::string provider_db_path(uint32_t provider_id) {
  std::string path;
  // Just the number and ".dat", the form provider_file_id reads back.
  data_file_path(std::to_string(provider_id) + ".dat", &path);
  return path;
}

// The callers may pass the status bit itself instead of 1, since pemu_manager_get_provider_status
// takes any value but 0 as set.
bool set_provider_mounted(uint32_t provider_id, uint32_t mounted) {
  return write_status_column(provider_id, "is_mounted", mounted);
}

bool set_provider_active(uint32_t provider_id, uint32_t active) {
  return write_status_column(provider_id, "is_active", active);
}

void clear_provider_slots(pemu_manager *manager) {
  std::lock_guard<std::mutex> lock(g_retired_lock);
  for (zemta_provider_slot &slot : manager->slots) {
    // Retired, not closed: an ESG task may still be working with the database it got at
    // activation.
    if (slot.database) g_retired_databases.push_back(slot.database);
    // Sets provider_id to 0, so client records that still point here are refused by bound_slot.
    std::memset(&slot, 0, sizeof slot);
  }
}

void release_provider_databases(pemu_manager *manager) {
  // Called before the lock is taken, because it takes the same lock and a std::mutex must not be
  // locked twice by one thread. The plug-ins must have finished with their databases, as these are
  // closed next.
  clear_provider_slots(manager);
  std::lock_guard<std::mutex> lock(g_retired_lock);
  for (pemu_db *db : g_retired_databases) pemu_db_close(db);
  g_retired_databases.clear();
}

}  // namespace zemta::manager

extern "C" {

using namespace zemta::manager;

// ---- Client calls ------------------------------------------------------------

PEMU_API int zemta_providers_get(zemta_handle handle, zemta_provider **providers, uint32_t *count) {
  if (!handle || !providers || !count) return PEMU_ERR_ARGUMENT;
  pemu_manager *manager = handle->manager;
  // A handle from before a restart still names its old manager, so it has to match the current
  // one.
  if (!manager || manager != current_manager() || !manager->system_db) return PEMU_ERR_NO_RECORD;
  *providers = nullptr;
  *count = 0;
  pemu_db_result *rows = nullptr;
  if (pemu_db_execute(manager->system_db, "SELECT * FROM provider;", &rows) != 0) {
    pemu_db_result_free(rows);
    return PEMU_ERR_FAIL;
  }
  uint32_t row_count = 0;
  pemu_db_result_num_rows(rows, &row_count);
  zemta_provider *records = nullptr;
  if (row_count) {
    // Room for every row, although providers that are held or refused leave entries at the end
    // unused.
    records = static_cast<zemta_provider *>(pemu_mem_calloc(row_count * sizeof(zemta_provider)));
    if (!records) {
      pemu_db_result_free(rows);
      return PEMU_ERR_FAIL;
    }
  }
  int status = 0;
  uint32_t filled = 0;
  while (pemu_db_result_next_row(rows) == 0) {
    uint32_t id = 0, protocol = 0, subtype = 0;
    const char *name = "";
    pemu_db_result_get_uint(rows, "id", &id);
    pemu_db_result_get_uint(rows, "protocol", &protocol);
    pemu_db_result_get_uint(rows, "subtype", &subtype);
    pemu_db_result_get_str(rows, "name", &name);
    if (is_held(id)) continue;
    pemu_esg_interface *esg = nullptr;
    // A refusal by the provider plug-in also deletes the provider's rows and file, so listing can
    // shrink the stored set. A missing ESG only leaves the provider out.
    if (pemu_manager_validate_provider(id, protocol, &esg) != 0) continue;
    zemta_provider_slot *slot = nullptr;
    for (zemta_provider_slot &candidate : manager->slots) {
      // The provider's own slot or the first free one. One pass is enough because slots are filled
      // from the front and cleared all together, so no free slot comes before one in use.
      if (candidate.provider_id == id || candidate.provider_id == 0) {
        slot = &candidate;
        break;
      }
    }
    if (!slot) {
      // The records filled so far are still handed out with the error, so the caller has to
      // release them in this case too.
      status = PEMU_ERR_FAIL;  // every slot is taken
      break;
    }
    slot->kind = 0;
    slot->provider_id = id;
    slot->protocol = protocol;
    slot->subtype = subtype;
    slot->esg = esg;
    // The status starts again at 0 but slot->database is not touched. A provider listed a second
    // time keeps its open file, and the next mount uses it.
    slot->status = 0;
    std::strncpy(slot->name, name, sizeof slot->name - 1);
    slot->name[sizeof slot->name - 1] = '\0';
    zemta_provider &record = records[filled++];
    record.protocol = protocol;
    record.subtype = subtype;
    record.provider_id = id;
    // Points into the slot, not to a copy of its own: the text changes when the slot is cleared or
    // filled again.
    record.name = slot->name;
    record.status = 0;
    record.slot = slot;
  }
  pemu_db_result_free(rows);
  // Having no provider is not an error by itself: the caller gets null and a count of 0.
  if (filled == 0) {
    pemu_mem_free(records);
    records = nullptr;
  }
  *providers = records;
  *count = filled;
  return status;
}

PEMU_API int zemta_provider_match(const zemta_provider *provider, uint32_t protocol, uint32_t subtype) {
  zemta_provider_slot *slot = bound_slot(provider);
  if (!slot) return PEMU_ERR_ARGUMENT;
  // 0 means that both numbers agree and 1 that one differs; a stale record was already answered
  // with PEMU_ERR_ARGUMENT.
  return slot->protocol == protocol && slot->subtype == subtype ? 0 : 1;
}

PEMU_API int zemta_provider_mount(zemta_provider *provider) {
  zemta_provider_slot *slot = bound_slot(provider);
  if (!slot) return PEMU_ERR_ARGUMENT;
  // The client's record decides, not the slot. A fresh record of a provider that is already open
  // passes on and finds the database in the slot.
  if (provider->status & ZEMTA_PROVIDER_STATUS_MOUNTED) return 0;
  if (!slot->database) {
    if (!slot->esg) return PEMU_ERR_FAIL;
    slot->database = open_provider_db(*slot);
    if (!slot->database) return PEMU_ERR_FAIL;
  }
  // A mounted provider starts as inactive in the table, whatever was stored there before.
  set_provider_active(slot->provider_id, 0);
  set_status_bit(provider, slot, ZEMTA_PROVIDER_STATUS_MOUNTED, true);
  return set_provider_mounted(slot->provider_id, slot->status & ZEMTA_PROVIDER_STATUS_MOUNTED) ? 0
                                                                                              : PEMU_ERR_FAIL;
}

PEMU_API int zemta_provider_unmount(zemta_provider *provider) {
  zemta_provider_slot *slot = bound_slot(provider);
  if (!slot) return PEMU_ERR_ARGUMENT;
  if (!(provider->status & ZEMTA_PROVIDER_STATUS_MOUNTED)) return 0;
  uint32_t stored = 0;
  // The table is asked because the MANAGER clears is_active there when an ESG answers, and the
  // client's record does not learn of that by itself.
  pemu_manager_get_provider_status(slot->provider_id, &stored);
  provider->status = stored;
  // While the provider is active the ESG task works with the database this call would close.
  if (stored & ZEMTA_PROVIDER_STATUS_ACTIVE) return PEMU_ERR_FAIL;
  if (!(stored & ZEMTA_PROVIDER_STATUS_MOUNTED) && !slot->database) return 0;
  pemu_db_close(slot->database);
  // Lets the next mount open the file again instead of using the closed database.
  slot->database = nullptr;
  slot->status &= ~ZEMTA_PROVIDER_STATUS_MOUNTED;
  provider->status = slot->status;
  return set_provider_mounted(slot->provider_id, 0) ? 0 : PEMU_ERR_FAIL;
}

PEMU_API int zemta_provider_activate(zemta_provider *provider) {
  zemta_provider_slot *slot = bound_slot(provider);
  if (!slot) return PEMU_ERR_ARGUMENT;
  if (provider->status & ZEMTA_PROVIDER_STATUS_ACTIVE) return 0;
  // Activating mounts first when needed, so a client may skip the mount call.
  if (!(provider->status & ZEMTA_PROVIDER_STATUS_MOUNTED) && zemta_provider_mount(provider) != 0) {
    return PEMU_ERR_FAIL;
  }
  if (!slot->esg || !slot->database) return PEMU_ERR_FAIL;
  pemu_esg_activate_request request{};
  request.header.message_id = PEMU_ESG_ACTIVATE_REQUEST;
  request.header.sender_task = PEMU_QUEUE_MANAGER;
  request.provider_id = slot->provider_id;
  // The task gets the slot's own pointer, so the database must stay open until the provider is
  // inactive again.
  request.database = slot->database;
  if (pemu_msg_queue_post(slot->esg->task_id, &request.header, sizeof request, 1) != 0) return PEMU_ERR_FAIL;
  // Set only after the request was queued, so a failed post leaves the provider inactive. The
  // return value tells that the request is on its way, not that the ESG has acted on it.
  set_status_bit(provider, slot, ZEMTA_PROVIDER_STATUS_ACTIVE, true);
  set_provider_active(slot->provider_id, slot->status & ZEMTA_PROVIDER_STATUS_ACTIVE);
  return 0;
}

PEMU_API int zemta_provider_deactivate(zemta_provider *provider) {
  zemta_provider_slot *slot = bound_slot(provider);
  if (!slot) return PEMU_ERR_ARGUMENT;
  if (!(provider->status & ZEMTA_PROVIDER_STATUS_ACTIVE)) return 0;
  if (!slot->esg) return PEMU_ERR_FAIL;
  pemu_esg_deactivate_request request{};
  request.header.message_id = PEMU_ESG_DEACTIVATE_REQUEST;
  request.header.sender_task = caller_task_id();
  request.provider_id = slot->provider_id;
  request.protocol = slot->esg->protocol;
  if (pemu_msg_queue_post(slot->esg->task_id, &request.header, sizeof request, 1) != 0) return PEMU_ERR_FAIL;
  // The MANAGER clears is_active when the ESG task answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeactivateWaitMs);
  for (;;) {
    // Read before the status. If the MANAGER writes between the two reads and the wait, the count
    // has moved on, say from 7 to 8, and the wait returns at once. Read afterwards, that write
    // could be missed until the deadline.
    const uint64_t seen = status_round();
    uint32_t status = 0;
    // Fails as well when the provider was deleted during the wait.
    if (pemu_manager_get_provider_status(slot->provider_id, &status) != 0) return PEMU_ERR_FAIL;
    if (!(status & ZEMTA_PROVIDER_STATUS_ACTIVE)) {
      set_status_bit(provider, slot, ZEMTA_PROVIDER_STATUS_ACTIVE, false);
      return 0;
    }
    // Writes for other providers wake it too, so the status is read anew each time. The deadline
    // is fixed before the loop, so such writes do not prolong the wait. On a timeout the active
    // bit stays set and the client can try again.
    if (!wait_for_status_write(seen, deadline)) return PEMU_ERR_FAIL;
  }
}

PEMU_API int zemta_provider_property_get(const zemta_provider *provider, uint32_t property_id, char **text) {
  if (!provider || !text) return PEMU_ERR_ARGUMENT;
  *text = nullptr;
  if (property_id != ZEMTA_PROVIDER_PROPERTY_CHAR_ENCODING) return PEMU_ERR_FAIL;
  // Looked up by the record's id alone, so the provider need not be mounted.
  if (pemu_manager_get_provider_attribute(provider->provider_id, kCharEncodingAttribute, text, nullptr) != 0) {
    return PEMU_ERR_FAIL;
  }
  return *text ? 0 : PEMU_ERR_FAIL;
}

// ---- Manager calls -------------------------------------------------------------

PEMU_API int pemu_manager_add_provider(uint32_t protocol, const char *name, uint32_t *provider_id, uint32_t subtype,
                                       pemu_db **database) {
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  if (database) *database = nullptr;
  // Held until the save, so that the counter read below belongs to this row and not to one another
  // thread inserted.
  std::lock_guard<std::recursive_mutex> lock(system_db_lock());
  std::string safe_name = escaped(name);
  if (!execute(db, format("INSERT INTO provider (name, protocol, subtype) VALUES ('%s', '%d', '%d');",
                          safe_name.c_str(), as_int(protocol), as_int(subtype)))) {
    return PEMU_ERR_FAIL;
  }
  uint32_t id = 0;
  // When the number cannot be read the row still stays, but it gets no mark and no file, and the
  // caller sees id 0.
  if (pemu_db_get_autoincrement_value(db, "provider", &id) != 0) id = 0;
  if (provider_id) *provider_id = id;
  // The mark is stored by the same save as the row. If the scan is cut off after it,
  // drop_unfinished_providers can tell this provider from the ones it was to replace.
  if (id != 0 && note_scanned(id)) insert_attribute(db, id, AttributeRow{kUnfinishedAttribute, 1, ""});
  pemu_esg_interface *esg = esg_interface_for(protocol);
  // The file is made only for a caller that asks for the database. If it cannot be opened,
  // *database stays null and the call still answers 0.
  if (esg && database && id != 0) {
    std::string path = provider_db_path(id);
    pemu_db *provider_db = nullptr;
    if (path.size() < PEMU_DB_PATH_SIZE && pemu_db_open(path.c_str(), &provider_db, esg->owner_id, 1) == 0) {
      if (esg->create_tables) esg->create_tables(provider_db);
      write_identity(provider_db, name ? name : "", protocol, subtype);
      // There are no attributes yet, but the empty table marks the copy as present.
      // pemu_manager_set_provider_attribute fills it later.
      write_identity_attributes(provider_db, {});
      make_current_provider_db(provider_db);
      *database = provider_db;
    }
  }
  // The new row must outlive a restart, whether or not an ESG took it.
  pemu_db_save(db);
  return 0;
}

PEMU_API int pemu_manager_get_provider(uint32_t provider_id, uint32_t owner_id, pemu_db **database) {
  // The answer is 0 even when there is no file or it does not open, so the caller has to look at
  // *database.
  if (!database) return 0;
  *database = nullptr;
  std::string path = provider_db_path(provider_id);
  if (path.size() >= PEMU_DB_PATH_SIZE || pemu_file_exists(path.c_str()) != 0) return 0;
  pemu_db *db = nullptr;
  if (pemu_db_open(path.c_str(), &db, owner_id, 0) == 0 && db) {
    *database = db;
    // The module keeps the database: it becomes the one the discovery fills, and the one before it
    // is saved and retired.
    make_current_provider_db(db);
  }
  return 0;
}

PEMU_API int pemu_manager_get_providers(zemta_provider_slot **slots, uint32_t *count) {
  if (!slots || !count) return PEMU_ERR_ARGUMENT;
  *slots = nullptr;
  *count = 0;
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  pemu_db_result *rows = nullptr;
  if (pemu_db_execute(db, "SELECT * FROM provider;", &rows) != 0) {
    pemu_db_result_free(rows);
    return PEMU_ERR_FAIL;
  }
  uint32_t row_count = 0;
  pemu_db_result_num_rows(rows, &row_count);
  if (row_count == 0) {
    pemu_db_result_free(rows);
    // An empty table has its own answer, apart from a failed query.
    return PEMU_ERR_NO_ROW;
  }
  auto *array = static_cast<zemta_provider_slot *>(pemu_mem_calloc(row_count * sizeof(zemta_provider_slot)));
  if (!array) {
    pemu_db_result_free(rows);
    return PEMU_ERR_FAIL;
  }
  uint32_t n = 0;
  while (pemu_db_result_next_row(rows) == 0 && n < row_count) {
    uint32_t id = 0;
    pemu_db_result_get_uint(rows, "id", &id);
    if (is_held(id)) continue;
    zemta_provider_slot &slot = array[n++];
    const char *name = "";
    slot.provider_id = id;
    pemu_db_result_get_uint(rows, "protocol", &slot.protocol);
    pemu_db_result_get_uint(rows, "subtype", &slot.subtype);
    pemu_db_result_get_str(rows, "name", &name);
    // Copies at most size - 1 characters; the terminator is already there because the array was
    // allocated as zeros.
    std::strncpy(slot.name, name, sizeof slot.name - 1);
    // Comes from the table, so it shows what the MANAGER last wrote. The database field stays null
    // in these copies.
    pemu_manager_get_provider_status(slot.provider_id, &slot.status);
    slot.esg = esg_interface_for(slot.protocol);
  }
  pemu_db_result_free(rows);
  // Every row may have been held back by a running replacement; that reads the same as an empty
  // table.
  if (n == 0) {
    pemu_mem_free(array);
    return PEMU_ERR_NO_ROW;
  }
  *slots = array;
  *count = n;
  return 0;
}

PEMU_API int pemu_manager_delete_provider(uint32_t provider_id) {
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  std::string path = provider_db_path(provider_id);
  if (pemu_file_exists(path.c_str()) == 0) pemu_file_remove(path.c_str());
  std::lock_guard<std::recursive_mutex> lock(system_db_lock());
  bool ok = delete_provider_rows(db, provider_id);
  // The save stands first, so it runs even when a deletion failed.
  ok = pemu_db_save(db) == 0 && ok;
  announce_status_write();
  return ok ? 0 : PEMU_ERR_FAIL;
}

PEMU_API int pemu_manager_validate_provider(uint32_t provider_id, uint32_t protocol, pemu_esg_interface **esg) {
  for (auto *provider : interfaces<pemu_provider_interface>(PEMU_INTERFACE_PROVIDER)) {
    if (!serves_protocol(provider, protocol)) continue;
    // The first plug-in that serves the protocol decides, and later ones are not asked. One
    // without a validate function accepts the provider, as does the lack of any such plug-in.
    if (provider->validate && provider->validate(provider_id) != 0) {
      pemu_manager_delete_provider(provider_id);
      return PEMU_ERR_FAIL;
    }
    break;
  }
  pemu_esg_interface *found = esg_interface_for(protocol);
  // The provider is not deleted here, so it is listed again once an ESG for its protocol is
  // registered.
  if (!found) return PEMU_ERR_FAIL;
  if (esg) *esg = found;
  return 0;
}

PEMU_API int pemu_manager_get_provider_status(uint32_t provider_id, uint32_t *status) {
  if (!status) return PEMU_ERR_ARGUMENT;
  *status = 0;
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  pemu_db_result *rows = nullptr;
  if (pemu_db_executef(db, "SELECT * FROM provider WHERE provider.id='%d';", &rows, as_int(provider_id)) != 0 ||
      pemu_db_result_next_row(rows) != 0) {
    pemu_db_result_free(rows);
    return PEMU_ERR_FAIL;
  }
  int32_t mounted = 0, active = 0;
  pemu_db_result_get_int(rows, "is_mounted", &mounted);
  pemu_db_result_get_int(rows, "is_active", &active);
  pemu_db_result_free(rows);
  // The columns may hold 1 or the status bit itself, so only zero or not zero counts.
  if (mounted) *status |= ZEMTA_PROVIDER_STATUS_MOUNTED;
  if (active) *status |= ZEMTA_PROVIDER_STATUS_ACTIVE;
  return 0;
}

PEMU_API int pemu_manager_set_provider_attribute(uint32_t provider_id, const char *name, const char *text,
                                                 uint32_t number) {
  if (!name) return PEMU_ERR_BAD_ARGS;
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  std::lock_guard<std::recursive_mutex> lock(system_db_lock());
  std::vector<AttributeRow> rows;
  if (!read_attributes(db, provider_id, &rows)) return PEMU_ERR_FAIL;
  AttributeRow wanted{name, number, text ? text : ""};
  std::vector<AttributeRow> updated;
  for (const AttributeRow &row : rows) {
    // Leaves out the old value; the new one is added at the end, so a changed attribute moves
    // behind the others.
    if (row.name != wanted.name) updated.push_back(row);
  }
  updated.push_back(wanted);
  // One value per name: the provider's attributes are written anew. A value
  // the table refuses must not cost the old one, in memory or on disk.
  if (updated.size() == rows.size() + 1) {
    if (!insert_attribute(db, provider_id, wanted)) return PEMU_ERR_FAIL;
  } else if (!replace_attributes(db, provider_id, updated)) {
    // The rewrite deletes before it inserts, so the old rows are put back from the list read
    // above.
    replace_attributes(db, provider_id, rows);
    return PEMU_ERR_FAIL;
  }
  if (pemu_db_save(db) != 0) {
    // The table in memory already has the new value; it is taken back to agree with what was last
    // stored.
    replace_attributes(db, provider_id, rows);
    return PEMU_ERR_FAIL;
  }
  uint32_t protocol = 0;
  // Done after the system database is saved. The provider file is only a copy for a rebuild, so
  // trouble with it does not change the answer.
  if (provider_protocol(db, provider_id, &protocol)) copy_attributes_to_provider_file(provider_id, protocol);
  return 0;
}

PEMU_API int pemu_manager_get_provider_attribute(uint32_t provider_id, const char *name, char **text,
                                                 uint32_t *number) {
  if (!name) return PEMU_ERR_BAD_ARGS;
  if (text) *text = nullptr;
  pemu_db *db = system_db();
  if (!db) return PEMU_ERR_FAIL;
  std::vector<AttributeRow> rows;
  {
    std::lock_guard<std::recursive_mutex> lock(system_db_lock());
    // The rows are copied out under the lock, so the search and the duplication below run without
    // it.
    if (!read_attributes(db, provider_id, &rows)) return PEMU_ERR_FAIL;
  }
  for (const AttributeRow &row : rows) {
    if (row.name != name) continue;
    // Either output may be null when the caller wants only the other.
    if (number) *number = row.number;
    if (text && pemu_string_duplicate(text, row.text.c_str()) != 0) return PEMU_ERR_FAIL;
    return 0;
  }
  // Tells an attribute that was never set from a failed read.
  return PEMU_ERR_NO_ROW;
}

}  // extern "C"
