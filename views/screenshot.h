// The screenshot command: a picture of the main window's client area without the chart-type
// check box and the screenshot button, saved as a BMP named after the capture read last, and
// handed to the external converter `nconvert` for a PNG; without the converter the program
// makes the PNG itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

class QImage;
class QMessageBox;
class QWidget;

namespace tarvik {

/// The capture's base name: the part of `capturePath` after its last "/" (all of it when it
/// holds none), without the last "." of that part and what follows (all of the part when it
/// holds no ".").
std::string CaptureBaseName(std::string_view capturePath);

/// `imagePath` as a plain prefix (no folder separator added), the base name, ".bmp".
/// "/" stays in the path: it is the folder separator here.
std::string ScreenshotBmpPath(std::string_view imagePath, std::string_view capturePath);

/// The PNG path named in the status line: every lower-case "bmp" of `bmpPath` becomes "png".
std::string AnnouncedPngPath(std::string_view bmpPath);

/// Where the converter puts the PNG, and the program too when there is no converter: the BMP
/// path with its extension ".bmp" replaced by ".png".
std::string ConvertedPngPath(std::string_view bmpPath);

/// The picture as the converter's options ask for it (-colors 256 -transpcolor 240 240 240): at
/// most 256 colours, one of which is exactly 240,240,240 (the window's background), and that
/// colour fully transparent. A null image when it cannot be made.
QImage ConvertedPicture(const QImage& picture);

inline constexpr char kConverterProgram[] = "nconvert";

/// The converter's arguments, each one argument of its own: the BMP path stays whole even
/// when it holds blanks, and one that begins with "-" (an empty image path and a capture
/// named "-o.kss") is passed as "./-o.bmp", so that it cannot read as an option.
QStringList ConverterArguments(const QString& bmpPath);

inline constexpr char kConverterMissingTitle[] = "Error";
inline constexpr char kConverterMissingText[] = "nconvert.exe not found";

/// Starts the converter without waiting for it.
class ConverterLauncher {
 public:
  virtual ~ConverterLauncher() = default;
  /// False when the program cannot be started (not found on PATH, not executable).
  virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

/// QProcess::startDetached: no shell, the arguments passed as they are.
class ProcessConverterLauncher final : public ConverterLauncher {
 public:
  bool StartDetached(const QString& program, const QStringList& arguments) override;
};

/// Tells the user that the converter could not be started.
class ConverterMissingNotice {
 public:
  virtual ~ConverterMissingNotice() = default;
  virtual void Show(QWidget* parent) = 0;
};

/// The message box "nconvert.exe not found", title "Error", information icon, OK only.
std::unique_ptr<QMessageBox> MakeConverterMissingBox(QWidget* parent);

/// Shows MakeConverterMissingBox modally.
class MessageBoxConverterMissingNotice final : public ConverterMissingNotice {
 public:
  void Show(QWidget* parent) override;
};

enum class ScreenshotOutcome {
  NoInputFile,       ///< no capture read yet: nothing hidden, nothing written
  BmpNotWritten,     ///< the picture could not be saved; the converter was not started
  ConverterMissing,  ///< BMP saved, no converter, the program's PNG not written: the notice was shown
  ConverterStarted,  ///< BMP saved and the converter started
  PngWritten,        ///< BMP saved, no converter: the program wrote the PNG and removed the BMP
};

struct ScreenshotCommand {
  QWidget* window = nullptr;             ///< its client area is copied
  std::vector<QWidget*> hiddenControls;  ///< left out of the picture; those shown are shown again
  std::string imagePath;                 ///< prefix of the picture's name
  bool makeFolder = false;               ///< make the picture's folder when it is missing
  std::string capturePath;               ///< the capture read last; empty before the first
  std::function<void(const QString&)> setStatus;
  ConverterLauncher* launcher = nullptr;
  ConverterMissingNotice* notice = nullptr;
};

/// The copy of `window`'s client area (its whole rectangle) at one device pixel per pixel,
/// without an alpha channel.
QImage GrabClientArea(QWidget& window);

/// Runs the screenshot command. The status line ends with one of: "no input file",
/// "<bmp> could not be written: <reason>", "<bmp> saved" (no converter and the PNG could not be
/// written either, after the notice) or "<png> converted and saved" (the converter started, or
/// the program wrote ConvertedPicture to ConvertedPngPath and removed the BMP, as the
/// converter's option -D asks). The controls hidden for the picture are shown again in every
/// outcome. The notice's parent is the top-level window of `window`.
ScreenshotOutcome TakeWindowScreenshot(const ScreenshotCommand& command);

}  // namespace tarvik
