// Glyph bitmaps of the renderer: font glyphs of the G0 sets, built once from
// the generated tables, and the G1 block mosaics, computed.
#ifndef TELEFRAME_GLYPHS_H
#define TELEFRAME_GLYPHS_H

#include <cstdint>

#include "character_sets.h"

namespace teleframe {

constexpr int kGlyphWidth = 38;
constexpr int kGlyphHeight = 49;

// Bit x of a row is pixel x from the left.
struct GlyphBitmap {
  uint64_t rows[kGlyphHeight];
};

const GlyphBitmap &blank_glyph();
// The glyph of a code point; the blank glyph when the tables lack it.
const GlyphBitmap &font_glyph(uint32_t code_point);
// Block mosaic of a G1 code (0x20 to 0x3F and 0x60 to 0x7F): a 2 x 3 grid
// of blocks, one bit each; separated blocks keep a gap to their left and
// below them.
const GlyphBitmap &mosaic_glyph(uint8_t code, bool separated);
// True for the codes of G1 that are mosaics rather than G0 capitals.
inline bool is_mosaic_code(uint8_t code) { return code >= 0x20 && (code < 0x40 || code >= 0x60); }
// The glyph of every 7-bit code of a G0 set; codes below 0x20 are blank.
const GlyphBitmap *const *g0_glyphs(G0Set set);

}  // namespace teleframe

#endif
