/*
 * Serves fixed-size objects from blocks obtained with malloc. take uses the head of the withRoom
 * list, preferring a returned slot to one never carved; give finds the block through the slot's
 * header and puts the slot back. A full block leaves the list and is reached only through the
 * headers of its objects until one returns. One mutex guards the lists and counters of both.
 */
#include "slot_pool.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERRACAST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TERRACAST_ASAN 1
#endif
#ifdef TERRACAST_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POISON(address, size) ((void)(address), (void)(size))
#define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr size_t kAlignment = alignof(std::max_align_t);

// Rounds up to a multiple of the alignment: with 16, a size of 20 becomes 32 and 32 stays.
size_t roundUp(size_t size) { return (size + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

// A slot's header names its block; the object follows it.
struct SlotPool::Slot {
  Block *block;
  Slot *nextFree;
};

// Slots never handed out yet are carved in order (carved counts them), so
// a new block's pages are touched only as they are used.
struct SlotPool::Block {
  Block *previous;
  Block *next;
  Slot *freeSlots;
  size_t carved;
  size_t used;
};

namespace {

// Room for Slot's two pointers, worked out by hand because Slot is private to the pool; a field
// added to Slot must be counted here too.
constexpr size_t kSlotHeader = (sizeof(void *) * 2 + kAlignment - 1) / kAlignment * kAlignment;

void *objectOf(void *slot) { return static_cast<char *>(slot) + kSlotHeader; }

}  // namespace

SlotPool::SlotPool(size_t objectSize, size_t perBlock)
    : objectBytes(objectSize), slotBytes(kSlotHeader + roundUp(objectSize)), slotsPerBlock(perBlock < 1 ? 1 : perBlock) {}

SlotPool::~SlotPool() {
  while (withRoom != nullptr) {
    Block *block = withRoom;
    unlinkWithRoom(block);
    freeBlock(block);
  }
}

SlotPool::Slot *SlotPool::slotAt(Block *block, size_t index) const {
  char *first = reinterpret_cast<char *>(block) + roundUp(sizeof(Block));
  return reinterpret_cast<Slot *>(first + index * slotBytes);
}

SlotPool::Block *SlotPool::newBlock() {
  const size_t bytes = roundUp(sizeof(Block)) + slotsPerBlock * slotBytes;
  void *memory = std::malloc(bytes);
  if (memory == nullptr) throw std::bad_alloc();
  Block *block = new (memory) Block{nullptr, nullptr, nullptr, 0, 0};
  // Headers are poisoned along with objects; take opens each one as it carves the slot.
  POISON(slotAt(block, 0), slotsPerBlock * slotBytes);
  ++blocks;
  return block;
}

void SlotPool::freeBlock(Block *block) {
  UNPOISON(block, roundUp(sizeof(Block)) + slotsPerBlock * slotBytes);
  if (keptEmpty == block) keptEmpty = nullptr;
  --blocks;
  std::free(block);
}

void SlotPool::linkWithRoom(Block *block) {
  block->previous = nullptr;
  block->next = withRoom;
  if (withRoom != nullptr) withRoom->previous = block;
  withRoom = block;
}

void SlotPool::unlinkWithRoom(Block *block) {
  if (block->previous != nullptr) block->previous->next = block->next;
  else withRoom = block->next;
  if (block->next != nullptr) block->next->previous = block->previous;
  block->previous = block->next = nullptr;
}

void *SlotPool::take() {
  std::lock_guard<std::mutex> hold(lock);
  if (withRoom == nullptr) linkWithRoom(newBlock());
  Block *block = withRoom;
  // The block is about to hold an object, so it no longer counts as the spare.
  if (block == keptEmpty) keptEmpty = nullptr;
  Slot *slot = block->freeSlots;
  if (slot != nullptr) {
    block->freeSlots = slot->nextFree;
  } else {
    slot = slotAt(block, block->carved++);
    UNPOISON(slot, kSlotHeader);
    slot->block = block;
  }
  ++block->used;
  if (block->carved == slotsPerBlock && block->freeSlots == nullptr) unlinkWithRoom(block);
  UNPOISON(objectOf(slot), slotBytes - kSlotHeader);
  return objectOf(slot);
}

void SlotPool::give(void *object) {
  if (object == nullptr) return;
  Slot *slot = reinterpret_cast<Slot *>(static_cast<char *>(object) - kSlotHeader);
  // Done before the slot is listed as free: later, another thread might already have taken it. The
  // header stays readable, since nextFree lives there.
  POISON(object, slotBytes - kSlotHeader);
  std::lock_guard<std::mutex> hold(lock);
  Block *block = slot->block;
  // Must be read before the slot is pushed, which makes freeSlots non-null.
  const bool wasFull = block->carved == slotsPerBlock && block->freeSlots == nullptr;
  slot->nextFree = block->freeSlots;
  block->freeSlots = slot;
  --block->used;
  // Comes before the empty check: with one slot per block, a full block empties at once and must
  // be linked before it can be unlinked.
  if (wasFull) linkWithRoom(block);
  if (block->used != 0) return;
  // One empty block stays for the next objects; more go back.
  if (keptEmpty == nullptr) {
    keptEmpty = block;
    return;
  }
  unlinkWithRoom(block);
  freeBlock(block);
}

size_t SlotPool::blockCount() {
  std::lock_guard<std::mutex> hold(lock);
  return blocks;
}
