// KISS framing: unescaping whole pieces and pieces cut anywhere, by each loop this processor
// runs, and the hex text of bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "decode/kiss.h"
#include "tests/support/frame_bytes.h"

namespace tarvik {
namespace {

using test::Bytes;
using test::Hex;

// ---------------------------------------------------------------------------------------------
// KissUnescape on single pieces.

struct UnescapeCase {
  const char* name;
  const char* piece;
  const char* frame;
  std::size_t oddEscapes;
};

const UnescapeCase kUnescapeCases[] = {
    {"plain bytes are copied", "41 42 00 FF", "41 42 00 FF", 0},
    {"FESC TFEND gives FEND", "41 DB DC 42", "41 C0 42", 0},
    {"FESC TFESC gives FESC", "DB DD", "DB", 0},
    {"FESC TFESC TFEND gives FESC TFEND, not FEND", "DB DD DC", "DB DC", 0},
    {"FESC before another byte stays", "DB 41", "DB 41", 1},
    {"a final FESC stays", "41 DB", "41 DB", 1},
    {"a lone FESC stays", "DB", "DB", 1},
    {"FESC FESC TFEND gives FESC FEND", "DB DB DC", "DB C0", 1},
    {"three FESC stay", "DB DB DB", "DB DB DB", 3},
    {"TFEND and TFESC alone stay", "DC DD", "DC DD", 0},
    {"two pairs in a row", "DB DC DB DD", "C0 DB", 0},
};

TEST(KissUnescape, TableOfPieces) {
  for (const UnescapeCase& c : kUnescapeCases) {
    SCOPED_TRACE(c.name);
    const Bytes piece = Hex(c.piece);
    EXPECT_EQ(KissUnescape(piece), test::AsText(Hex(c.frame)));
    // The same piece closed by an FEND, through the run that the reader uses.
    Bytes closed = piece;
    closed.push_back(0xC0);
    Bytes out(closed.size() + 4, 0xEE);
    UnescapeState state;
    const std::uint8_t* p = closed.data();
    EXPECT_TRUE(KissUnescapeRun(p, closed.data(), closed.data() + closed.size(), out, state));
    EXPECT_EQ(p, closed.data() + closed.size());
    EXPECT_EQ(state.length, Hex(c.frame).size());
    EXPECT_EQ(state.oddEscapes, c.oddEscapes);
    EXPECT_EQ(state.rawBytes, piece.size());
  }
}

TEST(KissUnescape, ABoundedBufferKeepsTheFirstBytesAndCountsAll) {
  // Long enough for the sixteen-byte steps, with escapes before and after the buffer's end.
  Bytes piece = Hex("41 DB DC 42 DB DD");
  for (int i = 0; i < 40; ++i) piece.push_back(static_cast<std::uint8_t>(i));
  piece.insert(piece.end(), {0xDB, 0xDC, 0x43, 0xC0});
  Bytes out(20, 0xEE);
  UnescapeState state;
  const std::uint8_t* p = piece.data();
  EXPECT_TRUE(KissUnescapeRun(p, piece.data(), piece.data() + piece.size(), out, state));
  EXPECT_EQ(state.length, 4u + 40u + 2u);
  Bytes want = Hex("41 C0 42 DB");
  for (int i = 0; i < 16; ++i) want.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(out, want);
}

TEST(KissUnescape, APieceCutAnywhereGivesTheSameFrame) {
  // Every cut point, also between FESC and the byte after it.
  const Bytes piece = [] {
    Bytes b = Hex("09 DB DC DB DD DB 41 DB");
    for (int i = 0; i < 37; ++i) b.push_back(static_cast<std::uint8_t>(0x30 + i));
    b.insert(b.end(), {0xDB, 0xDD, 0xDB, 0xC0});
    return b;
  }();
  Bytes whole(64, 0);
  UnescapeState one;
  const std::uint8_t* p = piece.data();
  ASSERT_TRUE(KissUnescapeRun(p, piece.data(), piece.data() + piece.size(), whole, one));
  for (std::size_t cut = 0; cut <= piece.size(); ++cut) {
    SCOPED_TRACE(cut);
    Bytes out(64, 0);
    UnescapeState s;
    const std::uint8_t* q = piece.data();
    const bool closedEarly = KissUnescapeRun(q, piece.data(), piece.data() + cut, out, s);
    ASSERT_FALSE(closedEarly && cut < piece.size());
    if (!closedEarly) {
      ASSERT_TRUE(KissUnescapeRun(q, piece.data() + cut, piece.data() + piece.size(), out, s));
    }
    EXPECT_EQ(s.length, one.length);
    EXPECT_EQ(s.oddEscapes, one.oddEscapes);
    EXPECT_EQ(s.rawBytes, piece.size() - 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(s.length)),
              Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(one.length)));
  }
}

// The rule of KissUnescapeRun one byte at a time, as plainly as it can be written.
struct Unescaped {
  Bytes frame;  // all of it, also past any buffer
  std::size_t oddEscapes = 0;
};
Unescaped UnescapeByteByByte(const Bytes& piece) {
  Unescaped u;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const std::uint8_t b = piece[i];
    const bool last = i + 1 == piece.size();
    if (b == 0xDB && !last && piece[i + 1] == 0xDC) {
      u.frame.push_back(0xC0);
      ++i;
    } else if (b == 0xDB && !last && piece[i + 1] == 0xDD) {
      u.frame.push_back(0xDB);
      ++i;
    } else {
      if (b == 0xDB) ++u.oddEscapes;
      u.frame.push_back(b);
    }
  }
  return u;
}

const char* LoopName(detail::UnescapeBlocks blocks) {
  return blocks == detail::UnescapeBlocks::ThirtyTwo ? "ThirtyTwoBytesAvx2" : "Plain";
}

class KissUnescapeBlocks : public testing::TestWithParam<detail::UnescapeBlocks> {};

INSTANTIATE_TEST_SUITE_P(EveryLoop, KissUnescapeBlocks,
                         testing::Values(detail::UnescapeBlocks::ThirtyTwo, detail::UnescapeBlocks::None),
                         [](const testing::TestParamInfo<detail::UnescapeBlocks>& loop) {
                           return std::string(LoopName(loop.param));
                         });

// Which loop ran is said (a printed line, and the test's "unescape_loop" property); a loop this
// processor lacks is skipped, which the run reports, never passed without running.
TEST_P(KissUnescapeBlocks, RandomPiecesAgreeWithTheByteByByteRule) {
  if (GetParam() == detail::UnescapeBlocks::ThirtyTwo && detail::WidestUnescapeBlocks() != GetParam())
    GTEST_SKIP() << "this processor has no AVX2: the thirty-two-byte loop cannot run here";
  RecordProperty("unescape_loop", LoopName(GetParam()));
  std::printf("unescape loop run: %s\n", LoopName(GetParam()));
  // Pieces rich in FESC, TFEND and TFESC (runs of FESC, pairs across every block boundary), of
  // lengths around the frame buffer's; fed whole and cut in two.
  const auto run = [](const std::uint8_t*& p, const std::uint8_t* begin, const std::uint8_t* end,
                      std::span<std::uint8_t> out,
                      UnescapeState& s) { return detail::KissUnescapeRunWith(GetParam(), p, begin, end, out, s); };
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const std::uint8_t kinds[] = {0xDB, 0xDC, 0xDD, 0x41};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    const std::size_t size = next() % 600;
    const unsigned density = next() % 4;  // how many bytes in eight are special
    Bytes piece(size);
    for (auto& b : piece) {
      const std::uint32_t r = next();
      b = (r >> 8) % 8 < density ? kinds[(r >> 16) % 4] : static_cast<std::uint8_t>(r >> 24);
      if (b == 0xC0) b = 0x40;
    }
    const Unescaped want = UnescapeByteByByte(piece);
    Bytes closed = piece;
    closed.push_back(0xC0);
    const std::size_t cut = size == 0 ? 0 : next() % (closed.size() + 1);
    const std::size_t cap = round % 3 == 0 ? 512 : 64 + next() % 500;
    Bytes out(cap, 0xEE);
    UnescapeState s;
    const std::uint8_t* p = closed.data();
    bool done = run(p, closed.data(), closed.data() + cut, out, s);
    if (!done) done = run(p, closed.data() + cut, closed.data() + closed.size(), out, s);
    ASSERT_TRUE(done);
    EXPECT_EQ(p, closed.data() + closed.size());
    EXPECT_EQ(s.rawBytes, size);
    // A final FESC is odd once the FEND comes.
    EXPECT_EQ(s.oddEscapes, want.oddEscapes);
    ASSERT_EQ(s.length, want.frame.size());
    const std::size_t kept = std::min(cap, want.frame.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept)),
              Bytes(want.frame.begin(), want.frame.begin() + static_cast<std::ptrdiff_t>(kept)));
  }
}

TEST(KissHexByte, TwoUpperCaseDigits) {
  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexByte(0xC0), "C0");
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0xFF), "FF");
}

TEST(KissHexByte, RunsOfBytesAsPairsOfDigitsEachWithASpace) {
  // Every byte value, in runs of every length around the sixteen-byte steps.
  Bytes bytes(300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 97, 175, 300}) {
    SCOPED_TRACE(n);
    std::string want;
    for (std::size_t i = 0; i < n; ++i) want += HexByte(bytes[i]) + " ";
    std::string text(3 * n + 1, '\x7F');
    char* end = HexBytesSpaced({bytes.data(), n}, text.data());
    EXPECT_EQ(end, text.data() + 3 * n);
    EXPECT_EQ(text.substr(0, 3 * n), want);
  }
}

}  // namespace
}  // namespace tarvik
