/*
 * Builds all glyph bitmaps once and then hands out references to them. The first call of any
 * accessor constructs the single store, which decodes the font sources, computes the block mosaics
 * and finally links each 7-bit code of each G0 set to its glyph. After that the store is only
 * read, so the references and pointers handed out stay valid until the process tears down its
 * statics.
 */
#include "glyphs.h"

#include <algorithm>
#include <vector>

#include "glyph_data.h"

namespace teleframe {
namespace {

// Setting bit 0x20 folds capitals to small letters, so A and a both give 10. Other characters are
// not checked for.
int hex_digit(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

GlyphBitmap decode_glyph(const GlyphSource &source) {
  GlyphBitmap glyph{};
  const char *hex = source.hex;
  // The second condition drops rows that would fall below the 49 rows of a glyph.
  for (int row = 0; row < source.rows && source.top + row < kGlyphHeight; ++row) {
    uint64_t bits = 0;
    for (int digit = 0; digit < 10; ++digit) bits = bits << 4 | hex_digit(*hex++);
    // The stored word has the leftmost pixel in bit 39.
    uint64_t pixels = 0;
    // Mirrors the row, since a glyph keeps its leftmost pixel in bit 0. Ten digits hold 40 bits
    // but only 38 are pixels, so the two lowest bits are not read.
    for (int x = 0; x < kGlyphWidth; ++x)
      if (bits >> (39 - x) & 1) pixels |= uint64_t{1} << x;
    glyph.rows[source.top + row] = pixels;
  }
  return glyph;
}

// Block edges of the 2 x 3 mosaic grid.
constexpr int kColumnEdges[3] = {0, 19, 38};
// The 49 rows do not divide by three, so the bands are 16, 17 and 16 rows high.
constexpr int kRowEdges[4] = {0, 16, 33, 49};
constexpr int kSeparatedGapLeft = 6;
constexpr int kSeparatedGapBelow = 5;

GlyphBitmap make_mosaic(uint8_t code, bool separated) {
  // Bit 0x20 stands for no block, because it is set in every mosaic code; the sixth block
  // therefore uses 0x40.
  static const uint8_t kBlockBits[3][2] = {{0x01, 0x02}, {0x04, 0x08}, {0x10, 0x40}};
  GlyphBitmap glyph{};
  for (int band = 0; band < 3; ++band) {
    for (int side = 0; side < 2; ++side) {
      if (!(code & kBlockBits[band][side])) continue;
      int left = kColumnEdges[side] + (separated ? kSeparatedGapLeft : 0);
      int right = kColumnEdges[side + 1];
      int top = kRowEdges[band];
      int bottom = kRowEdges[band + 1] - (separated ? kSeparatedGapBelow : 0);
      // A run of ones from left up to, but not including, right. The right block covers pixels 19
      // to 37, or 25 to 37 when separated.
      uint64_t span = ((uint64_t{1} << (right - left)) - 1) << left;
      for (int y = top; y < bottom; ++y) glyph.rows[y] |= span;
    }
  }
  return glyph;
}

// The tables point into this object's own blank and fonts members, so it must not be copied or
// moved once built.
struct GlyphStore {
  GlyphBitmap blank{};
  std::vector<uint32_t> code_points;
  std::vector<GlyphBitmap> fonts;
  GlyphBitmap mosaics[2][128]{};
  const GlyphBitmap *tables[kG0SetCount][128]{};

  GlyphStore() {
    code_points.reserve(kGlyphSourceCount);
    fonts.reserve(kGlyphSourceCount);
    for (size_t i = 0; i < kGlyphSourceCount; ++i) {
      code_points.push_back(kGlyphSources[i].code_point);
      fonts.push_back(decode_glyph(kGlyphSources[i]));
    }
    for (int code = 0; code < 128; ++code) {
      if (!is_mosaic_code(static_cast<uint8_t>(code))) continue;
      mosaics[0][code] = make_mosaic(static_cast<uint8_t>(code), false);
      mosaics[1][code] = make_mosaic(static_cast<uint8_t>(code), true);
    }
    // Runs after the last push_back, because a growing vector would move the glyphs and leave
    // these pointers dangling.
    for (int set = 0; set < kG0SetCount; ++set)
      for (int code = 0; code < 128; ++code)
        tables[set][code] =
            code < 0x20 ? &blank
                        : &find(g0_code_point(static_cast<G0Set>(set), static_cast<uint8_t>(code)));
  }

  // The binary search relies on the sources being sorted by code point.
  const GlyphBitmap &find(uint32_t code_point) const {
    auto at = std::lower_bound(code_points.begin(), code_points.end(), code_point);
    if (at == code_points.end() || *at != code_point) return blank;
    return fonts[static_cast<size_t>(at - code_points.begin())];
  }
};

// C++ builds a function-local static once, even when several threads make the first call together.
const GlyphStore &store() {
  static const GlyphStore glyphs;
  return glyphs;
}

}  // namespace

const GlyphBitmap &blank_glyph() { return store().blank; }

const GlyphBitmap &font_glyph(uint32_t code_point) { return store().find(code_point); }

// Codes that are no mosaics, such as 0x41, give an empty bitmap.
const GlyphBitmap &mosaic_glyph(uint8_t code, bool separated) {
  return store().mosaics[separated ? 1 : 0][code & 0x7F];
}

const GlyphBitmap *const *g0_glyphs(G0Set set) {
  int index = static_cast<int>(set);
  if (index < 0 || index >= kG0SetCount) index = 0;
  return store().tables[index];
}

}  // namespace teleframe
