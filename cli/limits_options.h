// The limit options of tarvik-decode: --limits FILE checks every stored record against a
// limits file, --fail-on LEVEL turns violations into exit status 3.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "decode/limits.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "outputs/json_writer.h"

namespace CLI {
class App;
}

namespace tarvik {

/// Exit status when --fail-on finds a violation of its level or worse.
inline constexpr int kExitLimitsViolated = 3;

/// The options as given on the command line.
struct LimitsOptions {
  std::string path;    ///< empty: no --limits
  std::string failOn;  ///< "", "red" or "yellow"

  /// Adds --limits and --fail-on to `app`.
  void Register(CLI::App& app);
  bool active() const { return !path.empty(); }
};

/// One stored value outside its limits.
struct Violation {
  FrameType table;
  int position;  ///< 1-based record position in its table
  int parameterIndex;
  ReceivedTime rxTime;  ///< the record's reception time, as long as the store lives
  double value;
  LimitResult result;
};

/// Every violation in the records 1..count of each table: tables in FrameType order, then by
/// position, then in ParameterIndex order.
std::vector<Violation> FindViolations(const Limits& limits, const TelemetryStore& store);

/// One line per violation, LF-terminated:
///   ADCS #17 2026-03-01 10:15:02 | Gyro Temp = 85.20 C | red: above 80
/// Table name, "#" position, reception time (left out when empty), the key of the parameter in
/// the limits file, the value as the panel shows it, its unit (left out when none), and
/// LimitDescription. Value and bound use `decimalSeparator`.
std::string ViolationLines(const std::vector<Violation>& violations, std::string_view decimalSeparator);

/// Writes the JSON member `"violations": [{"table": "adcs", "position": 17, "caption": "Gyro Temp",
/// "value": "85.20", "level": "red", "bound": "high"}, ...]`, values with "." as decimal point.
void WriteViolationsJson(JsonWriter& json, const std::vector<Violation>& violations);

/// One run's check: reads the file, evaluates the store, reports, gives the exit status.
class LimitsCheck {
 public:
  explicit LimitsCheck(const LimitsOptions& options) : options_(options) {}

  /// Reads the limits file (nothing to do without --limits). False when it is refused: every
  /// bad line has then been written to standard error as "error: FILE:LINE: reason".
  bool Load();

  /// Evaluates every stored record. Unless `json`, prints one line per violation to `lines`.
  /// False when the lines could not be written.
  bool Report(const TelemetryStore& store, std::string_view decimalSeparator, bool json, std::FILE* lines);

  /// Adds the "violations" member to the summary being written (nothing without --limits).
  void AddToJson(JsonWriter& summary) const;

  /// kExitLimitsViolated when --fail-on is given and a violation of its level or worse was
  /// found, else 0.
  int ExitStatus() const;

 private:
  const LimitsOptions& options_;
  Limits limits_;
  std::vector<Violation> violations_;
};

}  // namespace tarvik
