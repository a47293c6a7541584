// Socket sets: members waited on together with poll().
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_socket.h"

namespace {

// The member lists keep the invariants of the middleware's intrusive
// lists (shared info block with last node and count), so callers may free
// result lists with pemu_list_clear.
void append(pemu_list_node **head, pemu_socket_set_member *member) {
  pemu_list_node *node = &member->node;
  node->next = nullptr;
  node->size = sizeof(*member);
  node->data = reinterpret_cast<uint8_t *>(node) + sizeof(*node);
  if (!*head) {
    auto *info = static_cast<pemu_list_info *>(pemu_mem_calloc(sizeof(pemu_list_info)));
    node->prev = nullptr;
    node->info = info;
    *head = node;
  } else {
    node->info = (*head)->info;
    node->prev = node->info->last;
    node->info->last->next = node;
  }
  node->info->last = node;
  node->info->count += 1;
}

void unlink(pemu_list_node **head, pemu_list_node *node) {
  pemu_list_info *info = node->info;
  if (*head == node) *head = node->next;
  if (node->prev) node->prev->next = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    info->last = node->prev;
  if (!node->prev && !node->next)
    pemu_mem_free(info);
  else
    info->count -= 1;
  node->next = node->prev = nullptr;
  node->info = nullptr;
}

void free_all(pemu_list_node **head) {
  if (!*head) return;
  pemu_mem_free((*head)->info);
  for (pemu_list_node *node = *head; node;) {
    pemu_list_node *next = node->next;
    pemu_mem_free(node);
    node = next;
  }
  *head = nullptr;
}

pemu_socket_set_member *new_member(pemu_socket *socket, uint32_t user_value) {
  auto *member = static_cast<pemu_socket_set_member *>(pemu_mem_calloc(sizeof(pemu_socket_set_member)));
  if (member) {
    member->socket = socket;
    member->user_value = user_value;
  }
  return member;
}

pemu_socket_set_member *member_of(pemu_list_node *node) {
  return reinterpret_cast<pemu_socket_set_member *>(node);
}

bool socket_is_open(const pemu_socket *socket) { return socket && socket->state == PEMU_SOCKET_OPEN; }

int poll_timeout(uint32_t ms) { return ms > 0x7FFFFFFFu ? -1 : static_cast<int>(ms); }

}  // namespace

extern "C" {

PEMU_API int pemu_socket_set_add(pemu_socket_set *set, pemu_socket *socket, uint32_t user_value) {
  if (!set || !socket) return 1;
  pemu_socket_set_member *member = new_member(socket, user_value);
  if (!member) return 1;
  append(&set->members, member);
  return 0;
}

PEMU_API int pemu_socket_set_remove(pemu_socket_set *set, pemu_socket *socket) {
  if (!set) return 1;
  for (pemu_list_node *node = set->members; node; node = node->next) {
    if (member_of(node)->socket != socket) continue;
    unlink(&set->members, node);
    pemu_mem_free(node);
    return 0;
  }
  return 1;
}

PEMU_API int pemu_socket_set_clear(pemu_socket_set *set) {
  if (!set) return 1;
  free_all(&set->members);
  return 0;
}

PEMU_API int pemu_socket_set_waitdata(pemu_socket_set *set, uint32_t ms, pemu_list_node **readable,
                                      pemu_list_node **failed) {
  if (!set || !readable || !failed) return 1;
  free_all(readable);
  free_all(failed);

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
  if (ready == 0) return 37;

  size_t index = 0;
  for (pemu_list_node *node = set->members; node; node = node->next, ++index) {
    short events = entries[index].revents;
    const pemu_socket_set_member *member = member_of(node);
    if (events & (POLLIN | POLLHUP)) {
      if (pemu_socket_set_member *copy = new_member(member->socket, member->user_value))
        append(readable, copy);
    }
    if (events & (POLLPRI | POLLERR | POLLNVAL)) {
      if (pemu_socket_set_member *copy = new_member(member->socket, member->user_value))
        append(failed, copy);
    }
  }
  return 0;
}

}  // extern "C"
