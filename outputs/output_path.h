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

}  // namespace tarvik
