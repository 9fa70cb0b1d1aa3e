// Byte strings as terminal text: what passes unchanged and what is shown as \xNN.
#include <gtest/gtest.h>

#include <string>

#include "decode/byte_text.h"

namespace tarvik {
namespace {

using namespace std::string_literals;

TEST(PrintableText, ControlBytesAndBrokenSequencesAreShownEscaped) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"pass-2026-03-01.kss", "pass-2026-03-01.kss"},
      {"", ""},
      {"a b~!\"#\\", "a b~!\"#\\"},
      {"a\x1b[2Jb.kss", R"(a\x1b[2Jb.kss)"},        // ESC: would clear the screen
      {"nul\0byte"s, R"(nul\x00byte)"},             // NUL
      {"line\r\nforged", R"(line\x0d\x0aforged)"},  // CR LF: would add a line
      {"tab\there\x7f", R"(tab\x09here\x7f)"},      // tab, DEL
      {"Pr\xC3\xBC"
       "fung.kss",
       "Pr\xC3\xBC"
       "fung.kss"},                                                        // UTF-8 ü passes
      {"\xE2\x82\xAC \xF0\x9F\x9B\xB0", "\xE2\x82\xAC \xF0\x9F\x9B\xB0"},  // euro sign, satellite
      {"\xC2\x9B"
       "31m",
       R"(\xc2\x9b31m)"},                          // U+009B, the C1 CSI
      {"\xC2\x85", R"(\xc2\x85)"},                 // U+0085, next line
      {"\xC2\xA0|\xC2\xA6", "\xC2\xA0|\xC2\xA6"},  // U+00A0 and U+00A6 are text
      {"Latin-1 \xFC", R"(Latin-1 \xfc)"},         // no valid sequence
      {"\x9B"
       "31m",
       R"(\x9b31m)"},                                         // a bare C1 byte
      {"\xC0\xAF \xED\xA0\x80", R"(\xc0\xaf \xed\xa0\x80)"},  // overlong, surrogate
      {"cut \xE2\x82", R"(cut \xe2\x82)"},                    // a sequence cut off
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.bytes), c.shown) << c.shown;
}

TEST(Utf8SequenceLength, OnlyWellFormedSequences) {
  EXPECT_EQ(Utf8SequenceLength(""), 0u);
  EXPECT_EQ(Utf8SequenceLength("a"), 0u);
  EXPECT_EQ(Utf8SequenceLength("\xC3\xBC"), 2u);
  EXPECT_EQ(Utf8SequenceLength("\xE2\x82\xAC"), 3u);
  EXPECT_EQ(Utf8SequenceLength("\xF0\x9F\x9B\xB0"), 4u);
  EXPECT_EQ(Utf8SequenceLength("\xF4\x90\x80\x80"), 0u);  // above U+10FFFF
  EXPECT_EQ(Utf8SequenceLength("\xE0\x80\x80"), 0u);      // overlong
}

}  // namespace
}  // namespace tarvik
