/*
 * Checks an HTTP client end to end against small servers on the loopback address, then its
 * response parser alone. In the client tests a request message is posted to the client task's
 * queue with queue 57 as sender; the task talks to a server running on its own thread, and its
 * answer comes back on queue 57, where the test checks it. The fixture starts the task before each
 * test and stops it afterwards. Two tests call the blocking one-shot GET on their own socket
 * instead, and the reader tests feed bytes straight into the parser with no network. The injected
 * write failure is shared by the whole process, so the test that arms it also disarms it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scratch_directory.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_http.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"
#include "zemta_test/fault_injection.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test's own queue. Its number goes into each request's sender_task, and the responses are
// received from it.
constexpr uint32_t kReplyQueue = 57;

// Fills the string from a linear congruential generator with a fixed start value, so every run
// gets the same bytes and a shorter pattern is a prefix of a longer one. The top byte of the state
// is used because the low bits of such a generator repeat after short periods.
std::string pattern_bytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char &c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Loops because send may take just part of a large body. MSG_NOSIGNAL makes a connection closed by
// the client show up as a false return; without it SIGPIPE would end the whole test process.
bool send_all(int fd, const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

// Reads one request: its header and as many body bytes as it announces.
std::string read_request(int fd) {
  std::string request;
  char buffer[4096];
  size_t header_end = std::string::npos;
  size_t wanted = 0;
  for (;;) {
    // The 4 is the blank line's "\r\n\r\n". For a POST announcing 102400 bytes the loop runs on
    // until header_end + 4 + 102400 bytes are there; without a length, wanted stays 0 and the
    // header alone is enough.
    if (header_end != std::string::npos && request.size() >= header_end + 4 + wanted) break;
    pollfd one{fd, POLLIN, 0};
    // The 3 seconds bound each wait for more bytes, not the whole request. On expiry, error or
    // close, what has arrived so far is returned.
    if (::poll(&one, 1, 3000) <= 0) break;
    ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
    if (count <= 0) break;
    request.append(buffer, static_cast<size_t>(count));
    if (header_end == std::string::npos) {
      // Searches from the start of the request each time, since the four end bytes may be split
      // between two recv calls.
      header_end = request.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        size_t at = request.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the carriage return after the
        // digits. The check against header_end keeps a match inside the body from counting as the
        // header line.
        if (at != std::string::npos && at < header_end) wanted = std::stoul(request.substr(at + 16));
      }
    }
  }
  return request;
}

// A small HTTP server on 127.0.0.1: one thread accepts connections one at a
// time, reads each request and lets the test's handler answer on the socket.
// Connections the handler keeps open are closed when the server ends.
class TestServer {
 public:
  using Handler = std::function<void(int fd, const std::string &request)>;

  // Binds to port 0, so the kernel picks a free port and getsockname reads it back; tests can then
  // run several servers without agreeing on numbers. The thread is started in the constructor
  // body, after all members are initialised, because serve() uses members declared after thread_.
  explicit TestServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener_, 16) != 0)
      ADD_FAILURE() << "test server cannot listen";
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  // The join must come before the closes: until it returns, serve() may still poll listener_ or
  // append to kept_. An idle server sees stop_ within about 50 ms, but a request being read or a
  // running handler is waited for.
  ~TestServer() {
    stop_ = true;
    thread_.join();
    for (int fd : kept_) ::close(fd);
    ::close(listener_);
  }

  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  // Returns a copy taken under the lock, so a test can inspect it while the server thread goes on
  // appending.
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd one{listener_, POLLIN, 0};
      // The short time limit is what lets the loop look at stop_ again when no client connects.
      if (::poll(&one, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      // Counted before the request is read, so a test can use connections() to learn that the
      // client has reached the server.
      ++connections_;
      std::string request = read_request(fd);
      {
        // The request is recorded before the handler answers. A test that holds the response
        // therefore finds its request in requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
      }
      handler_(fd, request);
      // The descriptor stays open even when the handler sent nothing. Closing it here would show
      // the client an end of stream, and the silent-server tests would no longer reach their time
      // limit.
      kept_.push_back(fd);
    }
  }

  Handler handler_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  // Needs no lock: the server thread fills it, and the destructor reads it after joining that
  // thread.
  std::vector<int> kept_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Answers with status, extra header lines and body, then closes.
TestServer::Handler reply(const std::string &head, const std::string &body, bool close_after = true) {
  // The strings are captured by value because the handler runs later on the server thread, when
  // the arguments of reply() are gone.
  return [head, body, close_after](int fd, const std::string &) {
    send_all(fd, head + body);
    // Shutting down the write side gives the client its end of stream. With close_after false the
    // connection stays open, so the client has to find the end of the reply from the header or the
    // chunks.
    if (close_after) ::shutdown(fd, SHUT_WR);
  };
}

// Builds just the header; the body is measured but not appended, and callers pass it to reply()
// separately. For "stored" with "201 Created" the length line says 6.
std::string with_length(const std::string &body, const std::string &status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

// Frees what the response holds before the message block itself, since the contents are reached
// through that block. unique_ptr skips the deleter for null, so an empty Response from a wait that
// ran out is fine.
struct ResponseDeleter {
  void operator()(pemu_http_response_message *message) const {
    pemu_http_response_free(message);
    pemu_mem_free(message);
  }
};
using Response = std::unique_ptr<pemu_http_response_message, ResponseDeleter>;

// The defaults let a test list just the leading values: {url, 3, "", 2} is a GET with id 3, no
// target file and a time limit of 2 seconds. For a POST, file names the upload, not the target.
struct Request {
  Request(std::string url_text, uint32_t request_id = 7, std::string file_path = "", uint32_t timeout_seconds = 0,
          uint32_t header_only_flag = 0, bool is_post = false)
      : url(std::move(url_text)), id(request_id), file(std::move(file_path)), timeout(timeout_seconds),
        header_only(header_only_flag), post(is_post) {}
  std::string url;
  uint32_t id;
  std::string file;
  uint32_t timeout;
  uint32_t header_only;
  bool post;
};

class HttpClientTest : public ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    ASSERT_EQ(0, pemu_msg_queue_create(kReplyQueue));
    ASSERT_EQ(0, pemu_http_client_task_start());
  }

  void TearDown() override {
    // The task is stopped while the reply queue still exists, because stopping answers the
    // exchanges that are still open. EXPECT rather than ASSERT lets the rest of the clean-up run
    // after a failure.
    EXPECT_EQ(0, pemu_http_client_task_stop());
    pemu_msg_queue_remove(kReplyQueue);
    ScratchDirectory::TearDown();
  }

  // Sender of the posted request is set here, as a task of queue 57 would.
  static void post_from_reply_queue(const Request &request) {
    pemu_http_request_message message{};
    message.header.message_id = request.post ? PEMU_HTTP_POST_REQUEST : PEMU_HTTP_GET_REQUEST;
    message.header.sender_task = kReplyQueue;
    std::snprintf(message.url, sizeof(message.url), "%s", request.url.c_str());
    std::snprintf(message.file_path, sizeof(message.file_path), "%s", request.file.c_str());
    message.request_id = request.id;
    message.session_timeout = request.timeout;
    message.header_only = request.header_only;
    // ASSERT leaves just this helper when the post fails. The caller then finds out through a null
    // response once its wait runs out.
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_HTTP_CLIENT, &message.header, sizeof(message), 1));
  }

  // Takes whichever response comes next and does not match it to a request id, so tests with two
  // open requests check request_id themselves. Returns null when nothing arrives within limit_ms;
  // otherwise the returned pointer owns the message.
  static Response wait_response(uint32_t limit_ms = 10000) {
    pemu_message *message = nullptr;
    if (pemu_msg_queue_recv(kReplyQueue, &message, limit_ms) != 0) return nullptr;
    EXPECT_EQ(PEMU_HTTP_GET_RESPONSE, message->message_id);
    return Response(reinterpret_cast<pemu_http_response_message *>(message));
  }

  static Response exchange(const Request &request, uint32_t limit_ms = 10000) {
    post_from_reply_queue(request);
    return wait_response(limit_ms);
  }
};

// A file that cannot be opened also gives an empty string, so tests that care about existence use
// file_exists.
std::string file_contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string &path) { return ::access(path.c_str(), F_OK) == 0; }

TEST_F(HttpClientTest, MegabyteGetIntoMemoryIsByteIdentical) {
  const std::string body = pattern_bytes(1 << 20);
  TestServer server(reply(with_length(body), body));
  Response response = exchange({server.url("data/big.bin")});
  ASSERT_TRUE(response);
  EXPECT_EQ(7u, response->request_id);
  EXPECT_EQ(0u, response->result);
  EXPECT_EQ(200u, response->status_code);
  // Must hold before the memcmp below, which reads body.size() bytes from the response.
  ASSERT_EQ(body.size(), response->body_length);
  EXPECT_TRUE(std::memcmp(body.data(), response->body, body.size()) == 0);
  EXPECT_STREQ(std::to_string(body.size()).c_str(), pemu_http_header_find(response->headers, "Content-Length"));

  auto requests = server.requests();
  ASSERT_EQ(1u, requests.size());
  // rfind with position 0 can match at the very start alone, so this is a test for a prefix.
  EXPECT_EQ(0u, requests[0].rfind("GET /data/big.bin HTTP/1.1\r\n", 0)) << requests[0];
  EXPECT_NE(std::string::npos, requests[0].find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"));
}

TEST_F(HttpClientTest, MegabyteGetIntoFileIsByteIdentical) {
  const std::string body = pattern_bytes(1 << 20);
  TestServer server(reply(with_length(body), body));
  const std::string target = path("download.bin");
  Response response = exchange({server.url("big.bin"), 9, target});
  ASSERT_TRUE(response);
  EXPECT_EQ(0u, response->result);
  EXPECT_EQ(200u, response->status_code);
  // The length is still reported although body is null, because the bytes went to the file.
  EXPECT_EQ(body.size(), response->body_length);
  EXPECT_STREQ(target.c_str(), response->file_path);
  EXPECT_EQ(nullptr, response->body);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two megabyte strings.
  EXPECT_TRUE(file_contents(target) == body);
}

TEST_F(HttpClientTest, SilentServerGivesTimeoutAfterTheSessionTimeOut) {
  TestServer server([](int, const std::string &) {});  // reads the request, never answers
  // Taken before the request is posted, so the measured time includes the full limit of 2 seconds
  // and the lower bound below holds. The upper bound leaves 2 seconds for slow machines.
  auto start = Clock::now();
  Response response = exchange({server.url("slow"), 3, "", 2});
  auto waited = Clock::now() - start;
  ASSERT_TRUE(response);
  EXPECT_EQ(37u, response->result);
  EXPECT_EQ(3u, response->request_id);
  EXPECT_GE(waited, 2s);
  EXPECT_LT(waited, 4s);
}

TEST_F(HttpClientTest, TimeoutRemovesThePartialFile) {
  // Announces 100000 bytes, sends 5000 and falls silent with the connection open, so the time
  // limit strikes in the middle of the body.
  TestServer server([](int fd, const std::string &) {
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern_bytes(5000));
  });
  const std::string target = path("partial.bin");
  Response response = exchange({server.url("stalls"), 4, target, 2});
  ASSERT_TRUE(response);
  EXPECT_EQ(37u, response->result);
  EXPECT_FALSE(file_exists(target));
}

TEST_F(HttpClientTest, FailedExchangesAnswerResultOne) {
  // The header never ends and the connection stays open: only the limit ends it.
  TestServer server(reply("HTTP/1.1 200 OK\r\n" + std::string(16000, 'x'), "", false));
  const std::string port = std::to_string(server.port());
  ScratchDirectory::write_text(path("empty.bin"), "");
  struct Case {
    const char *what;
    Request request;
  } cases[] = {
      {"https is not offered", {"https://127.0.0.1:" + port + "/secure"}},
      {"other scheme", {"ftp://127.0.0.1:" + port + "/f"}},
      {"no host", {"http:///path"}},
      {"port out of range", {"http://127.0.0.1:70000/"}},
      {"space in path", {"http://127.0.0.1:" + port + "/a b"}},
      {"line break in path", {"http://127.0.0.1:" + port + "/a\r\nX-Injected: 1"}},
      {"host that does not resolve numerically", {"http://no.such.host.invalid/"}},
      {"POST of an empty file", {server.url("up"), 7, path("empty.bin"), 0, 0, true}},
      {"POST of a missing file", {server.url("up"), 7, path("missing.bin"), 0, 0, true}},
      {"POST without file", {server.url("up"), 7, "", 0, 0, true}},
  };
  for (const Case &c : cases) {
    Response response = exchange(c.request);
    ASSERT_TRUE(response) << c.what;
    EXPECT_EQ(1u, response->result) << c.what;
    EXPECT_EQ(7u, response->request_id) << c.what;
  }
  // The bad URLs that carry this server's port and the three bad POSTs must be turned down before
  // a connection is made. It also means the count of 1 at the end belongs to the long-header
  // request alone.
  EXPECT_EQ(0, server.connections());

  // A header of 16000 bytes without its blank line.
  Response response = exchange({server.url("long-header")});
  ASSERT_TRUE(response);
  EXPECT_EQ(1u, response->result);
  EXPECT_EQ(1, server.connections());
}

TEST_F(HttpClientTest, RefusedConnectionFails) {
  uint16_t port;
  {
    // Borrows a free port from the kernel and gives it back at the end of the block, leaving a
    // port number on which this test no longer listens.
    TestServer gone([](int, const std::string &) {});
    port = gone.port();
  }
  Response response = exchange({"http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_TRUE(response);
  EXPECT_EQ(1u, response->result);
}

TEST_F(HttpClientTest, BodyBeyondContentLengthIsCut) {
  TestServer server(reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "0123456789" + std::string(50000, 'z')));
  Response response = exchange({server.url("over")});
  ASSERT_TRUE(response);
  EXPECT_EQ(0u, response->result);
  ASSERT_EQ(10u, response->body_length);
  // As a string comparison this also requires a zero byte right after the 10 counted bytes,
  // although body_length does not include it.
  EXPECT_STREQ("0123456789", reinterpret_cast<char *>(response->body));

  Response to_file = exchange({server.url("over"), 8, path("over.bin")});
  ASSERT_TRUE(to_file);
  EXPECT_EQ(0u, to_file->result);
  EXPECT_EQ("0123456789", file_contents(path("over.bin")));
}

TEST_F(HttpClientTest, FullDiskFailsTheDownloadAndRemovesTheFile) {
  const std::string body = pattern_bytes(200000);
  TestServer server(reply(with_length(body), body));
  const std::string target = path("full.bin");
  // Armed before the request is posted because the write happens while the exchange runs. The
  // first write takes 100 bytes of the 200000 and then reports a full disk.
  pemu_file_fail_next_write(ENOSPC, 100);
  Response response = exchange({server.url("big"), 12, target});
  // Disarms the failure in case no write used it up, so it cannot hit a later test. It stands
  // before the ASSERT, which would leave the function.
  pemu_file_fail_next_write(0, 0);
  ASSERT_TRUE(response);
  EXPECT_EQ(1u, response->result);
  EXPECT_FALSE(file_exists(target));
}

TEST_F(HttpClientTest, ReplyWithoutLengthIsReadToTheClose) {
  const std::string body = pattern_bytes(300000);
  TestServer server(reply("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\n", body));
  Response response = exchange({server.url("missing")});
  ASSERT_TRUE(response);
  // Result tells whether the exchange worked, not what the server thought of it: a complete 404
  // reply still gives 0.
  EXPECT_EQ(0u, response->result);
  EXPECT_EQ(404u, response->status_code);
  ASSERT_EQ(body.size(), response->body_length);
  EXPECT_TRUE(std::memcmp(body.data(), response->body, body.size()) == 0);
}

TEST_F(HttpClientTest, ChunkedReplyIsDecoded) {
  // The chunks of 5 and 7 bytes join to the 12 bytes "hello, world"; the extension after the
  // semicolon and the trailer line must not show up in the body. The connection stays open, so the
  // zero chunk and the blank line after the trailer have to end the reply.
  TestServer server(reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                          "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n", false));
  Response response = exchange({server.url("chunks")});
  ASSERT_TRUE(response);
  EXPECT_EQ(0u, response->result);
  EXPECT_STREQ("hello, world", reinterpret_cast<char *>(response->body));
}

TEST_F(HttpClientTest, EmptyBodyIntoFileCreatesTheFile) {
  TestServer server(reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "", false));
  Response response = exchange({server.url("empty"), 1, path("empty.out")});
  ASSERT_TRUE(response);
  EXPECT_EQ(0u, response->result);
  EXPECT_TRUE(file_exists(path("empty.out")));
  EXPECT_EQ(0u, response->body_length);
}

TEST_F(HttpClientTest, PostSendsTheFileWithLengthAndType) {
  const std::string upload = pattern_bytes(100 * 1024);
  ScratchDirectory::write_text(path("upload.bin"), upload);
  TestServer server(reply(with_length("stored", "201 Created"), "stored"));
  Response response = exchange({server.url("upload/here"), 11, path("upload.bin"), 0, 0, true});
  ASSERT_TRUE(response);
  EXPECT_EQ(0u, response->result);
  EXPECT_EQ(201u, response->status_code);
  EXPECT_STREQ("stored", reinterpret_cast<char *>(response->body));

  auto requests = server.requests();
  ASSERT_EQ(1u, requests.size());
  const std::string &request = requests[0];
  size_t header_end = request.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, header_end);
  // The 2 extra bytes keep the line end of the last header line, so the searches below, which want
  // "\r\n" on both sides, also match there.
  std::string header = request.substr(0, header_end + 2);
  EXPECT_EQ(0u, header.rfind("POST /upload/here HTTP/1.1\r\n", 0));
  EXPECT_NE(std::string::npos, header.find("\r\nContent-Length: 102400\r\n"));
  EXPECT_NE(std::string::npos, header.find("\r\nContent-Type: application/octet-stream\r\n"));
  EXPECT_NE(std::string::npos, header.find("\r\nHost: "));
  EXPECT_TRUE(request.substr(header_end + 4) == upload);
}

TEST_F(HttpClientTest, HeaderOnlyHandsTheConnectionOver) {
  TestServer server([](int fd, const std::string &) {
    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nfirst");
    // Separates the two sends, so "-rest" reaches the socket after the hand-over instead of
    // together with the header.
    std::this_thread::sleep_for(200ms);
    send_all(fd, "-rest");
  });
  Response response = exchange({server.url("stream"), 5, "", 0, 1});
  ASSERT_TRUE(response);
  EXPECT_EQ(0u, response->result);
  EXPECT_EQ(200u, response->status_code);
  ASSERT_NE(nullptr, response->socket);
  pemu_socket *socket = response->socket;
  EXPECT_EQ(0u, socket->watched);
  ASSERT_EQ(5u, socket->received);
  EXPECT_EQ(0, std::memcmp("first", socket->buffer, 5));
  // The body is not a copy: it is the very block the socket's buffer points to, which matters for
  // the last line of this test.
  EXPECT_EQ(socket->buffer, response->body);

  // The requester reads on; the server's later bytes arrive on the socket.
  char more[16] = {};
  ASSERT_EQ(0, pemu_socket_waitdata(socket, 3000));
  // Points the socket at a local array for the next read. The count starts again with it: received
  // covers the 5 new bytes, not 10.
  ASSERT_EQ(0, pemu_socket_set_buffer(socket, more, sizeof(more)));
  ASSERT_EQ(0, pemu_socket_read(socket));
  EXPECT_EQ("-rest", std::string(more, socket->received));
  // Otherwise the socket would still point into the local array when response is destroyed.
  socket->buffer = response->body;  // the response frees its own block
}

TEST_F(HttpClientTest, SessionsRunSideBySide) {
  TestServer slow([](int, const std::string &) {});
  const std::string body = pattern_bytes(4000);
  TestServer quick(reply(with_length(body), body));
  post_from_reply_queue({slow.url("never"), 1, "", 3});
  // Gives the silent session time to start first. The quick request must then be answered while
  // the other one is still waiting for its 3 seconds.
  std::this_thread::sleep_for(100ms);
  Response first = exchange({quick.url("now"), 2});
  ASSERT_TRUE(first);
  EXPECT_EQ(2u, first->request_id);
  EXPECT_EQ(0u, first->result);
  Response second = wait_response();
  ASSERT_TRUE(second);
  EXPECT_EQ(1u, second->request_id);
  EXPECT_EQ(37u, second->result);
}

TEST_F(HttpClientTest, StoppingAnswersOpenExchanges) {
  TestServer server([](int, const std::string &) {});
  post_from_reply_queue({server.url("never"), 21});
  // Waits up to 100 times 10 ms for the server to accept, so that the stop below meets an exchange
  // that is really open.
  for (int i = 0; i < 100 && server.connections() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(0, pemu_http_client_task_stop());
  Response response = wait_response(2000);
  ASSERT_TRUE(response);
  EXPECT_EQ(21u, response->request_id);
  EXPECT_EQ(1u, response->result);
  // TearDown stops the task and expects 0, so it has to be running again.
  ASSERT_EQ(0, pemu_http_client_task_start());
}

TEST_F(HttpClientTest, OneShotGet) {
  TestServer server(reply(with_length("one shot"), "one shot"));
  pemu_socket socket;
  ASSERT_EQ(0, pemu_socket_init(&socket, PEMU_SOCKET_TCP, "127.0.0.1", std::to_string(server.port()).c_str(),
                                nullptr, nullptr));
  pemu_http_response response;
  ASSERT_EQ(0, pemu_http_get(&socket, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &response));
  EXPECT_EQ(200u, response.status_code);
  EXPECT_EQ(8u, response.body_length);
  EXPECT_STREQ("one shot", reinterpret_cast<char *>(response.body));
  EXPECT_EQ(PEMU_SOCKET_CLOSED, socket.state);
  EXPECT_EQ(0, pemu_http_free_response(&response));
}

TEST_F(HttpClientTest, OneShotGetFailsOnACutBodyOrNoServer) {
  // Sends 9 of the 100 announced bytes and then ends the stream.
  TestServer cut(reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "only part"));
  pemu_socket socket;
  ASSERT_EQ(0, pemu_socket_init(&socket, PEMU_SOCKET_TCP, "127.0.0.1", std::to_string(cut.port()).c_str(), nullptr,
                                nullptr));
  // Left uninitialised, so the null checks below show that a failing call sets both pointers
  // itself.
  pemu_http_response response;
  EXPECT_EQ(1, pemu_http_get(&socket, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", &response));
  EXPECT_EQ(nullptr, response.body);
  EXPECT_EQ(nullptr, response.headers);
  EXPECT_EQ(PEMU_SOCKET_CLOSED, socket.state);

  uint16_t port;
  {
    TestServer gone([](int, const std::string &) {});
    port = gone.port();
  }
  ASSERT_EQ(0, pemu_socket_init(&socket, PEMU_SOCKET_TCP, "127.0.0.1", std::to_string(port).c_str(), nullptr, nullptr));
  EXPECT_EQ(1, pemu_http_get(&socket, "GET / HTTP/1.1\r\n\r\n", &response));
}

// ---- Reader --------------------------------------------------------------

struct ReadResult {
  int failed = 0;
  uint32_t phase = 0;
  uint32_t status = 0;
  std::string body;
};

ReadResult read_in_pieces(const std::string &bytes, size_t piece, bool closed) {
  pemu_http_reader reader;
  pemu_http_reader_init(&reader, 1, nullptr, nullptr);
  ReadResult result;
  // Stops at a failure but not when the reader is done, so a finished reader is also fed the
  // leftovers: with "hiEXTRA" and a length of 2, it has to accept and ignore "EXTRA".
  for (size_t at = 0; at < bytes.size() && !result.failed; at += piece) {
    size_t count = std::min(piece, bytes.size() - at);
    result.failed = pemu_http_reader_feed(&reader, bytes.data() + at, static_cast<uint32_t>(count));
  }
  // Reports the close just to a reader that still expects bytes. For a reply without a length this
  // completes the body; inside a header or an announced length it is a failure.
  if (!result.failed && closed && reader.phase != PEMU_HTTP_READER_DONE) result.failed = pemu_http_reader_end(&reader);
  result.phase = reader.phase;
  result.status = reader.status_code;
  // Copied before the reader is freed, because the body belongs to the reader.
  if (reader.body) result.body.assign(reinterpret_cast<char *>(reader.body), reader.body_length);
  pemu_http_reader_free(&reader);
  return result;
}

TEST(HttpReader, ResponsesReadTheSameInAnyPieces) {
  // closed says whether the connection ends after the bytes. Among the rows, 4294967296 is 2 to
  // the 32nd, one more than 32 bits hold, and the chunk size A is hexadecimal for 10. The
  // zero-byte row gives its length of 27 explicitly, since a plain string literal would be cut at
  // the zero.
  struct Case {
    const char *what;
    std::string bytes;
    bool closed;
    int failed;
    uint32_t status;
    std::string body;
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 0, 200, "hello"},
      {"length, lower-case name", "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\nhiEXTRA", false, 0, 200, "hi"},
      {"until close", "HTTP/1.1 500 Oops\r\nServer: t\r\n\r\nbroken", true, 0, 500, "broken"},
      {"no reason text", "HTTP/1.1 204\r\n\r\n", false, 0, 204, ""},
      {"interim 100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, 0,
       200, "ok"},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       false, 0, 200, "abc0123456789"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n", false, 0, 200,
       "x"},
      {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false, 1, 200,
       ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: 3x\r\n\r\nabc", false, 1, 200, ""},
      {"length beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", false, 1, 200, ""},
      {"not HTTP", "SMTP 220 hi\r\n\r\n", false, 1, 0, ""},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 1, 200, ""},
      {"closed inside the length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", true, 1, 200, "short"},
      {"closed inside the header", "HTTP/1.1 200 OK\r\nServer", true, 1, 0, ""},
      {"zero byte in header", std::string("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 27), false, 1, 0, ""},
  };
  for (const Case &c : cases) {
    // Pieces of 1 byte split every line end and number; 100000 is more than any row holds, so that
    // row arrives whole.
    for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(100000)}) {
      ReadResult result = read_in_pieces(c.bytes, piece, c.closed);
      EXPECT_EQ(c.failed, result.failed) << c.what << " in pieces of " << piece;
      // For failing rows the status and body columns are not compared.
      if (c.failed) continue;
      EXPECT_EQ(PEMU_HTTP_READER_DONE, result.phase) << c.what;
      EXPECT_EQ(c.status, result.status) << c.what;
      EXPECT_EQ(c.body, result.body) << c.what << " in pieces of " << piece;
    }
  }
}

TEST(HttpReader, HeaderLimit) {
  // The status line's 17 bytes plus a full limit of filler exceed the limit without a blank line.
  // Fed in pieces of 1500, the reader has to apply the limit to the running total.
  std::string endless = "HTTP/1.1 200 OK\r\n" + std::string(PEMU_HTTP_HEADER_LIMIT, 'h');
  EXPECT_EQ(1, read_in_pieces(endless, 1500, false).failed);
  // This header is 14043 bytes long, blank line included, and must still be accepted.
  std::string fits = "HTTP/1.1 200 OK\r\nX: " + std::string(14000, 'v') + "\r\nContent-Length: 1\r\n\r\n!";
  ReadResult result = read_in_pieces(fits, 1500, false);
  EXPECT_EQ(0, result.failed);
  EXPECT_EQ("!", result.body);
}

TEST(HttpReader, HeaderParseSplitsLinesInPlace) {
  // A writable array, because the parser splits the lines inside it. The line without a colon is
  // dropped, which leaves two headers; the spaces around /new are trimmed, and X-Empty is found
  // with an empty value rather than null.
  char text[] = "HTTP/1.1 301 Moved\r\nLocation:  /new \r\nBroken line\r\nX-Empty:\r\n\r\nbody";
  char *at = text;
  uint32_t status = 0;
  pemu_list_node *headers = nullptr;
  ASSERT_EQ(0, pemu_http_response_header_parse(&at, &status, &headers));
  EXPECT_EQ(301u, status);
  EXPECT_STREQ("body", at);
  ASSERT_EQ(2u, pemu_list_len(&headers));
  EXPECT_STREQ("/new", pemu_http_header_find(headers, "location"));
  EXPECT_STREQ("", pemu_http_header_find(headers, "X-Empty"));
  EXPECT_EQ(nullptr, pemu_http_header_find(headers, "Broken line"));
  pemu_list_clear(&headers);

  char no_end[] = "HTTP/1.1 200 OK\r\nA: b\r\n";
  at = no_end;
  EXPECT_EQ(1, pemu_http_response_header_parse(&at, &status, &headers));
  // On failure the caller's pointer is left where it was; on success it moves to the first byte
  // after the blank line.
  EXPECT_EQ(no_end, at);
}

}  // namespace

namespace {

// A header-only reader keeps the bytes after the header with it; when they
// make its buffer grow, the parsed header lines must still point at their
// own text.
TEST(HttpReader, HeaderOnlyKeepsHeadersValidWhileItsBufferGrows) {
  std::string bytes = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nX-Tag: kept\r\n\r\n";
  // Three buffer steps of body in the same feed force the buffer to grow after the header has been
  // parsed. If growing moves the block, header pointers left at the old place would dangle.
  bytes += std::string(3 * PEMU_HTTP_HEADER_STEP, 'x');
  pemu_http_reader reader;
  pemu_http_reader_init(&reader, 1, nullptr, nullptr);
  reader.header_only = 1;
  ASSERT_EQ(0, pemu_http_reader_feed(&reader, bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(static_cast<uint32_t>(PEMU_HTTP_READER_DONE), reader.phase);
  const char *type = pemu_http_header_find(reader.headers, "content-type");
  const char *tag = pemu_http_header_find(reader.headers, "X-Tag");
  ASSERT_NE(nullptr, type);
  ASSERT_NE(nullptr, tag);
  EXPECT_STREQ("video/mp2t", type);
  EXPECT_STREQ("kept", tag);
  // Content-Type stands before X-Tag in the text, so this lower bound and the upper bound on the
  // next line place both values inside the current header block.
  EXPECT_GE(type, reader.header);
  EXPECT_LT(tag, reader.header + reader.header_length);
  pemu_http_reader_free(&reader);
}

}  // namespace
