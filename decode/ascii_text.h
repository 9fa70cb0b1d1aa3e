// Blanks and letter case of texts that people write (the limits file, conf.ini) and of capture
// names, compared by their ASCII letters alone, so that the locale never changes a result.
//
// Plain C++: no Qt here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

/// The blanks of a line: space and tab.
inline constexpr std::string_view kBlanks = " \t";

/// `s` without `blanks` at either end.
constexpr std::string_view Trim(std::string_view s, std::string_view blanks = kBlanks) {
  const std::size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

/// An ASCII capital in lower case; every other byte as it is.
constexpr char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// `s` with its ASCII capitals in lower case.
inline std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldCase(c);
  return out;
}

}  // namespace tarvik
