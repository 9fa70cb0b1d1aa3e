/*
 * Derives output names from a capture path by its text alone, and makes a given path absolute and
 * normal.
 */
#include "outputs/output_path.h"

#include <filesystem>
#include <system_error>

namespace tarvik {

std::string FullPath(const std::string& given) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(given, ec);
  return ec ? given : p.lexically_normal().string();
}

std::string OutputPath(std::string_view capturePath, std::string_view extension) {
  const auto slash = capturePath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // Searching from the name's start skips dots in folders; with no dot, npos makes substr keep the
  // whole path.
  const auto dot = capturePath.find('.', nameStart);
  std::string out(capturePath.substr(0, dot));
  out.append(extension);
  return out;
}

std::string OutputPathIn(std::string_view folder, std::string_view capturePath, std::string_view extension) {
  const std::string beside = OutputPath(capturePath, extension);
  // Only the part after the last '/' is kept; with no '/', npos plus one is 0 and the whole name
  // is kept.
  return (std::filesystem::path(folder) / beside.substr(beside.rfind('/') + 1)).string();
}

}  // namespace tarvik
