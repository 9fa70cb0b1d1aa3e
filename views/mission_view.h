// The Mission view: a window of its own beside the main window, showing the open mission
// archive. At the top a parameter (or an X/Y/Z triple) is picked and charted over the whole
// archive (MissionChart); below, the list of passes: start, duration, frames of each kind and
// the stations. Opening a pass (double-click, Enter or the button) asks the main window to
// load its frames into the record tables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "archive/archive.h"
#include "decode/limits.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace tarvik {

class MissionChart;

/// The passes of an archive as a table: start (UTC), duration, the frames of each kind and the
/// stations with their frames.
class PassListModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kColumns = 3 + kFrameTypeCount;
  using QAbstractTableModel::QAbstractTableModel;
  void SetPasses(std::vector<Pass> passes);
  const std::vector<Pass>& passes() const { return passes_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  /// The stations of a pass as the list shows them: "gs-a 457, gs-b 432".
  static QString StationsText(const Pass& pass);

 private:
  std::vector<Pass> passes_;
};

class MissionView : public QMainWindow {
  Q_OBJECT
 public:
  explicit MissionView(QWidget* parent = nullptr);
  ~MissionView() override;

  /// Shows `archive` (not owned; nullptr: none) with its `overview`, named `locationText` in the
  /// title; the chart shows parameter `parameter` (or the X/Y/Z triple of it when `triple`) over
  /// all of it.
  void SetArchive(Archive* archive, ArchiveOverview overview, const QString& locationText, int parameter,
                  bool triple = false);
  /// The archive changed (frames were added): the extent, the passes and the chart are read anew.
  void Reload();
  /// The limits whose bounds the chart draws (nothing: none).
  void SetLimits(const std::optional<Limits>& limits);
  /// Charts `parameter`, or its X/Y/Z triple when `triple` and it belongs to one.
  void ChartParameter(int parameter, bool triple);
  int chartedParameter() const { return parameter_; }
  bool chartsTriple() const;
  /// A line under the chart for news of the archive (empty: none), e.g. that live frames are
  /// not archived.
  void SetNotice(const QString& text);
  QString notice() const;

  /// Selects pass `row` and shows it in the chart; OpenSelectedPass opens it.
  void SelectPass(int row);
  void OpenSelectedPass();

  MissionChart* chart() const { return chart_; }
  QTableView* passList() const { return passList_; }
  const std::vector<Pass>& passes() const { return passes_.passes(); }
  QString summaryText() const;
  QComboBox* tableBox() const { return tableBox_; }
  QComboBox* parameterBox() const { return parameterBox_; }
  QCheckBox* tripleBox() const { return tripleBox_; }

 signals:
  /// The user asked to open `pass` in the main window.
  void passOpenRequested(const tarvik::Pass& pass);
  /// Local files were dropped on the view.
  void filesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FillParameterBox(FrameType type);
  void ApplyPicker();
  void ApplyBounds();
  void UpdateSummary();

  Archive* archive_ = nullptr;
  QString locationText_;
  std::optional<Limits> limits_;
  int parameter_ = 0;
  bool picking_ = false;
  ArchiveOverview overview_;
  QString summaryError_;
  PassListModel passes_;
  QComboBox* tableBox_ = nullptr;
  QComboBox* parameterBox_ = nullptr;
  QCheckBox* tripleBox_ = nullptr;
  QPushButton* wholeButton_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* notice_ = nullptr;
  MissionChart* chart_ = nullptr;
  QTableView* passList_ = nullptr;
  QPushButton* openButton_ = nullptr;
};

}  // namespace tarvik

Q_DECLARE_METATYPE(tarvik::Pass)
