#include "outputs/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvik {

namespace {
std::string Reason(int err) { return std::strerror(err); }
}  // namespace

std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view bytes) {
  if (path.empty()) return Reason(ENOENT);
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return Reason(EISDIR);

  // A short hidden name in the target's folder, so that a long target name still fits.
  const auto slash = path.rfind('/');
  std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".tarvik-XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return Reason(errno);

  const char* p = bytes.data();
  std::size_t left = bytes.size();
  int err = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A replaced file keeps its permissions; a new one gets those of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
  if (!err && ::fchmod(fd, mode) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return Reason(err);
  }
  return std::nullopt;
}

std::string WriteFailedText(std::string_view path, std::string_view reason) {
  std::string s(path);
  s.append(" could not be written: ");
  s.append(reason);
  return s;
}

}  // namespace tarvik
