/*
 * Connects the --limits and --fail-on options to a run. LimitsCheck::Load reads the limits file
 * and prints its bad lines. Report passes every stored record through FindViolations and, for text
 * output, prints ViolationLines. AddToJson writes the same violations through WriteViolationsJson,
 * and ExitStatus turns them into status 3. Report must run before AddToJson and ExitStatus,
 * because both read the violations it keeps; without --limits every step does nothing.
 */
#include "cli/limits_options.h"

#include <CLI/CLI.hpp>

#include "cli/diagnostic.h"
#include "decode/text_forms.h"

namespace tarvik {

void LimitsOptions::Register(CLI::App& app) {
  CLI::Option* limits =
      app.add_option("--limits", path,
                     "check every stored record against the limits in FILE and print each value outside them "
                     "(with --json: add them as \"violations\")")
          ->type_name("FILE");
  // The checker's description is set empty so the help shows only this option's own text;
  // needs(limits) makes CLI11 reject --fail-on given without --limits.
  app.add_option("--fail-on", failOn,
                 "with --limits: exit with status 3 when a value breaks a limit of LEVEL (red or yellow) or worse")
      ->type_name("LEVEL")
      ->check(CLI::IsMember({"red", "yellow"}).description(""))
      ->needs(limits);
}

std::vector<Violation> FindViolations(const Limits& limits, const TelemetryStore& store) {
  std::vector<Violation> out;
  // With no limits no value can break one, so the store is not walked.
  if (limits.empty()) return out;
  for (const FrameKind& k : kFrameKinds) {
    const int count = store.RecordCount(k.type);
    // Positions run 1..count to match Violation::position; a position that yields no record is
    // skipped.
    for (int p = 1; p <= count; ++p) {
      const auto record = store.RecordAt(k.type, p);
      if (!record) continue;
      for (int s = 0; s < k.valueCount; ++s) {
        // Parameter indices follow the kind's value slots: a kind with firstParameter 40 and
        // valueCount 3 checks parameters 40, 41 and 42 against values[0], values[1] and values[2].
        const int i = k.firstParameter + s;
        const double value = record->values[static_cast<std::size_t>(s)];
        const LimitResult r = limits.Evaluate(i, value);
        if (r.level != LimitLevel::None) out.push_back({k.type, p, i, record->rxTime, value, r});
      }
    }
  }
  return out;
}

std::string ViolationLines(const std::vector<Violation>& violations, std::string_view sep) {
  std::string out;
  for (const Violation& v : violations) {
    out.append(KindOf(v.table).name).append(" #").append(std::to_string(v.position));
    if (!v.rxTime.empty()) out.append(" ").append(v.rxTime.ForLine());
    out.append(" | ").append(LimitsKey(v.parameterIndex)).append(" = ");
    // Value and bound use the caller's separator here, while the JSON form always uses ".".
    out.append(DisplayText(v.parameterIndex, v.value, sep));
    if (const std::string_view unit = Parameter(v.parameterIndex).unit; !unit.empty()) out.append(" ").append(unit);
    out.append(" | ").append(LimitDescription(v.result, sep)).append("\n");
  }
  return out;
}

void WriteViolationsJson(JsonWriter& json, const std::vector<Violation>& violations) {
  json.BeginArray("violations");
  for (const Violation& v : violations) {
    json.BeginObject()
        .String("table", KindOf(v.table).jsonKey)
        .SignedNumber("position", v.position)
        .String("caption", LimitsKey(v.parameterIndex))
        .String("value", DisplayText(v.parameterIndex, v.value, "."))
        .String("level", LimitLevelName(v.result.level))
        .String("bound", LimitBoundName(v.result.bound))
        .EndObject();
  }
  json.EndArray();
}

bool LimitsCheck::Load() {
  if (!options_.active()) return true;
  LimitsParseResult r = ReadLimitsFile(options_.path);
  for (const LimitsFileError& e : r.errors) {
    // A line of 0 marks an error of the file as a whole, shown as the bare path; otherwise the
    // place reads FILE:LINE, as in limits.txt:12.
    const std::string where = e.line > 0 ? options_.path + ":" + std::to_string(e.line) : options_.path;
    Diagnostic("error", where + ": " + e.reason);
  }
  // Errors beyond those listed one by one are only counted, as in "and 1 more bad line" or "and 4
  // more bad lines".
  if (r.moreErrors > 0)
    Diagnostic("error", options_.path + ": and " + std::to_string(r.moreErrors) +
                            (r.moreErrors == 1 ? " more bad line" : " more bad lines"));
  // Bad lines are printed even when limits were parsed; only a missing result refuses the file,
  // and limits_ is then left as it was.
  if (!r.limits) return false;
  limits_ = *r.limits;
  return true;
}

bool LimitsCheck::Report(const TelemetryStore& store, std::string_view sep, bool json, std::FILE* lines) {
  if (!options_.active()) return true;
  violations_ = FindViolations(limits_, store);
  // With JSON the violations stay in violations_ for AddToJson, and nothing is printed here.
  if (json) return true;
  const std::string text = ViolationLines(violations_, sep);
  // The write result is taken before the flush, so a short write and a failed flush both give
  // false.
  const bool ok = std::fwrite(text.data(), 1, text.size(), lines) == text.size();
  return std::fflush(lines) == 0 && ok;
}

void LimitsCheck::AddToJson(JsonWriter& summary) const {
  if (options_.active()) WriteViolationsJson(summary, violations_);
}

int LimitsCheck::ExitStatus() const {
  if (options_.failOn.empty()) return 0;
  // Levels are compared in LimitLevel's declared order, so with "yellow" every level from Yellow
  // onward counts.
  const LimitLevel atLeast = options_.failOn == "red" ? LimitLevel::Red : LimitLevel::Yellow;
  for (const Violation& v : violations_)
    if (v.result.level >= atLeast) return kExitLimitsViolated;
  return 0;
}

}  // namespace tarvik
