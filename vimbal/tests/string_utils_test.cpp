/*
 * Pins down the text helpers: where stringf cuts, how tokenize treats delimiters, and how the
 * version text is laid out. Each test calls the functions directly and compares whole results, so
 * none depends on another.
 */
#include <gtest/gtest.h>

#include "vimbal/string_utils.h"
#include "vimbal/version.h"

TEST(StringfTest, KeepsTextsUpTo4095CharactersAndCutsLongerOnes) {
  // The lengths sit on both sides of 128, 256 and 4096, sizes where a buffer with its closing NUL
  // would just fit or just overflow.
  for (size_t length : {0u, 1u, 126u, 127u, 128u, 255u, 256u, 4094u, 4095u, 4096u, 5000u}) {
    const std::string text(length, 'q');
    const std::string result = stringf("%s", text.c_str());
    EXPECT_EQ(std::min<size_t>(length, 4095), result.size()) << length;
    EXPECT_EQ(text.substr(0, 4095), result);
  }
  EXPECT_EQ("7 items of 3.50 in box-a", stringf("%d items of %.2f in %s", 7, 3.5, "box-a"));
}

TEST(StringfTest, LongFormatsUseEveryArgumentOnce) {
  // A text past the first buffer is formatted again from fresh arguments.
  const std::string pad(300, '-');
  // If the second pass went on with an argument list already used up, 42 and "abc" would come out
  // wrong.
  EXPECT_EQ(pad + "42:abc", stringf("%s%d:%s", pad.c_str(), 42, "abc"));
}

TEST(TokenizeTest, SplitsAtRunsOfDelimiters) {
  struct Case {
    const char *text;
    const char *delimiters;
    std::vector<std::string> tokens;
  };
  // Runs of delimiters and those at either end give no empty tokens. With no delimiters the whole
  // text is one token.
  const std::vector<Case> cases = {
      {",,x,y;;z,", ",;", {"x", "y", "z"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"whole", ",", {"whole"}},
      {"a b", "", {"a b"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> tokens;
    tokenize(c.text, &tokens, c.delimiters);
    EXPECT_EQ(c.tokens, tokens) << c.text;
  }
  // Tokens are appended and earlier contents stay, so a caller reusing a vector must clear it.
  std::vector<std::string> kept = {"old"};
  tokenize("new", &kept, ",");
  EXPECT_EQ((std::vector<std::string>{"old", "new"}), kept);
}

// The build time is this build's, from the compiler.
TEST(VersionTest, ReadsProductCodeAndBuildTime) {
  const std::string text = Version::getVersionString();
  const std::string prefix = "Release: Orvane TV for DVB-T - pid RW53PX VK406 Built on ";
  // Stops here on a mismatch, since substr below throws if the text is shorter than the prefix.
  ASSERT_EQ(prefix, text.substr(0, prefix.size()));
  const std::string built = text.substr(prefix.size());
  const std::string date = __DATE__;
  EXPECT_EQ(16u, built.size()) << built;
  // __DATE__ has the form "Mmm dd yyyy", so its year starts at offset 7.
  EXPECT_EQ(date.substr(7, 4), built.substr(0, 4)) << built;
  EXPECT_EQ('-', built[4]);
  EXPECT_EQ('-', built[7]);
  EXPECT_EQ(':', built[13]);
  EXPECT_NE("2013-03-07 08:29", built);
  // The stamp holds year, month and day in its first eight characters and the time from offset 9;
  // the character at offset 8 is skipped.
  EXPECT_EQ(built, Version::getBuildTimeStamp().substr(0, 4) + "-" + Version::getBuildTimeStamp().substr(4, 2) + "-" +
                       Version::getBuildTimeStamp().substr(6, 2) + " " + Version::getBuildTimeStamp().substr(9, 2) + ":" +
                       Version::getBuildTimeStamp().substr(11, 2));
}
