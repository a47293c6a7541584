/*
 * Maps 7-bit teletext characters to Unicode and picks the set a page is drawn with. The Latin sets
 * share one base table and replace 13 positions of it, while Cyrillic and Greek have mappings of
 * their own. The enum value that choose_g0_set delivers is used by g0_code_point as the row index
 * into the subset table, so the order of the enum and of the rows must stay the same. The
 * functions keep no state between calls.
 */
#include "character_sets.h"

#include <algorithm>

namespace teleframe {
namespace {

// Codes a national subset replaces in the Latin base set.
constexpr uint8_t kNationalPositions[13] = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D, 0x5E,
                                            0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};

// National subsets of the Latin set, in the order of G0Set.
constexpr uint16_t kNationalSubsets[12][13] = {
    // English
    {0x00A3, 0x0024, 0x0040, 0x2190, 0x00BD, 0x2192, 0x2191, 0x0023, 0x2014, 0x00BC, 0x2016, 0x00BE,
     0x00F7},
    // German
    {0x0023, 0x0024, 0x00A7, 0x00C4, 0x00D6, 0x00DC, 0x005E, 0x005F, 0x00B0, 0x00E4, 0x00F6, 0x00FC,
     0x00DF},
    // Swedish, Finnish, Hungarian
    {0x0023, 0x00A4, 0x00C9, 0x00C4, 0x00D6, 0x00C5, 0x00DC, 0x005F, 0x00E9, 0x00E4, 0x00F6, 0x00E5,
     0x00FC},
    // Italian
    {0x00A3, 0x0024, 0x00E9, 0x00B0, 0x00E7, 0x2192, 0x2191, 0x0023, 0x00F9, 0x00E0, 0x00F2, 0x00E8,
     0x00EC},
    // French
    {0x00E9, 0x00EF, 0x00E0, 0x00EB, 0x00EA, 0x00F9, 0x00EE, 0x0023, 0x00E8, 0x00E2, 0x00F4, 0x00FB,
     0x00E7},
    // Portuguese, Spanish
    {0x00E7, 0x0024, 0x00A1, 0x00E1, 0x00E9, 0x00ED, 0x00F3, 0x00FA, 0x00BF, 0x00FC, 0x00F1, 0x00E8,
     0x00E0},
    // Czech, Slovak
    {0x0023, 0x016F, 0x010D, 0x0165, 0x017E, 0x00FD, 0x00ED, 0x0159, 0x00E9, 0x00E1, 0x011B, 0x00FA,
     0x0161},
    // Polish
    {0x0023, 0x0144, 0x0105, 0x01B5, 0x015A, 0x0141, 0x0107, 0x00F3, 0x0119, 0x017C, 0x015B, 0x0142,
     0x017A},
    // Turkish
    {0x20BA, 0x011F, 0x0130, 0x015E, 0x00D6, 0x00C7, 0x00DC, 0x011E, 0x0131, 0x015F, 0x00F6, 0x00E7,
     0x00FC},
    // Serbian, Croatian, Slovenian
    {0x0023, 0x00CB, 0x010C, 0x0106, 0x017D, 0x0110, 0x0160, 0x00EB, 0x010D, 0x0107, 0x017E, 0x0111,
     0x0161},
    // Estonian
    {0x0023, 0x00F5, 0x0160, 0x00C4, 0x00D6, 0x017D, 0x00DC, 0x00D5, 0x0161, 0x00E4, 0x00F6, 0x017E,
     0x00FC},
    // Lettish, Lithuanian
    {0x0023, 0x0024, 0x0160, 0x0117, 0x0119, 0x017D, 0x010D, 0x016B, 0x0161, 0x0105, 0x0173, 0x017E,
     0x012F},
};

// Codes 0x40 to 0x7F of the Cyrillic Russian/Bulgarian set; 0x20 to 0x3F
// are the Latin ones except 0x26.
constexpr uint16_t kRussianBulgarianUpper[64] = {
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419,
    0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0416, 0x0412, 0x042C, 0x042A, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042B, 0x044E,
    0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A,
    0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436,
    0x0432, 0x044C, 0x044A, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x25A0};

constexpr uint32_t kSolidBlock = 0x25A0;

// The Latin base equals ASCII except for its last code, which is drawn as a filled block.
uint32_t latin_base(uint8_t code) { return code == 0x7F ? kSolidBlock : code; }

// The upper half comes from the table, whose last entry supplies the solid block for 0x7F; code
// 0x41 reads index 1 and gives 0x0410.
uint32_t russian_bulgarian(uint8_t code) {
  if (code >= 0x40) return kRussianBulgarianUpper[code - 0x40];
  if (code == 0x26) return 0x044B;
  return code;
}

// Greek follows the order of ISO 8859-7 from 0x40 on; its one gap (final
// capital sigma has no code point) shows the tonos capital alpha.
uint32_t greek(uint8_t code) {
  if (code == 0x7F) return kSolidBlock;
  if (code < 0x40) return code;
  if (code == 0x52) return 0x0386;
  // Code 0x41 gives 0x0391. Code 0x52 would give the unassigned 0x03A2, which is why it has to be
  // caught before this line.
  return 0x0390 + (code - 0x40);
}

}  // namespace

uint32_t g0_code_point(G0Set set, uint8_t code) {
  // The top bit is dropped, so 0xC1 is looked up as 0x41 and no later index can pass 0x7F.
  code &= 0x7F;
  if (code < 0x20) return 0x20;
  switch (set) {
    case G0Set::russian_bulgarian:
      return russian_bulgarian(code);
    case G0Set::greek:
      return greek(code);
    // The end marker has no row in the subset table and gets the plain Latin base instead of an
    // index past the end.
    case G0Set::count:
      return latin_base(code);
    default:
      break;
  }
  // Only the twelve Latin subsets get here from the named sets, giving indexes 0 to 11.
  const uint16_t *subset = kNationalSubsets[static_cast<int>(set)];
  for (int i = 0; i < 13; ++i)
    if (kNationalPositions[i] == code) return subset[i];
  // A code outside the 13 national positions is the same in each Latin set, for instance 0x41 is A
  // in all of them.
  return latin_base(code);
}

// The option selects the group and the family selects within it. A family without an entry of its
// own falls back to the last choice of its case, so failure depends on the option alone: option 0
// gives Polish for family 1, Serbian for family 4 and English for the rest.
bool choose_g0_set(uint32_t national_option, uint32_t family, G0Set *set) {
  switch (national_option) {
    case 0:
      *set = family == 1   ? G0Set::polish
             : family == 4 ? G0Set::serbian_croatian_slovenian
                           : G0Set::english;
      return true;
    case 1:
      *set = G0Set::german;
      return true;
    case 2:
      *set = family == 4 ? G0Set::estonian : G0Set::swedish_finnish_hungarian;
      return true;
    case 3:
      *set = family == 4 ? G0Set::lettish_lithuanian : G0Set::italian;
      return true;
    case 4:
      *set = family == 4 ? G0Set::russian_bulgarian : G0Set::french;
      return true;
    case 5:
      *set = family == 3   ? G0Set::serbian_croatian_slovenian
             : family == 7 ? G0Set::greek
                           : G0Set::portuguese_spanish;
      return true;
    case 6:
      *set = family == 2 ? G0Set::turkish : G0Set::czech_slovak;
      return true;
    default:
      return false;
  }
}

// Collects 14 sets of 96 codes, 1344 values, before the repeats go.
std::vector<uint32_t> all_g0_code_points() {
  std::vector<uint32_t> points;
  for (int set = 0; set < kG0SetCount; ++set)
    for (int code = 0x20; code < 0x80; ++code)
      points.push_back(g0_code_point(static_cast<G0Set>(set), static_cast<uint8_t>(code)));
  // std::unique removes only neighbouring repeats, so the values must be sorted first.
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

}  // namespace teleframe
