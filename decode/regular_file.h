// Reading a small file that must be a regular file (a limits file, conf.ini): never waiting on
// a FIFO or a device, never reading more than a set number of bytes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace tarvik {

/// Why what has file mode `mode` is no regular file: "Is a directory" for a folder, else
/// "a FIFO, not a regular file", "a character device, not a regular file" and so on.
std::string NotRegularFileReason(mode_t mode);

/// What ReadRegularFile read.
struct RegularFileText {
  std::string text;   ///< the first bytes of the file, at most the number asked for
  bool cut = false;   ///< the file holds more bytes than that
  std::string error;  ///< why it could not be read; empty when it was read
};

/// Reads at most `maxBytes` of the file at `path` (a link is followed). Only a regular file is
/// read: it is opened without waiting (a FIFO's open would wait for a writer) and a FIFO, a
/// device or a folder gives NotRegularFileReason, so neither an endless nor a blocking file can
/// hold up the caller or fill its memory.
RegularFileText ReadRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace tarvik
