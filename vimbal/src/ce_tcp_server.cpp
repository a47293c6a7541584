/*
 * Accepts TCP connections on the loopback address and offers each to a listener from its own
 * thread. InitServer opens a port and starts the loop, CloseServer ends the loop but keeps the
 * socket, and OpenServer starts it again on that socket. lock_ guards starting, stopping and the
 * hand-over.
 */
#include "vimbal/ce_tcp_server.h"

#include <cstring>

#include "vimbal/string_utils.h"

namespace {
const uint32_t kAcceptWaitMs = 250;
const int kHandOverAttempts = 10;
const uint32_t kHandOverPauseMs = 100;
}  // namespace

CeTcpListener::~CeTcpListener() = default;

CeTcpServer::CeTcpServer() {
  std::memset(&socket_, 0, sizeof socket_);
  // Zero is a valid descriptor number, so the cleared struct needs -1 to mean no socket.
  socket_.handle = -1;
  setName("CeTcpServer");
}

// The loop uses socket_, so it has to end before the socket is closed.
CeTcpServer::~CeTcpServer() {
  running_ = false;
  join();
  if (socket_.state == PEMU_SOCKET_OPEN) pemu_socket_close(&socket_);
}

bool CeTcpServer::openOn(unsigned int port) {
  const std::string text = stringf("%u", port);
  std::memset(&socket_, 0, sizeof socket_);
  socket_.handle = -1;
  if (pemu_socket_init(&socket_, PEMU_SOCKET_TCP, nullptr, nullptr, "127.0.0.1", text.c_str()) != 0) return false;
  if (pemu_socket_open(&socket_) != 0) return false;
  if (pemu_socket_set_nonblocking_mode(&socket_) != 0) {
    pemu_socket_close(&socket_);
    return false;
  }
  // Port 0 lets the system choose one.
  port_ = port != 0 ? port : socket_.local_port;
  portText_ = stringf("%u", port_);
  return true;
}

bool CeTcpServer::InitServer(unsigned int firstPort, unsigned int lastPort, CeTcpListener *listener) {
  {
    CeMutexLocker hold(lock_);
    if (running_) return true;
    if (listener == nullptr || firstPort > lastPort || lastPort > 65535) return false;
  }
  // A loop ended by CloseServer may still be on its way out and need the lock.
  join();
  CeMutexLocker hold(lock_);
  // Tested again because the lock was free during the join and another call may have started the
  // server.
  if (running_) return true;
  // Must precede openOn, which clears the struct and would lose the open handle.
  if (socket_.state == PEMU_SOCKET_OPEN) pemu_socket_close(&socket_);
  listener_ = listener;
  // The first port that opens wins: with 8000 to 8002 and 8000 taken, 8001 is used.
  for (unsigned int port = firstPort; port <= lastPort; ++port) {
    if (!openOn(port)) continue;
    running_ = true;
    start();
    return true;
  }
  return false;
}

void CeTcpServer::OpenServer() {
  {
    CeMutexLocker hold(lock_);
    if (running_ || socket_.state != PEMU_SOCKET_OPEN) return;
  }
  join();
  CeMutexLocker hold(lock_);
  if (running_ || socket_.state != PEMU_SOCKET_OPEN) return;
  running_ = true;
  start();
}

// Returns without waiting; the loop sees the flag after its current wait of up to 250 ms or its
// current hand-over.
void CeTcpServer::CloseServer() {
  CeMutexLocker hold(lock_);
  running_ = false;
}

bool CeTcpServer::IsRunning() {
  CeMutexLocker hold(lock_);
  return running_;
}

std::string CeTcpServer::GetAssignedPort() {
  CeMutexLocker hold(lock_);
  return portText_;
}

void CeTcpServer::run(void *) {
  pemu_socket client;
  std::memset(&client, 0, sizeof client);
  client.handle = -1;
  while (running_) {
    const int ready = pemu_socket_waitdata(&socket_, kAcceptWaitMs);
    if (ready == PEMU_ERR_TIMEOUT) continue;
    if (ready != 0) {
      pemu_time_sleep(kAcceptWaitMs);  // a broken socket must not spin
      continue;
    }
    // A client still marked open here was not taken over from the previous round.
    if (client.state == PEMU_SOCKET_OPEN) pemu_socket_close(&client);
    if (pemu_socket_accept(&socket_, &client, 0) != 0) continue;
    CeMutexLocker hold(lock_);
    // A zero result means try again, so a busy listener gets ten tries 100 ms apart, about one
    // second, before the connection is given up.
    for (int attempt = 0; running_ && listener_ != nullptr && attempt < kHandOverAttempts; ++attempt) {
      if (listener_->connectionAccepted(&client) != 0) break;
      pemu_time_sleep(kHandOverPauseMs);
    }
  }
  if (client.state == PEMU_SOCKET_OPEN) pemu_socket_close(&client);
}
