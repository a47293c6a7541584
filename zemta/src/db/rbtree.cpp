// Red-black tree with a root sentinel (the actual root is its left child)
// and a nil sentinel for absent children. Equal keys go to the right, so
// in-order among equal keys follows insertion order.
#include <sys/mman.h>

#include <cstdint>

#include "db/rbtree_walk.h"
#include "zemta/pemu_runtime.h"

namespace zemta {
namespace {

// Nodes come from slabs owned by the tree: one allocation per many nodes
// instead of one per entry, and freed nodes are reused by later inserts.
struct NodeSlab {
  // Slabs are chained newest first. take_node looks for unused nodes in the head slab alone, so a
  // slab further down the chain serves only through nodes that come back via the free list.
  NodeSlab *next;
  size_t capacity;
  // Nodes below this index have been handed out at least once. It never goes down: a deleted node
  // returns through free_nodes, not by lowering this count.
  size_t used;
  pemu_rbtree_node nodes[];
};

struct NodePool {
  NodeSlab *slabs;
  pemu_rbtree_node *free_nodes;  // chained through their left field
};

constexpr size_t kFirstSlabNodes = 16;
constexpr size_t kLargestSlabNodes = 1024;

// Takes a freed node if there is one, else the next unused node of the head slab, else a new slab.
// The node comes back zeroed, so its child links are null and not nil; the caller must set them
// before the node joins the tree.
pemu_rbtree_node *take_node(pemu_rbtree *tree) {
  auto *pool = static_cast<NodePool *>(tree->node_pool);
  pemu_rbtree_node *node = pool->free_nodes;
  if (node) {
    pool->free_nodes = node->left;
  } else {
    NodeSlab *slab = pool->slabs;
    if (!slab || slab->used == slab->capacity) {
      // Capacities run 16, 32, 64 and so on up to 1024 and then stay there. A bulk slab at the
      // head counts too: after one of 300 nodes the next has 600, after one of 5000 it has 1024.
      size_t capacity = slab ? slab->capacity * 2 : kFirstSlabNodes;
      if (capacity > kLargestSlabNodes) capacity = kLargestSlabNodes;
      auto *fresh = static_cast<NodeSlab *>(pemu_mem_calloc(sizeof(NodeSlab) + capacity * sizeof(pemu_rbtree_node)));
      // The pool is still untouched here, so running out of memory leaves the tree as it was.
      if (!fresh) return nullptr;
      fresh->capacity = capacity;
      fresh->next = slab;
      pool->slabs = slab = fresh;
    }
    node = &slab->nodes[slab->used++];
  }
  *node = pemu_rbtree_node{};
  return node;
}

// The memory stays in its slab until free_pool. The left field becomes the chain link, so nobody
// may walk from this node any more.
void give_back_node(pemu_rbtree *tree, pemu_rbtree_node *node) {
  auto *pool = static_cast<NodePool *>(tree->node_pool);
  node->key = node->data = nullptr;
  node->left = pool->free_nodes;
  pool->free_nodes = node;
}

// Frees whole slabs without visiting nodes, since used and freed nodes alike lie inside them. Keys
// and data must have been released before.
void free_pool(NodePool *pool) {
  if (!pool) return;
  while (pool->slabs) {
    NodeSlab *next = pool->slabs->next;
    pemu_mem_free(pool->slabs);
    pool->slabs = next;
  }
  pemu_mem_free(pool);
}

// The colour shares the parent's word: nodes are at least 8-byte aligned.
pemu_rbtree_node *parent_of(const pemu_rbtree_node *node) { return pemu_rbtree_node_parent(node); }
int is_red(const pemu_rbtree_node *node) { return pemu_rbtree_node_is_red(node); }
// Keeps the colour in the lowest bit while the pointer changes; set_red does the reverse. Writing
// parent_and_red directly would lose one of the two.
void set_parent(pemu_rbtree_node *node, pemu_rbtree_node *parent) {
  node->parent_and_red = reinterpret_cast<uintptr_t>(parent) | (node->parent_and_red & 1);
}
void set_red(pemu_rbtree_node *node, int red) {
  node->parent_and_red = (node->parent_and_red & ~uintptr_t{1}) | (red ? 1 : 0);
}

// Only a result of exactly 1 means that a comes after b. A comparison function that returned 5 for
// "greater" would be taken as "not after" and the order would break.
bool orders_after(const pemu_rbtree *tree, const void *a, const void *b) {
  return tree->compare(a, b) == 1;
}

// Lifts y, the right child of x, into x's place without changing the in-order sequence. That child
// must be a real node. At the top of the tree the parent is the root sentinel, whose left link is
// updated like any other, so no special case is needed.
void rotate_left(pemu_rbtree *tree, pemu_rbtree_node *x) {
  pemu_rbtree_node *nil = tree->nil;
  pemu_rbtree_node *y = x->right;
  x->right = y->left;
  // nil is shared by the whole tree and its parent may be in use: fix_after_delete can start at
  // nil and climb from there. A rotation must therefore not overwrite it.
  if (y->left != nil) set_parent(y->left, x);
  set_parent(y, parent_of(x));
  if (x == parent_of(x)->left)
    parent_of(x)->left = y;
  else
    parent_of(x)->right = y;
  y->left = x;
  set_parent(x, y);
}

void rotate_right(pemu_rbtree *tree, pemu_rbtree_node *y) {
  pemu_rbtree_node *nil = tree->nil;
  pemu_rbtree_node *x = y->left;
  y->left = x->right;
  if (x->right != nil) set_parent(x->right, y);
  set_parent(x, parent_of(y));
  if (y == parent_of(y)->left)
    parent_of(y)->left = x;
  else
    parent_of(y)->right = x;
  x->right = y;
  set_parent(y, x);
}

// Repairs the one rule a new red node can break, a red node under a red parent. Inserting 1, 2, 3
// shows it: 3 is red under red 2, and the uncle is the black nil. So 2 turns black, 1 turns red,
// and a left rotation puts 2 on top. The loop stops at the top because the root sentinel is black.
void fix_after_insert(pemu_rbtree *tree, pemu_rbtree_node *x) {
  while (is_red(parent_of(x))) {
    pemu_rbtree_node *parent = parent_of(x);
    pemu_rbtree_node *grand = parent_of(parent);
    if (parent == grand->left) {
      pemu_rbtree_node *uncle = grand->right;
      // With a red uncle, recolouring is enough: both paths below grand keep their black count,
      // and a clash can now exist only between grand and its own parent, two levels up.
      if (is_red(uncle)) {
        set_red(parent, 0);
        set_red(uncle, 0);
        set_red(grand, 1);
        x = grand;
        continue;
      }
      // x is the inner grandchild. Rotating its parent first turns the bend into a straight line,
      // which the single rotation below can resolve; x then names the former parent, now the lower
      // node.
      if (x == parent->right) {
        x = parent;
        rotate_left(tree, x);
      }
      set_red(parent_of(x), 0);
      set_red(parent_of(parent_of(x)), 1);
      rotate_right(tree, parent_of(parent_of(x)));
    } else {
      // The mirror image of the branch above, with left and right exchanged; a change to one has
      // to be made in the other.
      pemu_rbtree_node *uncle = grand->left;
      if (is_red(uncle)) {
        set_red(parent, 0);
        set_red(uncle, 0);
        set_red(grand, 1);
        x = grand;
        continue;
      }
      if (x == parent->left) {
        x = parent;
        rotate_right(tree, x);
      }
      set_red(parent_of(x), 0);
      set_red(parent_of(parent_of(x)), 1);
      rotate_left(tree, parent_of(parent_of(x)));
    }
  }
  // Recolouring may have reached the top and left it red. Blackening it adds one black node to all
  // paths alike, so the counts still agree.
  set_red(tree->root->left, 0);
}

// Paths through x are one black node short. The loop moves that shortage upwards or removes it by
// rotation. x may be nil, so its parent must have been set by the caller. The sibling is a real
// node, because its side has more black nodes than x's side.
void fix_after_delete(pemu_rbtree *tree, pemu_rbtree_node *x) {
  while (!is_red(x) && x != tree->root->left) {
    pemu_rbtree_node *parent = parent_of(x);
    if (x == parent->left) {
      pemu_rbtree_node *sibling = parent->right;
      // A red sibling is rotated above the parent first, so that the cases below can count on a
      // black one.
      if (is_red(sibling)) {
        set_red(sibling, 0);
        set_red(parent, 1);
        rotate_left(tree, parent);
        sibling = parent->right;
      }
      if (!is_red(sibling->left) && !is_red(sibling->right)) {
        // Taking one black node from the sibling's side makes both sides equally short, so the
        // shortage passes to the parent. If the parent is red, the loop ends and the last line
        // blackens it.
        set_red(sibling, 1);
        x = parent;
        continue;
      }
      // Only the child nearer to x is red. This rotation moves the red to the far side, where the
      // final rotation needs it.
      if (!is_red(sibling->right)) {
        set_red(sibling->left, 0);
        set_red(sibling, 1);
        rotate_right(tree, sibling);
        sibling = parent->right;
      }
      set_red(sibling, is_red(parent));
      set_red(parent, 0);
      set_red(sibling->right, 0);
      rotate_left(tree, parent);
      // The shortage is gone after the rotation above; moving x to the top is what ends the loop.
      x = tree->root->left;
    } else {
      // The mirror image of the case above, for x as a right child.
      pemu_rbtree_node *sibling = parent->left;
      if (is_red(sibling)) {
        set_red(sibling, 0);
        set_red(parent, 1);
        rotate_right(tree, parent);
        sibling = parent->left;
      }
      if (!is_red(sibling->left) && !is_red(sibling->right)) {
        set_red(sibling, 1);
        x = parent;
        continue;
      }
      if (!is_red(sibling->left)) {
        set_red(sibling->right, 0);
        set_red(sibling, 1);
        rotate_left(tree, sibling);
        sibling = parent->left;
      }
      set_red(sibling, is_red(parent));
      set_red(parent, 0);
      set_red(sibling->left, 0);
      rotate_right(tree, parent);
      x = tree->root->left;
    }
  }
  set_red(x, 0);
}

void release_pair(pemu_rbtree *tree, pemu_rbtree_node *node) {
  if (tree->key_release) tree->key_release(node->key);
  if (tree->data_release) tree->data_release(node->data);
}

// Calls the release functions for a subtree, children before parents. Nodes are not given back,
// because their slabs are freed right afterwards. The recursion goes no deeper than the tree is
// high.
void release_subtree(pemu_rbtree *tree, pemu_rbtree_node *node) {
  if (node == tree->nil) return;
  release_subtree(tree, node->left);
  release_subtree(tree, node->right);
  release_pair(tree, node);
}

// Given null it makes nil, which points to itself in all three links; given nil it makes the root
// sentinel. calloc leaves the colour bit at 0, so both start out black.
pemu_rbtree_node *new_sentinel(pemu_rbtree_node *nil) {
  auto *node = static_cast<pemu_rbtree_node *>(pemu_mem_calloc(sizeof(pemu_rbtree_node)));
  if (!node) return nullptr;
  node->left = node->right = nil ? nil : node;
  set_parent(node, nil ? nil : node);
  return node;
}

// Links nodes[low, high) into a balanced subtree under parent. Subtrees
// split in the middle differ in size by one at most, so only the deepest
// level can be incomplete: its nodes are red, every path keeps one black
// count.
pemu_rbtree_node *link_balanced(pemu_rbtree *tree, pemu_rbtree_node *nodes, size_t low, size_t high,
                                pemu_rbtree_node *parent, unsigned depth, unsigned red_depth) {
  if (low >= high) return tree->nil;
  // An even range takes the upper middle: nodes 0 to 3 put node 2 on top, 0 and 1 to its left and
  // 3 to its right.
  size_t middle = low + (high - low) / 2;
  pemu_rbtree_node *node = &nodes[middle];
  set_parent(node, parent);
  // For four nodes red_depth is 2: nodes 2, 1 and 3 at depths 0 and 1 are black, and node 0 at
  // depth 2 is red. With seven nodes nothing reaches red_depth and all are black.
  set_red(node, depth == red_depth ? 1 : 0);
  node->left = link_balanced(tree, nodes, low, middle, node, depth + 1, red_depth);
  node->right = link_balanced(tree, nodes, middle + 1, high, node, depth + 1, red_depth);
  return node;
}

}  // namespace

// The slab belongs to the pool at once, so the nodes are freed with the tree even if they are
// never linked. A count of zero also returns null.
pemu_rbtree_node *rbtree_reserve_nodes(pemu_rbtree *tree, size_t count) {
  if (!tree || tree->root->left != tree->nil || count == 0) return nullptr;
  auto *pool = static_cast<NodePool *>(tree->node_pool);
  auto *slab = static_cast<NodeSlab *>(pemu_mem_calloc(sizeof(NodeSlab) + count * sizeof(pemu_rbtree_node)));
  if (!slab) return nullptr;
  // Every node is written next: its pages are made present in one call.
  uintptr_t first = (reinterpret_cast<uintptr_t>(slab->nodes) + 4095) & ~uintptr_t{4095};
  // The start is rounded up and the end down, so only pages lying wholly inside the node array are
  // named. An array smaller than a page can give an end at or below the start, and the call is
  // skipped.
  uintptr_t end = reinterpret_cast<uintptr_t>(slab->nodes + count) & ~uintptr_t{4095};
#ifdef MADV_POPULATE_WRITE
  // The result is ignored on purpose: if the kernel refuses, the pages simply appear one by one at
  // the first write.
  if (end > first) ::madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#endif
  // Marked as full, so that take_node never hands out nodes the caller is still filling.
  slab->capacity = slab->used = count;
  slab->next = pool->slabs;
  pool->slabs = slab;
  return slab->nodes;
}

// Makes no comparisons: the order of the array is taken as the order of the tree, so unsorted
// nodes would give a tree that searches wrongly. The old top is overwritten, hence the need for an
// empty tree.
void rbtree_link_sorted(pemu_rbtree *tree, pemu_rbtree_node *nodes, size_t count) {
  unsigned full_levels = 0;  // levels a tree of count nodes fills completely
  while ((size_t{2} << full_levels) - 1 <= count) ++full_levels;
  pemu_rbtree_node *top = link_balanced(tree, nodes, 0, count, tree->root, 0, full_levels);
  tree->root->left = top;
  set_red(top, 0);
}

pemu_rbtree_node *rbtree_successor(pemu_rbtree *tree, pemu_rbtree_node *x) {
  pemu_rbtree_node *nil = tree->nil;
  pemu_rbtree_node *y = x->right;
  if (y != nil) {
    while (y->left != nil) y = y->left;
    return y;
  }
  // Without a right subtree, the successor is the first ancestor reached from its left side. From
  // the greatest node the climb ends at the root sentinel, as the whole tree hangs on its left,
  // and that becomes null.
  y = parent_of(x);
  while (x == y->right) {
    x = y;
    y = parent_of(y);
  }
  return y == tree->root ? nullptr : y;
}

pemu_rbtree_node *rbtree_predecessor(pemu_rbtree *tree, pemu_rbtree_node *x) {
  pemu_rbtree_node *nil = tree->nil;
  pemu_rbtree_node *y = x->left;
  if (y != nil) {
    while (y->right != nil) y = y->right;
    return y;
  }
  y = parent_of(x);
  while (x == y->left) {
    // The top node is itself a left child, of the root sentinel, so this climb would not stop
    // there by itself as the one in rbtree_successor does.
    if (y == tree->root) return nullptr;
    x = y;
    y = parent_of(y);
  }
  return y;
}

// Goes left on equal keys too, so it finds the first of them. With keys 10, 20, 20, 30, asking for
// 20 gives the first 20, asking for 25 gives 30, and asking for 31 gives null.
pemu_rbtree_node *rbtree_lower_bound(pemu_rbtree *tree, const void *key) {
  pemu_rbtree_node *best = nullptr;
  pemu_rbtree_node *x = tree->root->left;
  while (x != tree->nil) {
    if (orders_after(tree, key, x->key)) {
      x = x->right;
    } else {
      best = x;
      x = x->left;
    }
  }
  return best;
}

// Goes right on equal keys, so it finds the last of them. With keys 10, 20, 20, 30, both 20 and 25
// give the second 20, and 5 gives null.
pemu_rbtree_node *rbtree_upper_last(pemu_rbtree *tree, const void *key) {
  pemu_rbtree_node *best = nullptr;
  pemu_rbtree_node *x = tree->root->left;
  while (x != tree->nil) {
    if (orders_after(tree, x->key, key)) {
      x = x->left;
    } else {
      best = x;
      x = x->right;
    }
  }
  return best;
}

}  // namespace zemta

using namespace zemta;

extern "C" {

PEMU_API int pemu_rbtree_create(pemu_rbtree_compare_fn compare, pemu_rbtree_release_fn key_release,
                                pemu_rbtree_release_fn data_release, pemu_rbtree **tree) {
  if (!tree) return 1;
  *tree = nullptr;
  if (!compare) return 1;
  auto *made = static_cast<pemu_rbtree *>(pemu_mem_calloc(sizeof(pemu_rbtree)));
  if (!made) return 1;
  made->nil = new_sentinel(nullptr);
  made->root = made->nil ? new_sentinel(made->nil) : nullptr;
  made->node_pool = pemu_mem_calloc(sizeof(NodePool));
  // A failed nil leaves root null as well, so testing root covers both sentinels.
  if (!made->root || !made->node_pool) {
    pemu_mem_free(made->node_pool);
    pemu_mem_free(made->root);
    pemu_mem_free(made->nil);
    pemu_mem_free(made);
    return 1;
  }
  made->compare = compare;
  made->key_release = key_release;
  made->data_release = data_release;
  *tree = made;
  return 0;
}

PEMU_API void pemu_rbtree_destroy(pemu_rbtree *tree) {
  if (!tree) return;
  // Must come before free_pool, since the walk reads the nodes. Without release functions the walk
  // has nothing to do and is skipped.
  if (tree->key_release || tree->data_release) release_subtree(tree, tree->root->left);
  free_pool(static_cast<NodePool *>(tree->node_pool));
  pemu_mem_free(tree->root);
  pemu_mem_free(tree->nil);
  pemu_mem_free(tree);
}

// When it returns 1, key and data were not stored and no release function was called, so they
// remain the caller's.
PEMU_API int pemu_rbtree_insert(pemu_rbtree *tree, void *key, void *data) {
  if (!tree) return 1;
  pemu_rbtree_node *z = take_node(tree);
  if (!z) return 1;
  z->key = key;
  z->data = data;
  z->left = z->right = tree->nil;
  pemu_rbtree_node *y = tree->root;
  pemu_rbtree_node *x = tree->root->left;
  // Keys that arrive in ascending order (automatic ids, times) go after the
  // greatest key: find it without comparisons and check it once.
  pemu_rbtree_node *greatest = x;
  while (greatest != tree->nil && greatest->right != tree->nil) greatest = greatest->right;
  // An equal key may take this shortcut as well: it then lands behind its equals, just where the
  // ordinary descent would put it.
  if (greatest != tree->nil && !orders_after(tree, greatest->key, key)) {
    y = greatest;
    x = tree->nil;
  }
  while (x != tree->nil) {
    y = x;
    x = orders_after(tree, x->key, key) ? x->left : x->right;
  }
  set_parent(z, y);
  // The root sentinel holds no key, so it has to be recognised before the comparison. It is the
  // parent only when the tree was empty.
  if (y == tree->root || orders_after(tree, y->key, key))
    y->left = z;
  else
    y->right = z;
  // A red node adds nothing to any path's black count, which leaves fix_after_insert with only a
  // red parent to deal with.
  set_red(z, 1);
  fix_after_insert(tree, z);
  return 0;
}

// Releases the pair of z and takes z's own node out. Keys and data are never moved between nodes,
// so pointers to other nodes stay valid across the call.
PEMU_API void pemu_rbtree_delete(pemu_rbtree *tree, pemu_rbtree_node *z) {
  if (!tree || !z) return;
  pemu_rbtree_node *nil = tree->nil;
  // y is the node that can be cut out because it has at most one child. If z has two, that is its
  // successor, the leftmost node of the right subtree, which has no left child.
  pemu_rbtree_node *y = (z->left == nil || z->right == nil) ? z : rbtree_successor(tree, z);
  pemu_rbtree_node *x = (y->left == nil) ? y->right : y->left;
  // Done even when x is nil: fix_after_delete finds its way up through this link.
  set_parent(x, parent_of(y));
  if (y == parent_of(y)->left)
    parent_of(y)->left = x;
  else
    parent_of(y)->right = x;
  bool spliced_black = !is_red(y);
  // z is still linked at this point but its key may be gone. The fix-up below follows links and
  // colours only and must not call the comparison function.
  release_pair(tree, z);
  if (y != z) {
    // The fix-up may rotate around z, so y takes z's links only afterwards.
    if (spliced_black) fix_after_delete(tree, x);
    y->left = z->left;
    y->right = z->right;
    set_parent(y, parent_of(z));
    // y takes z's colour along with its place, so the black counts around that place do not
    // change.
    set_red(y, is_red(z));
    set_parent(z->left, y);
    set_parent(z->right, y);
    if (z == parent_of(z)->left)
      parent_of(z)->left = y;
    else
      parent_of(z)->right = y;
  } else if (spliced_black) {
    fix_after_delete(tree, x);
  }
  // nil's parent was borrowed for the fix-up and perhaps set again as a child of z; it goes back
  // to its resting state.
  set_parent(nil, nil);
  set_red(nil, 0);
  give_back_node(tree, z);
}

// Stops at the first equal key met on the way down, which among duplicates need not be the first
// in order. Use rbtree_lower_bound for that.
PEMU_API int pemu_rbtree_query(pemu_rbtree *tree, const void *key, pemu_rbtree_node **node) {
  if (node) *node = nullptr;
  if (!tree || !node) return 1;
  pemu_rbtree_node *x = tree->root->left;
  while (x != tree->nil) {
    int order = tree->compare(x->key, key);
    if (order == 0) {
      *node = x;
      return 0;
    }
    x = order == 1 ? x->left : x->right;
  }
  return 1;
}

// Walks the range downwards, both ends included. With keys 1, 3, 5, 7 and the range 2 to 6 it
// yields 5, then 3, then returns 1. A null cursor starts the walk and high is read only then. The
// end sets the cursor back to null, so a further call starts over. The node under the cursor must
// still be in the tree at the next call.
PEMU_API int pemu_rbtree_enumerate(pemu_rbtree *tree, const void *low, const void *high,
                                   pemu_rbtree_node **cursor) {
  if (!tree || !cursor) return 1;
  pemu_rbtree_node *next =
      *cursor ? rbtree_predecessor(tree, *cursor) : rbtree_upper_last(tree, high);
  if (!next || orders_after(tree, low, next->key)) {
    *cursor = nullptr;
    return 1;
  }
  *cursor = next;
  return 0;
}

}  // extern "C"
