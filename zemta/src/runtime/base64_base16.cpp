// Base64 (RFC 4648 alphabet with "=" padding) and Base16 codings.
#include <cstring>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

// Converts bytes to Base64 text and back, and Base16 text to bytes. Encoding goes through
// encode_group, three bytes at a time. Both Base64 decoders share decode_base64, which counts the
// usable characters first, so the result's size is known before any decoded byte is written. Most
// return codes differ by function: the Base64 decoders give 1 for success, while
// pemu_base16_decode gives 0.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 character, or -1 for a byte outside the alphabet.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Missing bytes count as zero and their characters become "=". The single byte 0x4D gives 0x4D >>
// 2 = 19, "T", then (0x4D & 3) << 4 = 16, "Q", so the text is "TQ==".
void encode_group(const uint8_t *bytes, uint32_t count, char *out) {
  uint8_t b1 = bytes[0];
  uint8_t b2 = count > 1 ? bytes[1] : 0;
  uint8_t b3 = count > 2 ? bytes[2] : 0;
  out[0] = kAlphabet[b1 >> 2];
  out[1] = kAlphabet[((b1 & 0x03) << 4) | (b2 >> 4)];
  out[2] = count > 1 ? kAlphabet[((b2 & 0x0F) << 2) | (b3 >> 6)] : '=';
  out[3] = count > 2 ? kAlphabet[b3 & 0x3F] : '=';
}

// Characters of the alphabet before the first "="; others are skipped.
size_t count_base64_characters(const char *text) {
  // Must skip and stop exactly as decode_base64_into does, because the room needed is worked out
  // from this count.
  size_t count = 0;
  for (const char *p = text; *p && *p != '='; ++p) {
    if (base64_value(static_cast<unsigned char>(*p)) >= 0) ++count;
  }
  return count;
}

// Writes the decoded bytes of text into buffer, which has room for them.
size_t decode_base64_into(const char *text, uint8_t *buffer) {
  size_t written = 0;
  uint32_t bits = 0;
  int pending = 0;
  for (const char *p = text; *p && *p != '='; ++p) {
    int value = base64_value(static_cast<unsigned char>(*p));
    if (value < 0) continue;
    // bits gathers 6 bits per character and gives up a byte once 8 are there. For "TQ", 19 and 16
    // make 1232 with 12 bits pending; 1232 >> 4 is 77, or 0x4D, and the 4 bits left over are never
    // written.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    pending += 6;
    if (pending >= 8) {
      pending -= 8;
      buffer[written++] = static_cast<uint8_t>(bits >> pending);
      bits &= (1u << pending) - 1;
    }
  }
  return written;
}

enum class DecodeResult { Ok, Malformed, TooSmall };

DecodeResult decode_base64(const char *text, uint8_t *buffer, size_t capacity, uint32_t *length) {
  size_t characters = count_base64_characters(text);
  // A lone character in the last group carries 6 bits: not one whole byte.
  if (characters % 4 == 1) {
    *length = 0;
    if (capacity > 0) buffer[0] = 0;
    return DecodeResult::Malformed;
  }
  // A last group of 2 or 3 characters yields 1 or 2 bytes: 6 characters give 3 + 1 = 4.
  size_t bytes = characters / 4 * 3 + (characters % 4 ? characters % 4 - 1 : 0);
  // Equality fails too, because a zero byte follows the data: 3 decoded bytes need a capacity of
  // 4. The length reported is the size without that zero, or 0 if it does not fit 32 bits.
  if (bytes >= capacity || bytes > UINT32_MAX) {
    *length = bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
    if (capacity > 0) buffer[0] = 0;
    return DecodeResult::TooSmall;
  }
  size_t written = decode_base64_into(text, buffer);
  buffer[written] = 0;
  *length = static_cast<uint32_t>(written);
  return DecodeResult::Ok;
}

}  // namespace

extern "C" {

PEMU_API int pemu_base64_encode_block(const uint8_t *bytes, char *out, uint32_t count) {
  if (!bytes || !out || count < 1 || count > 3) return 0;
  encode_group(bytes, count, out);
  return 1;
}

// Appends at buffer + *length and advances *length by 4 per group, so the caller must set it
// beforehand. No terminating zero is written. Empty input returns 0, like success.
PEMU_API int pemu_base64_encode_array(const uint8_t *bytes, uint32_t count, char *buffer,
                                      uint32_t *length) {
  if (!bytes || count == 0) return 0;
  if (!buffer || !length) return 1;
  for (uint32_t done = 0; done < count; done += 3) {
    uint32_t group = count - done < 3 ? count - done : 3;
    encode_group(bytes + done, group, buffer + *length);
    *length += 4;
  }
  return 0;
}

PEMU_API int pemu_base64_decode(const char *text, uint8_t *buffer, uint32_t *length) {
  if (!buffer || !length) return 0;
  if (!text) {
    buffer[0] = 0;
    *length = 0;
    return 0;
  }
  // The caller promised room for strlen(text) * 3 / 4 + 1 bytes.
  return decode_base64(text, buffer, SIZE_MAX, length) == DecodeResult::Ok ? 1 : 0;
}

PEMU_API int pemu_base64_decode_n(const char *text, uint8_t *buffer, uint32_t capacity,
                                  uint32_t *length) {
  uint32_t ignored = 0;
  if (!length) length = &ignored;
  *length = 0;
  // A null buffer is treated as having no room, so nothing is written through it, yet the needed
  // length is still reported for well-formed text.
  if (!buffer) capacity = 0;
  if (!text) {
    if (capacity > 0) buffer[0] = 0;
    return 0;
  }
  return decode_base64(text, buffer, capacity, length) == DecodeResult::Ok ? 1 : 0;
}

// All digits are checked before memory is taken, so bad text leaves the outputs untouched. On
// success the caller owns the block.
PEMU_API int pemu_base16_decode(const char *text, uint32_t length, uint8_t **out, uint32_t *out_length) {
  if (!text || !out || !out_length || length % 2 != 0) return 1;
  for (uint32_t i = 0; i < length; ++i) {
    if (hex_value(static_cast<unsigned char>(text[i])) < 0) return 1;
  }
  uint32_t bytes = length / 2;
  // The extra byte stays zero after the data, and also means that empty text still asks for one
  // byte.
  auto *decoded = static_cast<uint8_t *>(pemu_mem_calloc(static_cast<size_t>(bytes) + 1));
  if (!decoded) return 1;
  for (uint32_t i = 0; i < bytes; ++i) {
    int high = hex_value(static_cast<unsigned char>(text[2 * i]));
    int low = hex_value(static_cast<unsigned char>(text[2 * i + 1]));
    decoded[i] = static_cast<uint8_t>((high << 4) | low);
  }
  *out = decoded;
  *out_length = bytes;
  return 0;
}

}  // extern "C"
