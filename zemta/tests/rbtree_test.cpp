/*
 * Checks the red-black tree through its public calls and by reading its nodes directly. The
 * helpers below verify colours, parent links, black heights and key order, while walk() collects
 * what the tree's own range enumeration yields, so the two views can be compared. The fixture
 * gives each of its tests a new tree without release functions, because the keys and data are
 * elements of the test's own arrays. The last test makes its own tree with counting release
 * functions to pin down who frees what.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zemta/pemu_rbtree.h"
#include "zemta/pemu_runtime.h"

namespace {

// Compares instead of subtracting, which could overflow for distant values. The result is exactly
// 1, 0 or -1, and tree_is_valid() relies on the 1.
int compare_ints(const void *a, const void *b) {
  int x = *static_cast<const int *>(a);
  int y = *static_cast<const int *>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// Black height of the subtree, or -1 when an invariant is broken.
int check_subtree(const pemu_rbtree *tree, const pemu_rbtree_node *node) {
  // The shared nil node counts as one black level, so a black node with two nil children has
  // height 2 and a red one height 1.
  if (node == tree->nil) return 1;
  // The parent link is checked only for real children: nil stands in for many missing children at
  // once and cannot name one parent.
  if (node->left != tree->nil && pemu_rbtree_node_parent(node->left) != node) return -1;
  if (node->right != tree->nil && pemu_rbtree_node_parent(node->right) != node) return -1;
  if (pemu_rbtree_node_is_red(node) && (pemu_rbtree_node_is_red(node->left) || pemu_rbtree_node_is_red(node->right))) return -1;
  int left = check_subtree(tree, node->left);
  int right = check_subtree(tree, node->right);
  if (left < 0 || right < 0 || left != right) return -1;
  return left + (pemu_rbtree_node_is_red(node) ? 0 : 1);
}

// Follows the links itself, so its result does not depend on the enumeration under test.
void in_order(const pemu_rbtree *tree, const pemu_rbtree_node *node, std::vector<const pemu_rbtree_node *> *out) {
  if (node == tree->nil) return;
  in_order(tree, node->left, out);
  out->push_back(node);
  in_order(tree, node->right, out);
}

bool tree_is_valid(const pemu_rbtree *tree) {
  // tree->root is a head node that holds no entry; the topmost real node hangs on its left and
  // must name the head as its parent.
  const pemu_rbtree_node *root = tree->root->left;
  if (root != tree->nil && (pemu_rbtree_node_is_red(root) || pemu_rbtree_node_parent(root) != tree->root)) return false;
  // Comes before the subtree check, which reads the colour of nil children and would report a
  // false red-red pair if nil were red.
  if (pemu_rbtree_node_is_red(tree->nil) || pemu_rbtree_node_is_red(tree->root)) return false;
  if (check_subtree(tree, root) < 0) return false;
  std::vector<const pemu_rbtree_node *> nodes;
  in_order(tree, root, &nodes);
  // Equal neighbours are allowed because duplicate keys are; only a left key greater than the
  // right one breaks the order.
  for (size_t i = 1; i < nodes.size(); ++i)
    if (tree->compare(nodes[i - 1]->key, nodes[i]->key) == 1) return false;
  return true;
}

// Walks the range from high to low and gathers the first byte of each entry's data. The cursor
// must start as null and be null again at the end. When the data are ints the text means nothing,
// but its length is still the number of entries.
std::string walk(pemu_rbtree *tree, int low, int high) {
  std::string seen;
  pemu_rbtree_node *cursor = nullptr;
  while (pemu_rbtree_enumerate(tree, &low, &high, &cursor) == 0) seen += *static_cast<char *>(cursor->data);
  EXPECT_EQ(cursor, nullptr);
  return seen;
}

struct TreeFixture : ::testing::Test {
  pemu_rbtree *tree = nullptr;
  void SetUp() override { ASSERT_EQ(pemu_rbtree_create(compare_ints, nullptr, nullptr, &tree), 0); }
  void TearDown() override { pemu_rbtree_destroy(tree); }
};

TEST_F(TreeFixture, EmptyTreeFindsNothing) {
  int key = 1;
  // A non-null start value shows that a failed query really clears the result.
  pemu_rbtree_node *node = reinterpret_cast<pemu_rbtree_node *>(1);
  EXPECT_EQ(pemu_rbtree_query(tree, &key, &node), 1);
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(walk(tree, 0, 9), "");
}

TEST_F(TreeFixture, DuplicateKeysWalkNewestFirstAndDeleteKeepsOrder) {
  static int keys[] = {1, 2, 2, 2, 3};
  static char data[] = {'a', 'b', 'c', 'd', 'e'};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(pemu_rbtree_insert(tree, &keys[i], &data[i]), 0);
  // Key 2 was inserted with b, c and d in that order, and the walk goes backwards through equal
  // keys.
  EXPECT_EQ(walk(tree, 2, 2), "dcb");
  EXPECT_EQ(walk(tree, 0, 9), "edcba");
  EXPECT_EQ(walk(tree, 3, 1), "");

  int two = 2;
  pemu_rbtree_node *found = nullptr;
  ASSERT_EQ(pemu_rbtree_query(tree, &two, &found), 0);
  EXPECT_EQ(*static_cast<int *>(found->key), 2);

  pemu_rbtree_node *cursor = nullptr;
  // Stops with the cursor on b, the last of the equal keys in the walk, so the delete below must
  // remove exactly this node and not just any node with key 2.
  while (pemu_rbtree_enumerate(tree, &two, &two, &cursor) == 0 && *static_cast<char *>(cursor->data) != 'b') {
  }
  ASSERT_NE(cursor, nullptr);
  pemu_rbtree_delete(tree, cursor);
  EXPECT_EQ(walk(tree, 2, 2), "dc");
  EXPECT_TRUE(tree_is_valid(tree));
}

TEST_F(TreeFixture, RandomInsertsAndDeletesKeepInvariants) {
  // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 random(7);
  std::vector<int> keys(4000);
  // 4000 keys from 300 values give about 13 entries per value, so duplicates are the normal case
  // here.
  for (auto &key : keys) key = static_cast<int>(random() % 300);
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(pemu_rbtree_insert(tree, &keys[i], &keys[i]), 0);
  ASSERT_TRUE(tree_is_valid(tree));
  // Delete about two thirds, picking nodes through walks of random ranges.
  size_t remaining = keys.size();
  for (int round = 0; round < 2700; ++round) {
    int low = static_cast<int>(random() % 300);
    int high = low + 5;
    pemu_rbtree_node *cursor = nullptr;
    // The first step of the walk yields the highest entry in the range. An empty range is skipped
    // before remaining is lowered, so the count follows real deletions only.
    if (pemu_rbtree_enumerate(tree, &low, &high, &cursor) != 0) continue;
    pemu_rbtree_delete(tree, cursor);
    --remaining;
    if (round % 100 == 0) {
      ASSERT_TRUE(tree_is_valid(tree)) << "round " << round;
    }
  }
  ASSERT_TRUE(tree_is_valid(tree));
  // Freed nodes are taken again by later inserts.
  std::vector<int> more(1500);
  for (auto &key : more) key = static_cast<int>(random() % 300);
  for (auto &key : more) ASSERT_EQ(pemu_rbtree_insert(tree, &key, &key), 0);
  remaining += more.size();
  ASSERT_TRUE(tree_is_valid(tree));
  std::vector<const pemu_rbtree_node *> nodes;
  // The direct traversal and the public walk must both reach the counted number of entries; a node
  // lost by either shows up here.
  in_order(tree, tree->root->left, &nodes);
  EXPECT_EQ(nodes.size(), remaining);
  EXPECT_EQ(walk(tree, -1, 1000).size(), remaining);
}

TEST_F(TreeFixture, AscendingAndDescendingRunsStayBalanced) {
  std::vector<int> keys(6000);
  for (int i = 0; i < 3000; ++i) keys[static_cast<size_t>(i)] = i / 2;           // ascending, pairs equal
  // Gives 3000 down to 1. Key 7 therefore occurs at i = 2993, besides indexes 14 and 15 of the
  // ascending half, where 14 / 2 and 15 / 2 are both 7.
  for (int i = 0; i < 3000; ++i) keys[static_cast<size_t>(3000 + i)] = 3000 - i;  // then descending
  for (auto &key : keys) ASSERT_EQ(pemu_rbtree_insert(tree, &key, &key), 0);
  ASSERT_TRUE(tree_is_valid(tree));
  // Equal keys keep insertion order: the walk yields the later one first.
  int low = 7, high = 7;
  pemu_rbtree_node *cursor = nullptr;
  std::vector<int *> seen;
  while (pemu_rbtree_enumerate(tree, &low, &high, &cursor) == 0) seen.push_back(static_cast<int *>(cursor->data));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], &keys[3000 + 2993]);
  EXPECT_EQ(seen[1], &keys[15]);
  EXPECT_EQ(seen[2], &keys[14]);
}

int g_released = 0;
void count_release(void *) { ++g_released; }

TEST(RbTreeRelease, DeleteAndDestroyReleaseKeysAndData) {
  pemu_rbtree *tree = nullptr;
  ASSERT_EQ(pemu_rbtree_create(compare_ints, count_release, count_release, &tree), 0);
  static int keys[] = {5, 3, 8};
  for (int &key : keys) pemu_rbtree_insert(tree, &key, &key);
  // Reset after the inserts, so only releases caused by the delete and the destroy are counted.
  g_released = 0;
  pemu_rbtree_node *node = nullptr;
  ASSERT_EQ(pemu_rbtree_query(tree, &keys[0], &node), 0);
  pemu_rbtree_delete(tree, node);
  // One entry releases its key and its data separately, even though both pointers are the same
  // here: 2 after one delete, 6 once the other two entries are destroyed.
  EXPECT_EQ(g_released, 2);
  pemu_rbtree_destroy(tree);
  EXPECT_EQ(g_released, 6);
}

}  // namespace
