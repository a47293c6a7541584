// Draws a stored page into a picture of 41 x 25 cells, refreshes the header
// row of a picture already shown, and hands pictures out counted.
#include <cstring>
#include <mutex>
#include <vector>

#include "glyphs.h"
#include "teletext_decoder.h"

// The pixel loops have no branches worth a fuzzer's attention and are
// where it would spend nearly all its time; they stay uninstrumented
// (memory checks stay on).
#if defined(__clang__)
#define TELEFRAME_PIXEL_LOOP __attribute__((no_sanitize("coverage")))
#else
#define TELEFRAME_PIXEL_LOOP
#endif

namespace teleframe {
namespace {

constexpr int kWidth = PEMU_TELETEXT_PICTURE_WIDTH;
constexpr int kHeight = PEMU_TELETEXT_PICTURE_HEIGHT;
constexpr int kCellWidth = PEMU_TELETEXT_CELL_WIDTH;
constexpr int kCellHeight = PEMU_TELETEXT_CELL_HEIGHT;
constexpr int kColumns = PEMU_TELETEXT_COLUMNS;
constexpr int kRows = PEMU_TELETEXT_ROWS;
constexpr uint32_t kFullRenderAge = 11;  // seconds

constexpr uint32_t kColours[8] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFF00,
                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

enum class Size { normal, double_height, double_width, double_size };

// Attributes while a row is drawn; every row starts white on black,
// normal size, steady, outside a box.
struct RowAttributes {
  uint32_t foreground = 0xFFFFFF;
  uint32_t background = 0x000000;
  Size size = Size::normal;
  bool flash = false;
  bool box = false;
  bool conceal = false;
  bool mosaic = false;
  bool separated = false;
  bool hold = false;
  bool second_g0 = false;
  const GlyphBitmap *held = nullptr;
};

void apply_control(RowAttributes &a, uint8_t code) {
  if (code <= 0x07 || (code >= 0x10 && code <= 0x17)) {
    // Alphanumeric (0x00 to 0x07) or mosaic (0x10 to 0x17) colour; a colour
    // also ends concealed display.
    a.foreground = kColours[code & 0x07];
    if (!(code & 0x10)) a.held = nullptr;
    a.mosaic = (code & 0x10) != 0;
    a.conceal = false;
    return;
  }
  // clang-format off
  switch (code) {
    case 0x08: a.flash = true; break;
    case 0x09: a.flash = false; break;
    case 0x0A: a.box = false; break;
    case 0x0B: a.box = true; break;
    case 0x0C: a.size = Size::normal; a.held = nullptr; break;
    case 0x0D: a.size = Size::double_height; a.held = nullptr; break;
    case 0x0E: a.size = Size::double_width; a.held = nullptr; break;
    case 0x0F: a.size = Size::double_size; a.held = nullptr; break;
    case 0x18: a.conceal = true; break;
    case 0x19: a.separated = false; break;
    case 0x1A: a.separated = true; break;
    case 0x1B: a.second_g0 = !a.second_g0; break;
    case 0x1C: a.background = 0x000000; break;
    case 0x1D: a.background = a.foreground; break;
    case 0x1E: a.hold = true; break;
    case 0x1F: a.hold = false; break;
    default: break;
  }
  // clang-format on
}

// Colours, flash, box, sizes, hold off and escape take effect after
// their own cell; the others at it.
bool is_set_after(uint8_t code) {
  return code <= 0x08 || code == 0x0A || code == 0x0B || code == 0x0D || code == 0x0E ||
         code == 0x0F || (code >= 0x10 && code <= 0x17) || code == 0x1B || code == 0x1F;
}

// Select masks of eight pixels for every byte of a glyph row: all ones
// where the bit is set, so that a row is drawn without branches.
struct PixelMasks {
  uint32_t masks[256][8];
  PixelMasks() {
    for (int byte = 0; byte < 256; ++byte)
      for (int bit = 0; bit < 8; ++bit) masks[byte][bit] = (byte >> bit & 1) ? 0xFFFFFFFFu : 0;
  }
};

const PixelMasks &pixel_masks() {
  static const PixelMasks masks;
  return masks;
}

// One glyph row at normal width: 38 pixels, eight at a time.
TELEFRAME_PIXEL_LOOP void draw_glyph_row(uint32_t *out, uint64_t bits, uint32_t foreground,
                                         uint32_t background) {
  const PixelMasks &table = pixel_masks();
  for (int group = 0; group < kCellWidth / 8; ++group) {
    const uint32_t *mask = table.masks[bits >> (8 * group) & 0xFF];
    uint32_t *to = out + 8 * group;
    for (int i = 0; i < 8; ++i) to[i] = (mask[i] & foreground) | (~mask[i] & background);
  }
  const uint32_t *mask = table.masks[bits >> (kCellWidth / 8 * 8) & 0xFF];
  for (int i = 0; i < kCellWidth % 8; ++i)
    out[kCellWidth / 8 * 8 + i] = (mask[i] & foreground) | (~mask[i] & background);
}

// Draws a glyph scaled by 1 or 2 in each direction, clipped to the picture.
TELEFRAME_PIXEL_LOOP void draw_glyph(uint32_t *pixels, int x, int y, const GlyphBitmap &glyph,
                                     uint32_t foreground, uint32_t background, int scale_x,
                                     int scale_y) {
  const uint32_t colours[2] = {background, foreground};
  for (int gy = 0; gy < kCellHeight; ++gy) {
    uint64_t bits = glyph.rows[gy];
    for (int repeat = 0; repeat < scale_y; ++repeat) {
      int py = y + gy * scale_y + repeat;
      if (py >= kHeight) return;
      uint32_t *out = pixels + static_cast<size_t>(py) * kWidth + x;
      if (scale_x == 1) {
        draw_glyph_row(out, bits, foreground, background);
      } else {
        for (int gx = 0; gx < kCellWidth; ++gx) {
          uint32_t colour = colours[bits >> gx & 1];
          out[2 * gx] = colour;
          out[2 * gx + 1] = colour;
        }
      }
    }
  }
}

TELEFRAME_PIXEL_LOOP void fill_cell(uint32_t *pixels, int x, int y, uint32_t colour) {
  for (int gy = 0; gy < kCellHeight && y + gy < kHeight; ++gy) {
    uint32_t *out = pixels + static_cast<size_t>(y + gy) * kWidth + x;
    for (int gx = 0; gx < kCellWidth; ++gx) out[gx] = colour;
  }
}

struct Coverage {
  bool cells[kRows + 1][kColumns + 1] = {};
};

// Draws one row of 40 cells. Returns true when a cell of it was drawn in
// double height, so that the row below shows the lower halves. With
// `redraw`, only the cells it marks are drawn; the attributes still follow
// the whole row.
bool draw_row(uint32_t *pixels, int row, const uint8_t *characters, G0Set set, Coverage &covered,
              uint32_t (&backgrounds)[kColumns], const bool *redraw = nullptr) {
  const GlyphBitmap *const *g0 = g0_glyphs(set);
  RowAttributes a;
  bool double_height_seen = false;
  int y = row * kCellHeight;
  for (int column = 0; column < kColumns; ++column) {
    backgrounds[column] = a.background;
    if (covered.cells[row][column]) continue;
    uint8_t code = characters[column] & 0x7F;
    const GlyphBitmap *glyph;
    RowAttributes shown;
    if (code < 0x20) {
      // A control cell shows a space, or the held mosaic, in the attributes
      // that hold at it: set-after codes change only the cells that follow.
      if (is_set_after(code)) {
        shown = a;
        apply_control(a, code);
      } else {
        apply_control(a, code);
        shown = a;
      }
      glyph = (shown.hold && shown.mosaic && shown.held) ? shown.held : &blank_glyph();
    } else if (a.mosaic && is_mosaic_code(code)) {
      glyph = &mosaic_glyph(code, a.separated);
      a.held = glyph;
      shown = a;
    } else {
      glyph = g0[code];
      shown = a;
    }
    if (shown.conceal) glyph = &blank_glyph();
    backgrounds[column] = shown.background;
    int x = column * kCellWidth;
    bool wide = shown.size == Size::double_width || shown.size == Size::double_size;
    bool tall = shown.size == Size::double_height || shown.size == Size::double_size;
    if (wide && column == kColumns - 1) continue;  // no room for the right half
    if (!redraw || redraw[column])
      draw_glyph(pixels, x, y, *glyph, shown.foreground, shown.background, wide ? 2 : 1,
               tall ? 2 : 1);
    if (wide) covered.cells[row][column + 1] = true;
    if (tall) {
      covered.cells[row + 1][column] = true;
      if (wide) covered.cells[row + 1][column + 1] = true;
      double_height_seen = true;
    }
  }
  return double_height_seen;
}

// The row under a double-height row: its own characters are not shown;
// cells not covered by a lower half take the background above them.
void draw_row_below_double_height(uint32_t *pixels, int row, const Coverage &covered,
                                  const uint32_t (&backgrounds)[kColumns]) {
  for (int column = 0; column < kColumns; ++column)
    if (!covered.cells[row][column])
      fill_cell(pixels, column * kCellWidth, row * kCellHeight, backgrounds[column]);
}

void put_number(uint8_t *cells, uint32_t number, bool hundreds_one_when_zero) {
  uint32_t hundreds = number / 100 % 10;
  cells[0] = static_cast<uint8_t>('0' + (hundreds == 0 && hundreds_one_when_zero ? 1 : hundreds));
  cells[1] = static_cast<uint8_t>('0' + number / 10 % 10);
  cells[2] = static_cast<uint8_t>('0' + number % 10);
}

void put_two_digits(uint8_t *cells, uint32_t value) {
  cells[0] = static_cast<uint8_t>('0' + value / 10 % 10);
  cells[1] = static_cast<uint8_t>('0' + value % 10);
}

// Header row as shown: the page's own header, or for a page not received
// its number and the last page received; always the decoder's clock.
void build_header(const pemu_mpeg2_teletext *decoder, const Page *page, uint32_t page_number,
                  uint8_t (&cells)[kColumns]) {
  if (page && page->complete) {
    std::memcpy(cells, page->cells[0], kColumns);
  } else {
    std::memset(cells, ' ', kColumns);
    put_number(cells + 1, page_number, true);
    put_number(cells + 5, decoder->last_received_page, true);
  }
  std::memset(cells + 28, ' ', 4);
  put_two_digits(cells + 32, decoder->hours);
  cells[34] = ':';
  put_two_digits(cells + 35, decoder->minutes);
  cells[37] = ':';
  put_two_digits(cells + 38, decoder->seconds);
}

G0Set set_of(const pemu_mpeg2_teletext *decoder, const Page *page) {
  return page ? page->g0 : decoder->active_g0;
}

// A picture and what its header row shows, so that a refresh draws only
// the cells that changed. The public record comes first.
struct PictureBlock {
  pemu_teletext_picture picture;
  uint8_t header[kColumns];
  bool header_known;  // header holds what row 0 shows
  bool body_known;    // rows below show page_number/subpage_number/source
};

PictureBlock *block_of(pemu_teletext_picture *picture) { return reinterpret_cast<PictureBlock *>(picture); }

constexpr size_t kPictureBytes = static_cast<size_t>(kWidth) * kHeight * sizeof(uint32_t);

void free_picture(pemu_teletext_picture *picture) {
  pemu_mem_free(picture->pixels);
  pemu_mem_free(picture);
}

// Released pictures kept for reuse: the player's picture and the client's
// take turns, so two would do; a third covers a slow client.
constexpr size_t kPoolSize = 3;

struct PicturePool {
  std::mutex mutex;
  std::vector<pemu_teletext_picture *> free;
};

PicturePool &pool() {
  static PicturePool *pictures = new PicturePool();  // outlives every release
  return *pictures;
}

void recycle(pemu_teletext_picture *picture) {
  {
    PicturePool &pictures = pool();
    std::lock_guard<std::mutex> hold(pictures.mutex);
    if (pictures.free.size() < kPoolSize) {
      pictures.free.push_back(picture);
      return;
    }
  }
  free_picture(picture);
}

// A picture with a count of 1 whose pixels hold whatever it showed last
// (a new one is black); what it shows is in its block.
PictureBlock *take_picture() {
  {
    PicturePool &pictures = pool();
    std::lock_guard<std::mutex> hold(pictures.mutex);
    if (!pictures.free.empty()) {
      pemu_teletext_picture *picture = pictures.free.back();
      pictures.free.pop_back();
      picture->reference_count = 1;
      return block_of(picture);
    }
  }
  auto *block = static_cast<PictureBlock *>(pemu_mem_calloc(sizeof(PictureBlock)));
  if (!block) return nullptr;
  block->picture.pixels = static_cast<uint32_t *>(pemu_mem_calloc(kPictureBytes));
  if (!block->picture.pixels) {
    pemu_mem_free(block);
    return nullptr;
  }
  block->picture.width = kWidth;
  block->picture.height = kHeight;
  block->picture.reference_count = 1;
  block->picture.self = &block->picture;
  return block;
}

bool shows_the_same_page(const pemu_teletext_picture &a, const pemu_teletext_picture &b) {
  return a.page_number == b.page_number && a.subpage_number == b.subpage_number && a.source == b.source;
}

// A picture for the caller that shows what `shown` shows: a recycled one
// that already shows the same page needs at most its header; anything
// else gets a copy of the pixels.
pemu_teletext_picture *copy_picture(pemu_teletext_picture *shown) {
  PictureBlock *copy = take_picture();
  if (!copy) return nullptr;
  PictureBlock *original = block_of(shown);
  bool same_body = copy->body_known && original->body_known && shows_the_same_page(copy->picture, *shown);
  if (!same_body) {
    std::memcpy(copy->picture.pixels, shown->pixels, kPictureBytes);
    std::memcpy(copy->header, original->header, sizeof copy->header);
    copy->header_known = original->header_known;
    copy->body_known = original->body_known;
  }
  copy->picture.page_number = shown->page_number;
  copy->picture.subpage_number = shown->subpage_number;
  copy->picture.rendered_at = shown->rendered_at;
  copy->picture.source = shown->source;
  return &copy->picture;
}

}  // namespace

pemu_teletext_picture *render_page(pemu_mpeg2_teletext *decoder, const Page *page,
                                   uint32_t page_number, uint32_t subpage_number) {
  PEMU_LOG(log_mask(PEMU_DEBUG_STATUS), "creating bitmap for page");
  PictureBlock *block = take_picture();
  if (!block) {
    PEMU_LOG(log_mask(PEMU_DEBUG_ERR), "teletext: no memory for a picture");
    return nullptr;
  }
  pemu_teletext_picture *picture = &block->picture;
  std::memset(picture->pixels, 0, kPictureBytes);
  picture->page_number = page_number;
  picture->subpage_number = page ? page->subpage : subpage_number;
  picture->source = page ? page->serial : 0;
  picture->rendered_at = decoder_now(decoder);

  uint8_t header[kColumns];
  build_header(decoder, page, page_number, header);
  G0Set set = set_of(decoder, page);
  Coverage covered;
  uint32_t backgrounds[kColumns];
  bool below_double_height = false;
  for (int row = 0; row < kRows; ++row) {
    if (below_double_height) {
      draw_row_below_double_height(picture->pixels, row, covered, backgrounds);
      below_double_height = false;
      continue;
    }
    const uint8_t *characters = row == 0 ? header : page ? page->cells[row] : nullptr;
    if (!characters) continue;  // an absent page is black below its header
    below_double_height = draw_row(picture->pixels, row, characters, set, covered, backgrounds);
  }
  std::memcpy(block->header, header, sizeof header);
  block->header_known = true;
  block->body_known = true;
  return picture;
}

// Draws the header row again, exactly as a full render draws it: only the
// cells that changed (the clock, mostly), or from the first change on when
// a control code changed, since it steers the cells after it.
void refresh_header(pemu_mpeg2_teletext *decoder, const Page *page,
                    pemu_teletext_picture *picture) {
  PictureBlock *block = block_of(picture);
  uint8_t header[kColumns];
  build_header(decoder, page, picture->page_number, header);
  bool redraw[kColumns];
  bool any = false, control_changed = false;
  for (int column = 0; column < kColumns; ++column) {
    redraw[column] = !block->header_known || block->header[column] != header[column];
    if (!redraw[column]) continue;
    any = true;
    if (control_changed || (block->header[column] & 0x7F) < 0x20 || (header[column] & 0x7F) < 0x20)
      control_changed = true;
    if (control_changed) redraw[column] = true;
  }
  if (control_changed) {
    bool on = false;
    for (int column = 0; column < kColumns; ++column) redraw[column] = on = on || redraw[column];
  }
  if (!any) return;
  Coverage covered;
  uint32_t backgrounds[kColumns];
  draw_row(picture->pixels, 0, header, set_of(decoder, page), covered, backgrounds,
           block->header_known ? redraw : nullptr);
  std::memcpy(block->header, header, sizeof header);
  block->header_known = true;
}

}  // namespace teleframe

using namespace teleframe;

extern "C" {

int pemu_mpeg2_teletext_get_page(pemu_mpeg2_teletext *decoder, uint32_t page_number,
                                 uint32_t subpage_number, pemu_teletext_picture **picture) {
  if (!decoder || !picture) return 2;
  DecoderLock lock(decoder);
  const Page *page = decoder->pages.find(page_number, subpage_number, Lookup::next);
  decoder->current_page = page_number;
  decoder->current_subpage = page ? page->subpage : subpage_number;
  *picture = render_page(decoder, page, page_number, subpage_number);
  return *picture ? 0 : 1;
}

int pemu_mpeg2_teletext_update_page(pemu_mpeg2_teletext *decoder, uint32_t page_number,
                                    uint32_t subpage_number, pemu_teletext_picture **picture) {
  if (!decoder || !picture) return 2;
  DecoderLock lock(decoder);
  const Page *page = decoder->pages.find(page_number, subpage_number, Lookup::exact_or_first);
  uint64_t source = page ? page->serial : 0;
  pemu_teletext_picture *shown = *picture;
  if (shown && shown->page_number == page_number && shown->source == source) {
    uint32_t age = decoder_now(decoder) - shown->rendered_at;
    if (source == 0 || age < kFullRenderAge) {
      // A picture handed out to someone else never changes under them:
      // the refresh goes into a copy.
      if (__atomic_load_n(&shown->reference_count, __ATOMIC_ACQUIRE) > 1) {
        pemu_teletext_picture *copy = copy_picture(shown);
        if (!copy) return 1;
        pemu_mpeg2_teletext_picture_release(shown);
        *picture = shown = copy;
      }
      refresh_header(decoder, page, shown);
      return 0;
    }
  }
  pemu_teletext_picture *fresh = render_page(decoder, page, page_number, subpage_number);
  if (!fresh) return 1;
  if (shown) pemu_mpeg2_teletext_picture_release(shown);
  *picture = fresh;
  return 0;
}

int pemu_mpeg2_teletext_free_image(pemu_mpeg2_teletext *, pemu_teletext_picture *picture) {
  if (!picture) return 2;
  free_picture(picture);
  return 0;
}

int pemu_mpeg2_teletext_picture_retain(pemu_teletext_picture *picture) {
  if (!picture) return 2;
  __atomic_add_fetch(&picture->reference_count, 1, __ATOMIC_RELAXED);
  return 0;
}

int pemu_mpeg2_teletext_picture_release(pemu_teletext_picture *picture) {
  if (!picture) return 0;
  if (__atomic_sub_fetch(&picture->reference_count, 1, __ATOMIC_ACQ_REL) != 0) return 0;
  recycle(picture);
  return 1;
}

}  // extern "C"
