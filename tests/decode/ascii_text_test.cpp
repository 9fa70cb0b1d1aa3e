// Trim and FoldCase: the blanks and letter case people's texts are compared without.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "decode/ascii_text.h"

namespace tarvik {
namespace {

// Only the characters in the given blanks set are removed: with " " alone, the tabs at both ends
// stop trimming, and inner runs such as the two spaces in "Gyro  Temp" are never touched.
TEST(AsciiText, TrimTakesTheBlanksAtTheEndsOnly) {
  struct Case {
    std::string_view in, blanks, out;
  };
  for (const Case& c :
       {Case{" \tGyro  Temp\t ", kBlanks, "Gyro  Temp"}, Case{"\t x \t", " ", "\t x \t"}, Case{"  x  ", " ", "x"},
        Case{" \t \t", kBlanks, ""}, Case{"", kBlanks, ""}, Case{"x", kBlanks, "x"}}) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(Trim(c.in, c.blanks), c.out);
  }
}

// "AZaz@[`{09" sits at the edges of each letter range, so only A to Z change; bytes above 0x7F and
// the empty string pass unchanged.
TEST(AsciiText, FoldCaseLowersTheAsciiCapitalsAlone) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {Case{"IMAGE_Path", "image_path"}, Case{"AZaz@[`{09", "azaz@[`{09"},
                        Case{"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"}, Case{"", ""}}) {
    SCOPED_TRACE(std::string(c.in));
    EXPECT_EQ(FoldCase(c.in), c.out);
  }
}

}  // namespace
}  // namespace tarvik
