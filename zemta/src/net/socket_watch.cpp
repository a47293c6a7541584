// The socket layer's link to the queue wait sets.
#include "net/socket_watch.h"

#include "zemta/pemu_msg.h"

namespace zemta {

int socket_watch_add(int *handle, uint32_t timeout_seconds, uint32_t user_value) {
  return pemu_msg_aio_set_notify(handle, timeout_seconds, user_value) == 0 ? 0 : 1;
}

int socket_watch_remove(int *handle) {
  return pemu_msg_aio_clear_notify(handle) == 0 ? 0 : 1;
}

}  // namespace zemta
