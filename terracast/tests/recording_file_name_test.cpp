// Service and programme names from the air in recording file names.
#include <gtest/gtest.h>

#include <string>

#include "layers/recording_file_name.h"

using recording_file_name::liesIn;
using recording_file_name::safePart;

TEST(RecordingFileNameTest, NamesFromTheAirBecomeOneSafePart) {
  struct Case {
    std::string name;
    std::string part;
  };
  // Leading dots and spaces are dropped first, then unsafe characters become "_":
  // "../../etc/passwd" loses its first two dots and each slash turns into "_". If nothing is left,
  // "recording" is used. The length 9 keeps the bytes after the zero, where the name must end.
  const Case cases[] = {
      {"News", "News"},
      {"Yle TV1 Uutiset", "Yle TV1 Uutiset"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..", "recording"},
      {".hidden", "hidden"},
      {" . .x", "x"},
      {"a/b\\c:d", "a_b_c_d"},
      {std::string("tab\there\x1b[0m\x7f"), "tab_here_[0m_"},
      {std::string("cut\0/../x", 9), "cut"},
      {"", "recording"},
      {"<img src=x>|*?", "_img src=x____"},
      {"Pókerö", "Pókerö"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.part, safePart(c.name)) << c.name;
}

TEST(RecordingFileNameTest, LongNamesAreCutOnAWholeCharacter) {
  const std::string ascii(4096, 'a');
  EXPECT_EQ(std::string(recording_file_name::kMaxNameBytes, 'a'), safePart(ascii));
  // Two-byte characters: the cut never splits one.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xc3\xb6";
  const std::string part = safePart("x" + wide);
  EXPECT_LE(part.size(), recording_file_name::kMaxNameBytes);
  EXPECT_EQ('x', part[0]);
  // Without the "x" only two-byte characters remain, so an odd number of bytes would mean that one
  // was split.
  EXPECT_EQ(0u, (part.size() - 1) % 2);
}

TEST(RecordingFileNameTest, OnlyEntriesDirectlyInTheFolderLieInIt) {
  const std::string folder = "/data/Recordings";
  // "/data/RecordingsX/a.ts" below shares the folder's text, so the slash after the folder must be
  // compared too.
  EXPECT_TRUE(liesIn(folder, folder + "/News-20260101-1200.ts"));
  for (const std::string &path :
       {folder + "/../x.ts", folder + "/a/b.ts", folder + "/..", folder + "/.", folder + "/", folder,
        std::string("/data/RecordingsX/a.ts"), std::string("/elsewhere/a.ts")})
    EXPECT_FALSE(liesIn(folder, path)) << path;
  // An empty folder holds nothing, even though "" followed by "/a.ts" would match as text.
  EXPECT_FALSE(liesIn("", "/a.ts"));
}
