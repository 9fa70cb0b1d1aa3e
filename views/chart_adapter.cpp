/*
 * Implements ChartAdapter on a single QCustomPlot widget. Setters change the adapter's own state
 * (data_, looks_, rowLabels_, labelStep_), set dataDirty_ where the values changed, and queue a
 * replot. Before each replot, Sync pushes dirty data and updates bar geometry. After each replot,
 * the handler records the plot area and queues one more pass if the bars' density changed. Series
 * and rows are 1-based throughout, and series k is plottable k - 1.
 */
#include "views/chart_adapter.h"

#include <algorithm>
#include <limits>

#include <qcustomplot.h>
#include <QFont>

#include "views/chart_adapter_items.h"

namespace tarvik {

// Negative sizes are clamped to 0. Every cell starts at 0.0, and the cell count is computed in
// size_t.
ChartDataArray::ChartDataArray(int rows, int columns)
    : rows_(std::max(rows, 0)),
      columns_(std::max(columns, 0)),
      values_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), 0.0) {}

// Series 1 to 4 take the four palette colours in order, then the palette repeats: series 5 gives
// (5 - 1) % 4 = 0, the first colour. A series of 0 or less also gets the first colour.
QColor ChartAdapter::DefaultSeriesColour(int series) {
  static const QColor kPalette[] = {QColor(0, 92, 170), QColor(214, 120, 20), QColor(120, 80, 160), QColor(90, 90, 90)};
  return kPalette[static_cast<std::size_t>(std::max(series - 1, 0)) % std::size(kPalette)];
}

ChartAdapter::ChartAdapter(QWidget* parent)
    : QObject(parent), plot_(new QCustomPlot(parent)), items_(std::make_unique<Items>()) {
  plot_->setMouseTracking(true);
  plot_->setLocale(QLocale());
  plot_->setNoAntialiasingOnDrag(true);
  // Drag and wheel zoom act on the x (category) axis only. The value axis is scaled by the code,
  // never by the user.
  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  QCPAxisRect* rect = plot_->axisRect();
  rect->setRangeDrag(Qt::Horizontal);
  rect->setRangeZoom(Qt::Horizontal);
  rect->setRangeZoomAxes(plot_->xAxis, nullptr);
  rect->setRangeDragAxes(plot_->xAxis, nullptr);

  SetUpKeyAxis();
  plot_->yAxis->setRange(0, 1);
  plot_->yAxis->grid()->setPen(QPen(QColor(215, 215, 215), 0, Qt::DotLine));

  // The legend stands in a row of its own above the plot area, its entries side by side from
  // the left; an empty cell takes the rest of the row.
  auto* legendRow = new QCPLayoutGrid;
  plot_->plotLayout()->insertRow(0);
  plot_->plotLayout()->addElement(0, 0, legendRow);
  // A near-zero stretch factor keeps the legend row at its minimum height. Column 0 likewise stays
  // at the legend's own width, and the empty cell absorbs the rest.
  plot_->plotLayout()->setRowStretchFactor(0, 0.001);
  plot_->plotLayout()->setRowSpacing(0);
  legendRow->addElement(0, 0, plot_->legend);
  legendRow->addElement(0, 1, new QCPLayoutElement(plot_));
  legendRow->setColumnStretchFactor(0, 0.001);
  legendRow->setColumnStretchFactor(1, 1);
  plot_->legend->setFillOrder(QCPLegend::foColumnsFirst);
  plot_->legend->setBorderPen(Qt::NoPen);
  plot_->legend->setBrush(Qt::NoBrush);
  plot_->legend->setMargins(QMargins(4, 2, 4, 0));
  plot_->legend->setIconSize(22, 10);
  plot_->legend->setVisible(false);

  SetUpBarItems();
  SetUpReadout();
  SetUpBoundLines();

  // Runs after the set-up steps because it sets the font of items_->readout.
  ApplyFonts();
  plot_->installEventFilter(this);
  connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
          [this](const QCPRange&) { OnCategoryRangeChanged(); });
  connect(plot_, &QCustomPlot::beforeReplot, this, [this] { Sync(); });
  // Whether bars are narrower than a pixel depends on the plot area's width, known for sure only
  // once laid out.
  connect(plot_, &QCustomPlot::afterReplot, this, [this] {
    if (const QRect area = plot_->axisRect()->rect(); area != plotArea_) {
      plotArea_ = area;
      emit plotAreaChanged(area);
    }
    if (pushedDense_ != Dense()) {
      dataDirty_ = true;
      ScheduleReplot();
    }
  });
  ConnectMouse();

  // Creates the one series a new chart starts with.
  ResetSeries(1);
}

ChartAdapter::~ChartAdapter() = default;

QWidget* ChartAdapter::widget() const { return plot_; }

bool ChartAdapter::setColumnCount(int columns) {
  if (columns < 1 || columns > kMaxColumns) return false;
  if (columns != columns_) ResetSeries(columns);
  return true;
}

// Resets colours to the defaults and clears legend texts. The data array is rebuilt with the same
// row count but all values set to 0, so earlier values are discarded.
void ChartAdapter::ResetSeries(int columns) {
  columns_ = columns;
  looks_.assign(static_cast<std::size_t>(columns), {});
  for (int k = 1; k <= columns; ++k) looks_[static_cast<std::size_t>(k - 1)].colour = DefaultSeriesColour(k);
  data_ = ChartDataArray(data_.rows(), columns);
  HideReadout();
  RebuildSeries();
}

bool ChartAdapter::setRowCount(int rows) {
  if (rows < 0) return false;
  if (rows != data_.rows()) {
    ChartDataArray resized(rows, columns_);
    const int kept = std::min(rows, data_.rows());
    // Copies the rows both sizes share. Going from 3 rows to 5 keeps rows 1 to 3, and rows 4 and 5
    // are 0.
    for (int r = 1; r <= kept; ++r)
      for (int k = 1; k <= columns_; ++k) resized.at(r, k) = data_.at(r, k);
    data_ = std::move(resized);
    rowLabels_.resize(static_cast<std::size_t>(rows));
    RebuildKeys();
    dataDirty_ = true;
  }
  // Runs even when the row count is unchanged, so any call also resets the zoom and hides the
  // readout.
  HideReadout();
  showAllRows();
  return true;
}

void ChartAdapter::showLegend() {
  legendShown_ = true;
  plot_->legend->setVisible(true);
  ScheduleReplot();
}

bool ChartAdapter::setLegendText(int series, const QString& text) {
  if (series < 1 || series > columns_) return false;
  looks_[static_cast<std::size_t>(series - 1)].legend = text;
  // Updates the series' plottable as well, which sets the name the legend shows.
  plot_->plottable(series - 1)->setName(text);
  ScheduleReplot();
  return true;
}

QString ChartAdapter::legendText(int series) const {
  if (series < 1 || series > columns_) return {};
  return looks_[static_cast<std::size_t>(series - 1)].legend;
}

void ChartAdapter::setAutomaticCategoryLabels() {
  labelStep_ = 0;
  ScheduleReplot();
}

bool ChartAdapter::setCategoryLabelStep(int step) {
  if (step < 1) return false;
  labelStep_ = step;
  ScheduleReplot();
  return true;
}

bool ChartAdapter::setSeriesColour(int series, const QColor& colour) {
  if (series < 1 || series > columns_ || !colour.isValid()) return false;
  looks_[static_cast<std::size_t>(series - 1)].colour = colour;
  UpdateBarGeometry();  // brushes and pens follow the colour
  ScheduleReplot();
  return true;
}

QColor ChartAdapter::seriesColour(int series) const {
  if (series < 1 || series > columns_) return {};
  return looks_[static_cast<std::size_t>(series - 1)].colour;
}

bool ChartAdapter::setChartData(const ChartDataArray& data) {
  if (data.columns() < 1 || data.columns() > kMaxColumns) return false;
  // Computed before ResetSeries, which keeps the old row count, so the comparison is against the
  // previous table.
  const bool rowsChanged = data.rows() != data_.rows();
  if (data.columns() != columns_) ResetSeries(data.columns());
  data_ = data;
  rowLabels_.resize(static_cast<std::size_t>(data_.rows()));
  if (rowsChanged) RebuildKeys();
  dataDirty_ = true;
  HideReadout();
  // A new row count resets the key range to all rows. With the same rows, only the value axis is
  // rescaled, which keeps the user's zoom.
  if (rowsChanged)
    showAllRows();
  else
    RescaleValueAxis();
  ScheduleReplot();
  return true;
}

double ChartAdapter::value(int row, int series) const {
  if (row < 1 || row > data_.rows() || series < 1 || series > columns_) return std::numeric_limits<double>::quiet_NaN();
  return data_.at(row, series);
}

bool ChartAdapter::setRowLabel(int row, const QString& text) {
  if (row < 1 || row > data_.rows()) return false;
  rowLabels_[static_cast<std::size_t>(row - 1)] = text;
  ScheduleReplot();
  return true;
}

QString ChartAdapter::rowLabel(int row) const {
  if (row < 1 || row > data_.rows()) return {};
  return rowLabels_[static_cast<std::size_t>(row - 1)];
}

void ChartAdapter::setChartKind(ChartKind kind) {
  // Returns early so that setting the same kind does not rebuild the plottables.
  if (kind == kind_) return;
  kind_ = kind;
  RebuildSeries();
  RescaleValueAxis();
}

// Connected to beforeReplot, so every replot first pushes data when it is dirty.
void ChartAdapter::Sync() {
  if (dataDirty_) PushData();
  UpdateBarGeometry();
}

void ChartAdapter::ApplyFonts() {
  // The widget's font, never bold (a chart frame's caption font may be).
  QFont font = plot_->font();
  font.setBold(false);
  for (QCPAxis* axis : {plot_->xAxis, plot_->yAxis}) {
    axis->setTickLabelFont(font);
    axis->setLabelFont(font);
  }
  plot_->legend->setFont(font);
  for (int i = 0; i < plot_->legend->itemCount(); ++i) plot_->legend->item(i)->setFont(font);
  items_->readout->setFont(font);
  ScheduleReplot();
}

void ChartAdapter::setMinimumRightMargin(int pixels) {
  // A negative width is treated as 0.
  plot_->axisRect()->setMinimumMargins(QMargins(0, 0, std::max(pixels, 0), 0));
  ScheduleReplot();
}

// A queued replot is carried out once when the event loop runs, however many calls are made before
// then.
void ChartAdapter::ScheduleReplot() { plot_->replot(QCustomPlot::rpQueuedReplot); }

void ChartAdapter::paintNow() {
  Sync();
  plot_->replot(QCustomPlot::rpImmediateRefresh);
}

QPixmap ChartAdapter::grabPixmap() {
  // Paints first so the grabbed picture reflects every pending change.
  paintNow();
  return plot_->grab();
}

double ChartAdapter::categoryLabelRotation() { return plot_->xAxis->tickLabelRotation(); }

}  // namespace tarvik
