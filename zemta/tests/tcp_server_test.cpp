/*
 * Tests the TCP server task from both sides: as a network client over loopback sockets and as the
 * owner that talks to it through message queues. The owner posts open, close and response messages
 * to the server's queue; requests read from a client come back as data events on the forward
 * queue, and ended connections as closed events. The connection number in a data event is what a
 * response must carry to reach that client. The fixture creates the queues and starts the task
 * before each test, and each test then opens its own server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"
#include "zemta/pemu_tcp_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kForwardQueue = 58;
// A second queue shows whether events went where the first open request said.
constexpr uint32_t kOtherQueue = 59;
// Names a server in its close request and comes back in the closed event.
constexpr uint32_t kOwner = 4711;

uint16_t free_port() {
  // The port stays 0 in the zeroed address, so bind lets the kernel choose one. getsockname reads
  // it back, and the socket is closed again so that the server can bind the port.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr *>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Returns a connected descriptor that the caller must close, or -1. Tests also use -1 as proof
// that nobody listens any more.
int try_connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) return fd;
  ::close(fd);
  return -1;
}

// A client of the server under test.
class Client {
 public:
  explicit Client(uint16_t port) {
    // The open request is handled later on the server's thread, so early attempts may be refused.
    // Retries for about 200 * 10 ms = 2 s, then stays unconnected.
    for (int i = 0; i < 200 && fd_ < 0; ++i) {
      fd_ = try_connect(port);
      if (fd_ < 0) std::this_thread::sleep_for(10ms);
    }
  }
  ~Client() { close(); }
  bool connected() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the descriptor makes a second close harmless, as the destructor calls this again.
    fd_ = -1;
  }
  bool write(const std::string &bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
    // that would end the test program. A partial send also counts as failure.
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Reads until count bytes arrived, the peer closed or the limit passed.
  std::string read(size_t count, std::chrono::milliseconds limit = 3000ms) {
    std::string bytes;
    auto end = Clock::now() + limit;
    char buffer[4096];
    while (bytes.size() < count && Clock::now() < end) {
      pollfd one{fd_, POLLIN, 0};
      // Waits in slices of 50 ms so that the loop can check the overall limit again.
      if (::poll(&one, 1, 50) <= 0) continue;
      ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
      // 0 means the peer closed and a negative value is an error; what has arrived so far is
      // returned.
      if (got <= 0) break;
      // Appends all that was received, so the result can be longer than count and an answer with
      // extra bytes fails the comparison.
      bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
  }
  // True when the server closed the connection within the limit.
  bool closed_by_peer(std::chrono::milliseconds limit) {
    pollfd one{fd_, POLLIN, 0};
    if (::poll(&one, 1, static_cast<int>(limit.count())) <= 0) return false;
    char byte;
    // A closed connection polls as readable, but recv then gives 0 or an error. Unread data gives
    // 1 and so false; read the answers first.
    return ::recv(fd_, &byte, 1, 0) <= 0;
  }

 private:
  int fd_ = -1;
};

// Messages come from the pemu allocator and must go back to it. Owning them through this deleter
// also frees them when an ASSERT leaves the test early.
struct MessageDeleter {
  void operator()(pemu_message *message) const { pemu_mem_free(message); }
};
using Message = std::unique_ptr<pemu_message, MessageDeleter>;

class TcpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pemu_msg_queue_create(kForwardQueue));
    ASSERT_EQ(0, pemu_msg_queue_create(kOtherQueue));
    ASSERT_EQ(0, pemu_tcp_server_task_start());
    port_ = free_port();
  }

  void TearDown() override {
    // The task goes first, since it posts closed events to the queues removed below. Expecting 0
    // means a test that stops the task itself has to start it again.
    EXPECT_EQ(0, pemu_tcp_server_task_stop());
    pemu_msg_queue_remove(kForwardQueue);
    pemu_msg_queue_remove(kOtherQueue);
  }

  // Only posts the request and returns before the server listens; Client makes up for that by
  // retrying.
  static void open_server(uint16_t port, const char *terminator, uint32_t timeout, uint32_t owner = kOwner,
                          uint32_t forward = kForwardQueue) {
    pemu_tcp_server_open_request request{};
    request.header.message_id = PEMU_TCP_SERVER_OPEN_REQUEST;
    request.owner_value = owner;
    std::snprintf(request.terminator, sizeof(request.terminator), "%s", terminator);
    request.connection_timeout = timeout;
    request.forward_queue = forward;
    request.port = port;
    // The size covers the whole request, not just the header, and the last argument 1 asks for a
    // copy, because the request lives on this stack.
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_TCP_SERVER, &request.header, sizeof(request), 1));
  }

  static void close_server(uint32_t owner) {
    pemu_tcp_server_close_request request{};
    request.header.message_id = PEMU_TCP_SERVER_CLOSE_REQUEST;
    request.owner_value = owner;
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_TCP_SERVER, &request.header, sizeof(request), 1));
  }

  static void answer(uint32_t connection, const std::string &bytes) {
    pemu_tcp_server_response response{};
    response.header.message_id = PEMU_TCP_SERVER_RESPONSE;
    response.connection = connection;
    response.length = static_cast<uint32_t>(bytes.size());
    // The bytes must fit into the data array inside the message; longer answers go through
    // external_data.
    std::memcpy(response.data, bytes.data(), bytes.size());
    ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_TCP_SERVER, &response.header, sizeof(response), 1));
  }

  static Message receive(uint32_t queue = kForwardQueue, uint32_t limit_ms = 3000) {
    pemu_message *message = nullptr;
    // Returns null when the limit passes, which tests also use to show that no event came.
    if (pemu_msg_queue_recv(queue, &message, limit_ms) != 0) return nullptr;
    return Message(message);
  }

  static pemu_tcp_server_data_event *as_data(const Message &message) {
    // Null for a missing message as well as for another kind, so one ASSERT covers both. The
    // result points into the message and is valid only while the message lives.
    if (!message || message->message_id != PEMU_TCP_SERVER_DATA_EVENT) return nullptr;
    return reinterpret_cast<pemu_tcp_server_data_event *>(message.get());
  }

  static pemu_tcp_server_connection_closed_event *as_closed(const Message &message) {
    if (!message || message->message_id != PEMU_TCP_SERVER_CONNECTION_CLOSED_EVENT) return nullptr;
    return reinterpret_cast<pemu_tcp_server_connection_closed_event *>(message.get());
  }

  static std::string text_of(const pemu_tcp_server_data_event *event) {
    return std::string(reinterpret_cast<const char *>(event->data), event->length);
  }

  uint16_t port_ = 0;
};

TEST_F(TcpServerTest, SplitRequestIsForwardedOnceAndAnswered) {
  open_server(port_, "\r\n\r\n", 30);
  Client client(port_);
  ASSERT_TRUE(client.connected());
  // The pauses make the parts arrive as separate reads. The terminator is split between the second
  // and third part, so it has to be found across reads.
  for (const char *part : {"GET /status", " HTTP/1.0\r\n", "\r\n"}) {
    ASSERT_TRUE(client.write(part));
    std::this_thread::sleep_for(50ms);
  }
  Message message = receive();
  auto *data = as_data(message);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ("GET /status HTTP/1.0\r\n\r\n", text_of(data));
  // The request must not be forwarded a second time.
  EXPECT_EQ(nullptr, receive(kForwardQueue, 300));

  answer(data->connection, "HTTP/1.0 200 OK\r\n\r\nfine");
  // 19 bytes of header and 4 of body.
  EXPECT_EQ("HTTP/1.0 200 OK\r\n\r\nfine", client.read(23));
}

TEST_F(TcpServerTest, RequestsSharingAReadAreForwardedOneByOne) {
  open_server(port_, "\n", 30);
  Client client(port_);
  // One write carries two whole requests and the start of a third. The server has to keep "thi"
  // until "rd\n" completes it.
  ASSERT_TRUE(client.write("first\nsecond\nthi"));
  // The second request arrives although the first has not been answered.
  Message one = receive(), two = receive();
  ASSERT_NE(nullptr, as_data(one));
  ASSERT_NE(nullptr, as_data(two));
  EXPECT_EQ("first\n", text_of(as_data(one)));
  EXPECT_EQ("second\n", text_of(as_data(two)));
  ASSERT_TRUE(client.write("rd\n"));
  Message three = receive();
  ASSERT_NE(nullptr, as_data(three));
  EXPECT_EQ("third\n", text_of(as_data(three)));
  EXPECT_EQ(as_data(one)->connection, as_data(three)->connection);
}

TEST_F(TcpServerTest, ExternalAnswerIsWrittenAndMarked) {
  open_server(port_, "\n", 30);
  Client client(port_);
  ASSERT_TRUE(client.write("big\n"));
  Message request = receive();
  ASSERT_NE(nullptr, as_data(request));

  std::string big(50000, 'b');
  // A repeating alphabet instead of one letter, so that a lost or misplaced chunk changes the
  // text.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  auto *response = static_cast<pemu_tcp_server_response *>(pemu_mem_calloc(sizeof(pemu_tcp_server_response)));
  response->header.message_id = PEMU_TCP_SERVER_RESPONSE;
  response->connection = as_data(request)->connection;
  response->length = static_cast<uint32_t>(big.size());
  response->external_data = big.data();
  // Posted with 0, without a copy: the server works on this very block, which is how the test can
  // see external_written change. Both the block and big must stay alive until then.
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_TCP_SERVER, &response->header, sizeof(*response), 0));
  EXPECT_EQ(big, client.read(big.size()));
  // The answer stays the sender's; the server says when it is done with it.
  auto deadline = Clock::now() + 2s;
  // The server sets the mark from its own thread. The acquire load makes sure that whatever it did
  // before setting the mark is visible here before the block is freed.
  while (__atomic_load_n(&response->external_written, __ATOMIC_ACQUIRE) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(1u, __atomic_load_n(&response->external_written, __ATOMIC_ACQUIRE));
  pemu_mem_free(response);
}

TEST_F(TcpServerTest, IdleConnectionIsClosedAndTheOwnerTold) {
  // The idle limit is one second and the client sends nothing, so the closed event is the first
  // message to arrive.
  open_server(port_, "\n", 1);
  Client client(port_);
  ASSERT_TRUE(client.connected());
  auto start = Clock::now();
  Message message = receive(kForwardQueue, 4000);
  auto *closed = as_closed(message);
  ASSERT_NE(nullptr, closed);
  EXPECT_EQ(kOwner, closed->owner_value);
  EXPECT_LT(Clock::now() - start, 3s);
  EXPECT_TRUE(client.closed_by_peer(1000ms));
}

TEST_F(TcpServerTest, AnsweredConnectionIdlesOutAgain) {
  open_server(port_, "\n", 1);
  Client client(port_);
  ASSERT_TRUE(client.write("ping\n"));
  Message request = receive();
  ASSERT_NE(nullptr, as_data(request));
  // 1.5 s is longer than the idle limit of 1 s, so the connection survives only if the clock rests
  // while a request is unanswered.
  std::this_thread::sleep_for(1500ms);  // waiting for the answer is not idling
  answer(as_data(request)->connection, "pong\n");
  EXPECT_EQ("pong\n", client.read(5));
  // After the answer the limit counts again and the connection is closed.
  Message message = receive(kForwardQueue, 4000);
  ASSERT_NE(nullptr, as_closed(message));
  EXPECT_EQ(as_data(request)->connection, as_closed(message)->connection);
}

TEST_F(TcpServerTest, SecondOpenOnTheSamePortIsIgnored) {
  open_server(port_, "\n", 30);
  open_server(port_, "\n", 30, kOwner + 1, kOtherQueue);
  // All three requests go through the same queue, so this one comes after the second open. Had
  // that open been accepted, this owner value would name a server.
  close_server(kOwner + 1);  // names no server: nothing happens
  Client client(port_);
  ASSERT_TRUE(client.write("hello\n"));
  Message message = receive();
  ASSERT_NE(nullptr, as_data(message));
  EXPECT_EQ("hello\n", text_of(as_data(message)));
  EXPECT_EQ(nullptr, receive(kOtherQueue, 200));
}

TEST_F(TcpServerTest, ClosingTheServerClosesEveryConnection) {
  open_server(port_, "\n", 30);
  Client first(port_), second(port_);
  ASSERT_TRUE(first.write("a\n"));
  ASSERT_TRUE(second.write("b\n"));
  // Receiving both requests makes sure the server has accepted both connections before it is told
  // to close.
  Message a = receive(), b = receive();
  ASSERT_NE(nullptr, as_data(a));
  ASSERT_NE(nullptr, as_data(b));
  close_server(kOwner);
  EXPECT_TRUE(first.closed_by_peer(2000ms));
  EXPECT_TRUE(second.closed_by_peer(2000ms));
  std::vector<uint32_t> closed;
  for (int i = 0; i < 2; ++i) {
    Message message = receive();
    ASSERT_NE(nullptr, as_closed(message));
    closed.push_back(as_closed(message)->connection);
  }
  // The order of the two events is left open; they only have to name different connections.
  EXPECT_NE(closed[0], closed[1]);
  // The listening socket has to be gone too, not just the connections.
  EXPECT_EQ(-1, try_connect(port_));
}

TEST_F(TcpServerTest, OverlongRequestIsDropped) {
  open_server(port_, "\r\n\r\n", 30);
  Client client(port_);
  // More bytes than a request may have, and no terminator yet.
  ASSERT_TRUE(client.write(std::string(3000, 'x')));
  std::this_thread::sleep_for(50ms);
  // The first terminator ends the overlong request, which is dropped whole. The connection stays
  // open, and "good" is the first request to be forwarded.
  ASSERT_TRUE(client.write("\r\n\r\ngood\r\n\r\n"));
  Message message = receive();
  ASSERT_NE(nullptr, as_data(message));
  EXPECT_EQ("good\r\n\r\n", text_of(as_data(message)));

  // The longest request that fits is still served.
  std::string longest = std::string(PEMU_TCP_SERVER_REQUEST_SIZE - 4, 'y') + "\r\n\r\n";
  // With its 4 terminator bytes this is exactly PEMU_TCP_SERVER_REQUEST_SIZE long, the upper edge
  // of what is accepted.
  ASSERT_TRUE(client.write(longest));
  Message fits = receive();
  ASSERT_NE(nullptr, as_data(fits));
  EXPECT_EQ(longest, text_of(as_data(fits)));
}

TEST_F(TcpServerTest, PeerLeavingBeforeItsAnswerDoesNotStallTheTask) {
  open_server(port_, "\n", 30);
  uint32_t gone;
  {
    Client leaving(port_);
    ASSERT_TRUE(leaving.write("question\n"));
    Message request = receive();
    ASSERT_NE(nullptr, as_data(request));
    // The number is kept beyond this block; leaving the block destroys the client and so closes
    // its connection with the request unanswered.
    gone = as_data(request)->connection;
  }
  Message closed = receive();
  ASSERT_NE(nullptr, as_closed(closed));
  EXPECT_EQ(gone, as_closed(closed)->connection);
  answer(gone, "too late\n");  // dropped: the connection has gone

  Client next(port_);
  auto start = Clock::now();
  ASSERT_TRUE(next.write("again\n"));
  Message request = receive(kForwardQueue, 1000);
  ASSERT_NE(nullptr, as_data(request));
  EXPECT_LT(Clock::now() - start, 1s);
  // The new connection must not get the old number, or the late answer could reach the wrong
  // client.
  EXPECT_NE(gone, as_data(request)->connection);
  answer(as_data(request)->connection, "served\n");
  EXPECT_EQ("served\n", next.read(7));
}

TEST_F(TcpServerTest, AnswerToAPeerThatDoesNotReadGivesUp) {
  // The idle limit of 60 s is well above the 15 s waited below, so the closed event must come from
  // the failed write and not from idling.
  open_server(port_, "\n", 60);
  Client stuck(port_);
  ASSERT_TRUE(stuck.write("flood me\n"));
  Message request = receive();
  ASSERT_NE(nullptr, as_data(request));
  // 64 << 20 = 67,108,864 bytes, far more than the socket buffers usually hold, so the write
  // cannot finish while the client does not read.
  std::string flood(64u << 20, 'f');
  auto *response = static_cast<pemu_tcp_server_response *>(pemu_mem_calloc(sizeof(pemu_tcp_server_response)));
  response->header.message_id = PEMU_TCP_SERVER_RESPONSE;
  response->connection = as_data(request)->connection;
  response->length = static_cast<uint32_t>(flood.size());
  response->external_data = flood.data();
  ASSERT_EQ(0, pemu_msg_queue_post(PEMU_QUEUE_TCP_SERVER, &response->header, sizeof(*response), 0));

  // The write waits a bounded time, then the connection is given up.
  Message closed = receive(kForwardQueue, 15000);
  ASSERT_NE(nullptr, as_closed(closed));
  EXPECT_EQ(as_data(request)->connection, as_closed(closed)->connection);
  auto deadline = Clock::now() + 2s;
  // The mark must be set for an abandoned answer too, since the sender has no other sign that it
  // may free the data.
  while (__atomic_load_n(&response->external_written, __ATOMIC_ACQUIRE) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(1u, __atomic_load_n(&response->external_written, __ATOMIC_ACQUIRE));
  pemu_mem_free(response);

  // The task must still serve new clients after giving up on the stuck one.
  Client next(port_);
  ASSERT_TRUE(next.write("still here\n"));
  Message later = receive();
  ASSERT_NE(nullptr, as_data(later));
}

TEST_F(TcpServerTest, StoppingClosesServersAndConnections) {
  open_server(port_, "\n", 30);
  Client client(port_);
  ASSERT_TRUE(client.write("x\n"));
  // Waits until the request has been forwarded, so the connection is surely known to the server
  // when the task stops.
  ASSERT_NE(nullptr, as_data(receive()));
  EXPECT_EQ(0, pemu_tcp_server_task_stop());
  EXPECT_TRUE(client.closed_by_peer(2000ms));
  EXPECT_EQ(-1, try_connect(port_));
  // Started again because TearDown expects to stop a running task.
  ASSERT_EQ(0, pemu_tcp_server_task_start());
}

}  // namespace
