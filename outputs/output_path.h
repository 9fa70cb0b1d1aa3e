// Names of the files written beside a capture.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

/// The part of `capturePath` before its first "." (anywhere in the path, folders included)
/// followed by `extension` (".tlm", ".csv"). A path without any "." gets the extension
/// appended whole: "orbit" gives "orbit.csv".
std::string OutputPath(std::string_view capturePath, std::string_view extension);

}  // namespace tarvik
