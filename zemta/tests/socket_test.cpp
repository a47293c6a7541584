/*
 * Exercises the socket layer with real kernel sockets, mostly over loopback, and compares its
 * records with what the system itself reports through getsockname, getsockopt, fcntl and the group
 * lists in /proc. A record is filled by init, gets its descriptor from open and loses it on close;
 * bad texts are refused by init, connection failures by open. The later tests put sockets into a
 * set to wait on several at once, and finally run callbacks on a task's own thread, where
 * readiness arrives as messages that a shared, locked harness records for the test thread.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_network.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_socket.h"
#include "zemta/pemu_task.h"

namespace {

using namespace std::chrono_literals;

// Entered before any thread exists (see loopback_network.h).
const bool private_network = loopback_network::enter();

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, which must be the
// test body itself.
#define REQUIRE_PRIVATE_NETWORK() \
  if (!private_network) GTEST_SKIP() << "no private network namespace: multicast stays untested"

// Reads through the stream to its end, because files under /proc do not announce their length. A
// file that cannot be opened gives an empty text, so no group is found in it.
std::string read_text(const char *path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The kernel lists IPv4 groups as the network-order word in hex.
bool igmp_lists(const char *group) {
  in_addr address{};
  inet_pton(AF_INET, group, &address);
  // Eight hex digits and the terminator.
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08X", address.s_addr);
  return read_text("/proc/net/igmp").find(hex) != std::string::npos;
}

// The IPv6 list shows addresses as 32 lowercase hex digits without colons, so the text is built
// byte by byte: ff15::4242 becomes ff15, 24 zeros and 4242.
bool igmp6_lists(const char *group) {
  in6_addr address{};
  inet_pton(AF_INET6, group, &address);
  std::string hex;
  for (uint8_t byte : address.s6_addr) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", byte);
    hex += two;
  }
  return read_text("/proc/net/igmp6").find(hex) != std::string::npos;
}

std::string port_text(const pemu_socket &socket) { return std::to_string(socket.local_port); }

// Returns the port of the peer that the record remembers as its last sender, in host order. The
// cast is needed only because the C function takes a non-const record.
uint16_t sender_port(const pemu_socket &socket) {
  sockaddr_storage from{};
  pemu_socket_get_last_readaddr(const_cast<pemu_socket *>(&socket), &from);
  if (from.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 &>(from).sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in &>(from).sin_port);
}

// Asks the kernel for the descriptor's port, independently of the record, so that tests can check
// the record against it.
uint16_t bound_port(int fd) {
  sockaddr_storage local{};
  socklen_t length = sizeof(local);
  getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
  if (local.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6 &>(local).sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in &>(local).sin_port);
}

// A connected pair over loopback: listener, client and the accepted end.
struct TcpPair {
  pemu_socket listener{}, client{}, server{};

  // Works on one thread because the kernel completes the handshake for a listening socket before
  // anybody accepts. A failed ASSERT returns only from this function, so callers must check
  // HasFatalFailure before they use the pair.
  void open(const char *loopback) {
    ASSERT_EQ(0, pemu_socket_init(&listener, PEMU_SOCKET_TCP, nullptr, nullptr, loopback, "0"));
    ASSERT_EQ(0, pemu_socket_open(&listener));
    ASSERT_NE(0u, listener.local_port);
    ASSERT_EQ(0, pemu_socket_init(&client, PEMU_SOCKET_TCP, loopback, port_text(listener).c_str(), nullptr,
                                  nullptr));
    ASSERT_EQ(0, pemu_socket_open(&client));
    ASSERT_EQ(0, pemu_socket_accept(&listener, &server, 7));
  }
  // Runs after an early return from a test too, so the descriptors do not leak into the following
  // tests.
  ~TcpPair() {
    pemu_socket_close(&server);
    pemu_socket_close(&client);
    pemu_socket_close(&listener);
  }
};

// Collects TCP data until at least length bytes are there, since one write may arrive in several
// pieces. It stops early on an error or when a read gives 0 bytes because the peer closed, so
// callers notice a short result by comparing it. The buffer lives only for this call; a later read
// needs pemu_socket_set_buffer again.
std::string read_exactly(pemu_socket *socket, size_t length) {
  std::vector<uint8_t> buffer(4096);
  pemu_socket_set_buffer(socket, buffer.data(), static_cast<uint32_t>(buffer.size()));
  std::string data;
  while (data.size() < length) {
    if (pemu_socket_read(socket) != 0 || socket->received == 0) break;
    data.append(reinterpret_cast<char *>(buffer.data()), socket->received);
  }
  return data;
}

// Pins the layout of the record: two address texts of 48 bytes, then the port at 96 and the handle
// at 100. The remote address starts at 112 and takes 28 bytes, which puts the local one at 140.
// The later fields are checked only for their order.
TEST(SocketRecord, KeepsTheFixedFieldOrder) {
  EXPECT_EQ(0u, offsetof(pemu_socket, local_address));
  EXPECT_EQ(48u, offsetof(pemu_socket, remote_address));
  EXPECT_EQ(96u, offsetof(pemu_socket, local_port));
  EXPECT_EQ(100u, offsetof(pemu_socket, handle));
  EXPECT_EQ(112u, offsetof(pemu_socket, remote));
  EXPECT_EQ(140u, offsetof(pemu_socket, local));
  EXPECT_EQ(28u, sizeof(pemu_socket_address));
  EXPECT_EQ(128u, sizeof(((pemu_socket *)nullptr)->last_sender));
  EXPECT_LT(offsetof(pemu_socket, buffer), offsetof(pemu_socket, last_sender));
  EXPECT_LT(offsetof(pemu_socket, last_sender), offsetof(pemu_socket, multicast));
}

TEST(SocketInit, FillsTheRecordFromTexts) {
  pemu_socket s;
  // A port without an address means every IPv4 interface.
  ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_UDP, nullptr, nullptr, nullptr, "5004"));
  EXPECT_STREQ("0.0.0.0", s.local_address);
  EXPECT_EQ(AF_INET, s.local.generic.sa_family);
  EXPECT_EQ(5004u, s.local_port);
  EXPECT_EQ(PEMU_SOCKET_CLOSED, s.state);
  EXPECT_EQ(-1, s.handle);
  EXPECT_STREQ("", s.remote_address);

  ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_TCP, "::1", "8080", nullptr, nullptr));
  EXPECT_STREQ("::1", s.remote_address);
  EXPECT_EQ(AF_INET6, s.remote.generic.sa_family);
  // The family is part of the stored record, so its number matters and not only its name; 10 is
  // the Linux value.
  EXPECT_EQ(10, AF_INET6);
  EXPECT_EQ(8080, ntohs(s.remote.v6.sin6_port));
  EXPECT_STREQ("", s.local_address);
  EXPECT_EQ(0u, s.local_port);

  ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_UDP, nullptr, nullptr, "ff15::4242", "0"));
  EXPECT_EQ(AF_INET6, s.local.generic.sa_family);
  EXPECT_STREQ("ff15::4242", s.local_address);
}

// Each row must be refused by init, before a descriptor exists. The long address has 39
// characters, a percent sign and 8 more, 48 in all, which leaves no room for the terminator in the
// 48-byte text field.
TEST(SocketInit, RefusesWhatCannotBeResolved) {
  const struct {
    uint32_t kind;
    const char *remote, *remote_port, *local, *local_port;
  } cases[] = {
      {PEMU_SOCKET_TCP, nullptr, nullptr, nullptr, nullptr},   // neither end
      {PEMU_SOCKET_TCP, "", "80", "127.0.0.1", ""},             // local address without port, no remote
      {PEMU_SOCKET_TCP, "localhost", "80", nullptr, nullptr},   // names are not resolved
      {PEMU_SOCKET_TCP, "127.0.0.1", "http", nullptr, nullptr}, // ports are numbers
      {PEMU_SOCKET_TCP, "127.0.0.1", "70000", nullptr, nullptr},
      {PEMU_SOCKET_UDP, nullptr, nullptr, "::1", "x"},
      {PEMU_SOCKET_UDP, nullptr, nullptr, "fe80:0000:0000:0000:0000:0000:0000:0001%00000001", "5000"},  // 48 characters
      {PEMU_SOCKET_UDP, "::1", "80", nullptr, "5000"},          // a bare port means IPv4
      {2, "127.0.0.1", "80", nullptr, nullptr},                 // unknown kind
  };
  for (const auto &c : cases) {
    pemu_socket s;
    EXPECT_EQ(1, pemu_socket_init(&s, c.kind, c.remote, c.remote_port, c.local, c.local_port))
        << (c.remote ? c.remote : "-") << " " << (c.local_port ? c.local_port : "-");
    // Nothing in the test sets the state, so the refusing init has to leave the record closed.
    EXPECT_EQ(PEMU_SOCKET_CLOSED, s.state);
  }
  EXPECT_EQ(1, pemu_socket_init(nullptr, PEMU_SOCKET_TCP, "127.0.0.1", "80", nullptr, nullptr));
}

// Asking for port 0 lets the system choose one. The record must then hold the chosen port and not
// the 0 it was given.
TEST(SocketTcp, ListenerOnPortZeroReportsTheChosenPort) {
  for (const char *loopback : {"127.0.0.1", "::1"}) {
    pemu_socket listener;
    ASSERT_EQ(0, pemu_socket_init(&listener, PEMU_SOCKET_TCP, nullptr, nullptr, loopback, "0"));
    ASSERT_EQ(0, pemu_socket_open(&listener)) << loopback;
    EXPECT_EQ(PEMU_SOCKET_OPEN, listener.state);
    EXPECT_NE(0u, listener.local_port);
    // Compares the record with the kernel's own answer.
    EXPECT_EQ(listener.local_port, bound_port(listener.handle));
    // Bound to the loopback address itself, not to every interface.
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    getsockname(listener.handle, reinterpret_cast<sockaddr *>(&local), &length);
    char text[INET6_ADDRSTRLEN] = "";
    if (local.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in &>(local).sin_addr, text, sizeof(text));
    else
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6 &>(local).sin6_addr, text, sizeof(text));
    EXPECT_STREQ(loopback, text);
    EXPECT_EQ(0, pemu_socket_close(&listener));
    EXPECT_EQ(PEMU_SOCKET_CLOSED, listener.state);
    EXPECT_EQ(-1, listener.handle);
  }
}

TEST(SocketTcp, ExchangesDataBothWays) {
  for (const char *loopback : {"127.0.0.1", "::1"}) {
    TcpPair pair;
    pair.open(loopback);
    // The fatal failure happened inside open(), which returned only from itself; without this
    // check the test would go on with sockets that are not open.
    if (HasFatalFailure()) return;
    EXPECT_STREQ(loopback, pair.client.local_address);  // the client's end after connecting
    EXPECT_STREQ(loopback, pair.server.remote_address);
    // An accepted TCP socket has read nothing yet, but its last sender already names the client,
    // so the same getter serves TCP and UDP.
    EXPECT_EQ(bound_port(pair.client.handle), sender_port(pair.server));  // peer in last sender
    EXPECT_EQ(PEMU_SOCKET_TCP, pair.server.kind);
    EXPECT_EQ(0u, pair.server.watched);

    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(0, pemu_socket_write(&pair.client, request.data(), request.size()));
    EXPECT_EQ(request, read_exactly(&pair.server, request.size()));
    ASSERT_EQ(0, pemu_socket_write(&pair.server, "pong", 4));
    EXPECT_EQ("pong", read_exactly(&pair.client, 4));
  }
}

TEST(SocketTcp, ClosedPortFailsAndLeavesTheRecordClosed) {
  // Take a free port and give it back, so that nothing listens there.
  pemu_socket probe;
  ASSERT_EQ(0, pemu_socket_init(&probe, PEMU_SOCKET_TCP, nullptr, nullptr, "127.0.0.1", "0"));
  ASSERT_EQ(0, pemu_socket_open(&probe));
  std::string port = port_text(probe);
  pemu_socket_close(&probe);

  pemu_socket client;
  ASSERT_EQ(0, pemu_socket_init(&client, PEMU_SOCKET_TCP, "127.0.0.1", port.c_str(), nullptr, nullptr));
  // The refusal arrives while the connection is being made, so open itself fails. It must also
  // give the descriptor back and reset the handle to -1, or later calls would use a dead number.
  EXPECT_EQ(1, pemu_socket_open(&client));
  EXPECT_EQ(PEMU_SOCKET_CLOSED, client.state);
  EXPECT_EQ(-1, client.handle);
  EXPECT_EQ(1, pemu_socket_read(&client));
  EXPECT_EQ(1, pemu_socket_write(&client, "x", 1));
}

// Uses a plain system listener that never accepts, so that connecting neither succeeds nor is
// refused and only the time limit of the open can end it.
TEST(SocketTcp, PeerThatDoesNotAcceptFailsTheOpenAfterTwoSeconds) {
  // A listener whose accept queue is full drops new handshakes.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(full, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
  ASSERT_EQ(0, listen(full, 0));
  std::string port = std::to_string(bound_port(full));

  // Even a backlog of 0 lets the kernel complete some handshakes, so the first clients may well
  // connect. The loop goes on until one open fails and stops there.
  std::vector<pemu_socket> clients(4);
  int failures = 0;
  double failed_after = 0;
  for (pemu_socket &client : clients) {
    ASSERT_EQ(0, pemu_socket_init(&client, PEMU_SOCKET_TCP, "127.0.0.1", port.c_str(), nullptr, nullptr));
    auto start = std::chrono::steady_clock::now();
    if (pemu_socket_open(&client) != 0) {
      failed_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++failures;
      EXPECT_EQ(PEMU_SOCKET_CLOSED, client.state);
      EXPECT_EQ(-1, client.handle);
      break;
    }
  }
  EXPECT_EQ(1, failures);
  // The bounds leave room for timer rounding below two seconds and for a busy machine above them.
  EXPECT_GE(failed_after, 1.9);
  EXPECT_LT(failed_after, 3.0);
  for (pemu_socket &client : clients) pemu_socket_close(&client);
  close(full);
}

// On a non-blocking socket the system takes only part of a large block at a time. The write
// function has to wait for room and continue where it stopped, and return 0 only when the whole 4
// MiB went out.
TEST(SocketTcp, LargeWriteOnNonBlockingSocketDeliversEveryByteInOrder) {
  TcpPair pair;
  pair.open("127.0.0.1");
  if (HasFatalFailure()) return;
  pemu_socket_set_nonblocking_mode(&pair.client);
  ASSERT_EQ(1u, pair.client.nonblocking);
  int small = 4096;
  // A small send buffer makes partial writes frequent.
  setsockopt(pair.client.handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));

  std::string payload(4 * 1024 * 1024, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
  // 1792 + 1, which is 1 in a char. A lost or exchanged block therefore shows up as different
  // content.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    // A slow reader makes the sender's buffer run full many times.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    received = read_exactly(&pair.server, payload.size());
  });
  EXPECT_EQ(0, pemu_socket_write(&pair.client, payload.data(), payload.size()));
  // The join comes before received is read, since the reader thread fills it without a lock.
  reader.join();
  EXPECT_EQ(payload.size(), received.size());
  // Compared as a bool, so that a mismatch does not print both texts of 4 MiB.
  EXPECT_TRUE(payload == received);
}

TEST(SocketTcp, NonBlockingReadAndWaitdata) {
  TcpPair pair;
  pair.open("127.0.0.1");
  if (HasFatalFailure()) return;
  uint8_t buffer[64];
  // A capacity without a buffer is refused with 4, before a read could write through the null
  // pointer.
  EXPECT_EQ(4, pemu_socket_set_buffer(&pair.server, nullptr, 10));
  ASSERT_EQ(0, pemu_socket_set_buffer(&pair.server, buffer, sizeof(buffer)));
  pemu_socket_set_nonblocking_mode(&pair.server);
  EXPECT_NE(0, fcntl(pair.server.handle, F_GETFL) & O_NONBLOCK);

  // With no data waiting a non-blocking read returns 1 and received is 0. A closed peer also gives
  // received 0, but the read returns 0, so callers must look at the result to tell the two apart.
  EXPECT_EQ(1, pemu_socket_read(&pair.server));  // nothing there yet
  EXPECT_EQ(0u, pair.server.received);
  // 37 means that the time ran out, while 1 is a failure such as a closed socket.
  EXPECT_EQ(37, pemu_socket_waitdata(&pair.server, 50));
  ASSERT_EQ(0, pemu_socket_write(&pair.client, "abc", 3));
  EXPECT_EQ(0, pemu_socket_waitdata(&pair.server, 2000));
  ASSERT_EQ(0, pemu_socket_read(&pair.server));
  EXPECT_EQ(3u, pair.server.received);

  pemu_socket_set_blocking_mode(&pair.server);
  EXPECT_EQ(0u, pair.server.nonblocking);
  EXPECT_EQ(0, fcntl(pair.server.handle, F_GETFL) & O_NONBLOCK);

  // A peer that closed: readable, and a read of 0 bytes.
  pemu_socket_close(&pair.client);
  EXPECT_EQ(0, pemu_socket_waitdata(&pair.server, 2000));
  EXPECT_EQ(0, pemu_socket_read(&pair.server));
  EXPECT_EQ(0u, pair.server.received);
  EXPECT_EQ(1, pemu_socket_waitdata(&pair.client, 0));  // closed socket
}

// By default a write to a connection the peer has closed raises SIGPIPE and ends the process; the
// socket layer has to turn that into an ordinary failure.
TEST(SocketTcp, WritingToAClosedPeerFailsWithoutKillingTheProcess) {
  TcpPair pair;
  pair.open("127.0.0.1");
  if (HasFatalFailure()) return;
  pemu_socket_close(&pair.server);
  std::string chunk(65536, 'x');
  int result = 0;
  // The first writes may succeed, because the kernel takes the data before the peer's reset
  // arrives. The loop therefore tries up to 50 chunks and stops at the first failure.
  for (int i = 0; i < 50 && result == 0; ++i) result = pemu_socket_write(&pair.client, chunk.data(), chunk.size());
  EXPECT_EQ(1, result);
}

// There is no descriptor before the open, so the mode has to be kept in the record and applied
// once the descriptor exists.
TEST(SocketTcp, NonBlockingModeChosenBeforeOpenIsApplied) {
  pemu_socket listener;
  ASSERT_EQ(0, pemu_socket_init(&listener, PEMU_SOCKET_TCP, nullptr, nullptr, "127.0.0.1", "0"));
  pemu_socket_set_nonblocking_mode(&listener);
  ASSERT_EQ(0, pemu_socket_open(&listener));
  EXPECT_NE(0, fcntl(listener.handle, F_GETFL) & O_NONBLOCK);
  pemu_socket accepted;
  // With a blocking listener this call would wait for a client; here it fails at once and leaves
  // the accepted record closed.
  EXPECT_EQ(1, pemu_socket_accept(&listener, &accepted, 1));  // nobody is connecting
  EXPECT_EQ(PEMU_SOCKET_CLOSED, accepted.state);
  pemu_socket_close(&listener);
}

TEST(SocketOptions, ReachTheSystem) {
  TcpPair pair;
  pair.open("127.0.0.1");
  if (HasFatalFailure()) return;
  int value = 0;
  socklen_t length = sizeof(value);
  // No test code sets this option; the open of a listener does it.
  getsockopt(pair.listener.handle, SOL_SOCKET, SO_REUSEADDR, &value, &length);
  EXPECT_EQ(1, value);

  EXPECT_EQ(0, pemu_socket_set_tcp_nodelay(&pair.client));
  getsockopt(pair.client.handle, IPPROTO_TCP, TCP_NODELAY, &value, &length);
  EXPECT_NE(0, value);

  getsockopt(pair.client.handle, SOL_SOCKET, SO_RCVBUF, &value, &length);
  // Linux reports twice the requested size, so the result is checked as a range: at least the
  // 16384 asked for, and less than the buffer the socket was opened with.
  int opened_with = value;
  EXPECT_EQ(0, pemu_socket_set_buffer_size(&pair.client, 16384));
  getsockopt(pair.client.handle, SOL_SOCKET, SO_RCVBUF, &value, &length);
  EXPECT_GE(value, 16384);
  EXPECT_LT(value, opened_with);

  pemu_socket closed;
  pemu_socket_init(&closed, PEMU_SOCKET_TCP, "127.0.0.1", "1", nullptr, nullptr);
  // Without a descriptor there is nothing to set the option on.
  EXPECT_EQ(1, pemu_socket_set_tcp_nodelay(&closed));
}

// A UDP socket that is opened with a remote end sends with the plain write. The receiver learns
// from each datagram who sent it, which is checked against the port the kernel gave the sender.
TEST(SocketUdp, DatagramsCarryTheirSender) {
  for (const char *loopback : {"127.0.0.1", "::1"}) {
    pemu_socket receiver, sender;
    ASSERT_EQ(0, pemu_socket_init(&receiver, PEMU_SOCKET_UDP, nullptr, nullptr, loopback, "0"));
    ASSERT_EQ(0, pemu_socket_open(&receiver));
    ASSERT_NE(0u, receiver.local_port);
    ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, loopback, port_text(receiver).c_str(), nullptr,
                                  nullptr));
    ASSERT_EQ(0, pemu_socket_open(&sender));
    ASSERT_EQ(0, pemu_socket_write(&sender, "datagram-one", 12));

    // Smaller than the 12-byte datagram: UDP gives one datagram per read and drops what does not
    // fit, so "-one" is lost and not left for the next read.
    uint8_t buffer[8];
    pemu_socket_set_buffer(&receiver, buffer, sizeof(buffer));
    ASSERT_EQ(0, pemu_socket_waitdata(&receiver, 2000));
    ASSERT_EQ(0, pemu_socket_read(&receiver));
    EXPECT_EQ(8u, receiver.received);  // one datagram, cut to the capacity
    EXPECT_EQ(0, std::memcmp(buffer, "datagram", 8));
    EXPECT_EQ(bound_port(sender.handle), sender_port(receiver));
    EXPECT_EQ(1, pemu_socket_get_last_readaddr(&receiver, nullptr));
    pemu_socket_close(&sender);
    pemu_socket_close(&receiver);
  }
}

TEST(SocketUdp, WritetoSendsToTheGivenAddress) {
  pemu_socket receiver, sender;
  ASSERT_EQ(0, pemu_socket_init(&receiver, PEMU_SOCKET_UDP, nullptr, nullptr, "127.0.0.1", "0"));
  ASSERT_EQ(0, pemu_socket_open(&receiver));
  // The sender has only a local end; the destination comes with each writeto call. Its local port
  // is known after the open and must match what the receiver sees.
  ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, nullptr, nullptr, "127.0.0.1", "0"));
  ASSERT_EQ(0, pemu_socket_open(&sender));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(receiver.local_port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, pemu_socket_writeto(&sender, &to, "hi", 2));
  uint8_t buffer[16];
  pemu_socket_set_buffer(&receiver, buffer, sizeof(buffer));
  // The receiver is in blocking mode, so the read itself waits for the datagram.
  ASSERT_EQ(0, pemu_socket_read(&receiver));
  EXPECT_EQ(2u, receiver.received);
  EXPECT_EQ(sender.local_port, sender_port(receiver));
  EXPECT_EQ(1, pemu_socket_writeto(&sender, nullptr, "hi", 2));
  pemu_socket_close(&sender);
  pemu_socket_close(&receiver);
}

TEST(SocketMulticast, AddressTable) {
  const struct {
    const char *address;
    uint32_t multicast;
  } cases[] = {
      {"224.0.0.1", 1}, {"239.1.2.3", 1},   {"239.255.255.255", 1}, {"223.255.255.255", 0},
      {"240.0.0.1", 0}, {"127.0.0.1", 0},   {"0.0.0.0", 0},         {"ff02::1", 1},
      {"FF15::4242", 1}, {"fe80::1", 0},    {"::1", 0},             {"::ffff:224.0.0.1", 0},
  };
  for (const auto &c : cases) {
    pemu_socket s;
    ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_UDP, nullptr, nullptr, c.address, "5000")) << c.address;
    // 7 is neither answer, so a 0 must have been written by the call.
    uint32_t multicast = 7;
    EXPECT_EQ(0, pemu_socket_is_multicast(&s, &multicast)) << c.address;
    EXPECT_EQ(c.multicast, multicast) << c.address;
  }
  pemu_socket client;
  ASSERT_EQ(0, pemu_socket_init(&client, PEMU_SOCKET_TCP, "127.0.0.1", "80", nullptr, nullptr));
  uint32_t multicast = 0;
  EXPECT_EQ(1, pemu_socket_is_multicast(&client, &multicast));  // no local address
}

// Follows the membership in the kernel's list: absent before the open, present while the socket is
// open, gone after the close.
TEST(SocketMulticast, Ipv4GroupIsJoinedWhileOpenAndLeftOnClose) {
  REQUIRE_PRIVATE_NETWORK();
  pemu_socket receiver;
  ASSERT_EQ(0, pemu_socket_init(&receiver, PEMU_SOCKET_UDP, nullptr, nullptr, "239.255.1.1", "0"));
  // A membership left by another socket would make the later checks meaningless, so the list must
  // start without the group.
  ASSERT_FALSE(igmp_lists("239.255.1.1"));
  ASSERT_EQ(0, pemu_socket_open(&receiver));
  EXPECT_EQ(1u, receiver.multicast);
  EXPECT_TRUE(igmp_lists("239.255.1.1"));

  pemu_socket sender;
  ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, "239.255.1.1", port_text(receiver).c_str(), nullptr,
                                nullptr));
  ASSERT_EQ(0, pemu_socket_open(&sender));
  ASSERT_EQ(0, pemu_socket_write(&sender, "packet", 6));
  uint8_t buffer[32];
  pemu_socket_set_buffer(&receiver, buffer, sizeof(buffer));
  ASSERT_EQ(0, pemu_socket_waitdata(&receiver, 2000));
  ASSERT_EQ(0, pemu_socket_read(&receiver));
  EXPECT_EQ(6u, receiver.received);

  EXPECT_EQ(0, pemu_socket_close(&receiver));
  EXPECT_FALSE(igmp_lists("239.255.1.1"));
  pemu_socket_close(&sender);
}

TEST(SocketMulticast, Ipv6GroupIsJoinedWhileOpenAndLeftOnClose) {
  REQUIRE_PRIVATE_NETWORK();
  const struct {
    // group repeats the address without its zone, since inet_pton does not read a zone and the
    // kernel lists the bare address.
    const char *local_address, *group;
  } cases[] = {
      {"ff15::4242", "ff15::4242"},     // site scope, joined on every interface
      {"ff02::1:3", "ff02::1:3"},       // link scope without a zone
      {"ff02::4242%lo", "ff02::4242"},  // the zone names the interface
  };
  for (const auto &c : cases) {
    pemu_socket receiver;
    ASSERT_EQ(0, pemu_socket_init(&receiver, PEMU_SOCKET_UDP, nullptr, nullptr, c.local_address, "0"));
    ASSERT_FALSE(igmp6_lists(c.group));
    ASSERT_EQ(0, pemu_socket_open(&receiver)) << c.local_address;
    EXPECT_EQ(1u, receiver.multicast);
    EXPECT_NE(0u, receiver.local_port);
    EXPECT_TRUE(igmp6_lists(c.group)) << c.local_address;
    EXPECT_EQ(0, pemu_socket_close(&receiver));
    EXPECT_FALSE(igmp6_lists(c.group)) << c.local_address;
  }
}

// Both sockets use the same port and differ only in their group. A socket that took every datagram
// for its port would also report the one sent to the other group.
TEST(SocketMulticast, SocketsOnOnePortReceiveOnlyTheirOwnGroup) {
  REQUIRE_PRIVATE_NETWORK();
  pemu_socket first, second, sender;
  ASSERT_EQ(0, pemu_socket_init(&first, PEMU_SOCKET_UDP, nullptr, nullptr, "239.255.1.1", "0"));
  ASSERT_EQ(0, pemu_socket_open(&first));
  std::string port = port_text(first);
  ASSERT_EQ(0, pemu_socket_init(&second, PEMU_SOCKET_UDP, nullptr, nullptr, "239.255.1.2", port.c_str()));
  ASSERT_EQ(0, pemu_socket_open(&second));
  ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, "239.255.1.2", port.c_str(), nullptr, nullptr));
  ASSERT_EQ(0, pemu_socket_open(&sender));
  ASSERT_EQ(0, pemu_socket_write(&sender, "to-second", 9));

  // The addressed socket is awaited first, so the datagram has been delivered by the time the
  // other one is checked. That one has to run into its timeout.
  EXPECT_EQ(0, pemu_socket_waitdata(&second, 2000));
  EXPECT_EQ(37, pemu_socket_waitdata(&first, 200));
  pemu_socket_close(&sender);
  pemu_socket_close(&second);
  pemu_socket_close(&first);
}

// The texts are in their shortest standard form, so converting to bytes and back must give the
// identical text.
TEST(SocketAddresses, TextAndBinaryRoundTrip) {
  const struct {
    uint32_t version;
    const char *text;
  } cases[] = {{4, "127.0.0.1"}, {4, "239.255.1.1"}, {6, "::1"}, {6, "ff02::1:3"}, {6, "fe80::1"}};
  for (const auto &c : cases) {
    uint8_t binary[16] = {};
    ASSERT_EQ(0, pemu_socket_str_to_addr(c.version, c.text, binary)) << c.text;
    char text[64];
    ASSERT_EQ(0, pemu_socket_addr_to_str(c.version, binary, text, sizeof(text)));
    EXPECT_STREQ(c.text, text);
  }
  uint8_t binary[16] = {};
  ASSERT_EQ(0, pemu_socket_str_to_addr(4, "127.0.0.1", binary));
  // The bytes are in network order, first part of the address first.
  EXPECT_EQ(0, std::memcmp(binary, "\x7f\x00\x00\x01", 4));
  EXPECT_EQ(1, pemu_socket_str_to_addr(5, "127.0.0.1", binary));
  // The version and the form of the text must agree; neither family is converted into the other.
  EXPECT_EQ(1, pemu_socket_str_to_addr(4, "::1", binary));
  EXPECT_EQ(1, pemu_socket_str_to_addr(6, "127.0.0.1", binary));
  EXPECT_EQ(1, pemu_socket_str_to_addr(4, "localhost", binary));
  char small[8];
  EXPECT_EQ(1, pemu_socket_addr_to_str(4, "\x7f\x00\x00\x01", small, 5));  // does not fit
  EXPECT_EQ(1, pemu_socket_addr_to_str(7, "\x7f\x00\x00\x01", small, sizeof(small)));
}

TEST(SocketMacAddress, ComesFromTheAdapterOfTheRemoteNetwork) {
  pemu_socket s;
  ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_TCP, "127.0.0.1", "80", nullptr, nullptr));
  char text[PEMU_SOCKET_MAC_TEXT_SIZE];
  ASSERT_EQ(0, pemu_socket_local_mac_address(&s, text));
  EXPECT_STREQ("00:00:00:00:00:00", text);  // the loopback adapter
  ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_TCP, "127.5.6.7", "80", nullptr, nullptr));
  // Overwrites the zeros of the first call, which would otherwise let the second check pass
  // without any work.
  std::memset(text, 'x', sizeof(text));
  ASSERT_EQ(0, pemu_socket_local_mac_address(&s, text));  // any address of its network
  EXPECT_STREQ("00:00:00:00:00:00", text);
  ASSERT_EQ(0, pemu_socket_init(&s, PEMU_SOCKET_TCP, "::1", "80", nullptr, nullptr));
  EXPECT_EQ(1, pemu_socket_local_mac_address(&s, text));  // not an IPv4 address
  EXPECT_EQ(1, pemu_socket_local_mac_address(&s, nullptr));
}

// Three bound UDP sockets in one set, with the user values 100, 101 and 102 in the order they were
// added. The two result lists belong to the fixture, are handed to every wait and are replaced by
// it.
struct UdpSet : ::testing::Test {
  pemu_socket receivers[3]{};
  pemu_socket_set set{};
  pemu_list_node *readable = nullptr, *failed = nullptr;

  void SetUp() override {
    for (uint32_t i = 0; i < 3; ++i) {
      ASSERT_EQ(0, pemu_socket_init(&receivers[i], PEMU_SOCKET_UDP, nullptr, nullptr, "127.0.0.1", "0"));
      ASSERT_EQ(0, pemu_socket_open(&receivers[i]));
      ASSERT_EQ(0, pemu_socket_set_add(&set, &receivers[i], 100 + i));
    }
  }
  // The set is emptied before the sockets close, so it does not refer to closed members. The wait
  // on the empty set with no timeout then releases the result lists of the last call.
  void TearDown() override {
    pemu_socket_set_clear(&set);
    pemu_socket_set_waitdata(&set, 0, &readable, &failed);  // empties both lists
    for (pemu_socket &receiver : receivers) pemu_socket_close(&receiver);
  }
  // The sender can close at once, because over loopback the datagram is already queued at the
  // receiver. A failed ASSERT here leaves only this helper.
  void send_to(const pemu_socket &receiver) {
    pemu_socket sender;
    ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, "127.0.0.1", port_text(receiver).c_str(), nullptr,
                                  nullptr));
    ASSERT_EQ(0, pemu_socket_open(&sender));
    ASSERT_EQ(0, pemu_socket_write(&sender, "x", 1));
    pemu_socket_close(&sender);
  }
  // Each list entry is a member record that begins with its list node, which makes the cast valid.
  // An empty list is a null pointer and gives an empty vector.
  static std::vector<uint32_t> user_values(pemu_list_node *list) {
    std::vector<uint32_t> values;
    for (pemu_list_node *node = list; node; node = node->next)
      values.push_back(reinterpret_cast<pemu_socket_set_member *>(node)->user_value);
    return values;
  }
};

TEST_F(UdpSet, WaitdataReturnsTheReadableMemberAndKeepsTheSet) {
  EXPECT_EQ(37, pemu_socket_set_waitdata(&set, 50, &readable, &failed));
  send_to(receivers[1]);
  ASSERT_EQ(0, pemu_socket_set_waitdata(&set, 2000, &readable, &failed));
  ASSERT_EQ(std::vector<uint32_t>{101}, user_values(readable));
  EXPECT_EQ(&receivers[1], reinterpret_cast<pemu_socket_set_member *>(readable)->socket);
  EXPECT_EQ(1u, readable->info->count);
  EXPECT_EQ(nullptr, failed);
  // The readable list is separate from the set: waiting must not take members out of it.
  EXPECT_EQ((std::vector<uint32_t>{100, 101, 102}), user_values(set.members));
  EXPECT_EQ(3u, set.members->info->count);

  // Still unread: reported again, and the previous result list is replaced.
  send_to(receivers[2]);
  // The datagram at the second receiver was never read, so it is reported together with the new
  // one, and only once each.
  ASSERT_EQ(0, pemu_socket_set_waitdata(&set, 2000, &readable, &failed));
  EXPECT_EQ((std::vector<uint32_t>{101, 102}), user_values(readable));
}

TEST_F(UdpSet, RemoveTakesOutOneMember) {
  EXPECT_EQ(0, pemu_socket_set_remove(&set, &receivers[0]));
  EXPECT_EQ(1, pemu_socket_set_remove(&set, &receivers[0]));
  EXPECT_EQ((std::vector<uint32_t>{101, 102}), user_values(set.members));
  EXPECT_EQ(2u, set.members->info->count);
  EXPECT_EQ(0, pemu_socket_set_remove(&set, &receivers[2]));
  EXPECT_EQ(0, pemu_socket_set_remove(&set, &receivers[1]));
  // Taking out the last member leaves a null list, not an empty node.
  EXPECT_EQ(nullptr, set.members);
  // Data waits at a socket that is no longer a member, so the wait must still end with 37.
  send_to(receivers[1]);
  EXPECT_EQ(37, pemu_socket_set_waitdata(&set, 20, &readable, &failed));  // empty set just waits
}

// The member is closed without being removed, so the wait meets a record that has no descriptor.
// It must pass over it and still report the others.
TEST_F(UdpSet, ClosedMemberIsSkipped) {
  pemu_socket_close(&receivers[0]);
  send_to(receivers[2]);
  ASSERT_EQ(0, pemu_socket_set_waitdata(&set, 2000, &readable, &failed));
  EXPECT_EQ(std::vector<uint32_t>{102}, user_values(readable));
}

// ---- Readiness as messages of a watching task ----------------------------

// What the watching task received, in order.
struct Seen {
  uint32_t id, user_value, failed;
};

// finish() posts this event number and watch_handler recognises it. A test that posts its own
// generic events has to use another number.
constexpr uint32_t kCleanUpEvent = 0x50C;

// Runs test code on a task's own thread (only the owner may watch) and
// records the socket messages it receives.
struct WatchHarness {
  // Guards seen, started and cleaned, which the task's thread writes and the test thread reads.
  // The callbacks are set before the task starts and run without the lock, so they may take it
  // themselves.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Seen> seen;
  bool started = false, cleaned = false;
  std::function<void()> on_start;                       // before the first receive
  std::function<void(const Seen &)> on_socket_message;  // after recording it
  std::function<void()> on_clean_up;                    // closes what on_start opened

  // Waits until done() holds and returns false when the limit passes first. done() runs with the
  // mutex held, so it must not call count() or snapshot(), which would lock the same mutex again;
  // count_held() is meant for it.
  template <typename Done>
  bool wait(Done done, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return done(); });
  }
  // Gives the test a copy it can walk through while the task goes on recording.
  std::vector<Seen> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen;
  }
  // Inside wait() the lock is held already.
  size_t count_held(uint32_t id, uint32_t user_value) const {
    size_t n = 0;
    for (const Seen &s : seen) n += s.id == id && s.user_value == user_value;
    return n;
  }
  size_t count(uint32_t id, uint32_t user_value) {
    std::lock_guard<std::mutex> lock(mutex);
    return count_held(id, user_value);
  }
};

struct WatchTaskRecord {
  pemu_task task;  // first: the task's data follows its descriptor
  WatchHarness *harness;
};

// Valid only because the descriptor is the first member, so both records have the same address.
WatchHarness &harness_of(pemu_task *task) { return *reinterpret_cast<WatchTaskRecord *>(task)->harness; }

// Runs on the task's thread. started is set only after on_start has returned, so once the test
// sees it under the mutex, the sockets and results that on_start wrote are ready to read.
void watch_entry(pemu_task *task) {
  WatchHarness &harness = harness_of(task);
  if (harness.on_start) harness.on_start();
  std::lock_guard<std::mutex> lock(harness.mutex);
  harness.started = true;
  harness.changed.notify_all();
}

// Reads the fields of the three socket messages through the record that belongs to each id. Any
// other message keeps a user value of 0, which is how an ordinary event is counted later.
Seen seen_of(const pemu_message *message) {
  Seen seen{message->message_id, 0, 0};
  if (message->message_id == PEMU_SOCKET_CONNECT_EVENT) {
    auto *connect = reinterpret_cast<const pemu_socket_connect_event *>(message);
    seen.user_value = connect->user_value;
    seen.failed = connect->failed;
  } else if (message->message_id == PEMU_SOCKET_DATA_AVAILABLE_EVENT) {
    seen.user_value = reinterpret_cast<const pemu_socket_data_available_event *>(message)->user_value;
  } else if (message->message_id == PEMU_SOCKET_TIMEOUT_EVENT) {
    seen.user_value = reinterpret_cast<const pemu_socket_timeout_event *>(message)->user_value;
  }
  return seen;
}

// Records each message and then passes it to the test's callback. The clean-up event is handled
// apart and does not appear in seen. The handler owns the current message, so it copies the fields
// first and frees it at the end of either branch.
uint32_t watch_handler(pemu_task *task) {
  WatchHarness &harness = harness_of(task);
  pemu_message *message = task->current_message;
  if (message->message_id == PEMU_MSG_GENERIC_EVENT && message->event_number == kCleanUpEvent) {
    if (harness.on_clean_up) harness.on_clean_up();
    std::lock_guard<std::mutex> lock(harness.mutex);
    harness.cleaned = true;
  } else {
    Seen seen = seen_of(message);
    {
      // The lock ends with this block, because the callback below may lock the mutex itself.
      std::lock_guard<std::mutex> lock(harness.mutex);
      harness.seen.push_back(seen);
    }
    if (harness.on_socket_message) harness.on_socket_message(seen);
  }
  pemu_mem_free(message);
  harness.changed.notify_all();
  return 1;
}

class SocketWatch : public ::testing::Test {
 protected:
  static constexpr uint32_t kTaskId = 57;

  // Builds the task with a single state and returns when its entry has finished. The harness
  // pointer is set after the memset, which would clear it. A failed ASSERT inside on_start leaves
  // only that callback, so started is still reported.
  void start() {
    std::memset(&record_, 0, sizeof(record_));
    record_.harness = &harness_;
    std::strcpy(record_.task.name, "WATCHER");
    record_.task.running = PEMU_TASK_RUNNING;
    record_.task.task_id = kTaskId;
    ASSERT_EQ(0, pemu_task_add_state(&record_.task, 1, "WATCH", watch_entry, watch_handler, nullptr));
    ASSERT_EQ(0, pemu_task_req_create(&record_.task));
    ASSERT_TRUE(harness_.wait([&] { return harness_.started; }));
  }
  // Closes the test's sockets on the task's thread and ends the task.
  void finish() {
    // Without a thread there is nothing to end, as in a test that failed before it created the
    // task.
    if (!record_.task.thread) return;
    // The sockets must be closed on the thread that watches them, so the test asks for it with an
    // event and waits for the answer before it stops and joins the task.
    pemu_event_post(kTaskId, 0, kCleanUpEvent);
    EXPECT_TRUE(harness_.wait([&] { return harness_.cleaned; }));
    pemu_task_stop(&record_.task);
    pemu_task_join(&record_.task);
  }
  // Declared after the sockets a test's task uses, so that the task ends
  // before they go out of scope, also when an assertion returns early.
  struct FinishAtScopeEnd {
    SocketWatch *test;
    ~FinishAtScopeEnd() { test->finish(); }
  };
  // The task has to end first, because it uses its states and its queue while it runs.
  void TearDown() override {
    finish();
    pemu_task_free_states(&record_.task);
    pemu_msg_queue_remove(kTaskId);
  }

  WatchHarness harness_;
  WatchTaskRecord record_{};
};

// The steps drive each other: the connection makes the listener readable (user value 1), the
// handler accepts it as 3 and writes "hello" from the client, and that makes the accepted end
// readable.
TEST_F(SocketWatch, ConnectionsArriveAsMessages) {
  pemu_socket listener, client, accepted;
  std::string received;
  harness_.on_start = [&] {
    ASSERT_EQ(0, pemu_socket_init(&listener, PEMU_SOCKET_TCP, nullptr, nullptr, "127.0.0.1", "0"));
    ASSERT_EQ(0, pemu_socket_set_notify(&listener, 20, 1));  // watched from the open on
    ASSERT_EQ(0, pemu_socket_open(&listener));
    EXPECT_EQ(1u, listener.nonblocking);
    ASSERT_EQ(0, pemu_socket_init(&client, PEMU_SOCKET_TCP, "127.0.0.1", port_text(listener).c_str(), nullptr,
                                  nullptr));
    ASSERT_EQ(0, pemu_socket_set_notify(&client, 20, 2));
    ASSERT_EQ(0, pemu_socket_open(&client));
  };
  harness_.on_socket_message = [&](const Seen &seen) {
    // Static, because the buffer is set while one message is handled and filled while a later one
    // is.
    static uint8_t buffer[64];
    if (seen.id == PEMU_SOCKET_DATA_AVAILABLE_EVENT && seen.user_value == 1) {
      ASSERT_EQ(0, pemu_socket_accept(&listener, &accepted, 3));
      // The accepted socket takes over the listener's watch, its non-blocking mode and its timeout
      // of 20; only the user value is new.
      EXPECT_EQ(1u, accepted.watched);
      EXPECT_EQ(1u, accepted.nonblocking);
      EXPECT_EQ(20u, accepted.watch_timeout);
      pemu_socket_set_buffer(&accepted, buffer, sizeof(buffer));
      ASSERT_EQ(0, pemu_socket_write(&client, "hello", 5));
    } else if (seen.id == PEMU_SOCKET_DATA_AVAILABLE_EVENT && seen.user_value == 3) {
      if (pemu_socket_read(&accepted) == 0) {
        // The test thread reads it under the same lock.
        std::lock_guard<std::mutex> lock(harness_.mutex);
        received.append(reinterpret_cast<char *>(buffer), accepted.received);
      }
    }
  };
  harness_.on_clean_up = [&] {
    pemu_socket_close(&accepted);
    pemu_socket_close(&client);
    pemu_socket_close(&listener);
  };
  FinishAtScopeEnd finish_task{this};
  start();
  // Waits for the text and not for a message, since TCP may deliver it in pieces with several
  // messages.
  ASSERT_TRUE(harness_.wait([&] { return received == "hello"; })) << "only part of the text arrived";
  std::vector<Seen> seen = harness_.snapshot();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(1u, harness_.count(PEMU_SOCKET_CONNECT_EVENT, 2));
  for (const Seen &s : seen) {
    if (s.id == PEMU_SOCKET_CONNECT_EVENT) {
      EXPECT_EQ(0u, s.failed);
    }
  }
  EXPECT_GE(harness_.count(PEMU_SOCKET_DATA_AVAILABLE_EVENT, 1), 1u);  // the incoming connection
  // An incoming connection is reported to a listener as available data, never as a connect event.
  EXPECT_EQ(0u, harness_.count(PEMU_SOCKET_CONNECT_EVENT, 1));
}

// Compares three watches with the same timeout: a raw connection attempt that is refused (4), a
// socket record whose open fails (5) and a quiet UDP socket (6). Only the last one may time out.
TEST_F(SocketWatch, FailedConnectionIsReportedOnceAndItsWatchNeverTimesOut) {
  // A free port: nothing listens there.
  pemu_socket probe;
  ASSERT_EQ(0, pemu_socket_init(&probe, PEMU_SOCKET_TCP, nullptr, nullptr, "127.0.0.1", "0"));
  ASSERT_EQ(0, pemu_socket_open(&probe));
  uint16_t closed_port = static_cast<uint16_t>(probe.local_port);
  pemu_socket_close(&probe);

  int attempt = -1;
  pemu_socket refused, idle;
  int refused_open = -1;
  harness_.on_start = [&] {
    // A connection attempt still under way when the watch starts.
    attempt = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(closed_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(attempt, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    // Watches the bare descriptor, without a socket record around it.
    ASSERT_EQ(0, pemu_msg_aio_set_notify(&attempt, 1, 4));
    // Through the socket record the refusal ends the open itself.
    ASSERT_EQ(0, pemu_socket_init(&refused, PEMU_SOCKET_TCP, "127.0.0.1", std::to_string(closed_port).c_str(),
                                  nullptr, nullptr));
    pemu_socket_set_notify(&refused, 1, 5);
    // Kept in a variable and checked on the test thread after start() has returned.
    refused_open = pemu_socket_open(&refused);
    // A quiet socket whose watch does time out, for comparison.
    ASSERT_EQ(0, pemu_socket_init(&idle, PEMU_SOCKET_UDP, nullptr, nullptr, "127.0.0.1", "0"));
    ASSERT_EQ(0, pemu_socket_set_notify(&idle, 1, 6));
    ASSERT_EQ(0, pemu_socket_open(&idle));
  };
  harness_.on_clean_up = [&] {
    // The watch is removed before the descriptor closes, so the queue does not go on watching a
    // number that the system may hand out again.
    pemu_msg_aio_clear_notify(&attempt);
    close(attempt);
    pemu_socket_close(&refused);
    pemu_socket_close(&idle);
  };
  FinishAtScopeEnd finish_task{this};
  start();
  EXPECT_EQ(1, refused_open);
  EXPECT_EQ(PEMU_SOCKET_CLOSED, refused.state);
  EXPECT_EQ(0u, refused.watched);
  // The timeout of the quiet socket shows that deadlines are being served at all; without it, the
  // missing timeout for 4 would prove nothing.
  ASSERT_TRUE(harness_.wait([&] { return harness_.count_held(PEMU_SOCKET_TIMEOUT_EVENT, 6) == 1; }, 4000ms));
  std::this_thread::sleep_for(1500ms);  // past every deadline
  std::vector<Seen> seen = harness_.snapshot();
  size_t connects = 0;
  for (const Seen &s : seen) {
    if (s.id == PEMU_SOCKET_CONNECT_EVENT && s.user_value == 4) {
      ++connects;
      EXPECT_EQ(1u, s.failed);
    }
  }
  EXPECT_EQ(1u, connects);
  EXPECT_EQ(0u, harness_.count(PEMU_SOCKET_TIMEOUT_EVENT, 4));
  for (const Seen &s : seen) EXPECT_NE(5u, s.user_value) << s.id;  // the failed open left no watch
}

// Opens one socket more than a queue can watch. The extra one must be refused without harming the
// others or the queue.
TEST_F(SocketWatch, SixtyFourthWatchIsRefusedAndTheQueueStaysUsable) {
  std::vector<pemu_socket> sockets(PEMU_MSG_MAX_WATCHED_SOCKETS + 1);
  int last_result = -1;
  harness_.on_start = [&] {
    for (size_t i = 0; i < sockets.size(); ++i) {
      ASSERT_EQ(0, pemu_socket_init(&sockets[i], PEMU_SOCKET_UDP, nullptr, nullptr, "127.0.0.1", "0"));
      ASSERT_EQ(0, pemu_socket_open(&sockets[i]));
      // Here the watch is added to a socket that is already open, so the refusal comes from this
      // call and not from the open.
      int result = pemu_socket_set_notify(&sockets[i], 0, 100 + static_cast<uint32_t>(i));
      if (i + 1 < sockets.size()) {
        ASSERT_EQ(0, result) << i;
      }
      // Overwritten on every pass, so it ends as the result for the extra socket.
      last_result = result;
    }
  };
  harness_.on_clean_up = [&] {
    for (pemu_socket &socket : sockets) pemu_socket_close(&socket);
  };
  FinishAtScopeEnd finish_task{this};
  start();
  EXPECT_EQ(1, last_result);
  EXPECT_EQ(0u, sockets.back().watched);

  // The watched sockets still report, and ordinary messages still arrive.
  pemu_socket sender;
  // Index 62 is the last socket that got a watch, with the user value 100 + 62 = 162.
  ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, "127.0.0.1", port_text(sockets[62]).c_str(), nullptr,
                                nullptr));
  ASSERT_EQ(0, pemu_socket_open(&sender));
  ASSERT_EQ(0, pemu_socket_write(&sender, "x", 1));
  pemu_socket_close(&sender);
  EXPECT_TRUE(harness_.wait([&] { return harness_.count_held(PEMU_SOCKET_DATA_AVAILABLE_EVENT, 162) == 1; }));
  // An event that has nothing to do with sockets must still get through a queue whose watches are
  // used up. It is recorded with the user value 0.
  ASSERT_EQ(0, pemu_event_post(kTaskId, 0, 77));
  EXPECT_TRUE(harness_.wait([&] { return harness_.count_held(PEMU_MSG_GENERIC_EVENT, 0) == 1; }));
}

TEST_F(SocketWatch, EveryQueuedDatagramWakesTheTaskOnce) {
  pemu_socket receiver;
  // Atomic, because the task's thread counts and the test thread reads.
  std::atomic<int> reads{0};
  harness_.on_start = [&] {
    ASSERT_EQ(0, pemu_socket_init(&receiver, PEMU_SOCKET_UDP, nullptr, nullptr, "127.0.0.1", "0"));
    ASSERT_EQ(0, pemu_socket_set_notify(&receiver, 0, 8));
    ASSERT_EQ(0, pemu_socket_open(&receiver));
    pemu_socket sender;
    ASSERT_EQ(0, pemu_socket_init(&sender, PEMU_SOCKET_UDP, "127.0.0.1", port_text(receiver).c_str(), nullptr,
                                  nullptr));
    ASSERT_EQ(0, pemu_socket_open(&sender));
    // Three datagrams wait before the task first looks at its queue.
    for (const char *text : {"one", "two", "three"})
      ASSERT_EQ(0, pemu_socket_write(&sender, text, static_cast<uint32_t>(std::strlen(text))));
    pemu_socket_close(&sender);
  };
  harness_.on_socket_message = [&](const Seen &seen) {
    static uint8_t buffer[16];
    if (seen.id != PEMU_SOCKET_DATA_AVAILABLE_EVENT) return;
    pemu_socket_set_buffer(&receiver, buffer, sizeof(buffer));
    // Reading exactly one datagram per message is what makes the counts comparable: three
    // datagrams have to give three messages, although all were waiting before the first receive.
    if (pemu_socket_read(&receiver) == 0) ++reads;  // one datagram per message
  };
  harness_.on_clean_up = [&] { pemu_socket_close(&receiver); };
  FinishAtScopeEnd finish_task{this};
  start();
  EXPECT_TRUE(harness_.wait([&] { return harness_.count_held(PEMU_SOCKET_DATA_AVAILABLE_EVENT, 8) >= 3; }));
  // Gives a surplus message time to arrive, and the third read time to finish, since a message is
  // recorded before its callback runs.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(3u, harness_.count(PEMU_SOCKET_DATA_AVAILABLE_EVENT, 8));  // and no more once all are read
  EXPECT_EQ(3, reads.load());
}

}  // namespace
