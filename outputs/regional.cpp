#include "outputs/regional.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace tarvik {
namespace {

struct LocaleSeparator {
  char name[13];   ///< "de", "de_DE", "de_Latn_DE", ...: language lower case, script title
                   ///< case, territory upper case
  char16_t point;  ///< UTF-16 code unit; 0: the separator is not a single one
};

// Qt Core's locale data for every locale name it knows, made by tools/regional_table_gen.cpp,
// so that the separator is a lookup in a sorted table instead of loading Qt at start-up.
constexpr LocaleSeparator kLocaleSeparators[] = {
#include "regional_table.inc"
};

constexpr bool NameLess(const LocaleSeparator& a, const LocaleSeparator& b) {
  return std::string_view(a.name) < std::string_view(b.name);
}
static_assert(std::is_sorted(std::begin(kLocaleSeparators), std::end(kLocaleSeparators), NameLess));

/// The table's entry for `name`, or nullptr.
const LocaleSeparator* Find(std::string_view name) {
  const auto it =
      std::lower_bound(std::begin(kLocaleSeparators), std::end(kLocaleSeparators), name,
                       [](const LocaleSeparator& e, std::string_view n) { return std::string_view(e.name) < n; });
  return it != std::end(kLocaleSeparators) && std::string_view(it->name) == name ? it : nullptr;
}

std::string Cased(std::string_view part, bool upperFirst, bool upperRest) {
  std::string s(part);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    s[i] = static_cast<char>((i == 0 ? upperFirst : upperRest) ? std::toupper(c) : std::tolower(c));
  }
  return s;
}

bool IsScriptCode(std::string_view part) {
  return part.size() == 4 &&
         std::all_of(part.begin(), part.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

}  // namespace

std::string DecimalSeparatorOfLocale(std::string_view localeName) {
  // language[_Script][_TERRITORY][.codeset][@modifier], "-" also separating the parts
  const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return ".";

  std::array<std::string_view, 3> parts{};  // language, script, territory
  std::size_t count = 0;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find_first_of("_-", start);
    if (end == std::string_view::npos) end = name.size();
    if (count == parts.size()) return ".";  // more parts than a locale name has
    const std::string_view part = name.substr(start, end - start);
    if (count == 1 && !IsScriptCode(part)) ++count;  // no script: this is the territory
    parts[count++] = part;
    start = end + 1;
  }
  const std::string language = Cased(parts[0], false, false);
  const std::string script = parts[1].empty() ? "" : "_" + Cased(parts[1], true, false);
  const std::string territory = parts[2].empty() ? "" : "_" + Cased(parts[2], true, true);

  // The most specific name the table knows: with script and territory, with the territory,
  // with the script, then the language alone.
  const LocaleSeparator* e = nullptr;
  const std::array<std::string, 4> candidates{language + script + territory, language + territory, language + script,
                                              language};
  for (const std::string& candidate : candidates) {
    e = Find(candidate);
    if (e != nullptr) break;
  }
  if (e == nullptr || e->point == 0 || e->point > 0xFF) return ".";
  return {static_cast<char>(static_cast<unsigned char>(e->point))};  // the one character
}

std::string RegionalDecimalSeparator() {
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return DecimalSeparatorOfLocale(value);
  }
  return ".";
}

}  // namespace tarvik
