/*
 * Checks the string helpers one test at a time, each on local data with no fixture. Apart from the
 * comparison and the token splitter, the helpers return a status, 0 for done or found and 1 for
 * refused or not found, and pass the result out through a pointer or in the caller's buffer. The
 * longer case lists are tables walked by a loop, and the in-place helpers there get a writable
 * copy of each literal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zemta/pemu_runtime.h"
#include "zemta/pemu_string.h"

namespace {

TEST(StringDuplicate, CopiesIntoCountedMemory) {
  char *copy = nullptr;
  ASSERT_EQ(0, pemu_string_duplicate(&copy, "provider"));
  EXPECT_STREQ("provider", copy);
  pemu_mem_free(copy);

  // An address that is only compared, not read: a refused call must leave the output pointer as it
  // was.
  char *untouched = reinterpret_cast<char *>(0x1);
  EXPECT_EQ(1, pemu_string_duplicate(&untouched, nullptr));
  EXPECT_EQ(reinterpret_cast<char *>(0x1), untouched);
  EXPECT_EQ(1, pemu_string_duplicate(nullptr, "x"));
}

TEST(StringNcasecmp, FoldsAsciiAndStopsAtEndOfFirst) {
  const struct {
    const char *a, *b;
    uint32_t n;
    int sign;
  } cases[] = {
      {"select", "SELECT * FROM ", 6, 0},
      {"select", "SELECT * FROM ", 20, 0},  // a ends first: a prefix is equal
      {"Insert", "INSERT", 6, 0},
      {"abc", "abd", 2, 0},
      {"abc", "abd", 3, -1},
      {"abd", "ABC", 3, 1},
      {"abc", "ab", 3, 1},   // b ends first: 'C' against 0
      {"[", "a", 1, 1},      // folded to upper case: '[' lies above 'A'
      {"\xE9", "e", 1, 1},   // bytes compare unsigned
  };
  for (const auto &c : cases) {
    int result = pemu_string_ncasecmp(c.a, c.b, c.n);
    // Only the sign is checked, so the size of the difference may vary: 32 gives 1 - 0 = 1 and -7
    // gives 0 - 1 = -1.
    int sign = (result > 0) - (result < 0);
    EXPECT_EQ(c.sign, sign) << c.a << " / " << c.b << " / " << c.n;
  }
}

TEST(StringIndexOf, FindsFromStartInsideText) {
  uint32_t position = 99;
  EXPECT_EQ(0, pemu_string_index_of('/', "http://host/path", 0, &position));
  EXPECT_EQ(5u, position);
  // The search starts at the 'h' of host, but the position still counts from the start of the
  // text: 11, not 4.
  EXPECT_EQ(0, pemu_string_index_of('/', "http://host/path", 7, &position));
  EXPECT_EQ(11u, position);
  EXPECT_EQ(1, pemu_string_index_of('#', "http://host/path", 0, &position));
  EXPECT_EQ(0u, position);
  // Set again so that the 0 after the next miss must have been written by that call.
  position = 99;
  EXPECT_EQ(1, pemu_string_index_of('h', "path", 4, &position));  // start at the terminator
  EXPECT_EQ(0u, position);
  EXPECT_EQ(1, pemu_string_index_of('h', "path", 100, &position));
  EXPECT_EQ(1, pemu_string_index_of('\0', "path", 0, &position));  // the terminator is not text
}

TEST(StringTrim, RemovesBlanksControlsAndNonAsciiAtBothEnds) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"  ab \t", "ab"},
      {"     ", ""},
      {"", ""},
      {"caf\xC3\xA9", "caf"},                // a trailing UTF-8 letter goes with the blanks
      {"\xC3\x89t\xC3\xA9 ", "t"},
      {"\x7F\x01 a b \r\n", "a b"},
      {"a\xC3\xA9z", "a\xC3\xA9z"},          // inner bytes stay
  };
  for (const auto &c : cases) {
    std::string text = c.in;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    EXPECT_EQ(0, pemu_string_trim(buffer.data()));
    EXPECT_STREQ(c.out, buffer.data()) << c.in;
  }
  EXPECT_EQ(1, pemu_string_trim(nullptr));
}

TEST(StringSubstring, CopiesHalfOpenRange) {
  char buffer[16];
  EXPECT_EQ(0, pemu_string_substring(buffer, "http://host/path", 7, 11));
  EXPECT_STREQ("host", buffer);
  EXPECT_EQ(0, pemu_string_substring(buffer, "abc", 1, 1));
  EXPECT_STREQ("", buffer);
  // Without this fill, the empty string left by the call above would hide whether a refused call
  // writes a terminator.
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(1, pemu_string_substring(buffer, "abc", 2, 1));
  EXPECT_STREQ("", buffer);
}

TEST(StringReplace, ReplacesWithinLengthAndMovesTheRest) {
  const struct {
    const char *text;
    // A match must lie wholly within this many bytes: "&amp;" in "a&amp;b" takes bytes 1 to 5, so
    // length 7 finds it and length 5 does not. A length beyond the text ends at the terminator.
    uint32_t length;
    const char *find, *replacement;
    // Stays 0 when nothing matches; 1 means the arguments were refused.
    int result;
    const char *out;
  } cases[] = {
      {"a&amp;b", 7, "&amp;", "&", 0, "a&b"},
      {"&amp;&amp;x&amp;", 100, "&amp;", "&", 0, "&&x&"},
      {"a&amp;b&amp;c", 7, "&amp;", "&", 0, "a&b&amp;c"},     // second one lies past the length
      {"a&amp;b", 5, "&amp;", "&", 0, "a&amp;b"},              // cut by the length
      {"x--y--z", 7, "--", nullptr, 0, "xyz"},
      {"aaaa", 4, "aa", "a", 0, "aa"},                         // scanning goes on after the replacement
      {"abab", 4, "ab", "ba", 0, "baba"},
      {"a&b", 3, "&", "&amp;", 1, "a&b"},                     // longer replacement: nothing changes
      {"abc", 3, "", "x", 1, "abc"},
  };
  for (const auto &c : cases) {
    std::string text = c.text;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    EXPECT_EQ(c.result, pemu_string_replace_str_str(buffer.data(), c.length, c.find, c.replacement)) << c.text;
    EXPECT_STREQ(c.out, buffer.data()) << c.text;
  }
}

TEST(Strsep, CutsTokensAndEndsWithNull) {
  char text[] = "a,b;;c";
  char *cursor = text;
  EXPECT_STREQ("a", pemu_strsep(&cursor, ",;"));
  EXPECT_STREQ("b", pemu_strsep(&cursor, ",;"));
  // Two delimiters in a row enclose an empty token, which is returned and not skipped.
  EXPECT_STREQ("", pemu_strsep(&cursor, ",;"));
  EXPECT_STREQ("c", pemu_strsep(&cursor, ",;"));
  // No delimiter follows the last token, so the cursor becomes null, and that is what makes the
  // next call return null.
  EXPECT_EQ(nullptr, cursor);
  EXPECT_EQ(nullptr, pemu_strsep(&cursor, ",;"));
}

TEST(SchemeSeparator, FindsFirstOccurrence) {
  uint32_t position = 0;
  EXPECT_EQ(0, pemu_string_find_scheme_separator("http://a/b://c", &position));
  // The position is that of the colon; the second "://" at 10 is ignored.
  EXPECT_EQ(4u, position);
  EXPECT_EQ(1, pemu_string_find_scheme_separator("host:80/path", &position));
  EXPECT_EQ(1, pemu_string_find_scheme_separator(nullptr, &position));
}

}  // namespace
