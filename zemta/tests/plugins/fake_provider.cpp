// A middleware plug-in for the manager's tests: it registers a provider,
// an ESG and a statistics interface served by one task, and answers the
// manager's requests. Its behaviour comes from "<this file>.conf" beside
// it (key=value lines); without that file it registers nothing.
//
// Keys: init_result, task_id, protocol, subtype, owner_id, name, provider,
// esg, statistics (0/1), answer_post (copy | unsized), provider_attach, esg_attach, detach, discover,
// cancel, deactivate (answer | refuse | silent; discover also: hold, which
// reports progress but never finishes, and lose_receiver, which reports
// frontend lost_frontend gone after the progress and then finishes, as the
// DVB task does when a scan loses its receiver), validate (0 keeps stored providers,
// else they are dropped), observer (queue that gets a note of every
// request), scan_providers (providers added per scan), encoding (the
// character encoding attribute each scanned provider gets, as the DVB task
// sets it).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_task.h"

extern "C" PEMU_API void fake_provider_join(void);

namespace {

std::map<std::string, std::string> g_config;

std::string setting(const std::string &key, const std::string &fallback) {
  auto found = g_config.find(key);
  return found == g_config.end() ? fallback : found->second;
}

uint32_t number(const std::string &key, uint32_t fallback) {
  return static_cast<uint32_t>(std::stoul(setting(key, std::to_string(fallback))));
}

bool read_config() {
  g_config.clear();
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&read_config), &info) || !info.dli_fname) return false;
  std::ifstream in(std::string(info.dli_fname) + ".conf");
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    auto equal = line.find('=');
    if (equal != std::string::npos) g_config[line.substr(0, equal)] = line.substr(equal + 1);
  }
  return true;
}

struct FakeTask {
  pemu_task task;
};

FakeTask g_task;
std::string g_name;
pemu_provider_interface g_provider;
pemu_esg_interface g_esg;
pemu_statistics_interface g_statistics;
bool g_provider_detached = false;
bool g_esg_detached = false;

int create_tables(pemu_db *db) {
  pemu_db_result *result = nullptr;
  int status = pemu_db_execute(db, "CREATE TABLE service ( id UNSIGNED INTEGER, name TEXT);", &result);
  pemu_db_result_free(result);
  return status;
}

int validate(uint32_t) { return static_cast<int>(number("validate", 0)); }

// Tells the test's observer queue what arrived: the id, and a provider id.
void observe(const pemu_message *message, uint32_t value) {
  uint32_t observer = number("observer", 0);
  if (observer == 0) return;
  pemu_esg_provider_message note{};
  note.header.message_id = message->message_id;
  note.header.sender_task = g_task.task.task_id;
  note.provider_id = value;
  pemu_msg_queue_post(observer, &note.header, sizeof note, 1);
}

void answer(uint32_t queue, uint32_t message_id, uint32_t result) {
  pemu_result_message reply{};
  reply.header.message_id = message_id;
  reply.header.sender_task = g_task.task.task_id;
  reply.result = result;
  if (setting("answer_post", "copy") == "unsized") {
    // Queued as it stands, without a size, as pemu_msg_post does.
    auto *own = static_cast<pemu_result_message *>(pemu_mem_calloc(sizeof reply));
    if (!own) return;
    *own = reply;
    pemu_msg_post_with_task_id(queue, &own->header, g_task.task.task_id);
    return;
  }
  pemu_msg_queue_post(queue, &reply.header, sizeof reply, 1);
}

// answer: 0, refuse: 1, silent: no reply.
void answer_as_told(const std::string &key, const pemu_message *request, uint32_t answer_id) {
  std::string mode = setting(key, "answer");
  if (mode == "silent") return;
  answer(request->sender_task, answer_id, mode == "refuse" ? 1 : 0);
}

void post_provider_event(uint32_t message_id, uint32_t provider_id) {
  pemu_esg_provider_message event{};
  event.header.message_id = message_id;
  event.header.sender_task = g_task.task.task_id;
  event.provider_id = provider_id;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &event.header, sizeof event, 1);
}

void scan(pemu_message *message) {
  auto *request = reinterpret_cast<pemu_provider_discover_start_request *>(message);
  uint32_t frequency = 474000;
  if (request->frequency_count && request->frequencies) {
    frequency = static_cast<zemta_frequency_entry *>(request->frequencies)[0].frequency;
  }
  pemu_mem_free(request->frequencies);
  request->frequencies = nullptr;
  std::string mode = setting("discover", "answer");
  if (mode == "silent") return;
  pemu_provider_discover_start_response started{};
  started.header.message_id = PEMU_PROVIDER_DISCOVER_START_RESPONSE;
  started.header.sender_task = g_task.task.task_id;
  started.protocol = g_provider.protocols[0];
  started.status = mode == "refuse" ? 1 : 0;
  pemu_msg_queue_post(message->sender_task, &started.header, sizeof started, 1);
  if (mode == "refuse") return;
  uint32_t providers = number("scan_providers", 1);
  for (uint32_t i = 0; i < providers; ++i) {
    uint32_t id = 0;
    pemu_db *db = nullptr;
    std::string name = g_name + " scan " + std::to_string(i);
    pemu_manager_add_provider(g_provider.protocols[0], name.c_str(), &id, number("subtype", 1), &db);
    std::string encoding = setting("encoding", "");
    if (!encoding.empty()) pemu_manager_set_provider_attribute(id, "ZEMTA_PROPERTY_CHAR_ENCODING", encoding.c_str(), 0);
    pemu_db_result *result = nullptr;
    if (db) pemu_db_execute(db, "INSERT INTO service (id, name) VALUES ('1', 'One');", &result);
    pemu_db_result_free(result);
  }
  pemu_provider_discover_progress_event progress{};
  progress.header.message_id = PEMU_PROVIDER_DISCOVER_PROGRESS_EVENT;
  progress.header.sender_task = g_task.task.task_id;
  progress.progress = 50;
  progress.frequency = frequency;
  progress.constant = 1;
  progress.name_count = 2;
  std::strcpy(progress.names[0], "One");
  std::strcpy(progress.names[1], "Two");
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &progress.header, sizeof progress, 1);
  if (mode == "hold") return;
  if (mode == "lose_receiver") {
    pemu_statistics_receiver_present_event gone{};
    gone.header.message_id = PEMU_STATISTICS_RECEIVER_PRESENT_EVENT;
    gone.header.sender_task = g_task.task.task_id;
    gone.present = 0;
    gone.frontend = number("lost_frontend", 0);
    gone.protocol = g_provider.protocols[0];
    pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &gone.header, sizeof gone, 1);
  }
  pemu_message finished{};
  finished.message_id = PEMU_PROVIDER_DISCOVER_FINISHED_EVENT;
  finished.sender_task = g_task.task.task_id;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &finished, sizeof finished, 1);
}

void answer_statistics() {
  pemu_statistics_get_response report{};
  report.header.message_id = PEMU_STATISTICS_GET_RESPONSE;
  report.header.sender_task = g_task.task.task_id;
  report.frontend = 0;
  report.frequency = 474000;
  report.present = 1;
  report.locked = 1;
  report.quality = 55;
  report.strength = 66;
  pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &report.header, sizeof report, 1);
}

void end_task_when_detached() {
  bool provider_done = !number("provider", 0) || g_provider_detached;
  bool esg_done = !number("esg", 0) || g_esg_detached;
  if (provider_done && esg_done) __atomic_store_n(&g_task.task.running, 0u, __ATOMIC_RELEASE);
}

uint32_t handle(pemu_task *task) {
  pemu_message *message = task->current_message;
  task->current_message = nullptr;
  uint32_t value = 0;
  switch (message->message_id) {
    case PEMU_ESG_ACTIVATE_REQUEST:
    case PEMU_ESG_DEACTIVATE_REQUEST:
      value = reinterpret_cast<pemu_esg_provider_message *>(message)->provider_id;
      break;
    default:
      break;
  }
  observe(message, value);
  switch (message->message_id) {
    case PEMU_PROVIDER_ATTACH_REQUEST:
      answer_as_told("provider_attach", message, PEMU_PROVIDER_ATTACH_RESPONSE);
      break;
    case PEMU_ESG_ATTACH_REQUEST:
      answer_as_told("esg_attach", message, PEMU_ESG_ATTACH_RESPONSE);
      break;
    case PEMU_ESG_DETACH_REQUEST:
      answer_as_told("detach", message, PEMU_ESG_DETACH_RESPONSE);
      g_esg_detached = true;
      end_task_when_detached();
      break;
    case PEMU_PROVIDER_DETACH_REQUEST:
      answer_as_told("detach", message, PEMU_PROVIDER_DETACH_RESPONSE);
      g_provider_detached = true;
      end_task_when_detached();
      break;
    case PEMU_PROVIDER_DISCOVER_START_REQUEST:
      scan(message);
      break;
    case PEMU_PROVIDER_DISCOVER_CANCEL_REQUEST:
      if (setting("cancel", "answer") == "answer") {
        pemu_message cancelled{};
        cancelled.message_id = PEMU_PROVIDER_DISCOVER_CANCEL_RESPONSE;
        cancelled.sender_task = task->task_id;
        pemu_msg_queue_post(PEMU_QUEUE_MANAGER, &cancelled, sizeof cancelled, 1);
      }
      break;
    case PEMU_ESG_ACTIVATE_REQUEST:
      post_provider_event(PEMU_ESG_ACTIVATE_RESPONSE, value);
      break;
    case PEMU_ESG_DEACTIVATE_REQUEST:
      if (setting("deactivate", "answer") == "answer") post_provider_event(PEMU_ESG_DEACTIVATE_RESPONSE, value);
      break;
    case PEMU_STATISTICS_GET_REQUEST:
      answer_statistics();
      break;
    default:
      break;
  }
  pemu_mem_free(message);
  return 0;
}

bool start_task(uint32_t task_id) {
  fake_provider_join();  // a run before this one
  std::memset(&g_task, 0, sizeof g_task);
  std::snprintf(g_task.task.name, sizeof g_task.task.name, "FAKE%u", task_id);
  g_task.task.task_id = task_id;
  g_task.task.running = PEMU_TASK_RUNNING;
  g_provider_detached = false;
  g_esg_detached = false;
  if (pemu_task_add_state(&g_task.task, 0, "RUN", nullptr, handle, nullptr) != 0) return false;
  return pemu_task_req_create(&g_task.task) == 0;
}

// When the module is unloaded its ended task is joined, so nothing of it
// outlives the module. A task still running means the process is ending:
// it is left alone, and nothing of the middleware is called then.
__attribute__((destructor)) void join_ended_task_at_unload() {
  pemu_task *task = &g_task.task;
  if (__atomic_load_n(&task->running, __ATOMIC_ACQUIRE) != 0) return;
  pemu_task_join(task);
}

}  // namespace

extern "C" PEMU_API int pemu_init(void) {
  if (!read_config()) return 0;  // an empty plug-in
  g_name = setting("name", "FAKE");
  uint32_t task_id = number("task_id", 0);
  uint32_t protocol = number("protocol", 3);
  g_provider = pemu_provider_interface{};
  g_provider.name = g_name.c_str();
  g_provider.task_id = task_id;
  g_provider.protocols[0] = protocol;
  g_provider.validate = validate;
  g_esg = pemu_esg_interface{};
  g_esg.name = g_name.c_str();
  g_esg.task_id = task_id;
  g_esg.protocol = protocol;
  g_esg.owner_id = number("owner_id", 2);
  g_esg.create_tables = create_tables;
  g_statistics = pemu_statistics_interface{g_name.c_str(), task_id};
  if (number("provider", 0)) pemu_manager_register_interface(PEMU_INTERFACE_PROVIDER, &g_provider);
  if (number("esg", 0)) pemu_manager_register_interface(PEMU_INTERFACE_ESG, &g_esg);
  if (number("statistics", 0)) pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &g_statistics);
  int result = static_cast<int>(number("init_result", 0));
  if (result != 0) return result;
  if (task_id != 0 && !start_task(task_id)) return 1;
  return 0;
}

// Lets a test wait for the task thread of an earlier run before it ends.
extern "C" PEMU_API void fake_provider_join(void) {
  if (!g_task.task.thread) return;
  pemu_task_stop(&g_task.task);
  pemu_task_join(&g_task.task);
}
