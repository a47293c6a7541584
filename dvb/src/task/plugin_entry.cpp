// Entry point of dvb.so: registers the ESG, provider and statistics
// interfaces and starts the DVB task. The records live as long as the
// module, so the registry never points at freed memory.
#include <cstring>
#include <memory>

#include <zemta/pemu_manager.h>
#include <zemta/pemu_msg_ids.h>

#include "dvb/dvb_esg.h"
#include "task/dvb_task.h"

namespace zemta::dvb {
namespace {

struct Plugin {
  pemu_esg_interface esg{};
  pemu_provider_interface provider{};
  pemu_statistics_interface statistics{};
  std::unique_ptr<DvbTask> task;

  // A task of an earlier start that ended with its provider detach; one
  // still running is asked to stop first.
  void end_task() {
    if (!task) return;
    if (task->task.thread) {
      if (__atomic_load_n(&task->task.running, __ATOMIC_ACQUIRE) != 0) pemu_task_stop(&task->task);
      pemu_task_join(&task->task);
    }
    task.reset();
  }

  // At unload or exit only an ended task is joined: a task still running
  // at process exit would need the queues, which may be gone by then.
  ~Plugin() {
    if (task && __atomic_load_n(&task->task.running, __ATOMIC_ACQUIRE) != 0) {
      task.release();
      return;
    }
    end_task();
  }
};

Plugin &the_plugin() {
  static Plugin plugin;
  return plugin;
}

pemu_message_name message_name(uint32_t id, const char *name) {
  pemu_message_name record{};
  record.message_id = id;
  record.event = PEMU_MESSAGE_NAME_NONE;
  record.name = name;
  record.category = PEMU_DEBUG_CATEGORY_DVB_PARSER;
  return record;
}

void register_message_names() {
  pemu_message_name names[] = {
      message_name(PEMU_MPEG2_FE_EVENT, "PEMU_MPEG2_FE_EVENT"),
      message_name(PEMU_MPEG2_DMX_EVENT, "PEMU_MPEG2_DMX_EVENT"),
      message_name(PEMU_MPEG2_DMX_ADD_PES_FILTER_REQ, "PEMU_MPEG2_DMX_ADD_PES_FILTER_REQ"),
      message_name(PEMU_MPEG2_DMX_ADD_PES_FILTER_RSP, "PEMU_MPEG2_DMX_ADD_PES_FILTER_RSP"),
      message_name(PEMU_MPEG2_DMX_REMOVE_PES_FILTER, "PEMU_MPEG2_DMX_REMOVE_PES_FILTER"),
      message_name(PEMU_MPEG2_DMX_REMOVE_PES_FILTER_RSP, "PEMU_MPEG2_DMX_REMOVE_PES_FILTER_RSP"),
      message_name(PEMU_MPEG2_DMX_ADD_SECTION_FILTER, "PEMU_MPEG2_DMX_ADD_SECTION_FILTER"),
      message_name(PEMU_MPEG2_FEED_STARTED_EVENT, "PEMU_MPEG2_FEED_STARTED_EVENT"),
      message_name(PEMU_MPEG2_FEED_STOPPED_EVENT, "PEMU_MPEG2_FEED_STOPPED_EVENT"),
      message_name(PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT, "PEMU_MPEG2_RECEIVER_IMPL_CALLBACK_EVENT"),
      message_name(PEMU_MPEG2_FE_TIMEOUT_EVENT, "PEMU_MPEG2_FE_TIMEOUT_EVENT"),
      message_name(PEMU_MPEG2_SI_TIMEOUT_EVENT, "PEMU_MPEG2_SI_TIMEOUT_EVENT"),
      message_name(PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT, "PEMU_MPEG2_PERIODIC_TIMEOUT_EVENT"),
  };
  pemu_debug_register_messages(names, sizeof names / sizeof names[0], PEMU_DEBUG_CATEGORY_DVB_PARSER);
}

}  // namespace
}  // namespace zemta::dvb

using namespace zemta::dvb;

extern "C" PEMU_API int pemu_init(void) {
  TASK_LOG(PEMU_DEBUG_INFO, "dvb task init");
  Plugin &plugin = the_plugin();
  plugin.end_task();

  dvb_esg_interface_fill(&plugin.esg);
  if (int status = pemu_manager_register_interface(PEMU_INTERFACE_ESG, &plugin.esg)) {
    TASK_LOG(PEMU_DEBUG_ERR, "failed to initialize esg interface");
    return status;
  }
  plugin.provider = pemu_provider_interface{};
  plugin.provider.name = "DVB";
  plugin.provider.task_id = PEMU_QUEUE_DVB;
  plugin.provider.protocols[0] = DVB_PROTOCOL;
  if (pemu_manager_register_interface(PEMU_INTERFACE_PROVIDER, &plugin.provider) != 0) {
    TASK_LOG(PEMU_DEBUG_ERR, "failed to initialize provider interface");
    return PEMU_ERR_NOT_FOUND;
  }
  plugin.statistics.name = "DVB";
  plugin.statistics.task_id = PEMU_QUEUE_DVB;
  if (pemu_manager_register_interface(PEMU_INTERFACE_STATISTICS, &plugin.statistics) != 0) {
    TASK_LOG(PEMU_DEBUG_ERR, "failed to initialize provider interface");
    return PEMU_ERR_NOT_FOUND;
  }
  plugin.task = std::make_unique<DvbTask>();
  if (dvb_task_create(plugin.task.get()) != 0) {
    TASK_LOG(PEMU_DEBUG_ERR, "failed to init dvb task");
    pemu_task_free_states(&plugin.task->task);
    plugin.task.reset();
    return PEMU_ERR_FAIL;
  }
  register_message_names();
  return 0;
}
