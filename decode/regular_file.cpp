/*
 * Reads a bounded start of a file only after fstat on the opened descriptor shows a regular file,
 * giving errors as strerror text or a file-kind description.
 */
#include "decode/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvik {

std::string NotRegularFileReason(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "a special file";
  return std::string(kind) + ", not a regular file";
}

RegularFileText ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  RegularFileText r;
  // O_NONBLOCK keeps a FIFO's open from waiting for a writer, and the type is then checked on this
  // descriptor rather than on the path.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    r.error = std::strerror(errno);
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    r.error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    r.error = NotRegularFileReason(st.st_mode);
  } else {
    // One byte more than is kept, to know whether the file is longer.
    r.text.resize(maxBytes + 1);
    std::size_t got = 0;
    while (got < r.text.size()) {
      const ssize_t n = ::read(fd, r.text.data() + got, r.text.size() - got);
      // A read interrupted by a signal is simply retried.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        r.error = std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    // The spare byte tells a longer file; for example, with maxBytes 4, a 10-byte file fills 5, so
    // cut is set and 4 bytes are kept.
    r.cut = got > maxBytes;
    // After a read error no partial text is returned.
    r.text.resize(r.error.empty() ? std::min(got, maxBytes) : 0);
  }
  ::close(fd);
  return r;
}

}  // namespace tarvik
