/*
 * Checks the functions that repair, judge and join file names; all work on text alone and touch no
 * file. Repair replaces refused bytes one for one inside the caller's buffer, so a name never
 * changes its length.
 */
#include <gtest/gtest.h>

#include <string>

#include "zemta/pemu_file.h"

namespace {

// Mode 1 treats the input as a path and keeps its separators; mode 0 treats it as a single name,
// in which separators are refused too.
struct RepairCase {
  const char *input;
  int path_mode;
  const char *expected;
};

// In path mode a colon survives only as the second character, so "C:x:y" becomes "C:x_y" and
// ":lead" becomes "_lead". Control characters are replaced, spaces are kept, and "." or ".." parts
// are not resolved.
TEST(FileName, RepairTable) {
  const RepairCase cases[] = {
      {"a:b/c", 0, "a_b_c"},
      {"C:x:y", 1, "C:x_y"},
      {"C:\\data\\a?b.dat", 1, "C:/data/a_b.dat"},
      {"C:\\data\\a?b.dat", 0, "C__data_a_b.dat"},
      {"*?\"<>|%#$,;&", 0, "____________"},
      {"*?\"<>|%#$,;&", 1, "____________"},
      {"tab\there\x01\x1f\x7f", 1, "tab_here___"},
      {"a b.c d", 0, "a b.c d"},
      {"/abs/./rel/../x", 1, "/abs/./rel/../x"},
      {":lead", 1, "_lead"},
      {"x:", 1, "x:"},
      // UTF-8 bytes are legal names here and stay as they are.
      {"caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.dat", 1, "caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.dat"},
      {"caf\xc3\xa9/x", 0, "caf\xc3\xa9_x"},
      {"", 1, ""},
  };
  for (const RepairCase &c : cases) {
    // Repair writes into its argument, so each case works on a copy of the constant.
    std::string text = c.input;
    EXPECT_EQ(0, pemu_file_legalize_filename(&text[0], static_cast<uint32_t>(text.size()), c.path_mode));
    EXPECT_EQ(c.expected, text) << c.input << " mode " << c.path_mode;
  }
}

TEST(FileName, RepairStopsAtLengthAndZero) {
  char text[] = "a?b?c";
  EXPECT_EQ(0, pemu_file_legalize_filename(text, 2, 0));
  EXPECT_STREQ("a_b?c", text);
  // The given length covers the whole array, but repair ends at the first zero byte, so the
  // question mark behind it must remain.
  char with_zero[] = "a?\0?";
  EXPECT_EQ(0, pemu_file_legalize_filename(with_zero, sizeof with_zero, 0));
  EXPECT_EQ('?', with_zero[3]);
  EXPECT_NE(0, pemu_file_legalize_filename(nullptr, 4, 1));

  // Four characters cover "a\b\", so only these two backslashes change and the rest keeps its
  // question mark and backslash.
  char path[] = "a\\b\\c?d\\e";
  EXPECT_EQ(0, pemu_file_legalize_pathname(path, 4));
  EXPECT_STREQ("a/b/c?d\\e", path);
}

// 0 means legal and 1 illegal, the reverse of a truth value. The refused set differs from that of
// repair: "x|y" passes here although repair changes it, and "a b" fails although repair keeps its
// space.
TEST(FileName, LegalNames) {
  for (const char *legal : {"name.dat", "a_b-c", "caf\xc3\xa9", "x|y", ""})
    EXPECT_EQ(0, pemu_file_is_legal_filename(legal)) << legal;
  for (const char *illegal : {"a:b", "a*", "a?", "\"", "<", ">", "a b", "%", "#", "$", ",", ";", "&"})
    EXPECT_EQ(1, pemu_file_is_legal_filename(illegal)) << illegal;
}

// The parts end with a null char pointer, and they are copied as plain text, so "%s" in a name is
// not treated as a format. A null first part gives 1.
TEST(FileName, PathJoin) {
  char buffer[64];
  EXPECT_EQ(0, pemu_file_path_join(buffer, sizeof buffer, "data", "logos", "x.png", (char *)nullptr));
  EXPECT_STREQ("data/logos/x.png", buffer);
  EXPECT_EQ(0, pemu_file_path_join(buffer, sizeof buffer, "100%s", (char *)nullptr));
  EXPECT_STREQ("100%s", buffer);
  EXPECT_EQ(1, pemu_file_path_join(buffer, sizeof buffer, nullptr, "x", (char *)nullptr));

  // Eight bytes hold seven characters and the zero. "data/logos" is cut to "data/lo", still
  // terminated, and reported as too big, while "data/lo" itself just fits.
  char small[8];
  EXPECT_EQ(PEMU_ERR_TOO_BIG, pemu_file_path_join(small, sizeof small, "data", "logos", (char *)nullptr));
  EXPECT_STREQ("data/lo", small);
  EXPECT_EQ(PEMU_ERR_TOO_BIG, pemu_file_path_join(small, sizeof small, "datafolder", "x", (char *)nullptr));
  EXPECT_STREQ("datafol", small);
  EXPECT_EQ(0, pemu_file_path_join(small, sizeof small, "data", "lo", (char *)nullptr));
  EXPECT_STREQ("data/lo", small);
}

}  // namespace
