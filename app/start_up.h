// What the desktop program decides before it creates its QApplication. Plain C++, no Qt.
#pragma once

#include <functional>

namespace tarvik {

/// The one line the program prints, instead of aborting inside Qt, when no display can be reached.
inline constexpr const char* kNoDisplayMessage =
    "error: tarvik-telemetry-decoder needs a graphical display and neither DISPLAY nor WAYLAND_DISPLAY is set: "
    "run it as xvfb-run tarvik-telemetry-decoder, or run tarvik-decode CAPTURE... for the same decoding without a "
    "window";

/// Whether the command line only asks for text (-h, --help, --help-all, -v, --version), which
/// needs no window.
bool AsksForTextOnly(int argc, const char* const* argv);

/// Whether Qt has a display to open: DISPLAY or WAYLAND_DISPLAY is set and not empty, or a
/// platform is chosen (QT_QPA_PLATFORM, or the option -platform / --platform), which then
/// answers for itself. `getenv` reads the environment.
bool DisplayChosen(int argc, const char* const* argv, const std::function<const char*(const char*)>& getenv);

}  // namespace tarvik
