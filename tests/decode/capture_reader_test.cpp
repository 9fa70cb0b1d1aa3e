// Cutting a capture at FEND, frame classes, the reception time and the frame log line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "decode/text_forms.h"
#include "tests/support/decode_bytes.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/temp_dir.h"

namespace tarvik {
namespace {

using test::Ascii;
using test::Bytes;
using test::ExpectedLogLine;
using test::FrameBytes;
using test::Hex;
using test::TelemetryFrame;
using test::TimestampFrame;

// Joins the parts in order and adds no escaping, so a 0xC0 inside a part stays a framing byte;
// this is how the cases below put bare FENDs around a frame.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One reader over a fresh store, as after start-up.
struct Decoded {
  TelemetryStore store;
  // Declared after `store` because the reader is bound to it, and members are built in declaration
  // order.
  CaptureReader reader{store};
  // Holds the integrity of the latest Add only; each Add overwrites it.
  CaptureIntegrity result;
  // Gathers log lines across every Add, since the sink appends and nothing clears it.
  std::string log;

  explicit Decoded(const Bytes& capture) {
    // The sink is set before the first Add, so the lines of the capture given to the constructor
    // are caught too.
    reader.setFrameLogSink([this](std::string_view lines) { log.append(lines); });
    Add(capture);
  }
  // Only `result` is replaced; the reader keeps its reception time and the store keeps its records
  // between calls.
  void Add(const Bytes& capture) { result = test::DecodeBytes(reader, capture); }
  std::string rx() const { return std::string(reader.rxTime().view()); }
  int count(FrameType t) const { return store.RecordCount(t); }
};

// ---------------------------------------------------------------------------------------------
// Whole captures: what comes out of a byte stream.

struct StreamCase {
  std::string name;
  Bytes capture;
  std::string rxTime;  // after the capture (bytes)
  std::string log;
  // The counters are filled in declaration order, so in {…, 0, 1, 0, 2} the 1 is timestamp frames
  // and the 2 is trailing bytes.
  std::size_t telemetry = 0, timestamps = 0, unclassified = 0, trailing = 0, oddEscapes = 0, oversize = 0;
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  auto add = [&](StreamCase c) { cases.push_back(std::move(c)); };

  // With no bytes, nothing is counted, the reception time stays empty and no line is logged.
  add({"an empty capture gives nothing", {}, "", ""});
  // No FEND ever closes these three bytes, so all of them count as trailing and no frame is
  // formed.
  add({"a capture without FEND gives nothing", Hex("09 41 42"), "", "", 0, 0, 0, 3});
  // FENDs side by side enclose empty frames, and these count in no class, not even as
  // unclassified.
  add({"FEND FEND FEND gives nothing", Hex("C0 C0 C0"), "", ""});
  // 09 41 42 is closed by the FEND, so command byte 9 makes it a timestamp frame whose time is the
  // bytes after it, "AB".
  add({"bytes before the first FEND form a frame", Hex("09 41 42 C0"), "AB", "", 0, 1});
  // C0 09 41 C0 closes the timestamp "A"; the open 09 42 is counted as 2 trailing bytes and never
  // reaches the reception time.
  add({"bytes after the last FEND are dropped and counted", Hex("C0 09 41 C0 09 42"), "A", "", 0, 1, 0, 2});
  add({"the second timestamp frame wins", Hex("C0 09 41 C0 09 42 C0"), "B", "", 0, 2});
  // A frame holding only command byte 9 is still a timestamp frame, and it sets the time to empty.
  add({"a timestamp frame of one byte empties the reception time", Hex("C0 09 41 C0 09 C0"), "", "", 0, 2});
  // The literal is split because "\xC0B" would read B as a further hex digit; FESC TFEND gives a
  // 0xC0 between A and B.
  add({"FESC TFEND inside a frame", Hex("C0 09 41 DB DC 42 C0"),
       "A\xC0"
       "B",
       "", 0, 1});
  add({"FESC TFESC", Hex("C0 09 DB DD C0"), "\xDB", "", 0, 1});
  // Only DB DD forms a pair; the DC after it stays a plain byte, giving DB DC.
  add({"FESC TFESC TFEND", Hex("C0 09 DB DD DC C0"), "\xDB\xDC", "", 0, 1});
  // FESC before a byte other than TFEND or TFESC keeps both bytes and counts one odd escape.
  add({"FESC 0x41 stays", Hex("C0 09 DB 41 C0"),
       "\xDB"
       "A",
       "", 0, 1, 0, 0, 1});
  // A FESC just before a FEND stays as a data byte, counts as odd, and the FEND still closes the
  // frame.
  add({"a final FESC stays", Hex("C0 09 41 DB C0"), "A\xDB", "", 0, 1, 0, 0, 1});
  // The first FESC is followed by FESC, so it is kept and counted odd; the second pairs with
  // TFEND, giving DB C0.
  add({"FESC FESC TFEND", Hex("C0 09 DB DB DC C0"), "\xDB\xC0", "", 0, 1, 0, 0, 1});
  // The FEND after FESC still ends the first frame, so a second timestamp frame "B" follows and
  // replaces "A".
  add({"an FESC never escapes the FEND after it", Hex("C0 09 41 DB C0 09 42 C0"), "B", "", 0, 2, 0, 0, 1});
  // Three bytes fit no telemetry length and the command byte is not 9, so the frame counts as
  // unclassified.
  add({"a frame of no class is dropped", Hex("C0 01 02 03 C0"), "", "", 0, 0, 1});
  // The text holds 29 characters; only the 19 at frame positions 2..20 become the time, and the
  // rest are dropped.
  add({"a 30-byte timestamp frame gives positions 2..20",
       Cat({Hex("C0"), TimestampFrame("2026-03-01 10:15:00.123456789X"), Hex("C0")}), "2026-03-01 10:15:00", "", 0, 1});
  // A text shorter than 19 characters is kept whole.
  add({"an 11-byte timestamp frame gives 10 characters", Cat({Hex("C0"), TimestampFrame("2026-03-01"), Hex("C0")}),
       "2026-03-01", "", 0, 1});

  const Bytes eps0 = TelemetryFrame(0).bytes();
  // No timestamp frame comes first, so the line is logged with an empty reception time.
  add({"a 97-byte type-0 frame between FENDs", Cat({Hex("C0"), eps0, Hex("C0")}), "", ExpectedLogLine("", eps0), 1});
  // The opening FEND is not counted as trailing; only the 97 frame bytes after it are, and no
  // record is made.
  add({"the same frame without its closing FEND", Cat({Hex("C0"), eps0}), "", "", 0, 0, 0, 97});

  // Positions are 1-based; 97 is the last byte. KissStream must escape these three, so the frame
  // is longer in the stream.
  test::FrameBytes escaped = TelemetryFrame(0);
  escaped.Put(20, {0xC0}).Put(30, {0xDB}).Put(97, {0xC0});
  add({"a frame with escaped bytes is 97 long after unescaping",
       test::KissStream({TimestampFrame("T"), escaped.bytes()}), "T", ExpectedLogLine("T", escaped.bytes()), 1, 1});

  // Indexes here are 0-based, so [19] and [20] are positions 20 and 21; the pair DB DC unescapes
  // to one byte.
  Bytes raw97 = TelemetryFrame(0).bytes();  // 97 bytes as they stand in the file
  raw97[19] = 0xDB;
  raw97[20] = 0xDC;
  // After unescaping, 96 bytes fit no kind, so the frame counts as unclassified and is not logged.
  add({"97 bytes in the file holding an escape pair are 96 after unescaping", Cat({Hex("C0"), raw97, Hex("C0")}), "",
       "", 0, 0, 1});

  // Byte 6 is set to type 0, yet the 600-byte frame counts only as unclassified and oversize.
  test::FrameBytes big(600);
  big.At(6) = 0;
  add({"a frame over 512 bytes is never telemetry", Cat({Hex("C0"), big.bytes(), Hex("C0")}), "", "", 0, 0, 1, 0, 0,
       1});
  // Fill 'x' holds no framing byte; TimestampFrame at position 1 places command byte 9 first, then
  // the 19-character time.
  test::FrameBytes bigTimestamp(600, 'x');
  bigTimestamp.Put(1, TimestampFrame("2026-03-01 10:15:00"));
  add({"a frame over 512 bytes with command byte 9 is a timestamp frame",
       Cat({Hex("C0"), bigTimestamp.bytes(), Hex("C0")}), "2026-03-01 10:15:00", "", 0, 1, 0, 0, 0, 1});
  return cases;
}

TEST(CaptureCutting, TableOfStreams) {
  for (const StreamCase& c : StreamCases()) {
    SCOPED_TRACE(c.name);
    // A fresh Decoded for each case, so every case starts with an empty reception time and empty
    // tables.
    Decoded d(c.capture);
    EXPECT_EQ(d.rx(), c.rxTime);
    EXPECT_EQ(d.log, c.log);
    EXPECT_EQ(d.result.telemetryFrames, c.telemetry);
    EXPECT_EQ(d.result.timestampFrames, c.timestamps);
    EXPECT_EQ(d.result.unclassifiedFrames, c.unclassified);
    EXPECT_EQ(d.result.trailingBytes, c.trailing);
    EXPECT_EQ(d.result.oddEscapes, c.oddEscapes);
    EXPECT_EQ(d.result.oversizeFrames, c.oversize);
    // `bytes` counts every byte fed, FENDs and trailing bytes included.
    EXPECT_EQ(d.result.bytes, c.capture.size());
    // One record per telemetry frame: the four tables together hold exactly as many records as
    // frames counted.
    EXPECT_EQ(d.count(FrameType::EpsType0) + d.count(FrameType::EpsType1) + d.count(FrameType::Camera) +
                  d.count(FrameType::Adcs),
              static_cast<int>(c.telemetry));
  }
}

TEST(CaptureCutting, AFrameOver512BytesKeepsItsFirst512InTheBufferAndItsFullLength) {
  test::FrameBytes big(700);
  // p % 191 is at most 190, so no byte is 0xC0 or 0xDB and the frame carries no escapes or FENDs.
  for (int p = 1; p <= 700; ++p) big.At(p) = static_cast<std::uint8_t>(p % 191);  // no framing byte
  // Command byte 1 keeps the frame from being a timestamp frame.
  big.At(1) = 0x01;
  Decoded d(Cat({Hex("C0"), big.bytes(), Hex("C0")}));
  // The full length is kept even though the buffer holds only 512 bytes.
  EXPECT_EQ(d.reader.frameLength(), 700u);
  const FrameBuffer& buf = d.reader.frameBuffer();
  // Buffer index p - 1 holds frame position p, for positions 1..512.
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

// Only the exact lengths 97, 137, 63 and 175 with type bytes 0..3 are telemetry; a length off by
// one or a mismatched type is dropped, and command byte 9 makes any frame a timestamp frame.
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
    // Fill 0x33 holds no framing byte, so the frame passes through KissStream unchanged in length
    // once unescaped.
    test::FrameBytes f(static_cast<std::size_t>(c.length), 0x33);
    f.At(1) = c.command;
    f.At(6) = c.typeByte;
    // The class itself, as the reader and the recording of a live stream both take it.
    const FrameKind* kind = TelemetryKindOf(f.bytes(), f.bytes().size());
    // A telemetry kind is checked first, so for the command-9 rows TelemetryKindOf must give null
    // for the table to say 9.
    EXPECT_EQ(kind ? static_cast<int>(kind->type) : IsTimestampFrame(f.bytes()) ? 9 : -1, c.expected);
    // A timestamp frame before it, so a frame taken as a timestamp frame shows by a new time.
    Decoded d(test::KissStream({TimestampFrame("before"), f.bytes()}));
    // Only the table of the expected kind gets a record; the other three stay empty.
    for (int t = 0; t < 4; ++t)
      EXPECT_EQ(d.count(static_cast<FrameType>(t)), c.expected == t ? 1 : 0) << "table of type " << t;
    if (c.expected >= 0 && c.expected <= 3) {
      EXPECT_EQ(d.result.telemetryFrames, 1u);
      for (int t = 0; t < 4; ++t)
        EXPECT_EQ(d.result.telemetryByKind[static_cast<std::size_t>(t)], c.expected == t ? 1u : 0u) << "kind " << t;
      EXPECT_EQ(d.log, ExpectedLogLine("before", f.bytes()));
      EXPECT_EQ(d.rx(), "before");
    } else if (c.expected == 9) {
      // Two timestamp frames: "before" and this one.
      EXPECT_EQ(d.result.timestampFrames, 2u);
      EXPECT_EQ(d.log, "");
      // substr(1, 19) takes frame positions 2..20, the 19 characters a timestamp frame keeps.
      EXPECT_EQ(d.rx(), test::AsText(f.bytes()).substr(1, 19));
    } else {
      EXPECT_EQ(d.result.unclassifiedFrames, 1u);
      EXPECT_EQ(d.log, "");
      // A dropped frame leaves the reception time of the earlier timestamp frame unchanged.
      EXPECT_EQ(d.rx(), "before");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Reception time and the frame log line.

TEST(FrameLog, LineLayoutOfA63ByteFrame) {
  test::FrameBytes cam = TelemetryFrame(2);
  // Positions 2..4 take 0A C0 DB; the log shows these bytes after unescaping, as plain hex pairs.
  cam.Put(2, {0x0A, 0xC0, 0xDB});
  Decoded d(test::KissStream({TimestampFrame("2026-03-01 10:15:00"), cam.bytes()}));
  // Time, ": ", a three-digit length, " | ", then each byte as two hex digits and a space;
  // position 6 shows type 02.
  const std::string head = "2026-03-01 10:15:00: 063 | 00 0A C0 DB 00 02 00 ";
  ASSERT_EQ(d.log.substr(0, head.size()), head);
  // 19 + 2 + 3 + 3 + 189 + 2 = 218 characters: the last byte keeps its trailing space before CR
  // LF.
  EXPECT_EQ(d.log.size(), 19 + 2 + 3 + 3 + 63 * 3 + 2u);
  EXPECT_EQ(d.log.substr(d.log.size() - 5), "00 \r\n");
}

TEST(FrameLog, LengthsOfThreeDigitsStayAsTheyAre) {
  Decoded d(test::KissStream({TelemetryFrame(3).bytes(), TelemetryFrame(0).bytes()}));
  // With no timestamp frame the line opens directly with ": ", and 175 needs no padding.
  EXPECT_EQ(d.log.substr(0, 8), ": 175 | ");
  // The second line follows the first one's CR LF, and its length 97 is padded to 097.
  EXPECT_NE(d.log.find("\r\n: 097 | "), std::string::npos);
}

TEST(FrameLog, FramesBeforeAnyTimestampHaveAnEmptyReceptionTime) {
  Decoded d(test::KissStream({TelemetryFrame(1).bytes(), TimestampFrame("T1"), TelemetryFrame(1).bytes()}));
  EXPECT_EQ(d.log, ExpectedLogLine("", TelemetryFrame(1).bytes()) + ExpectedLogLine("T1", TelemetryFrame(1).bytes()));
  // RecordAt counts from 1; each record keeps the time that was in force when its frame arrived.
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType1, 1)->rxTime.bytes(), "");
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType1, 2)->rxTime.bytes(), "T1");
}

TEST(FrameLog, WithoutASinkTheRecordsAreTheSame) {
  TelemetryStore store;
  CaptureReader reader(store);
  // No sink is set; decoding still counts the frame and stores its record.
  const CaptureIntegrity r = test::DecodeBytes(reader, test::KissStream({TelemetryFrame(2).bytes()}));
  EXPECT_EQ(r.telemetryFrames, 1u);
  EXPECT_EQ(store.RecordCount(FrameType::Camera), 1);
}

TEST(ReceptionTime, NonAsciiBytesAreKeptByteForByte) {
  const Bytes text = Hex("E4 00 FF 7F C0 DB 20");
  // Command byte 9, then bytes that include NUL, FEND and FESC, which KissStream must escape.
  Bytes ts{9};
  ts.insert(ts.end(), text.begin(), text.end());
  Decoded d(test::KissStream({ts, TelemetryFrame(0).bytes()}));
  // Seven bytes, fewer than 19, so all are kept in order as the time.
  EXPECT_EQ(d.rx(), test::AsText(text));
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType0, 1)->rxTime.bytes(), test::AsText(text));
  // The log line opens with the same raw bytes, followed by ": ".
  EXPECT_EQ(d.log.substr(0, text.size() + 2), test::AsText(text) + ": ");
}

TEST(ReceptionTime, CarriesOverToTheNextCaptureAndAfterAReset) {
  Decoded d(test::KissStream({TimestampFrame("first pass")}));
  d.Add(test::KissStream({TelemetryFrame(3).bytes()}));
  // ResetCounts empties the counts but not the reader's reception time, so the second ADCS frame
  // takes record 1 again.
  d.store.ResetCounts();
  d.Add(test::KissStream({TelemetryFrame(3).bytes()}));
  EXPECT_EQ(d.count(FrameType::Adcs), 1);
  // Both frames, from later captures, still carry the time from the first capture.
  EXPECT_EQ(d.store.RecordAt(FrameType::Adcs, 1)->rxTime.bytes(), "first pass");
  EXPECT_EQ(d.log, ExpectedLogLine("first pass", TelemetryFrame(3).bytes()) +
                       ExpectedLogLine("first pass", TelemetryFrame(3).bytes()));
}

// ---------------------------------------------------------------------------------------------
// Timestamp frames of milliseconds since 1970.

// A timestamp frame: command byte 9 and the eight big-endian bytes of `ms`.
Bytes MillisecondFrame(std::uint64_t ms) {
  Bytes f{9};
  // The most significant byte comes first: shift 56 down to 0; 258 gives 00 00 00 00 00 00 01 02.
  for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<std::uint8_t>(ms >> shift));
  return f;
}

struct TimestampCase {
  const char* name;
  Bytes frame;
  std::string rxTime;
};

TEST(ReceptionTime, TableOfTimestampFrames) {
  constexpr std::uint64_t kLatest = 253402300799999;  // 9999-12-31 23:59:59.999
  // Nine-byte frames (command plus eight bytes) holding a value up to kLatest are shown as a date
  // and time, with no time-zone shift and the milliseconds cut off; every other length, or a value
  // above kLatest, keeps its bytes as text.
  const TimestampCase cases[] = {
      {"0 ms is the start of 1970", MillisecondFrame(0), "1970-01-01 00:00:00"},
      {"the latest time", MillisecondFrame(kLatest), "9999-12-31 23:59:59"},
      {"one ms past the latest stays bytes", MillisecondFrame(kLatest + 1),
       test::AsText(Hex("00 00 E6 77 D2 1F DC 00"))},
      {"a first byte other than 0 stays bytes", Hex("09 01 00 00 00 00 00 00 00"),
       test::AsText(Hex("01 00 00 00 00 00 00 00"))},
      {"ten bytes stay text", Hex("09 00 00 00 00 00 00 00 00 00"), std::string(9, '\0')},
      {"eight printable bytes stay text", TimestampFrame("10:15:00"), "10:15:00"},
      {"seven bytes stay text", Hex("09 00 00 00 00 00 00 00"), std::string(7, '\0')},
      {"milliseconds are dropped, not rounded", MillisecondFrame(1772446500500), "2026-03-02 10:15:00"},
      {"29 February of a leap year", MillisecondFrame(1709208000000), "2024-02-29 12:00:00"},
      {"29 February 2000", MillisecondFrame(951868799999), "2000-02-29 23:59:59"},
      {"2100 is no leap year", MillisecondFrame(4107542400000), "2100-03-01 00:00:00"},
      {"before 2000", MillisecondFrame(946684799999), "1999-12-31 23:59:59"},
      {"29 February 1972", MillisecondFrame(68193015001), "1972-02-29 06:30:15"},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.name);
    // First the time straight from the frame, then the same frame run through the reader.
    EXPECT_EQ(std::string(TimestampFrameTime(c.frame).view()), c.rxTime);
    // Through the reader, into a record and its log line.
    Decoded d(test::KissStream({c.frame, TelemetryFrame(0).bytes()}));
    EXPECT_EQ(d.rx(), c.rxTime);
    EXPECT_EQ(d.store.RecordAt(FrameType::EpsType0, 1)->rxTime.bytes(), c.rxTime);
    EXPECT_EQ(d.log, ExpectedLogLine(c.rxTime, TelemetryFrame(0).bytes()));
  }
}

// ---------------------------------------------------------------------------------------------
// A reception time in a line.

TEST(ReceptionTime, LineBreaksInTheTimeBreakNoLogLine) {
  Decoded d(test::KissStream({TimestampFrame("A;\r\nforged"), TelemetryFrame(0).bytes()}));
  EXPECT_EQ(d.store.RecordAt(FrameType::EpsType0, 1)->rxTime.bytes(), "A;\r\nforged");  // stored as received
  // Each of CR and LF is shown as kRxTimeMark, so the frame still gives one log line, while the
  // record keeps the raw bytes.
  const std::string shown = std::string("A;") + kRxTimeMark + kRxTimeMark + "forged";
  EXPECT_EQ(d.log, ExpectedLogLine(shown, TelemetryFrame(0).bytes()));
}

// ---------------------------------------------------------------------------------------------
// A capture fed in pieces.

TEST(Streaming, EveryPieceSizeGivesWhatTheWholeCaptureGives) {
  // Escapes, an oversize frame, timestamp frames and bytes after the last FEND.
  Bytes oversize{0x00};
  for (int i = 0; i < 700; ++i) oversize.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0xC0 : i));
  FrameBytes escaped = TelemetryFrame(2);
  // Bytes that need escaping, so an escape pair can be split between two pieces.
  escaped.Put(20, {0xC0, 0xDB, 0xDB, 0xDC});
  Bytes capture = test::KissStream({TimestampFrame("T0"), TelemetryFrame(0).bytes(), oversize, escaped.bytes(),
                                    TimestampFrame("T1"), TelemetryFrame(3).bytes(), Hex("41 DB 42")});
  // No FEND closes these, so 09 41 DB are trailing; a FESC at the end of the capture must not be
  // lost.
  capture.insert(capture.end(), {0x09, 0x41, 0xDB});  // an open piece ending in FESC

  const Decoded whole(capture);
  ASSERT_EQ(whole.result.telemetryFrames, 3u);
  ASSERT_EQ(whole.result.trailingBytes, 3u);
  // 1, 2 and 3 split every escape pair; 511 and 513 lie on either side of the 512-byte buffer.
  for (std::size_t size : {1u, 2u, 3u, 7u, 15u, 16u, 17u, 64u, 511u, 513u}) {
    SCOPED_TRACE(size);
    TelemetryStore store;
    CaptureReader reader(store);
    std::string log;
    reader.setFrameLogSink([&log](std::string_view lines) { log.append(lines); });
    // BeginCapture comes before Feed and EndCapture after the last piece, the order the reader
    // takes.
    reader.BeginCapture("pieces.kss");
    for (std::size_t at = 0; at < capture.size(); at += size)
      reader.Feed(std::span(capture).subspan(at, std::min(size, capture.size() - at)));
    const CaptureIntegrity r = reader.EndCapture();
    EXPECT_EQ(log, whole.log);
    EXPECT_EQ(std::string(reader.rxTime().view()), whole.rx());
    EXPECT_EQ(r.bytes, capture.size());
    EXPECT_EQ(r.telemetryFrames, whole.result.telemetryFrames);
    EXPECT_EQ(r.timestampFrames, whole.result.timestampFrames);
    EXPECT_EQ(r.unclassifiedFrames, whole.result.unclassifiedFrames);
    EXPECT_EQ(r.oversizeFrames, whole.result.oversizeFrames);
    EXPECT_EQ(r.oddEscapes, whole.result.oddEscapes);
    EXPECT_EQ(r.trailingBytes, whole.result.trailingBytes);
    for (int t = 0; t < 4; ++t) {
      const auto type = static_cast<FrameType>(t);
      ASSERT_EQ(store.RecordCount(type), whole.count(type));
      if (store.RecordCount(type) == 0) continue;
      // Only record 1 of each table is compared, besides the counts.
      const RecordView a = *store.RecordAt(type, 1), b = *whole.store.RecordAt(type, 1);
      EXPECT_EQ(a.rxTime.bytes(), b.rxTime.bytes());
      EXPECT_TRUE(std::equal(a.values.begin(), a.values.end(), b.values.begin()));
    }
  }
}

TEST(Streaming, BeginCaptureDropsAnOpenPieceAndKeepsTheReceptionTime) {
  TelemetryStore store;
  CaptureReader reader(store);
  reader.BeginCapture("a.kss");
  reader.Feed(test::KissStream({TimestampFrame("kept")}));
  // No FEND closes these bytes, so they remain an open piece.
  reader.Feed(Hex("09 41 42"));  // open
  reader.BeginCapture("b.kss");
  // BeginCapture clears the counters: none of a.kss's bytes count toward b.kss.
  EXPECT_EQ(reader.integrity().bytes, 0u);
  // Feeding C0 closes an empty frame: the dropped 09 41 42 are not joined to it.
  reader.Feed(Hex("C0"));  // closes nothing: the piece of a.kss is gone
  const CaptureIntegrity r = reader.EndCapture();
  EXPECT_EQ(r.timestampFrames, 0u);
  EXPECT_EQ(r.path, "b.kss");
  EXPECT_EQ(reader.capturePath(), "b.kss");
  // Though the counters were cleared, the reception time from a.kss stays in force.
  EXPECT_EQ(std::string(reader.rxTime().view()), "kept");
}

TEST(Streaming, TheLogReachesTheSinkInBoundedRuns) {
  Bytes capture{0xC0};
  // Two thousand ADCS lines of 535 characters each (no time, length 175): far more than one run.
  for (int i = 0; i < 2000; ++i) test::AppendEscaped(capture, TelemetryFrame(3).bytes());
  TelemetryStore store;
  CaptureReader reader(store);
  std::vector<std::size_t> runs;
  std::string log;
  reader.setFrameLogSink([&](std::string_view lines) {
    runs.push_back(lines.size());
    log.append(lines);
  });
  test::DecodeBytes(reader, capture);
  EXPECT_EQ(log.size(), 2000 * ExpectedLogLine("", TelemetryFrame(3).bytes()).size());
  EXPECT_GT(runs.size(), 1u);
  // Each run stays under kLogChunkSize plus 1024 bytes, which leaves room for one whole ADCS line
  // beyond the chunk size.
  for (std::size_t n : runs) EXPECT_LT(n, CaptureReader::kLogChunkSize + 1024);
}

TEST(Streaming, AReadErrorKeepsWhatWasReadBeforeIt) {
  const Bytes first = test::KissStream({TimestampFrame("T"), TelemetryFrame(0).bytes(), TelemetryFrame(1).bytes()});
  const Bytes open = Hex("00 41 42");
  TelemetryStore store;
  CaptureReader reader(store);
  int calls = 0;
  // The callback fills the block and returns the count of bytes given and an errno value, 0 for
  // none.
  const CaptureIntegrity r = reader.DecodeCaptureSource("half.kss", [&](std::span<std::uint8_t> block) -> BlockRead {
    ++calls;
    if (calls == 1) {
      // The copy relies on the block being at least as long as `first`.
      std::copy(first.begin(), first.end(), block.begin());
      return {first.size(), 0};
    }
    std::copy(open.begin(), open.end(), block.begin());
    // The three bytes given with the error are still counted and fed: they make up r.bytes and the
    // trailing bytes.
    return {open.size(), ENOMEM};  // some bytes, then the failure
  });
  EXPECT_TRUE(r.readFailed);
  // The error is kept as strerror's text.
  EXPECT_EQ(r.readError, std::strerror(ENOMEM));
  EXPECT_EQ(r.bytes, first.size() + open.size());
  EXPECT_EQ(r.telemetryFrames, 2u);
  EXPECT_EQ(r.timestampFrames, 1u);
  EXPECT_EQ(r.trailingBytes, open.size());
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 1);
  EXPECT_EQ(store.RecordCount(FrameType::EpsType1), 1);
}

// ---------------------------------------------------------------------------------------------
// Capture files.

TEST(CaptureFiles, FilesAreReadOneAfterAnother) {
  test::TempDir dir;
  const Bytes a = test::KissStream({TimestampFrame("A"), TelemetryFrame(0).bytes()});
  const Bytes b = test::KissStream({TelemetryFrame(0).bytes(), TelemetryFrame(2).bytes()});
  test::WriteFileBytes(dir / "a.kss", test::AsText(a));
  test::WriteFileBytes(dir / "b.kss", test::AsText(b));

  TelemetryStore store;
  CaptureReader reader(store);
  const CaptureIntegrity ra = reader.DecodeCaptureFile(dir / "a.kss");
  const CaptureIntegrity rb = reader.DecodeCaptureFile(dir / "b.kss");
  EXPECT_FALSE(ra.readFailed);
  EXPECT_EQ(ra.bytes, a.size());
  EXPECT_EQ(rb.bytes, b.size());
  // capturePath holds the last file given.
  EXPECT_EQ(reader.capturePath(), dir / "b.kss");
  EXPECT_EQ(ra.path, dir / "a.kss");
  EXPECT_EQ(ra.telemetryFrames, 1u);
  EXPECT_EQ(rb.path, dir / "b.kss");
  EXPECT_EQ(rb.telemetryFrames, 2u);
  EXPECT_EQ(store.RecordCount(FrameType::EpsType0), 2);
  // Record 2 comes from b.kss, which has no timestamp frame, so it keeps a.kss's time.
  EXPECT_EQ(store.RecordAt(FrameType::EpsType0, 2)->rxTime.bytes(), "A");  // carried over from a.kss
  EXPECT_EQ(store.RecordAt(FrameType::Camera, 1)->rxTime.bytes(), "A");
}

TEST(CaptureFiles, AFileThatCannotBeReadGivesNoFrames) {
  test::TempDir dir;
  TelemetryStore store;
  CaptureReader reader(store);
  // A missing file and a directory both fail to read.
  for (const std::string& path : {dir / "missing.kss", dir.path().string()}) {
    SCOPED_TRACE(path);
    const CaptureIntegrity r = reader.DecodeCaptureFile(path);
    EXPECT_TRUE(r.readFailed);
    EXPECT_FALSE(r.readError.empty());
    EXPECT_EQ(r.telemetryFrames + r.timestampFrames + r.unclassifiedFrames, 0u);
    // The path is kept even when the read fails.
    EXPECT_EQ(reader.capturePath(), path);
  }
}

TEST(CaptureFiles, PathsAreSortedWithoutRegardToCase) {
  std::vector<std::string> paths{"/x/c.kss", "/x/B.kss", "/x/a.kss", "/x/A2.kss"};
  SortCapturePaths(paths);
  // Compared without case, "a.kss" precedes "a2.kss" because '.' sorts before '2'.
  EXPECT_EQ(paths, (std::vector<std::string>{"/x/a.kss", "/x/A2.kss", "/x/B.kss", "/x/c.kss"}));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// ---------------------------------------------------------------------------------------------
// The frame hook and whole frames from elsewhere (the archive).

struct Hooked {
  std::string kind;
  test::Bytes bytes;
  std::string rxTime;
  // The defaulted == lets a whole vector of Hooked be compared in one EXPECT_EQ.
  bool operator==(const Hooked&) const = default;
};

TEST(FrameHook, EveryTelemetryFrameWithItsBytesAndTimeAlsoWhenItsTableIsFull) {
  FrameBytes escaped = test::TelemetryFrame(1);
  escaped.Put(20, {0xC0, 0xDB});
  const test::Bytes capture =
      test::KissStream({test::TelemetryFrame(0).bytes(), test::TimestampFrame("T1"), escaped.bytes(),
                        test::Hex("09 41"), test::TelemetryFrame(3).bytes(), test::Hex("00 01 02")});
  auto store = std::make_unique<TelemetryStore>();
  CaptureReader reader(*store);
  std::vector<Hooked> seen;
  reader.setFrameHook([&](const tarvik::TelemetryFrame& f) {
    seen.push_back(
        {std::string(f.kind.name), test::Bytes(f.bytes.begin(), f.bytes.end()), std::string(f.rxTime.view())});
  });
  test::DecodeBytes(reader, capture);
  // The hook gets each frame's unescaped bytes and the time in force; the first frame comes before
  // any timestamp.
  EXPECT_EQ(seen, (std::vector<Hooked>{{"EPS Type 0", test::TelemetryFrame(0).bytes(), ""},
                                       {"EPS Type 1", escaped.bytes(), "T1"},
                                       {"ADCS", test::TelemetryFrame(3).bytes(), "A"}}));
  // A full table: the frames still reach the hook.
  for (int i = 0; i < kMaxRecords; ++i) store->NewRecord(FrameType::Adcs, RxTime("x"));
  seen.clear();
  test::DecodeBytes(reader, capture);
  EXPECT_EQ(seen.size(), 3u);
  // Without the hook, nothing more.
  reader.setFrameHook({});
  seen.clear();
  test::DecodeBytes(reader, capture);
  EXPECT_TRUE(seen.empty());
}

TEST(FrameHook, WholeFramesGiveWhatTheirCaptureGives) {
  const test::Bytes t0 = test::TelemetryFrame(0).bytes(), t2 = test::TelemetryFrame(2).bytes();
  const Decoded fromCapture(test::KissStream(
      {test::TimestampFrame("2026-03-01 10:00:00"), t0, t2, test::TimestampFrame("2026-03-01 10:00:05"), t0}));
  TelemetryStore store;
  CaptureReader reader(store);
  std::string log;
  reader.setFrameLogSink([&](std::string_view lines) { log.append(lines); });
  reader.BeginCapture("from the archive");
  // ReadFrame takes whole unescaped frames with their time, so no FEND cutting or timestamp frames
  // are involved.
  reader.ReadFrame(t0, RxTime("2026-03-01 10:00:00"));
  reader.ReadFrame(t2, RxTime("2026-03-01 10:00:00"));
  reader.ReadFrame(t0, RxTime("2026-03-01 10:00:05"));
  // Two bytes of no kind count as unclassified, as in a capture.
  reader.ReadFrame(test::Hex("00 01"), RxTime("2026-03-01 10:00:06"));  // of no kind
  const CaptureIntegrity r = reader.EndCapture();
  // Lines and records match those of the capture that holds the same frames.
  EXPECT_EQ(log, fromCapture.log);
  EXPECT_EQ(r.telemetryFrames, 3u);
  EXPECT_EQ(r.unclassifiedFrames, 1u);
  for (FrameType t : {FrameType::EpsType0, FrameType::Camera}) {
    ASSERT_EQ(store.RecordCount(t), fromCapture.count(t));
    for (int p = 1; p <= store.RecordCount(t); ++p) {
      const RecordView a = *store.RecordAt(t, p), b = *fromCapture.store.RecordAt(t, p);
      EXPECT_EQ(a.rxTime, b.rxTime);
      EXPECT_TRUE(std::equal(a.values.begin(), a.values.end(), b.values.begin(), b.values.end()));
    }
  }
  // The reception time in force can be set, as a capture not read again sets it.
  reader.setRxTime(RxTime("2026-03-02 00:00:00"));
  EXPECT_EQ(reader.rxTime().view(), "2026-03-02 00:00:00");
}

}  // namespace
}  // namespace tarvik
