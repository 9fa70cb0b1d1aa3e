// Whole-file writing that never leaves a truncated file where a good one stood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

/// Writes `bytes` to `path` through a temporary file in the same folder, renamed over the
/// target when complete. Returns nothing on success, else the reason ("Permission denied").
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes);

/// The status or diagnostic text for a failed write: "<path> could not be written: <reason>".
std::string WriteFailedText(std::string_view path, std::string_view reason);

}  // namespace tarvik
