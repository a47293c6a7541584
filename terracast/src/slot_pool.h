// Fixed-size slots carved from blocks of many: one allocation per block
// instead of one per object, for objects made and freed by the thousand.
// A block that empties is freed, but for one kept for the next objects.
// Thread-safe; free slots are poisoned under AddressSanitizer.
#ifndef TERRACAST_SLOT_POOL_H
#define TERRACAST_SLOT_POOL_H

#include <cstddef>
#include <mutex>

class SlotPool {
 public:
  SlotPool(size_t objectSize, size_t slotsPerBlock);
  // Frees the blocks; every object must have been given back.
  ~SlotPool();
  SlotPool(const SlotPool &) = delete;
  SlotPool &operator=(const SlotPool &) = delete;

  size_t objectSize() const { return objectBytes; }
  // Room for one object of objectSize bytes, aligned as operator new's.
  void *take();
  // Gives back what take returned.
  void give(void *object);
  // Blocks held now, the empty one kept included.
  size_t blockCount();

 private:
  struct Block;
  struct Slot;

  Block *newBlock();
  void freeBlock(Block *block);
  void linkWithRoom(Block *block);
  void unlinkWithRoom(Block *block);
  Slot *slotAt(Block *block, size_t index) const;

  const size_t objectBytes;
  const size_t slotBytes;
  const size_t slotsPerBlock;
  std::mutex lock;
  // The blocks with a free slot, most recently freed into first.
  Block *withRoom = nullptr;
  Block *keptEmpty = nullptr;
  size_t blocks = 0;
};

#endif
