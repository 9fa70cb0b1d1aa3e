// What the window tests share: captures built frame by frame, and an Open of given paths.
#pragma once

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QIODevice>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "decode/parameters.h"
#include "tools/capture_generator.h"
#include "views/main_window.h"
#include "views/open_command_ui.h"

namespace tarvik::test {

/// A capture built frame by frame; raw values by ParameterIndex, the others 0.
class CaptureBytes {
 public:
  CaptureBytes() { bytes_.push_back(0xC0); }
  CaptureBytes& Timestamp(std::string_view text) {
    gen::AppendKissFrame(bytes_, gen::BuildTimestampFrame(text));
    return *this;
  }
  CaptureBytes& Record(FrameType type, const std::map<int, double>& raw = {}) {
    const FrameKind& kind = KindOf(type);
    std::vector<double> values(static_cast<std::size_t>(kind.valueCount), 0.0);
    for (const auto& [index, value] : raw) values[static_cast<std::size_t>(index - kind.firstParameter)] = value;
    gen::AppendKissFrame(bytes_, gen::BuildTelemetryFrame(type, values));
    return *this;
  }
  /// Bytes as they stand, FENDs and escapes included.
  CaptureBytes& Raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  bool WriteTo(const QString& path) const {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<qint64>(bytes_.size())) ==
               static_cast<qint64>(bytes_.size());
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

/// Drags `urls` onto `target` and drops them there, as a file manager would.
inline void Drop(QWidget& target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &drop);
}

/// "Open KISS File" of `paths`, as if the operator had chosen them in the dialog.
inline void Open(MainWindow& w, const QStringList& paths) {
  w.setOpenCommandUi(std::make_unique<PresetOpenCommandUi>(paths));
  w.MnuOpenKISSFile();
}

}  // namespace tarvik::test
