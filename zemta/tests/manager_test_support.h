// Support for the manager's tests: a data folder and a library folder per
// test, test plug-ins copied in with their settings, recorded client events
// and the process's thread count.
#ifndef ZEMTA_TESTS_MANAGER_TEST_SUPPORT_H
#define ZEMTA_TESTS_MANAGER_TEST_SUPPORT_H

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zemta/pemu_interfaces.h"
#include "zemta/pemu_manager.h"
#include "zemta/pemu_task.h"
#include "zemta/zemta.h"

namespace manager_test {

using namespace std::chrono_literals;

// Queue to which the fake plug-ins report the requests they received.
constexpr uint32_t kObserverQueue = 99;

inline uint32_t thread_count() {
  uint32_t count = 0;
  if (DIR *tasks = ::opendir("/proc/self/task")) {
    while (dirent *entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// Waits until the process has at most limit threads.
inline bool threads_back_to(uint32_t limit, std::chrono::milliseconds wait = 3000ms) {
  auto end = std::chrono::steady_clock::now() + wait;
  while (thread_count() > limit) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// One client event as a callback saw it.
struct SeenEvent {
  uint32_t id;
  void *user;
  std::thread::id thread;
  zemta_event event;
};

class EventLog {
 public:
  static void record(const zemta_event *event, void *user) {
    auto *log = static_cast<EventLog *>(user);
    log->add(event, user);
  }

  void add(const zemta_event *event, void *user) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(SeenEvent{event->id, user, std::this_thread::get_id(), *event});
    changed_.notify_all();
  }

  // Waits until count events of the id were seen.
  bool wait_for(uint32_t id, size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_locked(id) >= count; });
  }

  size_t count(uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_locked(id);
  }

  std::vector<SeenEvent> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  size_t count_locked(uint32_t id) const {
    size_t n = 0;
    for (const SeenEvent &seen : events_) n += seen.id == id;
    return n;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SeenEvent> events_;
};

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const char *base = std::getenv("ZEMTA_TEST_TMP");
    fs::path parent = base && *base ? fs::path(base) : fs::temp_directory_path();
    fs::create_directories(parent);
    std::string pattern = (parent / "manager-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(&pattern[0]));
    root_ = pattern;
    data_ = root_ + "/data";
    lib_ = root_ + "/lib";
    fs::create_directories(lib_);
    // Sanitizer runtimes start helper threads with the first thread.
    std::thread([] {}).join();
    threads_before_ = thread_count();
  }

  void TearDown() override {
    if (handle_) zemta_deinit(handle_);
    handle_ = nullptr;
    join_plugin_threads();
    pemu_msg_queue_remove(kObserverQueue);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Plug-in modules stay loaded after a stop: their ended task threads are
  // joined here, so nothing runs when the process ends.
  void join_plugin_threads() {
    std::error_code missing;
    for (const auto &entry : std::filesystem::directory_iterator(lib_, missing)) {
      if (entry.path().extension() != ".so") continue;
      void *module = ::dlopen(entry.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
      if (!module) continue;
      if (auto join = reinterpret_cast<void (*)()>(::dlsym(module, "fake_provider_join"))) join();
      ::dlclose(module);
    }
  }

  // Copies a test plug-in into the library folder under the name, with its
  // settings (none: no settings file).
  void install(const std::string &plugin, const std::string &name, const std::string &settings = "") {
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(ZEMTA_TEST_PLUGIN_DIR) / (plugin + ".so"), fs::path(lib_) / name,
                  fs::copy_options::overwrite_existing);
    if (!settings.empty()) {
      std::ofstream out(lib_ + "/" + name + ".conf");
      out << settings;
    }
  }

  // A provider plug-in whose task answers everything, on the given queue.
  void install_provider(const std::string &name, uint32_t task_id, const std::string &extra = "") {
    install("fake_provider", name, provider_settings(task_id, extra));
  }

  // New settings for an installed provider plug-in, read at its next load.
  void set_provider_settings(const std::string &name, uint32_t task_id, const std::string &extra) {
    std::ofstream(lib_ + "/" + name + ".conf") << provider_settings(task_id, extra);
  }

  static std::string provider_settings(uint32_t task_id, const std::string &extra) {
    return "task_id=" + std::to_string(task_id) + "\nprovider=1\nesg=1\nobserver=" + std::to_string(kObserverQueue) +
           "\n" + extra;
  }

  int start(const std::vector<zemta_event_callback> &callbacks = {}, void *user = nullptr) {
    pemu_msg_queue_create(kObserverQueue);
    return zemta_init(&handle_, nullptr, data_.c_str(), lib_.c_str(), callbacks.data(),
                      static_cast<uint32_t>(callbacks.size()), user ? user : &log_);
  }

  int stop() {
    int status = zemta_deinit(handle_);
    handle_ = nullptr;
    return status;
  }

  // The requests of the given id the fake tasks reported so far, waiting up
  // to limit for at least count of them.
  std::vector<uint32_t> observed(uint32_t message_id, size_t count, std::chrono::milliseconds limit = 3000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pemu_message *note = nullptr;
      while (pemu_msg_queue_recv(kObserverQueue, &note, 0) == 0) {
        auto *provider = reinterpret_cast<pemu_esg_provider_message *>(note);
        seen_.push_back({note->message_id, provider->provider_id});
        pemu_mem_free(note);
      }
      std::vector<uint32_t> values;
      for (auto &seen : seen_) {
        if (seen.first == message_id) values.push_back(seen.second);
      }
      if (values.size() >= count || std::chrono::steady_clock::now() > end) return values;
      std::this_thread::sleep_for(5ms);
    }
  }

  static std::vector<std::string> table_names(pemu_db *db) {
    std::vector<std::string> names;
    for (pemu_list_node *node = db->tables; node; node = node->next) {
      names.push_back(reinterpret_cast<pemu_db_table *>(node)->name);
    }
    return names;
  }

  static bool run(pemu_db *db, const std::string &statement) {
    pemu_db_result *result = nullptr;
    int status = pemu_db_execute(db, statement.c_str(), &result);
    pemu_db_result_free(result);
    return status == 0;
  }

  static uint32_t row_count(pemu_db *db, const std::string &table) {
    pemu_db_result *result = nullptr;
    uint32_t count = 0;
    if (pemu_db_execute(db, ("SELECT * FROM " + table + ";").c_str(), &result) == 0) {
      pemu_db_result_num_rows(result, &count);
    }
    pemu_db_result_free(result);
    return count;
  }

  std::string root_;
  std::string data_;
  std::string lib_;
  uint32_t threads_before_ = 0;
  zemta_handle handle_ = nullptr;
  EventLog log_;
  std::vector<std::pair<uint32_t, uint32_t>> seen_;
};

}  // namespace manager_test

#endif
