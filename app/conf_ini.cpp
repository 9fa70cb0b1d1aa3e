#include "app/conf_ini.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace tarvik {

namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void ApplyLine(std::string_view line, StartupSettings& settings) {
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string key = Upper(TrimSpaces(line.substr(0, eq)));
  const std::string_view value = TrimSpaces(line.substr(eq + 1));
  if (key == "IMAGE_PATH") {
    settings.imagePath = std::string(value);
  } else if (key == "SCREENSHOT") {
    settings.screenshotButton = Upper(value) == "YES";
  }
}

}  // namespace

void ApplyConfIni(std::string_view text, StartupSettings& settings) {
  // A UTF-8 byte order mark, as some editors write one, is no part of the first key.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ApplyLine(line, settings);
  }
}

bool ApplyConfIniFile(const std::string& path, StartupSettings& settings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  // Whatever could be read stands.
  ApplyConfIni(content.str(), settings);
  return true;
}

}  // namespace tarvik
