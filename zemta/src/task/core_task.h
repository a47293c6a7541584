// Start and stop of the core's own one-state tasks (HTTP client, TCP
// server, file delivery), so each keeps only what is its own.
#ifndef ZEMTA_TASK_CORE_TASK_H
#define ZEMTA_TASK_CORE_TASK_H

#include <stdint.h>

#include <mutex>

#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta {

// Fills the descriptor (name, id, running, one state running handler) and
// starts the task's thread. On failure the states are freed again.
bool core_task_start(pemu_task *task, uint32_t task_id, const char *name, uint32_t state_id,
                     const char *state_name, pemu_task_handler handler);

// Asks the task to stop with generic request 4 (or, when that cannot be
// posted, by clearing its running flag) and joins its thread.
void core_task_stop(pemu_task *task);

// The one instance of a core task whose record is { pemu_task task; State
// *state; }. create refuses a second start; a task that ended by itself (its
// queue gone) is joined and freed first so that it can start again.
// release_record frees what the task left behind, the state and the record.
template <typename Record, typename State>
class CoreTaskSlot {
 public:
  struct Config {
    uint32_t task_id;
    const char *name;
    uint32_t state_id;
    const char *state_name;
    pemu_task_handler handler;
    void (*release_record)(Record *);
  };

  constexpr explicit CoreTaskSlot(const Config &config) : config_(config) {}

  int create() {
    std::lock_guard<std::mutex> hold(lifecycle_);
    reap_ended();
    if (record_) return PEMU_ERR_FAIL;
    auto *record = static_cast<Record *>(pemu_mem_calloc(sizeof(Record)));
    if (!record) return PEMU_ERR_FAIL;
    record->state = new State();
    if (!core_task_start(&record->task, config_.task_id, config_.name, config_.state_id, config_.state_name,
                         config_.handler)) {
      config_.release_record(record);
      return PEMU_ERR_FAIL;
    }
    record_ = record;
    return 0;
  }

  int stop() {
    std::lock_guard<std::mutex> hold(lifecycle_);
    if (!record_) return 0;
    core_task_stop(&record_->task);
    config_.release_record(record_);
    record_ = nullptr;
    return 0;
  }

 private:
  void reap_ended() {
    if (record_ && pemu_msg_queue_exists(config_.task_id) != 1) {
      pemu_task_join(&record_->task);
      config_.release_record(record_);
      record_ = nullptr;
    }
  }

  const Config config_;
  std::mutex lifecycle_;
  Record *record_ = nullptr;
};

}  // namespace zemta

#endif
