/* Intrusive doubly linked lists. Every listed record begins with a
 * pemu_list_node; a list is a pointer to its first node (null when empty). */
#ifndef ZEMTA_PEMU_LIST_H
#define ZEMTA_PEMU_LIST_H

#include "pemu_base.h"

PEMU_BEGIN_DECLS

struct pemu_list_info;

typedef struct pemu_list_node {
  struct pemu_list_node *next;  /* following node, null at the end */
  struct pemu_list_node *prev;  /* preceding node, null at the head */
  uint32_t size;                /* size of the whole record as added */
  void *data;                   /* the record's own fields: node + sizeof(node) */
  struct pemu_list_info *info;  /* shared by every node of the list */
} pemu_list_node;

/* Shared by all nodes of one list; exists while the list is not empty. */
typedef struct pemu_list_info {
  pemu_list_node *last;
  uint32_t count;
} pemu_list_info;

/* Links the record (copy 1: a new copy of it) at the end of the list. */
PEMU_API int pemu_list_add(pemu_list_node **head, void *record, uint32_t size,
                           pemu_list_node **node_out, int copy);
PEMU_API int pemu_list_remove(pemu_list_node **head, pemu_list_node *node);
/* Removes the node and frees it. */
PEMU_API int pemu_list_del(pemu_list_node **head, pemu_list_node *node);
PEMU_API int pemu_list_clear(pemu_list_node **head);
PEMU_API int pemu_list_move(pemu_list_node **source, pemu_list_node *node,
                            pemu_list_node **destination);
/* Node count; 4 for a null head. */
PEMU_API uint32_t pemu_list_len(pemu_list_node **head);
PEMU_API int pemu_list_join(pemu_list_node **first, pemu_list_node **second);

PEMU_END_DECLS

#endif
