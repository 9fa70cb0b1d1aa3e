// The fixed-width TLM report: a copy of the parameter panel as it is shown.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "decode/parameters.h"
#include "decode/telemetry_store.h"

namespace tarvik {

/// The texts of the panel that the report copies.
struct PanelTexts {
  std::array<std::string, kParameterCount> captions;
  std::array<std::string, kParameterCount> values;
  std::array<std::string, kParameterCount> units;
  std::string rxTime;  ///< the reception-time label
};

inline constexpr std::string_view kReportTitle = "Tarvik Telemetry Decoder";
inline constexpr std::string_view kReportNotice = " - telemetry report of one record";

/// Appends spaces to `text` until it has `width` characters; a longer text stays whole.
std::string PadRight(std::string_view text, std::size_t width);

/// The 161 CR LF lines of the report.
std::string BuildTlmReport(const PanelTexts& panel);

/// The panel's texts for record `position`, as the window shows them: captions and units
/// from the parameter table, values by their display form, the reception time of the
/// EPS type 0 record. A position outside 1..8000 gives empty value texts.
PanelTexts PanelTextsForRecord(const TelemetryStore& store, int position, std::string_view decimalSeparator);

}  // namespace tarvik
