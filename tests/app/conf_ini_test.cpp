// conf.ini: every rule as one table of cases.
#include <filesystem>
#include <fstream>
#include <ostream>

#include <gtest/gtest.h>

#include "app/conf_ini.h"

namespace {

struct Case {
  const char* name;
  const char* text;
  const char* imagePath;  // expected; the start value is "/opt/tarvik/"
  bool screenshotButton;  // expected; the start value is true
};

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

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfIniCases : public testing::TestWithParam<Case> {};

TEST_P(ConfIniCases, Apply) {
  const Case& c = GetParam();
  tarvik::StartupSettings s{"/opt/tarvik/", true};
  tarvik::ApplyConfIni(c.text, s);
  EXPECT_EQ(s.imagePath, c.imagePath);
  EXPECT_EQ(s.screenshotButton, c.screenshotButton);
}

INSTANTIATE_TEST_SUITE_P(Rules, ConfIniCases, testing::ValuesIn(kCases), [](const auto& paramInfo) {
  std::string n = paramInfo.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(ConfIniFile, AMissingFileChangesNothing) {
  tarvik::StartupSettings s{"/opt/tarvik/", true};
  EXPECT_FALSE(tarvik::ApplyConfIniFile("/nonexistent/folder/conf.ini", s));
  EXPECT_EQ(s.imagePath, "/opt/tarvik/");
  EXPECT_TRUE(s.screenshotButton);
}

TEST(ConfIniFile, AFileIsReadWhole) {
  const auto path = std::filesystem::temp_directory_path() / "tarvik-conf-ini-test.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "# screenshots\r\nIMAGE_PATH=/shots/\r\nSCREENSHOT=no\r\n";
  }
  tarvik::StartupSettings s{"/opt/tarvik/", true};
  EXPECT_TRUE(tarvik::ApplyConfIniFile(path.string(), s));
  std::filesystem::remove(path);
  EXPECT_EQ(s.imagePath, "/shots/");
  EXPECT_FALSE(s.screenshotButton);
}

}  // namespace
