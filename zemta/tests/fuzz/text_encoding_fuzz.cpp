// Feeds broadcast-style texts to the character-set conversion, the
// lower-casing and the Base64/Base16 decoders. The first byte picks the
// character set; the rest is the text. Every converted text must be valid
// UTF-8 of exactly the reported length.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

// The first input byte selects an entry by remainder: with 20 entries, byte 41 gives index 1, "ISO
// 6937". Adding or reordering entries changes what saved inputs exercise. The null entry covers a
// text without a named character set.
const char *const kCharsets[] = {
    nullptr,       "ISO 6937",     "ISO 8859-1",   "ISO 8859-2",   "ISO 8859-5",  "ISO 8859-6",
    "ISO 8859-7",  "ISO 8859-8",   "ISO 8859-9",   "ISO 8859-10",  "ISO 8859-11", "ISO 8859-12",
    "ISO 8859-13", "ISO 8859-14",  "ISO 8859-15",  "ISO 10646-1",  "KSX1001-2004", "GB-2312-1980",
    "UTF16-BE",    "UTF-8",
};

// Lead bytes and continuation bytes fit together (no deeper checks).
bool valid_utf8(const unsigned char *s, size_t n) {
  // Stands on the lead byte of a sequence at the top of each round.
  size_t i = 0;
  while (i < n) {
    unsigned char lead = s[i];
    size_t extra;
    if (lead < 0x80) extra = 0;
    else if ((lead & 0xE0) == 0xC0) extra = 1;
    else if ((lead & 0xF0) == 0xE0) extra = 2;
    else if ((lead & 0xF8) == 0xF0) extra = 3;
    else return false;
    // The lead and its continuation bytes need extra + 1 bytes. With two bytes left and extra
    // equal to 2, the sequence is cut off and the text is refused before the loop below could read
    // past n.
    if (n - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// Aborts so that the fuzzer records the input; unlike assert, it also works when NDEBUG is
// defined.
void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const char *charset = kCharsets[data[0] % (sizeof kCharsets / sizeof kCharsets[0])];
  std::vector<char> text(data + 1, data + size);  // exact size: reads past it show
  uint32_t length = static_cast<uint32_t>(text.size());

  char *utf8 = nullptr;
  if (pemu_string_to_utf8(charset, text.data(), length, &utf8) == 0) {
    check(utf8 != nullptr);
    size_t bytes = std::strlen(utf8);
    check(valid_utf8(reinterpret_cast<unsigned char *>(utf8), bytes));
    char *lowered = nullptr;
    uint32_t lowered_length = 0;
    // Text that the conversion accepted must also be accepted by the lower-casing, and the length
    // it reports must match its terminator.
    check(pemu_utf8_to_lower(utf8, static_cast<uint32_t>(bytes), &lowered, &lowered_length) == 0);
    check(std::strlen(lowered) == lowered_length);
    pemu_mem_free(utf8);
  } else {
    // A failed conversion must leave nothing for the caller to free.
    check(utf8 == nullptr);
  }

  // The raw bytes need not be UTF-8, so either result is accepted here.
  char *lowered = nullptr;
  uint32_t lowered_length = 0;
  pemu_utf8_to_lower(text.data(), length, &lowered, &lowered_length);

  // The Base64 decoders take terminated text, so an embedded zero byte ends their input early. The
  // sizes below therefore come from strlen and not from length.
  std::string terminated(text.begin(), text.end());
  const char *zero_terminated = terminated.c_str();
  // Four characters decode to three bytes, so 8 characters get 6 bytes plus 1; the extra byte
  // keeps the buffer from being empty.
  std::vector<uint8_t> decoded(std::strlen(zero_terminated) * 3 / 4 + 1);
  uint32_t decoded_length = 0;
  int whole = pemu_base64_decode(zero_terminated, decoded.data(), &decoded_length);
  // About half the full size, 4 bytes for a decoded buffer of 7, so longer texts run into the
  // bound.
  std::vector<uint8_t> small(decoded.size() / 2 + 1);
  uint32_t small_length = 0;
  int bounded = pemu_base64_decode_n(zero_terminated, small.data(), static_cast<uint32_t>(small.size()),
                                     &small_length);
  // A return of 1 is success. If the text fitted the small buffer, the unbounded decoder must
  // agree on success and length; a bounded failure proves nothing, as the buffer may just have
  // been too small.
  if (bounded == 1) check(whole == 1 && small_length == decoded_length);

  uint8_t *hex = nullptr;
  uint32_t hex_length = 0;
  if (pemu_base16_decode(text.data(), length, &hex, &hex_length) == 0) {
    check(hex_length == length / 2);
    pemu_mem_free(hex);
  }
  return 0;
}
