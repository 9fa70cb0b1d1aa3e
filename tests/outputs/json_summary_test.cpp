// The JSON summary: any bytes in a path become a string that every JSON parser reads, and the
// summary object has its fixed keys and order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/telemetry_store.h"
#include "outputs/json_summary.h"

namespace tarvik {
namespace {

/// True when `s` is well-formed UTF-8 by the table of the Unicode standard (no overlong form,
/// no surrogate, nothing above U+10FFFF, no cut-off sequence). Written independently of the
/// writer: by code point arithmetic.
bool IsValidUtf8(std::string_view s) {
  // i moves one whole sequence at a time, and any malformed sequence returns false at once, so
  // reaching the end means every sequence in the string passed.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    // The lead byte sets the sequence length n and the payload bits it carries: 0xxxxxxx is 1
    // byte, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4. For example, 0xC3 gives n = 2 and cp =
    // 0x03.
    if (b < 0x80) {
      n = 1, cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, cp = b & 0x07;
    } else {
      // Bytes 0x80 to 0xBF (continuation bytes) and 0xF8 to 0xFF match no lead pattern, so a lone
      // continuation byte or one of those leads fails here.
      return false;
    }
    // A sequence cut off by the end of the string fails before any byte past the end is read, as
    // with "\xC3" alone.
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<std::uint8_t>(s[i + k]);
      // Each following byte must have the form 10xxxxxx, and its six bits are appended. For C3 A9
      // this gives (0x03 << 6) | 0x29 = 0xE9.
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // kLeast[n] is the smallest code point that needs n bytes, so any value below it is an
    // overlong form. C0 80 decodes to 0, which is under 0x80. Index 0 is never read, because n is
    // at least 1.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 gives 0xD800, a surrogate.
    // F4 90 80 80 gives 0x110000, above the limit.
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// The validator is checked first, so that its verdicts on the writer can be relied on. The good
// string mixes 1-, 2-, 3- and 4-byte sequences, and each bad string breaks a different rule:
// overlong form, surrogate, too high, invalid lead, cut off, lone continuation.
TEST(JsonSummaryTest, ValidatorItself) {
  EXPECT_TRUE(IsValidUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9B\xB0"));
  for (const char* bad : {"\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8", "\xC3", "\x80"})
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

TEST(JsonSummaryTest, EveryByteStringGivesValidUtf8WithTheExactEscapes) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;  // without the quotes
  };
  const std::vector<Case> cases{
      {"plain ASCII", "pass-1.kss", "pass-1.kss"},
      {"quote, backslash", "a\"b\\c", R"(a\"b\\c)"},
      {"short escapes", "\n\r\t", R"(\n\r\t)"},
      {"other control bytes", std::string("\x00\x01\x1f\x7f", 4), "\\u0000\\u0001\\u001f\x7f"},
      {"2 bytes U+00E9", "\xC3\xA9", "\xC3\xA9"},
      {"2 bytes lowest U+0080", "\xC2\x80", "\xC2\x80"},
      {"3 bytes U+20AC", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"3 bytes lowest U+0800", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"3 bytes around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
      {"4 bytes U+1F6F0", "\xF0\x9F\x9B\xB0", "\xF0\x9F\x9B\xB0"},
      {"4 bytes highest U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"overlong C0 80", "\xC0\x80", R"(\u00c0\u0080)"},
      {"overlong C1 BF", "\xC1\xBF", R"(\u00c1\u00bf)"},
      {"overlong E0 80 80", "\xE0\x80\x80", R"(\u00e0\u0080\u0080)"},
      {"overlong F0 80 80 80", "\xF0\x80\x80\x80", R"(\u00f0\u0080\u0080\u0080)"},
      {"surrogate ED A0 80", "\xED\xA0\x80", R"(\u00ed\u00a0\u0080)"},
      {"surrogate ED BF BF", "\xED\xBF\xBF", R"(\u00ed\u00bf\u00bf)"},
      {"above U+10FFFF F4 90 80 80", "\xF4\x90\x80\x80", R"(\u00f4\u0090\u0080\u0080)"},
      {"F5", "x\xF5\x80\x80\x80", R"(x\u00f5\u0080\u0080\u0080)"},
      {"F8 88 80 in a name", "x\xF8\x88\x80.kss", R"(x\u00f8\u0088\u0080.kss)"},
      {"FF and FE", "\xFF\xFE", R"(\u00ff\u00fe)"},
      {"lone continuation byte", "a\x80z", R"(a\u0080z)"},
      {"2 bytes cut off", "\xC3", R"(\u00c3)"},
      {"3 bytes cut off", "\xE2\x82z", R"(\u00e2\u0082z)"},
      {"4 bytes cut off at the end", "\xF0\x9F\x9B", R"(\u00f0\u009f\u009b)"},
      {"Latin-1 e acute", "caf\xE9.kss", R"(caf\u00e9.kss)"},
      {"valid after invalid", "\xE9\xC3\xA9", "\\u00e9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // JsonString adds the surrounding quotes itself, and the validator then checks the whole
    // result, quotes included.
    const std::string json = JsonString(c.in);
    EXPECT_EQ(json, "\"" + c.out + "\"");
    EXPECT_TRUE(IsValidUtf8(json));
  }
}

// Every byte value at every place of a short string: always valid UTF-8.
TEST(JsonSummaryTest, AnyTwoBytesGiveValidUtf8) {
  // All 65536 byte pairs are tried, each followed by the continuation byte 0xA0. Every lead byte
  // therefore meets a third byte that could complete its sequence or leave it broken.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string in{static_cast<char>(a), static_cast<char>(b), '\xA0'};
      // ASSERT ends the test at the first failing pair instead of reporting thousands of them.
      ASSERT_TRUE(IsValidUtf8(JsonString(in))) << a << " " << b;
    }
  }
}

TEST(JsonSummaryTest, SummaryHasTheCountsAndOneObjectPerCaptureInOrder) {
  auto store = std::make_unique<TelemetryStore>();
  // Counts start from zero, so the three records below appear in the summary as camera 1 and adcs
  // 2.
  store->ResetCounts();
  store->NewRecord(FrameType::Camera, RxTime{});
  store->NewRecord(FrameType::Adcs, RxTime{});
  store->NewRecord(FrameType::Adcs, RxTime{});

  // Every integrity field of the first capture holds a different number, so two swapped keys would
  // show in the text. The second capture sets only a read failure, and its counts come out as
  // zeros.
  std::vector<CaptureSummary> captures(2);
  captures[0].path = "b\xF8.kss";
  captures[0].integrity.bytes = 700;
  captures[0].integrity.telemetryFrames = 4;
  captures[0].integrity.timestampFrames = 1;
  captures[0].integrity.unclassifiedFrames = 2;
  captures[0].integrity.oversizeFrames = 3;
  captures[0].integrity.trailingBytes = 5;
  captures[0].integrity.oddEscapes = 6;
  captures[0].integrity.notStored = {7, 8, 9, 10};
  captures[1].path = "missing.kss";
  captures[1].integrity.readFailed = true;
  captures[1].integrity.readError = "No such file or directory";

  // The expected text fixes the key order: the four per-type counts from the store, then "frames"
  // taken from the argument (4), then one integrity object per capture in vector order. read_error
  // is null when the read did not fail. The text ends with a newline.
  EXPECT_EQ(BuildJsonSummary(*store, 4, captures),
            "{\"eps_type_0\": 0, \"eps_type_1\": 0, \"camera\": 1, \"adcs\": 2, \"frames\": 4, \"integrity\": ["
            "{\"path\": \"b\\u00f8.kss\", \"read_error\": null, \"bytes\": 700, \"telemetry_frames\": 4, "
            "\"timestamp_frames\": 1, \"unclassified_frames\": 2, \"oversize_frames\": 3, \"trailing_bytes\": 5, "
            "\"odd_escapes\": 6, \"not_stored\": {\"eps_type_0\": 7, \"eps_type_1\": 8, \"camera\": 9, \"adcs\": 10}}, "
            "{\"path\": \"missing.kss\", \"read_error\": \"No such file or directory\", \"bytes\": 0, "
            "\"telemetry_frames\": 0, \"timestamp_frames\": 0, \"unclassified_frames\": 0, \"oversize_frames\": 0, "
            "\"trailing_bytes\": 0, \"odd_escapes\": 0, "
            "\"not_stored\": {\"eps_type_0\": 0, \"eps_type_1\": 0, \"camera\": 0, \"adcs\": 0}}]}\n");
  // With no captures, the integrity array is empty but the store's counts are still written.
  // "frames" is whatever was passed in.
  EXPECT_EQ(BuildJsonSummary(*store, 0, {}),
            "{\"eps_type_0\": 0, \"eps_type_1\": 0, \"camera\": 1, \"adcs\": 2, \"frames\": 0, \"integrity\": []}\n");
}

}  // namespace
}  // namespace tarvik
