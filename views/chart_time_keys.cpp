#include "views/chart_adapter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <qcustomplot.h>
#include <QFontMetrics>

#include "views/chart_adapter_items.h"
#include "views/rx_time_axis.h"

namespace tarvik {

namespace {

// Fewest categories (or median spacings on the time axis) the wheel can zoom in to.
constexpr double kFewestVisibleCategories = 3.0;
// Spacing of the rows on a time axis that has no two rows at different times (seconds).
constexpr double kLoneTimeSpacing = 60.0;
// Free space beside a category label (pixels) before the next one.
constexpr int kLabelGap = 10;

}  // namespace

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

void ChartAdapter::SetUpKeyAxis() {
  items_->categoryTicker.reset(new CategoryTicker(*this));
  items_->timeTicker.reset(new TimeTicker(*this));
  plot_->xAxis->setTicker(items_->categoryTicker);
  plot_->xAxis->setSubTicks(false);
  plot_->xAxis->grid()->setVisible(false);
  plot_->xAxis->setRange(0.5, 1.5);
}

double ChartAdapter::AxisPixels() const {
  const int w = plot_->axisRect()->width();
  if (w > 10) return w;
  return std::max(plot_->width() - 70, 50);  // not laid out yet: about the plot's width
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

}  // namespace tarvik
