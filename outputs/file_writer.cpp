#include "outputs/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "decode/regular_file.h"

namespace tarvik {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

std::string Reason(int err) { return std::strerror(err); }

/// The folder part of `path` with its final "/", or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

/// N when `path` names this process's own descriptor N: /dev/fd/N, /proc/self/fd/N,
/// /proc/thread-self/fd/N or /proc/<own pid>/fd/N.
std::optional<int> OwnDescriptor(std::string_view path) {
  std::string_view rest;
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (std::string_view prefix : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
                                  std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
    if (path.starts_with(prefix)) {
      rest = path.substr(prefix.size());
      break;
    }
  }
  int fd = 0;
  if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string_view::npos ||
      std::from_chars(rest.data(), rest.data() + rest.size(), fd).ec != std::errc())
    return std::nullopt;
  return fd;
}

/// The text of the link at `path`; nothing (errno set) when it cannot be read.
std::optional<std::string> LinkText(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

/// What stands at an output's path once its links are followed.
struct ResolvedTarget {
  enum class Kind {
    New,            ///< nothing yet: `path` is to be made
    Regular,        ///< a regular file at `path`
    Folder,         ///< a folder
    Special,        ///< a device, FIFO or socket at `path`
    OwnDescriptor,  ///< this process's writable descriptor `descriptor`
    ProcLink,       ///< a /proc link whose text names no path ("pipe:[4711]"): opened as `path`
    Failed,         ///< `error` says why
  };
  Kind kind = Kind::Failed;
  std::string path;
  struct stat st {};  // Regular, Special, ProcLink
  int descriptor = -1;
  int error = 0;
};

ResolvedTarget Resolve(const std::string& path) {
  ResolvedTarget t;
  if (path.empty()) {
    t.error = ENOENT;
    return t;
  }
  std::string at = path;
  for (int hops = 0;; ++hops) {
    // The process's own descriptor: written at its own position, as a redirection would.
    if (const auto own = OwnDescriptor(at)) {
      const int flags = ::fcntl(*own, F_GETFL);
      if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        t.kind = ResolvedTarget::Kind::OwnDescriptor;
        t.descriptor = *own;
        t.path = at;
        return t;
      }
    }
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        t.error = errno;
        return t;
      }
      t.kind = ResolvedTarget::Kind::New;
      t.path = std::move(at);
      return t;
    }
    if (S_ISLNK(st.st_mode)) {
      if (hops >= kMaxLinks) {
        t.error = ELOOP;
        return t;
      }
      const auto text = LinkText(at);
      if (!text) {
        t.error = errno;
        return t;
      }
      std::string next = !text->empty() && text->front() == '/' ? *text : FolderOf(at) + *text;
      // A link of /proc whose text names no path ("pipe:[4711]", a deleted file) leads to its
      // file only when opened.
      struct stat linked {};
      struct stat named {};
      if (::stat(at.c_str(), &linked) == 0 && (::stat(next.c_str(), &named) != 0 || !SameFile(linked, named))) {
        t.kind = S_ISDIR(linked.st_mode) ? ResolvedTarget::Kind::Folder : ResolvedTarget::Kind::ProcLink;
        t.path = std::move(at);
        t.st = linked;
        return t;
      }
      at = std::move(next);
      continue;
    }
    t.path = std::move(at);
    t.st = st;
    t.kind = S_ISDIR(st.st_mode)   ? ResolvedTarget::Kind::Folder
             : S_ISREG(st.st_mode) ? ResolvedTarget::Kind::Regular
                                   : ResolvedTarget::Kind::Special;
    return t;
  }
}

/// rename() that fails with EEXIST instead of replacing a file at `to`.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a second name that cannot replace anything, then the first
  // one goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  return errno;
}

/// Makes a rename in the folder of `path` last through a power cut.
void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // a file system that cannot sync a folder has nothing to lose here
  ::close(fd);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, OutputTargets targets) : path_(path) {
  const bool filesOnly = targets == OutputTargets::RegularFilesOnly;
  const ResolvedTarget t = Resolve(path);
  switch (t.kind) {
    case ResolvedTarget::Kind::Failed:
      Fail(t.error);
      return;
    case ResolvedTarget::Kind::Folder:
      Fail(EISDIR);
      return;
    case ResolvedTarget::Kind::OwnDescriptor: {
      struct stat st {};
      if (filesOnly && (::fstat(t.descriptor, &st) != 0 || !S_ISREG(st.st_mode))) {
        Fail(NotRegularFileReason(st.st_mode));
        return;
      }
      targetPath_ = t.path;
      fd_ = ::fcntl(t.descriptor, F_DUPFD_CLOEXEC, 0);
      if (fd_ < 0) Fail(errno);
      mode_ = Mode::Through;
      return;
    }
    case ResolvedTarget::Kind::ProcLink:
      if (S_ISREG(t.st.st_mode)) {
        OpenInPlace(t.path);
        return;
      }
      [[fallthrough]];
    case ResolvedTarget::Kind::Special:
      if (filesOnly) {
        Fail(NotRegularFileReason(t.st.st_mode));
        return;
      }
      // A device, a FIFO (waits for its reader), a socket: written through, never replaced.
      targetPath_ = t.path;
      fd_ = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) Fail(errno);
      mode_ = Mode::Through;
      return;
    case ResolvedTarget::Kind::Regular: {
      targetExisted_ = true;
      // As a shell redirection: a file the user may not write is not written, whatever the
      // folder allows.
      if (::faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
        Fail(errno);
        return;
      }
      if (const int err = OpenTemporaryFor(t.path); err != 0) {
        // A folder that takes no new file: the file itself is written.
        if (err == EACCES || err == EPERM)
          OpenInPlace(t.path);
        else
          Fail(err);
        return;
      }
      // The new file takes the old one's owner and permissions.
      if (t.st.st_uid != ::geteuid() || t.st.st_gid != ::getegid()) {
        // Where the process may: a file shared in a group stays so. Otherwise the new file is the
        // writer's own, as any file it creates.
        [[maybe_unused]] const int ignored = ::fchown(fd_, t.st.st_uid, t.st.st_gid);
      }
      if (::fchmod(fd_, t.st.st_mode & 07777) != 0) Fail(errno);
      return;
    }
    case ResolvedTarget::Kind::New:
      if (const int err = OpenTemporaryFor(t.path); err != 0) {
        Fail(err);
        return;
      }
      if (::fchmod(fd_, NewFileMode()) != 0) Fail(errno);
      return;
  }
}

int OutputFile::OpenTemporaryFor(const std::string& target) {
  // A short hidden name in the target's folder, so that a long target name fits.
  targetPath_ = target;
  tempPath_ = FolderOf(target) + ".tarvik-XXXXXX";
  fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tempPath_.clear();
    return errno;
  }
  mode_ = Mode::Temporary;
  return 0;
}

void OutputFile::OpenInPlace(const std::string& target) {
  targetPath_ = target;
  // Without waiting, in case a FIFO has taken the file's place meanwhile; not cut yet: the old
  // bytes beyond those written go only at Publish or Commit.
  fd_ = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    Fail(errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(NotRegularFileReason(st.st_mode));
    return;
  }
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  mode_ = Mode::InPlace;
  targetExisted_ = true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      targetPath_(std::move(other.targetPath_)),
      tempPath_(std::exchange(other.tempPath_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      targetExisted_(other.targetExisted_),
      published_(other.published_),
      committed_(other.committed_),
      written_(other.written_),
      error_(std::move(other.error_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    targetPath_ = std::move(other.targetPath_);
    tempPath_ = std::exchange(other.tempPath_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    targetExisted_ = other.targetExisted_;
    published_ = other.published_;
    committed_ = other.committed_;
    written_ = other.written_;
    error_ = std::move(other.error_);
  }
  return *this;
}

OutputFile::~OutputFile() { Release(); }

void OutputFile::Fail(int err) { Fail(Reason(err != 0 ? err : EIO)); }

void OutputFile::Fail(std::string reason) {
  if (error_.empty()) error_ = std::move(reason);
}

void OutputFile::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
}

bool OutputFile::Write(std::string_view bytes) {
  if (!ok()) return false;
  if (fd_ < 0 || committed_) {
    Fail(EBADF);
    return false;
  }
  const WriteAllResult r = WriteAll(fd_, bytes.data(), bytes.size());
  written_ += r.written;
  if (r.error != 0) {
    Fail(r.error);
    return false;
  }
  return true;
}

WriteAllResult WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  WriteAllResult r;
  while (r.written < size) {
    const ssize_t n = ::write(fd, p + r.written, size - r.written);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errno;
      break;
    }
    r.written += static_cast<std::size_t>(n);
  }
  return r;
}

std::optional<std::string> OutputFile::Sync() {
  if (fd_ < 0 || (mode_ != Mode::Temporary && mode_ != Mode::InPlace)) return std::nullopt;
  if (::fdatasync(fd_) != 0) {
    std::string reason = Reason(errno);
    Fail(reason);
    return reason;
  }
  return std::nullopt;
}

std::optional<std::string> OutputFile::Publish() {
  if (published_ || committed_ || fd_ < 0) return std::nullopt;
  const auto failed = [this](int err) -> std::optional<std::string> {
    std::string reason = Reason(err);
    Fail(reason);
    return reason;
  };
  if (mode_ == Mode::InPlace && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) return failed(errno);
  if (mode_ == Mode::Temporary) {
    // On disk before it has a name: a power cut then leaves the old file or the new one.
    if (::fdatasync(fd_) != 0) return failed(errno);
    const int err = targetExisted_ ? (::rename(tempPath_.c_str(), targetPath_.c_str()) == 0 ? 0 : errno)
                                   : RenameNoReplace(tempPath_, targetPath_);
    if (err != 0) return failed(err);
    tempPath_.clear();
    SyncFolderOf(targetPath_);
  }
  published_ = true;
  return std::nullopt;
}

std::optional<std::string> OutputFile::Commit() {
  if (committed_) return ok() ? std::nullopt : std::optional<std::string>(error_);
  committed_ = true;
  // A file written in place ends after the bytes written, also when a write failed: cut short,
  // never a mix of new and old bytes.
  if (fd_ >= 0 && mode_ == Mode::InPlace && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) Fail(errno);
  if (fd_ >= 0 && (ok() || published_)) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) Fail(errno);
    if (ok() && !tempPath_.empty()) {
      if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0)
        Fail(errno);
      else
        tempPath_.clear();
    }
  }
  Release();
  if (!ok()) return error_;
  return std::nullopt;
}

std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes, OutputTargets targets) {
  OutputFile file(path, targets);
  file.Write(bytes);
  return file.Commit();
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

namespace {

/// The path a new file at `path` would get, links followed and the folder made canonical.
std::string NewTargetKey(const std::string& path) {
  namespace fs = std::filesystem;
  const ResolvedTarget t = Resolve(path);
  std::error_code ec;
  const fs::path whole = fs::absolute(t.kind == ResolvedTarget::Kind::New ? t.path : path, ec);
  const fs::path folder = fs::weakly_canonical(whole.parent_path(), ec);
  return ((ec ? whole.parent_path() : folder) / whole.filename()).string();
}

}  // namespace

bool RegularFileAt(const std::string& path) {
  const ResolvedTarget t = Resolve(path);
  return t.kind == ResolvedTarget::Kind::Regular || (t.kind == ResolvedTarget::Kind::ProcLink && S_ISREG(t.st.st_mode));
}

bool SameTarget(const std::string& a, const std::string& b) {
  const auto ia = IdentityOf(a);
  const auto ib = IdentityOf(b);
  if (ia || ib) return ia == ib;
  return NewTargetKey(a) == NewTargetKey(b);
}

void IgnoreFileSizeLimitSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

std::string WriteFailedText(std::string_view path, std::string_view reason) {
  std::string s(path);
  s.append(" could not be written: ");
  s.append(reason);
  return s;
}

}  // namespace tarvik
