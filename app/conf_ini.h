// conf.ini beside the program: the folder for screenshots and whether the screenshot button
// is shown. Plain C++, read once at start-up and never written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik {

struct StartupSettings {
  std::string imagePath;         ///< prefix of screenshot file names
  bool screenshotButton = true;  ///< whether the screenshot button is shown
};

/// Applies the lines of a conf.ini text to `settings`:
/// - lines end with LF or CR LF; an empty line or one whose first character is "#" is skipped;
/// - the rest is split at the first "=" (a line without one is skipped), key and value lose
///   their leading and trailing spaces (only spaces);
/// - keys compare without regard to case: IMAGE_PATH sets the image path to the value as
///   written (file names keep their case), SCREENSHOT shows the button when the value is
///   "YES" in any case and hides it for any other value; other keys change nothing;
/// - a later line wins over an earlier one.
void ApplyConfIni(std::string_view text, StartupSettings& settings);

/// conf.ini is read up to this many bytes.
inline constexpr std::size_t kConfIniMaxBytes = std::size_t{64} * 1024;

/// Reads the file at `path` and applies it; a file that cannot be read changes nothing.
/// Only a regular file is read (after following links): a FIFO, a device or a folder is
/// passed over at once, as if there were none. Of a file longer than kConfIniMaxBytes only
/// the lines that end within that many bytes are read, and a warning on stderr says so.
/// Returns whether the file was read.
bool ApplyConfIniFile(const std::string& path, StartupSettings& settings);

}  // namespace tarvik
