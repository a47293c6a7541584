// The socket layer's link to the queue wait sets: readiness of a watched
// socket becomes a message of the calling task's queue.
#ifndef ZEMTA_NET_SOCKET_WATCH_H
#define ZEMTA_NET_SOCKET_WATCH_H

#include <cstdint>

namespace zemta {

// Adds the socket to the calling task's wait set (or re-arms it there); 0 or 1.
int socket_watch_add(int *handle, uint32_t timeout_seconds, uint32_t user_value);
// Removes it; 0 or 1 when it was not watched.
int socket_watch_remove(int *handle);

}  // namespace zemta

#endif
