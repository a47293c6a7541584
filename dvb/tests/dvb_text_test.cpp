// Broadcast text fields: the character table of every selector, control
// codes removed as whole characters, language codes.
#include <gtest/gtest.h>

#include <string>

#include <zemta/pemu_runtime.h>

#include "dvb/dvb_text.h"

namespace {

// Checks how broadcast text turns into UTF-8, which character table a text names, and how language
// codes are accepted. Byte strings go through to_utf8 and charset with pointer and explicit
// length, so texts holding zero bytes arrive whole. The converter hands back a buffer that to_utf8
// copies and then releases with pemu_mem_free. A null result becomes "<null>" there, so it can't
// pass for an empty text.
std::string to_utf8(const std::string &bytes, uint32_t max = 0) {
  char *out = nullptr;
  EXPECT_EQ(0, dvb_text_to_utf8(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()),
                                max, &out));
  std::string text = out ? out : "<null>";
  pemu_mem_free(out);
  return text;
}

std::string charset(const std::string &bytes) {
  return dvb_text_charset_name(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

struct SelectorCase {
  std::string bytes;
  const char *charset;
  std::string utf8;
};

TEST(DvbText, EverySelectorChoosesItsTableAndDecodes) {
  // Selectors 0x01 to 0x0B are one byte, while 0x10 takes two more that carry the part number:
  // 0x05 alone picks ISO 8859-9, but 0x10 0x00 0x05 picks ISO 8859-5. Inputs with a zero byte give
  // their length, since the string would otherwise end there. "\xC2" "C" is split because C is a
  // hex digit and would join the escape.
  const SelectorCase cases[] = {
      {"\x01\xC6", "ISO 8859-5", "\xD0\xA6"},                               // Ц
      {"\x02\xC7", "ISO 8859-6", "\xD8\xA7"},                               // ا
      {"\x03\xC1", "ISO 8859-7", "\xCE\x91"},                               // Α
      {"\x04\xE0", "ISO 8859-8", "\xD7\x90"},                               // א
      {"\x05\xDD", "ISO 8859-9", "\xC4\xB0"},                               // İ
      {"\x06\xA1", "ISO 8859-10", "\xC4\x84"},                              // Ą
      {"\x07\xA1", "ISO 8859-11", "\xE0\xB8\x81"},                          // ก
      {"\x08\xA4", "ISO 8859-12", "\xE2\x82\xAC"},                          // read as ISO 8859-15
      {"\x09\xC3", "ISO 8859-13", "\xC4\x86"},                              // Ć
      {"\x0A\xA1", "ISO 8859-14", "\xE1\xB8\x82"},                          // Ḃ
      {"\x0B\xA4", "ISO 8859-15", "\xE2\x82\xAC"},                          // €
      {std::string("\x10\x00\x02\xC6", 4), "ISO 8859-2", "\xC4\x86"},       // Ć
      {std::string("\x10\x00\x05\xC6", 4), "ISO 8859-5", "\xD0\xA6"},
      {std::string("\x10\x00\x0E\xA1", 4), "ISO 8859-14", "\xE1\xB8\x82"},  // selector byte 0x0E survives cleaning
      {std::string("\x11\x01\x06", 3), "ISO 10646-1", "\xC4\x86"},
      {"\x12\xB0\xA1", "KSX1001-2004", "\xEA\xB0\x80"},                     // 가
      {"\x13\xD6\xD0", "GB-2312-1980", "\xE4\xB8\xAD"},                     // 中
      {std::string("\x14\x01\x06", 3), "UTF16-BE", "\xC4\x86"},
      {"\x15\xC4\x86", "UTF-8", "\xC4\x86"},                                // 0x86 inside a character stays
      {"\xC2" "C", "ISO 6937", "\xC4\x86"},                                 // no selector: the default table
      {"\x1F\xA4", "ISO 8859-15", "\xE2\x82\xAC"},                          // reserved selector
  };
  for (const SelectorCase &c : cases) {
    SCOPED_TRACE(c.charset);
    EXPECT_EQ(c.charset, charset(c.bytes));
    EXPECT_EQ(c.utf8, to_utf8(c.bytes));
  }
}

TEST(DvbText, ControlCodesGoAsWholeCharactersOfTheSet) {
  // In the two-byte sets 0xE086 vanishes and 0xE08A becomes a line break, but 0x0186 is a letter
  // and stays. The last case holds the units 0x0AE0 and 0x8600, whose inner bytes 0xE0 0x86 look
  // like a code across the unit boundary. In the single-byte case 0x8A leaves no break, so "at"
  // and "ten" join.
  struct Case {
    const char *what;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"single byte", "\x86" "News\x87 at\x8A" "ten\x0E\x0F", "News atten"},
      {"UTF-8 emphasis and break", "\x15\xEE\x82\x86" "A\xEE\x82\x87" "B\xEE\x82\x8A" "C", "AB\nC"},
      {"UTF-8 C1 codes", "\x15" "A\xC2\x86" "B\xC2\x8A" "C", "AB\nC"},
      {"UTF-8 letters with 0x86 and 0x8A bytes", "\x15\xC4\x86\xC5\x8A\xE2\x80\x87", "\xC4\x86\xC5\x8A\xE2\x80\x87"},
      {"UCS-2", std::string("\x11\x01\x86\xE0\x86\x00\x41\xE0\x8A\x00\x42", 11), "\xC6\x86" "A\nB"},
      {"UTF-16", std::string("\x14\xE0\x86\x00\x41\xE0\x87\xE0\x8A\x00\x42", 11), "A\nB"},
      {"UTF-16 unit 0x0AE0 not a code", std::string("\x14\x0A\xE0\x86\x00", 5), "\xE0\xAB\xA0\xE8\x98\x80"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.utf8, to_utf8(c.bytes));
  }
}

TEST(DvbText, LongTextsAreCutAtACharacterBoundary) {
  std::string text = "\x15";
  for (int i = 0; i < 10; ++i) text += "\xE2\x82\xAC";  // ten euro signs, 3 bytes each
  EXPECT_EQ(30u, to_utf8(text).size());
  // The limit counts bytes: 10 would take in one byte of a fourth euro sign, so the cut falls back
  // to 9. The default of 0 above cuts nothing.
  EXPECT_EQ(9u, to_utf8(text, 10).size());
  EXPECT_EQ(std::string(), to_utf8(""));
}

TEST(DvbText, LanguageCodesAreThreeLetters) {
  char code[4] = "x";
  EXPECT_EQ(0, dvb_language_code(reinterpret_cast<const uint8_t *>("eng"), code));
  EXPECT_STREQ("eng", code);
  EXPECT_EQ(0, dvb_language_code(reinterpret_cast<const uint8_t *>("FIN"), code));
  EXPECT_STREQ("FIN", code);
  // A refused code must also empty the buffer: the first of these finds "FIN" still in it from the
  // call before.
  for (const char *bad : {"en'", "e;g", "\0\0\0", "e1g", "\xE4ng", "   "}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(1, dvb_language_code(reinterpret_cast<const uint8_t *>(bad), code));
    EXPECT_STREQ("", code);
  }
}

}  // namespace
