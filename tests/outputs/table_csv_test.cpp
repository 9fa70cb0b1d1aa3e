// The byte layout of the ADCS CSV file and of the per-table CSV files in the same format.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "outputs/table_csv.h"

#include "decode/text_forms.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/decode_bytes.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/layout_oracle.h"

namespace tarvik {
namespace {

using test::CrLfLines;

// The fields of a line in which every field is followed by ";".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::size_t from = 0;
  // Each pass takes the text between from and the next ';' and moves from past that ';'. Text
  // after the last ';' is never pushed, so "a;b" gives only {"a"} and the check below reports it.
  // An empty line gives no fields and passes.
  for (std::size_t at; (at = line.find(';', from)) != std::string::npos; from = at + 1)
    f.push_back(line.substr(from, at - from));
  EXPECT_EQ(from, line.size()) << "the line does not end with ';': " << line;
  return f;
}

// Builds "timestamp;" followed by the caption and a ';' for every kLayout row whose index belongs
// to the given frame type, in table order. It has no CRLF, so callers add one or compare against a
// line already split by CrLfLines.
std::string ExpectedHeader(int type) {
  std::string h = "timestamp;";
  for (const test::LayoutRow& row : test::kLayout)
    if (test::FrameTypeOfIndex(row.index) == type) h.append(row.caption).append(";");
  return h;
}

TEST(AdcsCsv, HeaderAlone) {
  TelemetryStore store;
  const std::string csv = BuildAdcsCsv(store, ".");
  // With an empty store the file is the header line alone, ended by CRLF.
  EXPECT_EQ(csv, ExpectedHeader(3) + "\r\n");
  EXPECT_EQ(csv.substr(0, 40), "timestamp;Ext Mag Temp;SunSen Temp #0;Su");
  EXPECT_EQ(csv.substr(csv.size() - 25), "Ephem Mode;Ephem DMode;\r\n");
  // The timestamp field plus the 52 ADCS value columns.
  EXPECT_EQ(Fields(CrLfLines(csv)[0]).size(), 53u);
}

TEST(AdcsCsv, HeaderFromTheCaptionsGiven) {
  TelemetryStore store;
  // There is one caption per ADCS value column, so the header gets 53 fields and f[52] holds the
  // last one, "c51".
  std::vector<std::string> captions(52);
  for (std::size_t k = 0; k < captions.size(); ++k) captions[k] = "c" + std::to_string(k);
  const std::vector<std::string> f = Fields(CrLfLines(BuildAdcsCsv(store, ".", captions))[0]);
  ASSERT_EQ(f.size(), 53u);
  EXPECT_EQ(f[0], "timestamp");
  EXPECT_EQ(f[1], "c0");
  EXPECT_EQ(f[52], "c51");
}

// ADCS frames: the first before any timestamp frame.
test::Bytes AdcsCapture() {
  test::FrameBytes a = test::TelemetryFrame(3), b = test::TelemetryFrame(3), c = test::TelemetryFrame(3);
  a.PutFloat(11, 25.0f).Put(55, {0x02}).PutFloat(90, -1.0f).Put(137, {0x01, 0x2C}).Put(167, {0x09});
  b.PutFloat(11, 12.5f).PutFloat(15, 1e-5f).PutFloat(19, 1e20f).Put(68, {0x01});
  c.PutFloat(11, -0.456f).Put(89, {0xFF});
  const test::Bytes ts{9, 0x32, 0x30, 0xE4, 0x00, 0xC0};  // reception time with non-ASCII bytes
  return test::KissStream({a.bytes(), test::TimestampFrame("2026-03-01 10:15:00"), b.bytes(), ts, c.bytes()});
}

TEST(AdcsCsv, OneLinePerRecordWithGeneralNumberValues) {
  TelemetryStore store;
  test::DecodeBytes(store, AdcsCapture());
  // Only the three telemetry frames become records; the timestamp frames do not.
  ASSERT_EQ(store.RecordCount(FrameType::Adcs), 3);
  const std::vector<std::string> lines = CrLfLines(BuildAdcsCsv(store, "."));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], ExpectedHeader(3));
  std::vector<std::vector<std::string>> rows;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    rows.push_back(Fields(lines[i]));
    ASSERT_EQ(rows.back().size(), 53u) << lines[i];
  }
  EXPECT_EQ(lines[1].substr(0, 4), ";25;");  // empty reception time
  // rows[r][1 + k] is value k of record r, because field 0 holds the reception time.
  EXPECT_EQ(rows[0][1 + 11], "2");           // Magn Valid as its number
  EXPECT_EQ(rows[0][1 + 22], "-1");          // Gyro #0 without two decimals
  EXPECT_EQ(rows[0][1 + 38], "300");         // TLoop
  EXPECT_EQ(rows[0][52], "9");               // Ephem DMode
  EXPECT_EQ(rows[0][1 + 5], "0");
  EXPECT_EQ(rows[1][0], "2026-03-01 10:15:00");
  EXPECT_EQ(rows[1][1], "12.5");
  EXPECT_EQ(rows[1][2], "9.99999974737875E-06");  // the float nearest to 1e-5, 15 digits
  EXPECT_EQ(rows[1][3], "1.00000002004088E+20");
  EXPECT_EQ(rows[1][1 + 15], "1");
  EXPECT_EQ(rows[2][0], std::string("20\xE4\0\xC0", 5));  // written back byte for byte
  // -0.456f widened to double shows its float error at 15 significant digits.
  EXPECT_EQ(rows[2][1], "-0.456000000238419");
  EXPECT_EQ(rows[2][1 + 21], "255");
}

// Only the decimal point inside the numbers changes; fields are still split by ';', so each row
// keeps 53 fields.
TEST(AdcsCsv, ADecimalCommaStaysInsideTheValues) {
  TelemetryStore store;
  test::DecodeBytes(store, AdcsCapture());
  const std::vector<std::string> lines = CrLfLines(BuildAdcsCsv(store, ","));
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<std::string> f = Fields(lines[2]);
  ASSERT_EQ(f.size(), 53u);
  EXPECT_EQ(f[1], "12,5");
  EXPECT_EQ(f[2], "9,99999974737875E-06");
}

TEST(AdcsCsv, OnlyTheRecordsOfTheLatestDecode) {
  TelemetryStore store;
  CaptureReader reader(store);
  test::DecodeBytes(reader, AdcsCapture());
  // Resetting the counts between the two decodes leaves only the second decode's single record,
  // value 7, in the CSV.
  store.ResetCounts();
  test::FrameBytes one = test::TelemetryFrame(3);
  one.PutFloat(11, 7.0f);
  test::DecodeBytes(reader, test::KissStream({one.bytes()}));
  const std::vector<std::string> lines = CrLfLines(BuildAdcsCsv(store, "."));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fields(lines[1])[1], "7");
}

TEST(AdcsCsv, AReceptionTimeAddsNoLineAndNoField) {
  TelemetryStore store;
  test::DecodeBytes(store, test::KissStream({test::TimestampFrame("A;\r\nforged"), test::TelemetryFrame(3).bytes()}));
  const std::vector<std::string> lines = CrLfLines(BuildAdcsCsv(store, "."));
  ASSERT_EQ(lines.size(), 2u);
  const std::vector<std::string> f = Fields(lines[1]);
  ASSERT_EQ(f.size(), 53u);
  // The ';', CR and LF of the time text are each written as kRxTimeMark, so the row keeps one line
  // and 53 fields.
  EXPECT_EQ(f[0], std::string("A") + kRxTimeMark + kRxTimeMark + kRxTimeMark + "forged");
  EXPECT_EQ(store.RecordAt(FrameType::Adcs, 1)->rxTime.bytes(), "A;\r\nforged");  // stored as received
}

TEST(TableCsv, EveryTableInTheSameFormat) {
  TelemetryStore store;
  test::DecodeBytes(store, test::KissStream({test::TelemetryFrame(0).Put(60, {0x00, 0xEB}).bytes(),
                                             test::TelemetryFrame(1).bytes(), test::TelemetryFrame(2).bytes()}));
  for (int t = 0; t < 4; ++t) {
    SCOPED_TRACE(testing::Message() << "frame type " << t);
    const std::vector<std::string> lines = CrLfLines(BuildTableCsv(store, static_cast<FrameType>(t), ","));
    // Types 0 to 2 each have one frame, so they give a header plus one row. Type 3 (ADCS) has no
    // frames, so it gives the header alone.
    ASSERT_EQ(lines.size(), t < 3 ? 2u : 1u);
    EXPECT_EQ(lines[0], ExpectedHeader(t));
    if (t < 3) {
      EXPECT_EQ(Fields(lines[1]).size(), 1u + test::kValueCountOfType[t]);
    }
  }
  EXPECT_EQ(Fields(CrLfLines(BuildTableCsv(store, FrameType::EpsType0, ","))[1])[1 + 23], "23,5");
}

}  // namespace
}  // namespace tarvik
