/* Red-black tree of key/data pairs with a caller-supplied comparator.
 * Duplicate keys are kept in insertion order; a cursor walk yields a key
 * range from the highest key down. The tree has no lock: its user
 * serialises every access. */
#ifndef ZEMTA_PEMU_RBTREE_H
#define ZEMTA_PEMU_RBTREE_H

#include "pemu_base.h"

PEMU_BEGIN_DECLS

/* Returns exactly 1 when a orders after b, 0 when equal, -1 when before. */
typedef int (*pemu_rbtree_compare_fn)(const void *a, const void *b);
/* Releases a key or a data pointer when its node goes away. */
typedef void (*pemu_rbtree_release_fn)(void *item);

typedef struct pemu_rbtree_node {
  void *key;
  void *data;
  struct pemu_rbtree_node *left;
  struct pemu_rbtree_node *right;
  uintptr_t parent_and_red; /* the parent's address; lowest bit 1 for a red node */
} pemu_rbtree_node;

static inline pemu_rbtree_node *pemu_rbtree_node_parent(const pemu_rbtree_node *node) {
  return (pemu_rbtree_node *)(node->parent_and_red & ~(uintptr_t)1);
}
static inline int pemu_rbtree_node_is_red(const pemu_rbtree_node *node) {
  return (int)(node->parent_and_red & 1);
}

typedef struct pemu_rbtree {
  pemu_rbtree_compare_fn compare;
  pemu_rbtree_release_fn key_release;  /* optional */
  pemu_rbtree_release_fn data_release; /* optional */
  pemu_rbtree_node *root;              /* sentinel; the actual root is root->left */
  pemu_rbtree_node *nil;               /* sentinel standing for every absent child */
  void *node_pool;                     /* storage of the nodes; private to the tree */
} pemu_rbtree;

/* A new empty tree: 0; 1 on a null argument or when memory runs out. */
PEMU_API int pemu_rbtree_create(pemu_rbtree_compare_fn compare, pemu_rbtree_release_fn key_release,
                                pemu_rbtree_release_fn data_release, pemu_rbtree **tree);
/* Releases every key and data through the release functions, frees all nodes and the tree. */
PEMU_API void pemu_rbtree_destroy(pemu_rbtree *tree);
/* Adds the pair after every equal key: 0; 1 when memory runs out. */
PEMU_API int pemu_rbtree_insert(pemu_rbtree *tree, void *key, void *data);
/* Removes the node, releases its key and data and frees it. */
PEMU_API void pemu_rbtree_delete(pemu_rbtree *tree, pemu_rbtree_node *node);
/* 0 with the first node met on the descent whose key equals key; 1 when none. */
PEMU_API int pemu_rbtree_query(pemu_rbtree *tree, const void *key, pemu_rbtree_node **node);
/* Walks low <= key <= high from the highest key down. A null cursor starts
 * at the last node not above high; otherwise the cursor's predecessor is
 * taken. 0 with the node in the cursor; 1 and a null cursor at the end. */
PEMU_API int pemu_rbtree_enumerate(pemu_rbtree *tree, const void *low, const void *high,
                                   pemu_rbtree_node **cursor);

PEMU_END_DECLS

#endif
