// Teletext G0 character sets as Unicode code points, and the choice of set
// by a page's national option and the character-set family of packet X/28.
// Shared with the glyph generator, so it depends on nothing else.
#ifndef TELEFRAME_CHARACTER_SETS_H
#define TELEFRAME_CHARACTER_SETS_H

#include <cstdint>
#include <vector>

namespace teleframe {

// The G0 sets a page can be drawn with: the Latin base with one national
// subset, or a whole set of another family.
enum class G0Set : uint8_t {
  english,
  german,
  swedish_finnish_hungarian,
  italian,
  french,
  portuguese_spanish,
  czech_slovak,
  polish,
  turkish,
  serbian_croatian_slovenian,
  estonian,
  lettish_lithuanian,
  russian_bulgarian,  // Cyrillic, a whole set
  greek,              // a whole set
  count
};

constexpr int kG0SetCount = static_cast<int>(G0Set::count);

// Code point of a 7-bit character (0x20 to 0x7F) in the set; 0x20 for
// codes below 0x20.
uint32_t g0_code_point(G0Set set, uint8_t code);

// The set chosen by a header's national option (C12 C13 C14 as a 3-bit
// number) within a character-set family. False (and *set untouched) for an
// option that chooses nothing: 7, or none received yet.
bool choose_g0_set(uint32_t national_option, uint32_t family, G0Set *set);

// Every code point any set uses, sorted, without repeats.
std::vector<uint32_t> all_g0_code_points();

}  // namespace teleframe

#endif
