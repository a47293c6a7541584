// The engine's favourite programmes, reminder rows, clock and language
// codes.
#include "vimbal/vimbal.h"

#include "database_file.h"
#include "engine_locks.h"
#include "vimbal/broadcast_plugin.h"
#include "vimbal/ce_mutex.h"
#include "vimbal/program.h"
#include "vimbal/service.h"

#include <zemta/pemu_runtime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

// Guards the engine's reminder list: the event thread of a broadcast
// plug-in appends while the GUI asks.
std::mutex reminderListLock;

struct ReminderRow {
  uint32_t entryId;
  std::string contentId;
  std::string pluginId;
  // The programme's place in the guide; empty in rows written by id only.
  std::string service;
  std::string start;
};

// Each caller holds databaseLock. Columns are read by name, so the statement has to select them
// all. A failed statement gives an empty list, which callers can't tell from a table without
// matching rows.
std::vector<ReminderRow> readReminderRows(pemu_db *database, const char *statement) {
  std::vector<ReminderRow> rows;
  pemu_db_result *result = nullptr;
  if (pemu_db_execute(database, statement, &result) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      ReminderRow row{0, vimbal_db::textColumn(result, "content_id"), vimbal_db::textColumn(result, "plugin_id"),
                      vimbal_db::textColumn(result, "description"), vimbal_db::textColumn(result, "start_time")};
      pemu_db_result_get_uint(result, "entry_id", &row.entryId);
      rows.push_back(row);
    }
  }
  pemu_db_result_free(result);
  return rows;
}

// Runtime ids of guide items change from run to run; a programme's service
// and start do not, so a reminder row names them as well (service in the
// description column, start seconds in start_time).
struct GuidePlace {
  std::string service;
  std::string start;
  // Both halves are needed: a service alone would fit every programme on that channel.
  bool known() const { return !service.empty() && !start.empty(); }
};

// Original network 8442, service 17 and start 1700000000 give "8442.17" and "1700000000". An item
// that is no programme, has no service or has no positive start gives an empty place, so it can
// only be found by id.
GuidePlace guidePlaceOf(AvContent *item) {
  // The type check has to come before the cast below, since any item may be passed in.
  if (item == nullptr || item->getAvType() != AvContent::AV_TYPE_PROGRAM) return {};
  Program *program = static_cast<Program *>(item);
  Service *service = program->getService();
  const int64_t start = program->getStartTimeT();
  if (service == nullptr || start <= 0) return {};
  return {std::to_string(service->getOriginalNetwork()) + "." + std::to_string(service->getServiceId()),
          std::to_string(start)};
}

bool rowKeepsGuidePlace(const ReminderRow &row) { return !row.service.empty() && !row.start.empty(); }

// A row written with a guide place names that programme only; an older
// row names its item by id.
bool rowNames(const ReminderRow &row, unsigned int id, const GuidePlace &place) {
  // The row's two texts are not empty here, so an item without a guide place can't match it, even
  // when its id equals the stored one.
  if (rowKeepsGuidePlace(row)) return row.service == place.service && row.start == place.start;
  // Ids are compared as decimal text: 42 matches a content_id of "42".
  return row.contentId == std::to_string(id);
}

}  // namespace

// Titles are escaped only inside statements: the table hands them back
// with their quotes restored, and the cache holds them that way.
void Vimbal::setFavoriteProgram(Program *program, bool favorite) {
  if (program == nullptr) return;
  // The favourites lock is taken before the database lock here, in isFavoriteProgram and in
  // getFavoritePrograms. Keep that order, or two threads can each wait for the lock the other
  // holds.
  CeMutexLocker favourites(vimbal_engine::favouritesLock());
  const std::string title = program->getTitle();
  const std::string escaped = vimbal_db::quoted(title);
  CeMutexLocker hold(*databaseLock);
  if (database == nullptr) return;
  pemu_db_result *found = nullptr;
  uint32_t rows = 0;
  if (pemu_db_executef(database, "SELECT * FROM favorite_program WHERE favorite_program.title = '%s';", &found,
                       escaped.c_str()) == 0)
    pemu_db_result_num_rows(found, &rows);
  pemu_db_result_free(found);
  pemu_db_result *result = nullptr;
  if (rows > 0) {
    // Already stored: leaving here keeps the title from being inserted twice and saves writing an
    // unchanged database.
    if (favorite) return;
    pemu_db_executef(database, "DELETE FROM favorite_program WHERE favorite_program.title = '%s';", &result,
                     escaped.c_str());
    pemu_db_result_free(result);
    // The whole cache is dropped rather than one title, and the next isFavoriteProgram call reads
    // the table again.
    favoriteTitles.clear();
    favoriteTitlesLoaded = false;
  } else if (favorite) {
    uint32_t now = 0;
    pemu_time_get_system_time(&now);
    pemu_db_executef(database, "INSERT INTO favorite_program ( title, favorited_time ) VALUES ('%s', '%d' );", &result,
                     escaped.c_str(), static_cast<int>(now));
    pemu_db_result_free(result);
    // A cache that is not loaded is left alone, because its first use clears it and reads the
    // table, this new title included.
    if (favoriteTitlesLoaded) favoriteTitles.push_back(title);
  } else {
    // The table has no such title, so a cache that still lists it is out of date and must be read
    // again. The table itself did not change, hence the return before the save.
    if (std::find(favoriteTitles.begin(), favoriteTitles.end(), title) != favoriteTitles.end()) {
      favoriteTitles.clear();
      favoriteTitlesLoaded = false;
    }
    return;
  }
  vimbal_db::saveKeepingPrevious(database);
}

// Favourites go by title, so every showing of a series with the same title counts as one. The
// first call fills the cache from the table; later calls search memory and don't take the database
// lock.
bool Vimbal::isFavoriteProgram(Program *program) {
  if (program == nullptr) return false;
  CeMutexLocker favourites(vimbal_engine::favouritesLock());
  const std::string title = program->getTitle();
  if (!favoriteTitlesLoaded) {
    CeMutexLocker hold(*databaseLock);
    // The loaded flag stays false, so a later call tries again once there is a database.
    if (database == nullptr) return false;
    favoriteTitles.clear();
    pemu_db_result *result = nullptr;
    if (pemu_db_execute(database, "SELECT * FROM favorite_program;", &result) == 0)
      while (pemu_db_result_next_row(result) == 0) favoriteTitles.push_back(vimbal_db::textColumn(result, "title"));
    pemu_db_result_free(result);
    favoriteTitlesLoaded = true;
  }
  return std::find(favoriteTitles.begin(), favoriteTitles.end(), title) != favoriteTitles.end();
}

// Reads the titles from the table instead of the cache, then lets the first broadcast plug-in find
// the programmes that carry them.
std::vector<Program *> Vimbal::getFavoritePrograms() {
  const std::vector<Plugin *> broadcast = getPluginsOfType(Plugin::PLUGIN_TYPE_BROADCAST);
  if (broadcast.empty()) return {};
  std::vector<std::string> titles;
  {
    // Both locks end with this block, so neither is held while the plug-in searches its guide.
    CeMutexLocker favourites(vimbal_engine::favouritesLock());
    CeMutexLocker hold(*databaseLock);
    if (database == nullptr) return {};
    pemu_db_result *result = nullptr;
    if (pemu_db_execute(database, "SELECT * FROM favorite_program;", &result) == 0)
      while (pemu_db_result_next_row(result) == 0) titles.push_back(vimbal_db::textColumn(result, "title"));
    pemu_db_result_free(result);
  }
  return static_cast<BroadcastPlugin *>(broadcast.front())->getProgramsWithTitles(titles);
}

// ---- Reminder rows ---------------------------------------------------------------

void Vimbal::dbInsertReminder(AvContent *item, bool on) {
  if (item == nullptr) return;
  const unsigned int id = item->getId();
  const std::string pluginId = item->getPlugin() != nullptr ? item->getPlugin()->getId() : "";
  // The escaped form is for the statement only; rows are compared with the plain id.
  const std::string quotedPluginId = vimbal_db::quoted(pluginId);
  const GuidePlace place = guidePlaceOf(item);
  // A title is stored only together with a guide place; otherwise title, service and start are all
  // written empty.
  const std::string title = vimbal_db::quoted(place.known() ? item->getTitle() : std::string());
  CeMutexLocker hold(*databaseLock);
  if (database == nullptr) return;
  bool found = false;
  uint32_t entry = 0;
  // All rows are read, also those whose reminder is 0, so switching a reminder off and on again
  // reuses its row. If several rows match, the last one is updated.
  for (const ReminderRow &row : readReminderRows(database, "SELECT * FROM avcontent;")) {
    if (row.pluginId != pluginId || !rowNames(row, id, place)) continue;
    found = true;
    entry = row.entryId;
  }
  pemu_db_result *result = nullptr;
  // The update writes content_id anew because a programme found by its guide place may have
  // another id in this run: a row stored with 12 becomes 57 if the item is now 57.
  // dbDeleteAvcontent relies on that, as it looks for the id alone. A row kept by id gains the
  // guide place here when the item has one.
  if (found)
    pemu_db_executef(database,
                     "UPDATE avcontent SET reminder = '%u', content_id = '%u', title = '%s', description = '%s', "
                     "start_time = '%s' WHERE avcontent.entry_id = '%u';",
                     &result, on ? 1u : 0u, id, title.c_str(), place.service.c_str(), place.start.c_str(), entry);
  else
    pemu_db_executef(database,
                     "INSERT INTO avcontent ( reminder, content_id, plugin_id, title, description, start_time ) "
                     "VALUES ('%u', '%u', '%s', '%s', '%s', '%s' );",
                     &result, on ? 1u : 0u, id, quotedPluginId.c_str(), title.c_str(), place.service.c_str(),
                     place.start.c_str());
  pemu_db_result_free(result);
  vimbal_db::saveKeepingPrevious(database);
}

// Goes by the runtime id, so it finds a row only if dbInsertReminder has written the item's
// present id into it.
void Vimbal::dbDeleteAvcontent(unsigned int contentId) {
  CeMutexLocker hold(*databaseLock);
  if (database == nullptr) return;
  pemu_db_result *result = nullptr;
  pemu_db_executef(database, "DELETE FROM avcontent WHERE avcontent.content_id = '%u';", &result, contentId);
  pemu_db_result_free(result);
  vimbal_db::saveKeepingPrevious(database);
}

// Takes the programmes from the plug-in itself and passes them on. Every path returns the address
// of the engine's own list, so the result is not null and must not be deleted.
std::vector<AvContent *> *Vimbal::updateReminders(Plugin *plugin) {
  if (plugin == nullptr || plugin->getType() != Plugin::PLUGIN_TYPE_BROADCAST) return &reminders;
  BroadcastPlugin *broadcast = static_cast<BroadcastPlugin *>(plugin);
  const std::vector<Program *> programs = broadcast->getPrograms();
  if (programs.empty()) return &reminders;
  return updateReminders(plugin, programs);
}

// Puts stored reminders back on the programmes of a freshly loaded guide. The plug-in's rows are
// copied under the database lock, then each programme is compared with them after that lock is
// released. Programmes are only added here; forgetReminderItem takes them out.
std::vector<AvContent *> *Vimbal::updateReminders(Plugin *plugin, const std::vector<Program *> &programs) {
  if (plugin == nullptr || plugin->getType() != Plugin::PLUGIN_TYPE_BROADCAST || programs.empty()) return &reminders;
  const std::string pluginId = plugin->getId();
  std::vector<ReminderRow> rows;
  {
    CeMutexLocker hold(*databaseLock);
    if (database == nullptr) return &reminders;
    for (const ReminderRow &row : readReminderRows(database, "SELECT * FROM avcontent WHERE avcontent.reminder = 1;"))
      if (row.pluginId == pluginId) rows.push_back(row);
  }
  if (rows.empty()) return &reminders;
  for (Program *program : programs) {
    const GuidePlace place = guidePlaceOf(program);
    const unsigned int id = program->getId();
    if (std::none_of(rows.begin(), rows.end(), [&](const ReminderRow &row) { return rowNames(row, id, place); }))
      continue;
    {
      std::lock_guard<std::mutex> hold(reminderListLock);
      // A programme already listed is skipped entirely, so loading the same guide again does not
      // restore its reminder a second time.
      if (std::find(reminders.begin(), reminders.end(), program) != reminders.end()) continue;
      reminders.push_back(program);
    }
    // Called after the list lock is released: std::mutex is not recursive, so a call from there
    // into isReminder would otherwise block on its own thread.
    program->restoreReminder();
  }
  return &reminders;
}

// Clears the flag and keeps the rows, which dbInsertReminder can still find and reuse. The list in
// memory is not touched.
void Vimbal::removeReminders(Plugin *plugin) {
  if (plugin == nullptr) return;
  const std::string pluginId = plugin->getId();
  CeMutexLocker hold(*databaseLock);
  if (database == nullptr) return;
  // The rows are copied out and their result freed before the loop starts, so no result is open on
  // the table while it is updated.
  for (const ReminderRow &row : readReminderRows(database, "SELECT * FROM avcontent WHERE avcontent.reminder = 1;")) {
    if (row.pluginId != pluginId) continue;
    pemu_db_result *result = nullptr;
    pemu_db_executef(database, "UPDATE avcontent SET reminder = '0' WHERE avcontent.entry_id = '%u';", &result,
                     row.entryId);
    pemu_db_result_free(result);
  }
  vimbal_db::saveKeepingPrevious(database);
}

bool Vimbal::isReminder(AvContent *item) {
  std::lock_guard<std::mutex> hold(reminderListLock);
  return std::find(reminders.begin(), reminders.end(), item) != reminders.end();
}

// Compares addresses and does not look into the item. The item's row in the table stays, so the
// reminder can come back with the next guide.
void Vimbal::forgetReminderItem(AvContent *item) {
  std::lock_guard<std::mutex> hold(reminderListLock);
  reminders.erase(std::remove(reminders.begin(), reminders.end(), item), reminders.end());
}

// ---- Clock and language codes -------------------------------------------------------

int64_t Vimbal::getTimeI(bool) { return static_cast<int64_t>(std::time(nullptr)); }

// UTC without a zone suffix: second 0 gives "1970-01-01T00:00:00". That is 19 characters and the
// terminator, well within the buffer for four-digit years.
std::string Vimbal::getTime(bool unused) {
  const std::time_t now = static_cast<std::time_t>(getTimeI(unused));
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[33];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return text;
}

// The time given is ignored; getTimeI reads the system clock in every case.
void Vimbal::setDemoTime(std::string) {}

// "deu" gives "ger". A code outside the table, such as "fin" or an upper-case "DEU", gives an
// empty string, so a caller has to keep its own code in that case.
std::string Vimbal::getIso6392bFromIso6392t(std::string code) {
  // The ISO 639-2 languages whose terminology code differs from the
  // bibliographic one.
  static const char *const kPairs[][2] = {
      {"sqi", "alb"}, {"hye", "arm"}, {"eus", "baq"}, {"bod", "tib"}, {"mya", "bur"},
      {"ces", "cze"}, {"zho", "chi"}, {"cym", "wel"}, {"deu", "ger"}, {"nld", "dut"},
      {"ell", "gre"}, {"fas", "per"}, {"fra", "fre"}, {"kat", "geo"}, {"isl", "ice"},
      {"mkd", "mac"}, {"mri", "mao"}, {"msa", "may"}, {"ron", "rum"}, {"slk", "slo"},
  };
  for (const auto &pair : kPairs)
    if (code == pair[0]) return pair[1];
  return "";
}
