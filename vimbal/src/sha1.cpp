/*
 * Computes SHA-1 digests and, on top of them, a keyed HMAC-SHA1 signature as Base64 text. sha1
 * feeds whole 64-byte blocks into a five-word state, lets sha1PadMessage handle the remainder, and
 * writes the state out in big-endian order. hmacSha1Base64 runs sha1 once over the padded key and
 * message, and again over the padded key and that first digest.
 */
#include "sha1.h"

#include <zemta/pemu_runtime.h>
#include <zemta/pemu_string.h>

#include <cstring>
#include <new>

namespace vimbal_internal {
namespace {

const size_t kBlockSize = 64;

// The count must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined.
uint32_t rotateLeft(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

uint32_t readBigEndian(const uint8_t *bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

void writeBigEndian(uint32_t value, uint8_t *bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

void sha1ProcessBlock(uint32_t state[5], const uint8_t *block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = readBigEndian(block + 4 * i);
  // Each word depends on earlier ones, w[16] on w[13], w[8], w[2] and w[0], so they are filled in
  // ascending order.
  for (int i = 16; i < 80; ++i) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotateLeft(b, 30);
    b = a;
    a = next;
  }
  // The result is added to the old state, not stored over it, which chains each block to those
  // before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// The tail of the message with 0x80, zeros and the bit length: one block, or
// two when more than 55 bytes of the last block are taken.
void sha1PadMessage(uint32_t state[5], const uint8_t *tail, size_t tailLength, uint64_t totalLength) {
  // The tail must be shorter than 64 bytes. The buffer starts as zeros, so the gap between the
  // 0x80 byte and the length needs no filling.
  uint8_t blocks[2 * kBlockSize] = {};
  std::memcpy(blocks, tail, tailLength);
  blocks[tailLength] = 0x80;
  // 55 bytes, the marker and the 8-byte length fill 64 exactly. A 56-byte tail needs 128, with its
  // length in bytes 120 to 127.
  const size_t used = tailLength > 55 ? 2 * kBlockSize : kBlockSize;
  const uint64_t bits = totalLength * 8;
  writeBigEndian(static_cast<uint32_t>(bits >> 32), blocks + used - 8);
  writeBigEndian(static_cast<uint32_t>(bits), blocks + used - 4);
  for (size_t offset = 0; offset < used; offset += kBlockSize) sha1ProcessBlock(state, blocks + offset);
}

}  // namespace

void sha1(const uint8_t *data, size_t length, uint8_t digest[20]) {
  uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  size_t offset = 0;
  // The offset never passes length, so the subtraction can't wrap. For 130 bytes, two blocks are
  // processed here and 2 bytes remain as the tail.
  for (; length - offset >= kBlockSize; offset += kBlockSize) sha1ProcessBlock(state, data + offset);
  sha1PadMessage(state, data + offset, length - offset, length);
  for (int i = 0; i < 5; ++i) writeBigEndian(state[i], digest + 4 * i);
}

std::string hmacSha1Base64(const std::string &key, const std::string &message) {
  // A key of up to 64 bytes is copied and zero-filled; a longer one is replaced by its 20-byte
  // digest followed by 44 zeros.
  uint8_t block[kBlockSize] = {};
  if (key.size() > kBlockSize)
    sha1(reinterpret_cast<const uint8_t *>(key.data()), key.size(), block);
  else
    std::memcpy(block, key.data(), key.size());

  uint8_t *inner = static_cast<uint8_t *>(pemu_mem_calloc(message.size() + kBlockSize));
  if (inner == nullptr) throw std::bad_alloc();
  for (size_t i = 0; i < kBlockSize; ++i) inner[i] = block[i] ^ 0x36;
  std::memcpy(inner + kBlockSize, message.data(), message.size());
  uint8_t outer[kBlockSize + 20];
  // The first digest is written straight behind the space for the outer key pad, so outer is ready
  // to be hashed as one 84-byte message.
  sha1(inner, message.size() + kBlockSize, outer + kBlockSize);
  pemu_mem_free(inner);

  for (size_t i = 0; i < kBlockSize; ++i) outer[i] = block[i] ^ 0x5C;
  uint8_t digest[20];
  sha1(outer, sizeof outer, digest);

  // 20 bytes encode to 28 characters, padding included. The string is built from the reported
  // length and needs no terminator.
  char text[28];
  uint32_t length = 0;
  pemu_base64_encode_array(digest, sizeof digest, text, &length);
  return std::string(text, length);
}

}  // namespace vimbal_internal
