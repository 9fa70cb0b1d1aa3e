#include "decode/limits.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "decode/ascii_text.h"
#include "decode/regular_file.h"
#include "decode/text_forms.h"

namespace tarvik {

namespace {

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

/// The form keys and section names are compared in: trimmed, runs of blanks as one space,
/// ASCII letters in lower case.
std::string Normalized(std::string_view s) {
  s = Trim(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (IsBlank(c)) {
      if (!IsBlank(s[i - 1])) out.push_back(' ');
      continue;
    }
    out.push_back(FoldCase(c));
  }
  return out;
}

/// A text of the file in quotes; a long one is cut after 80 bytes and "...", so that a reason
/// stays one readable line whatever the file holds.
std::string Quoted(std::string_view s) {
  constexpr std::size_t kLongest = 80;
  if (s.size() > kLongest) return "\"" + std::string(s.substr(0, kLongest)) + "...\"";
  return "\"" + std::string(s) + "\"";
}

const FrameKind& KindOfParameter(int i) { return KindOf(LocateParameter(i).type); }

/// Occurrence (1-based) of the caption of `i` among the parameters of its tab with the same
/// caption, and how many there are.
std::pair<int, int> CaptionOccurrence(int i) {
  const FrameKind& k = KindOfParameter(i);
  const std::string mine = Normalized(Parameter(i).caption);
  int before = 0;
  int total = 0;
  for (int j = k.firstParameter; j < k.firstParameter + k.valueCount; ++j) {
    if (Normalized(Parameter(j).caption) != mine) continue;
    ++total;
    if (j <= i) ++before;
  }
  return {before, total};
}

/// The names a line may use in one section: normalized key -> ParameterIndex, and the bare
/// captions that name more than one parameter -> their keys.
struct SectionKeys {
  std::map<std::string, int> parameters;
  std::map<std::string, std::vector<std::string>> ambiguous;
};

const std::array<SectionKeys, kFrameTypeCount>& AllSectionKeys() {
  static const std::array<SectionKeys, kFrameTypeCount> kKeys = [] {
    std::array<SectionKeys, kFrameTypeCount> all;
    for (const FrameKind& k : kFrameKinds) {
      SectionKeys& s = all[static_cast<std::size_t>(k.type)];
      for (int i = k.firstParameter; i < k.firstParameter + k.valueCount; ++i) {
        const std::string key = LimitsKey(i);
        s.parameters.emplace(Normalized(key), i);
        if (CaptionOccurrence(i).second > 1) s.ambiguous[Normalized(Parameter(i).caption)].push_back(key);
      }
    }
    return all;
  }();
  return kKeys;
}

/// "[EPS Type 0], [EPS Type 1], [Camera] and [ADCS]", with `lastJoiner` before the last.
std::string SectionList(std::string_view lastJoiner) {
  std::string out;
  for (std::size_t t = 0; t < kFrameKinds.size(); ++t) {
    if (t > 0) out.append(t + 1 == kFrameKinds.size() ? lastJoiner : ", ");
    out.append("[").append(kFrameKinds[t].name).append("]");
  }
  return out;
}

constexpr std::array<std::string_view, 4> kBoundNames{"red low", "yellow low", "yellow high", "red high"};
constexpr std::string_view kBoundForm = "RED LOW, YELLOW LOW, YELLOW HIGH, RED HIGH";

/// A finite decimal number as strtod reads it in the C locale ("." as decimal point, a sign
/// before the number and its exponent: "-1.5", "+2", ".5", "1e3", "1E+15"), and nothing else:
/// no hexadecimal form, no "inf" or "nan", nothing after the number, no value beyond a double.
std::optional<double> ReadNumber(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789.+-eE") != std::string_view::npos) return {};
  static const locale_t kC = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  if (!kC) return {};
  const std::string text(s);
  char* end = nullptr;
  const double x = ::strtod_l(text.c_str(), &end, kC);
  if (end != text.c_str() + text.size() || !std::isfinite(x)) return {};
  return x;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return Normalized(a) == Normalized(b); }

/// Reads the value of a key line for parameter `i` into `out`; the reason when it is bad.
std::optional<std::string> ReadValue(int i, std::string_view keyText, std::string_view value, ParameterLimits& out) {
  const std::string_view v = Trim(value);
  const bool isState = EqualsNoCase(v, "True") || EqualsNoCase(v, "False");
  if (DisplayFormOf(i) == DisplayForm::TrueFalse) {
    if (!isState)
      return Quoted(keyText) + R"( shows True or False: write "True" or "False" as its expected state, not )" +
             Quoted(v);
    out.expected = EqualsNoCase(v, "True");
    return {};
  }
  if (isState) return Quoted(keyText) + " is a number: write " + std::string(kBoundForm) + ", not " + Quoted(v);

  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = v.find(',', start);
    fields.push_back(Trim(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 4) {
    std::string reason = "4 bounds expected (" + std::string(kBoundForm) + "), found " + std::to_string(fields.size());
    if (fields.size() > 4) reason += "; numbers take \".\" as the decimal point";
    return reason;
  }
  std::array<std::optional<double>, 4> bounds;
  for (std::size_t b = 0; b < 4; ++b) {
    if (fields[b].empty()) continue;
    bounds[b] = ReadNumber(fields[b]);
    if (!bounds[b]) return "unreadable number " + Quoted(fields[b]) + " as " + std::string(kBoundNames[b]);
  }
  // The given bounds must not decrease from left to right.
  std::size_t previous = 0;  // the index of the bound before, when previousBound has a value
  std::optional<double> previousBound;
  for (std::size_t b = 0; b < 4; ++b) {
    const std::optional<double> bound = bounds[b];
    if (!bound) continue;
    if (previousBound && *previousBound > *bound) {
      return "bounds out of order: " + std::string(kBoundNames[previous]) + " " + GeneralNumberText(*previousBound) +
             " is above " + std::string(kBoundNames[b]) + " " + GeneralNumberText(*bound);
    }
    previous = b;
    previousBound = bound;
  }
  out.redLow = bounds[0];
  out.yellowLow = bounds[1];
  out.yellowHigh = bounds[2];
  out.redHigh = bounds[3];
  return {};
}

}  // namespace

std::string LimitsKey(int parameterIndex) {
  static const std::array<std::string, kParameterCount> kKeys = [] {
    std::array<std::string, kParameterCount> all;
    for (int i = 0; i < kParameterCount; ++i) {
      std::string& key = all[static_cast<std::size_t>(i)];
      key = Parameter(i).caption;
      const auto [occurrence, total] = CaptionOccurrence(i);
      if (total > 1) key.append(" #").append(std::to_string(occurrence));
    }
    return all;
  }();
  if (!IsParameterIndex(parameterIndex)) return {};
  return kKeys[static_cast<std::size_t>(parameterIndex)];
}

std::optional<FrameType> FrameTypeOfTitle(std::string_view title) {
  const std::string name = Normalized(title);
  for (const FrameKind& k : kFrameKinds)
    if (Normalized(k.name) == name) return k.type;
  return std::nullopt;
}

std::optional<int> ParameterOfLimitsKey(FrameType type, std::string_view key) {
  const SectionKeys& keys = AllSectionKeys()[static_cast<std::size_t>(type)];
  const auto found = keys.parameters.find(Normalized(key));
  if (found == keys.parameters.end()) return std::nullopt;
  return found->second;
}

LimitsParseResult ParseLimits(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto& sectionKeys = AllSectionKeys();

  LimitsParseResult result;
  Limits limits;
  std::array<int, kParameterCount> givenOnLine{};  // 0: not given yet
  // The section the key lines belong to: none yet, an unknown one (its lines are not checked
  // further) or a tab.
  enum class Section { None, Unknown, Known } section = Section::None;
  std::size_t tab = 0;

  int lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;

    auto fail = [&](std::string reason) {
      if (result.errors.size() < kMaxLimitsErrors)
        result.errors.push_back({lineNumber, std::move(reason)});
      else
        ++result.moreErrors;
    };

    if (line.front() == '[') {
      if (!line.ends_with(']')) {
        fail("section line without a closing \"]\"");
        section = Section::Unknown;
        continue;
      }
      const std::string name = Normalized(line.substr(1, line.size() - 2));
      const auto known = std::find_if(kFrameKinds.begin(), kFrameKinds.end(),
                                      [&](const FrameKind& k) { return Normalized(k.name) == name; });
      if (known == kFrameKinds.end()) {
        fail("unknown section " + Quoted(line) + ": the sections are " + SectionList(" and "));
        section = Section::Unknown;
        continue;
      }
      section = Section::Known;
      tab = static_cast<std::size_t>(known->type);
      continue;
    }

    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      fail("no \"=\" in the line: write CAPTION = " + std::string(kBoundForm) + ", or CAPTION = True or False");
      continue;
    }
    const std::string_view keyText = Trim(line.substr(0, equals));
    if (keyText.empty()) {
      fail("no caption before \"=\"");
      continue;
    }
    if (section == Section::Unknown) continue;
    if (section == Section::None) {
      fail(Quoted(keyText) + " stands before the first section: put it under " + SectionList(" or "));
      continue;
    }

    const SectionKeys& keys = sectionKeys[tab];
    const std::string key = Normalized(keyText);
    const std::string sectionName = "[" + std::string(kFrameKinds[tab].name) + "]";
    const auto found = keys.parameters.find(key);
    if (found == keys.parameters.end()) {
      if (const auto many = keys.ambiguous.find(key); many != keys.ambiguous.end()) {
        std::string names;
        for (std::size_t n = 0; n < many->second.size(); ++n) {
          if (n > 0) names.append(n + 1 == many->second.size() ? " or " : ", ");
          names.append(Quoted(many->second[n]));
        }
        std::string message = Quoted(keyText);
        message.append(" names ").append(std::to_string(many->second.size())).append(" parameters in ");
        message.append(sectionName).append(": write ").append(names);
        fail(std::move(message));
      } else {
        fail("unknown caption " + Quoted(keyText) + " in " + sectionName);
      }
      continue;
    }
    const int i = found->second;
    auto& firstLine = givenOnLine[static_cast<std::size_t>(i)];
    if (firstLine != 0) {
      fail(Quoted(keyText) + " given twice in " + sectionName + ": first on line " + std::to_string(firstLine));
      continue;
    }
    firstLine = lineNumber;
    ParameterLimits l;
    if (auto reason = ReadValue(i, keyText, line.substr(equals + 1), l)) {
      fail(std::move(*reason));
      continue;
    }
    limits.Set(i, l);
  }

  if (result.errors.empty()) result.limits = limits;
  return result;
}

LimitsParseResult ReadLimitsFile(const std::string& path) {
  const RegularFileText file = ReadRegularFile(path, kLimitsFileMaxBytes);
  if (!file.error.empty()) return {std::nullopt, {{0, file.error}}};
  if (file.cut)
    return {std::nullopt,
            {{0, "longer than " + std::to_string(kLimitsFileMaxBytes) +
                     " bytes (1 MiB), the most a limits file may hold; one for all parameters takes a few KiB"}}};
  return ParseLimits(file.text);
}

}  // namespace tarvik
