// Whole-file writing that never leaves a truncated file where a good one stood, and never
// replaces what is not a regular file (a device, a FIFO, a link).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

/// What an output may be written to. The window writes files only: a FIFO would hold it up
/// until a reader comes, a device is never what a report beside a capture is meant for.
enum class OutputTargets {
  Any,               ///< files, and devices, FIFOs and descriptors written through
  RegularFilesOnly,  ///< a new path or a regular file; anything else is refused
};

/// One output being written. A new path or an existing regular file is written to a temporary
/// file in the target's folder and renamed over it by Commit(); a symbolic link is followed
/// (the file it names is replaced, the link stays); an existing target that is no regular file
/// (device, FIFO, socket, /proc/self/fd/N) is opened and written through.
///
/// A file the user may not write (mode 0444, another user's) is refused with "Permission
/// denied", as a shell redirection refuses it, although the folder would let the temporary
/// file replace it. A file the user may write in a folder the user may not write is written in
/// place: from its start, cut to the bytes written at the end (there is no temporary file then,
/// so a failed write leaves it cut short, as a redirection does).
///
/// /dev/stdout, /dev/fd/N and /proc/self/fd/N write to this process's own descriptor N, at its
/// position, as a shell redirection to them does. A replaced regular file keeps its
/// permissions (and its owner and group where the process may set them).
class OutputFile {
 public:
  explicit OutputFile(const std::string& path, OutputTargets targets = OutputTargets::Any);  // check ok()
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // not committed and not published: the temporary file is removed

  bool ok() const { return error_.empty(); }           // false after any failure
  const std::string& error() const { return error_; }  // the reason, e.g. "Permission denied"
  bool Write(std::string_view bytes);                  // false on failure (error() set)
  /// Finishes the file: nothing on success, else the reason (the first failure of Write, or of
  /// close/rename). After a failure the target keeps what it held before (regular files).
  std::optional<std::string> Commit();

  /// Puts the file in its place now, before it is complete, and keeps it open for more bytes
  /// (a recording, which must stand at its path while it grows): a temporary file is synced to
  /// disk and renamed to the target, and the folder synced; a file written in place is cut to
  /// the bytes written; nothing for a target written through. The rename replaces only a file
  /// that stood at the path when this was opened: a file made at a new path meanwhile stays,
  /// with "File exists". Also after a failed Write: what could be written is kept. Commit then
  /// only finishes the file. Nothing on success, else the reason (also kept in error()).
  std::optional<std::string> Publish();

  /// Forces the bytes written so far to disk (fdatasync); nothing to do for a target that is no
  /// regular file. Nothing on success, else the reason (also kept in error()).
  std::optional<std::string> Sync();

  const std::string& path() const { return path_; }
  /// The file the bytes end up in: the path with its links followed.
  const std::string& targetPath() const { return targetPath_; }

  /// Whether the output goes through a temporary file (a regular file or a new path) rather
  /// than straight to what stands at the path.
  bool replacesFile() const { return mode_ == Mode::Temporary; }
  /// Whether an existing file is written in place (its folder may not be written).
  bool writesInPlace() const { return mode_ == Mode::InPlace; }
  /// Whether a regular file stood at the target when this was opened.
  bool targetExisted() const { return targetExisted_; }
  bool published() const { return published_; }
  /// The bytes written so far, also those of a Write that failed part-way.
  std::size_t bytesWritten() const { return written_; }

 private:
  enum class Mode { None, Through, Temporary, InPlace };

  /// Opens the temporary file that Commit renames to `target`; errno (and nothing set) when it
  /// cannot be made.
  int OpenTemporaryFor(const std::string& target);
  /// Opens the existing regular file at `target` to be written in place.
  void OpenInPlace(const std::string& target);
  void Fail(int err);
  void Fail(std::string reason);
  void Release();

  std::string path_;        // as given
  std::string targetPath_;  // what the temporary file is renamed to (links followed)
  std::string tempPath_;    // empty when written through, in place, or once renamed
  int fd_ = -1;
  Mode mode_ = Mode::None;
  bool targetExisted_ = false;
  bool published_ = false;
  bool committed_ = false;
  std::size_t written_ = 0;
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
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes,
                                          OutputTargets targets = OutputTargets::Any);

/// The identity of the file at `path` after following links (device and inode); nothing when
/// it does not exist.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const std::string& path);

/// Whether a regular file stands at `path` once its links are followed, as an output there would
/// replace it.
bool RegularFileAt(const std::string& path);

/// Whether outputs to `a` and to `b` end in the same file: the same file by whatever name, link
/// or hard link when both exist; when neither exists yet, the same path once links and "." and
/// ".." are resolved ("r.kss", "./r.kss", a link to it, "ex/adcs.csv" and "ex//adcs.csv").
bool SameTarget(const std::string& a, const std::string& b);

/// A write beyond the file-size limit (ulimit -f) then fails with "File too large" like any
/// other write error, instead of ending the process without a word and leaving a temporary
/// file behind. Called first thing in main().
void IgnoreFileSizeLimitSignal();

/// The status or diagnostic text for a failed write: "<path> could not be written: <reason>".
std::string WriteFailedText(std::string_view path, std::string_view reason);

}  // namespace tarvik
