/*
 * Keeps complete pages in a vector of separately allocated copies that the store owns, ordered by
 * arrival. Storing a page replaces its older copy and may push out the oldest page; look-ups scan
 * the vector and return pointers into it. Such a pointer lasts only until the next put, clear or
 * move into the store, so callers must not hold it across those. The class does no locking of its
 * own.
 */
#include "page_store.h"

#include <cstring>
#include <utility>

#include "zemta/pemu_runtime.h"

namespace teleframe {

void clear_page(Page &page) {
  std::memset(&page, 0, sizeof page);
  std::memset(page.cells, ' ', sizeof page.cells);
}

PageStore::PageStore(PageStore &&other) noexcept : pages_(std::move(other.pages_)) {
  other.pages_.clear();
}

PageStore &PageStore::operator=(PageStore &&other) noexcept {
  if (this != &other) {
    // The vector holds raw pointers, so the pages must be freed before the assignment overwrites
    // them.
    clear();
    pages_ = std::move(other.pages_);
    other.pages_.clear();
  }
  return *this;
}

PageStore::~PageStore() { clear(); }

void PageStore::clear() {
  for (Page *page : pages_) pemu_mem_free(page);
  pages_.clear();
}

// The old copy is removed before the new one is allocated, so a replaced page moves to the newest
// place, and after a false return neither copy is stored.
bool PageStore::put(const Page &page) {
  for (size_t i = 0; i < pages_.size(); ++i) {
    const Page *stored = pages_[i];
    if (stored->magazine == page.magazine && stored->number == page.number &&
        stored->subpage == page.subpage) {
      pemu_mem_free(pages_[i]);
      pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  // Checked after the duplicate is gone, so replacing a page in a full store evicts no other page.
  if (pages_.size() >= kMaxPages) {
    pemu_mem_free(pages_.front());
    pages_.erase(pages_.begin());
  }
  auto *copy = static_cast<Page *>(pemu_mem_calloc(sizeof(Page)));
  if (!copy) return false;
  *copy = page;
  pages_.push_back(copy);
  return true;
}

// Looks at the first 64 stored pages of the number, in arrival order; the modes then choose among
// these. Null means that no page fits.
const Page *PageStore::find(uint32_t number, uint32_t subpage, Lookup mode) const {
  const Page *collected[kMaxCollected];
  size_t count = 0;
  for (const Page *page : pages_) {
    if (page->number != number) continue;
    collected[count++] = page;
    if (count == kMaxCollected) break;
  }
  if (count == 0) return nullptr;
  const Page *exact = nullptr;
  for (size_t i = 0; i < count && !exact; ++i)
    if (collected[i]->subpage == subpage) exact = collected[i];
  switch (mode) {
    case Lookup::exact:
      return exact;
    case Lookup::exact_or_first:
      return exact ? exact : collected[0];
    // The asked subpage counts as a match, and the search wraps: with 1, 3 and 5 stored, 4 gives 5
    // and 6 gives 1.
    case Lookup::next: {
      const Page *above = nullptr, *smallest = nullptr;
      for (size_t i = 0; i < count; ++i) {
        const Page *page = collected[i];
        if (page->subpage >= subpage && (!above || page->subpage < above->subpage)) above = page;
        if (!smallest || page->subpage < smallest->subpage) smallest = page;
      }
      return above ? above : smallest;
    }
    // The mirror image: with 1, 3 and 5 stored, 4 gives 3 and 0 wraps to 5.
    case Lookup::previous: {
      const Page *below = nullptr, *largest = nullptr;
      for (size_t i = 0; i < count; ++i) {
        const Page *page = collected[i];
        if (page->subpage <= subpage && (!below || page->subpage > below->subpage)) below = page;
        if (!largest || page->subpage > largest->subpage) largest = page;
      }
      return below ? below : largest;
    }
  }
  return nullptr;
}

bool PageStore::contains_number(uint32_t number) const {
  for (const Page *page : pages_)
    if (page->number == number) return true;
  return false;
}

void PageStore::mark_numbers(bool (&present)[1000]) const {
  for (const Page *page : pages_)
    if (page->number < 1000) present[page->number] = true;
}

}  // namespace teleframe
