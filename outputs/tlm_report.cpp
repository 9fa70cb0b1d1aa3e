/*
 * Builds the plain-text TLM report from the panel's texts: a title, the reception time, then one
 * line per parameter with caption, value and unit in padded columns. PanelTextsForRecord gathers
 * those texts for one record from the store, so its result can be passed straight to
 * BuildTlmReport.
 */
#include "outputs/tlm_report.h"

#include "decode/text_forms.h"

namespace tarvik {

namespace {

// `text`, then spaces up to `width` characters, appended to `out`.
void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

}  // namespace

std::string PadRight(std::string_view text, std::size_t width) {
  std::string s;
  AppendPadded(s, text, width);
  return s;
}

// The columns are 18, 12 and 4 characters wide. A longer text is kept whole and pushes the rest of
// its line to the right, so the columns line up only while texts fit.
std::string BuildTlmReport(const PanelTexts& panel) {
  std::string out;
  out.reserve(128 + 40 * kParameterCount);
  out.append(kReportTitle).append(kReportNotice).append("\r\n");
  out.append(51, '=').append("\r\n");
  out.append("\r\n");
  out.append("RX Time: ").append(RxTimeForLine(panel.rxTime)).append("\r\n");
  out.append("\r\n");
  for (std::size_t i = 0; i < kParameterCount; ++i) {
    AppendPadded(out, panel.captions[i], 18);
    out.append(": ");
    AppendPadded(out, panel.values[i], 12);
    AppendPadded(out, panel.units[i], 4);
    out.append("\r\n");
  }
  return out;
}

PanelTexts PanelTextsForRecord(const TelemetryStore& store, int position, std::string_view sep) {
  PanelTexts t;
  for (int i = 0; i < kParameterCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    t.captions[k] = Parameter(i).caption;
    t.units[k] = Parameter(i).unit;
    // A parameter with no value at this position keeps an empty value text.
    if (auto v = store.ParameterValue(i, position)) t.values[k] = DisplayText(i, *v, sep);
  }
  // The time label stays empty when the position has no EPS type 0 record.
  if (auto r = store.RecordAt(FrameType::EpsType0, position)) t.rxTime = r->rxTime.ForLine();
  return t;
}

}  // namespace tarvik
