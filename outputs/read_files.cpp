/*
 * Refuses outputs that would land on a file the run reads, and opens or commits the others. Each
 * failure becomes the message kept in failure.
 */
#include "outputs/read_files.h"

#include <algorithm>

namespace tarvik {

std::optional<std::string> ReadFiles::Refusal(const std::string& path) const {
  const auto file =
      std::find_if(files_.begin(), files_.end(), [&path](const File& read) { return SameTarget(path, read.path); });
  if (file == files_.end()) return std::nullopt;
  return path + " " + file->reason;
}

PreparedOutput PreparedOutput::Open(const std::string& path, const ReadFiles& reading, OutputTargets targets) {
  PreparedOutput p{path, std::nullopt, {}};
  if (std::optional<std::string> refused = reading.Refusal(path)) {
    p.failure = std::move(*refused);
    return p;
  }
  OutputFile file(path, targets);
  if (!file.ok()) {
    p.failure = WriteFailedText(path, file.error());
    return p;
  }
  p.file = std::move(file);
  return p;
}

void PreparedOutput::Commit() {
  // An output that was refused, never opened, or has already failed is left untouched, so Commit
  // may be called on every output alike.
  if (!file || !failure.empty()) return;
  if (const std::optional<std::string> err = file->Commit()) failure = WriteFailedText(path, *err);
}

}  // namespace tarvik
