/*
 * Checks the base64 encoder, both base64 decoders and the base16 decoder against fixed texts, and
 * base64 also by round trip. Buffers are filled with a marker value beforehand, so a missing
 * terminator or a write outside the allowed range shows. The base64 calls return 1 for success,
 * while base16 decoding returns 0 for it. The base64 functions write into the caller's buffer;
 * base16 decoding allocates its result, which the test frees.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

const uint8_t kAbc[] = {'a', 'b', 'c'};

std::string encode(const std::string &bytes) {
  // Four characters per whole group plus room for a partial one and some to spare: 20 bytes give 6
  // * 4 + 8 = 32, of which 28 are used.
  std::vector<char> buffer(bytes.size() / 3 * 4 + 8, '#');
  // The encoder appends at this position, so it must start at 0.
  uint32_t length = 0;
  pemu_base64_encode_array(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                           buffer.data(), &length);
  return std::string(buffer.data(), length);
}

TEST(Base64Encode, BlocksPadToFourCharacters) {
  // A block writes four characters; the fifth byte stays zero and ends the string for the
  // comparisons.
  char out[5] = {};
  EXPECT_EQ(1, pemu_base64_encode_block(kAbc, out, 3));
  EXPECT_STREQ("YWJj", out);
  EXPECT_EQ(1, pemu_base64_encode_block(kAbc, out, 2));
  EXPECT_STREQ("YWI=", out);
  EXPECT_EQ(1, pemu_base64_encode_block(kAbc, out, 1));
  EXPECT_STREQ("YQ==", out);
  // Fills the buffer exactly, so any write by the refused counts 0 and 4 would show.
  std::strcpy(out, "keep");
  EXPECT_EQ(0, pemu_base64_encode_block(kAbc, out, 0));
  EXPECT_EQ(0, pemu_base64_encode_block(kAbc, out, 4));
  EXPECT_STREQ("keep", out);
}

TEST(Base64Encode, ArrayAppendsAtLengthWithoutTerminator) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  std::memcpy(buffer, "OK", 2);
  uint32_t length = 2;
  pemu_base64_encode_array(kAbc, 3, buffer, &length);
  EXPECT_EQ(6u, length);
  // Writing starts at index 2 and ends at 2 + 4 = 6, where the marker must still stand.
  EXPECT_EQ("OKYWJj#", std::string(buffer, 7));

  // Null input and a count of zero append nothing and leave the length at 6.
  pemu_base64_encode_array(nullptr, 3, buffer, &length);
  pemu_base64_encode_array(kAbc, 0, buffer, &length);
  EXPECT_EQ(6u, length);

  // A SHA-1 digest (of "abc") as an OAuth signature carries it.
  const std::string digest("\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20);
  EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", encode(digest));
  EXPECT_EQ("", encode(""));
  // The bits 111111 111110 1111(00) are the values 63, 62 and 60, which covers both characters
  // outside letters and digits.
  EXPECT_EQ("/+8=", encode("\xff\xef"));
}

TEST(Base64Decode, PaddingAndSkippedBytes) {
  const struct {
    const char *text;
    int result;
    std::string bytes;
  } cases[] = {
      {"YWJj", 1, "abc"},
      {"YW=", 1, "a"},
      {"YQ==", 1, "a"},
      {"YWI=", 1, "ab"},
      {"YWI", 1, "ab"},
      {"YWJjZ=", 0, ""},     // a lone character in the last group
      {"YWJjZ", 0, ""},
      {"", 1, ""},
      {"====", 1, ""},
      {" YW\r\nJj\t", 1, "abc"},
      {"Y\xC3\xA9WJj", 1, "abc"},  // bytes from 0x80 up are skipped
      {"YW=Jj", 1, "a"},           // decoding stops at "="
      {"qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", 1,
       std::string("\xa9\x99\x3e\x36\x47\x06\x81\x6a\xba\x3e\x25\x71\x78\x50\xc2\x6c\x9c\xd0\xd8\x9d", 20)},
  };
  for (const auto &c : cases) {
    // Exact room for the result and its terminator: "YWJj" gives 4 * 3 / 4 + 1 = 4. The filler is
    // not zero, so the terminator check below proves a write.
    std::vector<uint8_t> buffer(std::strlen(c.text) * 3 / 4 + 1, 0xEE);
    // A value no case expects, so a length left unset on failure is noticed.
    uint32_t length = 77;
    EXPECT_EQ(c.result, pemu_base64_decode(c.text, buffer.data(), &length)) << c.text;
    EXPECT_EQ(c.bytes.size(), length) << c.text;
    EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char *>(buffer.data()), length)) << c.text;
    EXPECT_EQ(0, buffer[length]) << c.text;
  }

  uint8_t buffer[4] = {0xEE};
  uint32_t length = 5;
  EXPECT_EQ(0, pemu_base64_decode(nullptr, buffer, &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, buffer[0]);
}

TEST(Base64Decode, BoundedFormNeverPassesCapacity) {
  uint8_t buffer[8];
  uint32_t length = 0;

  std::memset(buffer, 0xEE, sizeof buffer);
  // Capacity 4 is the smallest that works: three bytes and the terminator.
  EXPECT_EQ(1, pemu_base64_decode_n("YWJj", buffer, 4, &length));
  EXPECT_EQ(3u, length);
  EXPECT_STREQ("abc", reinterpret_cast<char *>(buffer));

  // No room for the terminator: nothing decoded, the needed size reported.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(0, pemu_base64_decode_n("YWJj", buffer, 3, &length));
  EXPECT_EQ(3u, length);
  EXPECT_EQ(0, buffer[0]);
  // This byte lies just past the stated capacity and must keep its filler.
  EXPECT_EQ(0xEE, buffer[3]);

  // A null buffer of capacity 0 still reports the size, so a caller can ask first and allocate
  // after.
  EXPECT_EQ(0, pemu_base64_decode_n("YWJj", nullptr, 0, &length));
  EXPECT_EQ(3u, length);
  // Malformed text reports 0 instead of a size, which tells it apart from a buffer that is too
  // small.
  EXPECT_EQ(0, pemu_base64_decode_n("YWJjZ", buffer, 8, &length));
  EXPECT_EQ(0u, length);
  EXPECT_EQ(0, pemu_base64_decode_n(nullptr, buffer, 8, &length));
  EXPECT_EQ(0u, length);

  // Exact fit on the heap, so a write past the end shows under ASan.
  std::vector<uint8_t> exact(21);
  // 28 characters with one "=" hold 20 bytes, and the terminator makes 21.
  EXPECT_EQ(1, pemu_base64_decode_n("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", exact.data(), 21, &length));
  EXPECT_EQ(20u, length);
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The sizes 0, 37, 74 up to 222 leave remainders 0, 1 and 2 when divided by 3, so each kind of
  // padding occurs.
  for (size_t size = 0; size <= bytes.size(); size += 37) {
    // Taken from the end, so every part that is not empty includes the highest byte values.
    std::string part = bytes.substr(bytes.size() - size);
    std::string text = encode(part);
    EXPECT_EQ((size + 2) / 3 * 4, text.size());
    std::vector<uint8_t> buffer(text.size() * 3 / 4 + 1);
    uint32_t length = 0;
    ASSERT_EQ(1, pemu_base64_decode(text.c_str(), buffer.data(), &length)) << size;
    EXPECT_EQ(part, std::string(reinterpret_cast<char *>(buffer.data()), length));
  }
}

TEST(Base16Decode, PairsOfDigitsEitherCase) {
  uint8_t *bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(0, pemu_base16_decode("0aFF", 4, &bytes, &length));
  ASSERT_EQ(2u, length);
  EXPECT_EQ(0x0A, bytes[0]);
  EXPECT_EQ(0xFF, bytes[1]);
  pemu_mem_free(bytes);

  ASSERT_EQ(0, pemu_base16_decode("00Ab9c7F", 8, &bytes, &length));
  // The length is given explicitly because the first byte is zero and would end a C string.
  EXPECT_EQ(std::string("\x00\xAB\x9C\x7F", 4), std::string(reinterpret_cast<char *>(bytes), length));
  pemu_mem_free(bytes);

  ASSERT_EQ(0, pemu_base16_decode("0aFFzz", 4, &bytes, &length));  // only length digits are read
  EXPECT_EQ(2u, length);
  pemu_mem_free(bytes);

  ASSERT_EQ(0, pemu_base16_decode("", 0, &bytes, &length));
  EXPECT_EQ(0u, length);
  pemu_mem_free(bytes);

  const struct {
    const char *text;
    uint32_t length;
  } failures[] = {{"0g", 2}, {"abc", 3}, {"0 ", 2}, {"-1", 2}, {"0x", 2}};
  for (const auto &f : failures) {
    // Reset each time, so the check below shows that a failed decode hands out no array.
    bytes = nullptr;
    EXPECT_EQ(1, pemu_base16_decode(f.text, f.length, &bytes, &length)) << f.text;
    EXPECT_EQ(nullptr, bytes) << f.text;
  }
}

}  // namespace
