// The screenshot command: a picture of the main window's client area without the chart-type
// check box and the screenshot button, saved as a BMP named after the capture read last, and
// handed to the external converter `nconvert` for a PNG.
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
  ConverterMissing,  ///< BMP saved, the converter could not be started, the notice was shown
  ConverterStarted,  ///< BMP saved and the converter started
};

struct ScreenshotCommand {
  QWidget* window = nullptr;             ///< its client area is copied
  std::vector<QWidget*> hiddenControls;  ///< left out of the picture; those shown are shown again
  std::string imagePath;                 ///< prefix of the picture's name
  std::string capturePath;               ///< the capture read last; empty before the first
  std::function<void(const QString&)> setStatus;
  ConverterLauncher* launcher = nullptr;
  ConverterMissingNotice* notice = nullptr;
};

/// The copy of `window`'s client area (its whole rectangle) at one device pixel per pixel,
/// without an alpha channel.
QImage GrabClientArea(QWidget& window);

/// Runs the screenshot command. The status line ends with one of: "no input file",
/// "<bmp> could not be written: <reason>", "<bmp> saved" (converter missing, after the notice)
/// or "<png> converted and saved". The controls hidden for the picture are shown again in
/// every outcome. The notice's parent is the top-level window of `window`.
ScreenshotOutcome TakeWindowScreenshot(const ScreenshotCommand& command);

}  // namespace tarvik
