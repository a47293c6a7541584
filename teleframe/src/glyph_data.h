// Font glyphs as the glyph generator writes them: one bit per pixel, only
// the rows between the first and the last inked row.
#ifndef TELEFRAME_GLYPH_DATA_H
#define TELEFRAME_GLYPH_DATA_H

#include <cstddef>
#include <cstdint>

namespace teleframe {

struct GlyphSource {
  uint32_t code_point;
  uint8_t top;      // first stored pixel row
  uint8_t rows;     // stored rows
  const char *hex;  // 10 hex digits a row; the leftmost pixel is the top bit
};

extern const GlyphSource kGlyphSources[];  // sorted by code point
extern const size_t kGlyphSourceCount;

}  // namespace teleframe

#endif
