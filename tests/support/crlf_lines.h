// The lines of a text whose every line ends with CR LF.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik::test {

/// The lines without their CR LF; flags a text that does not end with CR LF.
inline std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size()) << "the text does not end with CR LF";
  return lines;
}

}  // namespace tarvik::test
