// Boundaries that a test must pin because nothing else does: the tie-breaks of the capture
// order.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "decode/capture_reader.h"

namespace tarvik {
namespace {

struct SortCase {
  const char* name;
  std::vector<std::string> given;
  std::vector<std::string> sorted;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class CaptureOrder : public ::testing::TestWithParam<SortCase> {};

TEST_P(CaptureOrder, TiesAreBrokenTheSameWayWhateverTheGivenOrder) {
  const SortCase& c = GetParam();
  std::vector<std::string> forward = c.given;
  SortCapturePaths(forward);
  EXPECT_EQ(forward, c.sorted);
  std::vector<std::string> backward(c.given.rbegin(), c.given.rend());
  SortCapturePaths(backward);
  EXPECT_EQ(backward, c.sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CaptureOrder,
    ::testing::Values(
        // The same letters in another case: upper case (the lower byte) first.
        SortCase{"SameLettersOtherCase", {"/x/b.kss", "/x/B.kss"}, {"/x/B.kss", "/x/b.kss"}},
        SortCase{"CaseDiffersInTheMiddle",
                 {"/x/pAss.kss", "/x/pass.kss", "/x/PASS.kss"},
                 {"/x/PASS.kss", "/x/pAss.kss", "/x/pass.kss"}},
        // One name a prefix of another: the shorter first, also when the case differs.
        SortCase{"PrefixFirst", {"/x/ab.kss", "/x/ab"}, {"/x/ab", "/x/ab.kss"}},
        SortCase{"PrefixInOtherCaseFirst", {"/x/abc", "/x/AB"}, {"/x/AB", "/x/abc"}},
        // Folding decides before length: "_" (0x5F) lies between upper and lower case letters.
        SortCase{"UnderscoreAgainstLetters", {"/x/a_", "/x/aB", "/x/A"}, {"/x/A", "/x/a_", "/x/aB"}}),
    [](const ::testing::TestParamInfo<SortCase>& paramInfo) { return std::string(paramInfo.param.name); });

}  // namespace
}  // namespace tarvik
