// Names of the files written beside a capture.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

/// The folder of `capturePath` kept whole, then its file name (the part after the last "/")
/// up to the first "." of that name, then `extension` (".tlm", ".csv"):
/// "/data/v1.2/orbit.day2.kss" gives "/data/v1.2/orbit.csv". A file name without "." gets the
/// extension appended whole: "orbit" gives "orbit.csv".
std::string OutputPath(std::string_view capturePath, std::string_view extension);

/// The file name of OutputPath in `folder` instead of beside the capture:
/// "out/" and "/data/v1.2/orbit.day2.kss" give "out/orbit.csv".
std::string OutputPathIn(std::string_view folder, std::string_view capturePath, std::string_view extension);

/// The full path of `given` as the window's file dialog would give it: made absolute from the
/// working folder, "." and ".." resolved by its text alone (links are not followed); `given`
/// itself when the working folder cannot be learnt.
std::string FullPath(const std::string& given);

}  // namespace tarvik
