/*
 * Shows, in a dialog and as one status line, what each capture read by an Open held. ShowCaptures
 * rebuilds a two-column tree with one top row per capture and one row per figure from
 * CaptureFigures, plus per-kind rows under the telemetry count and under the frames not stored.
 * Text flattens that tree into indented lines. OddityStatusText sums the same figures over all
 * captures and names only the odd ones that are nonzero.
 */
#include "views/capture_report.h"

#include <QHeaderView>
#include <QStringList>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <array>
#include <string>

#include "decode/capture_figures.h"
#include "decode/parameters.h"
#include "views/latin1_text.h"
#include "views/path_text.h"

namespace tarvik {

namespace {

const QColor kOddRed(190, 0, 0);
QString OddDescription() { return QStringLiteral("odd: shown in red"); }

// Adds a name/count row under `parent`. A figure is drawn red and bold only when it is odd and its
// count is above zero, so an odd figure of 0 looks like any other. The accessible roles carry the
// same meaning for screen readers.
QTreeWidgetItem* AddRow(QTreeWidgetItem* parent, const QString& name, std::size_t value, bool odd) {
  auto* item = new QTreeWidgetItem(parent, QStringList{name, QString::number(value)});
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  if (odd && value > 0) {
    for (int c = 0; c < 2; ++c) {
      item->setForeground(c, kOddRed);
      QFont f = item->font(c);
      f.setBold(true);
      item->setFont(c, f);
      // What the red says, for those who do not see it.
      item->setData(c, Qt::AccessibleDescriptionRole, OddDescription());
    }
    item->setData(1, Qt::AccessibleTextRole, QString::number(value) + ", odd");
  }
  return item;
}

// Writes `item` and its subtree depth-first, two spaces per depth level. The ": count" part is
// added only when column 1 has text, so a capture's top row gives just its path. A figure row at
// depth 1 gives "  bytes: 1200".
void AppendText(const QTreeWidgetItem* item, int depth, QStringList& lines) {
  QString line = QString(static_cast<qsizetype>(depth) * 2, ' ') + item->text(0);
  if (!item->text(1).isEmpty()) line += ": " + item->text(1);
  lines << line;
  for (int i = 0; i < item->childCount(); ++i) AppendText(item->child(i), depth + 1, lines);
}

}  // namespace

CaptureReport::CaptureReport(QWidget* parent) : QDialog(parent) {
  setObjectName("CaptureReport");
  setWindowTitle("Capture Report");
  setAccessibleName("Capture Report");
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("CaptureReportTree");
  tree_->setAccessibleName("What each capture of the last Open held");
  tree_->setColumnCount(2);
  tree_->setHeaderLabels({"capture", "count"});
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  tree_->setRootIsDecorated(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  resize(560, 480);
}

// Clears the tree on every call, so earlier captures never remain. An empty list leaves a single
// placeholder row instead.
void CaptureReport::ShowCaptures(const std::vector<CaptureIntegrity>& captures) {
  tree_->clear();
  if (captures.empty()) {
    new QTreeWidgetItem(tree_, QStringList{"no capture has been read yet"});
    return;
  }
  for (const CaptureIntegrity& c : captures) {
    auto* top = new QTreeWidgetItem(tree_, QStringList{PathText(c.path)});
    top->setToolTip(0, PathText(c.path));
    if (HasOddities(c)) {
      top->setForeground(0, kOddRed);
      top->setData(0, Qt::AccessibleDescriptionRole, QStringLiteral("holds something odd: shown in red"));
    }
    if (c.readFailed) {
      auto* error = new QTreeWidgetItem(top, QStringList{"could not be read: " + PathText(c.readError)});
      error->setForeground(0, kOddRed);
      error->setData(0, Qt::AccessibleDescriptionRole, OddDescription());
    }
    // Only the telemetry_frames figure gets child rows, one per frame kind. These rows are never
    // marked odd.
    for (const CaptureFigure& f : CaptureFigures(c)) {
      QTreeWidgetItem* row = AddRow(top, QString::fromStdString(FigureName(f.key)), f.value, f.odd);
      if (f.key == "telemetry_frames") {
        for (const FrameKind& k : kFrameKinds)
          AddRow(row, Latin1Text(k.name), c.telemetryByKind[static_cast<std::size_t>(k.type)], false);
      }
    }
    // This row is always passed as odd, so it and each of its per-kind rows turn red exactly when
    // their count is nonzero.
    QTreeWidgetItem* lost = AddRow(top, "frames not stored", c.framesNotStored(), true);
    lost->setToolTip(
        0, QString("telemetry frames that found their table full: a table holds %1 records").arg(kMaxRecords));
    for (const FrameKind& k : kFrameKinds)
      AddRow(lost, Latin1Text(k.name), c.notStored[static_cast<std::size_t>(k.type)], true);
  }
  tree_->expandAll();
}

QString CaptureReport::Text() const {
  QStringList lines;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) AppendText(tree_->topLevelItem(i), 0, lines);
  return lines.join('\n');
}

// Returns an empty string when no capture failed and every odd sum and not-stored count is zero.
QString OddityStatusText(const std::vector<CaptureIntegrity>& captures) {
  std::size_t unread = 0;
  std::array<std::size_t, 7> sums{};
  std::array<std::size_t, kFrameTypeCount> notStored{};
  for (const CaptureIntegrity& c : captures) {
    if (c.readFailed) ++unread;
    const auto figures = CaptureFigures(c);
    // Sums are kept by figure position. The loop below reads each position's key and odd flag from
    // a default-constructed capture, so this works only if CaptureFigures lists figures in the
    // same order for every capture.
    for (std::size_t f = 0; f < figures.size(); ++f) sums[f] += figures[f].value;
    for (std::size_t t = 0; t < notStored.size(); ++t) notStored[t] += c.notStored[t];
  }
  QStringList parts;
  // One failed capture gives "1 capture could not be read", and two give "2 captures ...".
  if (unread > 0) parts << QString("%1 %2 could not be read").arg(unread).arg(unread == 1 ? "capture" : "captures");
  const auto figures = CaptureFigures(CaptureIntegrity{});
  for (std::size_t f = 0; f < figures.size(); ++f)
    if (figures[f].odd && sums[f] > 0) parts << QString::fromStdString(FigureCountText(figures[f].key, sums[f]));
  for (const FrameKind& k : kFrameKinds) {
    const std::size_t n = notStored[static_cast<std::size_t>(k.type)];
    if (n > 0) parts << QString("%1 %2 %3 not stored").arg(n).arg(Latin1Text(k.name), n == 1 ? "frame" : "frames");
  }
  if (parts.isEmpty()) return {};
  return parts.join(", ") + "; see File > Capture Report";
}

}  // namespace tarvik
