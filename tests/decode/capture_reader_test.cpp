// Cutting a capture at FEND, KISS unescaping, frame classes, the reception time and the frame
// log line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvik {
namespace {

using test::Ascii;
using test::Bytes;
using test::ExpectedLogLine;
using test::Hex;
using test::TelemetryFrame;
using test::TimestampFrame;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One reader over a fresh store, as after start-up.
struct Decoded {
  TelemetryStore store;
  CaptureReader reader{store};
  CaptureIntegrity result;
  std::string log;

  explicit Decoded(const Bytes& capture) { Add(capture); }
  void Add(const Bytes& capture) {
    result = reader.DecodeCaptureBytes(capture);
    log += reader.TakeFrameLog();
  }
  std::string rx() const { return std::string(reader.rxTime().view()); }
  int count(FrameType t) const { return store.RecordCount(t); }
};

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
    Bytes out(piece.size() + 4, 0xEE);
    const UnescapeResult r = KissUnescapeInto(piece, out);
    EXPECT_EQ(r.length, Hex(c.frame).size());
    EXPECT_EQ(r.oddEscapes, c.oddEscapes);
  }
}

TEST(KissUnescape, ABoundedBufferKeepsTheFirstBytesAndCountsAll) {
  Bytes out(2, 0xEE);
  const UnescapeResult r = KissUnescapeInto(Hex("41 DB DC 42 DB DD"), out);
  EXPECT_EQ(r.length, 4u);
  EXPECT_EQ(out, Hex("41 C0"));
}

TEST(KissHexByte, TwoUpperCaseDigits) {
  EXPECT_EQ(HexByte(0x0A), "0A");
  EXPECT_EQ(HexByte(0xC0), "C0");
  EXPECT_EQ(HexByte(0x00), "00");
  EXPECT_EQ(HexByte(0xFF), "FF");
}

// ---------------------------------------------------------------------------------------------
// Whole captures: what comes out of a byte stream.

struct StreamCase {
  std::string name;
  Bytes capture;
  std::string rxTime;  // after the capture (bytes)
  std::string log;
  std::size_t telemetry = 0, timestamps = 0, unclassified = 0, trailing = 0, oddEscapes = 0, oversize = 0;
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  auto add = [&](StreamCase c) { cases.push_back(std::move(c)); };

  add({"an empty capture gives nothing", {}, "", ""});
  add({"a capture without FEND gives nothing", Hex("09 41 42"), "", "", 0, 0, 0, 3});
  add({"FEND FEND FEND gives nothing", Hex("C0 C0 C0"), "", ""});
  add({"bytes before the first FEND form a frame", Hex("09 41 42 C0"), "AB", "", 0, 1});
  add({"bytes after the last FEND are dropped and counted", Hex("C0 09 41 C0 09 42"), "A", "", 0, 1, 0, 2});
  add({"the second timestamp frame wins", Hex("C0 09 41 C0 09 42 C0"), "B", "", 0, 2});
  add({"a timestamp frame of one byte empties the reception time", Hex("C0 09 41 C0 09 C0"), "", "", 0, 2});
  add({"FESC TFEND inside a frame", Hex("C0 09 41 DB DC 42 C0"),
       "A\xC0"
       "B",
       "", 0, 1});
  add({"FESC TFESC", Hex("C0 09 DB DD C0"), "\xDB", "", 0, 1});
  add({"FESC TFESC TFEND", Hex("C0 09 DB DD DC C0"), "\xDB\xDC", "", 0, 1});
  add({"FESC 0x41 stays", Hex("C0 09 DB 41 C0"),
       "\xDB"
       "A",
       "", 0, 1, 0, 0, 1});
  add({"a final FESC stays", Hex("C0 09 41 DB C0"), "A\xDB", "", 0, 1, 0, 0, 1});
  add({"FESC FESC TFEND", Hex("C0 09 DB DB DC C0"), "\xDB\xC0", "", 0, 1, 0, 0, 1});
  add({"an FESC never escapes the FEND after it", Hex("C0 09 41 DB C0 09 42 C0"), "B", "", 0, 2, 0, 0, 1});
  add({"a frame of no class is dropped", Hex("C0 01 02 03 C0"), "", "", 0, 0, 1});
  add({"a 30-byte timestamp frame gives positions 2..20",
       Cat({Hex("C0"), TimestampFrame("2026-03-01 10:15:00.123456789X"), Hex("C0")}), "2026-03-01 10:15:00", "", 0, 1});
  add({"an 11-byte timestamp frame gives 10 characters", Cat({Hex("C0"), TimestampFrame("2026-03-01"), Hex("C0")}),
       "2026-03-01", "", 0, 1});

  const Bytes eps0 = TelemetryFrame(0).bytes();
  add({"a 97-byte type-0 frame between FENDs", Cat({Hex("C0"), eps0, Hex("C0")}), "", ExpectedLogLine("", eps0), 1});
  add({"the same frame without its closing FEND", Cat({Hex("C0"), eps0}), "", "", 0, 0, 0, 97});

  test::FrameBytes escaped = TelemetryFrame(0);
  escaped.Put(20, {0xC0}).Put(30, {0xDB}).Put(97, {0xC0});
  add({"a frame with escaped bytes is 97 long after unescaping",
       test::KissStream({TimestampFrame("T"), escaped.bytes()}), "T", ExpectedLogLine("T", escaped.bytes()), 1, 1});

  Bytes raw97 = TelemetryFrame(0).bytes();  // 97 bytes as they stand in the file
  raw97[19] = 0xDB;
  raw97[20] = 0xDC;
  add({"97 bytes in the file holding an escape pair are 96 after unescaping", Cat({Hex("C0"), raw97, Hex("C0")}), "",
       "", 0, 0, 1});

  test::FrameBytes big(600);
  big.At(6) = 0;
  add({"a frame over 512 bytes is never telemetry", Cat({Hex("C0"), big.bytes(), Hex("C0")}), "", "", 0, 0, 1, 0, 0,
       1});
  test::FrameBytes bigTimestamp(600, 'x');
  bigTimestamp.Put(1, TimestampFrame("2026-03-01 10:15:00"));
  add({"a frame over 512 bytes with command byte 9 is a timestamp frame",
       Cat({Hex("C0"), bigTimestamp.bytes(), Hex("C0")}), "2026-03-01 10:15:00", "", 0, 1, 0, 0, 0, 1});
  return cases;
}

TEST(CaptureCutting, TableOfStreams) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    Decoded d(c.capture);
    EXPECT_EQ(d.rx(), c.rxTime);
    EXPECT_EQ(d.log, c.log);
    EXPECT_EQ(d.result.telemetryFrames, c.telemetry);
    EXPECT_EQ(d.result.timestampFrames, c.timestamps);
    EXPECT_EQ(d.result.unclassifiedFrames, c.unclassified);
    EXPECT_EQ(d.result.trailingBytes, c.trailing);
    EXPECT_EQ(d.result.oddEscapes, c.oddEscapes);
    EXPECT_EQ(d.result.oversizeFrames, c.oversize);
    EXPECT_EQ(d.result.bytes, c.capture.size());
    EXPECT_EQ(d.count(FrameType::EpsType0) + d.count(FrameType::EpsType1) + d.count(FrameType::Camera) +
                  d.count(FrameType::Adcs),
              static_cast<int>(c.telemetry));
  }
}

TEST(CaptureCutting, AFrameOver512BytesKeepsItsFirst512InTheBufferAndItsFullLength) {
  test::FrameBytes big(700);
  for (int p = 1; p <= 700; ++p) big.At(p) = static_cast<std::uint8_t>(p % 191);  // no framing byte
  big.At(1) = 0x01;
  Decoded d(Cat({Hex("C0"), big.bytes(), Hex("C0")}));
  EXPECT_EQ(d.reader.frameLength(), 700u);
  const FrameBuffer& buf = d.reader.frameBuffer();
  for (int p = 1; p <= 512; ++p) ASSERT_EQ(buf[static_cast<std::size_t>(p - 1)], big.At(p)) << "position " << p;
}

// ---------------------------------------------------------------------------------------------
// Frame classes by command byte, length and the byte at position 6.

struct ClassCase {
  const char* name;
  int length;
  std::uint8_t command;
  std::uint8_t typeByte;
  int expected;  // 0..3 a telemetry kind, 9 a timestamp frame, -1 dropped
};

const ClassCase kClassCases[] = {
    {"EPS type 0", 97, 0x00, 0, 0},
    {"EPS type 1", 137, 0x00, 1, 1},
    {"Camera", 63, 0x00, 2, 2},
    {"ADCS", 175, 0x00, 3, 3},
    {"command byte 9, length 97, type 0 is only a timestamp frame", 97, 0x09, 0, 9},
    {"command byte 9, length 175, type 3 is only a timestamp frame", 175, 0x09, 3, 9},
    {"command byte 0x10 decodes like 0", 97, 0x10, 0, 0},
    {"command byte 0xFF decodes like 0", 175, 0xFF, 3, 3},
    {"length 97 with type 1", 97, 0x00, 1, -1},
    {"length 137 with type 0", 137, 0x00, 0, -1},
    {"length 63 with type 3", 63, 0x00, 3, -1},
    {"length 175 with type 2", 175, 0x00, 2, -1},
    {"length 97 with type 4", 97, 0x00, 4, -1},
    {"96 bytes, type 0", 96, 0x00, 0, -1},
    {"98 bytes, type 0", 98, 0x00, 0, -1},
    {"136 bytes, type 1", 136, 0x00, 1, -1},
    {"138 bytes, type 1", 138, 0x00, 1, -1},
    {"62 bytes, type 2", 62, 0x00, 2, -1},
    {"64 bytes, type 2", 64, 0x00, 2, -1},
    {"174 bytes, type 3", 174, 0x00, 3, -1},
    {"176 bytes, type 3", 176, 0x00, 3, -1},
};

TEST(FrameClasses, TableOfFrames) {
  for (const ClassCase& c : kClassCases) {
    SCOPED_TRACE(c.name);
    test::FrameBytes f(static_cast<std::size_t>(c.length), 0x33);
    f.At(1) = c.command;
    f.At(6) = c.typeByte;
    // A timestamp frame before it, so a frame taken as a timestamp frame shows by a new time.
    Decoded d(test::KissStream({TimestampFrame("before"), f.bytes()}));
    for (int t = 0; t < 4; ++t)
      EXPECT_EQ(d.count(static_cast<FrameType>(t)), c.expected == t ? 1 : 0) << "table of type " << t;
    if (c.expected >= 0 && c.expected <= 3) {
      EXPECT_EQ(d.result.telemetryFrames, 1u);
      EXPECT_EQ(d.log, ExpectedLogLine("before", f.bytes()));
      EXPECT_EQ(d.rx(), "before");
    } else if (c.expected == 9) {
      EXPECT_EQ(d.result.timestampFrames, 2u);
      EXPECT_EQ(d.log, "");
      EXPECT_EQ(d.rx(), test::AsText(f.bytes()).substr(1, 19));
    } else {
      EXPECT_EQ(d.result.unclassifiedFrames, 1u);
      EXPECT_EQ(d.log, "");
      EXPECT_EQ(d.rx(), "before");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reception time and the frame log line.

TEST(FrameLog, LineLayoutOfA63ByteFrame) {
  test::FrameBytes cam = TelemetryFrame(2);
  cam.Put(2, {0x0A, 0xC0, 0xDB});
  Decoded d(test::KissStream({TimestampFrame("2026-03-01 10:15:00"), cam.bytes()}));
  const std::string head = "2026-03-01 10:15:00: 063 | 00 0A C0 DB 00 02 00 ";
  ASSERT_EQ(d.log.substr(0, head.size()), head);
  EXPECT_EQ(d.log.size(), 19 + 2 + 3 + 3 + 63 * 3 + 2u);
  EXPECT_EQ(d.log.substr(d.log.size() - 5), "00 \r\n");
}

TEST(FrameLog, LengthsOfThreeDigitsStayAsTheyAre) {
  Decoded d(test::KissStream({TelemetryFrame(3).bytes(), TelemetryFrame(0).bytes()}));
  EXPECT_EQ(d.log.substr(0, 8), ": 175 | ");
  EXPECT_NE(d.log.find("\r\n: 097 | "), std::string::npos);
}

TEST(FrameLog, FramesBeforeAnyTimestampHaveAnEmptyReceptionTime) {
  Decoded d(test::KissStream({TelemetryFrame(1).bytes(), TimestampFrame("T1"), TelemetryFrame(1).bytes()}));
  EXPECT_EQ(d.log, ExpectedLogLine("", TelemetryFrame(1).bytes()) + ExpectedLogLine("T1", TelemetryFrame(1).bytes()));
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType1, 1)->rxTime, "");
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType1, 2)->rxTime, "T1");
}

TEST(FrameLog, TheLogCanBeSwitchedOffWithoutChangingTheRecords) {
  TelemetryStore store;
  CaptureReader reader(store);
  reader.setFrameLogEnabled(false);
  const CaptureIntegrity r = reader.DecodeCaptureBytes(test::KissStream({TelemetryFrame(2).bytes()}));
  EXPECT_EQ(reader.TakeFrameLog(), "");
  EXPECT_EQ(r.telemetryFrames, 1u);
  EXPECT_EQ(store.RecordCount(FrameType::Camera), 1);
}

TEST(ReceptionTime, NonAsciiBytesAreKeptByteForByte) {
  const Bytes text = Hex("E4 00 FF 7F C0 DB 20");
  Bytes ts{9};
  ts.insert(ts.end(), text.begin(), text.end());
  Decoded d(test::KissStream({ts, TelemetryFrame(0).bytes()}));
  EXPECT_EQ(d.rx(), test::AsText(text));
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType0, 1)->rxTime, test::AsText(text));
  EXPECT_EQ(d.log.substr(0, text.size() + 2), test::AsText(text) + ": ");
}

TEST(ReceptionTime, CarriesOverToTheNextCaptureAndAfterAReset) {
  Decoded d(test::KissStream({TimestampFrame("first pass")}));
  d.Add(test::KissStream({TelemetryFrame(3).bytes()}));
  d.store.ResetCounts();
  d.Add(test::KissStream({TelemetryFrame(3).bytes()}));
  EXPECT_EQ(d.count(FrameType::Adcs), 1);
  EXPECT_EQ(d.store.RecordAt(FrameType::Adcs, 1)->rxTime, "first pass");
  EXPECT_EQ(d.log, ExpectedLogLine("first pass", TelemetryFrame(3).bytes()) +
                       ExpectedLogLine("first pass", TelemetryFrame(3).bytes()));
}

// ---------------------------------------------------------------------------------------------
// Capture files.

TEST(CaptureFiles, FilesAreReadWholeOneAfterAnotherWithTheHookAfterEach) {
  test::TempDir dir;
  const Bytes a = test::KissStream({TimestampFrame("A"), TelemetryFrame(0).bytes()});
  const Bytes b = test::KissStream({TelemetryFrame(0).bytes(), TelemetryFrame(2).bytes()});
  test::WriteFileBytes(dir / "a.kss", test::AsText(a));
  test::WriteFileBytes(dir / "b.kss", test::AsText(b));

  TelemetryStore store;
  CaptureReader reader(store);
  std::vector<std::string> seen;
  reader.setAfterFile(
      [&](const CaptureIntegrity& r) { seen.push_back(r.path + " " + std::to_string(r.telemetryFrames)); });
  const CaptureIntegrity ra = reader.DecodeCaptureFile(dir / "a.kss");
  const CaptureIntegrity rb = reader.DecodeCaptureFile(dir / "b.kss");
  EXPECT_FALSE(ra.readFailed);
  EXPECT_EQ(ra.bytes, a.size());
  EXPECT_EQ(rb.bytes, b.size());
  EXPECT_EQ(reader.capturePath(), dir / "b.kss");
  EXPECT_EQ(seen, (std::vector<std::string>{dir / "a.kss" + " 1", dir / "b.kss" + " 2"}));
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 2);
  EXPECT_EQ(store.RecordAt(FrameType::EpsType0, 2)->rxTime, "A");  // carried over from a.kss
  EXPECT_EQ(store.RecordAt(FrameType::Camera, 1)->rxTime, "A");
}

TEST(CaptureFiles, AFileThatCannotBeReadGivesNoFramesButStillRunsTheHook) {
  test::TempDir dir;
  TelemetryStore store;
  CaptureReader reader(store);
  int hooks = 0;
  reader.setAfterFile([&](const CaptureIntegrity&) { ++hooks; });
  for (const std::string& path : {dir / "missing.kss", dir.path().string()}) {
    SCOPED_TRACE(path);
    const CaptureIntegrity r = reader.DecodeCaptureFile(path);
    EXPECT_TRUE(r.readFailed);
    EXPECT_FALSE(r.readError.empty());
    EXPECT_EQ(r.telemetryFrames + r.timestampFrames + r.unclassifiedFrames, 0u);
    EXPECT_EQ(reader.capturePath(), path);
  }
  EXPECT_EQ(hooks, 2);
}

TEST(CaptureFiles, PathsAreSortedWithoutRegardToCase) {
  std::vector<std::string> paths{"/x/c.kss", "/x/B.kss", "/x/a.kss", "/x/A2.kss"};
  SortCapturePaths(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/x/a.kss", "/x/A2.kss", "/x/B.kss", "/x/c.kss"}));
}

}  // namespace
}  // namespace tarvik
