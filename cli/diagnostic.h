// The diagnostics of tarvik-decode on standard error: "error: …" and "warning: …", a lower-case
// first word, no final period.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "decode/byte_text.h"

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace tarvik {

/// The exit status of the command-line tools: done, an input that could not be read or an
/// output that could not be written, bad usage.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// Writes "<kind>: <text>" and a line end to standard error. The text names files and quotes
/// what they hold, so it is shown with PrintableText: a NUL, an ESC or a line end in a capture's
/// name or a limits file reaches the terminal as "\x00", "\x1b", "\x0a".
inline void Diagnostic(std::string_view kind, std::string_view text) {
  const std::string shown = PrintableText(text);
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kind.size()), kind.data(), static_cast<int>(shown.size()),
               shown.data());
}

}  // namespace tarvik
