// The outputs of a run, which are never written over a file the run reads: its captures, the
// recording of a live session, an archive. Both command-line tools and the window open their
// outputs here.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outputs/file_writer.h"

namespace tarvik {

/// The reason an output over a capture is refused: "<path> is a capture being read; not written".
inline constexpr const char* kCaptureBeingRead = "is a capture being read; not written";

/// The files a run reads, each with the reason an output over it is refused.
class ReadFiles {
 public:
  /// `paths` (full paths) are refused with `reason` after the output's path.
  explicit ReadFiles(const std::vector<std::string>& paths = {}, const std::string& reason = kCaptureBeingRead) {
    for (const std::string& path : paths) Add(path, reason);
  }

  /// Adds a file (a full path) refused with `reason`; an empty path names none.
  void Add(std::string path, std::string reason = kCaptureBeingRead) {
    if (!path.empty()) files_.push_back({std::move(path), std::move(reason)});
  }

  /// "<path> <reason>" when an output to `path` would end in one of the files, by whatever
  /// name, link or hard link it is reached (SameTarget; compared now, since the recording of a
  /// live session may not exist before), the first file added first; nothing otherwise.
  std::optional<std::string> Refusal(const std::string& path) const;

 private:
  struct File {
    std::string path;
    std::string reason;
  };
  std::vector<File> files_;
};

/// One output of a run, opened to be written piece by piece: its file, or why it is not written.
struct PreparedOutput {
  std::string path;
  std::optional<OutputFile> file;  ///< nothing when it may not or could not be opened
  std::string failure;             ///< the message to say; empty while all goes well

  /// Opens `path` for writing, unless `reading` refuses it or it cannot be opened (then
  /// `failure` says why: the refusal, or WriteFailedText).
  static PreparedOutput Open(const std::string& path, const ReadFiles& reading,
                             OutputTargets targets = OutputTargets::Any);
  /// Finishes the file once its text is written; a failure is kept in `failure`. Touches nothing
  /// but this output, so that outputs may be committed by other threads.
  void Commit();
  /// Whether the file is complete.
  bool written() const { return file.has_value() && failure.empty(); }
};

}  // namespace tarvik
