#include "views/chart_adapter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <qcustomplot.h>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QMouseEvent>

#include "views/rx_time_axis.h"

namespace tarvik {

namespace {

// Share of a category's width that its bars fill (all series of a record together).
constexpr double kBarFill = 0.75;
// Bars at least this many pixels wide get an outline; narrower ones are drawn as plain fill.
constexpr double kOutlineFromPixels = 6.0;
// Line points at least this far apart (pixels) get a dot.
constexpr double kDotsFromPixels = 9.0;
// Fewest categories (or median spacings on the time axis) the wheel can zoom in to.
constexpr double kFewestVisibleCategories = 3.0;
// Spacing of the rows on a time axis that has no two rows at different times (seconds).
constexpr double kLoneTimeSpacing = 60.0;
// A pointer this close to a row's place on the time axis (pixels) always points at it.
constexpr double kPickPixels = 6.0;
// Free space beside a category label (pixels) before the next one.
constexpr int kLabelGap = 10;
constexpr const char* kReadoutLayer = "readout";
// Bars and points beyond a red bound, and the bound lines.
const QColor kAlarmRed(215, 25, 25);
const QColor kAmber(240, 165, 0);
// A bound widens the value axis to bring it into view only while the axis then spans at most
// this many times the values' own span.
constexpr double kBoundReach = 3.0;
// Space between the readout's text and its border (pixels).
constexpr int kReadoutPadding = 4;

}  // namespace

ChartDataArray::ChartDataArray(int rows, int columns)
    : rows_(std::max(rows, 0)),
      columns_(std::max(columns, 0)),
      values_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns_), 0.0) {}

// Ticks and labels of the category axis: one tick and label at every step-th category counted
// from category 1, the step chosen by the adapter for the range on show.
class ChartAdapter::CategoryTicker : public QCPAxisTicker {
 public:
  explicit CategoryTicker(ChartAdapter& adapter) : adapter_(adapter) {}

  void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks, QVector<double>* subTicks,
                QVector<QString>* tickLabels) override {
    ticks.clear();
    if (subTicks) subTicks->clear();
    if (tickLabels) tickLabels->clear();
    const int rows = adapter_.rowCount();
    if (rows == 0) return;
    double rotation = 0;
    const int step = adapter_.CategoryStepFor(range.size(), adapter_.AxisPixels(), &rotation);
    QCPAxis* axis = adapter_.plot_->xAxis;
    // Set while the axis prepares its ticks, so the margin below the axis already fits it.
    if (axis->tickLabelRotation() != rotation) axis->setTickLabelRotation(rotation);
    const int first = std::max(1, static_cast<int>(std::ceil(range.lower)));
    const int last = std::min(rows, static_cast<int>(std::floor(range.upper)));
    if (first > last) return;
    const int start = first + (((1 - first) % step) + step) % step;
    for (int row = start; row <= last; row += step) {
      ticks.append(row);
      if (tickLabels) tickLabels->append(adapter_.rowLabels_[static_cast<std::size_t>(row - 1)]);
    }
  }

 private:
  ChartAdapter& adapter_;
};

// Ticks and labels of the time axis, in UTC. As many ticks as fit the axis; a label reads the
// time of day (with seconds while the ticks are less than a minute apart) and, under it, the date
// at the first tick and wherever the date changes; ticks a whole number of days apart read the
// date alone.
class ChartAdapter::TimeTicker : public QCPAxisTickerDateTime {
 public:
  explicit TimeTicker(ChartAdapter& adapter) : adapter_(adapter) { setDateTimeSpec(Qt::UTC); }

  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                QVector<double>* subTicks, QVector<QString>* tickLabels) override {
    QCPAxis* axis = adapter_.plot_->xAxis;
    if (axis->tickLabelRotation() != 0) axis->setTickLabelRotation(0);
    if (adapter_.rowCount() == 0) {
      // No record, no time: an empty chart shows no date (the axis would start in 1970).
      ticks.clear();
      if (subTicks) subTicks->clear();
      if (tickLabels) tickLabels->clear();
      return;
    }
    const QFontMetrics metrics(axis->tickLabelFont());
    const double labelWidth = metrics.horizontalAdvance(QStringLiteral("0000-00-00")) + 2 * kLabelGap;
    setTickCount(std::max(2, static_cast<int>(adapter_.AxisPixels() / labelWidth)));
    QCPAxisTickerDateTime::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
  }

 protected:
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override {
    QVector<QString> labels;
    labels.reserve(ticks.size());
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    const auto whole = [step](double unit) { return step >= unit && std::abs(std::remainder(step, unit)) < 1e-3; };
    const QString timeFormat = step < 1    ? QStringLiteral("hh:mm:ss.zzz")
                               : whole(60) ? QStringLiteral("hh:mm")
                                           : QStringLiteral("hh:mm:ss");
    QDate previous;
    for (const double tick : ticks) {
      const QDateTime when = QDateTime::fromMSecsSinceEpoch(std::llround(tick * 1000), Qt::UTC);
      QString label;
      if (whole(86400)) {
        label = when.toString(QStringLiteral("yyyy-MM-dd"));
      } else {
        label = when.toString(timeFormat);
        if (when.date() != previous) label += QLatin1Char('\n') + when.toString(QStringLiteral("yyyy-MM-dd"));
      }
      previous = when.date();
      labels.append(label);
    }
    return labels;
  }

 private:
  ChartAdapter& adapter_;
};

// A line of text in the legend (the note on rows left out of the time axis).
class ChartAdapter::NoteItem : public QCPAbstractLegendItem {
 public:
  NoteItem(QCPLegend* legend, QString text) : QCPAbstractLegendItem(legend), text_(std::move(text)) {
    setSelectable(false);
  }
  const QString& text() const { return text_; }

 protected:
  void draw(QCPPainter* painter) override {
    painter->setFont(mFont);
    painter->setPen(QPen(mTextColor));
    painter->drawText(mRect, Qt::AlignLeft | Qt::AlignVCenter, text_);
  }
  QSize minimumOuterSizeHint() const override {
    const QSize text = QFontMetrics(mFont).size(0, text_);
    return text + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
  }

 private:
  QString text_;
};

// Paints bars narrower than a pixel. Many records then share one pixel column, and thin bars
// drawn one after the other would leave mostly the last series in sight. Instead each pixel
// column gets, per series, a bar from 0 to the highest value of the records in that column and
// one to the lowest: the outline the thin bars would paint. In a column the series are painted
// longest bar first, so that a shorter bar stands in front of a longer one and every series
// that reaches past the others stays visible.
class ChartAdapter::DenseBarPainter : public QCPLayerable {
 public:
  explicit DenseBarPainter(ChartAdapter& adapter)
      : QCPLayerable(adapter.plot_, QStringLiteral("main")), adapter_(adapter) {}

 protected:
  QRect clipRect() const override { return adapter_.plot_->axisRect()->rect(); }
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(false); }

  void draw(QCPPainter* painter) override {
    const ChartDataArray& data = adapter_.data_;
    const int series = data.columns();
    const QRect area = clipRect();
    const int width = area.width();
    if (data.rows() == 0 || series == 0 || width <= 0) return;
    QCPAxis* keyAxis = adapter_.plot_->xAxis;
    QCPAxis* valueAxis = adapter_.plot_->yAxis;
    const QCPRange range = keyAxis->range();
    const double half = adapter_.spacing_ / 2;
    const auto [first, last] = adapter_.KeySpan(range.lower - half, range.upper + half);
    // Highest and lowest value (0 when none is beyond it) per series and pixel column.
    const auto cells = static_cast<std::size_t>(width) * static_cast<std::size_t>(series);
    hi_.assign(cells, 0.0);
    lo_.assign(cells, 0.0);
    alarm_.assign(cells, false);
    used_.assign(static_cast<std::size_t>(width), false);
    for (std::size_t i = first; i < last; ++i) {
      const int r = adapter_.order_[i];
      const int column = static_cast<int>(std::floor(keyAxis->coordToPixel(adapter_.keys_[i]))) - area.left();
      if (column < 0 || column >= width) continue;
      const std::size_t cell = static_cast<std::size_t>(column) * static_cast<std::size_t>(series);
      for (int k = 0; k < series; ++k) {
        const double v = data.at(r, k + 1);
        if (!std::isfinite(v)) continue;
        hi_[cell + static_cast<std::size_t>(k)] = std::max(hi_[cell + static_cast<std::size_t>(k)], v);
        lo_[cell + static_cast<std::size_t>(k)] = std::min(lo_[cell + static_cast<std::size_t>(k)], v);
        if (adapter_.BeyondRed(v)) alarm_[cell + static_cast<std::size_t>(k)] = true;
        used_[static_cast<std::size_t>(column)] = true;
      }
    }
    std::vector<QColor> colours;
    for (int k = 1; k <= series; ++k) colours.push_back(adapter_.seriesColour(k));
    const double base = valueAxis->coordToPixel(0);
    std::vector<std::pair<double, int>> order;
    painter->setPen(Qt::NoPen);
    const auto paintSide = [&](int x, const std::vector<double>& ends, std::size_t cell, bool up) {
      order.clear();
      for (int k = 0; k < series; ++k) {
        const double v = ends[cell + static_cast<std::size_t>(k)];
        if (up ? v > 0 : v < 0) order.emplace_back(std::abs(v), k);
      }
      std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (const auto& [magnitude, k] : order) {
        const double end = valueAxis->coordToPixel(up ? magnitude : -magnitude);
        const double top = std::min(end, base);
        // A pixel column holding a value beyond a red bound shows that series in red.
        const QColor& fill =
            alarm_[cell + static_cast<std::size_t>(k)] ? kAlarmRed : colours[static_cast<std::size_t>(k)];
        painter->fillRect(QRectF(x, top, 1, std::max(std::abs(base - end), 1.0)), fill);
      }
    };
    for (int column = 0; column < width; ++column) {
      if (!used_[static_cast<std::size_t>(column)]) continue;
      const std::size_t cell = static_cast<std::size_t>(column) * static_cast<std::size_t>(series);
      paintSide(area.left() + column, hi_, cell, true);
      paintSide(area.left() + column, lo_, cell, false);
    }
  }

 private:
  ChartAdapter& adapter_;
  std::vector<double> hi_;
  std::vector<double> lo_;
  std::vector<bool> alarm_;
  std::vector<bool> used_;
};

struct ChartAdapter::Items {
  QCPBarsGroup* group = nullptr;
  DenseBarPainter* densePainter = nullptr;
  QCPItemStraightLine* crosshair = nullptr;
  QCPItemText* readout = nullptr;
  QCPLayer* readoutLayer = nullptr;
  NoteItem* note = nullptr;                          ///< in the legend while rows are left out of the time axis
  std::array<QCPItemStraightLine*, 4> boundLines{};  ///< red low, amber low, amber high, red high
  QSharedPointer<QCPAxisTicker> categoryTicker;
  QSharedPointer<QCPAxisTicker> timeTicker;
};

QColor ChartAdapter::DefaultSeriesColour(int series) {
  static const QColor kPalette[] = {QColor(0, 92, 170), QColor(214, 120, 20), QColor(120, 80, 160), QColor(90, 90, 90)};
  return kPalette[static_cast<std::size_t>(std::max(series - 1, 0)) % std::size(kPalette)];
}

ChartAdapter::ChartAdapter(QWidget* parent)
    : QObject(parent), plot_(new QCustomPlot(parent)), items_(std::make_unique<Items>()) {
  plot_->setMouseTracking(true);
  plot_->setLocale(QLocale());
  plot_->setNoAntialiasingOnDrag(true);
  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  QCPAxisRect* rect = plot_->axisRect();
  rect->setRangeDrag(Qt::Horizontal);
  rect->setRangeZoom(Qt::Horizontal);
  rect->setRangeZoomAxes(plot_->xAxis, nullptr);
  rect->setRangeDragAxes(plot_->xAxis, nullptr);

  items_->categoryTicker.reset(new CategoryTicker(*this));
  items_->timeTicker.reset(new TimeTicker(*this));
  plot_->xAxis->setTicker(items_->categoryTicker);
  plot_->xAxis->setSubTicks(false);
  plot_->xAxis->grid()->setVisible(false);
  plot_->xAxis->setRange(0.5, 1.5);
  plot_->yAxis->setRange(0, 1);
  plot_->yAxis->grid()->setPen(QPen(QColor(215, 215, 215), 0, Qt::DotLine));

  // The legend stands in a row of its own above the plot area, its entries side by side from
  // the left; an empty cell takes the rest of the row.
  auto* legendRow = new QCPLayoutGrid;
  plot_->plotLayout()->insertRow(0);
  plot_->plotLayout()->addElement(0, 0, legendRow);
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

  items_->densePainter = new DenseBarPainter(*this);
  items_->densePainter->setVisible(false);
  items_->group = new QCPBarsGroup(plot_);
  items_->group->setSpacingType(QCPBarsGroup::stAbsolute);
  items_->group->setSpacing(0);

  // Crosshair and readout live on a layer of their own, repainted alone as the mouse moves.
  plot_->addLayer(kReadoutLayer, plot_->layer("legend"), QCustomPlot::limAbove);
  items_->readoutLayer = plot_->layer(kReadoutLayer);
  items_->readoutLayer->setMode(QCPLayer::lmBuffered);
  items_->crosshair = new QCPItemStraightLine(plot_);
  items_->crosshair->setLayer(items_->readoutLayer);
  items_->crosshair->setPen(QPen(QColor(60, 60, 60, 160), 1, Qt::DashLine));
  items_->crosshair->setSelectable(false);
  items_->crosshair->setVisible(false);
  items_->readout = new QCPItemText(plot_);
  items_->readout->setLayer(items_->readoutLayer);
  items_->readout->position->setType(QCPItemPosition::ptAbsolute);
  items_->readout->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  items_->readout->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
  items_->readout->setPadding(QMargins(kReadoutPadding, 1, kReadoutPadding, 1));
  items_->readout->setBrush(QColor(255, 255, 240, 235));
  items_->readout->setPen(QPen(QColor(120, 120, 120)));
  items_->readout->setSelectable(false);
  items_->readout->setVisible(false);

  for (std::size_t b = 0; b < items_->boundLines.size(); ++b) {
    auto* line = new QCPItemStraightLine(plot_);
    line->setLayer(QStringLiteral("axes"));  // over the bars and lines
    line->setPen(QPen(b == 0 || b == 3 ? kAlarmRed : kAmber, 1.5, Qt::DashLine));
    line->setSelectable(false);
    line->setVisible(false);
    items_->boundLines[b] = line;
  }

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
  connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    pressPos_ = e->position().toPoint();
  });
  connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && (e->position().toPoint() - pressPos_).manhattanLength() <= 3;
    pressed_ = false;
    if (!click) return;
    if (const int row = rowAt(e->position().toPoint()); row > 0) emit rowClicked(row);
  });
  connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
    pressed_ = false;  // the release that follows is no click
    showAllRows();
  });
  connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint());
    if (row == 0)
      HideReadout();
    else if (row != hoveredRow_ || (e->buttons() & Qt::LeftButton))
      ShowReadout(row);
  });

  ResetSeries(1);
}

ChartAdapter::~ChartAdapter() = default;

QWidget* ChartAdapter::widget() const { return plot_; }

bool ChartAdapter::setColumnCount(int columns) {
  if (columns < 1 || columns > kMaxColumns) return false;
  if (columns != columns_) ResetSeries(columns);
  return true;
}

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
    for (int r = 1; r <= kept; ++r)
      for (int k = 1; k <= columns_; ++k) resized.at(r, k) = data_.at(r, k);
    data_ = std::move(resized);
    rowLabels_.resize(static_cast<std::size_t>(rows));
    RebuildKeys();
    dataDirty_ = true;
  }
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
  const bool rowsChanged = data.rows() != data_.rows();
  if (data.columns() != columns_) ResetSeries(data.columns());
  data_ = data;
  rowLabels_.resize(static_cast<std::size_t>(data_.rows()));
  if (rowsChanged) RebuildKeys();
  dataDirty_ = true;
  HideReadout();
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
  if (kind == kind_) return;
  kind_ = kind;
  RebuildSeries();
  RescaleValueAxis();
}

void ChartAdapter::RebuildSeries() {
  plot_->clearPlottables();
  items_->group->clear();
  for (int k = 1; k <= columns_; ++k) {
    QCPAbstractPlottable* p = nullptr;
    if (kind_ == ChartKind::Bars) {
      auto* bars = new QCPBars(plot_->xAxis, plot_->yAxis);
      bars->setAntialiased(false);
      bars->setAntialiasedFill(false);
      if (columns_ > 1) bars->setBarsGroup(items_->group);
      p = bars;
    } else {
      auto* graph = new QCPGraph(plot_->xAxis, plot_->yAxis);
      graph->setLineStyle(QCPGraph::lsLine);
      p = graph;
    }
    p->setSelectable(QCP::stNone);
    p->setName(looks_[static_cast<std::size_t>(k - 1)].legend);
  }
  // The marks beyond a red bound, one plottable per series after the series: red bars stacked
  // on the series' bars (so they take the series' place in a group) or red dots over its line.
  for (int k = 1; k <= columns_; ++k) {
    QCPAbstractPlottable* p = nullptr;
    if (auto* under = qobject_cast<QCPBars*>(plot_->plottable(k - 1))) {
      auto* bars = new QCPBars(plot_->xAxis, plot_->yAxis);
      bars->setAntialiased(false);
      bars->setAntialiasedFill(false);
      bars->setStackingGap(0);
      if (columns_ > 1) bars->setBarsGroup(items_->group);
      bars->moveAbove(under);
      p = bars;
    } else {
      auto* graph = new QCPGraph(plot_->xAxis, plot_->yAxis);
      graph->setLineStyle(QCPGraph::lsNone);
      graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, kAlarmRed, 6));
      p = graph;
    }
    p->setSelectable(QCP::stNone);
    p->removeFromLegend();
  }
  UpdateLegendNote(true);  // after the series
  dataDirty_ = true;
  UpdateBarGeometry();
  ScheduleReplot();
}

void ChartAdapter::PushData() {
  const bool dense = Dense();
  const std::size_t keyed = order_.size();
  for (int k = 1; k <= columns_ && k <= plot_->plottableCount(); ++k) {
    QCPAbstractPlottable* p = plot_->plottable(k - 1);
    QCPAbstractPlottable* alarm = AlarmPlottable(k);
    if (auto* bars = qobject_cast<QCPBars*>(p)) {
      // A value that is no finite number gets no bar; one beyond a red bound gets a red bar
      // instead. Bars narrower than a pixel are painted by the dense bar painter instead.
      QVector<QCPBarsData> points;
      QVector<QCPBarsData> red;
      if (!dense) {
        points.reserve(static_cast<qsizetype>(keyed));
        for (std::size_t i = 0; i < keyed; ++i)
          if (const double v = data_.at(order_[i], k); std::isfinite(v))
            (BeyondRed(v) ? red : points).append(QCPBarsData(keys_[i], v));
      }
      bars->data()->set(points, true);
      if (auto* alarmBars = qobject_cast<QCPBars*>(alarm)) alarmBars->data()->set(red, true);
    } else if (auto* graph = qobject_cast<QCPGraph*>(p)) {
      // A value that is no finite number leaves a gap in the line, and so does a gap in time.
      constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
      QVector<QCPGraphData> points;
      points.reserve(static_cast<qsizetype>(keyed));
      for (std::size_t i = 0; i < keyed; ++i) {
        if (i > 0 && keys_[i] - keys_[i - 1] > gapLimit_)
          points.append(QCPGraphData((keys_[i] + keys_[i - 1]) / 2, kNaN));
        const double v = data_.at(order_[i], k);
        points.append(QCPGraphData(keys_[i], std::isfinite(v) ? v : kNaN));
      }
      graph->data()->set(points, true);
      QVector<QCPGraphData> red;
      for (std::size_t i = 0; i < keyed; ++i)
        if (const double v = data_.at(order_[i], k); std::isfinite(v) && BeyondRed(v))
          red.append(QCPGraphData(keys_[i], v));
      if (auto* alarmGraph = qobject_cast<QCPGraph*>(alarm)) alarmGraph->data()->set(red, true);
    }
  }
  pushedDense_ = dense;
  items_->densePainter->setVisible(dense);
  dataDirty_ = false;
}

double ChartAdapter::SpacingPixels() const {
  return AxisPixels() / std::max(plot_->xAxis->range().size(), 1e-9) * spacing_;
}

double ChartAdapter::BarPixels() const { return SpacingPixels() * kBarFill / columns_; }

bool ChartAdapter::Dense() const { return kind_ == ChartKind::Bars && BarPixels() < 1.0; }

void ChartAdapter::Sync() {
  if (dataDirty_) PushData();
  UpdateBarGeometry();
}

double ChartAdapter::AxisPixels() const {
  const int w = plot_->axisRect()->width();
  if (w > 10) return w;
  return std::max(plot_->width() - 70, 50);  // not laid out yet: about the plot's width
}

void ChartAdapter::UpdateBarGeometry() {
  const double perCategory = SpacingPixels();
  const double barWidth = spacing_ * kBarFill / columns_;
  const double barPixels = BarPixels();
  for (int k = 1; k <= columns_ && k <= plot_->plottableCount(); ++k) {
    const QColor colour = looks_[static_cast<std::size_t>(k - 1)].colour;
    QCPAbstractPlottable* p = plot_->plottable(k - 1);
    if (auto* bars = qobject_cast<QCPBars*>(p)) {
      bars->setBrush(colour);
      if (barPixels < 1.0) {
        // Narrower than a pixel: one pixel per bar (see DenseBarPainter).
        bars->setWidthType(QCPBars::wtAbsolute);
        bars->setWidth(1.0);
      } else {
        bars->setWidthType(QCPBars::wtPlotCoords);
        bars->setWidth(barWidth);
      }
      bars->setPen(barPixels >= kOutlineFromPixels ? QPen(colour.darker(140), 0) : QPen(Qt::NoPen));
      if (auto* red = qobject_cast<QCPBars*>(AlarmPlottable(k))) {
        red->setBrush(kAlarmRed);
        red->setWidthType(bars->widthType());
        red->setWidth(bars->width());
        red->setPen(barPixels >= kOutlineFromPixels ? QPen(kAlarmRed.darker(140), 0) : QPen(Qt::NoPen));
      }
    } else if (auto* graph = qobject_cast<QCPGraph*>(p)) {
      graph->setPen(QPen(colour, perCategory >= 2.0 ? 1.6 : 1.0));
      graph->setScatterStyle(perCategory >= kDotsFromPixels ? QCPScatterStyle(QCPScatterStyle::ssDisc, colour, 4.5)
                                                            : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
  }
  items_->group->setSpacing(barPixels >= kOutlineFromPixels ? 1 : 0);
}

int ChartAdapter::CategoryStepFor(double visibleCategories, double axisPixels, double* rotation) const {
  const double perCategory = axisPixels / std::max(visibleCategories, 1e-9);
  const QFontMetrics metrics(plot_->xAxis->tickLabelFont());
  const double labelWidth = metrics.horizontalAdvance(QStringLiteral("00:00:00")) + kLabelGap;
  *rotation = 0;
  if (labelStep_ == 0) return std::max(1, static_cast<int>(std::ceil(labelWidth / perCategory)));
  // A fixed step holds for the whole table; a zoomed-in view scales it, so the axis keeps about
  // as many labels as with all rows on show.
  const int rows = std::max(data_.rows(), 1);
  const int step = std::max(1, static_cast<int>(std::lround(labelStep_ * visibleCategories / rows)));
  if (step * perCategory < labelWidth) *rotation = -90;  // upright labels where flat ones would overlap
  return step;
}

void ChartAdapter::RescaleValueAxis() {
  const QCPRange range = plot_->xAxis->range();
  const auto [first, last] = KeySpan(range.lower, range.upper);
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (std::size_t i = first; i < last; ++i)
    for (int k = 1; k <= columns_; ++k)
      if (const double v = data_.at(order_[i], k); std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  if (lo > hi) {
    lo = 0;
    hi = 1;
  }
  if (kind_ == ChartKind::Bars) {  // bars stand on 0
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
  }
  // Bounds near the values come into view; far ones would squeeze the values flat.
  const double span = std::max(hi - lo, 1e-12);
  for (const auto& bound : {bounds_.yellowLow, bounds_.yellowHigh, bounds_.redLow, bounds_.redHigh})
    if (bound && std::max(hi, *bound) - std::min(lo, *bound) <= kBoundReach * span) {
      lo = std::min(lo, *bound);
      hi = std::max(hi, *bound);
    }
  if (lo == hi) {
    const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  const double pad = (hi - lo) * 0.05;
  const bool barsBase = kind_ == ChartKind::Bars;
  plot_->yAxis->setRange(barsBase && lo == 0 ? 0 : lo - pad, barsBase && hi == 0 ? 0 : hi + pad);
}

void ChartAdapter::OnCategoryRangeChanged() {
  if (inRangeChange_) return;
  inRangeChange_ = true;
  const QCPRange all = FullKeyRange();
  const double total = all.size();
  QCPRange r = plot_->xAxis->range();
  const double size = std::clamp(r.size(), std::min(kFewestVisibleCategories * spacing_, total), total);
  double lower = r.center() - size / 2;
  lower = std::clamp(lower, all.lower, all.upper - size);
  plot_->xAxis->setRange(lower, lower + size);
  inRangeChange_ = false;
  if (pushedDense_ != Dense()) dataDirty_ = true;
  RescaleValueAxis();
  UpdateBarGeometry();
}

QCPRange ChartAdapter::FullKeyRange() const {
  if (!timeAxis_) return {0.5, 0.5 + std::max(data_.rows(), 1)};
  if (keys_.empty()) return {0, kLoneTimeSpacing};
  return {keys_.front() - spacing_ / 2, keys_.back() + spacing_ / 2};
}

std::pair<std::size_t, std::size_t> ChartAdapter::KeySpan(double from, double to) const {
  const auto first = std::lower_bound(keys_.begin(), keys_.end(), from);
  const auto last = std::upper_bound(first, keys_.end(), to);
  return {static_cast<std::size_t>(first - keys_.begin()), static_cast<std::size_t>(last - keys_.begin())};
}

void ChartAdapter::RebuildKeys() {
  const int rows = data_.rows();
  order_.clear();
  keys_.clear();
  spacing_ = 1;
  gapLimit_ = std::numeric_limits<double>::infinity();
  if (!timeAxis_) {
    order_.resize(static_cast<std::size_t>(rows));
    keys_.resize(static_cast<std::size_t>(rows));
    for (int r = 1; r <= rows; ++r) {
      order_[static_cast<std::size_t>(r - 1)] = r;
      keys_[static_cast<std::size_t>(r - 1)] = r;
    }
  } else {
    for (int r = 1; r <= rows; ++r)
      if (std::isfinite(rowKey(r))) order_.push_back(r);
    // Rows in time order; rows of the same time keep their record order.
    std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) { return rowKey(a) < rowKey(b); });
    keys_.reserve(order_.size());
    for (const int r : order_) keys_.push_back(rowKey(r));
    const double median = MedianSpacing(keys_);
    spacing_ = median > 0 ? median : kLoneTimeSpacing;
    if (median > 0) gapLimit_ = kGapSpacings * median;
  }
  UpdateLegendNote();
  dataDirty_ = true;
}

void ChartAdapter::UpdateLegendNote(bool renew) {
  const int left = rowsWithoutTime();
  const QString text = left == 0   ? QString()
                       : left == 1 ? QStringLiteral("1 record without a reception time left out")
                                   : QStringLiteral("%1 records without a reception time left out").arg(left);
  if (!renew && items_->note && items_->note->text() == text) return;
  if (items_->note) plot_->legend->removeItem(items_->note);  // deletes it
  items_->note = nullptr;
  if (!text.isEmpty()) {
    items_->note = new NoteItem(plot_->legend, text);
    plot_->legend->addItem(items_->note);
  }
  ScheduleReplot();
}

int ChartAdapter::rowsWithoutTime() const { return timeAxis_ ? data_.rows() - static_cast<int>(order_.size()) : 0; }

QString ChartAdapter::legendNote() const { return items_->note ? items_->note->text() : QString(); }

void ChartAdapter::setRowTimes(std::vector<double> seconds) {
  times_ = std::move(seconds);
  if (!timeAxis_) return;
  RebuildKeys();
  HideReadout();
  showAllRows();
}

void ChartAdapter::setTimeAxis(bool on) {
  if (on == timeAxis_) return;
  timeAxis_ = on;
  plot_->xAxis->setTicker(on ? items_->timeTicker : items_->categoryTicker);
  if (!on) plot_->xAxis->setTickLabelRotation(0);
  RebuildKeys();
  HideReadout();
  showAllRows();
}

double ChartAdapter::rowKey(int row) const {
  if (row < 1 || row > data_.rows()) return std::numeric_limits<double>::quiet_NaN();
  if (!timeAxis_) return row;
  const auto i = static_cast<std::size_t>(row - 1);
  return i < times_.size() ? times_[i] : std::numeric_limits<double>::quiet_NaN();
}

QStringList ChartAdapter::keyTickLabels() {
  paintNow();
  return plot_->xAxis->tickVectorLabels();
}

int ChartAdapter::lineRuns(int series) {
  Sync();
  if (series < 1 || series > plot_->plottableCount()) return 0;
  auto* graph = qobject_cast<QCPGraph*>(plot_->plottable(series - 1));
  if (!graph) return 0;
  int runs = 0;
  bool inRun = false;
  for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
    const bool point = std::isfinite(it->value);
    if (point && !inRun) ++runs;
    inRun = point;
  }
  return runs;
}

QCPAbstractPlottable* ChartAdapter::AlarmPlottable(int series) const {
  const int index = columns_ + series - 1;
  return index < plot_->plottableCount() ? plot_->plottable(index) : nullptr;
}

bool ChartAdapter::BeyondRed(double value) const {
  return (bounds_.redLow && value < *bounds_.redLow) || (bounds_.redHigh && value > *bounds_.redHigh);
}

void ChartAdapter::setBounds(const ValueBounds& bounds) {
  const auto usable = [](std::optional<double> b) { return b && std::isfinite(*b) ? b : std::nullopt; };
  bounds_ = {usable(bounds.redLow), usable(bounds.yellowLow), usable(bounds.yellowHigh), usable(bounds.redHigh)};
  const std::array<std::optional<double>, 4> values{bounds_.redLow, bounds_.yellowLow, bounds_.yellowHigh,
                                                    bounds_.redHigh};
  for (std::size_t b = 0; b < values.size(); ++b) {
    QCPItemStraightLine* line = items_->boundLines[b];
    line->setVisible(values[b].has_value());
    if (values[b]) {
      line->point1->setCoords(0, *values[b]);
      line->point2->setCoords(1, *values[b]);
    }
  }
  dataDirty_ = true;
  RescaleValueAxis();
  ScheduleReplot();
}

void ChartAdapter::clearBounds() { setBounds({}); }

std::vector<ChartAdapter::BoundLine> ChartAdapter::drawnBoundLines() const {
  std::vector<BoundLine> lines;
  for (const QCPItemStraightLine* line : items_->boundLines)
    if (line->visible()) lines.push_back({line->point1->coords().y(), line->pen().color(), line->pen().style()});
  return lines;
}

int ChartAdapter::alarmMarkCount(int series) {
  Sync();
  if (series < 1 || series > columns_) return 0;
  QCPAbstractPlottable* alarm = AlarmPlottable(series);
  if (auto* bars = qobject_cast<QCPBars*>(alarm)) return bars->data()->size();
  if (auto* graph = qobject_cast<QCPGraph*>(alarm)) return graph->data()->size();
  return 0;
}

QColor ChartAdapter::AlarmColour() { return kAlarmRed; }
QColor ChartAdapter::AmberColour() { return kAmber; }

void ChartAdapter::showAllRows() {
  const QCPRange all = FullKeyRange();
  plot_->xAxis->setRange(all.lower, all.upper);
  OnCategoryRangeChanged();
  ScheduleReplot();
}

void ChartAdapter::showRows(double from, double to) {
  plot_->xAxis->setRange(from, to);
  ScheduleReplot();
}

double ChartAdapter::visibleFrom() const { return plot_->xAxis->range().lower; }
double ChartAdapter::visibleTo() const { return plot_->xAxis->range().upper; }
double ChartAdapter::valueAxisFrom() const { return plot_->yAxis->range().lower; }
double ChartAdapter::valueAxisTo() const { return plot_->yAxis->range().upper; }

void ChartAdapter::setReadoutSource(std::function<QString(int row)> source) { readoutSource_ = std::move(source); }

QString ChartAdapter::readoutText() const { return items_->readout->visible() ? items_->readout->text() : QString(); }

void ChartAdapter::ShowReadout(int row) {
  const bool changed = row != hoveredRow_;
  hoveredRow_ = row;
  const double key = rowKey(row);
  items_->crosshair->point1->setCoords(key, 0);
  items_->crosshair->point2->setCoords(key, 1);
  items_->crosshair->setVisible(true);
  const QString text = readoutSource_ ? readoutSource_(row) : QStringLiteral("#%1").arg(row);
  items_->readout->setText(text);
  // The readout stands at the top of the plot area beside the crosshair, on the side with more
  // room, and never reaches past the plot area.
  const QRect area = plot_->axisRect()->rect();
  const QFontMetrics metrics(items_->readout->font());
  const int width = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text).width() +
                    2 * kReadoutPadding + 2;
  const double x = plot_->xAxis->coordToPixel(key);
  const bool rightOfCrosshair = x < area.center().x();
  double left = rightOfCrosshair ? x + 4 : x - 4 - width;
  left = std::max<double>(area.left() + 1, std::min<double>(left, area.right() - width));
  items_->readout->position->setCoords(left, area.top() + 1);
  items_->readout->setVisible(true);
  items_->readoutLayer->replot();
  if (changed) emit hoveredRowChanged(row);
}

void ChartAdapter::HideReadout() {
  if (hoveredRow_ == 0 && !items_->readout->visible()) return;
  const bool changed = hoveredRow_ != 0;
  hoveredRow_ = 0;
  items_->crosshair->setVisible(false);
  items_->readout->setVisible(false);
  items_->readoutLayer->replot();
  if (changed) emit hoveredRowChanged(0);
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
  plot_->axisRect()->setMinimumMargins(QMargins(0, 0, std::max(pixels, 0), 0));
  ScheduleReplot();
}

bool ChartAdapter::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_ && event->type() == QEvent::Leave) HideReadout();
  if (watched == plot_ && event->type() == QEvent::FontChange) ApplyFonts();
  return QObject::eventFilter(watched, event);
}

QPoint ChartAdapter::rowPoint(int row) const {
  const QRect rect = plot_->axisRect()->rect();
  const double key = rowKey(row);
  if (!std::isfinite(key)) return {-1, -1};
  return {static_cast<int>(std::lround(plot_->xAxis->coordToPixel(key))), rect.center().y()};
}

int ChartAdapter::rowAt(QPoint point) const {
  const int rows = data_.rows();
  if (rows == 0 || keys_.empty() || !plot_->axisRect()->rect().contains(point)) return 0;
  const double key = plot_->xAxis->pixelToCoord(point.x());
  if (!timeAxis_) return std::clamp(static_cast<int>(std::floor(key + 0.5)), 1, rows);
  // The nearest row in time, unless the pointer stands in a gap between passes.
  auto next = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (next == keys_.end() || (next != keys_.begin() && key - *std::prev(next) <= *next - key)) {
    next = std::prev(next);
    next = std::lower_bound(keys_.begin(), next, *next);  // the first row of that time
  }
  const double pixels = std::abs(plot_->xAxis->coordToPixel(*next) - point.x());
  const double reach = std::max(kPickPixels, SpacingPixels() * kGapSpacings / 2);
  if (pixels > reach) return 0;
  return order_[static_cast<std::size_t>(next - keys_.begin())];
}

void ChartAdapter::ScheduleReplot() { plot_->replot(QCustomPlot::rpQueuedReplot); }

void ChartAdapter::paintNow() {
  Sync();
  plot_->replot(QCustomPlot::rpImmediateRefresh);
}

QPixmap ChartAdapter::grabPixmap() {
  paintNow();
  return plot_->grab();
}

int ChartAdapter::drawnSeriesCount() {
  Sync();
  return std::min(plot_->plottableCount(), columns_);
}

int ChartAdapter::groupedBarCount() {
  Sync();
  int places = 0;  // bars stacked on others share their place
  for (QCPBars* bars : items_->group->bars()) places += bars->barBelow() ? 0 : 1;
  return places;
}

double ChartAdapter::categoryLabelRotation() { return plot_->xAxis->tickLabelRotation(); }

}  // namespace tarvik
