// Tree walks the database engine needs beyond the exported interface.
#ifndef ZEMTA_DB_RBTREE_WALK_H
#define ZEMTA_DB_RBTREE_WALK_H

#include <cstddef>

#include "zemta/pemu_rbtree.h"

namespace zemta {

// The first node in order whose key does not order before key; null when none.
pemu_rbtree_node *rbtree_lower_bound(pemu_rbtree *tree, const void *key);
// The last node in order whose key does not order after key; null when none.
pemu_rbtree_node *rbtree_upper_last(pemu_rbtree *tree, const void *key);
// In-order neighbours; null at either end.
pemu_rbtree_node *rbtree_successor(pemu_rbtree *tree, pemu_rbtree_node *node);
pemu_rbtree_node *rbtree_predecessor(pemu_rbtree *tree, pemu_rbtree_node *node);

// Bulk filling of an empty tree: reserve count contiguous nodes (null when
// memory runs out or the tree is not empty), set their key and data in
// order (equal keys in the order they are to keep), then link them, in
// linear time.
pemu_rbtree_node *rbtree_reserve_nodes(pemu_rbtree *tree, size_t count);
void rbtree_link_sorted(pemu_rbtree *tree, pemu_rbtree_node *nodes, size_t count);

}  // namespace zemta

#endif
