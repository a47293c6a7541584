// Readiness of sockets opened through the socket layer arrives in the
// watching thread's queue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zemta/pemu_socket.h"
#include "zemta/pemu_task.h"

namespace {

// Plain copy of one message's fields. An id of 0 means that nothing arrived in time.
struct Received {
  uint32_t id = 0;
  uint32_t user_value = 0;
  uint32_t failed = 0;
};

class SocketNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, pemu_task_init());
    ASSERT_EQ(0, pemu_msg_queue_create(PEMU_TASK_CLIENT_ID));
  }
  // Closes the sockets while the queue they report to still exists, then takes down the queue and
  // the task layer in the reverse order of SetUp.
  void TearDown() override {
    for (pemu_socket *socket : {&listener_, &client_, &accepted_}) pemu_socket_close(socket);
    pemu_msg_queue_remove(PEMU_TASK_CLIENT_ID);
    pemu_task_deinit();
  }
  // Copies what the test needs and frees the message here, so callers own nothing. The id decides
  // which larger record the message is cast to; other ids keep a user value of 0.
  Received next(uint32_t timeout_ms = 3000) {
    pemu_message *message = nullptr;
    Received out;
    if (pemu_msg_recv(&message, timeout_ms) != 0) return out;
    out.id = message->message_id;
    if (out.id == PEMU_SOCKET_CONNECT_EVENT) {
      auto *connect = reinterpret_cast<pemu_socket_connect_event *>(message);
      out.user_value = connect->user_value;
      out.failed = connect->failed;
    } else if (out.id == PEMU_SOCKET_DATA_AVAILABLE_EVENT) {
      out.user_value = reinterpret_cast<pemu_socket_data_available_event *>(message)->user_value;
    }
    pemu_mem_free(message);
    return out;
  }
  pemu_socket listener_{};
  pemu_socket client_{};
  pemu_socket accepted_{};
};

TEST_F(SocketNotify, WatchedServerAndClientReportConnectAcceptAndData) {
  ASSERT_EQ(0, pemu_socket_init(&listener_, PEMU_SOCKET_TCP, nullptr, nullptr, "127.0.0.1", "0"));
  // The last argument is the user value that identifies the socket in its messages: 1 is the
  // listener, 2 the client and 3 the accepted end.
  ASSERT_EQ(0, pemu_socket_set_notify(&listener_, 0, 1));
  ASSERT_EQ(0, pemu_socket_open(&listener_));
  ASSERT_NE(0u, listener_.local_port);

  std::string port = std::to_string(listener_.local_port);
  ASSERT_EQ(0, pemu_socket_init(&client_, PEMU_SOCKET_TCP, "127.0.0.1", port.c_str(), nullptr, nullptr));
  ASSERT_EQ(0, pemu_socket_set_notify(&client_, 0, 2));
  ASSERT_EQ(0, pemu_socket_open(&client_));

  // The connection completed inside the open; both ends report it.
  bool connected = false, incoming = false;
  // The two messages may arrive in either order, so they are sorted by id. Requiring both flags
  // afterwards rejects two messages of the same kind.
  for (int i = 0; i < 2; ++i) {
    Received received = next();
    if (received.id == PEMU_SOCKET_CONNECT_EVENT) {
      EXPECT_EQ(2u, received.user_value);
      EXPECT_EQ(0u, received.failed);
      connected = true;
    } else {
      EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, received.id);
      EXPECT_EQ(1u, received.user_value);
      incoming = true;
    }
  }
  EXPECT_TRUE(connected);
  EXPECT_TRUE(incoming);

  // The accepted socket gets its user value here and is watched without a set_notify call of its
  // own, as the message below shows.
  ASSERT_EQ(0, pemu_socket_accept(&listener_, &accepted_, 3));
  ASSERT_EQ(0, pemu_socket_write(&client_, "ping", 4));
  Received data = next();
  EXPECT_EQ(PEMU_SOCKET_DATA_AVAILABLE_EVENT, data.id);
  EXPECT_EQ(3u, data.user_value);

  uint8_t buffer[16] = {};
  ASSERT_EQ(0, pemu_socket_set_buffer(&accepted_, buffer, sizeof buffer));
  ASSERT_EQ(0, pemu_socket_read(&accepted_));
  EXPECT_EQ(4u, accepted_.received);
  EXPECT_EQ(0, std::memcmp(buffer, "ping", 4));
  EXPECT_EQ(0u, next(200).id);  // everything read: nothing more to report
}

}  // namespace
