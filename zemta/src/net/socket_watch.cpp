// Until the queues offer a wait set, nothing can be watched.
#include "net/socket_watch.h"

namespace zemta {

int socket_watch_add(int *, uint32_t, uint32_t) { return 1; }

int socket_watch_remove(int *) { return 1; }

}  // namespace zemta
