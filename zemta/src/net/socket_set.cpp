// Socket sets: members waited on together with poll().
#include <poll.h>

#include <cerrno>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_socket.h"

namespace {

// Keeps a list of sockets, each paired with a caller's value, and waits on them together with one
// poll() call. Adding allocates a member record and links it into set->members; removing and
// clearing work on that same list. The wait turns the list into poll entries, then walks it again
// in step with them and puts the ready members into the caller's two lists.
pemu_socket_set_member *new_member(pemu_socket *socket, uint32_t user_value) {
  auto *member = static_cast<pemu_socket_set_member *>(pemu_mem_calloc(sizeof(pemu_socket_set_member)));
  if (member) {
    member->socket = socket;
    member->user_value = user_value;
  }
  return member;
}

// The cast holds only while the list node is the first thing in pemu_socket_set_member.
pemu_socket_set_member *member_of(pemu_list_node *node) {
  return reinterpret_cast<pemu_socket_set_member *>(node);
}

bool socket_is_open(const pemu_socket *socket) { return socket && socket->state == PEMU_SOCKET_OPEN; }

// poll takes a signed int, and a negative one means no limit. So 5000 stays 5000, while 0x80000000
// or 0xFFFFFFFF becomes -1 and waits until something happens.
int poll_timeout(uint32_t ms) { return ms > 0x7FFFFFFFu ? -1 : static_cast<int>(ms); }

}  // namespace

extern "C" {

PEMU_API int pemu_socket_set_add(pemu_socket_set *set, pemu_socket *socket, uint32_t user_value) {
  if (!set || !socket) return 1;
  pemu_socket_set_member *member = new_member(socket, user_value);
  if (!member) return 1;
  return pemu_list_add(&set->members, member, sizeof(*member), nullptr, 0);
}

PEMU_API int pemu_socket_set_remove(pemu_socket_set *set, pemu_socket *socket) {
  if (!set) return 1;
  for (pemu_list_node *node = set->members; node; node = node->next) {
    if (member_of(node)->socket != socket) continue;
    return pemu_list_del(&set->members, node) == 0 ? 0 : 1;
  }
  return 1;
}

PEMU_API int pemu_socket_set_clear(pemu_socket_set *set) {
  if (!set) return 1;
  pemu_list_clear(&set->members);
  return 0;
}

PEMU_API int pemu_socket_set_waitdata(pemu_socket_set *set, uint32_t ms, pemu_list_node **readable,
                                      pemu_list_node **failed) {
  if (!set || !readable || !failed) return 1;
  // Both lists are emptied before the wait, so a failure or a time-out does not leave old members
  // in them.
  pemu_list_clear(readable);
  pemu_list_clear(failed);

  // One poll entry per member, in set order; closed sockets are skipped by
  // poll through their negative descriptor.
  std::vector<pollfd> entries;
  for (pemu_list_node *node = set->members; node; node = node->next) {
    pemu_socket *socket = member_of(node)->socket;
    int fd = socket_is_open(socket) ? socket->handle : -1;
    entries.push_back(pollfd{fd, POLLIN | POLLPRI, 0});
  }
  int ready;
  do {
    ready = poll(entries.data(), entries.size(), poll_timeout(ms));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return 1;
  // 37 keeps a time-out apart from the failures, which return 1.
  if (ready == 0) return 37;

  size_t index = 0;
  // entries[index] belongs to the member at the same place in the list, so the set must not change
  // between the two walks.
  for (pemu_list_node *node = set->members; node; node = node->next, ++index) {
    short events = entries[index].revents;
    const pemu_socket_set_member *member = member_of(node);
    auto *copy_of = const_cast<pemu_socket_set_member *>(member);
    // A hang-up counts as readable, because a read is what reports the end of the stream. One
    // member can land in both lists, for example with POLLIN and POLLERR together.
    if (events & (POLLIN | POLLHUP)) pemu_list_add(readable, copy_of, sizeof(*member), nullptr, 1);
    if (events & (POLLPRI | POLLERR | POLLNVAL)) pemu_list_add(failed, copy_of, sizeof(*member), nullptr, 1);
  }
  return 0;
}

}  // extern "C"
