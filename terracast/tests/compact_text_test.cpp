// Texts kept in place up to the limit and on the heap past it, with the
// suffix; a text assigned anew replaces the old whichever way it is kept.
#include <gtest/gtest.h>

#include <string>

#include "program_impl.h"

namespace {

TEST(CompactTextTest, KeepsEveryLengthWithItsSuffix) {
  const std::string guideTime = "2026-12-17T06:33:26";
  const std::string limit(22, 'a');
  const std::string pastLimit(23, 'b');
  const std::string long_(300, 'c');
  struct Case {
    std::string text;
    const char *suffix;
  };
  const Case cases[] = {{"", ""},          {"", "Z"},          {guideTime, "Z"},  {limit, "Z"},
                        {pastLimit, "Z"},  {long_, "Z"},       {long_, ""},       {guideTime, ""},
                        {std::string("nul\0inside", 10), "Z"}};
  CompactText reused;
  for (const Case &each : cases) {
    CompactText fresh;
    fresh.assign(each.text, each.suffix);
    EXPECT_EQ(each.text + each.suffix, fresh.str()) << each.text.size();
    // The same object through every case: from short to long and back.
    reused.assign(each.text, each.suffix);
    EXPECT_EQ(each.text + each.suffix, reused.str()) << each.text.size();
  }
  EXPECT_EQ("", CompactText().str());
}

}  // namespace
