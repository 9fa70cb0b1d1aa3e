/*
 * Takes a picture of one window, saves it as a BMP file and starts a converter program that makes
 * a PNG of it. TakeWindowScreenshot drives the steps in order: it hides the given controls through
 * HiddenForPicture, lets the window repaint, grabs the client area with GrabClientArea, encodes a
 * BMP in memory and writes it to the path that ScreenshotBmpPath builds. It then shows the
 * controls again and starts the converter detached through the launcher with ConverterArguments.
 * Each step reports through the optional status callback and ends in one ScreenshotOutcome, and a
 * converter that cannot be started brings up the notice.
 */
#include "outputs/screenshot.h"

#include <optional>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include "outputs/file_writer.h"

namespace tarvik {

namespace {

// Turns the byte path into a QString with Qt's file-name decoding, so the path shown in status
// texts is the same one handed to the converter.
QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

/// Hides the controls and shows again those that were shown, at the latest when the command
/// ends, however it ends. A hidden control that had the keyboard focus (the button just
/// pressed) gives it up without passing it on, so that no other control is drawn focused in
/// the picture, and gets it back when shown again.
class HiddenForPicture {
 public:
  // Null controls and controls that are already hidden are skipped, so ShowAgain brings back only
  // what this object hid. The focus widget is cleared only when it is, or lies inside, a control
  // being hidden.
  explicit HiddenForPicture(const std::vector<QWidget*>& controls) {
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w : controls) {
      if (!w || w->isHidden()) continue;
      if (focus && (focus == w || w->isAncestorOf(focus))) {
        refocus_ = focus;
        focus->clearFocus();
      }
      w->hide();
      hidden_.emplace_back(w);
    }
  }
  HiddenForPicture(const HiddenForPicture&) = delete;
  HiddenForPicture& operator=(const HiddenForPicture&) = delete;
  ~HiddenForPicture() { ShowAgain(); }
  // Can be called before destruction; the destructor's second call then finds nothing to do,
  // because hidden_ is cleared and refocus_ is null. QPointer turns any control deleted meanwhile
  // into null. Focus is restored only if nothing else has taken it in between.
  void ShowAgain() {
    for (const QPointer<QWidget>& w : hidden_)
      if (w) w->show();
    hidden_.clear();
    if (refocus_ && refocus_->isVisible() && !QApplication::focusWidget()) refocus_->setFocus(Qt::OtherFocusReason);
    refocus_ = nullptr;
  }

 private:
  std::vector<QPointer<QWidget>> hidden_;
  QPointer<QWidget> refocus_;
};

}  // namespace

// The slash is cut first, so a dot in a folder name does not count. For example,
// "/data/v1.2/pass.kss" gives "pass", "a.b.c" gives "a.b", a name without a dot stays whole, and
// ".hidden" gives "".
std::string CaptureBaseName(std::string_view capturePath) {
  const auto slash = capturePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? capturePath : capturePath.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// The image path is put in front without adding a separator, so it must end in "/" to name a
// folder. For example, "/shots/" with "/x/pass.kss" gives "/shots/pass.bmp", while "/pics" gives
// "/picspass.bmp".
std::string ScreenshotBmpPath(std::string_view imagePath, std::string_view capturePath) {
  std::string path(imagePath);
  path.append(CaptureBaseName(capturePath));
  path.append(".bmp");
  return path;
}

// Every "bmp" in the path is replaced, not only the extension, and case counts. For example,
// "/bmp/a.bmp" gives "/png/a.png", and "/x/A.BMP" stays as it is.
std::string AnnouncedPngPath(std::string_view bmpPath) {
  std::string out;
  out.reserve(bmpPath.size());
  std::size_t i = 0;
  while (i < bmpPath.size()) {
    if (bmpPath.substr(i, 3) == "bmp") {
      out.append("png");
      i += 3;
    } else {
      out.push_back(bmpPath[i++]);
    }
  }
  return out;
}

QStringList ConverterArguments(const QString& bmpPath) {
  // A relative path that begins with "-" would read as an option.
  const QString path = bmpPath.startsWith(u'-') ? QStringLiteral("./") + bmpPath : bmpPath;
  // The path comes last, after the fixed options.
  return {"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256", "-quiet", "-D", path};
}

// A false result, for a program that cannot be started, is what TakeWindowScreenshot takes as a
// missing converter.
bool ProcessConverterLauncher::StartDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

std::unique_ptr<QMessageBox> MakeConverterMissingBox(QWidget* parent) {
  return std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromLatin1(kConverterMissingTitle),
                                       QString::fromLatin1(kConverterMissingText), QMessageBox::Ok, parent);
}

// exec blocks until the box is closed; the unique_ptr deletes the box right after.
void MessageBoxConverterMissingNotice::Show(QWidget* parent) { MakeConverterMissingBox(parent)->exec(); }

QImage GrabClientArea(QWidget& window) {
  const QSize size = window.size();
  // Grabs from the widget's own origin at its logical size.
  QImage image = window.grab(QRect(QPoint(0, 0), size)).toImage();
  if (image.isNull()) return image;
  // A screen with more than one device pixel per pixel gives a larger image.
  if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image.setDevicePixelRatio(1.0);
  // A ratio of 1 and an RGB32 format make the BMP exactly the window's logical size, with no alpha
  // data in use.
  return image.convertToFormat(QImage::Format_RGB32);
}

ScreenshotOutcome TakeWindowScreenshot(const ScreenshotCommand& c) {
  const auto status = [&c](const QString& text) {
    if (c.setStatus) c.setStatus(text);
  };
  // Returns before anything is hidden or grabbed.
  if (c.capturePath.empty()) {
    status(QStringLiteral("no input file"));
    return ScreenshotOutcome::NoInputFile;
  }

  HiddenForPicture hidden(c.hiddenControls);
  // Lets the window repaint without them.
  QApplication::processEvents();
  // A null window gives a null image, which ends up as the "could not be copied" failure below.
  const QImage picture = c.window ? GrabClientArea(*c.window) : QImage();

  const std::string bmpPath = ScreenshotBmpPath(c.imagePath, c.capturePath);
  const QString bmpText = PathText(bmpPath);

  // Holds the reason for the first failed step; a failure to encode or to grab skips the write.
  std::optional<std::string> failure;
  QByteArray bytes;
  if (picture.isNull()) {
    failure = "the window could not be copied";
  } else {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "BMP")) failure = "the picture could not be encoded";
  }
  if (!failure)
    failure = WriteWholeFile(bmpPath, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                             OutputTargets::RegularFilesOnly);
  if (failure) {
    status(QString::fromStdString(WriteFailedText(bmpText.toStdString(), *failure)));
    // The controls come back through the destructor on this return.
    return ScreenshotOutcome::BmpNotWritten;
  }
  status(bmpText + QStringLiteral(" saved"));
  // Shown again before the converter starts, so that the notice box, which blocks, never appears
  // over a window with its controls hidden.
  hidden.ShowAgain();

  // A null launcher counts the same as a converter that cannot be started.
  if (!c.launcher || !c.launcher->StartDetached(QString::fromLatin1(kConverterProgram), ConverterArguments(bmpText))) {
    if (c.notice) c.notice->Show(c.window ? c.window->window() : nullptr);
    return ScreenshotOutcome::ConverterMissing;
  }
  // Reported as soon as the converter starts; the detached process may still be running, or may
  // fail later.
  status(PathText(AnnouncedPngPath(bmpPath)) + QStringLiteral(" converted and saved"));
  return ScreenshotOutcome::ConverterStarted;
}

}  // namespace tarvik
