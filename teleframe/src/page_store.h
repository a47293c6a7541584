// Teletext pages as the decoder keeps them, and the store of complete pages
// with its look-up rules.
#ifndef TELEFRAME_PAGE_STORE_H
#define TELEFRAME_PAGE_STORE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "character_sets.h"

namespace teleframe {

constexpr int kPageRows = 25;
constexpr int kPageColumns = 43;
constexpr int kTextColumns = 40;

// One page, either being received in a magazine buffer or stored. Cells
// hold 7-bit character codes; a cleared page is all spaces.
struct Page {
  uint32_t magazine;
  uint32_t number;  // magazine x 100 + tens x 10 + units
  uint8_t units;
  uint8_t tens;
  bool has_header;
  bool complete;
  uint32_t subpage;
  uint32_t control_bits;
  uint32_t national_option;
  uint32_t family;
  G0Set g0;
  uint8_t row_received[kPageRows];
  uint8_t cells[kPageRows][kPageColumns];
  uint64_t serial;  // given when stored; tells copies of one page apart
};

void clear_page(Page &page);

enum class Lookup { exact, exact_or_first, next, previous };

// Complete pages in the order they arrived, at most one per (magazine,
// number, subpage). The store is bounded: when full, the page that arrived
// longest ago makes room.
class PageStore {
 public:
  static constexpr size_t kMaxPages = 4096;
  static constexpr size_t kMaxCollected = 64;

  PageStore() = default;
  PageStore(const PageStore &) = delete;
  PageStore &operator=(const PageStore &) = delete;
  PageStore(PageStore &&other) noexcept;
  PageStore &operator=(PageStore &&other) noexcept;
  ~PageStore();

  // Stores a copy, replacing the stored copy of the same page. False when
  // memory runs out.
  bool put(const Page &page);
  const Page *find(uint32_t number, uint32_t subpage, Lookup mode) const;
  bool contains_number(uint32_t number) const;
  // Sets present[n] for every stored page number n below 1000.
  void mark_numbers(bool (&present)[1000]) const;
  size_t size() const { return pages_.size(); }
  void clear();

 private:
  std::vector<Page *> pages_;
};

}  // namespace teleframe

#endif
