// HTTP_CLIENT task: one session per GET or POST request, all multiplexed on
// the task's thread through the sockets its queue watches. Sessions are
// known to the queue and the timeouts by number, never by address, so a
// late event of a session that has ended finds nothing and is dropped.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "zemta/pemu_file.h"
#include "zemta/pemu_http.h"
#include "task/core_task.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta {

namespace {

// Runs each HTTP exchange as a small state machine driven by queue messages. handle_message turns
// a request into a Session kept in the ClientState map, and later socket and time-out events find
// it again by number. A session waits for its connection, sends the whole request, then feeds what
// arrives to a pemu_http_reader until that is done. It ends in finish_session or fail_session,
// which both answer the requester before end_session erases it, so a Session pointer must not be
// used after any of the three. The exported functions create and stop the task through g_slot and
// release the contents of an answer.
constexpr uint32_t kStateRunning = 0;
constexpr uint32_t kReadSize = 16384;
constexpr uint32_t kPostChunk = 16384;
constexpr uint32_t kManagerTask = 1;

// A session only moves forward through these. The connect event is accepted in kConnecting alone,
// and readable data is refused there.
enum Phase : uint32_t { kConnecting = 0, kReadingHeader = 1, kReadingBody = 2 };

struct Url {
  std::string host;  // as given, without brackets
  std::string port = "80";
  std::string path;
};

// One exchange from request to answer. It owns its files, socket and reader, which end_session
// closes by hand because there is no destructor to do it.
struct Session {
  uint32_t number = 0;
  uint32_t request_id = 0;
  uint32_t sender = 0;
  uint32_t phase = kConnecting;
  bool post = false;
  bool header_only = false;
  bool file_mode = false;
  // Set once the target has been opened for writing. Only then may a failure delete file_path;
  // before that, a file there is an older one of the user's.
  bool file_created = false;
  pemu_file file{};
  pemu_file post_file{};
  uint32_t post_size = 0;
  std::string file_path;
  std::string request_text;
  pemu_socket socket{};
  pemu_http_reader reader{};
  pemu_timeout *timeout = nullptr;
  // The socket reads into this array, so the session must stay at one address while the socket is
  // open. A handed-over socket needs another buffer, since this one goes with the session.
  uint8_t read_buffer[kReadSize];
};

struct ClientState {
  // The sessions are held by pointer, so adding or erasing others leaves the addresses given to
  // the socket, the reader and the time-out as they were.
  std::map<uint32_t, std::unique_ptr<Session>> sessions;
  uint32_t last_number = 0;
};

// The task record: the descriptor first, then the task's own data.
struct HttpClientTask {
  pemu_task task;
  ClientState *state;
};

// The cast holds only because the pemu_task is the first member of HttpClientTask; moving it would
// make this read the wrong memory.
ClientState &state_of(pemu_task *task) { return *reinterpret_cast<HttpClientTask *>(task)->state; }

// ---- URL -------------------------------------------------------------------

// Bytes that would change the request line or a header if sent as given.
bool is_safe_url_text(const std::string &text) {
  // The loop variable is unsigned on purpose: where plain char is signed, bytes from 0x80 up would
  // be negative and be refused as control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Five characters at most keep the value at 99999 or below, so it cannot overflow before the range
// check. "65535" passes, while "0", "65536" and "+80" do not.
bool parse_port(const std::string &text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// "http://host[:port][/path]", host also as "[IPv6]"; a fragment is not sent.
bool parse_url(const char *text, Url *url) {
  std::string rest(text);
  if (rest.compare(0, 7, "http://") != 0) return false;
  rest.erase(0, 7);
  size_t fragment = rest.find('#');
  if (fragment != std::string::npos) rest.erase(fragment);
  if (!is_safe_url_text(rest)) return false;
  // host_end is the index just after the host, brackets included. For "[::1]:8080/a?b=1" the
  // closing bracket is at 4, so the host is "::1" and host_end is 5. The slash is at 10, so the
  // port is the four characters from 6 and the path is "a?b=1".
  size_t host_end;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    url->host = rest.substr(1, close - 1);
    host_end = close + 1;
  } else {
    host_end = rest.find_first_of(":/");
    if (host_end == std::string::npos) host_end = rest.size();
    url->host = rest.substr(0, host_end);
  }
  if (url->host.empty()) return false;
  size_t path_start = rest.find('/', host_end);
  if (path_start == std::string::npos) path_start = rest.size();
  if (host_end < rest.size() && rest[host_end] == ':') {
    url->port = rest.substr(host_end + 1, path_start - host_end - 1);
    if (!parse_port(url->port)) return false;
  } else if (host_end != path_start) {
    // Only a bracketed host can get here, with text between the bracket and the slash, as in
    // "[::1]x/". A plain host ends at a colon, a slash or the end of the text.
    return false;
  }
  url->path = path_start < rest.size() ? rest.substr(path_start + 1) : std::string();
  return true;
}

// Puts back the brackets that parse_url took off and leaves out the default port: "::1" with port
// "8080" gives "[::1]:8080", and "example.com" with "80" gives just the name.
std::string host_header(const Url &url) {
  bool v6 = url.host.find(':') != std::string::npos;
  std::string host = v6 ? "[" + url.host + "]" : url.host;
  return url.port == "80" ? host : host + ":" + url.port;
}

// Every exchange names its host (HTTP/1.1 requires it) and asks the server
// to close afterwards, so a body without length ends with the connection.
std::string request_text(const Url &url, bool post, uint32_t post_size) {
  std::string text = (post ? "POST /" : "GET /") + url.path + " HTTP/1.1\r\nHost: " + host_header(url) + "\r\n";
  if (post) {
    text += "Content-Length: " + std::to_string(post_size) + "\r\nContent-Type: application/octet-stream\r\n";
  }
  return text + "Connection: close\r\n\r\n";
}

// A text field of a message is used only when it ends within the field.
bool field_text(const char *field, size_t size, std::string *out) {
  // strnlen returns the full size when the field has no terminating zero, so such a field is
  // refused rather than read past its end. The longest usable text is size - 1 characters.
  size_t length = strnlen(field, size);
  if (length == size) return false;
  out->assign(field, length);
  return true;
}

// ---- Answers ----------------------------------------------------------------

pemu_http_response_message *new_response(uint32_t request_id, uint32_t result) {
  // The zeroed memory matters: the pointers not filled in later stay null, and
  // pemu_http_response_free tells by that which parts there are to release.
  auto *response = static_cast<pemu_http_response_message *>(pemu_mem_calloc(sizeof(pemu_http_response_message)));
  if (!response) return nullptr;
  response->header.message_id = PEMU_HTTP_GET_RESPONSE;
  response->header.node.size = sizeof(*response);
  response->request_id = request_id;
  response->result = result;
  return response;
}

// Posts a copy, so that a requester that has gone away costs nothing but
// the answer's contents, which are then released here.
void send_response(uint32_t task_id, uint32_t receiver, pemu_http_response_message *response) {
  // Once the post succeeds, the header list, body and socket belong to the receiver and only the
  // local record is freed below. Receiver 0 counts as a failed post, so the contents are released
  // here instead.
  bool posted = receiver != 0 &&
                pemu_msg_queue_post(receiver, &response->header, sizeof(*response), 1) == 0;
  if (!posted) {
    PEMU_LOG(PEMU_DEBUG_WARN | PEMU_DEBUG_CATEGORY_CORE, "HTTP answer to queue %u lost", receiver);
    pemu_http_response_free(response);
  }
  pemu_message_free(task_id, &response->header);
}

// With no memory for the answer the requester hears nothing, but the callers carry on with their
// clean-up all the same.
void answer_failure(uint32_t task_id, uint32_t receiver, uint32_t request_id, uint32_t result) {
  pemu_http_response_message *response = new_response(request_id, result);
  if (response) send_response(task_id, receiver, response);
}

// ---- Sessions ---------------------------------------------------------------

uint32_t next_session_number(ClientState &state) {
  // Skips zero and the numbers still in use, so after 4294967295 the counter wraps to 0 and goes
  // on to 1 or the next free number. Reusing a live number would replace that session in the map.
  do {
    ++state.last_number;
  } while (state.last_number == 0 || state.sessions.count(state.last_number));
  return state.last_number;
}

int write_body_to_file(void *context, const uint8_t *data, uint32_t length) {
  auto *session = static_cast<Session *>(context);
  // The file is opened with the first body bytes and not with the request, so an exchange that
  // fails earlier leaves an existing file at this path uncut. If the open fails, file_created
  // stays false and fail_session removes nothing.
  if (!session->file_created) {
    if (pemu_file_open(&session->file, session->file_path.c_str(), "w") != 0) return 1;
    session->file_created = true;
  }
  // A full disk fails the exchange: a cut file is not a download.
  return pemu_file_write(&session->file, data, length) == 0 ? 0 : 1;
}

// Closes everything the session holds and forgets it.
void end_session(pemu_task *task, Session *session) {
  // The time-out is cancelled while the session still exists, because it was requested with the
  // address of session->timeout.
  if (session->timeout) pemu_timeout_cancel(task, session->timeout);
  session->timeout = nullptr;
  pemu_file_close(&session->file);
  pemu_file_close(&session->post_file);
  pemu_socket_close(&session->socket);
  pemu_http_reader_free(&session->reader);
  // Erasing destroys the Session, so this has to come last and callers must not touch the pointer
  // afterwards.
  state_of(task).sessions.erase(session->number);
}

void fail_session(pemu_task *task, Session *session, uint32_t result) {
  // The partial download is closed before it is removed. The answer goes out before end_session,
  // since the sender and request id are read from the session.
  pemu_file_close(&session->file);
  if (session->file_created) pemu_file_remove(session->file_path.c_str());
  answer_failure(task->task_id, session->sender, session->request_id, result);
  end_session(task, session);
}

// Hands the connection to the requester: the response carries a copy of the
// socket record, no longer watched, with the bytes that followed the header.
bool hand_over_connection(Session *session, pemu_http_response_message *response) {
  pemu_http_reader &reader = session->reader;
  // The reader leaves bytes that arrived behind the header in the header buffer. With
  // header_length 200 and header_used 260, the requester gets the 60 bytes from offset 200.
  uint32_t extra = reader.header_used - reader.header_length;
  auto *socket = static_cast<pemu_socket *>(pemu_mem_calloc(sizeof(pemu_socket)));
  // One byte more than needed gives the bytes a terminating zero and keeps the allocation from
  // being of size zero when nothing followed the header.
  auto *bytes = static_cast<uint8_t *>(pemu_mem_calloc(extra + 1));
  if (!socket || !bytes) {
    pemu_mem_free(socket);
    pemu_mem_free(bytes);
    return false;
  }
  std::memcpy(bytes, reader.header + reader.header_length, extra);
  // The watch is taken off before the record is copied, so the copy is not one that still reports
  // to this task's queue.
  pemu_socket_clear_notify(&session->socket);
  *socket = session->socket;
  // The copied record still points at the session's read_buffer, which is about to go. It gets the
  // block that is also response->body, and pemu_http_response_free relies on the two being equal
  // to free it once.
  socket->buffer = bytes;
  socket->buffer_capacity = extra;
  socket->received = extra;
  response->socket = socket;
  response->body = bytes;
  response->body_length = extra;
  // The connection is the requester's now; this session must not close it.
  session->socket.state = PEMU_SOCKET_CLOSED;
  session->socket.handle = -1;
  return true;
}

// Turns a completed reader into the answer. The HTTP status is not judged here: a 404 with its
// body is an OK result with status_code 404, and in file mode its body is in the file.
void finish_session(pemu_task *task, Session *session) {
  pemu_http_reader &reader = session->reader;
  // The reader does not call the sink for an empty body, so the file may not exist yet. A write of
  // zero bytes creates it, and a successful download then leaves a file in that case too.
  if (session->file_mode && !session->header_only && !session->file_created &&
      write_body_to_file(session, nullptr, 0) != 0) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  // The file is closed before success is reported: the requester may open it as soon as the answer
  // arrives, and an error that shows only on closing must still fail the exchange.
  if (session->file_mode && pemu_file_close(&session->file) != 0) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  pemu_http_response_message *response = new_response(session->request_id, PEMU_HTTP_RESULT_OK);
  // At this point the response holds no headers or body yet. When the hand-over fails, freeing the
  // bare record is enough and the reader keeps what it owns for end_session.
  if (!response || (session->header_only && !hand_over_connection(session, response))) {
    pemu_mem_free(response);
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  response->status_code = reader.status_code;
  response->headers = reader.headers;
  response->raw_header = reader.header;
  // The header entries point into the raw header text, so both move to the response together.
  // Clearing them here keeps pemu_http_reader_free in end_session from releasing what the
  // requester now has.
  reader.headers = nullptr;
  reader.header = nullptr;
  if (!session->header_only) {
    response->body_length = reader.body_length;
    if (session->file_mode) {
      std::snprintf(response->file_path, sizeof(response->file_path), "%s", session->file_path.c_str());
    } else {
      // An empty body is still a text the requester can read.
      response->body = reader.body ? reader.body : static_cast<uint8_t *>(pemu_mem_calloc(1));
      reader.body = nullptr;
    }
  }
  send_response(task->task_id, session->sender, response);
  end_session(task, session);
}

// The event carries the session number, so one that is handled after the session has ended finds
// nothing. Without memory for the event the exchange goes on with no overall limit.
void request_session_timeout(pemu_task *task, Session *session, uint32_t seconds) {
  auto *event = static_cast<pemu_http_session_timeout_event *>(pemu_mem_calloc(sizeof(pemu_http_session_timeout_event)));
  if (!event) return;
  event->header.message_id = PEMU_HTTP_SESSION_TIMEOUT_EVENT;
  event->header.node.size = sizeof(*event);
  event->session = session->number;
  // Deadlines count whole seconds from the current one: one more second
  // keeps a time-out from ending before its full length.
  uint32_t now = 0;
  pemu_time_get_system_time(&now);
  // With a system time of 1000 and a limit of 10 seconds the deadline is 1011. A deadline of 1010
  // could come after little more than 9 seconds if second 1000 was nearly over.
  pemu_timeout_req(task, now + seconds + 1, &event->header, &session->timeout);
}

// Checks the request and opens its connection; failures are answered at once.
void start_session(pemu_task *task, const pemu_message *message) {
  const auto *request = reinterpret_cast<const pemu_http_request_message *>(message);
  const uint32_t sender = message->sender_task;
  // A shorter record may not contain the request id, so the answer carries 0 and no field behind
  // the header is read. A size of zero is let through.
  if (message->node.size != 0 && message->node.size < sizeof(pemu_http_request_message)) {
    answer_failure(task->task_id, sender, 0, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  std::string url_text, file_path;
  Url url;
  if (!field_text(request->url, sizeof(request->url), &url_text) || !parse_url(url_text.c_str(), &url) ||
      !field_text(request->file_path, sizeof(request->file_path), &file_path)) {
    answer_failure(task->task_id, sender, request->request_id, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  ClientState &state = state_of(task);
  auto owned = std::make_unique<Session>();
  Session *session = owned.get();
  session->number = next_session_number(state);
  session->request_id = request->request_id;
  session->sender = sender;
  session->post = message->message_id == PEMU_HTTP_POST_REQUEST;
  session->header_only = request->header_only == 1;
  // file_path has two meanings: for a GET it is where the body goes, for a POST it is the file to
  // send. The answer to a POST is therefore kept in memory.
  session->file_mode = !session->post && !file_path.empty();
  session->file_path = file_path;
  // The session enters the map before anything is opened, so that each failure below can go
  // through fail_session, which answers, closes and erases.
  state.sessions[session->number] = std::move(owned);

  if (session->post) {
    // A POST needs a readable file that is not empty. Its size is fixed here, because
    // Content-Length is sent before the first body byte.
    if (file_path.empty() || pemu_file_open(&session->post_file, file_path.c_str(), "r") != 0 ||
        session->post_file.size == 0) {
      fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
      return;
    }
    session->post_size = session->post_file.size;
  }
  // The number given to set_notify comes back as user_value in the socket's events. A successful
  // open does not mean connected: the request is sent when the connect event arrives.
  if (pemu_socket_init(&session->socket, PEMU_SOCKET_TCP, url.host.c_str(), url.port.c_str(), nullptr, nullptr) != 0 ||
      pemu_socket_set_notify(&session->socket, PEMU_HTTP_CONNECT_TIMEOUT, session->number) != 0 ||
      pemu_socket_open(&session->socket) != 0) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  pemu_socket_set_buffer(&session->socket, session->read_buffer, kReadSize);
  session->request_text = request_text(url, session->post, session->post_size);
  // The limit covers the whole exchange and is optional; with 0 only the socket's own time-out
  // applies.
  if (request->session_timeout >= 1) request_session_timeout(task, session, request->session_timeout);
}

// Sends exactly the announced number of bytes, in pieces of up to kPostChunk: 40000 bytes go out
// as 16384, 16384 and 7232 when the reads are full. This runs inside one message, so the other
// sessions wait until it returns.
bool send_post_body(Session *session) {
  uint8_t chunk[kPostChunk];
  uint32_t sent = 0;
  while (sent < session->post_size) {
    uint32_t count = 0;
    uint32_t wanted = std::min<uint32_t>(kPostChunk, session->post_size - sent);
    if (pemu_file_read(&session->post_file, chunk, wanted, &count) != 0) return false;
    if (pemu_socket_write(&session->socket, chunk, count) != 0) return false;
    sent += count;
  }
  pemu_file_close(&session->post_file);
  return true;
}

void on_connected(pemu_task *task, Session *session, bool failed) {
  if (failed || session->phase != kConnecting) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  const std::string &text = session->request_text;
  if (pemu_socket_write(&session->socket, text.data(), static_cast<uint32_t>(text.size())) != 0 ||
      (session->post && !send_post_body(session))) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  session->phase = kReadingHeader;
  // The body goes either to memory or through write_body_to_file, never to both. The session is
  // passed as the sink's context and has to outlive the reader.
  pemu_http_reader_init(&session->reader, session->file_mode ? 0 : 1,
                        session->file_mode ? write_body_to_file : nullptr, session);
  session->reader.header_only = session->header_only ? 1 : 0;
}

// Handles one read per event. After finish_session or fail_session both the session and the reader
// inside it are gone, so only the branch that waits for more data may still write to them.
void on_readable(pemu_task *task, Session *session) {
  if (session->phase == kConnecting) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  // A wake-up with nothing to read only re-arms the watch.
  if (pemu_socket_waitdata(&session->socket, 0) == PEMU_ERR_TIMEOUT) {
    pemu_socket_set_notify(&session->socket, PEMU_HTTP_CONNECT_TIMEOUT, session->number);
    return;
  }
  if (pemu_socket_read(&session->socket) != 0) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
    return;
  }
  pemu_http_reader &reader = session->reader;
  // A successful read of zero bytes means the server has closed. That completes a body without a
  // length and is a failure where more was still due.
  int result = session->socket.received == 0
                   ? pemu_http_reader_end(&reader)
                   : pemu_http_reader_feed(&reader, session->read_buffer, session->socket.received);
  if (result != 0) {
    fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
  } else if (reader.phase == PEMU_HTTP_READER_DONE) {
    finish_session(task, session);
  } else {
    session->phase = reader.phase == PEMU_HTTP_READER_HEADER ? kReadingHeader : kReadingBody;
  }
}

Session *find_session(pemu_task *task, uint32_t number) {
  ClientState &state = state_of(task);
  auto found = state.sessions.find(number);
  return found == state.sessions.end() ? nullptr : found->second.get();
}

// fail_session erases the entry it is given, so the loop takes the first one afresh each time; an
// iterator kept across the call would be invalid.
void fail_every_session(pemu_task *task) {
  ClientState &state = state_of(task);
  while (!state.sessions.empty()) fail_session(task, state.sessions.begin()->second.get(), PEMU_HTTP_RESULT_FAILED);
}

// Used for the connect, data and time-out events alike, so those records have to keep user_value
// in the same place.
uint32_t user_value_of(const pemu_message *message) {
  return reinterpret_cast<const pemu_socket_data_available_event *>(message)->user_value;
}

// Runs once per message and stays in its single state. The message is detached from the task first
// and freed once at the end, so the handlers must copy what they want to keep, as start_session
// does.
uint32_t handle_message(pemu_task *task) {
  pemu_message *message = task->current_message;
  task->current_message = nullptr;
  if (!message) return kStateRunning;
  Session *session = nullptr;
  switch (message->message_id) {
    case PEMU_HTTP_GET_REQUEST:
    case PEMU_HTTP_POST_REQUEST:
      start_session(task, message);
      break;
    case PEMU_SOCKET_CONNECT_EVENT:
      if ((session = find_session(task, user_value_of(message))))
        on_connected(task, session, reinterpret_cast<pemu_socket_connect_event *>(message)->failed != 0);
      break;
    case PEMU_SOCKET_DATA_AVAILABLE_EVENT:
      if ((session = find_session(task, user_value_of(message)))) on_readable(task, session);
      break;
    case PEMU_SOCKET_TIMEOUT_EVENT:
      if ((session = find_session(task, user_value_of(message)))) fail_session(task, session, PEMU_HTTP_RESULT_FAILED);
      break;
    case PEMU_HTTP_SESSION_TIMEOUT_EVENT:
      if ((session = find_session(task, reinterpret_cast<pemu_http_session_timeout_event *>(message)->session))) {
        session->timeout = nullptr;  // it has fired and is gone
        fail_session(task, session, PEMU_HTTP_RESULT_TIMEOUT);
      }
      break;
    case PEMU_MSG_GENERIC_REQUEST:
      if (message->request_number == PEMU_GENERIC_REQUEST_STOP) {
        // The requesters are answered before running is cleared, so none is left waiting for an
        // exchange that the stop has cut off.
        fail_every_session(task);
        task->running = 0;
      }
      break;
    default:
      break;
  }
  pemu_message_free(task->task_id, message);
  return kStateRunning;
}

// The sessions are closed one by one but not erased, since deleting the state below frees the map
// and the sessions with it. After a normal stop the map is already empty.
void release_client(HttpClientTask *client) {
  // Whatever a task that ended without its stop request left behind.
  if (client->state) {
    for (auto &entry : client->state->sessions) {
      Session *session = entry.second.get();
      pemu_file_close(&session->file);
      if (session->file_created) pemu_file_remove(session->file_path.c_str());
      pemu_file_close(&session->post_file);
      pemu_socket_close(&session->socket);
      pemu_http_reader_free(&session->reader);
      answer_failure(0, session->sender, session->request_id, PEMU_HTTP_RESULT_FAILED);
    }
  }
  delete client->state;
  pemu_task_free_states(&client->task);
  pemu_mem_free(client);
}

CoreTaskSlot<HttpClientTask, ClientState> g_slot(
    {PEMU_QUEUE_HTTP_CLIENT, "HTTP_CLIENT", kStateRunning, "RUNNING", handle_message, release_client});

}  // namespace

}  // namespace zemta

extern "C" {

PEMU_API int pemu_http_req_create(void) { return zemta::g_slot.create(); }

// Success means only that the stop request was posted; the sessions are failed later, when the
// task handles it.
PEMU_API int pemu_http_req_close(void) {
  return pemu_request_post(PEMU_QUEUE_HTTP_CLIENT, zemta::kManagerTask, PEMU_GENERIC_REQUEST_STOP) == 0 ? 0 : 1;
}

PEMU_API int pemu_http_client_task_start(void) { return pemu_http_req_create(); }

PEMU_API int pemu_http_client_task_stop(void) { return zemta::g_slot.stop(); }

// Releases the contents and not the message record itself. The fields are cleared as it goes, so a
// second call finds nothing left to free. A socket still in the message is closed here.
PEMU_API int pemu_http_response_free(pemu_http_response_message *message) {
  if (!message) return PEMU_ERR_ARGUMENT;
  pemu_list_clear(&message->headers);
  if (message->socket) {
    // For a handed-over connection the buffer and the body are the same block, which is freed
    // below as the body; freeing it here as well would be a double free.
    if (message->socket->buffer != message->body) pemu_mem_free(message->socket->buffer);
    pemu_socket_close(message->socket);
    pemu_mem_free(message->socket);
    message->socket = nullptr;
  }
  pemu_mem_free(message->body);
  pemu_mem_free(message->raw_header);
  message->body = nullptr;
  message->raw_header = nullptr;
  message->body_length = 0;
  return 0;
}

}  // extern "C"
