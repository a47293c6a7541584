/*
 * Checks conversion of charset-tagged text to UTF-8 and lower-casing of UTF-8, both through
 * C-style calls that hand back a buffer. Most conversion cases go through one helper that passes
 * in an exactly sized copy, copies the result out and frees it, inside a fixture that compares the
 * number of counted memory blocks before and after. The lower-casing cases free nothing: the
 * result belongs to the calling thread and holds until that thread's next call, so their helper
 * copies it at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

// Outlives the converter's buffer, which is freed before a test looks at the outcome. An empty
// text alone does not tell success from failure, so out_null records whether a buffer came back.
struct Converted {
  int result;
  std::string text;
  bool out_null;
};

// Converts from an exactly sized heap copy so that ASan catches a read past
// the given length.
Converted convert(const char *charset, const std::string &bytes) {
  std::unique_ptr<char[]> exact(new char[bytes.size() ? bytes.size() : 1]);
  std::memcpy(exact.get(), bytes.data(), bytes.size());
  // Starts as a non-null junk address, so a converter that failed without writing null to out
  // could not pass unnoticed.
  char *out = reinterpret_cast<char *>(0x1);
  int result = pemu_string_to_utf8(charset, exact.get(), static_cast<uint32_t>(bytes.size()), &out);
  Converted converted{result, out ? std::string(out) : std::string(), out == nullptr};
  // Must follow the copy into converted. After a failed conversion this passes null, so
  // pemu_mem_free has to accept it.
  pemu_mem_free(out);
  return converted;
}

// Compares against the count at the start of the test, not against zero, so blocks held since
// earlier do not matter. A conversion result that a test forgets to free fails that test.
class CountedMemory : public ::testing::Test {
 protected:
  void SetUp() override { pemu_mem_usage(&blocks_before_, nullptr); }
  void TearDown() override {
    uint64_t blocks = 0;
    pemu_mem_usage(&blocks, nullptr);
    EXPECT_EQ(blocks_before_, blocks) << "counted blocks left behind";
  }
  uint64_t blocks_before_ = 0;
};

using StringToUtf8 = CountedMemory;

TEST_F(StringToUtf8, SkipsSelectorBytes) {
  EXPECT_EQ("\xC3\xA9", convert("ISO-8859-1", std::string("\x05\xE9", 2)).text);
  // The three-byte selector holds a zero byte, so the string needs its explicit length; a plain
  // literal would stop after 0x10.
  EXPECT_EQ("A", convert("ISO-8859-1", std::string("\x10\x00\x05\x41", 4)).text);
  EXPECT_EQ("A", convert("ISO-8859-1", std::string("\x10\x41", 2)).text);  // 0x10 without 0x00: one byte
  // The literal is split because a hex escape takes every hex digit after it: "\x15AB" would be
  // read as one oversized character.
  EXPECT_EQ("AB", convert(nullptr, "\x15" "AB").text);
  EXPECT_EQ(" AB", convert(nullptr, " AB").text);                           // 0x20 is text
  // Length, not the terminator, bounds the text.
  char *out = nullptr;
  // Length 3 covers the selector, A and B. C and D lie behind it and must not appear, and the
  // output still needs its own terminator.
  ASSERT_EQ(0, pemu_string_to_utf8("ISO-8859-1", "\x05" "ABCD", 3, &out));
  EXPECT_STREQ("AB", out);
  pemu_mem_free(out);
}

TEST_F(StringToUtf8, TextShorterThanItsSelectorGivesEmptyText) {
  // Skipping must stop at the given length: the two bytes 0x10 0x00 lack the third byte of their
  // selector, yet count as success with an empty, non-null result.
  const std::string cases[] = {std::string("\x10\x00", 2), std::string("\x10", 1), std::string("\x05", 1),
                               std::string()};
  for (const std::string &bytes : cases) {
    Converted c = convert("ISO-8859-1", bytes);
    EXPECT_EQ(0, c.result) << bytes.size();
    EXPECT_FALSE(c.out_null);
    EXPECT_EQ("", c.text);
  }
}

TEST_F(StringToUtf8, FailuresLeaveOutNull) {
  EXPECT_EQ(1, convert("NO-SUCH-CHARSET-42", "abc").result);
  EXPECT_TRUE(convert("NO-SUCH-CHARSET-42", "abc").out_null);
  char *out = reinterpret_cast<char *>(0x1);
  // A null source is refused although the length says 3, and the junk pointer must be replaced by
  // null.
  EXPECT_EQ(1, pemu_string_to_utf8("UTF-8", nullptr, 3, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(1, pemu_string_to_utf8("UTF-8", "abc", 3, nullptr));
}

TEST_F(StringToUtf8, MalformedUtf8BecomesReplacementCharacters) {
  // A null charset is read as UTF-8. 0xFF can never occur in UTF-8, so it turns into U+FFFD (EF BF
  // BD) and decoding goes on with b.
  EXPECT_EQ("a\xEF\xBF\xBD" "b", convert(nullptr, "a\xFF" "b").text);
  EXPECT_EQ("a\xEF\xBF\xBD", convert("UTF-8", "a\xC3").text);  // cut sequence at the end
}

// Every name the broadcast text decoder picks from a selector, with the text
// as the decoder passes it (selector included) and what it must give.
struct DecoderName {
  const char *name;
  std::string bytes;
  const char *utf8;
};

// The two-byte rows show the byte order: after 0x11, the pairs 00 41, 04 10 and AC 00 give A,
// U+0410 and U+AC00. After 0x14, D8 3D DE 00 is a surrogate pair and must become one four-byte
// character, U+1F600. The ISO 6937 row carries no selector, as its text starts with a printable
// byte.
const DecoderName kDecoderNames[] = {
    {"ISO 8859-1", std::string("\x10\x00\x01\xE9", 4), "\xC3\xA9"},                    // é
    {"ISO 8859-2", std::string("\x10\x00\x02\xA1\xB9", 5), "\xC4\x84\xC5\xA1"},         // Ą š
    {"ISO 8859-3", std::string("\x10\x00\x03\xA1", 4), "\xC4\xA6"},                    // Ħ
    {"ISO 8859-4", std::string("\x10\x00\x04\xA2", 4), "\xC4\xB8"},                    // ĸ
    {"ISO 8859-5", "\x01\xB0\xD0", "\xD0\x90\xD0\xB0"},                                // А а
    {"ISO 8859-6", "\x02\xC7", "\xD8\xA7"},                                            // alef
    {"ISO 8859-7", "\x03\xC1\xE1", "\xCE\x91\xCE\xB1"},                                // Α α
    {"ISO 8859-8", "\x04\xE0", "\xD7\x90"},                                            // alef
    {"ISO 8859-9", "\x05\xD0\xFD", "\xC4\x9E\xC4\xB1"},                                // Ğ ı
    {"ISO 8859-10", "\x06\xA1", "\xC4\x84"},                                           // Ą
    {"ISO 8859-11", "\x07\xA1", "\xE0\xB8\x81"},                                       // ko kai
    {"ISO 8859-12", "\x08" "A\xA4", "A\xE2\x82\xAC"},                                  // as ISO 8859-15
    {"ISO 8859-13", "\x09\xC0", "\xC4\x84"},                                           // Ą
    {"ISO 8859-14", "\x0A\xA1", "\xE1\xB8\x82"},                                       // Ḃ
    {"ISO 8859-15", "\x0B\xA4\xBD", "\xE2\x82\xAC\xC5\x93"},                           // € œ
    {"ISO 10646-1", std::string("\x11\x00\x41\x04\x10\xAC\x00", 7), "A\xD0\x90\xEA\xB0\x80"},
    {"KSX1001-2004", "\x12" "A\xB0\xA1\xA2\xE6", "A\xEA\xB0\x80\xE2\x82\xAC"},         // 가 and the euro of 2004
    {"GB-2312-1980", "\x13" "A\xB0\xA1\xD6\xD0", "A\xE5\x95\x8A\xE4\xB8\xAD"},         // 啊 中
    {"UTF16-BE", std::string("\x14\x00\xE9\xD8\x3D\xDE\x00", 7), "\xC3\xA9\xF0\x9F\x98\x80"},
    {"UTF-8", "\x15\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
    {"ISO 6937", "Caf\xC2" "e \xA4", "Caf\xC3\xA9 \xE2\x82\xAC"},
};

TEST_F(StringToUtf8, EveryDecoderNameOpensAndConverts) {
  for (const DecoderName &d : kDecoderNames) {
    Converted c = convert(d.name, d.bytes);
    EXPECT_EQ(0, c.result) << d.name;
    EXPECT_EQ(d.utf8, c.text) << d.name;
  }
}

TEST_F(StringToUtf8, ISO8859SelectorsThreeByteFormCoversOneToFifteen) {
  // nn 1 to 15 behind 0x10 0x00: each name the decoder builds opens.
  for (int nn = 1; nn <= 15; ++nn) {
    std::string name = "ISO 8859-" + std::to_string(nn);
    // For nn = 5 the bytes are 10 00 05 A b. ASCII letters are the same in all these charsets, so
    // the result depends only on the name being known and the selector being skipped.
    Converted c = convert(name.c_str(), std::string("\x10\x00", 2) + static_cast<char>(nn) + "Ab");
    EXPECT_EQ(0, c.result) << name;
    EXPECT_EQ("Ab", c.text) << name;
  }
}

TEST_F(StringToUtf8, NamesCompareLooselyLikeIcuNames) {
  const char *names[] = {"iso6937", "ISO-6937", "iso_6937", "ISO 6937-2", "iso-10646-1", "ksx1001_2004",
                         "gb2312-1980", "ISO-8859-12"};
  // Only the result code is compared: for iso-10646-1 a single byte is half a character, so the
  // text would differ from the other names.
  for (const char *name : names) EXPECT_EQ(0, convert(name, "A").result) << name;
}

TEST_F(StringToUtf8, Iso6937DiacriticsCombineWithFollowingLetter) {
  // The accent byte comes before its letter here, while Unicode puts a combining mark after it. C2
  // E therefore becomes the single U+00C9, and C3 x, which has no composed form, comes out swapped
  // as x and U+0302. An accent that finds no letter is written as a spacing character rather than
  // lost.
  const struct {
    std::string bytes;
    const char *utf8;
  } cases[] = {
      {"\xC1" "a", "\xC3\xA0"},                  // à
      {"\xC2" "E", "\xC3\x89"},                  // É
      {"\xC3" "o", "\xC3\xB4"},                  // ô
      {"\xC4" "n", "\xC3\xB1"},                  // ñ
      {"\xC5" "a", "\xC4\x81"},                  // ā
      {"\xC6" "g", "\xC4\x9F"},                  // ğ
      {"\xC7" "z", "\xC5\xBC"},                  // ż
      {"\xC8" "A", "\xC3\x84"},                  // Ä
      {"\xC9" "u", "\xC3\xBC"},                  // older umlaut: ü
      {"\xCA" "a", "\xC3\xA5"},                  // å
      {"\xCB" "c", "\xC3\xA7"},                  // ç
      {"\xCD" "o", "\xC5\x91"},                  // ő
      {"\xCE" "e", "\xC4\x99"},                  // ę
      {"\xCF" "S", "\xC5\xA0"},                  // Š
      {"\xC3" "x", "x\xCC\x82"},                 // no precomposed x̂: letter and mark
      {"\xC2" " ", "\xC2\xB4"},                  // before a blank: the spacing accent
      {"ab\xC8", "ab\xC2\xA8"},                  // dangling at the end
      {"\xC2\xC8" "a", "\xC2\xB4\xC3\xA4"},      // a mark before a mark stands alone
      {"\xC2\n", "\xC2\xB4\n"},                  // a control carries no accent
      {"M\xC8" "unchen \xC2" "a", "M\xC3\xBCnchen \xC3\xA1"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.utf8, convert("ISO 6937", c.bytes).text) << c.bytes;
  }
}

TEST_F(StringToUtf8, Iso6937UpperHalfSingles) {
  // Rows with two bytes must give two characters in the same order; the two unused positions each
  // yield their own U+FFFD instead of vanishing.
  const struct {
    std::string bytes;
    const char *utf8;
  } cases[] = {
      {"\xA4", "\xE2\x82\xAC"},      // euro sign of the broadcast table
      {"\xA8", "\xC2\xA4"},          // currency sign
      {"\xA9\xB9", "\xE2\x80\x98\xE2\x80\x99"},
      {"\xB4\xB8", "\xC3\x97\xC3\xB7"},
      {"\xD0", "\xE2\x80\x95"},
      {"\xD4\xD5", "\xE2\x84\xA2\xE2\x99\xAA"},
      {"\xE8\xF8", "\xC5\x81\xC5\x82"},
      {"\xE9\xFB", "\xC3\x98\xC3\x9F"},
      {"\xFF", "\xC2\xAD"},
      {"\xC0\xE5", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // unused positions
      {"\x8A", "\xC2\x8A"},                       // controls pass through
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.utf8, convert("ISO 6937", c.bytes).text) << c.bytes;
  }
  // A selector in front is skipped before decoding.
  EXPECT_EQ("\xC3\xA9", convert("ISO 6937", "\x01\xC2" "e").text);
}

TEST_F(StringToUtf8, LongTextsConvertWhole) {
  // Each byte grows to two, so 20000 bytes in need 40000 out, and an output sized like the input
  // would cut the text.
  std::string latin(20000, '\xE9');
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(expected, convert("ISO 8859-15", latin).text);
  // These characters take four bytes in UTF-8 and two units in UTF-16, so none may be split
  // anywhere in a long text.
  std::string supplementary;
  for (int i = 0; i < 5000; ++i) supplementary += "\xF0\x9F\x98\x80";
  EXPECT_EQ(supplementary, convert(nullptr, supplementary).text);
}

// Returns a copy because the next call on the same thread may overwrite the buffer. The marker
// "<null>" makes a missing result show up as a mismatch instead of a crash, and the strlen check
// fixes that length leaves out the terminator.
std::string lower(const std::string &text) {
  char *out = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(0, pemu_utf8_to_lower(text.data(), static_cast<uint32_t>(text.size()), &out, &length));
  if (!out) return "<null>";
  EXPECT_EQ(std::strlen(out), length);
  return std::string(out, length);
}

TEST(Utf8ToLower, LowerCasesThroughIcu) {
  EXPECT_EQ("\xC3\xA4" "bc", lower("\xC3\x84" "BC"));
  EXPECT_EQ("\xD0\xB0\xCE\xB1 das erste", lower("\xD0\x90\xCE\x91 DAS ERSTE"));
  EXPECT_EQ("", lower(""));
  EXPECT_EQ("a\xEF\xBF\xBD" "b", lower("A\xFF" "B"));  // malformed bytes do not stop it
  char *out = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(0, pemu_utf8_to_lower("ABCDEF", 3, &out, &length));
  EXPECT_STREQ("abc", out);
  // A null source is an error even with length 0, unlike the empty string above, which succeeds.
  EXPECT_EQ(1, pemu_utf8_to_lower(nullptr, 0, &out, &length));
  EXPECT_EQ(1, pemu_utf8_to_lower("A", 1, nullptr, &length));
}

TEST(Utf8ToLower, ResultStaysUntilNextCallOfSameThread) {
  char *first = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(0, pemu_utf8_to_lower("ONE", 3, &first, &length));
  std::string from_other;
  // The other thread copies its result before it ends, and join makes from_other readable here.
  // The pointer in first must survive that call.
  std::thread([&] { from_other = lower("OTHER THREAD"); }).join();
  EXPECT_STREQ("one", first);
  EXPECT_EQ("other thread", from_other);
  char *second = nullptr;
  // From this call on, first may no longer be read.
  ASSERT_EQ(0, pemu_utf8_to_lower("TWO", 3, &second, &length));
  EXPECT_STREQ("two", second);
}

TEST(Utf8ToLower, GrowsPastInitialBuffers) {
  std::string big, expected;
  // Three bytes per round make 9000 bytes in and out.
  for (int i = 0; i < 3000; ++i) {
    big += "\xC3\x84Z";
    expected += "\xC3\xA4z";
  }
  EXPECT_EQ(expected, lower(big));
  EXPECT_EQ("x", lower("X"));  // and shrinks back to short texts
}

TEST(Utf8ToLower, ThreadsCallAtTheSameTime) {
  const int kThreads = 4;
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, with one slot per thread, so the counters
  // need no lock; they are read only after the joins.
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &mismatches] {
      // Letter and length differ per thread (100 A, 300 B, 500 C, 700 D), so a buffer shared
      // between threads would show as wrong text or wrong length.
      std::string upper(100 + 200 * t, static_cast<char>('A' + t));
      std::string expected(upper.size(), static_cast<char>('a' + t));
      for (int i = 0; i < 500; ++i) {
        char *out = nullptr;
        uint32_t length = 0;
        if (pemu_utf8_to_lower(upper.data(), static_cast<uint32_t>(upper.size()), &out, &length) != 0 ||
            expected != std::string(out, length)) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(0, mismatches[t]) << t;
}

}  // namespace
