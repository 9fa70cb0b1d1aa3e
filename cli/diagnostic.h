// The diagnostics of tarvik-decode on standard error: "error: …" and "warning: …", a lower-case
// first word, no final period.
#pragma once

#include <cstdio>
#include <string_view>

namespace tarvik {

/// Writes "<kind>: <text>" and a line end to standard error.
inline void Diagnostic(std::string_view kind, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kind.size()), kind.data(), static_cast<int>(text.size()),
               text.data());
}

}  // namespace tarvik
