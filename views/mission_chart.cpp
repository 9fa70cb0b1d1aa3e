/*
 * Draws a time chart of one or more decoded parameters across a whole archive. The chart has a UTC
 * time axis that can be dragged, zoomed and stepped by key; the value axis is fitted on every
 * query. Each change of the time range clamps the range to the archive and marks the query dirty.
 * Just before the next paint, Query asks the archive for buckets sized to the axis width. When
 * there are more frames than pixels, the buckets are kept and MissionBandPainter draws them as a
 * min/max band under the mean lines. Otherwise each frame is fetched and drawn as a point, with
 * points beyond a red bound marked. Hovering finds the nearest item and fills a readout, which
 * also feeds the accessible description kept on both widgets.
 */
#include "views/mission_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <qcustomplot.h>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "decode/parameters.h"
#include "decode/text_forms.h"
#include "decode/utc_time.h"
#include "outputs/regional.h"
#include "views/latin1_text.h"
#include "views/parameter_chart.h"
#include "views/plot_readout.h"
#include "views/rx_time_axis.h"
#include "views/value_axis.h"

namespace tarvik {

namespace {

// NaN values in graph data make QCustomPlot break the line there, so they mark gaps and missing
// numbers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The band is the series' colour with this alpha; the mean is drawn over it in the full colour.
constexpr int kBandAlpha = 80;
// Points at least this far apart (pixels) get a dot.
constexpr double kDotsFromPixels = 5.0;
// The whole archive is shown with this share of its span free at either end.
constexpr double kEndRoom = 0.01;

// The band painter and the graphs call this with the same index and count, so a band and its mean
// line always share a colour; a lone series takes the adapter's default.
QColor SeriesColour(std::size_t series, std::size_t count) {
  return count > 1 ? kTripleColours[series % kTripleColours.size()] : ChartAdapter::DefaultSeriesColour(1);
}

QString Caption(int index) { return Latin1Text(Parameter(index).caption); }

// "a", "a and b", "a, b and c".
QString Listed(const QStringList& items) {
  if (items.size() < 2) return items.join(QString());
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

}  // namespace

// Negative input counts as zero, and only the largest unit and the next one are shown, with lower
// units dropped rather than rounded: 90061 s gives days 1, hours 25 % 24 = 1, so "1 d 1 h"; 3600
// gives "1 h"; 0 gives "0 s".
QString DurationText(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  const std::int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                     secs = seconds % 60;
  if (days > 0) return hours > 0 ? QStringLiteral("%1 d %2 h").arg(days).arg(hours) : QStringLiteral("%1 d").arg(days);
  if (hours > 0)
    return minutes > 0 ? QStringLiteral("%1 h %2 min").arg(hours).arg(minutes) : QStringLiteral("%1 h").arg(hours);
  if (minutes > 0)
    return secs > 0 ? QStringLiteral("%1 min %2 s").arg(minutes).arg(secs) : QStringLiteral("%1 min").arg(minutes);
  return QStringLiteral("%1 s").arg(secs);
}

QString UtcTimeText(std::int64_t seconds) { return QString::fromStdString(UtcText(seconds)); }

// Ticks of the UTC time axis: as many as fit, a label reading the month alone where the ticks lie
// months apart, the date alone where they lie whole days apart, else the time of day with the date beneath it at the
// first tick and wherever the date changes.
class MissionTimeTicker : public QCPAxisTickerDateTime {
 public:
  // Ticks and labels are computed in UTC. The axis is kept so that each generate call can read the
  // current label font and axis rect width.
  explicit MissionTimeTicker(QCPAxis* axis) : axis_(axis) { setDateTimeSpec(Qt::UTC); }

  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision, QVector<double>& ticks,
                QVector<double>* subTicks, QVector<QString>* tickLabels) override {
    // Each tick gets the width of a full date label plus 24 pixels. For example, a 70-pixel date
    // on an 800-pixel axis gives room 94 and a desired count of 8, never fewer than 2. The max
    // with 1 keeps the division defined.
    const int room = QFontMetrics(axis_->tickLabelFont()).horizontalAdvance(QStringLiteral("0000-00-00")) + 24;
    setTickCount(std::max(2, axis_->axisRect()->width() / std::max(room, 1)));
    QCPAxisTickerDateTime::generate(range, locale, formatChar, precision, ticks, subTicks, tickLabels);
  }

 protected:
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale&, QChar, int) override {
    QVector<QString> labels;
    // With fewer than two ticks the step counts as one day, so that lone label shows the date
    // alone.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 86400.0;
    // Any step of 28 days or more is taken as a month step and labelled year-month.
    if (step >= 28 * 86400.0) {  // months: the month alone
      for (const double tick : ticks)
        labels.append(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(tick)), Qt::UTC)
                          .toString(QStringLiteral("yyyy-MM")));
      return labels;
    }
    // A step of whole days, such as 172800 s, shows dates only. A 6-hour step (21600 s) is not
    // whole days, but it is whole minutes, so it shows "hh:mm".
    const bool days = std::fmod(step, 86400.0) == 0.0;
    const QString time = std::fmod(step, 60.0) == 0.0 ? QStringLiteral("hh:mm") : QStringLiteral("hh:mm:ss");
    // An invalid date differs from every tick's date, so the first label always carries its date;
    // later labels get it only where the day changes.
    QDate shown;
    for (const double tick : ticks) {
      const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::llround(tick)), Qt::UTC);
      const QString date = at.toString(QStringLiteral("yyyy-MM-dd"));
      labels.append(days ? date : at.toString(time) + (at.date() != shown ? QLatin1Char('\n') + date : QString()));
      shown = at.date();
    }
    return labels;
  }

 private:
  QCPAxis* axis_;
};

// Paints the band: per pixel column and series a bar from the lowest to the highest value of
// the buckets in that column (buckets are about a pixel wide; gathered by column, none is
// painted twice), the part beyond a red bound in red, and a tick at their mean. The bars are
// set pixel by pixel into a picture of the plot area that is then drawn in one piece: a
// translucent fill per bar cost tens of milliseconds over a year.
class MissionBandPainter : public QCPLayerable {
 public:
  // The band sits on the "main" layer with the series graphs, while alarm points and bound lines
  // are moved to the "axes" layer above it.
  explicit MissionBandPainter(QCustomPlot* plot, const MissionChart& chart)
      : QCPLayerable(plot, QStringLiteral("main")), chart_(chart) {}

 protected:
  // Clipping to the axis rect keeps bars off the axes. The same rect sets the size of the picture
  // and the origin of columns and rows.
  QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }
  // The picture is built pixel by pixel and drawn unscaled at the rect's corner, so antialiasing
  // would add nothing.
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(false); }

  void draw(QCPPainter* painter) override {
    const BucketSeries& s = chart_.buckets();
    const QRect area = clipRect();
    // Draws nothing in point mode, without parameters or with no area; the cached picture is kept
    // for the next draw.
    if (!chart_.showsBand() || s.parameters == 0 || area.isEmpty()) return;
    // The picture is reallocated only when the plot area's size changes; otherwise it is reused
    // and cleared.
    if (image_.size() != area.size()) image_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    QCPAxis* values = mParentPlot->yAxis;
    const ValueBounds& bounds = chart_.bounds();
    // Maps a value to a row inside the picture. Higher values give smaller rows, so bars run from
    // row(max) down to row(min).
    const auto row = [&](double value) { return values->coordToPixel(value) - area.top(); };
    for (std::size_t p = 0; p < s.parameters; ++p) {
      Gather(s, p, area);
      const QColor colour = SeriesColour(p, s.parameters);
      // Premultiplied, because the picture's format is premultiplied and Bar composes channels on
      // that basis.
      const QRgb band = qPremultiply(qRgba(colour.red(), colour.green(), colour.blue(), kBandAlpha));
      for (int c = 0; c < area.width(); ++c) {
        const Column& col = columns_[static_cast<std::size_t>(c)];
        if (col.numbers == 0) continue;
        Bar(c, row(col.max), row(col.min), band);
        // Only the part above the red bound turns red. With min 10, max 30 and red high 25, the
        // red runs from row(30) to row(25); with min 27 the whole bar is red.
        if (bounds.redHigh && col.max > *bounds.redHigh)
          Bar(c, row(col.max), row(std::max(col.min, *bounds.redHigh)), ChartAdapter::AlarmColour().rgba());
        if (bounds.redLow && col.min < *bounds.redLow)
          Bar(c, row(std::min(col.max, *bounds.redLow)), row(col.min), ChartAdapter::AlarmColour().rgba());
        // The mean tick is about two pixels tall, drawn in the series colour on top of the band
        // and any red.
        const double mean = std::round(row(col.sum / static_cast<double>(col.numbers)));
        Bar(c, mean - 1, mean + 1, colour.rgba());
      }
    }
    // A single image draw per paint, whatever the number of series and columns.
    painter->drawImage(area.topLeft(), image_);
  }

 private:
  // Per-column summary of the buckets that touch it. Min and max start at ±infinity so the first
  // bucket sets them, and numbers == 0 marks an untouched column. Sum holds mean × numbers, so sum
  // / numbers is the mean over all values.
  struct Column {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
    std::size_t numbers = 0;
  };

  // The buckets of parameter `p` by the pixel columns of `area` they cover.
  void Gather(const BucketSeries& s, std::size_t p, const QRect& area) {
    QCPAxis* keys = mParentPlot->xAxis;
    // Columns are cleared for each parameter, because the same scratch vector serves every series
    // in turn.
    columns_.assign(static_cast<std::size_t>(area.width()), Column{});
    for (std::size_t b = 0; b < s.buckets.size(); ++b) {
      const BucketStats& v = s.at(b, p);
      // Buckets with no frames, or with no number for this parameter, add nothing, so their
      // columns stay blank.
      if (s.buckets[b].frames == 0 || v.numbers == 0) continue;
      // The pixel column of a time relative to the area. It may be negative or past the width for
      // buckets partly off screen; the loop clamps it.
      const auto pixel = [&](std::int64_t t) {
        return static_cast<long>(std::floor(keys->coordToPixel(static_cast<double>(t)))) - area.left();
      };
      const long first = pixel(s.buckets[b].from);
      // A bucket covers whole seconds from..to inclusive, so its last column is one before the
      // pixel of to + 1. The max gives narrow buckets at least one column. For example, at 10 s
      // per pixel with second 100 at column 0, a bucket of 100..159 spans columns 0 to 5.
      const long last = std::max(first, pixel(s.buckets[b].to + 1) - 1);
      for (long c = std::max(first, 0L); c <= std::min(last, static_cast<long>(area.width()) - 1); ++c) {
        Column& col = columns_[static_cast<std::size_t>(c)];
        col.min = std::min(col.min, v.min);
        col.max = std::max(col.max, v.max);
        // Weighting by the count keeps the column mean true. Means 2 (one value) and 5 (three
        // values) give (2 + 15) / 4 = 4.25.
        col.sum += v.mean * static_cast<double>(v.numbers);
        col.numbers += v.numbers;
      }
    }
  }

  // Column `c` from row `top` to row `bottom` (at least one pixel) in `colour` (premultiplied),
  // laid over what is there.
  void Bar(int c, double top, double bottom, QRgb colour) {
    // Rows are clamped to the picture, and a bar always gets at least one row, so a column whose
    // min equals its max still shows. Callers must pass c inside the picture's width.
    const int from = std::max(0, static_cast<int>(std::floor(top)));
    const int to = std::min(image_.height(), std::max(from + 1, static_cast<int>(std::ceil(bottom))));
    const auto alpha = static_cast<unsigned>(qAlpha(colour));
    for (int y = from; y < to; ++y) {
      QRgb& pixel = reinterpret_cast<QRgb*>(image_.scanLine(y))[c];
      // An opaque colour simply replaces the pixel.
      if (alpha == 255) {
        pixel = colour;
        continue;
      }
      // Source-over on one premultiplied 8-bit channel: src + dst × (255 − alpha) / 255. With
      // alpha 80, dst 200 and src 40 this gives 40 + 137 = 177.
      const auto over = [&](int shift) {
        const unsigned d = (pixel >> shift) & 0xFF, src = (colour >> shift) & 0xFF;
        return (src + d * (255 - alpha) / 255) << shift;
      };
      pixel = over(24) | over(16) | over(8) | over(0);
    }
  }

  // Buckets, bounds and mode are read from the chart at every draw, so the painter needs no update
  // of its own after a query.
  const MissionChart& chart_;
  // Scratch summaries, one per pixel column, reused across series and draws.
  std::vector<Column> columns_;
  QImage image_;
};

// Plot holds the QCustomPlot widget and the items created on it. itemKeys lists the hoverable keys
// in order; in band mode itemIndex[i] is the bucket behind itemKeys[i], and in point mode it stays
// empty because i is itself the point index.
struct MissionChart::Plot {
  QCustomPlot* plot = nullptr;
  MissionBandPainter* band = nullptr;
  std::vector<QCPGraph*> lines;  ///< the mean (band) or the values (points) of each series
  QCPGraph* alarm = nullptr;     ///< points beyond a red bound
  // In the order red low, amber low, amber high, red high, matching the pens chosen in the
  // constructor and the order SetBounds fills them.
  std::array<QCPItemStraightLine*, 4> boundLines{};
  QCPItemText* note = nullptr;  ///< what the chart shows: buckets or points
  // Centred message shown when there is nothing to query.
  QCPItemText* empty = nullptr;
  std::unique_ptr<PlotReadout> readout;
  std::vector<double> itemKeys;        ///< keys of the buckets with frames, or of the points
  std::vector<std::size_t> itemIndex;  ///< their bucket (band)
};

// The plot fills the widget with no margins. It hands focus to the chart, so key presses reach
// keyPressEvent, and it tracks the mouse so hovering works without a pressed button.
MissionChart::MissionChart(QWidget* parent) : QWidget(parent), plot_(std::make_unique<Plot>()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QCustomPlot* plot = plot_->plot = new QCustomPlot(this);
  layout->addWidget(plot);
  setFocusPolicy(Qt::StrongFocus);
  plot->setFocusProxy(this);
  plot->setMouseTracking(true);
  plot->setLocale(QLocale());
  plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  // Drag and wheel act on the time axis only; the value axis is set by RescaleValues after each
  // query.
  plot->axisRect()->setRangeDrag(Qt::Horizontal);
  plot->axisRect()->setRangeZoom(Qt::Horizontal);
  plot->axisRect()->setRangeZoomAxes(plot->xAxis, nullptr);
  plot->axisRect()->setRangeDragAxes(plot->xAxis, nullptr);
  plot->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new MissionTimeTicker(plot->xAxis)));
  plot->xAxis->grid()->setVisible(true);
  plot->xAxis->grid()->setPen(QPen(QColor(225, 225, 225), 0, Qt::DotLine));
  plot->yAxis->grid()->setPen(QPen(QColor(215, 215, 215), 0, Qt::DotLine));
  plot->legend->setVisible(true);
  plot->legend->setBrush(QColor(255, 255, 255, 200));
  // The legend sits in the axis rect's bottom-left corner, away from the note at top right.
  plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignLeft);

  // The band painter is created here, before any series graph exists.
  plot_->band = new MissionBandPainter(plot, *this);
  plot_->alarm = new QCPGraph(plot->xAxis, plot->yAxis);
  plot_->alarm->setLineStyle(QCPGraph::lsNone);
  plot_->alarm->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, ChartAdapter::AlarmColour(), 6));
  plot_->alarm->removeFromLegend();
  plot_->alarm->setLayer(QStringLiteral("axes"));  // over the lines
  for (std::size_t b = 0; b < plot_->boundLines.size(); ++b) {
    auto* line = new QCPItemStraightLine(plot);
    line->setLayer(QStringLiteral("axes"));
    // The outer pair (red low, red high) is red and the inner pair amber. All stay hidden until
    // SetBounds gives them a value.
    line->setPen(QPen(b == 0 || b == 3 ? ChartAdapter::AlarmColour() : ChartAdapter::AmberColour(), 1.5, Qt::DashLine));
    line->setVisible(false);
    plot_->boundLines[b] = line;
  }
  plot_->note = new QCPItemText(plot);
  // Placed by ratio of the axis rect: (1, 0) is its top-right corner.
  plot_->note->position->setType(QCPItemPosition::ptAxisRectRatio);
  plot_->note->position->setCoords(1, 0);
  plot_->note->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
  plot_->note->setPadding(QMargins(4, 2, 4, 2));
  plot_->note->setColor(QColor(90, 90, 90));
  plot_->note->setBrush(QColor(255, 255, 255, 210));
  plot_->empty = new QCPItemText(plot);
  plot_->empty->position->setType(QCPItemPosition::ptAxisRectRatio);
  plot_->empty->position->setCoords(0.5, 0.5);
  plot_->empty->setText(QStringLiteral("no archive open"));

  plot_->readout = std::make_unique<PlotReadout>(plot);

  // Each range change is clamped first. ClampRange's own setRange emits this signal again and
  // returns at once through inClamp_. The readout is hidden because its item has moved.
  connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this](const QCPRange&) {
    ClampRange();
    queryDirty_ = true;
    HideReadout();
  });
  // The archive is asked for the range on show once per paint, however many steps led there.
  connect(plot, &QCustomPlot::beforeReplot, this, [this] {
    // Also reruns when the axis width differs from the one last queried, because the bucket count
    // follows the pixel count.
    if (queryDirty_ || queriedPixels_ != AxisPixels()) Query();
  });
  connect(plot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) { ShowWholeArchive(); });
  connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    // With the left button held the mouse is panning, so hovering waits.
    if (!(e->buttons() & Qt::LeftButton)) HoverAt(e->position().toPoint());
  });
  // Watches the plot for Leave events so the readout goes when the mouse leaves.
  plot->installEventFilter(this);
  UpdateAccessibleText();
}

MissionChart::~MissionChart() = default;

QWidget* MissionChart::plotWidget() const { return plot_->plot; }

// Before the first layout the axis rect can be nearly zero wide, so the widget's width minus 80 is
// used instead, at least 50. An unlaid widget of width 0 gives 50.
int MissionChart::AxisPixels() const {
  const int w = plot_->plot->axisRect()->width();
  return w > 10 ? w : std::max(plot_->plot->width() - 80, 50);
}

// Clears the old extent and error. A failing TimeExtent leaves no extent, so ShowWholeArchive
// falls back to the first day after the epoch.
void MissionChart::SetArchive(Archive* archive) {
  archive_ = archive;
  extent_.reset();
  queryError_.clear();
  if (archive_) {
    try {
      extent_ = archive_->TimeExtent();
    } catch (const ArchiveError& e) {
      queryError_ = QString::fromStdString(e.what());
    }
  }
  ShowWholeArchive();
}

void MissionChart::Reload() {
  if (!archive_) return;
  // Decided against the old extent before it is refreshed. A view covering the whole old archive
  // is refitted to the new one so new frames come into view; any other view is kept and only
  // queried again.
  const bool whole = !extent_ || (visibleFrom() <= static_cast<double>(extent_->from) &&
                                  visibleTo() >= static_cast<double>(extent_->to));
  try {
    extent_ = archive_->TimeExtent();
  } catch (const ArchiveError& e) {
    queryError_ = QString::fromStdString(e.what());
  }
  if (whole)
    ShowWholeArchive();
  else {
    queryDirty_ = true;
    plot_->plot->replot(QCustomPlot::rpQueuedReplot);
  }
}

void MissionChart::SetParameters(std::vector<int> parameters) {
  // Returns without any change when KindOfParameters refuses the list.
  if (!KindOfParameters(parameters)) return;
  parameters_ = std::move(parameters);
  QCustomPlot* plot = plot_->plot;
  // Graphs are rebuilt, one per parameter and in the same order, because FillBand and FillPoints
  // address lines by parameter index.
  for (QCPGraph* g : plot_->lines) plot->removeGraph(g);
  plot_->lines.clear();
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    auto* g = new QCPGraph(plot->xAxis, plot->yAxis);
    g->setName(Caption(parameters_[k]));
    g->setPen(QPen(SeriesColour(k, parameters_.size()), 1.2));
    plot_->lines.push_back(g);
  }
  // The value axis label takes the unit of the first parameter only.
  const QString unit = Latin1Text(Parameter(parameters_.front()).unit);
  plot->yAxis->setLabel(unit);
  queryDirty_ = true;
  HideReadout();
  plot->replot(QCustomPlot::rpQueuedReplot);
}

void MissionChart::SetBounds(const ValueBounds& bounds) {
  // Missing or non-finite bounds are dropped, so NaN or infinity never places a line or marks red
  // points.
  const auto usable = [](std::optional<double> b) { return b && std::isfinite(*b) ? b : std::nullopt; };
  bounds_ = {usable(bounds.redLow), usable(bounds.yellowLow), usable(bounds.yellowHigh), usable(bounds.redHigh)};
  const std::array<std::optional<double>, 4> at{bounds_.redLow, bounds_.yellowLow, bounds_.yellowHigh, bounds_.redHigh};
  for (std::size_t b = 0; b < at.size(); ++b) {
    const std::optional<double> value = at[b];
    plot_->boundLines[b]->setVisible(value.has_value());
    if (value) {
      // A straight line through (0, v) and (1, v) in plot coordinates is an endless horizontal
      // line at v.
      plot_->boundLines[b]->point1->setCoords(0, *value);
      plot_->boundLines[b]->point2->setCoords(1, *value);
    }
  }
  queryDirty_ = true;  // the red points follow the bounds
  plot_->plot->replot(QCustomPlot::rpQueuedReplot);
}

// Reports the visible bound lines, lowest to highest, with their height, colour and dash style.
std::vector<ChartAdapter::BoundLine> MissionChart::drawnBoundLines() const {
  std::vector<ChartAdapter::BoundLine> lines;
  for (const QCPItemStraightLine* line : plot_->boundLines)
    if (line->visible()) lines.push_back({line->point1->coords().y(), line->pen().color(), line->pen().style()});
  return lines;
}

// The range runs from the first second to the end of the last one (to + 1), with 1% of the span
// free at each end, at least half of kShortestRange. For example, an extent of 0..9999 with a
// small kShortestRange shows −100..10100.
void MissionChart::ShowWholeArchive() {
  if (!extent_) {
    plot_->plot->xAxis->setRange(0, 86400);
  } else {
    const double from = static_cast<double>(extent_->from), to = static_cast<double>(extent_->to) + 1;
    const double room = std::max((to - from) * kEndRoom, kShortestRange / 2);
    plot_->plot->xAxis->setRange(from - room, to + room);
  }
  queryDirty_ = true;
  plot_->plot->replot(QCustomPlot::rpQueuedReplot);
}

// The axis's rangeChanged handler clamps the range and marks the query dirty; the queued replot
// then runs Query.
void MissionChart::ShowRange(double from, double to) {
  plot_->plot->xAxis->setRange(from, to);
  plot_->plot->replot(QCustomPlot::rpQueuedReplot);
}

// Keeps the centre; a factor of 0.5 halves the span shown and 2 doubles it.
void MissionChart::Zoom(double factor) {
  const QCPRange r = plot_->plot->xAxis->range();
  ShowRange(r.center() - r.size() * factor / 2, r.center() + r.size() * factor / 2);
}

double MissionChart::visibleFrom() const { return plot_->plot->xAxis->range().lower; }
double MissionChart::visibleTo() const { return plot_->plot->xAxis->range().upper; }

void MissionChart::ClampRange() {
  // setRange below emits rangeChanged, which calls back here; inClamp_ stops that call at once.
  if (inClamp_ || !extent_) return;
  inClamp_ = true;
  const double from = static_cast<double>(extent_->from), to = static_cast<double>(extent_->to) + 1;
  // The room is at least half of kShortestRange on each side, so highest − lowest is never below
  // kShortestRange, and both clamps below get ordered limits.
  const double room = std::max((to - from) * kEndRoom, kShortestRange / 2);
  const double lowest = from - room, highest = to + room;
  QCPRange r = plot_->plot->xAxis->range();
  const double size = std::clamp(r.size(), kShortestRange, highest - lowest);
  // Keeps the window inside the limits by sliding rather than cutting. With limits −100..10100 and
  // a view of 9000..12000, the size stays 3000 and the lower end becomes 7100.
  const double lower = std::clamp(r.center() - size / 2, lowest, highest - size);
  plot_->plot->xAxis->setRange(lower, lower + size);
  inClamp_ = false;
}

void MissionChart::Query() {
  // Every result is reset before the archive is asked, so a failure or an empty range leaves an
  // empty chart rather than stale data.
  queryDirty_ = false;
  queriedPixels_ = AxisPixels();
  queriedFrom_ = visibleFrom();
  queriedTo_ = visibleTo();
  band_ = false;
  buckets_ = BucketSeries{};
  pointTimes_.clear();
  pointFrames_.clear();
  pointValues_.clear();
  framesOnShow_ = 0;
  queryError_.clear();
  // The message shows when no query is possible. Its text names the missing archive or extent;
  // with an archive but no parameters it says there are no dated frames.
  plot_->empty->setVisible(!archive_ || !extent_ || parameters_.empty());
  plot_->empty->setText(!archive_ ? QStringLiteral("no archive open")
                                  : QStringLiteral("no dated frames in the archive"));
  if (archive_ && extent_ && !parameters_.empty()) {
    // The whole seconds on show that the archive holds.
    const auto from = std::max(extent_->from, static_cast<std::int64_t>(std::floor(queriedFrom_)));
    const auto to = std::min(extent_->to, static_cast<std::int64_t>(std::ceil(queriedTo_)));
    if (from <= to) {
      SeriesQuery q;
      q.parameters = parameters_;
      q.range = TimeRange{from, to};
      try {
        // At most one bucket per pixel and at most one per second: 600 pixels over 300 s ask for
        // 300 buckets.
        const std::int64_t pixels = std::min<std::int64_t>(queriedPixels_, to - from + 1);
        buckets_ = archive_->Buckets(q, pixels);
        for (const Bucket& b : buckets_.buckets) framesOnShow_ += b.frames;
        // More frames than buckets means several frames share a pixel, so the band is used.
        // Otherwise, for example 800 frames on 1000 pixels, each frame is fetched as a point.
        band_ = framesOnShow_ > static_cast<std::size_t>(pixels);
        if (!band_) {
          buckets_ = BucketSeries{};
          archive_->ForEachPoint(q, [this](const SeriesPoint& p) {
            pointTimes_.push_back(p.time);
            pointFrames_.push_back(p.frame);
            // Values are stored flat, one row per point: parameter p of point i sits at i × n + p.
            pointValues_.insert(pointValues_.end(), p.values.begin(), p.values.end());
          });
        }
      } catch (const ArchiveError& e) {
        queryError_ = QString::fromStdString(e.what());
        buckets_ = BucketSeries{};
        band_ = false;
        pointTimes_.clear();
        pointFrames_.clear();
        pointValues_.clear();
      }
    }
  }
  // Fill, rescale, note and description run even after an error or an empty range, so the plot
  // always matches the cleared state.
  if (band_)
    FillBand();
  else
    FillPoints();
  RescaleValues();
  UpdateModeNote();
  UpdateAccessibleText();
  emit rangeChanged(queriedFrom_, queriedTo_);
}

// Each bucket's key is its middle, (from + to + 1) / 2; a bucket of 100..159 sits at 130.
void MissionChart::FillBand() {
  plot_->itemKeys.clear();
  plot_->itemIndex.clear();
  std::vector<QVector<QCPGraphData>> means(parameters_.size());
  bool gap = false;
  for (std::size_t b = 0; b < buckets_.buckets.size(); ++b) {
    const Bucket& bucket = buckets_.buckets[b];
    const double key = (static_cast<double>(bucket.from) + static_cast<double>(bucket.to) + 1) / 2;
    // Empty buckets are neither hoverable items nor line points; they only set the gap flag for
    // the next bucket that has frames.
    if (bucket.frames == 0) {
      gap = true;
      continue;
    }
    plot_->itemKeys.push_back(key);
    plot_->itemIndex.push_back(b);
    for (std::size_t p = 0; p < parameters_.size(); ++p) {
      // An empty bucket breaks the mean's line, so that no line crosses a time without frames.
      if (gap) means[p].append(QCPGraphData(key - 0.5, kNaN));
      const BucketStats& v = buckets_.at(b, p);
      means[p].append(QCPGraphData(key, v.numbers > 0 ? v.mean : kNaN));
    }
    gap = false;
  }
  for (std::size_t p = 0; p < parameters_.size(); ++p) {
    plot_->lines[p]->data()->set(means[p], true);
    plot_->lines[p]->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  }
  // In band mode the red parts are painted by MissionBandPainter, so no alarm points are kept.
  plot_->alarm->data()->clear();
  alarmPoints_ = 0;
}

void MissionChart::FillPoints() {
  // Itemkeys are the point times in the order received; HoverAt's lower_bound relies on that order
  // being ascending.
  plot_->itemKeys.assign(pointTimes_.begin(), pointTimes_.end());
  plot_->itemIndex.clear();
  // No line across a gap between passes: as on the record chart's time axis.
  std::vector<double> keys(pointTimes_.begin(), pointTimes_.end());
  const double median = MedianSpacing(keys);
  // A jump larger than kGapSpacings median spacings, and never under 60 s, counts as a gap. When
  // the median is not positive the limit is 60 s.
  const double gapLimit = median > 0 ? std::max(kGapSpacings * median, 60.0) : 60.0;
  const double pixelsPerSecond = AxisPixels() / std::max(visibleTo() - visibleFrom(), 1e-9);
  // Dots are drawn when points lie at least 5 pixels apart at the median spacing. A median of 10 s
  // on 1000 pixels over 1000 s gives 10 pixels, so dots appear.
  const bool dots = median <= 0 || median * pixelsPerSecond >= kDotsFromPixels;
  QVector<QCPGraphData> red;
  const std::size_t n = parameters_.size();
  for (std::size_t p = 0; p < n; ++p) {
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(keys.size()) + 16);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // A NaN midway across a gap breaks the line between passes.
      if (i > 0 && keys[i] - keys[i - 1] > gapLimit) points.append(QCPGraphData((keys[i] + keys[i - 1]) / 2, kNaN));
      const double v = pointValues_[i * n + p];
      points.append(QCPGraphData(keys[i], std::isfinite(v) ? v : kNaN));
      // Red points from every series go into one alarm graph, so a frame beyond red in two series
      // counts twice in alarmPoints_.
      if (std::isfinite(v) && ((bounds_.redLow && v < *bounds_.redLow) || (bounds_.redHigh && v > *bounds_.redHigh)))
        red.append(QCPGraphData(keys[i], v));
    }
    const QColor colour = SeriesColour(p, n);
    plot_->lines[p]->data()->set(points, true);
    plot_->lines[p]->setScatterStyle(dots ? QCPScatterStyle(QCPScatterStyle::ssDisc, colour, 4)
                                          : QCPScatterStyle(QCPScatterStyle::ssNone));
  }
  plot_->alarm->data()->set(red, true);
  alarmPoints_ = static_cast<int>(red.size());
}

void MissionChart::RescaleValues() {
  // Only one of the bucket and point sets is filled at a time, so both loops together cover what
  // is on show. With nothing finite, lo stays above hi and ValueAxisSpan receives that along with
  // the bounds.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  const auto take = [&](double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (std::size_t b = 0; b < buckets_.buckets.size(); ++b)
    for (std::size_t p = 0; p < buckets_.parameters; ++p)
      if (const BucketStats& v = buckets_.at(b, p); buckets_.buckets[b].frames > 0 && v.numbers > 0) {
        take(v.min);
        take(v.max);
      }
  for (const double v : pointValues_) take(v);
  const auto [from, to] = ValueAxisSpan(lo, hi, bounds_);
  plot_->plot->yAxis->setRange(from, to);
}

void MissionChart::UpdateModeNote() {
  QString text;
  if (band_ && !buckets_.buckets.empty()) {
    const Bucket& first = buckets_.buckets.front();
    // The bucket length comes from the first bucket, to − from + 1 seconds; 0..3599 reads "1 h".
    text = QStringLiteral("%L1 frames in %2 buckets of %3: min/max band and mean")
               .arg(framesOnShow_)
               .arg(buckets_.buckets.size())
               .arg(DurationText(first.to - first.from + 1));
  } else if (!pointTimes_.empty()) {
    text = QStringLiteral("%L1 frames, each a point").arg(pointTimes_.size());
  } else if (archive_ && extent_) {
    // An error shows only when nothing could be drawn; without an archive or extent the note is
    // hidden, since the centred message already explains why.
    text = queryError_.isEmpty() ? QStringLiteral("no frames here") : queryError_;
  }
  plot_->note->setText(text);
  plot_->note->setVisible(!text.isEmpty());
}

QString MissionChart::ValueText(std::size_t series, double value) const {
  const std::string sep = RegionalDecimalSeparator();
  // An index beyond the parameters gets plain number formatting; otherwise the parameter's own
  // display form is used. Both use the regional decimal separator.
  if (series >= parameters_.size()) return QString::fromStdString(GeneralNumberText(value, sep));
  return QString::fromLatin1(DisplayText(parameters_[series], value, sep));
}

QString MissionChart::StationsOfRange(std::int64_t from, std::int64_t to) {
  QStringList names;
  try {
    // Collects the distinct station names of the passes returned for the range, sorted, with a
    // fixed text when the archive cannot be read.
    for (const Pass& pass : archive_->Passes(TimeRange{from, to}))
      for (const StationFrames& s : pass.stations)
        if (!names.contains(QString::fromStdString(s.station))) names << QString::fromStdString(s.station);
  } catch (const ArchiveError&) {
    return QStringLiteral("unknown (the archive could not be read)");
  }
  names.sort();
  return names.join(QStringLiteral(", "));
}

QString MissionChart::StationsOfFrame(FrameId frame) {
  QStringList names;
  try {
    // One entry per reception in the archive's order, each followed by its receive time text;
    // duplicates are kept.
    for (const FrameReception& r : archive_->Receptions(frame))
      names << QString::fromStdString(r.station) + QStringLiteral(" (") + Latin1Text(r.rxText) + QLatin1Char(')');
  } catch (const ArchiveError&) {
    return QStringLiteral("unknown (the archive could not be read)");
  }
  return names.join(QStringLiteral(", "));
}

std::size_t MissionChart::itemCount() const { return plot_->itemKeys.size(); }

QPoint MissionChart::ItemPoint(std::size_t i) const {
  if (i >= plot_->itemKeys.size()) return {-1, -1};
  // Only the first series positions the item: its bucket mean in band mode, its value in point
  // mode. A NaN value falls back to the vertical centre of the axis rect.
  const double value = band_ ? buckets_.at(plot_->itemIndex[i], 0).mean : pointValues_[i * parameters_.size()];
  return {static_cast<int>(std::lround(plot_->plot->xAxis->coordToPixel(plot_->itemKeys[i]))),
          static_cast<int>(std::lround(std::isfinite(value) ? plot_->plot->yAxis->coordToPixel(value)
                                                            : plot_->plot->axisRect()->center().y()))};
}

bool MissionChart::HoverAt(QPoint point) {
  const std::vector<double>& keys = plot_->itemKeys;
  if (keys.empty() || !plot_->plot->axisRect()->rect().contains(point)) {
    HideReadout();
    return false;
  }
  const double key = plot_->plot->xAxis->pixelToCoord(point.x());
  auto next = std::lower_bound(keys.begin(), keys.end(), key);
  // Finds the nearest key, with ties going to the earlier one. For keys 10 and 20 and a cursor at
  // 15, lower_bound gives 20, but 15 − 10 ≤ 20 − 15, so 10 is chosen.
  if (next == keys.end() || (next != keys.begin() && key - *std::prev(next) <= *next - key)) next = std::prev(next);
  const auto i = static_cast<std::size_t>(next - keys.begin());
  // The nearest item must still lie within kHoverPixels horizontally, or nothing is hovered.
  if (std::abs(plot_->plot->xAxis->coordToPixel(*next) - point.x()) > kHoverPixels) {
    HideReadout();
    return false;
  }
  // The readout is rebuilt only when the hovered item changes, since building it asks the archive
  // for stations.
  if (hovered_ != i) ShowReadout(i, *next);
  return true;
}

void MissionChart::ShowReadout(std::size_t item, double key) {
  hovered_ = item;
  QString text;
  if (band_) {
    const std::size_t b = plot_->itemIndex[item];
    const Bucket& bucket = buckets_.buckets[b];
    // The bucket's bounds are inclusive seconds. The mean is rounded to two decimals, while min
    // and max use the parameter's display form.
    text = UtcTimeText(bucket.from) + QStringLiteral(" to ") + UtcTimeText(bucket.to) +
           QStringLiteral(" UTC, %L1 frames").arg(bucket.frames);
    for (std::size_t p = 0; p < parameters_.size(); ++p) {
      const BucketStats& v = buckets_.at(b, p);
      text += QLatin1Char('\n') + Caption(parameters_[p]) + QStringLiteral(": ");
      text += v.numbers == 0 ? QStringLiteral("no number")
                             : QStringLiteral("min %1, max %2, mean %3")
                                   .arg(ValueText(p, v.min), ValueText(p, v.max),
                                        QString::fromStdString(GeneralNumberText(std::round(v.mean * 100) / 100,
                                                                                 RegionalDecimalSeparator())));
    }
    text += QStringLiteral("\nstations: ") + StationsOfRange(bucket.from, bucket.to);
  } else {
    text = UtcTimeText(pointTimes_[item]) + QStringLiteral(" UTC");
    for (std::size_t p = 0; p < parameters_.size(); ++p) {
      const QString unit = Latin1Text(Parameter(parameters_[p]).unit);
      text += QLatin1Char('\n') + Caption(parameters_[p]) + QStringLiteral(": ") + ValueText(p, pointValue(item, p)) +
              (unit.isEmpty() ? QString() : QLatin1Char(' ') + unit);
    }
    text += QStringLiteral("\nstations: ") + StationsOfFrame(pointFrames_[item]);
  }
  // Kept so the accessible description can repeat what the readout shows.
  readout_ = text;
  plot_->readout->Show(key, text, 24);
  UpdateAccessibleText();
}

void MissionChart::HideReadout() {
  // Returns early when nothing is shown, so moving the mouse outside items does not rebuild the
  // description each time.
  if (!hovered_ && !plot_->readout->visible()) return;
  hovered_.reset();
  readout_.clear();
  plot_->readout->Hide();
  UpdateAccessibleText();
}

void MissionChart::UpdateAccessibleText() {
  QStringList names;
  for (const int p : parameters_) names << Caption(p);
  const QString name =
      names.isEmpty() ? QStringLiteral("Mission chart") : QStringLiteral("Mission chart of ") + Listed(names);
  QString d;
  if (!archive_) {
    d = QStringLiteral("No archive open.");
  } else if (!extent_) {
    d = QStringLiteral("The archive holds no dated frames.");
  } else if (!names.isEmpty()) {
    const QString unit = Latin1Text(Parameter(parameters_.front()).unit);
    d = Listed(names) + (unit.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(unit));
    // The shown range is cut to the archive's extent, so padding beyond either end is not reported
    // as time.
    d += QStringLiteral(" over the archive from %1 to %2 UTC. Shown: %3 to %4")
             .arg(UtcTimeText(extent_->from), UtcTimeText(extent_->to),
                  UtcTimeText(static_cast<std::int64_t>(
                      std::floor(std::max(queriedFrom_, static_cast<double>(extent_->from))))),
                  UtcTimeText(
                      static_cast<std::int64_t>(std::ceil(std::min(queriedTo_, static_cast<double>(extent_->to))))));
    if (band_ && !buckets_.buckets.empty())
      d += QStringLiteral(", %L1 frames as a band of the lowest and highest value with the mean in %2 buckets of %3.")
               .arg(framesOnShow_)
               .arg(buckets_.buckets.size())
               .arg(DurationText(buckets_.buckets.front().to - buckets_.buckets.front().from + 1));
    else
      d += QStringLiteral(", %L1 frames, each a point.").arg(pointTimes_.size());
    QStringList ranges;
    // Per parameter lowest and highest value from whichever of buckets or points is filled.
    // Parameters with no finite value are left out.
    for (std::size_t p = 0; p < parameters_.size(); ++p) {
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (std::size_t b = 0; b < buckets_.buckets.size(); ++b)
        if (const BucketStats& v = buckets_.at(b, p); buckets_.buckets[b].frames > 0 && v.numbers > 0) {
          lo = std::min(lo, v.min);
          hi = std::max(hi, v.max);
        }
      for (std::size_t i = 0; i < pointTimes_.size(); ++i)
        if (const double v = pointValue(i, p); std::isfinite(v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      if (lo > hi) continue;
      const QString range = QStringLiteral("lowest %1, highest %2").arg(ValueText(p, lo), ValueText(p, hi));
      ranges << (parameters_.size() > 1 ? names[static_cast<qsizetype>(p)] + QStringLiteral(": ") + range : range);
    }
    if (!ranges.isEmpty()) {
      QString joined = ranges.join(QStringLiteral("; "));
      // Joined is never empty here, so capitalising its first letter is in range.
      joined[0] = joined[0].toUpper();
      d += QLatin1Char(' ') + joined + QLatin1Char('.');
    }
    QStringList bounds;
    const std::string sep = RegionalDecimalSeparator();
    const auto bound = [&](const std::optional<double>& b, const char* what) {
      if (b)
        bounds << QString::fromLatin1(what) + QLatin1Char(' ') + QString::fromStdString(GeneralNumberText(*b, sep));
    };
    bound(bounds_.redLow, "red below");
    bound(bounds_.yellowLow, "amber below");
    bound(bounds_.yellowHigh, "amber above");
    bound(bounds_.redHigh, "red above");
    d += bounds.isEmpty() ? QStringLiteral(" No limits drawn.") : QStringLiteral(" Limits: ") + bounds.join(", ") + '.';
    if (alarmPoints_ > 0) d += QStringLiteral(" %1 beyond a red limit.").arg(alarmPoints_);
    if (!readout_.isEmpty())
      d += QStringLiteral(" Under the crosshair: ") + QString(readout_).replace('\n', "; ") + '.';
  }
  // The chart and its plot carry the same name and description; each is set only where it differs.
  for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(plot_->plot)}) {
    if (w->accessibleName() != name) w->setAccessibleName(name);
    if (w->accessibleDescription() != d) w->setAccessibleDescription(d);
  }
}

void MissionChart::paintNow() {
  QCustomPlot* plot = plot_->plot;
  // With the axis rect not yet laid out (the same 10-pixel limit as AxisPixels), a first replot
  // lays it out. The second replot then queries at the true width.
  if (plot->axisRect()->width() <= 10) plot->replot(QCustomPlot::rpImmediateRefresh);  // lays it out first
  plot->replot(QCustomPlot::rpImmediateRefresh);
}

void MissionChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Also covered by the pixel check before each replot; the flag forces the query even when the
  // width happens to match.
  queryDirty_ = true;
}

void MissionChart::keyPressEvent(QKeyEvent* event) {
  const double size = visibleTo() - visibleFrom();
  // Plus or equals zooms in to half the span and minus zooms out to double it. Left and right pan
  // by a quarter of the span; Home fits the whole archive. Other keys go to QWidget without being
  // accepted here.
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      Zoom(0.5);
      break;
    case Qt::Key_Minus:
      Zoom(2.0);
      break;
    case Qt::Key_Left:
      ShowRange(visibleFrom() - size / 4, visibleTo() - size / 4);
      break;
    case Qt::Key_Right:
      ShowRange(visibleFrom() + size / 4, visibleTo() + size / 4);
      break;
    case Qt::Key_Home:
      ShowWholeArchive();
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

bool MissionChart::eventFilter(QObject* watched, QEvent* event) {
  // The readout is hidden when the mouse leaves the plot, and the event continues to the base
  // filter.
  if (watched == plot_->plot && event->type() == QEvent::Leave) HideReadout();
  return QWidget::eventFilter(watched, event);
}

}  // namespace tarvik
