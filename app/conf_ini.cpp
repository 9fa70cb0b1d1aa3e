#include "app/conf_ini.h"

#include <cstdio>

#include "decode/ascii_text.h"
#include "decode/byte_text.h"
#include "decode/regular_file.h"

namespace tarvik {

namespace {

void ApplyLine(std::string_view line, StartupSettings& settings) {
  if (line.empty() || line.front() == '#') return;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  // Keys and YES in any case; only spaces around them.
  const std::string key = FoldCase(Trim(line.substr(0, eq), " "));
  const std::string_view value = Trim(line.substr(eq + 1), " ");
  if (key == "image_path") {
    settings.imagePath = std::string(value);
  } else if (key == "screenshot") {
    settings.screenshotButton = FoldCase(value) == "yes";
  }
}

}  // namespace

void ApplyConfIni(std::string_view text, StartupSettings& settings) {
  // A UTF-8 byte order mark, as some editors write one, is no part of the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ApplyLine(line, settings);
  }
}

bool ApplyConfIniFile(const std::string& path, StartupSettings& settings) {
  // Without waiting: a FIFO in the file's place must not hold up the start.
  RegularFileText file = ReadRegularFile(path, kConfIniMaxBytes);
  if (!file.error.empty()) return false;
  if (file.cut) {
    // The line cut at the limit is not read: half a path is no setting.
    const auto lastEnd = file.text.rfind('\n');
    file.text.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
    std::fprintf(stderr, "warning: %s is longer than %zu bytes: the rest is ignored\n", PrintableText(path).c_str(),
                 kConfIniMaxBytes);
  }
  // Whatever could be read stands.
  ApplyConfIni(file.text, settings);
  return true;
}

}  // namespace tarvik
