// Operating limits of the parameters: read from a limits file, checked against stored values.
//
// A limits file is line-based text:
//
//   # lines beginning with # or ; are comments
//   [ADCS]
//   Gyro Temp = -20, -10, 60, 80
//   Magn #0 = , , 500, 600
//   Gyro Valid = True
//
// Sections are the tab titles ("EPS Type 0", "EPS Type 1", "Camera", "ADCS") and may repeat. A
// key names a parameter by its caption as the panel shows it, without regard to case, blanks
// around it ignored and runs of blanks inside it counted as one. A caption that appears more
// than once in a tab ("Boot Count", "Boot Cause" and "WDT CSP0" in EPS Type 1) is named with
// its occurrence in ParameterIndex order: "Boot Cause #1" (index 48), "Boot Cause #2" (70),
// "Boot Cause #3" (84); the bare caption is refused there. LimitsKey gives each parameter's key.
//
// A number parameter takes "red low, yellow low, yellow high, red high" in the panel's unit,
// "." as decimal point, any of the four empty; the given bounds must not decrease from left to
// right; a number is what strtod reads in the C locale, as long as it is a finite decimal (no
// hexadecimal form, no "inf" or "nan"). A True/False parameter (display form TrueFalse) takes its expected state,
// "True" or "False"; the other state is red.
//
// Plain C++: no Qt here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decode/parameters.h"
#include "decode/telemetry_store.h"

namespace tarvik {

enum class LimitLevel : std::uint8_t { None = 0, Yellow = 1, Red = 2 };

/// Which limit a value broke.
enum class LimitBound : std::uint8_t {
  None,        ///< inside its limits, or no limits set
  Low,         ///< below a low bound
  High,        ///< above a high bound
  State,       ///< a True/False parameter in the state other than the expected one
  NotANumber,  ///< NaN, which is neither below nor above any bound
};

/// The limits of one parameter. All empty: the parameter is not checked.
struct ParameterLimits {
  std::optional<double> redLow;
  std::optional<double> yellowLow;
  std::optional<double> yellowHigh;
  std::optional<double> redHigh;
  std::optional<bool> expected;  ///< True/False parameters only

  bool any() const { return redLow || yellowLow || yellowHigh || redHigh || expected; }
  bool operator==(const ParameterLimits&) const = default;
};

/// The verdict on one value.
struct LimitResult {
  LimitLevel level = LimitLevel::None;
  LimitBound bound = LimitBound::None;
  /// Low/High: the bound that was crossed. State: 1 when True was expected, 0 when False.
  /// None/NotANumber: 0.
  double boundValue = 0;

  bool operator==(const LimitResult&) const = default;
};

/// The limits of all 156 parameters, indexed by ParameterIndex.
class Limits {
 public:
  const ParameterLimits& Of(int parameterIndex) const { return byParameter_[static_cast<std::size_t>(parameterIndex)]; }
  void Set(int parameterIndex, const ParameterLimits& limits) {
    byParameter_[static_cast<std::size_t>(parameterIndex)] = limits;
  }
  /// True when no parameter has a limit.
  bool empty() const;

  /// The verdict on `value` as a value of `parameterIndex` (0..155).
  LimitResult Evaluate(int parameterIndex, double value) const;

 private:
  std::array<ParameterLimits, kParameterCount> byParameter_{};
};

/// Red when below red low or above red high; else yellow when below yellow low or above yellow
/// high; a value equal to a bound is inside. For the form TrueFalse: red when the value's state
/// (not 0: True) is not the expected one. NaN is red whenever any limit is set. The stored
/// value is compared, not its rounded display text.
LimitResult EvaluateLimit(const ParameterLimits& limits, DisplayForm form, double value);

/// Verdicts on all parameters at one store position. A parameter whose table holds fewer than
/// `position` records (or a position outside 1..kMaxRecords) gets LimitLevel::None.
std::array<LimitResult, kParameterCount> EvaluatePosition(const Limits& limits, const TelemetryStore& store,
                                                          int position);

/// The worst level among all parameters at one store position (same rules as EvaluatePosition).
LimitLevel WorstLevelAt(const Limits& limits, const TelemetryStore& store, int position);

/// How NextViolation / PreviousViolation search.
struct ViolationSearch {
  LimitLevel atLeast = LimitLevel::Yellow;  ///< the level a position must reach to count
  bool wrap = false;                        ///< go on from the other end, up to `from` itself
  int lastPosition = 0;                     ///< positions 1..lastPosition are searched; 0: up to the highest count
};

/// The first position after `from` (the last before it, for PreviousViolation) at which any
/// table's record reaches `search.atLeast`. Without wrapping the search stops at the end of
/// the range; with wrapping it continues from the other end and ends with `from` itself, so a
/// single violating position is found again from itself. `from` may lie outside the range
/// (0 searches from the start, lastPosition + 1 from the end). Nothing when no position qualifies.
std::optional<int> NextViolation(const Limits& limits, const TelemetryStore& store, int from,
                                 const ViolationSearch& search = {});
std::optional<int> PreviousViolation(const Limits& limits, const TelemetryStore& store, int from,
                                     const ViolationSearch& search = {});

/// "red", "yellow" or "" for None.
std::string_view LimitLevelName(LimitLevel level);
/// "low", "high", "state", "nan" or "" for None.
std::string_view LimitBoundName(LimitBound bound);

/// Text for an accessible description: "red: above 80", "yellow: below -10",
/// "red: expected True", "red: not a number"; empty for LimitLevel::None. Bounds are written as
/// GeneralNumberText with `decimalSeparator`.
std::string LimitDescription(const LimitResult& result, std::string_view decimalSeparator = ".");

/// The key that names `parameterIndex` in a limits file: its caption, or for a caption that
/// appears more than once in its tab, the caption followed by " #" and its occurrence (1-based,
/// in ParameterIndex order): "Boot Cause #2".
std::string LimitsKey(int parameterIndex);

/// The frame kind whose tab title (a section of a limits file) is `title`, compared as
/// sections are: without regard to case, blanks around it ignored, runs of blanks as one.
std::optional<FrameType> FrameTypeOfTitle(std::string_view title);

/// The parameter of the tab of `type` that `key` names in a limits file (compared as keys
/// are); nothing for an unknown key and for a bare caption that names more than one.
std::optional<int> ParameterOfLimitsKey(FrameType type, std::string_view key);

/// One bad line of a limits file. `line` is 1-based; 0 for the file as a whole (unreadable).
struct LimitsFileError {
  int line = 0;
  std::string reason;
  bool operator==(const LimitsFileError&) const = default;
};

/// The most bytes a limits file may hold: a file for all 156 parameters takes a few KiB.
inline constexpr std::size_t kLimitsFileMaxBytes = std::size_t{1} << 20;
/// The most bad lines a LimitsParseResult holds; the rest are only counted.
inline constexpr std::size_t kMaxLimitsErrors = 20;

/// The outcome of reading a limits file: the limits, or the bad lines (then no limits: a file
/// with any bad line is refused whole).
struct LimitsParseResult {
  std::optional<Limits> limits;
  /// The first kMaxLimitsErrors bad lines, in line order.
  std::vector<LimitsFileError> errors;
  /// The bad lines after those, only counted, so that a file of bad lines takes no more memory
  /// than a few lines' reasons.
  std::size_t moreErrors = 0;
};

/// Reads the text of a limits file (LF or CR LF line ends, a UTF-8 byte-order mark ignored).
LimitsParseResult ParseLimits(std::string_view text);

/// Reads and parses the file at `path`. Only a regular file (a link to one included) of at most
/// kLimitsFileMaxBytes is read, without ever waiting on it: a FIFO, a device, a folder, a longer
/// file, and a file that cannot be read give one error with line 0 ("a FIFO, not a regular
/// file", "No such file or directory").
LimitsParseResult ReadLimitsFile(const std::string& path);

}  // namespace tarvik
