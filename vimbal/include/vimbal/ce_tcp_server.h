// A thread that accepts TCP connections on the loopback address and hands
// each to a listener.
#ifndef VIMBAL_CE_TCP_SERVER_H
#define VIMBAL_CE_TCP_SERVER_H

#include <zemta/pemu_socket.h>

#include <atomic>
#include <string>

#include "vimbal/ce_mutex.h"
#include "vimbal/ce_thread.h"
#include "vimbal/vimbal_export.h"

class VIMBAL_API CeTcpListener {
 public:
  virtual ~CeTcpListener();
  // Non-zero when the listener took the connection over.
  virtual int connectionAccepted(pemu_socket *client) = 0;
};

class VIMBAL_API CeTcpServer : public CeThread {
 public:
  CeTcpServer();
  ~CeTcpServer() override;
  // The accept loop.
  void run(void *argument) override;

  // Listens on the first port of the range that opens on 127.0.0.1. True
  // while already running (nothing changes); false for a null listener, an
  // empty range or a range where no port opens.
  bool InitServer(unsigned int firstPort, unsigned int lastPort, CeTcpListener *listener);
  void OpenServer();
  // The accept loop ends within its 250 ms wait; the port stays open.
  void CloseServer();
  bool IsRunning();
  std::string GetAssignedPort();

 private:
  bool openOn(unsigned int port);

  std::atomic<bool> running_{false};
  unsigned int port_ = 0;
  std::string portText_;
  pemu_socket socket_;
  CeMutex lock_;
  CeTcpListener *listener_ = nullptr;
};

#endif
