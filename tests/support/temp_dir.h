// A fresh temporary folder, removed with everything in it at the end of the test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// Full path of `name` inside the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

/// The whole content of a file as bytes in a string; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

/// Writes `bytes` to a file, replacing it.
void WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tarvik::test
