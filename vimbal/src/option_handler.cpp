/*
 * Loads option values from a database file and writes them back, both on request and shortly after
 * a change. A registered group has a shared listener attached to its options; a change travels
 * from the option through that listener to a worker thread, which waits briefly and then stores
 * all groups. The handler's lock guards the group list and is also taken by the worker when it
 * stores. Groups must be filled before they are registered, because listeners are attached at that
 * moment. Groups and options are not owned by the handler.
 */
#include "vimbal/option_handler.h"

#include "database_file.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/option_group.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const char *const kCreateTable =
    "CREATE TABLE options (row INTEGER AUTOINCREMENT,type UNSIGNED INTEGER,category UNSIGNED INTEGER,"
    "owner_id TEXT,id TEXT,description TEXT,strvalue TEXT,intvalue INTEGER);";

// The caller frees the result. Rows are matched by id alone, so callers must still compare the
// owner id.
pemu_db_result *selectById(pemu_db *database, const std::string &id) {
  pemu_db_result *result = nullptr;
  if (pemu_db_executef(database, "SELECT * FROM options WHERE options.id = '%s';", &result,
                       vimbal_db::quoted(id).c_str()) != 0) {
    pemu_db_result_free(result);
    return nullptr;
  }
  return result;
}

// A burst of changes (a slider dragged) becomes one write this long after
// the first of them.
constexpr std::chrono::milliseconds kChangeDelay(150);

// Options outlive their store (the programs delete theirs later), so they
// keep a listener that never goes and that forwards to the store while it
// exists.
class ChangeRelay : public OptionListener {
 public:
  void optionChanged(Option *) override;
};

// Held during the whole forwarding call, so once relayTarget is cleared under it, no notification
// is still running inside the store.
std::mutex relayLock;
// One target for the whole process: the handler that last started its change store receives the
// changes.
OptionHandler::ChangeStore *relayTarget = nullptr;
ChangeRelay *relay = new ChangeRelay();

}  // namespace

// Stores the options on its own thread a moment after they changed.
class OptionHandler::ChangeStore {
 public:
  explicit ChangeStore(OptionHandler *owner) : handler(owner), worker([this] { run(); }) {}

  // Wakes the worker and waits for it. A change still pending is stored before the thread ends, so
  // the handler must be intact until then, and the caller must not hold the handler's lock, which
  // that store needs.
  ~ChangeStore() {
    {
      std::lock_guard<std::mutex> hold(stateLock);
      stopping = true;
    }
    wake.notify_all();
    worker.join();
  }

  void changed() {
    {
      std::lock_guard<std::mutex> hold(stateLock);
      // Later changes join the pending write and do not restart the delay: changes at 0, 50 and
      // 140 ms lead to one write at about 150 ms.
      if (dirty) return;
      dirty = true;
    }
    wake.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> hold(stateLock);
    for (;;) {
      wake.wait(hold, [this] { return dirty || stopping; });
      // Reached without a pending change only when stopping, so a stop never drops a change
      // already marked.
      if (!dirty) return;
      // Waits out the delay but ends early on a stop; when already stopping, the store follows at
      // once.
      if (!stopping) wake.wait_for(hold, kChangeDelay, [this] { return stopping; });
      // Cleared before storing, so a change that arrives during the write marks it again and gets
      // its own round.
      dirty = false;
      // storeOptions waits for the handler's lock, while a load holding that lock may call
      // changed, which needs stateLock. Keeping stateLock here could block both threads for good.
      hold.unlock();
      handler->storeOptions();
      hold.lock();
    }
  }

  OptionHandler *handler;
  std::mutex stateLock;
  std::condition_variable wake;
  bool dirty = false;
  bool stopping = false;
  // Declared last because members are initialised in this order: the thread starts running at once
  // and uses all the members above.
  std::thread worker;
};

namespace {

void ChangeRelay::optionChanged(Option *) {
  std::lock_guard<std::mutex> hold(relayLock);
  if (relayTarget != nullptr) relayTarget->changed();
}

}  // namespace

OptionHandler::OptionHandler()
    : database(nullptr),
      groups(new std::vector<OptionGroup *>()),
      lock(new CeMutex()),
      valuesLost(false),
      changeStore(nullptr) {}

// Values not stored by storeOptions are not saved here either.
OptionHandler::~OptionHandler() {
  // The worker must end first, as its last store still uses the database, the lock and the group
  // list.
  stopStoringChanges();
  if (database != nullptr) pemu_db_close(database);
  delete lock;
  delete groups;
}

// Opens or creates the database in the given folder and starts storing changes. An empty folder
// name or a failed open gives false.
bool OptionHandler::initialize(std::string dataDirectory) {
  if (dataDirectory.empty()) return false;
  vimbal_db::Opened how = vimbal_db::Opened::kNew;
  database = vimbal_db::openKeepingGenerations(dataDirectory + "/options.dat", &how);
  // Set before the null check, so storedValuesLost also answers after a failed open.
  valuesLost = how == vimbal_db::Opened::kLost || how == vimbal_db::Opened::kUnreadable;
  if (database == nullptr) return false;
  if (how == vimbal_db::Opened::kNew || how == vimbal_db::Opened::kLost) {
    pemu_db_result *result = nullptr;
    pemu_db_execute(database, kCreateTable, &result);
    pemu_db_result_free(result);
    vimbal_db::saveKeepingPrevious(database);
  }
  // A repeated call keeps the running worker instead of starting a second one.
  if (changeStore == nullptr) {
    changeStore = new ChangeStore(this);
    std::lock_guard<std::mutex> hold(relayLock);
    relayTarget = changeStore;
  }
  return true;
}

bool OptionHandler::storedValuesLost() const { return valuesLost; }

void OptionHandler::stopStoringChanges() {
  if (changeStore == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(relayLock);
    // Clears the target only if it is this handler's, since another handler may have taken its
    // place.
    if (relayTarget == changeStore) relayTarget = nullptr;
  }
  delete changeStore;
  changeStore = nullptr;
}

// Descends into nested groups and attaches the relay to the plain options only.
void OptionHandler::listenToGroup(OptionGroup *group) {
  for (Option *option : *group->getOptions()) {
    if (option == nullptr) continue;
    if (option->isOptionGroup()) {
      listenToGroup(static_cast<OptionGroup *>(option));
    } else {
      option->addOptionListener(relay);
    }
  }
}

bool OptionHandler::addOptionGroup(OptionGroup *group) {
  if (group == nullptr) return false;
  CeMutexLocker hold(*lock);
  // A group already registered is refused with false.
  if (std::find(groups->begin(), groups->end(), group) != groups->end()) return false;
  groups->push_back(group);
  listenToGroup(group);
  return true;
}

std::vector<OptionGroup *> *OptionHandler::getOptions() {
  CeMutexLocker hold(*lock);
  return groups;
}

void OptionHandler::loadOptions() {
  if (database == nullptr) return;
  CeMutexLocker hold(*lock);
  // Loops over a copy, because loading calls listeners and one of them could change the list.
  for (OptionGroup *group : std::vector<OptionGroup *>(*groups)) loadGroup(group);
}

void OptionHandler::loadOptionValues(OptionGroup *group) {
  if (database == nullptr || group == nullptr) return;
  loadGroup(group);
}

// Writes all rows first and the file once at the end; the result is that of the file save.
bool OptionHandler::storeOptions() {
  CeMutexLocker hold(*lock);
  if (database == nullptr) return false;
  for (OptionGroup *group : *groups) storeGroup(group);
  return vimbal_db::saveKeepingPrevious(database) == 0;
}

// Updates the rows in the open database only; storeOptions is what saves the file.
void OptionHandler::storeOptionGroup(OptionGroup *group) {
  if (database == nullptr || group == nullptr) return;
  storeGroup(group);
}

void OptionHandler::loadGroup(OptionGroup *group) {
  // A copy again, since setting values runs listeners that could add or remove options.
  const std::vector<Option *> options = *group->getOptions();
  for (Option *option : options) {
    loadOption(option);
    if (option->isOptionGroup()) loadGroup(static_cast<OptionGroup *>(option));
  }
  loadOption(group);
}

// Rows belong to the option whose id and owner id they carry; an option
// without an owner id is never loaded.
void OptionHandler::loadOption(Option *option) {
  // Both value slots are filled whatever the option's type. A loaded value that differs from the
  // current one notifies listeners, so loading can itself schedule a store.
  pemu_db_result *result = selectById(database, option->getId());
  if (result == nullptr) return;
  const std::string ownerId = option->getOwnerId();
  while (pemu_db_result_next_row(result) == 0) {
    const std::string rowOwner = vimbal_db::textColumn(result, "owner_id");
    if (rowOwner.empty() || rowOwner != ownerId) continue;
    const char *text = nullptr;
    // The explicit std::string selects the text overload; a bare character pointer would convert
    // to bool instead.
    if (pemu_db_result_get_str(result, "strvalue", &text) == 0 && text != nullptr) option->setValue(std::string(text));
    int32_t number = 0;
    if (pemu_db_result_get_int(result, "intvalue", &number) == 0) option->setValue(static_cast<int>(number));
  }
  pemu_db_result_free(result);
}

void OptionHandler::storeGroup(OptionGroup *group) {
  const std::vector<Option *> options = *group->getOptions();
  for (Option *option : options) {
    storeOption(option);
    if (option->isOptionGroup()) storeGroup(static_cast<OptionGroup *>(option));
  }
}

// Rows match on id and owner id, so one id under two owners keeps two
// rows; an option without an owner id is written once and left alone.
void OptionHandler::storeOption(Option *option) {
  int value = 0;
  option->getValue(&value);
  pemu_db_result *found = selectById(database, option->getId());
  // Without a result set nothing is written, neither an update nor an insert.
  if (found == nullptr) return;
  const std::string ownerId = option->getOwnerId();
  const std::string owner = vimbal_db::quoted(ownerId);
  const std::string description = vimbal_db::quoted(option->getDescription());
  const std::string text = vimbal_db::quoted(option->getValue());
  bool matched = false;
  while (pemu_db_result_next_row(found) == 0) {
    if (vimbal_db::textColumn(found, "owner_id") != ownerId) continue;
    // Set before the row number is read, so a row that cannot be updated still prevents a second
    // insert.
    matched = true;
    if (ownerId.empty()) break;
    int32_t row = 0;
    if (pemu_db_result_get_int(found, "row", &row) != 0) continue;
    pemu_db_result *result = nullptr;
    // Addresses the row by its number, so a row with the same id under another owner keeps its
    // values.
    pemu_db_executef(database,
                     "UPDATE options SET type='%d',category='%d',owner_id='%s',description='%s',strvalue='%s',"
                     "intvalue='%d' WHERE options.row = '%d';",
                     &result, static_cast<int>(option->getType()), static_cast<int>(option->getCategory()),
                     owner.c_str(), description.c_str(), text.c_str(), value, static_cast<int>(row));
    pemu_db_result_free(result);
  }
  pemu_db_result_free(found);
  if (matched) return;
  pemu_db_result *result = nullptr;
  pemu_db_executef(database,
                   "INSERT INTO options ( type, category, owner_id, id, description, strvalue, intvalue ) "
                   "VALUES ('%d', '%d','%s', '%s', '%s', '%s' , '%d' );",
                   &result, static_cast<int>(option->getType()), static_cast<int>(option->getCategory()),
                   owner.c_str(), vimbal_db::quoted(option->getId()).c_str(), description.c_str(), text.c_str(),
                   value);
  pemu_db_result_free(result);
}
