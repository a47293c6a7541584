// Intrusive doubly linked lists. The count and the last node live in an
// info block shared by every node, so add, remove and len are constant time.
#include <cstring>

#include "zemta/pemu_list.h"
#include "zemta/pemu_runtime.h"

namespace {

// Keeps doubly linked lists whose node header sits at the start of each record. The nodes of one
// list share an info block with the count and the last node; append_node creates it with the first
// node and unlink_node frees it with the last one. Moving and joining therefore also redirect the
// info pointers, and comparing those pointers tells whether a node belongs to a list. No lock is
// taken, so callers must keep threads apart.
pemu_list_info *new_info() {
  return static_cast<pemu_list_info *>(pemu_mem_calloc(sizeof(pemu_list_info)));
}

void append_node(pemu_list_node **head, pemu_list_node *node) {
  node->next = nullptr;
  if (!*head) {
    node->prev = nullptr;
    node->info = new_info();
    *head = node;
  } else {
    pemu_list_info *info = (*head)->info;
    // The shared block gives the tail directly, so no walk through the list is needed.
    node->prev = info->last;
    info->last->next = node;
    node->info = info;
  }
  node->info->last = node;
  node->info->count++;
}

// Unlinks a node that is known to be in the list of *head.
void unlink_node(pemu_list_node **head, pemu_list_node *node) {
  pemu_list_info *info = node->info;
  if (*head == node) *head = node->next;
  if (node->prev) node->prev->next = node->next;
  if (node->next) {
    node->next->prev = node->prev;
  } else {
    // Without a successor the node was the tail, so its predecessor takes that place.
    info->last = node->prev;
  }
  // The node's own links are still unchanged here, so two nulls mean it was the only one and the
  // block has no users left.
  if (!node->prev && !node->next) {
    pemu_mem_free(info);
  } else {
    info->count--;
  }
  // Cleared links let the node be added again, and the null info makes pemu_list_remove refuse it
  // a second time.
  node->next = nullptr;
  node->prev = nullptr;
  node->info = nullptr;
}

}  // namespace

extern "C" {

PEMU_API int pemu_list_add(pemu_list_node **head, void *record, uint32_t size,
                           pemu_list_node **node_out, int copy) {
  if (!head || !record) return 1;
  auto *node = static_cast<pemu_list_node *>(record);
  if (copy == 1) {
    // A copy must at least hold the node header that is written into it below.
    if (size < sizeof(pemu_list_node)) return 1;
    node = static_cast<pemu_list_node *>(pemu_mem_calloc(size));
    if (!node) return 1;
    std::memcpy(node, record, size);
  }
  // Clears only the header; the payload behind it stays. Without copy this happens in the caller's
  // own record, which must not be in a list at that time.
  std::memset(node, 0, sizeof(pemu_list_node));
  node->size = size;
  // The payload begins directly behind the header, in the same block of memory.
  node->data = node + 1;
  append_node(head, node);
  if (node_out) *node_out = node;
  return 0;
}

PEMU_API int pemu_list_remove(pemu_list_node **head, pemu_list_node *node) {
  // A null info marks a node that is in no list. The caller must pass the head of the list that
  // holds the node.
  if (!head || !node || !*head || !node->info) return PEMU_ERR_BAD_ARGS;
  unlink_node(head, node);
  return 0;
}

PEMU_API int pemu_list_del(pemu_list_node **head, pemu_list_node *node) {
  int result = pemu_list_remove(head, node);
  // The node's memory goes back to the pemu_mem allocator, so a record linked without copy must
  // have come from there too.
  if (result == 0) pemu_mem_free(node);
  return result;
}

PEMU_API int pemu_list_clear(pemu_list_node **head) {
  if (!head) return PEMU_ERR_BAD_ARGS;
  pemu_list_node *node = *head;
  // The block is shared, so it is freed once, through the head, and not in the loop.
  if (node) pemu_mem_free(node->info);
  while (node) {
    // Read before the node is freed, since its link is gone afterwards.
    pemu_list_node *next = node->next;
    pemu_mem_free(node);
    node = next;
  }
  *head = nullptr;
  return 0;
}

PEMU_API int pemu_list_move(pemu_list_node **source, pemu_list_node *node,
                            pemu_list_node **destination) {
  if (!source || !node || !destination || !node->info) return PEMU_ERR_BAD_ARGS;
  // Within one list nothing happens and the node keeps its place; it is not moved to the end.
  if (*source == *destination) return 0;
  // Nodes of one list share their block, so this proves membership without a walk.
  if (!*source || node->info != (*source)->info) return PEMU_ERR_BAD_ARGS;
  unlink_node(source, node);
  append_node(destination, node);
  return 0;
}

PEMU_API uint32_t pemu_list_len(pemu_list_node **head) {
  if (!head) return PEMU_ERR_BAD_ARGS;
  return *head ? (*head)->info->count : 0;
}

PEMU_API int pemu_list_join(pemu_list_node **first, pemu_list_node **second) {
  if (!first || !second) return PEMU_ERR_BAD_ARGS;
  if (!*second) return 0;
  // An empty first list takes over the whole chain, and its info block comes along unchanged.
  if (!*first) {
    *first = *second;
    *second = nullptr;
    return 0;
  }
  pemu_list_info *info = (*first)->info;
  pemu_list_info *moved = (*second)->info;
  info->last->next = *second;
  (*second)->prev = info->last;
  // Every moved node must leave the old block before it is freed below. This makes joining linear
  // in the length of the second list.
  for (pemu_list_node *node = *second; node; node = node->next) node->info = info;
  info->last = moved->last;
  info->count += moved->count;
  pemu_mem_free(moved);
  *second = nullptr;
  return 0;
}

}  // extern "C"
