// Page navigation over the store and read access for inspection.
#include <cstring>

#include "teletext_decoder.h"

namespace teleframe {
namespace {

constexpr uint32_t kLastPage = 899;
constexpr uint32_t kMaxSubpage = 64;

// Wraps after the last page, so 899 gives 100, while a number below 100 just counts up. The result
// stays at or below 899 for every input, which keeps it a valid index into the table in step_page.
uint32_t following_page(uint32_t number) {
  return number + 1 > kLastPage ? kFirstPage : number + 1;
}
// Going back from 100 or lower wraps to 899, and so does a number above 900. 900 itself takes the
// subtraction and also gives 899, so the result is always within 100 to 899.
uint32_t preceding_page(uint32_t number) {
  return number <= kFirstPage || number > kLastPage + 1 ? kLastPage : number - 1;
}

// Steps from the current page until a stored page number is met.
void step_page(pemu_mpeg2_teletext *decoder, bool forward) {
  // Indexed directly by page number, which the two step functions keep at 899 or less.
  bool present[1000] = {};
  decoder->pages.mark_numbers(present);
  uint32_t number = decoder->current_page;
  // The range 100 to 899 has 800 numbers, so 900 steps go all the way round and can come back to
  // the starting page. With nothing stored the loop runs out and the current page and subpage stay
  // as they were.
  for (int step = 0; step < 900; ++step) {
    number = forward ? following_page(number) : preceding_page(number);
    if (!present[number]) continue;
    const Page *page =
        decoder->pages.find(number, decoder->current_subpage, Lookup::exact_or_first);
    if (!page) continue;
    decoder->current_page = number;
    // Taken from the page found, since the lookup may settle on another subpage than the one asked
    // for.
    decoder->current_subpage = page->subpage;
    return;
  }
}

// Moves within the current page number only. The neighbour is computed in a ring of 0 to 64, so
// forward from 64 starts at 0 and backward from 0 starts at 64. That value is only where the
// search begins.
void step_subpage(pemu_mpeg2_teletext *decoder, bool forward) {
  uint32_t subpage = decoder->current_subpage;
  if (forward)
    subpage = subpage + 1 > kMaxSubpage ? 0 : subpage + 1;
  else
    subpage = subpage == 0 ? kMaxSubpage : subpage - 1;
  const Page *page = decoder->pages.find(decoder->current_page, subpage,
                                         forward ? Lookup::next : Lookup::previous);
  // The stored page's own subpage is kept, not the computed one; when nothing is found the
  // position does not change.
  if (page) decoder->current_subpage = page->subpage;
}

// Moves, then reports (and with a picture pointer renders) the current page.
int navigate(pemu_mpeg2_teletext *decoder, pemu_teletext_picture **picture, uint32_t *page_number,
             uint32_t *subpage_number, void (*move)(pemu_mpeg2_teletext *, bool), bool forward) {
  if (!decoder) return 2;
  // Held across the move, the report and the drawing, so the numbers and the picture belong to the
  // same position; render_page also requires it.
  DecoderLock lock(decoder);
  move(decoder, forward);
  if (page_number) *page_number = decoder->current_page;
  if (subpage_number) *subpage_number = decoder->current_subpage;
  if (picture) {
    // May be null when nothing is stored, which render_page accepts.
    const Page *page =
        decoder->pages.find(decoder->current_page, decoder->current_subpage, Lookup::next);
    *picture = render_page(decoder, page, decoder->current_page, decoder->current_subpage);
    // A failed drawing does not undo the move: the new position and the reported numbers stand.
    if (!*picture) return 1;
  }
  return 0;
}

Lookup lookup_of(uint32_t mode) {
  switch (mode) {
    case PEMU_TELETEXT_LOOKUP_EXACT:
      return Lookup::exact;
    case PEMU_TELETEXT_LOOKUP_NEXT:
      return Lookup::next;
    case PEMU_TELETEXT_LOOKUP_PREVIOUS:
      return Lookup::previous;
    // Unknown mode values are not rejected but end up here too.
    default:
      return Lookup::exact_or_first;
  }
}

}  // namespace
}  // namespace teleframe

using namespace teleframe;

extern "C" {

// With a null picture this only moves and reports. The player's page change relies on that and
// leaves the drawing to its decode thread.
int pemu_mpeg2_teletext_get_next_page(pemu_mpeg2_teletext *decoder, pemu_teletext_picture **picture,
                                      uint32_t *page_number, uint32_t *subpage_number) {
  return navigate(decoder, picture, page_number, subpage_number, step_page, true);
}

int pemu_mpeg2_teletext_get_previous_page(pemu_mpeg2_teletext *decoder,
                                          pemu_teletext_picture **picture, uint32_t *page_number,
                                          uint32_t *subpage_number) {
  return navigate(decoder, picture, page_number, subpage_number, step_page, false);
}

int pemu_mpeg2_teletext_get_next_subpage(pemu_mpeg2_teletext *decoder,
                                         pemu_teletext_picture **picture, uint32_t *page_number,
                                         uint32_t *subpage_number) {
  return navigate(decoder, picture, page_number, subpage_number, step_subpage, true);
}

int pemu_mpeg2_teletext_get_previous_subpage(pemu_mpeg2_teletext *decoder,
                                             pemu_teletext_picture **picture, uint32_t *page_number,
                                             uint32_t *subpage_number) {
  return navigate(decoder, picture, page_number, subpage_number, step_subpage, false);
}

// Looks a page up without moving the current position. Returns 5 when none matches, and info is
// then left untouched.
int pemu_mpeg2_teletext_find_page(pemu_mpeg2_teletext *decoder, uint32_t page_number,
                                  uint32_t subpage_number, uint32_t mode,
                                  pemu_teletext_page_info *info) {
  if (!decoder || !info) return 2;
  DecoderLock lock(decoder);
  const Page *page = decoder->pages.find(page_number, subpage_number, lookup_of(mode));
  if (!page) return 5;
  std::memset(info, 0, sizeof *info);
  info->magazine = page->magazine;
  info->page_number = page->number;
  info->subpage_number = page->subpage;
  info->control_bits = page->control_bits;
  info->national_option = page->national_option;
  info->family = page->family;
  for (int row = 0; row < kPageRows; ++row) {
    info->row_received[row] = page->row_received[row];
    for (int column = 0; column < kTextColumns; ++column) {
      // Drops the top bit and turns control codes into spaces: 0xC1 becomes 0x41, an 'A', and 0x07
      // becomes a blank. No national character set is applied to the text.
      uint8_t character = page->cells[row][column] & 0x7F;
      info->rows[row][column] = static_cast<char>(character < 0x20 ? ' ' : character);
    }
  }
  return 0;
}

// 0 stands for a null decoder as well as for an empty store.
uint32_t pemu_mpeg2_teletext_page_count(pemu_mpeg2_teletext *decoder) {
  if (!decoder) return 0;
  DecoderLock lock(decoder);
  return static_cast<uint32_t>(decoder->pages.size());
}

int pemu_mpeg2_teletext_get_clock(pemu_mpeg2_teletext *decoder, uint32_t *hours, uint32_t *minutes,
                                  uint32_t *seconds) {
  if (!decoder || !hours || !minutes || !seconds) return 2;
  // One lock for all three values, so a time is not read half before and half after an update.
  DecoderLock lock(decoder);
  *hours = decoder->hours;
  *minutes = decoder->minutes;
  *seconds = decoder->seconds;
  return 0;
}

int pemu_mpeg2_teletext_get_current(pemu_mpeg2_teletext *decoder, uint32_t *page_number,
                                    uint32_t *subpage_number) {
  if (!decoder || !page_number || !subpage_number) return 2;
  DecoderLock lock(decoder);
  *page_number = decoder->current_page;
  *subpage_number = decoder->current_subpage;
  return 0;
}

}  // extern "C"
