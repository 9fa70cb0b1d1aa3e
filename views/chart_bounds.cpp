/*
 * Holds the chart's four optional value bounds and what depends on them. It draws a dashed
 * horizontal line at each bound and provides the test for values beyond a red bound, which the
 * series' red alarm plottables rely on. It also sets the value axis range. setBounds keeps only
 * finite bounds, moves and shows the lines, marks the data for a new push and rescales the value
 * axis to the values in the visible key range, taking in bounds that lie near them.
 */
#include "views/chart_adapter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <qcustomplot.h>

#include "views/chart_adapter_items.h"

namespace tarvik {

namespace {

// A bound widens the value axis to bring it into view only while the axis then spans at most
// this many times the values' own span.
constexpr double kBoundReach = 3.0;

}  // namespace

void ChartAdapter::SetUpBoundLines() {
  for (std::size_t b = 0; b < items_->boundLines.size(); ++b) {
    auto* line = new QCPItemStraightLine(plot_);
    line->setLayer(QStringLiteral("axes"));  // over the bars and lines
    // Indexes 0 and 3 hold the red bounds and 1 and 2 the amber ones, in the order setBounds fills
    // them.
    line->setPen(QPen(b == 0 || b == 3 ? kAlarmRed : kAmber, 1.5, Qt::DashLine));
    line->setSelectable(false);
    // Stays hidden until setBounds gives this line a finite value.
    line->setVisible(false);
    items_->boundLines[b] = line;
  }
}

QCPAbstractPlottable* ChartAdapter::AlarmPlottable(int series) const {
  // The alarm plottables are added after all columns_ series plottables, so series k's alarm sits
  // at columns_ + k - 1. Gives nullptr while the plot holds fewer plottables.
  const int index = columns_ + series - 1;
  return index < plot_->plottableCount() ? plot_->plottable(index) : nullptr;
}

bool ChartAdapter::BeyondRed(double value) const {
  // The comparisons are strict: a value equal to a red bound is not beyond it, and a missing bound
  // never counts.
  return (bounds_.redLow && value < *bounds_.redLow) || (bounds_.redHigh && value > *bounds_.redHigh);
}

void ChartAdapter::setBounds(const ValueBounds& bounds) {
  // NaN and infinite bounds are treated as absent, so they draw no line and never widen the axis.
  const auto usable = [](std::optional<double> b) { return b && std::isfinite(*b) ? b : std::nullopt; };
  bounds_ = {usable(bounds.redLow), usable(bounds.yellowLow), usable(bounds.yellowHigh), usable(bounds.redHigh)};
  const std::array<std::optional<double>, 4> values{bounds_.redLow, bounds_.yellowLow, bounds_.yellowHigh,
                                                    bounds_.redHigh};
  for (std::size_t b = 0; b < values.size(); ++b) {
    QCPItemStraightLine* line = items_->boundLines[b];
    const std::optional<double> value = values[b];
    line->setVisible(value.has_value());
    if (value) {
      // Both points at the bound's value make the line horizontal; their keys only set its
      // direction.
      line->point1->setCoords(0, *value);
      line->point2->setCoords(1, *value);
    }
  }
  // Which values count as beyond red may have changed, so the red marks must be pushed anew.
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
  // Brings the plottables up to date before their marks are counted.
  Sync();
  if (series < 1 || series > columns_) return 0;
  QCPAbstractPlottable* alarm = AlarmPlottable(series);
  if (auto* bars = qobject_cast<QCPBars*>(alarm)) return bars->data()->size();
  if (auto* graph = qobject_cast<QCPGraph*>(alarm)) return graph->data()->size();
  return 0;
}

QColor ChartAdapter::AlarmColour() { return kAlarmRed; }

QColor ChartAdapter::AmberColour() { return kAmber; }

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
  // With no finite value in view, the axis falls back to 0 to 1.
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
  // span stays that of the values, so each bound is tested on its own against it. With values 10
  // to 20, a bound at 35 widens the axis (span 25, at most 30), but one at 45 does not (span 35).
  for (const auto& bound : {bounds_.yellowLow, bounds_.yellowHigh, bounds_.redLow, bounds_.redHigh})
    if (bound && std::max(hi, *bound) - std::min(lo, *bound) <= kBoundReach * span) {
      lo = std::min(lo, *bound);
      hi = std::max(hi, *bound);
    }
  if (lo == hi) {
    // Pads equal values to a visible range: all values 10 give 9 to 11, and all zero gives -1 to
    // 1.
    const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
    lo -= pad;
    hi += pad;
  }
  const double pad = (hi - lo) * 0.05;
  const bool barsBase = kind_ == ChartKind::Bars;
  // Bars keep their base exactly on the axis edge, so bar values 0 to 100 give 0 to 105.
  plot_->yAxis->setRange(barsBase && lo == 0 ? 0 : lo - pad, barsBase && hi == 0 ? 0 : hi + pad);
}

double ChartAdapter::valueAxisFrom() const { return plot_->yAxis->range().lower; }

double ChartAdapter::valueAxisTo() const { return plot_->yAxis->range().upper; }

}  // namespace tarvik
