/*
 * Checks sha1 and hmacSha1Base64 in two ways: against fixed expected digests and against OpenSSL
 * run on the same input. The helpers bring both sides to one text form, hex for plain digests and
 * Base64 for HMACs, so a mismatch prints readably. Lengths are chosen around the 64-byte SHA-1
 * block, where padding and key handling change path. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>
#include <string>

#include "sha1.h"

using vimbal_internal::hmacSha1Base64;
using vimbal_internal::sha1;

namespace {

std::string hex(const uint8_t *bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string sha1Hex(const std::string &message) {
  uint8_t digest[20];
  sha1(reinterpret_cast<const uint8_t *>(message.data()), message.size(), digest);
  return hex(digest, 20);
}

std::string opensslHmacBase64(const std::string &key, const std::string &message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(message.data()),
       message.size(), digest, &length);
  unsigned char text[64];
  // EVP_EncodeBlock also writes a closing NUL that its return value leaves out. A 20-byte digest
  // gives 28 characters plus the NUL, so 29 bytes of the buffer are used.
  const int written = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char *>(text), static_cast<size_t>(written));
}

std::string base64OfHex(const std::string &digits) {
  unsigned char bytes[20];
  // Needs 40 hex digits, two for each byte: "effc..." gives 239, then 252. A shorter string makes
  // substr or stoi throw.
  for (size_t i = 0; i < 20; ++i) bytes[i] = static_cast<unsigned char>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
  unsigned char text[32];
  const int written = EVP_EncodeBlock(text, bytes, 20);
  return std::string(reinterpret_cast<char *>(text), static_cast<size_t>(written));
}

}  // namespace

TEST(Sha1Test, FipsVectors) {
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", sha1Hex("abc"));
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", sha1Hex(""));
  EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
            sha1Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", sha1Hex(std::string(1000000, 'a')));
}

TEST(Sha1Test, Rfc2202VectorsInBase64) {
  EXPECT_EQ("thcxhlUFcmTii8C2+zeMjvFGvgA=", hmacSha1Base64(std::string(20, '\x0b'), "Hi There"));
  struct Case {
    std::string key, message, digestHex;
  };
  std::string counting;
  // Builds the 25-byte key 0x01, 0x02, up to 0x19.
  for (char c = 1; c <= 25; ++c) counting += c;
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {counting, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case &c : cases) EXPECT_EQ(base64OfHex(c.digestHex), hmacSha1Base64(c.key, c.message)) << c.message;
}

TEST(Sha1Test, RandomPairsMatchOpenssl) {
  std::mt19937 generator(20261214);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> keyLength(0, 130), messageLength(0, 300);
  // A key of 64 bytes fills the block exactly, while one of 65 must be hashed down first. The
  // empty key is padded with zeros only.
  const size_t edgeKeys[] = {0, 64, 65};
  const size_t edgeMessages[] = {55, 56, 64};
  auto randomText = [&](size_t length) {
    std::string text(length, '\0');
    for (char &c : text) c = static_cast<char>(byte(generator));
    return text;
  };
  for (int i = 0; i < 1000; ++i) {
    // The first nine rounds pair each edge key with each edge message: i = 5 gives key 65 and
    // message 56. Later rounds draw both lengths at random.
    const size_t k = i < 9 ? edgeKeys[i % 3] : keyLength(generator);
    const size_t m = i < 9 ? edgeMessages[i / 3] : messageLength(generator);
    const std::string key = randomText(k), message = randomText(m);
    ASSERT_EQ(opensslHmacBase64(key, message), hmacSha1Base64(key, message)) << "key " << k << " message " << m;
  }
}

TEST(Sha1Test, PaddingEdgesMatchOpenssl) {
  // Padding adds at least nine bytes, a marker and an 8-byte length. So 55 bytes still fit one
  // block (55 + 9 = 64) and 56 need a second; 119 and 120 are the same edge one block later.
  for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128}) {
    const std::string message(length, 'x');
    uint8_t ours[20];
    unsigned char theirs[EVP_MAX_MD_SIZE];
    unsigned int theirLength = 0;
    sha1(reinterpret_cast<const uint8_t *>(message.data()), message.size(), ours);
    EVP_Digest(message.data(), message.size(), theirs, &theirLength, EVP_sha1(), nullptr);
    EXPECT_EQ(hex(theirs, theirLength), hex(ours, 20)) << length;
  }
}
