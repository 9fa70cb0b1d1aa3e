/*
 * Checks stored telemetry values against each parameter's limits. EvaluateLimit judges one value;
 * Limits::Evaluate supplies that parameter's limits and display form. EvaluatePosition and
 * WorstLevelAt apply this to each frame kind's record at one store position. NextViolation and
 * PreviousViolation first collect the parameters that have any limit, then walk positions and test
 * each one through Reaches. The name and description functions turn a result into text.
 */
#include "decode/limits.h"

#include <algorithm>
#include <cmath>

#include "decode/text_forms.h"

namespace tarvik {

namespace {

/// The numbers and the state that count for a parameter of `form`.
bool HasLimitsFor(const ParameterLimits& l, DisplayForm form) {
  // A TrueFalse parameter counts only its expected state, and number bounds set on it are ignored.
  // A number parameter ignores `expected`.
  if (form == DisplayForm::TrueFalse) return l.expected.has_value();
  return l.redLow || l.yellowLow || l.yellowHigh || l.redHigh;
}

/// The parameters that have limits, so that a search over many positions looks at them only.
struct Checked {
  FrameType type;
  int slot;
  int parameterIndex;
};

std::vector<Checked> CheckedParameters(const Limits& limits) {
  std::vector<Checked> out;
  // This list is built once per search, so each position tests only the limited parameters instead
  // of all kParameterCount.
  for (int i = 0; i < kParameterCount; ++i) {
    if (!limits.Of(i).any()) continue;
    const ParameterLocation at = LocateParameter(i);
    out.push_back({at.type, at.slot, i});
  }
  return out;
}

/// Whether any record at `position` reaches `atLeast`.
bool Reaches(const Limits& limits, const std::vector<Checked>& checked, const TelemetryStore& store, int position,
             LimitLevel atLeast) {
  if (position < 1 || position > kMaxRecords) return false;
  return std::ranges::any_of(checked, [&](const Checked& c) {
    // A table holding fewer records than `position` is skipped, which matches the None that
    // EvaluatePosition gives it.
    if (position > store.RecordCount(c.type)) return false;
    const auto value = store.ParameterValue(c.parameterIndex, position);
    return value && limits.Evaluate(c.parameterIndex, *value).level >= atLeast;
  });
}

int SearchEnd(const TelemetryStore& store, const ViolationSearch& search) {
  // A lastPosition above kMaxRecords is clamped. With 0, the end is the highest record count over
  // the frame kinds: counts 5, 12, 3 and 0 give 12.
  if (search.lastPosition > 0) return std::min(search.lastPosition, kMaxRecords);
  int last = 0;
  for (const FrameKind& k : kFrameKinds) last = std::max(last, store.RecordCount(k.type));
  return last;
}

}  // namespace

bool Limits::empty() const {
  return std::none_of(byParameter_.begin(), byParameter_.end(), [](const ParameterLimits& l) { return l.any(); });
}

LimitResult Limits::Evaluate(int parameterIndex, double value) const {
  if (!IsParameterIndex(parameterIndex)) return {};
  return EvaluateLimit(Of(parameterIndex), DisplayFormOf(parameterIndex), value);
}

LimitResult EvaluateLimit(const ParameterLimits& l, DisplayForm form, double v) {
  if (!HasLimitsFor(l, form)) return {};
  // NaN is tested before the bounds, because every < and > with NaN is false and the value would
  // otherwise fall through as inside.
  if (std::isnan(v)) return {LimitLevel::Red, LimitBound::NotANumber, 0};
  if (form == DisplayForm::TrueFalse) {
    if (!l.expected || (v != 0) == *l.expected) return {};
    return {LimitLevel::Red, LimitBound::State, *l.expected ? 1.0 : 0.0};
  }
  // Red bounds are tested before yellow ones. With redLow -20 and yellowLow -10, the value -25
  // gives Red/Low/-20, not yellow.
  if (l.redLow && v < *l.redLow) return {LimitLevel::Red, LimitBound::Low, *l.redLow};
  if (l.redHigh && v > *l.redHigh) return {LimitLevel::Red, LimitBound::High, *l.redHigh};
  if (l.yellowLow && v < *l.yellowLow) return {LimitLevel::Yellow, LimitBound::Low, *l.yellowLow};
  if (l.yellowHigh && v > *l.yellowHigh) return {LimitLevel::Yellow, LimitBound::High, *l.yellowHigh};
  return {};
}

std::array<LimitResult, kParameterCount> EvaluatePosition(const Limits& limits, const TelemetryStore& store,
                                                          int position) {
  std::array<LimitResult, kParameterCount> out{};
  if (position < 1 || position > kMaxRecords) return out;
  for (const FrameKind& k : kFrameKinds) {
    // Parameters of a kind with no record here keep the default verdict: level None.
    if (position > store.RecordCount(k.type)) continue;
    const auto record = store.RecordAt(k.type, position);
    if (!record) continue;
    for (int s = 0; s < k.valueCount; ++s) {
      const int i = k.firstParameter + s;
      out[static_cast<std::size_t>(i)] = limits.Evaluate(i, record->values[static_cast<std::size_t>(s)]);
    }
  }
  return out;
}

LimitLevel WorstLevelAt(const Limits& limits, const TelemetryStore& store, int position) {
  const std::vector<Checked> checked = CheckedParameters(limits);
  // Red is searched first and returned at once. The Yellow pass runs only when no parameter is
  // red.
  if (Reaches(limits, checked, store, position, LimitLevel::Red)) return LimitLevel::Red;
  if (Reaches(limits, checked, store, position, LimitLevel::Yellow)) return LimitLevel::Yellow;
  return LimitLevel::None;
}

std::optional<int> NextViolation(const Limits& limits, const TelemetryStore& store, int from,
                                 const ViolationSearch& search) {
  // The level is raised to at least Yellow, so an atLeast of None cannot make every position count
  // as a violation.
  const LimitLevel atLeast = std::max(search.atLeast, LimitLevel::Yellow);
  const int last = SearchEnd(store, search);
  const std::vector<Checked> checked = CheckedParameters(limits);
  // With from 4, last 10 and wrap on, this scans 5..10 and then 1..4, so position 4 itself is
  // tested last. With from 0, the wrap loop runs over 1..0 and tests nothing.
  for (int p = std::max(from + 1, 1); p <= last; ++p)
    if (Reaches(limits, checked, store, p, atLeast)) return p;
  if (search.wrap) {
    for (int p = 1; p <= std::min(from, last); ++p)
      if (Reaches(limits, checked, store, p, atLeast)) return p;
  }
  return std::nullopt;
}

std::optional<int> PreviousViolation(const Limits& limits, const TelemetryStore& store, int from,
                                     const ViolationSearch& search) {
  const LimitLevel atLeast = std::max(search.atLeast, LimitLevel::Yellow);
  const int last = SearchEnd(store, search);
  const std::vector<Checked> checked = CheckedParameters(limits);
  // A `from` past the range starts at `last`: from = lastPosition + 1 scans last down to 1.
  for (int p = std::min(from - 1, last); p >= 1; --p)
    if (Reaches(limits, checked, store, p, atLeast)) return p;
  if (search.wrap) {
    // The wrap scans from `last` down to `from` and ends with `from` itself, mirroring
    // NextViolation.
    for (int p = last; p >= std::max(from, 1); --p)
      if (Reaches(limits, checked, store, p, atLeast)) return p;
  }
  return std::nullopt;
}

std::string_view LimitLevelName(LimitLevel level) {
  switch (level) {
    case LimitLevel::Yellow:
      return "yellow";
    case LimitLevel::Red:
      return "red";
    case LimitLevel::None:
      break;
  }
  return "";
}

std::string_view LimitBoundName(LimitBound bound) {
  switch (bound) {
    case LimitBound::Low:
      return "low";
    case LimitBound::High:
      return "high";
    case LimitBound::State:
      return "state";
    case LimitBound::NotANumber:
      return "nan";
    case LimitBound::None:
      break;
  }
  return "";
}

std::string LimitDescription(const LimitResult& r, std::string_view sep) {
  if (r.level == LimitLevel::None) return {};
  std::string out(LimitLevelName(r.level));
  out.append(": ");
  switch (r.bound) {
    case LimitBound::Low:
      out.append("below ").append(GeneralNumberText(r.boundValue, sep));
      break;
    case LimitBound::High:
      out.append("above ").append(GeneralNumberText(r.boundValue, sep));
      break;
    case LimitBound::State:
      // For State results, boundValue holds 1 when True was expected and 0 when False was.
      out.append("expected ").append(r.boundValue != 0 ? "True" : "False");
      break;
    case LimitBound::NotANumber:
    // None is reached here only when the level is set but no bound is.
    case LimitBound::None:
      out.append("not a number");
      break;
  }
  return out;
}

}  // namespace tarvik
