/*
 * Command-line and environment checks that run before any QApplication exists.
 */
#include "app/start_up.h"

#include <string_view>

namespace tarvik {

bool AsksForTextOnly(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // After "--" every argument is a file name, even "-h".
    if (a == "--") return false;
    if (a == "-h" || a == "--help" || a == "--help-all" || a == "-v" || a == "--version") return true;
  }
  return false;
}

bool DisplayChosen(int argc, const char* const* argv, const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = getenv(name);
    // A variable set to an empty string counts as unset.
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "-platform" || a == "--platform" || a.starts_with("-platform=") || a.starts_with("--platform=")) {
      return true;
    }
  }
  return false;
}

}  // namespace tarvik
