#include "views/chart_adapter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <qcustomplot.h>

#include "views/chart_adapter_items.h"

namespace tarvik {

namespace {

// Share of a category's width that its bars fill (all series of a record together).
constexpr double kBarFill = 0.75;
// Bars at least this many pixels wide get an outline; narrower ones are drawn as plain fill.
constexpr double kOutlineFromPixels = 6.0;
// Line points at least this far apart (pixels) get a dot.
constexpr double kDotsFromPixels = 9.0;

}  // namespace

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

void ChartAdapter::SetUpBarItems() {
  items_->densePainter = new DenseBarPainter(*this);
  items_->densePainter->setVisible(false);
  items_->group = new QCPBarsGroup(plot_);
  items_->group->setSpacingType(QCPBarsGroup::stAbsolute);
  items_->group->setSpacing(0);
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

}  // namespace tarvik
