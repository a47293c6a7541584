// The FLUTER task: session requests on queue 9, one socket round at a time
// over the sockets of the open sessions, idle time-outs in 100 ms steps.
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "flute/flute_session.h"
#include "task/core_task.h"
#include "zemta/pemu_debug.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta {
namespace flute {
namespace {

// Runs the FLUTER task, which opens, serves and closes FLUTE sessions on a single thread.
// run_handler alternates between messages from the queue and socket rounds; each readable socket
// leads to its session, whose datagram goes through session_handle_datagram. The list in TaskData
// owns the sessions, and clients hold their addresses only as handles that are looked up before
// use. The exported functions create and stop the task, set the directory for stored files, and
// replay a capture on the caller's thread without the task.
constexpr uint32_t kTaskId = PEMU_QUEUE_FLUTER;
constexpr uint32_t kStateRun = 0;
constexpr uint32_t kQueueWaitMs = 10000;
// Idle counters are timeouts divided by 100, so this value and those divisions belong together.
constexpr uint32_t kRoundMs = 100;
constexpr uint32_t kSocketReceiveBuffer = 131072;

// Used by the task's thread without a lock; pemu_flute_task_stop touches it only after that thread
// has ended.
struct TaskData {
  std::vector<pemu_flute_session *> sessions;  // in order of starting
  pemu_flute_session *current = nullptr;
  pemu_socket_set sockets{};
  uint32_t next_id = 1;
};

// The task's descriptor first, so the task's pointer leads to its data.
struct TaskRecord {
  pemu_task task;
  // Allocated apart with new, because the record comes from pemu_mem_calloc, which runs no
  // constructors.
  TaskData *data;
};

// Two locks: the task's thread reads the directory while a stop holds the
// record lock and waits for that thread.
std::mutex g_lock;  // g_record
TaskRecord *g_record = nullptr;
std::mutex g_directory_lock;
std::string g_data_directory;

// Returns a copy made under the lock, so a directory set later affects only sessions created after
// it.
std::string data_directory() {
  std::lock_guard<std::mutex> hold(g_directory_lock);
  return g_data_directory;
}

bool is_running(const pemu_task *task) {
  // Pairs with the release store made for a stop request in handle_message.
  return __atomic_load_n(&task->running, __ATOMIC_ACQUIRE) == PEMU_TASK_RUNNING;
}

void free_received(pemu_message *message) { pemu_message_free(kTaskId, message); }

// The handle is compared and never dereferenced, so one that is no longer in the list gives null.
pemu_flute_session *find_session(TaskData *data, const pemu_flute_session *handle) {
  if (!handle) return nullptr;
  for (pemu_flute_session *session : data->sessions) {
    if (session == handle) return session;
  }
  return nullptr;
}

pemu_flute_session *session_of_socket(TaskData *data, const pemu_socket *socket) {
  for (pemu_flute_session *session : data->sessions) {
    if (&session->socket == socket) return session;
  }
  return nullptr;
}

// Removes the session from the list without freeing it; that is left to the caller.
void forget_session(TaskData *data, pemu_flute_session *session) {
  for (auto at = data->sessions.begin(); at != data->sessions.end(); ++at) {
    if (*at == session) {
      data->sessions.erase(at);
      break;
    }
  }
  if (data->current == session) data->current = nullptr;
}

void answer_start(uint32_t queue, pemu_flute_session *session, uint32_t user_value, uint32_t status) {
  pemu_flute_session_start_response answer{};
  answer.header.message_id = PEMU_MSG_GENERIC_RESPONSE;
  answer.header.request_number = PEMU_FLUTE_REQUEST_SESSION_START;
  answer.header.response_status = status;
  answer.header.sender_task = kTaskId;
  answer.session = session;
  answer.user_value = user_value;
  pemu_msg_queue_post(queue, &answer.header, sizeof answer, 1);
}

void answer_stop(uint32_t queue, pemu_flute_session *session, uint32_t user_value) {
  pemu_flute_session_stop_response answer{};
  answer.header.message_id = PEMU_MSG_GENERIC_RESPONSE;
  answer.header.request_number = PEMU_FLUTE_REQUEST_SESSION_STOP;
  answer.header.response_status = PEMU_RESPONSE_SUCCEEDED;
  answer.header.sender_task = kTaskId;
  answer.user_value = user_value;
  answer.session = session;
  pemu_msg_queue_post(queue, &answer.header, sizeof answer, 1);
}

// Leaves the group, closes the socket and frees the session.
void close_session(TaskData *data, pemu_flute_session *session) {
  // The socket is part of the session, so the set must let go of it before session_destroy frees
  // that memory.
  pemu_socket_set_remove(&data->sockets, &session->socket);
  pemu_socket_close(&session->socket);
  forget_session(data, session);
  session_destroy(session);
}

bool open_session_socket(TaskData *data, pemu_flute_session *session) {
  if (pemu_socket_open(&session->socket) != 0) return false;
  pemu_socket_set_buffer_size(&session->socket, kSocketReceiveBuffer);
  // A failure here closes the socket again, so the caller has only the session to free.
  if (pemu_socket_set_add(&data->sockets, &session->socket, session->id) != 0) {
    pemu_socket_close(&session->socket);
    return false;
  }
  return true;
}

void start_session(TaskData *data, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_flute_session_start_request *>(message);
  // A size of 0 passes this check. For a short request the answer goes to the sender, because
  // reply_queue may lie beyond the end of the message.
  if (message->node.size != 0 && message->node.size < sizeof(*request)) {
    // A request too short to hold the session's fields.
    answer_start(message->sender_task, nullptr, 0, PEMU_RESPONSE_FAILED);
    free_received(message);
    return;
  }
  // Copied out first, as the request belongs to the session once it has been created.
  const uint32_t reply_queue = request->reply_queue;
  const uint32_t user_value = request->user_value;
  pemu_flute_session *session = session_create(request, data_directory());
  if (!session) {
    pemu_debug_log(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, __FILE__, __LINE__,
                   "FLUTE session %.47s:%.7s cannot be made", request->connection.address, request->port);
    answer_start(reply_queue, nullptr, user_value, PEMU_RESPONSE_FAILED);
    // session_create failed and left the request with this function, so it is freed here.
    free_received(message);
    return;
  }
  // Needed before the socket is opened, which registers it in the set under this id.
  session->id = data->next_id++;
  data->current = session;
  data->sessions.push_back(session);
  if (!open_session_socket(data, session)) {
    pemu_debug_log(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_WARN, __FILE__, __LINE__,
                   "FLUTE session %s:%s cannot be opened", session->connection.address, session->port);
    session->state = kSessionFailed;
    answer_start(reply_queue, nullptr, user_value, PEMU_RESPONSE_FAILED);
    forget_session(data, session);
    // Frees the message too, since the session has taken it over; freeing it here as well would be
    // a double free.
    session_destroy(session);
    return;
  }
  session->idle_counter = session->idle_timeout_ms / 100;
  // Only waiting sessions keep the socket rounds going and have their idle time counted.
  session->state = kSessionWaiting;
  pemu_debug_log(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_INFO, __FILE__, __LINE__,
                 "FLUTE session %s:%s TSI %u started, flags 0x%x", session->connection.address, session->port,
                 session->tsi, session->flags);
  answer_start(reply_queue, session, user_value, PEMU_RESPONSE_SUCCEEDED);
}

void stop_session(TaskData *data, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_flute_session_stop_request *>(message);
  pemu_flute_session *session = find_session(data, request->session);
  if (!session) {
    pemu_response_post(message->sender_task, kTaskId, message, PEMU_RESPONSE_FAILED);
    return;
  }
  data->current = session;
  pemu_socket_set_remove(&data->sockets, &session->socket);
  pemu_socket_close(&session->socket);
  // Sent before the stop response, so the requester has the object events when the answer arrives.
  // If finish has already reported, the list is empty and nothing is sent twice.
  if (session->flags & PEMU_FLUTE_FLAG_REPORT_AT_END) session_final_report(session);
  // The session is freed right after this, so the pointer in the answer serves only to match it
  // with a request.
  answer_stop(session->reply_queue, session, session->user_value);
  forget_session(data, session);
  session_destroy(session);
  free_received(message);
}

void download_object(TaskData *data, pemu_message *message) {
  auto *request = reinterpret_cast<pemu_flute_object_message *>(message);
  // A message too short for the whole structure is dropped like one for an unknown session,
  // without an answer.
  bool whole = message->node.size == 0 || message->node.size >= sizeof(*request);
  pemu_flute_session *session = whole ? find_session(data, request->session) : nullptr;
  if (session) {
    data->current = session;
    session_download(session, *request);
  }
  free_received(message);
}

void handle_message(pemu_task *task, TaskData *data, pemu_message *message) {
  if (message->message_id != PEMU_MSG_GENERIC_REQUEST) {
    free_received(message);
    return;
  }
  // The session and download functions dispose of the message themselves and return directly. The
  // other cases fall through to the free at the end.
  switch (message->request_number) {
    case PEMU_FLUTE_REQUEST_SESSION_START:
      start_session(data, message);
      return;
    case PEMU_FLUTE_REQUEST_SESSION_STOP:
      stop_session(data, message);
      return;
    case PEMU_FLUTE_REQUEST_OBJECT_DOWNLOAD:
      download_object(data, message);
      return;
    case PEMU_GENERIC_REQUEST_STOP:
      // Only ends the loop in run_handler; sessions still open are closed by pemu_flute_task_stop.
      __atomic_store_n(&task->running, 0u, __ATOMIC_RELEASE);
      break;
    default:
      break;
  }
  free_received(message);
}

// Handles the messages that are there, waiting up to wait_ms for the first.
void handle_messages(pemu_task *task, TaskData *data, uint32_t wait_ms) {
  pemu_message *message = nullptr;
  if (pemu_msg_queue_recv(kTaskId, &message, wait_ms) != 0 || !message) return;
  // Only the first receive waits. The queue is then emptied, including messages that stand behind
  // a stop request.
  do {
    handle_message(task, data, message);
    // Cleared so that the loop condition cannot see the message just handled.
    message = nullptr;
  } while (pemu_msg_queue_recv(kTaskId, &message, 0) == 0 && message);
}

// Runs the session's states until it waits, finishes or fails.
void run_session(pemu_flute_session *session) {
  for (;;) {
    switch (session->state) {
      case kSessionCreated:
      case kSessionWaiting:
      case kSessionFinished:
      case kSessionFailed:
        return;
      case kSessionPacketReady: {
        if (pemu_socket_read(&session->socket) != 0) {
          session->state = kSessionFailed;
          break;
        }
        uint32_t length = session->socket.received;
        if (length > PEMU_FLUTE_DATAGRAM_MAX) {
          session->state = kSessionWaiting;  // cut by the buffer: never handled in part
          break;
        }
        // Leaves the session waiting or finished, so the next turn of the loop returns.
        session_handle_datagram(session, session->receive_buffer.data(), length);
        break;
      }
      default:
        session->state = kSessionFailed;
        return;
    }
  }
}

void take_up(TaskData *data, pemu_list_node *members, uint32_t state) {
  for (pemu_list_node *node = members; node; node = node->next) {
    auto *member = reinterpret_cast<pemu_socket_set_member *>(node);
    pemu_flute_session *session = session_of_socket(data, member->socket);
    // The socket belongs to no session in the list, so there is nothing to run.
    if (!session) continue;
    data->current = session;
    session->state = state;
    // Activity on the socket starts the idle time afresh.
    session->idle_counter = session->idle_timeout_ms / 100;
    run_session(session);
  }
}

void count_idle_time(TaskData *data) {
  for (pemu_flute_session *session : data->sessions) {
    if (session->state != kSessionWaiting) continue;
    // A timeout of 300 ms starts the counter at 3: three rounds bring it to 0 and the fourth
    // finishes the session. The session stays in the list until it is stopped.
    if (session->idle_counter == 0) {
      session->state = kSessionFinished;
      session_post_finished(session);
    } else {
      --session->idle_counter;
    }
  }
}

void socket_round(TaskData *data) {
  pemu_list_node *readable = nullptr;
  pemu_list_node *failed = nullptr;
  pemu_socket_set_waitdata(&data->sockets, kRoundMs, &readable, &failed);
  // No messages are handled between the wait and the clearing of the lists, so sessions cannot be
  // stopped while their sockets are being walked. Failed sockets come second, so a session in both
  // lists ends as failed.
  take_up(data, readable, kSessionPacketReady);
  take_up(data, failed, kSessionFailed);
  pemu_list_clear(&readable);
  pemu_list_clear(&failed);
  count_idle_time(data);
}

// Decides how run_handler waits: with no waiting session there is no socket to poll, and it can
// block on the queue.
bool some_session_waits(const TaskData *data) {
  for (const pemu_flute_session *session : data->sessions) {
    if (session->state == kSessionWaiting) return true;
  }
  return false;
}

uint32_t run_handler(pemu_task *task) {
  TaskData *data = reinterpret_cast<TaskRecord *>(task)->data;
  if (pemu_message *message = task->current_message) {
    // Detached first, because handling frees the message and the task must not keep a pointer to
    // it.
    task->current_message = nullptr;
    handle_message(task, data, message);
  }
  handle_messages(task, data, 0);
  while (!data->sessions.empty() && is_running(task)) {
    if (some_session_waits(data)) {
      socket_round(data);
      handle_messages(task, data, 0);
    } else {
      // Finished or failed sessions remain until a client stops them, so the thread sleeps here
      // for up to 10 seconds and wakes early for a message.
      handle_messages(task, data, kQueueWaitMs);
    }
  }
  return kStateRun;
}

// Each close_session takes its session out of the list through forget_session, which is what ends
// the loop.
void close_all_sessions(TaskData *data) {
  while (!data->sessions.empty()) close_session(data, data->sessions.back());
  pemu_socket_set_clear(&data->sockets);
}

// Also used when creation fails halfway, where data may still be null.
void free_record(TaskRecord *record) {
  if (!record) return;
  delete record->data;
  pemu_mem_free(record);
}

}  // namespace
}  // namespace flute
}  // namespace zemta

extern "C" {

PEMU_API int pemu_flute_set_data_directory(const char *directory) {
  std::lock_guard<std::mutex> hold(zemta::flute::g_directory_lock);
  // Null clears the directory; sessions that store files then cannot be created.
  zemta::flute::g_data_directory = directory ? directory : "";
  return 0;
}

PEMU_API int pemu_flute_task_create(void) {
  using namespace zemta::flute;
  std::lock_guard<std::mutex> hold(g_lock);
  // Only one task exists at a time, so creating it again before a stop fails.
  if (g_record) return PEMU_ERR_FAIL;
  auto *record = static_cast<TaskRecord *>(pemu_mem_calloc(sizeof(TaskRecord)));
  if (!record) return PEMU_ERR_FAIL;
  record->data = new (std::nothrow) TaskData;
  if (!record->data || !zemta::core_task_start(&record->task, kTaskId, "FLUTER", kStateRun, "RUN", run_handler)) {
    free_record(record);
    return PEMU_ERR_FAIL;
  }
  // Published only after the thread has started, so a stop never finds a half-made record.
  g_record = record;
  return 0;
}

PEMU_API int pemu_flute_task_start(void) { return pemu_flute_task_create(); }

PEMU_API int pemu_flute_task_stop(void) {
  using namespace zemta::flute;
  std::lock_guard<std::mutex> hold(g_lock);
  TaskRecord *record = g_record;
  if (!record) return 0;
  // Must come before the sessions are closed, because the thread uses them without a lock.
  zemta::core_task_stop(&record->task);
  // The thread has ended: what it left open is closed here.
  close_all_sessions(record->data);
  free_record(record);
  g_record = nullptr;
  return 0;
}

PEMU_API int pemu_flute_sdp_to_session(pemu_sdp_document *sdp, pemu_flute_session_start_request *request) {
  if (!sdp || !request) return PEMU_ERR_ARGUMENT;
  // Kept in a local, so a failed lookup leaves the request's TSI as it was.
  uint32_t tsi = 0;
  int result = pemu_sdp_get_media_info(sdp, PEMU_SDP_STREAM_FLUTE, request->connection.address,
                                       sizeof request->connection.address, request->port, sizeof request->port, &tsi);
  if (result == 0) request->tsi = tsi;
  return result;
}

PEMU_API int pemu_flute_compare_sessions(const pemu_flute_session_start_request *a,
                                         const pemu_flute_session_start_request *b) {
  if (!a || !b) return 0;
  // Flags and address decide the match; port and TSI take no part.
  if (a->flags != b->flags) return 0;
  return std::strncmp(a->connection.address, b->connection.address, sizeof a->connection.address) == 0 ? 1 : 0;
}

PEMU_API int pemu_flute_session_replay(const pemu_flute_session_start_request *request, const uint8_t *capture,
                                       size_t length) {
  using namespace zemta::flute;
  if (!request || (!capture && length > 0)) return PEMU_ERR_ARGUMENT;
  // The session frees its request with pemu_mem_free, so it gets an allocated copy and the
  // caller's request stays untouched.
  auto *copy = static_cast<pemu_flute_session_start_request *>(pemu_mem_calloc(sizeof(*request)));
  if (!copy) return PEMU_ERR_FAIL;
  std::memcpy(copy, request, sizeof(*request));
  // The copy is in no list, so the links taken from the original are cleared.
  copy->header.node = pemu_list_node{};
  pemu_flute_session *session = session_create(copy, data_directory());
  if (!session) {
    pemu_mem_free(copy);
    return PEMU_ERR_FAIL;
  }
  session->state = kSessionWaiting;
  size_t at = 0;
  // The subtraction cannot wrap, because at never passes length.
  while (length - at >= 2) {
    // Each record is a length of two bytes, high byte first, and then the datagram: 01 02
    // announces 258 bytes.
    size_t size = (size_t{capture[at]} << 8) | capture[at + 1];
    at += 2;
    // A record cut off at the end of the capture stops the replay; the datagrams before it still
    // count.
    if (size > length - at) break;
    // An oversized datagram is skipped, as run_session does with one from a socket, and the replay
    // goes on behind it.
    if (size <= PEMU_FLUTE_DATAGRAM_MAX) session_handle_datagram(session, capture + at, size);
    at += size;
  }
  if (session->flags & PEMU_FLUTE_FLAG_REPORT_AT_END) session_final_report(session);
  session_destroy(session);
  return 0;
}

}  // extern "C"
