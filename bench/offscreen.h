// The window benchmarks run on Qt's offscreen platform unless another one is asked for
// (-platform on the command line, or QT_QPA_PLATFORM).
#pragma once

#include <cstdlib>
#include <string_view>

#include <QtGlobal>

namespace tarvik::bench {

/// Call before the QApplication is made.
inline void UseOffscreenUnlessAsked(int argc, char** argv) {
  bool platformGiven = std::getenv("QT_QPA_PLATFORM") != nullptr;
  for (int i = 1; i < argc; ++i) platformGiven |= std::string_view(argv[i]) == "-platform";
  if (!platformGiven) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace tarvik::bench
