// Conversion of broadcast texts to UTF-8 and UTF-8 lower-casing, through ICU.
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

using Utf16 = std::vector<UChar>;

constexpr UChar kReplacement = 0xFFFD;

// ---- Character-table selector ----------------------------------------------

// Bytes of the selector that leads a broadcast text, never more than length.
uint32_t selector_size(const unsigned char *text, uint32_t length) {
  if (length == 0 || text[0] < 0x01 || text[0] > 0x1F) return 0;
  uint32_t size = (text[0] == 0x10 && length >= 2 && text[1] == 0x00) ? 3 : 1;
  return size < length ? size : length;
}

// ---- Names ICU does not know -----------------------------------------------

enum class Decoder { Icu, Iso6937 };

struct CharsetAlias {
  const char *name;      // as the broadcast text decoder passes it
  Decoder decoder;
  const char *icu_name;  // converter to open for Decoder::Icu
};

// ICU opens "GB-2312-1980" as a raw two-byte table that rejects the EUC form
// broadcasters send, so that name is mapped although it opens.
const CharsetAlias kAliases[] = {
    {"ISO 6937", Decoder::Iso6937, nullptr},
    {"ISO 6937-2", Decoder::Iso6937, nullptr},
    {"ISO 10646-1", Decoder::Icu, "UTF-16BE"},
    {"KSX1001-2004", Decoder::Icu, "windows-949"},
    {"GB-2312-1980", Decoder::Icu, "GB18030"},
    {"ISO 8859-12", Decoder::Icu, "ISO-8859-15"},
};

const CharsetAlias *find_alias(const char *name) {
  for (const CharsetAlias &alias : kAliases) {
    if (ucnv_compareNames(alias.name, name) == 0) return &alias;
  }
  return nullptr;
}

// ---- ISO/IEC 6937 (broadcast Latin table) ------------------------------------

// 0xA0 to 0xFF; 0 marks an unused position. 0xC1 to 0xCF are the
// non-spacing diacritical marks and are handled apart.
const UChar kIso6937Upper[96] = {
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AC, 0x00A5, 0x0023, 0x00A7,  // A0
    0x00A4, 0x2018, 0x201C, 0x00AB, 0x2190, 0x2191, 0x2192, 0x2193,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00D7, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00F7, 0x2019, 0x201D, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,  // B8
    0,      0,      0,      0,      0,      0,      0,      0,       // C0
    0,      0,      0,      0,      0,      0,      0,      0,       // C8
    0x2015, 0x00B9, 0x00AE, 0x00A9, 0x2122, 0x266A, 0x00AC, 0x00A6,  // D0
    0,      0,      0,      0,      0x215B, 0x215C, 0x215D, 0x215E,  // D8
    0x2126, 0x00C6, 0x0110, 0x00AA, 0x0126, 0,      0x0132, 0x013F,  // E0
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00DE, 0x0166, 0x014A, 0x0149,  // E8
    0x0138, 0x00E6, 0x0111, 0x00F0, 0x0127, 0x0131, 0x0133, 0x0140,  // F0
    0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x0167, 0x014B, 0x00AD,  // F8
};

struct Diacritic {
  UChar combining;  // follows the letter in Unicode
  UChar spacing;    // stands alone (before a blank or with nothing to carry it)
};

// 0xC1 to 0xCF. 0xC9 (umlaut) and 0xCC (underline) come from the older
// teletex set and still turn up.
const Diacritic kIso6937Diacritics[15] = {
    {0x0300, 0x0060}, {0x0301, 0x00B4}, {0x0302, 0x005E}, {0x0303, 0x007E}, {0x0304, 0x00AF},
    {0x0306, 0x02D8}, {0x0307, 0x02D9}, {0x0308, 0x00A8}, {0x0308, 0x00A8}, {0x030A, 0x02DA},
    {0x0327, 0x00B8}, {0x0332, 0x005F}, {0x030B, 0x02DD}, {0x0328, 0x02DB}, {0x030C, 0x02C7},
};

bool is_iso6937_diacritic(unsigned char byte) { return byte >= 0xC1 && byte <= 0xCF; }

// A byte that can carry a diacritic: a graphic character of either half.
bool is_iso6937_base(unsigned char byte) {
  return (byte > 0x20 && byte < 0x7F) || (byte >= 0xA0 && !is_iso6937_diacritic(byte));
}

UChar iso6937_single(unsigned char byte) {
  if (byte < 0xA0) return byte;  // ASCII and the C1 controls
  UChar mapped = kIso6937Upper[byte - 0xA0];
  return mapped ? mapped : kReplacement;
}

void append_iso6937_accented(const UNormalizer2 *nfc, UChar base, UChar combining, Utf16 &out) {
  UChar32 composed = nfc ? unorm2_composePair(nfc, base, combining) : -1;
  if (composed >= 0 && composed <= 0xFFFF) {
    out.push_back(static_cast<UChar>(composed));
  } else {
    // No precomposed letter: keep both so nothing is lost.
    out.push_back(base);
    out.push_back(combining);
  }
}

Utf16 decode_iso6937(const unsigned char *text, uint32_t length) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) nfc = nullptr;

  Utf16 out;
  out.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    unsigned char byte = text[i];
    if (!is_iso6937_diacritic(byte)) {
      out.push_back(iso6937_single(byte));
      continue;
    }
    const Diacritic &mark = kIso6937Diacritics[byte - 0xC1];
    unsigned char next = i + 1 < length ? text[i + 1] : 0;
    if (i + 1 < length && next == 0x20) {
      out.push_back(mark.spacing);
      ++i;
    } else if (i + 1 < length && is_iso6937_base(next)) {
      append_iso6937_accented(nfc, iso6937_single(next), mark.combining, out);
      ++i;
    } else {
      out.push_back(mark.spacing);
    }
  }
  return out;
}

// ---- ICU paths ---------------------------------------------------------------

bool decode_with_icu(const char *name, const char *text, int32_t length, Utf16 &out) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter *converter = ucnv_open(name, &status);
  if (U_FAILURE(status)) return false;

  // Most character sets need at most one unit per byte; ICU says when not.
  out.assign(static_cast<size_t>(length) + 1, 0);
  int32_t units = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), text, length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(units) + 1, 0);
    units = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()), text, length, &status);
  }
  ucnv_close(converter);
  if (U_FAILURE(status)) return false;
  out.resize(static_cast<size_t>(units));
  return true;
}

// A new zero-terminated UTF-8 text from the counted allocator, or null.
char *encode_utf8(const Utf16 &wide) {
  if (wide.empty()) return static_cast<char *>(pemu_mem_calloc(1));
  UErrorCode status = U_ZERO_ERROR;
  int32_t bytes = 0;
  u_strToUTF8(nullptr, 0, &bytes, wide.data(), static_cast<int32_t>(wide.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return nullptr;

  auto *utf8 = static_cast<char *>(pemu_mem_calloc(static_cast<size_t>(bytes) + 1));
  if (!utf8) return nullptr;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8, bytes + 1, nullptr, wide.data(), static_cast<int32_t>(wide.size()), &status);
  if (U_FAILURE(status)) {
    pemu_mem_free(utf8);
    return nullptr;
  }
  return utf8;
}

bool decode_to_utf16(const char *charset, const char *text, uint32_t length, Utf16 &wide) {
  const char *name = charset ? charset : "UTF8";
  const CharsetAlias *alias = find_alias(name);
  if (alias && alias->decoder == Decoder::Iso6937) {
    wide = decode_iso6937(reinterpret_cast<const unsigned char *>(text), length);
    return true;
  }
  if (alias) name = alias->icu_name;
  return decode_with_icu(name, text, static_cast<int32_t>(length), wide);
}

// ---- Lower-casing --------------------------------------------------------------

// Work buffers of pemu_utf8_to_lower, one set per thread; released with
// the thread.
struct LowerCaseBuffers {
  Utf16 decoded = Utf16(512);
  Utf16 lowered = Utf16(512);
  std::vector<char> output = std::vector<char>(512);
};

thread_local LowerCaseBuffers t_lower_case;

// Runs step into buffer, enlarging it to what ICU asks for (plus room for a
// terminator) and running it again when it was too small.
template <typename Buffer, typename Step>
int32_t run_growing(Buffer &buffer, Step step, UErrorCode &status) {
  status = U_ZERO_ERROR;
  int32_t needed = step(buffer.data(), static_cast<int32_t>(buffer.size()), status);
  if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
    buffer.resize(static_cast<size_t>(needed) + 1);
    status = U_ZERO_ERROR;
    needed = step(buffer.data(), static_cast<int32_t>(buffer.size()), status);
  }
  return needed;
}

}  // namespace

extern "C" {

PEMU_API int pemu_string_to_utf8(const char *charset, const char *text, uint32_t length, char **out) {
  if (!out) return 1;
  *out = nullptr;
  if (!text || length > static_cast<uint32_t>(INT32_MAX)) return 1;

  uint32_t skip = selector_size(reinterpret_cast<const unsigned char *>(text), length);
  try {
    Utf16 wide;
    if (!decode_to_utf16(charset, text + skip, length - skip, wide)) return 1;
    *out = encode_utf8(wide);
  } catch (const std::bad_alloc &) {
    return 1;
  }
  return *out ? 0 : 1;
}

PEMU_API int pemu_utf8_to_lower(const char *text, uint32_t length, char **out, uint32_t *out_length) {
  if (!text || !out || !out_length || length > static_cast<uint32_t>(INT32_MAX)) return 1;
  LowerCaseBuffers &work = t_lower_case;
  UErrorCode status = U_ZERO_ERROR;
  try {
    int32_t decoded_units = run_growing(
        work.decoded,
        [&](UChar *buffer, int32_t capacity, UErrorCode &error) {
          int32_t units = 0;
          u_strFromUTF8WithSub(buffer, capacity, &units, text, static_cast<int32_t>(length), kReplacement,
                               nullptr, &error);
          return units;
        },
        status);
    if (U_FAILURE(status)) return 1;

    int32_t lowered_units = run_growing(
        work.lowered,
        [&](UChar *buffer, int32_t capacity, UErrorCode &error) {
          return u_strToLower(buffer, capacity, work.decoded.data(), decoded_units, nullptr, &error);
        },
        status);
    if (U_FAILURE(status)) return 1;

    int32_t bytes = run_growing(
        work.output,
        [&](char *buffer, int32_t capacity, UErrorCode &error) {
          int32_t written = 0;
          u_strToUTF8(buffer, capacity, &written, work.lowered.data(), lowered_units, &error);
          return written;
        },
        status);
    if (U_FAILURE(status)) return 1;
    if (static_cast<size_t>(bytes) >= work.output.size()) work.output.resize(static_cast<size_t>(bytes) + 1);
    work.output[static_cast<size_t>(bytes)] = '\0';
    *out = work.output.data();
    *out_length = static_cast<uint32_t>(bytes);
  } catch (const std::bad_alloc &) {
    return 1;
  }
  return 0;
}

}  // extern "C"
