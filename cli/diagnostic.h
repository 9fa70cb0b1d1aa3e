// The diagnostics of tarvik-decode on standard error: "error: …" and "warning: …", a lower-case
// first word, no final period.
#pragma once

#include <cstdio>
#include <string_view>

#ifndef TARVIK_VERSION
#define TARVIK_VERSION "unknown"
#endif

namespace tarvik {

/// The exit status of the command-line tools: done, an input that could not be read or an
/// output that could not be written, bad usage.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

/// Writes "<kind>: <text>" and a line end to standard error.
inline void Diagnostic(std::string_view kind, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kind.size()), kind.data(), static_cast<int>(text.size()),
               text.data());
}

}  // namespace tarvik
