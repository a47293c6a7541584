// Broadcast text as the command-line clients print it: nothing that a
// terminal would take for a control reaches it, readable text stays.
#include "common/printable_text.h"

#include <gtest/gtest.h>

namespace {

TEST(PrintableText, ControlsAreEscapedAndTextStays) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Zemta One", "Zemta One"},
      {"Red\x1B[31mAlert", "Red\\x1B[31mAlert"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"line\r\nnext\ttab", "line\\x0D\\x0Anext\\x09tab"},
      {"del\x7F", "del\\x7F"},
      // UTF-8 text, two to four bytes a character.
      {"Yle Teema & Fem \xC3\x84\xC3\xB6 \xE2\x82\xAC \xF0\x9F\x93\xBA", "Yle Teema & Fem \xC3\x84\xC3\xB6 \xE2\x82\xAC \xF0\x9F\x93\xBA"},
      // C1 controls written in UTF-8: U+009B opens a terminal sequence as ESC [ does.
      {"a\xC2\x9B" "2Jb", "a\\xC2\\x9B2Jb"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
      // Bytes of no UTF-8 character: a lone C1 byte, a cut sequence, an
      // overlong form, a surrogate, a code point past U+10FFFF.
      {"x\x9B" "y", "x\\x9By"},
      {"cut \xE2\x82", "cut \\xE2\\x82"},
      {"\xC0\xBB", "\\xC0\\xBB"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"\xE2\x1B[0m", "\\xE2\\x1B[0m"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.shown, printable(c.text)) << c.shown;
}

}  // namespace
