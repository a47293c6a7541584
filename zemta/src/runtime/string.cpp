// Helpers for zero-terminated byte strings.
#include <cstring>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

int fold_upper(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? byte - ('a' - 'A') : byte;
}

// Blanks, controls, DEL and every byte of a multi-byte UTF-8 character.
bool is_trimmed(unsigned char byte) { return byte <= 0x20 || byte == 0x7F || byte >= 0x80; }

}  // namespace

extern "C" {

// The copy comes from the counted allocator, so pemu_mem_free must release it; when the allocation
// fails, *out is null.
PEMU_API int pemu_string_duplicate(char **out, const char *text) {
  if (!out || !text) return 1;
  size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(pemu_mem_calloc(size));
  *out = copy;
  if (!copy) return 1;
  std::memcpy(copy, text, size);
  return 0;
}

PEMU_API int pemu_string_ncasecmp(const char *a, const char *b, uint32_t n) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  for (uint32_t i = 0; i < n; ++i) {
    auto byte_a = static_cast<unsigned char>(a[i]);
    if (byte_a == 0) return 0;
    // The end of b needs no test of its own: its zero never equals the folded non-zero byte_a, so
    // the loop returns before reading past it.
    int difference = fold_upper(byte_a) - fold_upper(static_cast<unsigned char>(b[i]));
    if (difference != 0) return difference;
  }
  return 0;
}

// The position counts from the beginning of text, not from start: ',' in "a,b,c" from 2 gives 3. A
// miss leaves 0, so only the return value tells it from a hit at 0.
PEMU_API int pemu_string_index_of(char byte, const char *text, uint32_t start, uint32_t *position) {
  if (!position) return 1;
  *position = 0;
  if (!text) return 1;
  size_t length = std::strlen(text);
  if (start >= length) return 1;
  const void *found = std::memchr(text + start, byte, length - start);
  if (!found) return 1;
  *position = static_cast<uint32_t>(static_cast<const char *>(found) - text);
  return 0;
}

PEMU_API int pemu_string_trim(char *text) {
  if (!text) return 1;
  size_t end = std::strlen(text);
  size_t begin = 0;
  while (begin < end && is_trimmed(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && is_trimmed(static_cast<unsigned char>(text[end - 1]))) --end;
  // Source and target may overlap, hence memmove; if every byte is trimmed, begin equals end and
  // the text becomes empty.
  std::memmove(text, text + begin, end - begin);
  text[end - begin] = '\0';
  return 0;
}

PEMU_API int pemu_string_substring(char *buffer, const char *text, uint32_t start, uint32_t end) {
  if (!buffer) return 1;
  if (!text || end < start) {
    buffer[0] = '\0';
    return 1;
  }
  // end is exclusive: 2 to 5 of "abcdef" gives "cde", and buffer needs room for those 3 bytes plus
  // the terminator.
  std::memmove(buffer, text + start, end - start);
  buffer[end - start] = '\0';
  return 0;
}

PEMU_API int pemu_string_replace_str_str(char *text, uint32_t length, const char *find,
                                         const char *replacement) {
  if (!text || !find || find[0] == '\0') return 1;
  size_t find_length = std::strlen(find);
  size_t replacement_length = replacement ? std::strlen(replacement) : 0;
  // The edit is done in place, so the text may only keep its length or shrink.
  if (replacement_length > find_length) return 1;

  size_t text_length = std::strlen(text);
  size_t window_end = length < text_length ? length : text_length;
  size_t shrink = find_length - replacement_length;
  size_t at = 0;
  while (at + find_length <= window_end) {
    if (std::memcmp(text + at, find, find_length) != 0) {
      ++at;
      continue;
    }
    if (replacement_length) std::memcpy(text + at, replacement, replacement_length);
    if (shrink) {
      // The tail, terminator included, closes the gap.
      char *tail = text + at + find_length;
      std::memmove(text + at + replacement_length, tail, text_length - (at + find_length) + 1);
      text_length -= shrink;
      // The window shrinks too, or bytes that began beyond length would slide into it and be
      // replaced.
      window_end -= shrink;
    }
    // Stepping over the replacement keeps it from matching again: "ab" to "b" turns "aab" into
    // "ab" and stops there.
    at += replacement_length;
  }
  return 0;
}

// Adjacent delimiters give empty tokens: "a,,b" cut at "," yields "a", "", "b", then null.
PEMU_API char *pemu_strsep(char **text, const char *delimiters) {
  if (!text || !*text) return nullptr;
  char *token = *text;
  char *cut = delimiters ? std::strpbrk(token, delimiters) : nullptr;
  if (cut) {
    *cut = '\0';
    *text = cut + 1;
  } else {
    *text = nullptr;
  }
  return token;
}

// The position is that of the colon, so it equals the length of whatever precedes the separator.
PEMU_API int pemu_string_find_scheme_separator(const char *text, uint32_t *position) {
  if (!text || !position) return 1;
  const char *found = std::strstr(text, "://");
  if (!found) return 1;
  *position = static_cast<uint32_t>(found - text);
  return 0;
}

}  // extern "C"
