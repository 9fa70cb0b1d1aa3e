// File > "Capture Report": what each capture of the last Open held, with the figures and names
// of decode/capture_figures.h (the same that tarvik-decode --json gives).
#pragma once

#include <vector>

#include <QDialog>
#include <QString>

#include "decode/capture_reader.h"

class QTreeWidget;

namespace tarvik {

class CaptureReport final : public QDialog {
  Q_OBJECT
 public:
  explicit CaptureReport(QWidget* parent = nullptr);
  /// Shows `captures` (those of one Open, in reading order).
  void ShowCaptures(const std::vector<CaptureIntegrity>& captures);
  /// One line per row, indented by depth: "path", "  bytes: 1200", "    EPS Type 0: 4", ...
  QString Text() const;
  QTreeWidget* tree() const { return tree_; }

 private:
  QTreeWidget* tree_ = nullptr;
};

/// The status line's one line after an Open in which anything was odd ("" when nothing was):
/// "1 capture could not be read, 3 unclassified frames, 2 ADCS frames not stored; see File >
/// Capture Report".
QString OddityStatusText(const std::vector<CaptureIntegrity>& captures);

}  // namespace tarvik
