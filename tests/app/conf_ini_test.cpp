// conf.ini: every rule as one table of cases.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/conf_ini.h"

namespace {

// One conf.ini text and the settings it should leave, starting from "/opt/tarvik/" and a shown
// button.
struct Case {
  const char* name;
  const char* text;
  const char* imagePath;  // expected; the start value is "/opt/tarvik/"
  bool screenshotButton;  // expected; the start value is true
};

// The cases expect the following rules. A key matches in any case. Spaces, but not tabs, are
// trimmed around key and value. Only the value YES, in any case, shows the button, and any other
// value hides it. A value keeps its case and its inner "=" and spaces. The last line for a key
// wins. A leading byte-order mark is skipped. A line with no "=", an empty key or an unknown key
// changes nothing.
const Case kCases[] = {
    {"empty file", "", "/opt/tarvik/", true},
    {"screenshot yes in any case with spaces", "screenshot = yes\r\n", "/opt/tarvik/", true},
    {"screenshot no", "SCREENSHOT=NO\r\n", "/opt/tarvik/", false},
    {"screenshot empty", "SCREENSHOT=\r\n", "/opt/tarvik/", false},
    {"screenshot y", "SCREENSHOT=Y\r\n", "/opt/tarvik/", false},
    {"screenshot YeS", "Screenshot=YeS", "/opt/tarvik/", true},
    {"the last line wins", "SCREENSHOT=NO\r\nSCREENSHOT=YES\r\n", "/opt/tarvik/", true},
    {"the last line wins, hidden", "SCREENSHOT=YES\nSCREENSHOT=no\n", "/opt/tarvik/", false},
    {"image path keeps its case", "image_path=/home/Op/Pics/\r\n", "/home/Op/Pics/", true},
    {"image path without separator", "IMAGE_PATH=/pics\r\n", "/pics", true},
    {"image path empty", "IMAGE_PATH=\r\n", "", true},
    {"value holds further equals signs", "IMAGE_PATH = A=B\r\n", "A=B", true},
    {"comment", "#SCREENSHOT=NO\r\n", "/opt/tarvik/", true},
    {"a space before # is no comment, and no key", " #SCREENSHOT=NO\r\n", "/opt/tarvik/", true},
    {"only spaces", "   \r\nSCREENSHOT=NO\r\n", "/opt/tarvik/", false},
    {"no equals sign, the next line still read", "SCREENSHOT NO\r\nIMAGE_PATH=/x/\r\n", "/x/", true},
    {"empty key", "=YES\r\n", "/opt/tarvik/", true},
    {"unknown key", "IMAGE=/y/\r\n", "/opt/tarvik/", true},
    {"tabs are not trimmed", "SCREENSHOT=\tYES\r\n", "/opt/tarvik/", false},
    {"tab in the key", "\tSCREENSHOT=NO\r\n", "/opt/tarvik/", true},
    {"spaces inside the value stay", "IMAGE_PATH=  /my pics/  \r\n", "/my pics/", true},
    {"LF line ends", "SCREENSHOT=NO\nIMAGE_PATH=/lf/\n", "/lf/", false},
    {"no line end after the last line", "IMAGE_PATH=/last/", "/last/", true},
    {"empty lines between", "\r\n\r\nSCREENSHOT=NO\r\n\r\n", "/opt/tarvik/", false},
    {"byte order mark", "\xEF\xBB\xBFSCREENSHOT=NO\r\n", "/opt/tarvik/", false},
};

// gtest calls this to print a parameter, so a failure names the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfIniCases : public testing::TestWithParam<Case> {};

TEST_P(ConfIniCases, Apply) {
  const Case& c = GetParam();
  tarvik::StartupSettings s{"/opt/tarvik/", true};
  // Applies the text in place over the start values.
  tarvik::ApplyConfIni(c.text, s);
  EXPECT_EQ(s.imagePath, c.imagePath);
  EXPECT_EQ(s.screenshotButton, c.screenshotButton);
}

// Test names may hold only letters, digits and "_", so every other character becomes "_". For
// example, "image path empty" becomes "image_path_empty". The names must stay distinct after this.
INSTANTIATE_TEST_SUITE_P(Rules, ConfIniCases, testing::ValuesIn(kCases), [](const auto& paramInfo) {
  std::string n = paramInfo.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

namespace fs = std::filesystem;

/// A fresh folder for the files of one test.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "tarvik-conf-XXXXXX").string();
    // mkdtemp replaces the X's and creates the folder; path_ is set only if that succeeds.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

void Write(const fs::path& path, const std::string& text) {
  // Binary mode keeps CR LF and every other byte exactly as given.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// `make` builds whatever stands at the conf.ini path; `read` is the expected result of
// ApplyConfIniFile.
struct FileCase {
  const char* name;
  void (*make)(const fs::path& confIni);
  bool read;
  const char* imagePath;
  bool screenshotButton;
};

// `size` bytes of whole lines: one that hides the button, then comments; then `after`.
std::string LongConf(std::size_t size, const std::string& after) {
  // The result is exactly `size` bytes of whole lines, then `after`. For example, size 100 gives
  // 15 bytes for the first line and three 19-byte comment lines (72 bytes), then 27 "#" and "\n",
  // which makes 100. `size` must be at least 16, since the subtractions are unsigned.
  std::string text = "SCREENSHOT=NO\r\n";
  while (size - text.size() > 40) text += "# padding padding\r\n";
  text.append(size - text.size() - 1, '#');
  return text + "\n" + after;
}

// The FIFO, the link to /dev/zero and the folder would block, never end or cannot be read as text,
// so the settings must stay as they start. The three long cases place the last line before, after
// and across kConfIniMaxBytes.
constexpr FileCase kFileCases[] = {
    {"missing", [](const fs::path&) {}, false, "/opt/tarvik/", true},
    {"regular file", [](const fs::path& p) { Write(p, "# screenshots\r\nIMAGE_PATH=/shots/\r\nSCREENSHOT=no\r\n"); },
     true, "/shots/", false},
    {"link to a regular file",
     [](const fs::path& p) {
       Write(p.parent_path() / "real.ini", "IMAGE_PATH=/linked/\r\n");
       // The relative target resolves inside the same temporary folder.
       fs::create_symlink("real.ini", p);
     },
     true, "/linked/", true},
    {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, false, "/opt/tarvik/", true},
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false, "/opt/tarvik/", true},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }, false, "/opt/tarvik/", true},
    {"exactly the limit",
     [](const fs::path& p) { Write(p, LongConf(tarvik::kConfIniMaxBytes - 18, "IMAGE_PATH=/last/\n")); }, true,
     "/last/", false},
    {"a line beyond the limit is ignored",
     [](const fs::path& p) { Write(p, LongConf(tarvik::kConfIniMaxBytes, "IMAGE_PATH=/late/\r\n")); }, true,
     "/opt/tarvik/", false},
    {"the line cut at the limit is ignored",
     [](const fs::path& p) {
       // Only 20 bytes of this line lie within the limit, so a line cut there must be dropped
       // whole, not read as a shortened path.
       Write(p, LongConf(tarvik::kConfIniMaxBytes - 20, "IMAGE_PATH=/a/long/folder/name/cut/at/the/limit/\r\n"));
     },
     true, "/opt/tarvik/", false},
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ConfIniFiles : public testing::TestWithParam<FileCase> {};

// Read in a child process, so that a read that never ends or a memory that grows without bound
// ends that process (after 20 seconds, or at 1 GiB) rather than the test run.
TEST_P(ConfIniFiles, OnlyARegularFileIsReadAndOnlyItsBeginning) {
  const FileCase& c = GetParam();
  Folder dir;
  const fs::path conf = dir / "conf.ini";
  c.make(conf);
  const fs::path result = dir / "result";
  // From here on only the child reads the file; the parent waits and compares what it wrote.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(20);
    // Caps the child's address space at 1 GiB, so unbounded growth fails instead of using up the
    // machine.
    rlimit memory{1UL << 30, 1UL << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    // The warning goes to a file so it can be compared exactly; exit code 3 marks a failed
    // redirect.
    if (::freopen((dir / "stderr").c_str(), "w", stderr) == nullptr) ::_exit(3);
    tarvik::StartupSettings s{"/opt/tarvik/", true};
    const bool read = tarvik::ApplyConfIniFile(conf.string(), s);
    // For example, the regular file case writes "10/shots/": read, button hidden, then the path.
    Write(result, std::string(read ? "1" : "0") + (s.screenshotButton ? "1" : "0") + s.imagePath);
    std::fflush(stderr);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  std::ifstream in(result);
  const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(got, std::string(c.read ? "1" : "0") + (c.screenshotButton ? "1" : "0") + c.imagePath);

  std::ifstream errIn(dir / "stderr");
  const std::string err{std::istreambuf_iterator<char>(errIn), std::istreambuf_iterator<char>()};
  // is_regular_file follows links, so only a regular file over the limit expects the warning;
  // "exactly the limit" is not longer and expects none. The expected text names 65536 bytes.
  const bool longer = fs::is_regular_file(conf) && fs::file_size(conf) > tarvik::kConfIniMaxBytes;
  EXPECT_EQ(err, longer ? "warning: " + conf.string() + " is longer than 65536 bytes: the rest is ignored\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConfIniFiles, testing::ValuesIn(kFileCases), [](const auto& kind) {
  std::string n = kind.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
