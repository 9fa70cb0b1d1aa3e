#include "outputs/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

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
  if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  return std::atoi(std::string(rest).c_str());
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

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path.empty()) {
    Fail(ENOENT);
    return;
  }
  std::string at = path;
  for (int hops = 0;; ++hops) {
    // The process's own descriptor: written at its own position, as a redirection would.
    if (const auto own = OwnDescriptor(at)) {
      const int flags = ::fcntl(*own, F_GETFL);
      if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        fd_ = ::fcntl(*own, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) Fail(errno);
        return;
      }
    }
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        Fail(errno);
        return;
      }
      break;  // a new file at `at`
    }
    if (S_ISLNK(st.st_mode)) {
      if (hops >= kMaxLinks) {
        Fail(ELOOP);
        return;
      }
      const auto text = LinkText(at);
      if (!text) {
        Fail(errno);
        return;
      }
      std::string next = !text->empty() && text->front() == '/' ? *text : FolderOf(at) + *text;
      // A link of /proc whose text names no path ("pipe:[4711]", a deleted file) leads to its
      // file only when opened.
      struct stat linked {};
      struct stat named {};
      if (::stat(at.c_str(), &linked) == 0 && (::stat(next.c_str(), &named) != 0 || !SameFile(linked, named))) {
        if (S_ISDIR(linked.st_mode)) {
          Fail(EISDIR);
          return;
        }
        fd_ = ::open(at.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (S_ISREG(linked.st_mode) ? O_TRUNC : 0));
        if (fd_ < 0) Fail(errno);
        return;
      }
      at = std::move(next);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      Fail(EISDIR);
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device, a FIFO (waits for its reader), a socket: written through, never replaced.
      fd_ = ::open(at.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) Fail(errno);
      return;
    }
    // An existing regular file: the new one takes its owner and permissions.
    if (!OpenTemporaryFor(at)) return;
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      // Where the process may: a file shared in a group stays so. Otherwise the new file is the
      // writer's own, as any file it creates.
      [[maybe_unused]] const int ignored = ::fchown(fd_, st.st_uid, st.st_gid);
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) Fail(errno);
    return;
  }

  // A new file.
  if (!OpenTemporaryFor(at)) return;
  if (::fchmod(fd_, NewFileMode()) != 0) Fail(errno);
}

bool OutputFile::OpenTemporaryFor(const std::string& target) {
  // A short hidden name in the target's folder, so that a long target name fits.
  targetPath_ = target;
  tempPath_ = FolderOf(target) + ".tarvik-XXXXXX";
  fd_ = ::mkostemp(tempPath_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tempPath_.clear();
    Fail(errno);
    return false;
  }
  replaces_ = true;
  return true;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)),
      targetPath_(std::move(other.targetPath_)),
      tempPath_(std::exchange(other.tempPath_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      replaces_(other.replaces_),
      committed_(other.committed_),
      error_(std::move(other.error_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    targetPath_ = std::move(other.targetPath_);
    tempPath_ = std::exchange(other.tempPath_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    replaces_ = other.replaces_;
    committed_ = other.committed_;
    error_ = std::move(other.error_);
  }
  return *this;
}

OutputFile::~OutputFile() { Release(); }

void OutputFile::Fail(int err) {
  if (error_.empty()) error_ = Reason(err != 0 ? err : EIO);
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
  if (const WriteAllResult r = WriteAll(fd_, bytes.data(), bytes.size()); r.error != 0) {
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

std::optional<std::string> OutputFile::Commit() {
  if (committed_) return ok() ? std::nullopt : std::optional<std::string>(error_);
  committed_ = true;
  if (ok() && fd_ >= 0) {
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

std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  file.Write(bytes);
  return file.Commit();
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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
