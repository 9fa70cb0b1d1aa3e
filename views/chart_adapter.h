// The chart component behind the parameter chart. It offers the few operations the chart needs
// (series and row counts, legend, category label spacing, series colours, the data table in one
// piece, row labels, bars or lines) and hides the plotting library from the rest of the program.
// Beyond those it lets the user zoom and pan the category axis, reads out the record under the
// mouse and reports a click on a category.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

class QCPAbstractPlottable;
class QCPRange;
class QCustomPlot;
class QWidget;

namespace tarvik {

/// A table of doubles handed to the chart in one piece: row r (1..rows) is category r, column k
/// (1..columns) is series k.
class ChartDataArray {
 public:
  ChartDataArray() = default;
  ChartDataArray(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  double& at(int row, int column) { return values_[Offset(row, column)]; }
  double at(int row, int column) const { return values_[Offset(row, column)]; }

 private:
  std::size_t Offset(int row, int column) const {
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
  }
  int rows_ = 0;
  int columns_ = 0;
  std::vector<double> values_;
};

enum class ChartKind { Bars, Lines };

/// Limits of a charted value: below `redLow` or above `redHigh` it is out of bounds, below
/// `yellowLow` or above `yellowHigh` it needs a look. Any of them may be missing.
struct ValueBounds {
  std::optional<double> redLow;
  std::optional<double> yellowLow;
  std::optional<double> yellowHigh;
  std::optional<double> redHigh;
};

class ChartAdapter : public QObject {
  Q_OBJECT
 public:
  /// The most series one chart holds.
  static constexpr int kMaxColumns = 16;
  /// Colour of a series whose colour was never set.
  static QColor DefaultSeriesColour(int series);

  /// Creates the plot widget once, as a child of `parent`; every chart reuses it.
  explicit ChartAdapter(QWidget* parent);
  ~ChartAdapter() override;

  QWidget* widget() const;

  // ---- The chart operations. Those that can fail return false and change nothing. ----

  /// Number of series, 1..kMaxColumns. A different number starts every series afresh: default
  /// colour, empty legend text, values 0.
  [[nodiscard]] bool setColumnCount(int columns);
  int columnCount() const { return columns_; }

  /// Number of categories (rows), 0 or more. Values of new rows are 0, their labels empty. The
  /// category axis shows all rows again.
  [[nodiscard]] bool setRowCount(int rows);
  int rowCount() const { return data_.rows(); }

  /// Shows the legend (one entry per series).
  void showLegend();
  bool legendShown() const { return legendShown_; }

  /// Legend text of series 1..columnCount().
  [[nodiscard]] bool setLegendText(int series, const QString& text);
  QString legendText(int series) const;

  /// The chart spaces the category labels itself, so that they do not overlap.
  void setAutomaticCategoryLabels();
  /// A label and a tick mark at categories 1, 1 + step, 1 + 2 step, ... (step >= 1).
  [[nodiscard]] bool setCategoryLabelStep(int step);
  /// 0 while the chart spaces its labels itself, else the step.
  int categoryLabelStep() const { return labelStep_; }

  /// Colour of the whole of series 1..columnCount().
  [[nodiscard]] bool setSeriesColour(int series, const QColor& colour);
  QColor seriesColour(int series) const;

  /// Replaces every data point: the chart takes the array's rows and columns as its row and
  /// column counts (a changed column count starts the series afresh, as setColumnCount does).
  /// Row labels of rows that remain are kept.
  [[nodiscard]] bool setChartData(const ChartDataArray& data);
  /// Value of series `series` at row `row` (both 1-based), NaN outside the table.
  double value(int row, int series) const;

  /// Label of category `row` (1..rowCount()).
  [[nodiscard]] bool setRowLabel(int row, const QString& text);
  QString rowLabel(int row) const;

  /// Bars or lines; applies to the chart on show and to every later one.
  void setChartKind(ChartKind kind);
  ChartKind chartKind() const { return kind_; }

  // ---- Bounds ----

  /// Draws the bounds as dashed horizontal lines, red and amber, and every bar or point beyond
  /// a red bound in red (a pixel column of dense bars that holds such a value is red). A bound
  /// that is no finite number counts as missing. The value axis takes in a bound when it then
  /// spans at most three times the values' span. Holds until the next setBounds or clearBounds.
  void setBounds(const ValueBounds& bounds);
  void clearBounds();
  const ValueBounds& bounds() const { return bounds_; }
  /// Colour of the red bound lines and of the marks beyond them; of the amber lines.
  static QColor AlarmColour();
  static QColor AmberColour();
  struct BoundLine {
    double value;
    QColor colour;
    Qt::PenStyle style;
  };
  /// The bound lines drawn, red low, amber low, amber high, red high, those that are set.
  std::vector<BoundLine> drawnBoundLines() const;
  /// Bars or points of series `series` drawn red (beyond a red bound); 0 while the bars are
  /// narrower than a pixel (the dense painter colours those).
  int alarmMarkCount(int series);

  // ---- The key axis: one category per row (the record axis), or the rows placed by time ----

  /// Time of every row in seconds since 1970-01-01 00:00:00 UTC, NaN for a row without one
  /// (rows beyond the vector have none either). Kept for later charts until set again.
  void setRowTimes(std::vector<double> seconds);
  /// The time axis places every row that has a time at that time and leaves out the others (the
  /// legend says how many); rows more than kGapSpacings median spacings apart are not joined by
  /// a line. Bars are as wide as the median spacing allows. The record axis is the default.
  void setTimeAxis(bool on);
  bool timeAxis() const { return timeAxis_; }
  /// Rows left out of the time axis for want of a time; 0 on the record axis.
  int rowsWithoutTime() const;
  /// The legend's line about rows left out, empty when it shows none.
  QString legendNote() const;
  /// Key of row `row`: the row number on the record axis, its time on the time axis; NaN when
  /// the row is not on the axis.
  double rowKey(int row) const;
  /// The usual distance between neighbouring rows in keys: 1 on the record axis, the median
  /// spacing of the times (seconds) on the time axis.
  double keySpacing() const { return spacing_; }
  /// The key axis's tick labels, after painting.
  QStringList keyTickLabels();
  /// The separate pieces of line drawn for series `series` (lines only; 0 for bars).
  int lineRuns(int series);

  // ---- Looking and pointing ----

  /// Gives the readout text of a row, shown while the mouse is over that row's category.
  void setReadoutSource(std::function<QString(int row)> source);
  /// The readout on show, empty when none is.
  QString readoutText() const;
  /// The row under the crosshair, 0 when none.
  int hoveredRow() const { return hoveredRow_; }

  /// Keeps at least `pixels` free right of the plot area (for a control standing over the
  /// chart's lower right corner).
  void setMinimumRightMargin(int pixels);
  /// The plot area as the latest paint laid it out (empty before the first).
  QRect plotArea() const { return plotArea_; }

  /// Shows all rows on the key axis (the double-click action).
  void showAllRows();
  /// First and last key on show: category positions (0.5 .. rowCount() + 0.5 when all are
  /// shown) on the record axis, seconds on the time axis.
  double visibleFrom() const;
  double visibleTo() const;
  /// Shows keys from..to (kept within the rows), as a wheel zoom or a drag would.
  void showRows(double from, double to);
  /// Lowest and highest value on the value axis.
  double valueAxisFrom() const;
  double valueAxisTo() const;

  /// The point at row `row`'s key at half the plot area's height, in the plot widget's
  /// coordinates, as laid out by the latest paint; (-1, -1) for a row not on the axis.
  QPoint rowPoint(int row) const;
  /// The row whose category holds `point` (plot widget coordinates), 0 outside the plot area.
  /// On the time axis: the row nearest in time, 0 in a gap between passes.
  int rowAt(QPoint point) const;

  /// Lays out and paints the chart into the widget's buffers now (otherwise it is painted when
  /// events next run).
  void paintNow();
  /// Paints the chart now and returns the picture of the plot widget.
  QPixmap grabPixmap();

  /// What the plot draws, after bringing it up to date: the number of series drawn, how many of
  /// them stand side by side in a bar group, and the category label rotation in degrees.
  int drawnSeriesCount();
  int groupedBarCount();
  double categoryLabelRotation();

 signals:
  /// The user clicked (pressed and released without dragging) the category of row `row`.
  void rowClicked(int row);
  /// The row under the crosshair changed (0: none).
  void hoveredRowChanged(int row);
  /// The plot area (inside the axes, in the plot widget's coordinates) moved or changed its size.
  void plotAreaChanged(const QRect& area);

 private:
  struct SeriesLook {
    QString legend;
    QColor colour;
  };
  class CategoryTicker;
  class TimeTicker;
  class NoteItem;
  class DenseBarPainter;

  void ResetSeries(int columns);
  void Sync();
  void RebuildSeries();
  void PushData();
  double SpacingPixels() const;
  QCPAbstractPlottable* AlarmPlottable(int series) const;
  bool BeyondRed(double value) const;
  double BarPixels() const;
  void RebuildKeys();
  void UpdateLegendNote(bool renew = false);
  QCPRange FullKeyRange() const;
  /// Index range [first, last) into keys_ of the keys within from..to.
  std::pair<std::size_t, std::size_t> KeySpan(double from, double to) const;
  bool Dense() const;
  void UpdateBarGeometry();
  void RescaleValueAxis();
  void OnCategoryRangeChanged();
  void ShowReadout(int row);
  void ApplyFonts();
  void HideReadout();
  int CategoryStepFor(double visibleCategories, double axisPixels, double* rotation) const;
  double AxisPixels() const;
  void ScheduleReplot();
  // Parts of the construction, each beside the job it serves.
  void SetUpKeyAxis();
  void SetUpBarItems();
  void SetUpReadout();
  void SetUpBoundLines();
  void ConnectMouse();

  bool eventFilter(QObject* watched, QEvent* event) override;

  QCustomPlot* plot_;  ///< a child widget of the parent given at construction
  struct Items;
  std::unique_ptr<Items> items_;

  int columns_ = 1;
  ChartDataArray data_;
  std::vector<SeriesLook> looks_;
  std::vector<QString> rowLabels_;
  int labelStep_ = 0;
  bool legendShown_ = false;
  bool timeAxis_ = false;
  ValueBounds bounds_;
  std::vector<double> times_;
  std::vector<int> order_;    ///< rows on the key axis, in key order
  std::vector<double> keys_;  ///< their keys, ascending
  double spacing_ = 1;
  double gapLimit_ = std::numeric_limits<double>::infinity();  ///< no line across a longer step
  ChartKind kind_ = ChartKind::Bars;

  bool structureDirty_ = true;
  bool dataDirty_ = true;
  bool inRangeChange_ = false;
  bool pushedDense_ = false;

  std::function<QString(int)> readoutSource_;
  int hoveredRow_ = 0;
  QPoint pressPos_;
  bool pressed_ = false;
  QRect plotArea_;  // as the latest paint laid it out
  bool swallowRelease_ = false;
};

}  // namespace tarvik
