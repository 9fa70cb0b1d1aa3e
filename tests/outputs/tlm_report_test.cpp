// The byte layout of the TLM report and the panel texts it copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "outputs/tlm_report.h"

#include "decode/text_forms.h"
#include "tests/support/crlf_lines.h"
#include "tests/support/decode_bytes.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/layout_oracle.h"

namespace tarvik {
namespace {

using test::CrLfLines;

// The panel as the window shows it after start-up: captions and units from the layout tables.
PanelTexts LabelledPanel() {
  // Captions and units are placed by each row's index, not by its place in kLayout; values and
  // rxTime stay empty.
  PanelTexts p;
  for (const test::LayoutRow& row : test::kLayout) {
    p.captions[static_cast<std::size_t>(row.index)] = row.caption;
    p.units[static_cast<std::size_t>(row.index)] = row.unit;
  }
  return p;
}

// PadRight pads with spaces to the width and leaves a longer text whole.
TEST(PadRight, FillsWithSpacesAndNeverCuts) {
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadRight("", 4), "    ");
  EXPECT_EQ(PadRight("abcde", 5), "abcde");
  EXPECT_EQ(PadRight("abcdef", 5), "abcdef");
}

TEST(TlmReport, LinesAndHeader) {
  PanelTexts panel = LabelledPanel();
  panel.rxTime = "2026-03-01 10:15:00";
  const std::string report = BuildTlmReport(panel);
  // The first line feed must come right after a carriage return; a text with no line feed also
  // fails, since npos differs from npos + 1.
  EXPECT_EQ(report.find('\n'), report.find("\r\n") + 1) << "a line feed without carriage return";
  const std::vector<std::string> lines = CrLfLines(report);
  // Five header lines (title, rule, blank, RX Time, blank) plus one line for each of the 156
  // parameters.
  ASSERT_EQ(lines.size(), 161u);
  for (const std::string& l : lines) EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
  EXPECT_EQ(lines[0].rfind("Tarvik Telemetry Decoder", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], std::string(51, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "RX Time: 2026-03-01 10:15:00");
  EXPECT_EQ(lines[4], "");
}

TEST(TlmReport, ParameterLineColumns) {
  PanelTexts panel = LabelledPanel();
  panel.values[3] = "7412";             // Battery Volt
  panel.values[4] = "123456789012345";  // longer than its column
  panel.values[126] = "-1.00";          // Gyro #0, unit deg/s
  panel.values[115] = "True";           // Magn Valid, no unit
  panel.values[94] = "1234567890123";   // 13 characters, no unit
  const std::vector<std::string> lines = CrLfLines(BuildTlmReport(panel));
  ASSERT_EQ(lines.size(), 161u);
  auto line = [&](std::size_t index) { return lines[5 + index]; };
  EXPECT_EQ(line(3), "Battery Volt      : 7412        mV  ");
  EXPECT_EQ(line(4), "Curr Out #0       : 123456789012345mA  ");
  EXPECT_EQ(line(126), "Gyro #0           : -1.00       deg/s");
  EXPECT_EQ(line(126).size(), 37u);
  EXPECT_EQ(line(115), "Magn Valid        : True            ");
  EXPECT_EQ(line(94), "Free RAM          : 1234567890123    ");
  EXPECT_EQ(line(0), "VBoost #0         :             mV  ");  // an empty value box gives 12 spaces
  EXPECT_EQ(line(155), "Ephem DMode       :                 ");
}

TEST(TlmReport, EveryParameterLineInIndexOrder) {
  PanelTexts panel = LabelledPanel();
  // Values i * 7 reach at most 1085, so every value fits its 12-character column.
  for (int i = 0; i < kParameterCount; ++i) panel.values[static_cast<std::size_t>(i)] = std::to_string(i * 7);
  const std::vector<std::string> lines = CrLfLines(BuildTlmReport(panel));
  ASSERT_EQ(lines.size(), 161u);
  for (const test::LayoutRow& row : test::kLayout) {
    const std::string& l = lines[5 + static_cast<std::size_t>(row.index)];
    SCOPED_TRACE(l);
    // A unit of four characters or fewer is padded to 4, giving 36; a longer one adds its own
    // length to 32.
    EXPECT_EQ(l.size(), row.unit.size() > 4 ? 32 + row.unit.size() : 36u);
    EXPECT_EQ(l.substr(0, row.caption.size()), row.caption);
    // The caption is followed only by spaces up to column 18, so every caption is shorter than 18
    // characters.
    EXPECT_EQ(l.find_first_not_of(' ', row.caption.size()), 18u);
    EXPECT_EQ(l.substr(18, 2), ": ");
    EXPECT_EQ(l.substr(20, 12), PadRight(std::to_string(row.index * 7), 12));
    EXPECT_EQ(l.substr(32), PadRight(row.unit, 4));
  }
}

TEST(TlmReport, AnEmptyReceptionTimeLeavesTheLabelAlone) {
  const std::vector<std::string> lines = CrLfLines(BuildTlmReport(LabelledPanel()));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "RX Time: ");
}

TEST(TlmReport, AReceptionTimeAddsNoLine) {
  PanelTexts panel = LabelledPanel();
  // The expected text turns the CR and the LF each into kRxTimeMark, so the line count stays 161
  // and "forged" stays on the RX Time line.
  panel.rxTime = "A;\r\nforged";
  const std::vector<std::string> lines = CrLfLines(BuildTlmReport(panel));
  ASSERT_EQ(lines.size(), 161u);
  EXPECT_EQ(lines[3], std::string("RX Time: A;") + kRxTimeMark + kRxTimeMark + "forged");
}

// Two type-0 frames and one ADCS frame, decoded.
struct TwoRecords {
  TelemetryStore store;
  TwoRecords() {
    // Every frame byte is 0 apart from the type byte and the Put writes, so untouched parameters
    // decode as 0.
    test::FrameBytes a = test::TelemetryFrame(0), b = test::TelemetryFrame(0), adcs = test::TelemetryFrame(3);
    a.Put(17, {0x1C, 0xF4}).Put(60, {0x00, 0xEB});           // Battery Volt 7412, Temp Board 23.5
    b.Put(17, {0x1C, 0xF5}).Put(60, {0xFF, 0x9C});           // 7413, -10
    adcs.Put(90, {0xBF, 0x80, 0x00, 0x00}).Put(55, {0x02});  // Gyro #0 -1, Magn Valid 2
    adcs.PutFloat(11, 12.5f);
    CaptureReader reader(store);
    // The order sets the reception times: T1 precedes the first type-0 frame and the ADCS frame,
    // T2 the second type-0 frame. ADCS therefore has only one record.
    test::DecodeBytes(reader, test::KissStream({test::TimestampFrame("T1"), a.bytes(), adcs.bytes(),
                                                test::TimestampFrame("T2"), b.bytes()}));
  }
};

TEST(TlmReport, PanelTextsOfARecordPosition) {
  TwoRecords r;
  // The third argument is the decimal separator; the same record gives "23.5" with "." and "23,5"
  // with ",".
  const PanelTexts p1 = PanelTextsForRecord(r.store, 1, ".");
  for (const test::LayoutRow& row : test::kLayout) {
    EXPECT_EQ(p1.captions[static_cast<std::size_t>(row.index)], row.caption) << row.index;
    EXPECT_EQ(p1.units[static_cast<std::size_t>(row.index)], row.unit) << row.index;
  }
  EXPECT_EQ(p1.rxTime, "T1");
  EXPECT_EQ(p1.values[3], "7412");
  EXPECT_EQ(p1.values[23], "23.5");
  // Floats are shown with two decimals: 12.5 becomes "12.50".
  EXPECT_EQ(p1.values[104], "12.50");
  EXPECT_EQ(p1.values[126], "-1.00");
  // A Magn Valid byte of 2 gives "True"; the untouched Ext Magn Valid byte of 0 gives "False".
  EXPECT_EQ(p1.values[115], "True");
  EXPECT_EQ(p1.values[119], "False");
  EXPECT_EQ(p1.values[142], "0");
  // No type-1 frame was decoded, yet WDT I2C shows "0" rather than an empty box.
  EXPECT_EQ(p1.values[39], "0");
  const std::vector<std::string> lines = CrLfLines(BuildTlmReport(p1));
  ASSERT_EQ(lines.size(), 161u);
  EXPECT_EQ(lines[3], "RX Time: T1");
  EXPECT_EQ(lines[5 + 3], "Battery Volt      : 7412        mV  ");

  // The next position: the type-0 record 2, and the never-written ADCS record 2.
  const PanelTexts p2 = PanelTextsForRecord(r.store, 2, ",");
  EXPECT_EQ(p2.rxTime, "T2");
  EXPECT_EQ(p2.values[3], "7413");
  EXPECT_EQ(p2.values[23], "-10");
  // The ADCS record 2 was never written, so its float reads as zero, here with the comma
  // separator.
  EXPECT_EQ(p2.values[104], "0,00");
  EXPECT_EQ(p2.values[115], "False");
  EXPECT_EQ(PanelTextsForRecord(r.store, 1, ",").values[23], "23,5");
}

TEST(TlmReport, APositionOutside1To8000GivesEmptyValues) {
  TwoRecords r;
  for (int p : {0, 8001}) {
    // Positions 0 and 8001 lie outside 1..8000: values and rxTime come back empty while captions
    // and units stay filled.
    const PanelTexts t = PanelTextsForRecord(r.store, p, ".");
    EXPECT_EQ(t.rxTime, "");
    for (const std::string& v : t.values) EXPECT_EQ(v, "");
    EXPECT_EQ(t.captions[3], "Battery Volt");
  }
}

}  // namespace
}  // namespace tarvik
