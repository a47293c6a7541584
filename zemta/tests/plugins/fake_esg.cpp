// A middleware plug-in with a small guide for the client API's tests: a
// provider, an ESG interface with services, programme events, feeds and
// their attributes read from the provider database, and a task that
// attaches, scans (one provider with sample rows), activates and answers
// feed requests. Settings come from "<this file>.conf" (key=value lines);
// without that file it registers nothing.
//
// Keys: task_id, protocol, subtype, name, observer (queue that gets a copy
// of every feed request), sample (1: new provider databases get the sample
// rows), feeds_answer (answer | silent).
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"
#include "zemta/pemu_task.h"

namespace {

// Filled by read_config from the file beside the library. The setters of behaviour look values up
// here at the time of use, through setting and number, so a missing key means the fallback given
// at that call.
std::map<std::string, std::string> g_config;

std::string setting(const std::string &key, const std::string &fallback) {
  auto found = g_config.find(key);
  return found == g_config.end() ? fallback : found->second;
}

// The fallback makes the same trip through text as a configured value: without a task_id key,
// number("task_id", 30) parses "30" and returns 30. A configured value must begin with a decimal
// number, because stoul throws when it finds no digits.
uint32_t number(const std::string &key, uint32_t fallback) {
  return static_cast<uint32_t>(std::stoul(setting(key, std::to_string(fallback))));
}

bool read_config() {
  // Settings left by an earlier pemu_init must not leak into this one, so the map is emptied even
  // if no file is found afterwards.
  g_config.clear();
  Dl_info info{};
  // Looking up this function's own address yields the path of the library that holds it, so each
  // copy of the plug-in under another file name reads its own settings.
  if (!dladdr(reinterpret_cast<void *>(&read_config), &info) || !info.dli_fname) return false;
  std::ifstream in(std::string(info.dli_fname) + ".conf");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    auto equal = line.find('=');
    // Only the first equals sign splits the line: "name=A=B" stores "A=B" under "name". Lines
    // without one are skipped, spaces are kept as they are, and a repeated key takes its last
    // value.
    if (equal != std::string::npos) g_config[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return true;
}

// Static storage starts out zeroed, so release_task finds no thread here when pemu_init returned
// before starting the task.
pemu_task g_task;
// Owns the characters that the name pointers of both interfaces refer to, so it must not change
// while they are registered.
std::string g_name;
pemu_provider_interface g_provider;
pemu_esg_interface g_esg;
// The two flags are plain bools because start_task resets them before it creates the thread, and
// after that only the task's own handler touches them.
bool g_provider_detached = false;
bool g_esg_detached = false;
// Set by the task at its first detach; read by the module destructor.
bool g_detach_seen = false;

// ---- Database ----------------------------------------------------------------

bool run(pemu_db *db, const std::string &statement) {
  // The result is released whether or not the statement worked; callers learn only success or
  // failure.
  pemu_db_result *result = nullptr;
  int status = pemu_db_execute(db, statement.c_str(), &result);
  pemu_db_result_free(result);
  return status == 0;
}

// The getters and list queries below ask for these tables and columns by name, so a rename here
// has to be made there too.
const char *const kTables[] = {
    "CREATE TABLE service ( id UNSIGNED INTEGER, name TEXT, number INTEGER, free INTEGER, types TEXT, locator TEXT);",
    "CREATE TABLE event ( id UNSIGNED INTEGER, service_id UNSIGNED INTEGER, name TEXT, description TEXT, "
    "start_time INTEGER, end_time INTEGER);",
    "CREATE TABLE feed ( id UNSIGNED INTEGER, service_id UNSIGNED INTEGER, pid INTEGER, feed_type INTEGER, "
    "language TEXT);",
    "CREATE TABLE language ( code TEXT);",
};

// Service 1 owns both events and all three feeds. The events adjoin: News ends at 1700001800,
// where Film starts. Service 2 has neither, so listing its events or feeds takes the empty path of
// id_list. Its types value "2,5" exercises a list with more than one entry.
const char *const kSampleRows[] = {
    "INSERT INTO service (id, name, number, free, types, locator) VALUES ('1', 'Zemta One', '1', '1', '1', "
    "'dvb://1.1.1');",
    "INSERT INTO service (id, name, number, free, types, locator) VALUES ('2', 'Zemta Radio', '2', '0', '2,5', "
    "'dvb://1.1.2');",
    "INSERT INTO event (id, service_id, name, description, start_time, end_time) VALUES ('101', '1', 'News', "
    "'Today', '1700000000', '1700001800');",
    "INSERT INTO event (id, service_id, name, description, start_time, end_time) VALUES ('102', '1', 'Film', "
    "'Tonight', '1700001800', '1700007200');",
    "INSERT INTO feed (id, service_id, pid, feed_type, language) VALUES ('201', '1', '101', '2', '');",
    "INSERT INTO feed (id, service_id, pid, feed_type, language) VALUES ('202', '1', '102', '1', 'fin');",
    "INSERT INTO feed (id, service_id, pid, feed_type, language) VALUES ('203', '1', '103', '11', 'fin');",
    "INSERT INTO language (code) VALUES ('eng');",
    "INSERT INTO language (code) VALUES ('fin');",
};

// Stops at the first statement that fails and reports 1. The sample rows come last because they
// need the tables to exist.
int create_tables(pemu_db *db) {
  for (const char *statement : kTables) {
    if (!run(db, statement)) return 1;
  }
  if (number("sample", 0)) {
    for (const char *statement : kSampleRows) {
      if (!run(db, statement)) return 1;
    }
  }
  return 0;
}

// Runs the query and calls read on each row; the number of rows.
template <typename Read>
uint32_t each_row(pemu_db *db, const std::string &query, Read read) {
  pemu_db_result *result = nullptr;
  uint32_t rows = 0;
  // A null database or a failed query counts as zero rows, so callers can't tell either from an
  // empty table.
  if (db && pemu_db_execute(db, query.c_str(), &result) == 0) {
    while (pemu_db_result_next_row(result) == 0) {
      read(result);
      ++rows;
    }
  }
  pemu_db_result_free(result);
  return rows;
}

// Collects the id column of each row into an array that the caller then owns. With the sample
// rows, the service query gives {1, 2} and a count of 2. No rows gives a null array, a count of 0
// and the return value 1.
int id_list(pemu_db *db, const std::string &query, uint32_t **ids, uint32_t *count) {
  std::vector<uint32_t> found;
  each_row(db, query, [&](pemu_db_result *row) {
    uint32_t id = 0;
    pemu_db_result_get_uint(row, "id", &id);
    found.push_back(id);
  });
  *ids = nullptr;
  *count = 0;
  if (found.empty()) return 1;
  *ids = static_cast<uint32_t *>(pemu_mem_calloc(found.size() * sizeof(uint32_t)));
  std::memcpy(*ids, found.data(), found.size() * sizeof(uint32_t));
  *count = static_cast<uint32_t>(found.size());
  return 0;
}

// For example, table "event" and id 101 give SELECT * FROM event WHERE event.id='101'; with the id
// quoted as it is in the sample inserts.
std::string row_query(const char *table, uint32_t id) {
  return std::string("SELECT * FROM ") + table + " WHERE " + table + ".id='" + std::to_string(id) + "';";
}

// Column of one row as text or integer: 0, or 4 when the row or value is
// missing.
int text_column(pemu_db *db, const char *table, const char *column, uint32_t id, void *out) {
  // The text is copied out inside the callback because each_row frees the result, and with it the
  // row, before it returns. Empty text counts as missing.
  std::string value;
  bool found = false;
  each_row(db, row_query(table, id), [&](pemu_db_result *row) {
    const char *text = nullptr;
    if (pemu_db_result_get_str(row, column, &text) == 0 && text && *text) {
      value = text;
      found = true;
    }
  });
  if (!found) return PEMU_ERR_BAD_ARGS;
  // The caller owns the duplicate and releases it with pemu_mem_free, as service_types does.
  return pemu_string_duplicate(static_cast<char **>(out), value.c_str()) == 0 ? 0 : 1;
}

// Integer counterpart of text_column. The output is written only when the value was found, so on
// an error the caller's variable keeps what it had.
int int_column(pemu_db *db, const char *table, const char *column, uint32_t id, void *out) {
  int32_t value = 0;
  bool found = false;
  each_row(db, row_query(table, id), [&](pemu_db_result *row) { found = pemu_db_result_get_int(row, column, &value) == 0; });
  if (!found) return PEMU_ERR_BAD_ARGS;
  *static_cast<int32_t *>(out) = value;
  return 0;
}

// ---- Getters -------------------------------------------------------------------

int service_name(pemu_db *db, uint32_t id, void *out) { return text_column(db, "service", "name", id, out); }
// All getters share one signature to fit the table in fill_getters, so the type behind out depends
// on the attribute: an int32_t here, a char pointer for text, a zemta_attribute_array_out for
// lists.
int service_number(pemu_db *db, uint32_t id, void *out) { return int_column(db, "service", "number", id, out); }
int service_free(pemu_db *db, uint32_t id, void *out) { return int_column(db, "service", "free", id, out); }
// Always reports the attribute as missing and leaves the output untouched, which gives the tests
// an attribute that has a getter but no value.
int no_logo(pemu_db *, uint32_t, void *) { return PEMU_ERR_BAD_ARGS; }

// Turns the comma-separated column into an integer array: "2,5" becomes {2, 5} with a count of 2.
// The array passes to the caller through the pointer pair.
int service_types(pemu_db *db, uint32_t id, void *out) {
  char *text = nullptr;
  if (text_column(db, "service", "types", id, &text) != 0) return PEMU_ERR_BAD_ARGS;
  std::vector<int32_t> types;
  // strtok overwrites the commas in place, which is fine because text is a private copy. The copy
  // is freed only after the last part has been converted.
  for (char *part = std::strtok(text, ","); part; part = std::strtok(nullptr, ",")) types.push_back(std::atoi(part));
  pemu_mem_free(text);
  auto *pair = static_cast<zemta_attribute_array_out *>(out);
  auto *array = static_cast<int32_t *>(pemu_mem_calloc(types.size() * sizeof(int32_t)));
  std::memcpy(array, types.data(), types.size() * sizeof(int32_t));
  *static_cast<int32_t **>(pair->array) = array;
  *pair->count = static_cast<uint32_t>(types.size());
  return 0;
}

// Returns a list of one string. The caller receives two allocations, the array and the text in it,
// so unlike in service_types the text is not freed here.
int service_locators(pemu_db *db, uint32_t id, void *out) {
  char *text = nullptr;
  if (text_column(db, "service", "locator", id, &text) != 0) return PEMU_ERR_BAD_ARGS;
  auto *pair = static_cast<zemta_attribute_array_out *>(out);
  auto *array = static_cast<char **>(pemu_mem_calloc(sizeof(char *)));
  array[0] = text;
  *static_cast<char ***>(pair->array) = array;
  *pair->count = 1;
  return 0;
}

int event_name(pemu_db *db, uint32_t id, void *out) { return text_column(db, "event", "name", id, out); }
int event_description(pemu_db *db, uint32_t id, void *out) { return text_column(db, "event", "description", id, out); }
int event_start(pemu_db *db, uint32_t id, void *out) { return int_column(db, "event", "start_time", id, out); }
int event_end(pemu_db *db, uint32_t id, void *out) { return int_column(db, "event", "end_time", id, out); }
int feed_pid(pemu_db *db, uint32_t id, void *out) { return int_column(db, "feed", "pid", id, out); }
int feed_type(pemu_db *db, uint32_t id, void *out) { return int_column(db, "feed", "feed_type", id, out); }
int feed_language(pemu_db *db, uint32_t id, void *out) { return text_column(db, "feed", "language", id, out); }

int services_get(pemu_db *db, uint32_t **ids, uint32_t *count) {
  return id_list(db, "SELECT * FROM service;", ids, count);
}

int program_events_get(pemu_db *db, uint32_t service_id, uint32_t **ids, uint32_t *count) {
  return id_list(db, "SELECT * FROM event WHERE event.service_id='" + std::to_string(service_id) + "';", ids, count);
}

// Feeds hang on services only. For another object type the outputs are cleared and 1 is returned,
// the same answer as for a service without feeds.
int feeds_get(pemu_db *db, uint32_t object_type, uint32_t object_id, uint32_t **ids, uint32_t *count) {
  if (object_type != PEMU_ESG_OBJECT_SERVICE) {
    *ids = nullptr;
    *count = 0;
    return 1;
  }
  return id_list(db, "SELECT * FROM feed WHERE feed.service_id='" + std::to_string(object_id) + "';", ids, count);
}

// Packs the codes back to back with no separator or terminator: "eng" and "fin" become the six
// bytes "engfin" with a count of 2. Readers must step by three and rely on the count.
int esg_languages_get(pemu_db *db, char **codes, uint32_t *count) {
  std::string packed;
  each_row(db, "SELECT * FROM language;", [&](pemu_db_result *row) {
    const char *code = nullptr;
    // Codes of another length are left out, since a single one would shift those after it and
    // spoil the division by three below.
    if (pemu_db_result_get_str(row, "code", &code) == 0 && code && std::strlen(code) == 3) packed += code;
  });
  *codes = nullptr;
  *count = 0;
  if (packed.empty()) return 1;
  *codes = static_cast<char *>(pemu_mem_calloc(packed.size()));
  std::memcpy(*codes, packed.data(), packed.size());
  *count = static_cast<uint32_t>(packed.size() / 3);
  return 0;
}

void fill_getters() {
  // Object types count from 1 and the table from 0, hence the subtraction. Slots not assigned here
  // keep what the reset in pemu_init left in them, so that reset has to come first.
  auto &service = g_esg.getters[PEMU_ESG_OBJECT_SERVICE - 1];
  service[ZEMTA_ATTRIBUTE_NAME] = service_name;
  service[ZEMTA_ATTRIBUTE_NUMBER] = service_number;
  service[ZEMTA_ATTRIBUTE_IS_FREE] = service_free;
  service[ZEMTA_ATTRIBUTE_LOGO_FILENAME] = no_logo;
  service[ZEMTA_ATTRIBUTE_SERVICE_TYPE] = service_types;
  service[11] = service_locators;
  auto &event = g_esg.getters[PEMU_ESG_OBJECT_PROGRAM_EVENT - 1];
  event[ZEMTA_ATTRIBUTE_NAME] = event_name;
  event[ZEMTA_ATTRIBUTE_DESCRIPTION] = event_description;
  event[ZEMTA_ATTRIBUTE_START_TIME] = event_start;
  event[ZEMTA_ATTRIBUTE_END_TIME] = event_end;
  auto &feed = g_esg.getters[PEMU_ESG_OBJECT_FEED - 1];
  feed[ZEMTA_ATTRIBUTE_PID] = feed_pid;
  feed[ZEMTA_ATTRIBUTE_FEED_TYPE] = feed_type;
  feed[ZEMTA_ATTRIBUTE_LANGUAGE] = feed_language;
}

// ---- Task ----------------------------------------------------------------------

void answer(uint32_t queue, uint32_t message_id, uint32_t result) {
  pemu_result_message reply{};
  reply.header.message_id = message_id;
  reply.header.sender_task = g_task.task_id;
  reply.result = result;
  pemu_msg_queue_post(queue, &reply.header, sizeof reply, 1);
}

// Goes to the manager's queue rather than to the sender of the request, unlike the replies made by
// answer.
void post_provider_event(uint32_t message_id, uint32_t provider_id) {
  pemu_esg_provider_message event{};
  event.header.message_id = message_id;
  event.header.sender_task = g_task.task_id;
  event.provider_id = provider_id;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &event.header, sizeof event, 1);
}

void scan(pemu_message *message) {
  auto *request = reinterpret_cast<pemu_provider_discover_start_request *>(message);
  // The frequency list is a separate allocation that came with the request. It is released here
  // because handle frees only the message itself; clearing the pointer keeps it from being used
  // again.
  pemu_mem_free(request->frequencies);
  request->frequencies = nullptr;
  pemu_provider_discover_start_response started{};
  started.header.message_id = PEMU_PROVIDER_DISCOVER_START_RESPONSE;
  started.header.sender_task = g_task.task_id;
  started.protocol = g_provider.protocols[0];
  // The order matters to the receiver: first the start is confirmed to the requester, then the
  // provider is added, and only then is the scan reported as finished to the manager.
  pemu_msg_queue_post(message->sender_task, &started.header, sizeof started, 1);
  uint32_t id = 0;
  pemu_db *db = nullptr;
  pemu_manager_add_provider(g_provider.protocols[0], g_name.c_str(), &id, number("subtype", 1), &db);
  pemu_message finished{};
  finished.message_id = PEMU_PROVIDER_DISCOVER_FINISHED_EVENT;
  finished.sender_task = g_task.task_id;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &finished, sizeof finished, 1);
}

void answer_feeds(pemu_message *message) {
  auto *request = reinterpret_cast<pemu_esg_feeds_request *>(message);
  uint32_t observer = number("observer", 0);
  // The observer is told before the answer mode is checked, so a test sees the request even when
  // the plug-in is set to stay silent.
  if (observer) pemu_msg_queue_post(observer, message, sizeof *request, 1);
  if (setting("feeds_answer", "answer") != "answer") return;
  uint32_t answer_id = 0;
  if (message->message_id == PEMU_ESG_FEEDS_OPEN_REQUEST) answer_id = PEMU_ESG_FEEDS_OPEN_RESPONSE;
  if (message->message_id == PEMU_ESG_FEEDS_CLOSE_REQUEST) answer_id = PEMU_ESG_FEEDS_CLOSE_RESPONSE;
  // Start and stop requests match neither case above and are only observed, never answered.
  if (answer_id == 0) return;
  pemu_esg_feeds_answer reply{};
  reply.header.message_id = answer_id;
  reply.header.sender_task = g_task.task_id;
  reply.status = 0;
  // Hands back the requester's own value so that the answer can be matched to its request.
  reply.cookie = request->user_value;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &reply.header, sizeof reply, 1);
}

// The task serves both interfaces, so it may stop only after both have detached, in either order.
// The release store pairs with the acquire load in task_ended.
void end_task_when_detached() {
  if (g_provider_detached && g_esg_detached) __atomic_store_n(&g_task.running, 0u, __ATOMIC_RELEASE);
}

uint32_t handle(pemu_task *task) {
  pemu_message *message = task->current_message;
  // The handler takes the message over from the task and frees it once at the bottom. Each case
  // must therefore leave by break, since a return would skip that.
  task->current_message = nullptr;
  switch (message->message_id) {
    case PEMU_PROVIDER_ATTACH_REQUEST:
      answer(message->sender_task, PEMU_PROVIDER_ATTACH_RESPONSE, 0);
      break;
    case PEMU_ESG_ATTACH_REQUEST:
      answer(message->sender_task, PEMU_ESG_ATTACH_RESPONSE, 0);
      break;
    case PEMU_ESG_DETACH_REQUEST:
      // The reply is posted before the flags change, because the second detach clears running and
      // the task may end after this message.
      answer(message->sender_task, PEMU_ESG_DETACH_RESPONSE, 0);
      g_esg_detached = true;
      // From the first detach on, release_task is willing to wait for the task, even though the
      // other detach may still be on its way.
      __atomic_store_n(&g_detach_seen, true, __ATOMIC_RELEASE);
      end_task_when_detached();
      break;
    case PEMU_PROVIDER_DETACH_REQUEST:
      answer(message->sender_task, PEMU_PROVIDER_DETACH_RESPONSE, 0);
      g_provider_detached = true;
      __atomic_store_n(&g_detach_seen, true, __ATOMIC_RELEASE);
      end_task_when_detached();
      break;
    case PEMU_PROVIDER_DISCOVER_START_REQUEST:
      scan(message);
      break;
    case PEMU_ESG_ACTIVATE_REQUEST:
      post_provider_event(PEMU_ESG_ACTIVATE_RESPONSE,
                          reinterpret_cast<pemu_esg_activate_request *>(message)->provider_id);
      break;
    case PEMU_ESG_DEACTIVATE_REQUEST:
      post_provider_event(PEMU_ESG_DEACTIVATE_RESPONSE,
                          reinterpret_cast<pemu_esg_deactivate_request *>(message)->provider_id);
      break;
    case PEMU_ESG_FEEDS_OPEN_REQUEST:
    case PEMU_ESG_FEEDS_CLOSE_REQUEST:
    case PEMU_ESG_FEEDS_START_REQUEST:
    case PEMU_ESG_FEEDS_STOP_REQUEST:
      answer_feeds(message);
      break;
    default:
      break;
  }
  pemu_mem_free(message);
  return 0;
}

bool start_task(uint32_t task_id) {
  // A thread from an earlier run must be joined before the memset, which wipes its handle and the
  // state it works on.
  pemu_task_join(&g_task);
  std::memset(&g_task, 0, sizeof g_task);
  std::snprintf(g_task.name, sizeof g_task.name, "FAKEESG%u", task_id);
  g_task.task_id = task_id;
  g_task.running = PEMU_TASK_RUNNING;
  // Left over from an earlier run, either flag would let a single detach end the new task.
  g_provider_detached = false;
  g_esg_detached = false;
  __atomic_store_n(&g_detach_seen, false, __ATOMIC_RELEASE);
  if (pemu_task_add_state(&g_task, 0, "RUN", nullptr, handle, nullptr) != 0) return false;
  // The thread is created last, when the state, the flags and the handler it depends on are all in
  // place.
  return pemu_task_req_create(&g_task) == 0;
}

bool task_ended() { return __atomic_load_n(&g_task.running, __ATOMIC_ACQUIRE) == 0; }

// When the module is unloaded its ended task is joined, so nothing of it
// outlives the module. At exit after a close that stopped waiting for it (a
// slow machine), the task has begun detaching and gets a while to end; a
// task still running after that, or never detached, is left alone. Nothing
// of the middleware is called here: its thread-local parts are gone at exit.
__attribute__((destructor)) void release_task() {
  if (!g_task.thread) return;
  if (!task_ended() && __atomic_load_n(&g_detach_seen, __ATOMIC_ACQUIRE)) {
    // Each round sleeps 10000 microseconds and adds 10 milliseconds to the count, so the wait ends
    // after about ten seconds at the latest.
    for (int waited = 0; !task_ended() && waited < 10000; waited += 10) ::usleep(10000);
  }
  if (!task_ended()) return;
  // The join comes before the states are freed, as the thread may use them until it has finished.
  pemu_task_join(&g_task);
  pemu_task_free_states(&g_task);
}

}  // namespace

extern "C" PEMU_API int pemu_init(void) {
  // No settings file is not an error: the plug-in reports success with nothing registered and no
  // task.
  if (!read_config()) return 0;
  g_name = setting("name", "FAKE ESG");
  uint32_t task_id = number("task_id", 30);
  uint32_t protocol = number("protocol", 3);
  // Both interfaces are reset before they are filled so that nothing from an earlier pemu_init
  // survives. They are static because the manager is given their addresses.
  g_provider = pemu_provider_interface{};
  g_provider.name = g_name.c_str();
  g_provider.task_id = task_id;
  g_provider.protocols[0] = protocol;
  g_esg = pemu_esg_interface{};
  g_esg.name = g_name.c_str();
  g_esg.task_id = task_id;
  g_esg.protocol = protocol;
  g_esg.owner_id = 2;
  g_esg.create_tables = create_tables;
  g_esg.esg_languages_get = esg_languages_get;
  g_esg.services_get = services_get;
  g_esg.program_events_get = program_events_get;
  g_esg.feeds_get = feeds_get;
  fill_getters();
  pemu_manager_register_interface(PEMU_INTERFACE_PROVIDER, &g_provider);
  pemu_manager_register_interface(PEMU_INTERFACE_ESG, &g_esg);
  // The task uses g_name and g_provider when it scans, so it starts only after both are filled in.
  // Failure to start it makes the whole initialisation fail.
  return start_task(task_id) ? 0 : 1;
}
