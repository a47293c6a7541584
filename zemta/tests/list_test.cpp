/*
 * Exercises the intrusive list of pemu_list.h through its public calls and checks contents, links
 * and allocation counts afterwards. A test item embeds its list node, so adding an item links the
 * item's own memory unless a copy is asked for. Tests start from a null head, let the first add
 * create the list with its shared info block, compare the order through values and the links
 * through expect_consistent, and clear what is left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "zemta/pemu_list.h"
#include "zemta/pemu_runtime.h"

namespace {

struct Item {
  // Must stay the first member: values casts a node pointer straight to Item.
  pemu_list_node node;
  int value;
};

Item *new_item(int value) {
  // Zeroed memory from the pemu allocator: the node starts with null links, and pemu_mem_usage
  // counts the block.
  auto *item = static_cast<Item *>(pemu_mem_calloc(sizeof(Item)));
  item->value = value;
  return item;
}

pemu_list_node *add(pemu_list_node **head, int value) {
  pemu_list_node *node = nullptr;
  // The last argument 0 links the item itself; the copy test passes 1 and gets another node back.
  EXPECT_EQ(0, pemu_list_add(head, new_item(value), sizeof(Item), &node, 0));
  return node;
}

std::vector<int> values(pemu_list_node *head) {
  std::vector<int> out;
  for (pemu_list_node *n = head; n; n = n->next) out.push_back(static_cast<Item *>(static_cast<void *>(n))->value);
  return out;
}

// Checks the shared-info invariants of a list and returns its length.
void expect_consistent(pemu_list_node *head) {
  // An empty list has no info block, so there is nothing to compare.
  if (!head) return;
  pemu_list_info *info = head->info;
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(nullptr, head->prev);
  uint32_t count = 0;
  pemu_list_node *last = nullptr;
  for (pemu_list_node *n = head; n; n = n->next) {
    EXPECT_EQ(info, n->info);
    EXPECT_EQ(last, n->prev);
    // data points right behind the node header, where the payload starts.
    EXPECT_EQ(static_cast<void *>(n + 1), n->data);
    last = n;
    ++count;
  }
  EXPECT_EQ(last, info->last);
  EXPECT_EQ(count, info->count);
}

TEST(List, InfoBlockLivesWhileTheListIsNotEmpty) {
  pemu_list_node *head = nullptr;
  uint64_t blocks_before = 0;
  pemu_mem_usage(&blocks_before, nullptr);
  pemu_list_node *only = add(&head, 1);
  pemu_list_info *first_info = head->info;
  ASSERT_NE(nullptr, first_info);
  uint64_t blocks = 0;
  pemu_mem_usage(&blocks, nullptr);
  EXPECT_EQ(blocks_before + 2, blocks);  // the item and its info block

  // del unlinks and frees the node, and losing the last node also drops the info block, so both
  // counted blocks are gone.
  EXPECT_EQ(0, pemu_list_del(&head, only));
  EXPECT_EQ(nullptr, head);
  pemu_mem_usage(&blocks, nullptr);
  EXPECT_EQ(blocks_before, blocks);

  add(&head, 2);
  EXPECT_NE(nullptr, head->info);
  EXPECT_EQ(1u, pemu_list_len(&head));
  EXPECT_EQ(0, pemu_list_clear(&head));
  EXPECT_EQ(nullptr, head);
  // Clearing a list that is already empty succeeds too.
  EXPECT_EQ(0, pemu_list_clear(&head));
  pemu_mem_usage(&blocks, nullptr);
  EXPECT_EQ(blocks_before, blocks);
}

TEST(List, AddRemoveKeepsOrderAndInvariants) {
  pemu_list_node *head = nullptr;
  pemu_list_node *a = add(&head, 1);
  pemu_list_node *b = add(&head, 2);
  pemu_list_node *c = add(&head, 3);
  expect_consistent(head);
  EXPECT_EQ((std::vector<int>{1, 2, 3}), values(head));

  // remove only unlinks: the node stays with the caller, who frees it later. Its info pointer is
  // cleared, which marks it as being in no list.
  EXPECT_EQ(0, pemu_list_remove(&head, b));
  EXPECT_EQ(nullptr, b->info);
  EXPECT_EQ((std::vector<int>{1, 3}), values(head));
  expect_consistent(head);
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_remove(&head, b));  // in no list
  pemu_mem_free(b);

  EXPECT_EQ(0, pemu_list_remove(&head, c));
  // Removing the tail has to move last back to the node before it.
  EXPECT_EQ(head->info->last, a);
  pemu_mem_free(c);
  EXPECT_EQ(0, pemu_list_remove(&head, a));
  pemu_mem_free(a);
  EXPECT_EQ(nullptr, head);
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_remove(&head, nullptr));
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_remove(nullptr, a));
  EXPECT_EQ(1, pemu_list_add(nullptr, a, sizeof(Item), nullptr, 0));
}

TEST(List, CopyAddLeavesTheOtherListIntact) {
  pemu_list_node *first = nullptr;
  pemu_list_node *second = nullptr;
  pemu_list_node *original = add(&first, 7);
  add(&first, 8);
  pemu_list_node *copy = nullptr;
  // The size covers the whole Item, so the value 7 is copied along with the node.
  ASSERT_EQ(0, pemu_list_add(&second, original, sizeof(Item), &copy, 1));
  EXPECT_NE(original, copy);
  EXPECT_EQ((std::vector<int>{7, 8}), values(first));
  EXPECT_EQ((std::vector<int>{7}), values(second));
  expect_consistent(first);
  expect_consistent(second);
  EXPECT_NE(first->info, second->info);
  pemu_list_clear(&first);
  pemu_list_clear(&second);
}

TEST(List, LenOfNullAndEmptyHeads) {
  pemu_list_node *head = nullptr;
  // A null head pointer gives 4, not 0, so it differs from a valid pointer to an empty list.
  EXPECT_EQ(4u, pemu_list_len(nullptr));
  EXPECT_EQ(0u, pemu_list_len(&head));
}

TEST(List, MoveWithinOneListChangesNothing) {
  pemu_list_node *head = nullptr;
  add(&head, 1);
  pemu_list_node *b = add(&head, 2);
  add(&head, 3);
  // The node keeps its middle place; a plain remove and append would give 1, 3, 2.
  EXPECT_EQ(0, pemu_list_move(&head, b, &head));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), values(head));
  expect_consistent(head);
  pemu_list_clear(&head);
}

TEST(List, MoveFromAForeignSourceIsRefused) {
  pemu_list_node *a = nullptr, *b = nullptr, *c = nullptr;
  add(&a, 1);
  pemu_list_node *in_b = add(&b, 2);
  add(&c, 3);
  // in_b is not in the source list a, and the refusal must leave all three lists untouched.
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_move(&a, in_b, &c));
  EXPECT_EQ((std::vector<int>{1}), values(a));
  EXPECT_EQ((std::vector<int>{2}), values(b));
  EXPECT_EQ((std::vector<int>{3}), values(c));
  pemu_list_node *empty = nullptr;
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_move(&empty, in_b, &c));
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_move(&b, nullptr, &c));

  EXPECT_EQ(0, pemu_list_move(&b, in_b, &c));
  EXPECT_EQ(nullptr, b);
  EXPECT_EQ((std::vector<int>{3, 2}), values(c));
  expect_consistent(c);
  // Moving the head makes c point to the next node, while the empty target becomes a list with its
  // own info block.
  EXPECT_EQ(0, pemu_list_move(&c, c, &empty));
  EXPECT_EQ((std::vector<int>{2}), values(c));
  EXPECT_EQ((std::vector<int>{3}), values(empty));
  expect_consistent(c);
  expect_consistent(empty);
  pemu_list_clear(&a);
  pemu_list_clear(&c);
  pemu_list_clear(&empty);
}

TEST(List, JoinAppendsAndEmptiesTheSecond) {
  pemu_list_node *first = nullptr, *second = nullptr;
  add(&second, 1);
  add(&second, 2);
  EXPECT_EQ(0, pemu_list_join(&first, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ((std::vector<int>{1, 2}), values(first));
  expect_consistent(first);

  add(&second, 3);
  add(&second, 4);
  EXPECT_EQ(0, pemu_list_join(&first, &second));
  EXPECT_EQ(nullptr, second);
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), values(first));
  expect_consistent(first);

  // Joining an empty second list succeeds and adds nothing.
  EXPECT_EQ(0, pemu_list_join(&first, &second));
  EXPECT_EQ(4u, pemu_list_len(&first));
  EXPECT_EQ(PEMU_ERR_BAD_ARGS, pemu_list_join(nullptr, &second));
  pemu_list_clear(&first);
}

}  // namespace
