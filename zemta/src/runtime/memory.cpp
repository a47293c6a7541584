// Counted allocator: every block carries its size in a small header so the
// runtime can report how much it has handed out.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "zemta/pemu_runtime.h"

namespace {

// The alignment pads the header to a multiple of 16 bytes, so the caller's block right after it
// stays aligned to 16 as well.
struct alignas(16) BlockHeader {
  size_t size;
};

std::atomic<uint64_t> g_blocks{0};
std::atomic<uint64_t> g_bytes{0};

BlockHeader *header_of(void *block) {
  return static_cast<BlockHeader *>(block) - 1;
}

}  // namespace

extern "C" {

PEMU_API void *pemu_mem_calloc(size_t size) {
  // Without this test a size near SIZE_MAX would wrap the sum and yield a block far too small.
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto *header = static_cast<BlockHeader *>(std::calloc(1, sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  header->size = size;
  g_blocks.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  return header + 1;
}

PEMU_API void *pemu_mem_realloc(void *block, size_t size) {
  if (!block) return pemu_mem_calloc(size);
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  BlockHeader *old_header = header_of(block);
  size_t old_size = old_header->size;
  // If this fails the old block is still valid and still counted, since the header and totals
  // change only afterwards.
  auto *header = static_cast<BlockHeader *>(std::realloc(old_header, sizeof(BlockHeader) + size));
  if (!header) return nullptr;
  // realloc leaves the added bytes undefined; clearing them keeps the zero fill of
  // pemu_mem_calloc, so growing from 10 to 24 clears bytes 10 to 23.
  if (size > old_size) std::memset(reinterpret_cast<char *>(header + 1) + old_size, 0, size - old_size);
  header->size = size;
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  g_bytes.fetch_sub(old_size, std::memory_order_relaxed);
  return header + 1;
}

PEMU_API int pemu_mem_free(void *block) {
  if (!block) return 0;
  BlockHeader *header = header_of(block);
  g_blocks.fetch_sub(1, std::memory_order_relaxed);
  // The size has to be read before the header is freed.
  g_bytes.fetch_sub(header->size, std::memory_order_relaxed);
  std::free(header);
  return 0;
}

PEMU_API void pemu_mem_usage(uint64_t *blocks, uint64_t *bytes) {
  if (blocks) *blocks = g_blocks.load(std::memory_order_relaxed);
  if (bytes) *bytes = g_bytes.load(std::memory_order_relaxed);
}

}  // extern "C"
