// Tree walks the database engine needs beyond the exported interface.
#ifndef ZEMTA_DB_RBTREE_WALK_H
#define ZEMTA_DB_RBTREE_WALK_H

#include "zemta/pemu_rbtree.h"

namespace zemta {

// The first node in order whose key does not order before key; null when none.
pemu_rbtree_node *rbtree_lower_bound(pemu_rbtree *tree, const void *key);
// The last node in order whose key does not order after key; null when none.
pemu_rbtree_node *rbtree_upper_last(pemu_rbtree *tree, const void *key);
// In-order neighbours; null at either end.
pemu_rbtree_node *rbtree_successor(pemu_rbtree *tree, pemu_rbtree_node *node);
pemu_rbtree_node *rbtree_predecessor(pemu_rbtree *tree, pemu_rbtree_node *node);

}  // namespace zemta

#endif
