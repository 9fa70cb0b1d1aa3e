// Whole-file writing that never leaves a truncated file where a good one stood, and never
// replaces what is not a regular file (a device, a FIFO, a link).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

/// One output being written. A new path or an existing regular file is written to a temporary
/// file in the target's folder and renamed over it by Commit(); a symbolic link is followed
/// (the file it names is replaced, the link stays); an existing target that is no regular file
/// (device, FIFO, socket, /proc/self/fd/N) is opened and written through.
///
/// /dev/stdout, /dev/fd/N and /proc/self/fd/N write to this process's own descriptor N, at its
/// position, as a shell redirection to them does. A replaced regular file keeps its
/// permissions (and its owner and group where the process may set them).
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);  // opens; check ok()/error()
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // not committed: the temporary file is removed

  bool ok() const { return error_.empty(); }           // false after any failure
  const std::string& error() const { return error_; }  // the reason, e.g. "Permission denied"
  bool Write(std::string_view bytes);                  // false on failure (error() set)
  /// Finishes the file: nothing on success, else the reason (the first failure of Write, or of
  /// close/rename). After a failure the target keeps what it held before (regular files).
  std::optional<std::string> Commit();
  const std::string& path() const { return path_; }

  /// Whether the output goes through a temporary file (a regular file or a new path) rather
  /// than straight to what stands at the path.
  bool replacesFile() const { return replaces_; }

 private:
  /// Opens the temporary file that Commit renames to `target`; false (and the error set) when
  /// it cannot be made.
  bool OpenTemporaryFor(const std::string& target);
  void Fail(int err);
  void Release();

  std::string path_;        // as given
  std::string targetPath_;  // what the temporary file is renamed to (links followed)
  std::string tempPath_;    // empty when written through
  int fd_ = -1;
  bool replaces_ = false;
  bool committed_ = false;
  std::string error_;
};

/// What WriteAll wrote: all of it, or the bytes before the error that stopped it.
struct WriteAllResult {
  std::size_t written = 0;
  int error = 0;  // errno of the failed write; 0 when all was written
};
/// Writes all `size` bytes at `data` to `fd`, again after a call cut short or interrupted by a
/// signal.
WriteAllResult WriteAll(int fd, const void* data, std::size_t size);

/// OutputFile + Write + Commit.
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes);

/// The identity of the file at `path` after following links (device and inode); nothing when
/// it does not exist.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

/// A write beyond the file-size limit (ulimit -f) then fails with "File too large" like any
/// other write error, instead of ending the process without a word and leaving a temporary
/// file behind. Called first thing in main().
void IgnoreFileSizeLimitSignal();

/// The status or diagnostic text for a failed write: "<path> could not be written: <reason>".
std::string WriteFailedText(std::string_view path, std::string_view reason);

}  // namespace tarvik
