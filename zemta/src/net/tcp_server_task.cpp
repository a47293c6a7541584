// TCP_SERVER task: loopback servers whose connections collect requests up
// to a terminator and forward them to the owning task. Servers and
// connections are known by number to the socket watch, the timeouts and the
// owning task, so an answer or event for a connection that has gone finds
// nothing and is dropped instead of touching freed memory.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_socket.h"
#include "zemta/pemu_task.h"
#include "zemta/pemu_tcp_server.h"
#include "task/core_task.h"

// Runs TCP servers inside one task, driven by messages. handle_message passes open, close,
// readiness, time-out, answer and stop messages to their handlers, which look up the server or
// connection by number in ServerState. Bytes travel from read_connection through take_bytes and
// extract_requests to forward_request, which posts whole requests to the server's forward_queue;
// answers come back as messages and leave through write_answer. Connections are ended by
// close_connection, which also tells the owner, except when release_task cleans up.
static_assert(sizeof(pemu_tcp_server_data_event) == sizeof(pemu_message) + 8 + PEMU_TCP_SERVER_REQUEST_SIZE,
              "the request bytes end the data event");
static_assert(offsetof(pemu_tcp_server_response, external_data) == sizeof(pemu_tcp_server_data_event),
              "the answer's data pointer follows its bytes");

namespace zemta {

namespace {

// The task has this single state, and handle_message returns it on every path; a stop is signalled
// through task->running instead.
constexpr uint32_t kStateRunning = 0;
constexpr uint32_t kManagerTask = 1;
constexpr uint32_t kRequestSize = PEMU_TCP_SERVER_REQUEST_SIZE;

// The port is unique among open servers, and owner_value is what a close request names. A timeout
// of 0 switches connection time-outs off, and an empty terminator turns off the splitting into
// requests.
struct Server {
  uint32_t number = 0;
  uint32_t owner_value = 0;
  uint16_t port = 0;
  uint32_t forward_queue = 0;
  uint32_t timeout = 0;
  std::string terminator;
  pemu_socket socket{};
};

// The first used bytes of buffer are input not forwarded yet. The record lives on the heap and
// does not move, so the address of its timeout field stays good while the owning pointer is moved
// into the map.
struct Connection {
  uint32_t number = 0;
  uint32_t server = 0;  // number of its server
  pemu_socket socket{};
  uint8_t buffer[kRequestSize];
  uint32_t used = 0;
  bool discarding = false;  // inside a request that outgrew the buffer
  uint32_t pending = 0;     // requests forwarded and not answered yet
  pemu_timeout *timeout = nullptr;
};

// Owns all servers and connections: erasing an entry frees the object, and raw pointers to it die
// with it. Adding or erasing other entries does not disturb them.
struct ServerState {
  std::map<uint32_t, std::unique_ptr<Server>> servers;
  std::map<uint32_t, std::unique_ptr<Connection>> connections;
  uint32_t last_number = 0;
};

// task must stay the first member, because state_of and release_task treat the address of the task
// and of the record as one.
struct TcpServerTask {
  pemu_task task;
  ServerState *state;
};

ServerState &state_of(pemu_task *task) { return *reinterpret_cast<TcpServerTask *>(task)->state; }

// Servers and connections draw from one sequence, so a number names at most one of them and
// on_readable can tell which. Counting on from the last number, instead of taking the lowest free
// one, keeps a just closed connection's number from returning before the counter wraps. After
// 0xFFFFFFFF the counter reaches 0, which is skipped, as are numbers still in use.
uint32_t next_number(ServerState &state) {
  do {
    ++state.last_number;
  } while (state.last_number == 0 || state.servers.count(state.last_number) ||
           state.connections.count(state.last_number));
  return state.last_number;
}

template <typename Map>
typename Map::mapped_type::pointer find_in(Map &map, uint32_t number) {
  auto found = map.find(number);
  return found == map.end() ? nullptr : found->second.get();
}

// ---- Connection time-outs ----------------------------------------------------

void cancel_timeout(pemu_task *task, Connection *connection) {
  // The pointer is cleared so that a later cancel does not touch a time-out that is already gone.
  if (connection->timeout) pemu_timeout_cancel(task, connection->timeout);
  connection->timeout = nullptr;
}

// The old time-out is cancelled even when seconds is 0, so a connection has at most one running.
// The event carries the connection's number and is looked up again when it arrives.
void restart_timeout(pemu_task *task, Connection *connection, uint32_t seconds) {
  cancel_timeout(task, connection);
  if (seconds == 0) return;
  auto *event = static_cast<pemu_tcp_server_connection_timeout_event *>(
      pemu_mem_calloc(sizeof(pemu_tcp_server_connection_timeout_event)));
  if (!event) return;
  event->header.message_id = PEMU_TCP_SERVER_CONNECTION_TIMEOUT_EVENT;
  event->header.node.size = sizeof(*event);
  event->connection = connection->number;
  // Deadlines count whole seconds from the current one: one more second
  // keeps a time-out from ending before its full length.
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  // With seconds 5 and a clock reading 100, the deadline is 106. If the real time were 100.9, a
  // deadline of 105 would come after only 4.1 seconds.
  pemu_timeout_req(task, now + seconds + 1, &event->header, &connection->timeout);
}

// ---- Connections -------------------------------------------------------------

void post_closed_event(const Server &server, uint32_t connection) {
  pemu_tcp_server_connection_closed_event event{};
  event.header.message_id = PEMU_TCP_SERVER_CONNECTION_CLOSED_EVENT;
  event.header.sender_task = PEMU_QUEUE_TCP_SERVER;
  event.connection = connection;
  event.owner_value = server.owner_value;
  pemu_msg_queue_post(server.forward_queue, &event.header, sizeof(event), 1);
}

// Erasing the entry frees the connection, so callers must not use the pointer afterwards. The
// event is posted first, since it needs the number and the server record. If the server is no
// longer in the map, the connection closes without an event.
void close_connection(pemu_task *task, Connection *connection) {
  cancel_timeout(task, connection);
  pemu_socket_close(&connection->socket);
  ServerState &state = state_of(task);
  if (Server *server = find_in(state.servers, connection->server)) post_closed_event(*server, connection->number);
  state.connections.erase(connection->number);
}

// The connection stays local until the accept has succeeded; on failure its socket is closed, the
// record is freed on return and the owner hears nothing.
void accept_connection(pemu_task *task, Server *server) {
  ServerState &state = state_of(task);
  auto connection = std::make_unique<Connection>();
  connection->number = next_number(state);
  connection->server = server->number;
  if (pemu_socket_accept(&server->socket, &connection->socket, connection->number) != 0) {
    pemu_socket_close(&connection->socket);
    return;
  }
  restart_timeout(task, connection.get(), server->timeout);
  // std::move is only a cast here, so connection->number can still be read for the key; the
  // pointer changes hands in the assignment itself.
  state.connections[connection->number] = std::move(connection);
}

// The event is posted at full size whatever the request's length, so the receiver must go by
// event.length. length may be at most kRequestSize, the size of the connection's buffer.
void forward_request(const Server &server, const Connection &connection, uint32_t length) {
  pemu_tcp_server_data_event event{};
  event.header.message_id = PEMU_TCP_SERVER_DATA_EVENT;
  event.header.sender_task = PEMU_QUEUE_TCP_SERVER;
  event.connection = connection.number;
  event.length = length;
  std::memcpy(event.data, connection.buffer, length);
  if (pemu_msg_queue_post(server.forward_queue, &event.header, sizeof(event), 1) != 0)
    PEMU_LOG(PEMU_DEBUG_WARN | PEMU_DEBUG_CATEGORY_CORE, "TCP request for queue %u lost", server.forward_queue);
}

// The two ranges can overlap, which memmove allows and memcpy does not. count must not exceed
// used, or the unsigned subtraction wraps.
void drop_front(Connection *connection, uint32_t count) {
  std::memmove(connection->buffer, connection->buffer + count, connection->used - count);
  connection->used -= count;
}

// Forwards every whole request in the buffer; the bytes after the last
// terminator stay for the next one. A request that outgrew the buffer is
// skipped up to its terminator.
void extract_requests(const Server &server, Connection *connection) {
  const std::string &terminator = server.terminator;
  // Without a terminator there is nothing to search for: whatever has arrived is forwarded as one
  // request and the buffer is empty again.
  if (terminator.empty()) {
    if (connection->used > 0) {
      forward_request(server, *connection, connection->used);
      connection->pending++;
      connection->used = 0;
    }
    return;
  }
  for (;;) {
    void *found = memmem(connection->buffer, connection->used, terminator.data(), terminator.size());
    if (!found) break;
    // end counts the terminator too, so it is forwarded with the request. With "ab\r\ncd" and
    // terminator "\r\n" the match is at 2 and end is 4; the first 4 bytes go out and "cd" moves to
    // the front.
    uint32_t end = static_cast<uint32_t>(static_cast<uint8_t *>(found) - connection->buffer + terminator.size());
    if (!connection->discarding) {
      forward_request(server, *connection, end);
      connection->pending++;
    }
    // The terminator just found ended the oversized request, so the next one is forwarded
    // normally.
    connection->discarding = false;
    drop_front(connection, end);
  }
  // A full buffer at this point holds no whole terminator. With a 4-byte terminator the last 3
  // bytes are kept, so one split across two reads is still found.
  if (connection->used == kRequestSize) {
    // Too long: drop it, keeping only what could begin its terminator.
    connection->discarding = true;
    drop_front(connection, kRequestSize - static_cast<uint32_t>(terminator.size() - 1));
  }
}

void take_bytes(pemu_task *task, const Server &server, Connection *connection, const uint8_t *data,
                uint32_t length) {
  // The time-out bounds a request from its first byte on.
  if (connection->used == 0) restart_timeout(task, connection, server.timeout);
  // Leftover bytes can make the new data too long for the free room, so it goes in by pieces. Each
  // round relies on extract_requests having made room; with a full buffer take would be 0 and the
  // loop would not end.
  while (length > 0) {
    uint32_t take = std::min(length, kRequestSize - connection->used);
    std::memcpy(connection->buffer + connection->used, data, take);
    connection->used += take;
    data += take;
    length -= take;
    extract_requests(server, connection);
  }
  // Waiting for answers is not idling; an unfinished request keeps its clock.
  if (connection->used == 0 && connection->pending > 0) cancel_timeout(task, connection);
}

// Handles one readiness event. It first asks with a wait of 0 whether data is really there, so
// that an event with nothing behind it does not hold up the other connections.
void read_connection(pemu_task *task, Connection *connection) {
  ServerState &state = state_of(task);
  Server *server = find_in(state.servers, connection->server);
  if (!server) {
    close_connection(task, connection);
    return;
  }
  if (pemu_socket_waitdata(&connection->socket, 0) == PEMU_ERR_TIMEOUT) {
    pemu_socket_set_notify(&connection->socket, 0, connection->number);  // nothing yet: re-arm
    return;
  }
  uint8_t bytes[kRequestSize];
  pemu_socket_set_buffer(&connection->socket, bytes, sizeof(bytes));
  int result = pemu_socket_read(&connection->socket);
  // bytes lives on this stack frame, so the socket must not keep a pointer to it after the read.
  connection->socket.buffer = nullptr;
  // On a TCP stream a read of zero bytes means that the peer has finished sending, so it ends the
  // connection just as an error does.
  if (result != 0 || connection->socket.received == 0) {
    close_connection(task, connection);
    return;
  }
  take_bytes(task, *server, connection, bytes, connection->socket.received);
}

// ---- Answers -------------------------------------------------------------------

void mark_done(pemu_tcp_server_response *answer) {
  // The release order makes the task's earlier accesses to the answer complete before a sender
  // that loads the flag with acquire sees 1. It has to be the last access to the answer.
  __atomic_store_n(&answer->external_written, 1u, __ATOMIC_RELEASE);
}

void write_answer(pemu_task *task, pemu_tcp_server_response *answer) {
  ServerState &state = state_of(task);
  Connection *connection = find_in(state.connections, answer->connection);
  if (!connection) return;  // it has gone; the answer is dropped
  // The check keeps an answer that matches no forwarded request from wrapping the unsigned
  // counter.
  if (connection->pending > 0) connection->pending--;
  // External data takes precedence over the inline bytes, and the kRequestSize limit applies to
  // inline answers alone.
  const void *data = answer->external_data ? answer->external_data : answer->data;
  if (!answer->external_data && answer->length > kRequestSize) return;
  // A write that cannot finish (the socket waits a bounded time for a peer
  // that does not read) ends the connection rather than the task's progress.
  if (pemu_socket_write(&connection->socket, data, answer->length) != 0) {
    close_connection(task, connection);
    return;
  }
  // The idle clock starts again only when no request awaits an answer and no partial one is
  // buffered; a partial request is already being timed.
  Server *server = find_in(state.servers, connection->server);
  if (server && connection->pending == 0 && connection->used == 0) restart_timeout(task, connection, server->timeout);
}

// ---- Servers -----------------------------------------------------------------

bool text_field(const char *field, size_t size, std::string *out) {
  // strnlen returns size when the field holds no zero byte, and such a field is refused. An 8-byte
  // field thus carries at most 7 characters.
  size_t length = strnlen(field, size);
  if (length == size) return false;
  out->assign(field, length);
  return true;
}

// Apart from 0, a message size too small for the request is refused before the cast lets its
// fields be read. A bad request, port 0 or a port already served is ignored without a reply.
void open_server(pemu_task *task, const pemu_message *message) {
  if (message->node.size != 0 && message->node.size < sizeof(pemu_tcp_server_open_request)) return;
  const auto *request = reinterpret_cast<const pemu_tcp_server_open_request *>(message);
  ServerState &state = state_of(task);
  for (auto &entry : state.servers) {
    if (entry.second->port == request->port) return;
  }
  auto server = std::make_unique<Server>();
  if (request->port == 0 || !text_field(request->terminator, sizeof(request->terminator), &server->terminator)) return;
  server->number = next_number(state);
  server->owner_value = request->owner_value;
  server->port = request->port;
  server->forward_queue = request->forward_queue;
  server->timeout = request->connection_timeout;
  const std::string port = std::to_string(request->port);
  // The steps run in this order and stop at the first failure. The number is attached before the
  // socket opens, so a first readiness event can already be matched to this server. A failed
  // server never enters the map.
  if (pemu_socket_init(&server->socket, PEMU_SOCKET_TCP, nullptr, nullptr, PEMU_TCP_SERVER_ADDRESS, port.c_str()) != 0 ||
      pemu_socket_set_notify(&server->socket, 0, server->number) != 0 || pemu_socket_open(&server->socket) != 0) {
    PEMU_LOG(PEMU_DEBUG_WARN | PEMU_DEBUG_CATEGORY_CORE, "TCP server on port %s cannot open", port.c_str());
    pemu_socket_close(&server->socket);
    return;
  }
  state.servers[server->number] = std::move(server);
}

// The listener goes first, so that no connection arrives while the
// others are being closed and their owner told.
void close_server(pemu_task *task, Server *server) {
  // The server stays in the map until its connections are closed, because close_connection looks
  // it up to post their events. Erasing it frees the server, so the caller's pointer is dead
  // afterwards.
  ServerState &state = state_of(task);
  pemu_socket_close(&server->socket);
  for (auto it = state.connections.begin(); it != state.connections.end();) {
    // The iterator moves on before close_connection erases the entry it stood on; a map keeps its
    // other iterators valid.
    Connection *connection = (it++)->second.get();
    if (connection->server == server->number) close_connection(task, connection);
  }
  state.servers.erase(server->number);
}

void close_server_of_owner(pemu_task *task, const pemu_message *message) {
  if (message->node.size != 0 && message->node.size < sizeof(pemu_tcp_server_close_request)) return;
  uint32_t owner = reinterpret_cast<const pemu_tcp_server_close_request *>(message)->owner_value;
  ServerState &state = state_of(task);
  for (auto &entry : state.servers) {
    if (entry.second->owner_value == owner) {
      // The loop must end here, since close_server has erased the entry it stands on.
      close_server(task, entry.second.get());
      return;
    }
  }
}

// Each round takes the first server afresh, because close_server removes it from the map; the loop
// ends when none is left.
void close_every_server(pemu_task *task) {
  ServerState &state = state_of(task);
  while (!state.servers.empty()) close_server(task, state.servers.begin()->second.get());
}

// ---- The task ------------------------------------------------------------------

void on_readable(pemu_task *task, uint32_t number) {
  // A number found in neither map belongs to something already closed, and the event has no
  // effect.
  ServerState &state = state_of(task);
  if (Server *server = find_in(state.servers, number)) {
    accept_connection(task, server);
  } else if (Connection *connection = find_in(state.connections, number)) {
    read_connection(task, connection);
  }
}

// A copy belongs to this task and is freed here; otherwise the memory is the sender's and only the
// flag is set. An answer too short for the full record is neither written nor marked, since the
// flag may lie outside it.
void on_answer(pemu_task *task, pemu_message *message) {
  bool whole = message->node.size == 0 || message->node.size >= sizeof(pemu_tcp_server_response);
  auto *answer = reinterpret_cast<pemu_tcp_server_response *>(message);
  if (whole) write_answer(task, answer);
  if (message->flags & PEMU_MSG_FLAG_COPY) {
    pemu_message_free(task->task_id, message);
  } else if (whole) {
    mark_done(answer);  // the sender may free it from now on
  }
}

uint32_t handle_message(pemu_task *task) {
  pemu_message *message = task->current_message;
  // The message is taken out of the task because this function settles its ownership: all but
  // answers reach the free at the end.
  task->current_message = nullptr;
  if (!message) return kStateRunning;
  switch (message->message_id) {
    case PEMU_TCP_SERVER_RESPONSE:
      on_answer(task, message);
      return kStateRunning;  // the answer belongs to its sender unless it is a copy
    case PEMU_TCP_SERVER_OPEN_REQUEST:
      open_server(task, message);
      break;
    case PEMU_TCP_SERVER_CLOSE_REQUEST:
      close_server_of_owner(task, message);
      break;
    case PEMU_SOCKET_DATA_AVAILABLE_EVENT:
      on_readable(task, reinterpret_cast<pemu_socket_data_available_event *>(message)->user_value);
      break;
    case PEMU_TCP_SERVER_CONNECTION_TIMEOUT_EVENT: {
      uint32_t number = reinterpret_cast<pemu_tcp_server_connection_timeout_event *>(message)->connection;
      if (Connection *connection = find_in(state_of(task).connections, number)) {
        connection->timeout = nullptr;  // it has fired and is gone
        close_connection(task, connection);
      }
      break;
    }
    case PEMU_MSG_GENERIC_REQUEST:
      if (message->request_number == PEMU_GENERIC_REQUEST_STOP) {
        // Servers are closed before running is cleared, so owners still get the closed events of
        // their connections.
        close_every_server(task);
        task->running = 0;
      }
      break;
    default:
      break;
  }
  pemu_message_free(task->task_id, message);
  return kStateRunning;
}

// Closes sockets directly and posts no closed events, unlike close_server. The record is freed
// last because its state and task are still needed before that.
void release_task(TcpServerTask *record) {
  // Sockets a task that ended without its stop request left open.
  if (record->state) {
    for (auto &entry : record->state->connections) pemu_socket_close(&entry.second->socket);
    for (auto &entry : record->state->servers) pemu_socket_close(&entry.second->socket);
  }
  delete record->state;
  pemu_task_free_states(&record->task);
  pemu_mem_free(record);
}

CoreTaskSlot<TcpServerTask, ServerState> g_slot(
    {PEMU_QUEUE_TCP_SERVER, "TCP_SERVER", kStateRunning, "RUNNING", handle_message, release_task});

}  // namespace

}  // namespace zemta

extern "C" {

PEMU_API int pemu_tcpserver_req_create(void) { return zemta::g_slot.create(); }

// Only posts the stop message: 0 means that it was queued, while the servers close later, when
// handle_message reaches it.
PEMU_API int pemu_tcpserver_req_close(void) {
  return pemu_request_post(PEMU_QUEUE_TCP_SERVER, zemta::kManagerTask, PEMU_GENERIC_REQUEST_STOP) == 0 ? 0 : 1;
}

PEMU_API int pemu_tcp_server_task_start(void) { return pemu_tcpserver_req_create(); }

PEMU_API int pemu_tcp_server_task_stop(void) { return zemta::g_slot.stop(); }

}  // extern "C"
