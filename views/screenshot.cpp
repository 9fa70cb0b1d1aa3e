#include "views/screenshot.h"

#include <libimagequant.h>

#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include "outputs/file_writer.h"

namespace tarvik {

namespace {

QString PathText(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

/// Hides the controls and shows again those that were shown, at the latest when the command
/// ends, however it ends. A hidden control that had the keyboard focus (the button just
/// pressed) gives it up without passing it on, so that no other control is drawn focused in
/// the picture, and gets it back when shown again.
class HiddenForPicture {
 public:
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

/// Encodes `picture` in `format` and writes it whole to `path` (a regular file only: a FIFO or a
/// device there would hold up the window): nothing, or why not.
std::optional<std::string> SaveImage(const QImage& picture, const char* format, const std::string& path) {
  if (picture.isNull()) return "the window could not be copied";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  if (!writer.write(picture)) return "the picture could not be encoded";
  return WriteWholeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                        OutputTargets::RegularFilesOnly);
}

}  // namespace

std::string CaptureBaseName(std::string_view capturePath) {
  const auto slash = capturePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? capturePath : capturePath.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

std::string ScreenshotBmpPath(std::string_view imagePath, std::string_view capturePath) {
  std::string path(imagePath);
  path.append(CaptureBaseName(capturePath));
  path.append(".bmp");
  return path;
}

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

std::string ConvertedPngPath(std::string_view bmpPath) {
  std::string path(bmpPath);
  if (path.ends_with(".bmp")) path.resize(path.size() - 4);
  return path + ".png";
}

QImage ConvertedPicture(const QImage& picture) {
  if (picture.isNull()) return {};
  QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
  const int width = rgba.width();
  const int height = rgba.height();
  const std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
  if (!attr || liq_set_max_colors(attr.get(), 256) != LIQ_OK) return {};
  std::vector<void*> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[static_cast<std::size_t>(y)] = rgba.scanLine(y);
  const std::unique_ptr<liq_image, void (*)(liq_image*)> image(
      liq_image_create_rgba_rows(attr.get(), rows.data(), width, height, 0), liq_image_destroy);
  // The background keeps its exact colour, so that -transpcolor finds it.
  if (!image || liq_image_add_fixed_color(image.get(), liq_color{240, 240, 240, 255}) != LIQ_OK) return {};
  liq_result* quantized = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &quantized) != LIQ_OK) return {};
  const std::unique_ptr<liq_result, void (*)(liq_result*)> result(quantized, liq_result_destroy);
  // Each pixel takes its nearest colour, undithered as without the converter's -dither: the
  // background stays exactly the background.
  if (liq_set_dithering_level(result.get(), 0.0F) != LIQ_OK) return {};

  QImage out(width, height, QImage::Format_Indexed8);
  if (out.isNull()) return {};
  std::vector<unsigned char*> outRows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) outRows[static_cast<std::size_t>(y)] = out.scanLine(y);
  if (liq_write_remapped_image_rows(result.get(), image.get(), outRows.data()) != LIQ_OK) return {};
  const liq_palette* palette = liq_get_palette(result.get());
  QList<QRgb> colours;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    const bool background = c.r == 240 && c.g == 240 && c.b == 240;
    colours.append(qRgba(c.r, c.g, c.b, background ? 0 : c.a));
  }
  out.setColorTable(colours);
  return out;
}

QStringList ConverterArguments(const QString& bmpPath) {
  // A relative path that begins with "-" would read as an option.
  const QString path = bmpPath.startsWith(u'-') ? QStringLiteral("./") + bmpPath : bmpPath;
  return {"-out", "png", "-transpcolor", "240", "240", "240", "-colors", "256", "-quiet", "-D", path};
}

bool ProcessConverterLauncher::StartDetached(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

std::unique_ptr<QMessageBox> MakeConverterMissingBox(QWidget* parent) {
  return std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromLatin1(kConverterMissingTitle),
                                       QString::fromLatin1(kConverterMissingText), QMessageBox::Ok, parent);
}

void MessageBoxConverterMissingNotice::Show(QWidget* parent) { MakeConverterMissingBox(parent)->exec(); }

QImage GrabClientArea(QWidget& window) {
  const QSize size = window.size();
  QImage image = window.grab(QRect(QPoint(0, 0), size)).toImage();
  if (image.isNull()) return image;
  // A screen with more than one device pixel per pixel gives a larger image.
  if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  image.setDevicePixelRatio(1.0);
  return image.convertToFormat(QImage::Format_RGB32);
}

ScreenshotOutcome TakeWindowScreenshot(const ScreenshotCommand& c) {
  const auto status = [&c](const QString& text) {
    if (c.setStatus) c.setStatus(text);
  };
  if (c.capturePath.empty()) {
    status(QStringLiteral("no input file"));
    return ScreenshotOutcome::NoInputFile;
  }

  HiddenForPicture hidden(c.hiddenControls);
  // Lets the window repaint without them.
  QApplication::processEvents();
  const QImage picture = c.window ? GrabClientArea(*c.window) : QImage();

  const std::string bmpPath = ScreenshotBmpPath(c.imagePath, c.capturePath);
  const QString bmpText = PathText(bmpPath);
  if (c.makeFolder) QDir().mkpath(QFileInfo(bmpText).path());

  if (const std::optional<std::string> failure = SaveImage(picture, "BMP", bmpPath)) {
    status(QString::fromStdString(WriteFailedText(bmpText.toStdString(), *failure)));
    return ScreenshotOutcome::BmpNotWritten;
  }
  status(bmpText + QStringLiteral(" saved"));
  hidden.ShowAgain();
  const QString converted = PathText(AnnouncedPngPath(bmpPath)) + QStringLiteral(" converted and saved");

  if (c.launcher && c.launcher->StartDetached(QString::fromLatin1(kConverterProgram), ConverterArguments(bmpText))) {
    status(converted);
    return ScreenshotOutcome::ConverterStarted;
  }
  // No converter: the PNG is made here, as its options ask, and the BMP removed as -D asks (a
  // link stays: the file it names holds the picture).
  if (!SaveImage(ConvertedPicture(picture), "PNG", ConvertedPngPath(bmpPath))) {
    if (!QFileInfo(bmpText).isSymLink()) QFile::remove(bmpText);
    status(converted);
    return ScreenshotOutcome::PngWritten;
  }
  if (c.notice) c.notice->Show(c.window ? c.window->window() : nullptr);
  return ScreenshotOutcome::ConverterMissing;
}

}  // namespace tarvik
