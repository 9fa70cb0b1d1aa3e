// Names of the screenshot's picture and of the PNG announced after the converter started.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "views/screenshot.h"

namespace {

struct BmpCase {
  const char* imagePath;
  const char* capturePath;
  const char* bmp;
};

void PrintTo(const BmpCase& c, std::ostream* os) { *os << '"' << c.imagePath << "\" + \"" << c.capturePath << '"'; }

class ScreenshotBmpPathTest : public testing::TestWithParam<BmpCase> {};

TEST_P(ScreenshotBmpPathTest, FormsThePictureName) {
  const BmpCase& c = GetParam();
  EXPECT_EQ(tarvik::ScreenshotBmpPath(c.imagePath, c.capturePath), c.bmp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenshotBmpPathTest,
    testing::Values(BmpCase{"/data/SHOTS/", "/home/op/caps/orbit12.kss", "/data/SHOTS/orbit12.bmp"},
                    // Only the last "." of the file name goes, with what follows it.
                    BmpCase{"/data/SHOTS/", "/home/op/caps/pass.1.kss", "/data/SHOTS/pass.1.bmp"},
                    BmpCase{"/data/SHOTS/", "/home/op/caps/orbit", "/data/SHOTS/orbit.bmp"},
                    BmpCase{"/data/SHOTS/", "orbit12.kss", "/data/SHOTS/orbit12.bmp"},
                    // A "." in a folder name is not the file's extension.
                    BmpCase{"/data/SHOTS/", "/home/op/v1.2/orbit", "/data/SHOTS/orbit.bmp"},
                    BmpCase{"/data/SHOTS/", "/home/op/v1.2/orbit.day2.kss", "/data/SHOTS/orbit.day2.bmp"},
                    // The image path is a plain prefix: no separator is added.
                    BmpCase{"/data/SHOTS", "/home/op/caps/orbit12.kss", "/data/SHOTSorbit12.bmp"},
                    BmpCase{"", "/home/op/caps/orbit12.kss", "orbit12.bmp"},
                    // "/" is the folder separator and stays; "\" is an ordinary character.
                    BmpCase{"/data/my shots/", "C:\\caps\\orbit12.kss", "/data/my shots/C:\\caps\\orbit12.bmp"},
                    BmpCase{"/data/SHOTS/", "/home/op/caps/.kss", "/data/SHOTS/.bmp"}));

struct PngCase {
  const char* bmp;
  const char* png;
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << '"' << c.bmp << '"'; }

class AnnouncedPngPathTest : public testing::TestWithParam<PngCase> {};

TEST_P(AnnouncedPngPathTest, ReplacesEveryLowerCaseBmp) {
  EXPECT_EQ(tarvik::AnnouncedPngPath(GetParam().bmp), GetParam().png);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnnouncedPngPathTest,
                         testing::Values(PngCase{"/data/SHOTS/orbit12.bmp", "/data/SHOTS/orbit12.png"},
                                         PngCase{"/data/bmp/orbit12.bmp", "/data/png/orbit12.png"},
                                         PngCase{"/x/bmpbmp.bmp", "/x/pngpng.png"},
                                         PngCase{"/X/BMP/a.bmp", "/X/BMP/a.png"},
                                         PngCase{"/x/bmbmp.bmp", "/x/bmpng.png"}));

// Where the converter puts its PNG (and the program, without it): only the extension changes.
class ConvertedPngPathTest : public testing::TestWithParam<PngCase> {};

TEST_P(ConvertedPngPathTest, ReplacesTheExtensionOnly) {
  EXPECT_EQ(tarvik::ConvertedPngPath(GetParam().bmp), GetParam().png);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertedPngPathTest,
                         testing::Values(PngCase{"/data/SHOTS/orbit12.bmp", "/data/SHOTS/orbit12.png"},
                                         PngCase{"/data/bmp/orbit12.bmp", "/data/bmp/orbit12.png"},
                                         PngCase{"/x/bmpbmp.bmp", "/x/bmpbmp.png"}, PngCase{"pass.1.bmp", "pass.1.png"},
                                         PngCase{".bmp", ".png"}));

TEST(ConverterArguments, AreTheOptionsThenTheWholePicturePath) {
  struct Case {
    const char* bmp;
    const char* argument;  // the last one
  };
  const Case cases[] = {
      {"/data/my shots/orbit 12.bmp", "/data/my shots/orbit 12.bmp"},
      {"orbit12.bmp", "orbit12.bmp"},
      // An empty image path and a capture named "-o.kss": no option.
      {"-o.bmp", "./-o.bmp"},
      {"--help.bmp", "./--help.bmp"},
      {"/data/-o.bmp", "/data/-o.bmp"},
  };
  for (const Case& c : cases) {
    const QStringList expected{"-out",    "png", "-transpcolor", "240", "240",     "240",
                               "-colors", "256", "-quiet",       "-D",  c.argument};
    EXPECT_EQ(tarvik::ConverterArguments(c.bmp), expected) << c.bmp;
  }
}

}  // namespace
