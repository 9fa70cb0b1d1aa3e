/*
 * Draws one parameter, or an ADCS triple, from the telemetry store into a ChartAdapter and keeps
 * its readout and assistive texts in step. A chart call clears the bounds and then sets counts,
 * label spacing, legend texts, data, row times and row labels in that order, stopping at the first
 * adapter call that fails. Impl remembers the table, parameters and bounds on show, and the texts
 * built later read them from there. Values are written through each parameter's display form with
 * the regional decimal separator.
 */
#include "views/parameter_chart.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <QCheckBox>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "decode/parameters.h"
#include "decode/text_forms.h"
#include "decode/utc_time.h"
#include "outputs/regional.h"
#include "views/chart_adapter.h"
#include "views/latin1_text.h"
#include "views/rx_time_axis.h"

namespace tarvik {

// Rounds rows / 40 to the nearest whole number, with halves going to the even one: 100 rows gives
// whole 2 and rest 20, an exact half, so 2; 140 gives 3 and rest 20, so 4; 130 gives 3 and rest
// 10, so 3.
int CategoryLabelStep(int rows) {
  // A result of 0 tells the caller to leave label spacing to the chart.
  if (rows <= kAutoLabelRows) return 0;
  const int whole = rows / kAutoLabelRows;
  const int rest = rows % kAutoLabelRows;
  if (2 * rest > kAutoLabelRows) return whole + 1;
  if (2 * rest == kAutoLabelRows) return whole % 2 == 0 ? whole : whole + 1;
  return whole;
}

QString RowLabelText(ReceivedTime rxTime) {
  // A shown time of 11 characters or fewer gives an empty label; substr clips the length, so one
  // of 12 to 18 characters gives only what follows character 11.
  constexpr std::size_t kFrom = 11;   // character 12
  constexpr std::size_t kLength = 8;  // to character 19
  const std::string shown = rxTime.ForLine();
  if (shown.size() <= kFrom) return {};
  return Latin1Text(std::string_view(shown).substr(kFrom, kLength));
}

struct ParameterChart::Impl {
  // The store is held by reference, so it must outlive the chart.
  const TelemetryStore& store;
  ChartAdapter* adapter = nullptr;        ///< a child QObject of the chart
  QCheckBox* timeAxisBox = nullptr;       ///< a child widget of the chart
  FrameType table = FrameType::EpsType0;  ///< table of the chart on show
  std::vector<int> parameters;            ///< parameter of each series of the chart on show
  /// Bounds on show: red low, yellow low, yellow high, red high.
  std::array<std::optional<double>, 4> bounds{};
};

namespace {

// Room right of the plot area, in pixels: the width of the check box over the chart's lower
// right corner and its distance from the chart's right edge, with a few pixels to spare.
constexpr int kCheckBoxRoom = 40;

// Caption of parameter `index`, the legend text of its series.
QString CaptionText(int index) { return Latin1Text(Parameter(index).caption); }

// The time-axis check box: its size, and its place above the window's bar/line box, counted from
// the chart's lower right corner (pixels).
constexpr QSize kTimeBoxSize(25, 17);
constexpr QPoint kTimeBoxFromCorner(33, 37);

// Records of a table that a chart shows: its count, never beyond the table's capacity.
int ChartRows(const TelemetryStore& store, FrameType type) {
  // A negative count becomes 0, and a count above kMaxRecords is capped.
  return std::clamp(store.RecordCount(type), 0, kMaxRecords);
}

// Category label spacing by the number of rows.
bool ApplyLabelSpacing(ChartAdapter& chart, int rows) {
  // Automatic labels report no failure, so this branch always returns true.
  if (rows <= kAutoLabelRows) {
    chart.setAutomaticCategoryLabels();
    return true;
  }
  return chart.setCategoryLabelStep(CategoryLabelStep(rows));
}

// Row labels from the reception times of records 1..rows of the table.
bool ApplyRowLabels(ChartAdapter& chart, const TelemetryStore& store, FrameType type) {
  const int rows = chart.rowCount();
  // Rows are 1-based, like the store's record positions; the first missing record or refused label
  // ends the loop with false, and later rows keep no new label.
  for (int i = 1; i <= rows; ++i) {
    const auto record = store.RecordAt(type, i);
    if (!record) return false;
    if (!chart.setRowLabel(i, RowLabelText(record->rxTime))) return false;
  }
  return true;
}

}  // namespace

// The adapter is created before the check box, so PlaceTimeAxisBox can read its plot area; the
// readout callback captures this.
ParameterChart::ParameterChart(const TelemetryStore& store, QWidget* parent)
    : QWidget(parent), d_(std::make_unique<Impl>(Impl{store, nullptr, nullptr, FrameType::EpsType0, {}})) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  d_->adapter = new ChartAdapter(this);
  layout->addWidget(d_->adapter->widget());
  d_->adapter->widget()->setToolTip(QStringLiteral("graphical value"));
  d_->adapter->setReadoutSource([this](int row) { return ReadoutText(row); });
  // The bar/line check box stands over the chart's lower right corner: the plot area and the
  // last category labels keep clear of it.
  d_->adapter->setMinimumRightMargin(kCheckBoxRoom);
  connect(d_->adapter, &ChartAdapter::rowClicked, this, &ParameterChart::recordClicked);

  d_->timeAxisBox = new QCheckBox(QStringLiteral("&T"), this);
  d_->timeAxisBox->setObjectName(QStringLiteral("TimeAxis"));
  d_->timeAxisBox->setAccessibleName(QStringLiteral("Time axis"));
  d_->timeAxisBox->setAccessibleDescription(
      QStringLiteral("Places the records by their reception time (UTC) instead of one after the other"));
  d_->timeAxisBox->setToolTip(QStringLiteral("time axis (UTC)"));
  d_->timeAxisBox->setAutoFillBackground(true);
  d_->timeAxisBox->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
  connect(d_->timeAxisBox, &QCheckBox::toggled, this, &ParameterChart::setTimeAxis);
  // The box is placed now, and again on each resize and plot-area change, because it keeps a fixed
  // distance from the corner.
  PlaceTimeAxisBox();
  connect(d_->adapter, &ChartAdapter::hoveredRowChanged, this, [this] { UpdateAccessibleText(); });
  connect(d_->adapter, &ChartAdapter::plotAreaChanged, this, [this] { PlaceTimeAxisBox(); });
  UpdateAccessibleText();
}

void ParameterChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceTimeAxisBox();
}

void ParameterChart::PlaceTimeAxisBox() {
  // Example: on a 400 by 300 chart the box starts at (367, 263), then moves up if that would put
  // it below the plot area's lower edge.
  QPoint at = QPoint(width(), height()) - kTimeBoxFromCorner;
  // Right of the plot area and above its lower edge, so that the tick labels below the axis (the
  // last one reaches past the plot area) stay in sight.
  if (const QRect area = d_->adapter->plotArea(); area.isValid())
    at.setY(std::min(at.y(), area.bottom() + 1 - kTimeBoxSize.height()));
  d_->timeAxisBox->setGeometry(QRect(at, kTimeBoxSize));
  // The box overlaps the chart widget, so it is raised to stay drawn over it.
  d_->timeAxisBox->raise();
}

QCheckBox* ParameterChart::timeAxisBox() const { return d_->timeAxisBox; }

bool ParameterChart::isTimeAxis() const { return d_->adapter->timeAxis(); }

void ParameterChart::setTimeAxis(bool on) {
  // The early return ends the round trip: setChecked below fires toggled, which calls back here,
  // finds the adapter already switched and returns, so timeAxisChanged is emitted once.
  if (on == isTimeAxis()) return;
  d_->adapter->setTimeAxis(on);
  if (d_->timeAxisBox->isChecked() != on) d_->timeAxisBox->setChecked(on);
  UpdateAccessibleText();
  emit timeAxisChanged(on);
}

// The reception times of the rows on show, as seconds, for the time axis.
void ParameterChart::ApplyRowTimes() {
  ChartAdapter& chart = *d_->adapter;
  // Every row starts as NaN, so a row whose record is missing or has no readable reception time
  // stays NaN; row i goes to entry i - 1.
  std::vector<double> times(static_cast<std::size_t>(chart.rowCount()), std::numeric_limits<double>::quiet_NaN());
  for (int i = 1; i <= chart.rowCount(); ++i)
    if (const auto record = d_->store.RecordAt(d_->table, i))
      if (const auto seconds = ReceptionSeconds(record->rxTime.bytes()))
        times[static_cast<std::size_t>(i - 1)] = static_cast<double>(*seconds);
  chart.setRowTimes(std::move(times));
}

ParameterChart::~ParameterChart() = default;

ChartAdapter& ParameterChart::adapter() const { return *d_->adapter; }

void ParameterChart::ChartParameter(int index) {
  // The bounds are cleared in both the adapter and Impl before charting, so the old limits never
  // carry over, even when a later step fails.
  d_->adapter->clearBounds();
  d_->bounds = {};
  ChartParameterSteps(index);
  UpdateAccessibleText();
}

void ParameterChart::ChartParameterSteps(int index) {
  ChartAdapter& chart = *d_->adapter;
  // Each step returns at the first refused adapter call; whatever was set before stays, and the
  // caller still refreshes the texts.
  if (!chart.setColumnCount(1)) return;
  chart.showLegend();
  if (!IsParameterIndex(index)) return;  // no selector bears this index: nothing to name
  if (!chart.setLegendText(1, CaptionText(index))) return;
  const FrameType type = LocateParameter(index).type;
  // From here on, ReadoutText and the description read records from this table.
  d_->table = type;
  d_->parameters = {index};

  if (!chart.setRowCount(ChartRows(d_->store, type))) return;
  // The count is read back from the adapter rather than taken from the request.
  int rows = chart.rowCount();
  if (!ApplyLabelSpacing(chart, rows)) return;

  ChartDataArray chartData(rows, chart.columnCount());
  for (int i = 1; i <= rows; ++i) {
    const auto value = d_->store.ParameterValue(index, i);
    // A missing value at any row stops the chart before any data reaches the adapter.
    if (!value) return;
    chartData.at(i, 1) = *value;
  }
  if (!chart.setChartData(chartData)) return;
  // Row times and row labels both cover records 1..rowCount of the table set above.
  ApplyRowTimes();
  ApplyRowLabels(chart, d_->store, type);
}

void ParameterChart::ChartTriple(int first, int second, int third) {
  d_->adapter->clearBounds();
  d_->bounds = {};
  ChartTripleSteps(first, second, third);
  UpdateAccessibleText();
}

void ParameterChart::ChartTripleSteps(int first, int second, int third) {
  ChartAdapter& chart = *d_->adapter;
  const int members[3] = {first, second, third};
  // The table and members are recorded before any check, so the texts name these three even when
  // charting stops early.
  d_->table = FrameType::Adcs;
  d_->parameters.assign(std::begin(members), std::end(members));

  if (!chart.setRowCount(ChartRows(d_->store, FrameType::Adcs))) return;
  if (!chart.setColumnCount(3)) return;
  chart.showLegend();
  if (!ApplyLabelSpacing(chart, chart.rowCount())) return;
  // Series k, from 1 to 3, takes colour k - 1 of kTripleColours and the caption of member k - 1.
  for (int k = 1; k <= 3; ++k)
    if (!chart.setSeriesColour(k, kTripleColours[static_cast<std::size_t>(k - 1)])) return;
  for (int k = 1; k <= 3; ++k) {
    if (!IsParameterIndex(members[k - 1])) return;  // no selector bears this index
    if (!chart.setLegendText(k, CaptionText(members[k - 1]))) return;
  }

  const int rows = chart.rowCount();
  const int columns = chart.columnCount();
  int valueSlot[3];
  // Each member's slot within an ADCS record is looked up once; a member from another table ends
  // the chart before any data is set.
  for (int k = 0; k < 3; ++k) {
    const ParameterLocation loc = LocateParameter(members[k]);
    if (loc.type != FrameType::Adcs) return;  // not an ADCS value
    valueSlot[k] = loc.slot;
  }
  ChartDataArray chartData(rows, columns);
  for (int i = 1; i <= rows; ++i) {
    const auto record = d_->store.RecordAt(FrameType::Adcs, i);
    if (!record) return;
    // At most as many columns as the adapter kept are written, so chartData is never indexed past
    // its width.
    for (int k = 1; k <= std::min(columns, 3); ++k)
      chartData.at(i, k) = record->values[static_cast<std::size_t>(valueSlot[k - 1])];
  }
  if (!chart.setChartData(chartData)) return;
  ApplyRowTimes();
  ApplyRowLabels(chart, d_->store, FrameType::Adcs);
}

void ParameterChart::setBounds(std::optional<double> redLow, std::optional<double> yellowLow,
                               std::optional<double> yellowHigh, std::optional<double> redHigh) {
  // The order red low, yellow low, yellow high, red high matches kBoundNames in the description.
  d_->adapter->setBounds({redLow, yellowLow, yellowHigh, redHigh});
  d_->bounds = {redLow, yellowLow, yellowHigh, redHigh};
  UpdateAccessibleText();
}

void ParameterChart::clearBounds() {
  d_->adapter->clearBounds();
  d_->bounds = {};
  UpdateAccessibleText();
}

void ParameterChart::setBarChart(bool bars) {
  d_->adapter->setChartKind(bars ? ChartKind::Bars : ChartKind::Lines);
  UpdateAccessibleText();
}

bool ParameterChart::isBarChart() const { return d_->adapter->chartKind() == ChartKind::Bars; }

QString ParameterChart::ValueText(int series, double value) const {
  const auto k = static_cast<std::size_t>(series - 1);
  // Series k stands for parameters[k - 1]. A series beyond the list, an invalid index, or a series
  // of 0 or less (which wraps to a huge index) falls back to the general number form.
  const bool known = k < d_->parameters.size() && IsParameterIndex(d_->parameters[k]);
  const std::string separator = RegionalDecimalSeparator();
  return QString::fromLatin1(known ? DisplayText(d_->parameters[k], value, separator)
                                   : GeneralNumberText(value, separator));
}

namespace {

// "a", "a and b", "a, b and c".
QString ListText(const QStringList& items) {
  // An empty list gives an empty text and one item gives that item; {A, B, C} gives "A, B and C".
  if (items.size() < 2) return items.join(QString());
  return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

}  // namespace

QString ParameterChart::AccessibleDescriptionText() const {
  const ChartAdapter& chart = *d_->adapter;
  QStringList names;
  QString unit;
  for (const int index : d_->parameters) {
    if (!IsParameterIndex(index)) continue;
    names << CaptionText(index);
    // The unit kept is the last valid parameter's, so a triple shows one unit.
    unit = Latin1Text(Parameter(index).unit);
  }
  if (names.isEmpty()) return QStringLiteral("No chart yet.");
  QString text = ListText(names);
  if (!unit.isEmpty()) text += QStringLiteral(" (%1)").arg(unit);
  const int rows = chart.rowCount();
  const QString table = Latin1Text(KindOf(d_->table).name);
  // A chart with no rows ends the text here, without ranges, limits or crosshair.
  if (rows == 0) return text + QStringLiteral(": no %1 records.").arg(table);
  // One row reads "record", and any other count reads "records".
  text += QStringLiteral(" over %1 %2 record%3, as %4 on the %5")
              .arg(rows)
              .arg(table, rows == 1 ? QString() : QStringLiteral("s"),
                   isBarChart() ? QStringLiteral("bars") : QStringLiteral("lines"),
                   isTimeAxis() ? QStringLiteral("time axis (UTC)") : QStringLiteral("record axis"));
  if (const int left = chart.rowsWithoutTime(); left > 0)
    text += QStringLiteral(", %1 record%2 without a reception time left out").arg(left).arg(left == 1 ? "" : "s");
  text += QStringLiteral(".");
  // Lowest and highest value of every series.
  QStringList ranges;
  for (int k = 1; k <= chart.columnCount(); ++k) {
    // lo starts at +infinity and hi at -infinity, so a series with no finite value keeps lo > hi
    // and is skipped; NaN and infinite values are never counted.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (int r = 1; r <= rows; ++r)
      if (const double v = chart.value(r, k); std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    if (lo > hi) continue;
    const QString range = QStringLiteral("lowest %1, highest %2").arg(ValueText(k, lo), ValueText(k, hi));
    // With several series each range is prefixed by its legend text, as in "Caption: lowest 1,
    // highest 4".
    ranges << (chart.columnCount() > 1 ? chart.legendText(k) + QStringLiteral(": ") + range : range);
  }
  if (!ranges.isEmpty()) {
    QString joined = ranges.join(QStringLiteral("; "));
    // joined is never empty here, because each range has text; only its first character is
    // capitalised.
    joined[0] = joined[0].toUpper();
    text += QLatin1Char(' ') + joined + QLatin1Char('.');
  }
  // The limit lines, as the limits file gives them.
  static constexpr std::array<const char*, 4> kBoundNames{"red below ", "yellow below ", "yellow above ", "red above "};
  QStringList bounds;
  // Every bound is written with series 1's display form, also on a triple.
  for (std::size_t b = 0; b < d_->bounds.size(); ++b)
    if (const std::optional<double> bound = d_->bounds[b])
      bounds << QLatin1String(kBoundNames[b]) + ValueText(1, *bound);
  if (!bounds.isEmpty()) text += QStringLiteral(" Limits: ") + bounds.join(QStringLiteral(", ")) + QLatin1Char('.');
  // A hovered row of 0 or less means the crosshair is on no record, and nothing is added.
  if (const int row = chart.hoveredRow(); row > 0) {
    text += QStringLiteral(" Under the crosshair: record %1").arg(row);
    if (const auto record = d_->store.RecordAt(d_->table, row); record && !record->rxTime.empty())
      text += QStringLiteral(", ") + Latin1Text(record->rxTime.ForLine());
    for (int k = 1; k <= chart.columnCount(); ++k)
      text += QStringLiteral(", %1 %2").arg(chart.legendText(k), ValueText(k, chart.value(row, k)));
    text += QLatin1Char('.');
  }
  return text;
}

void ParameterChart::UpdateAccessibleText() {
  QStringList names;
  for (const int index : d_->parameters)
    if (IsParameterIndex(index)) names << CaptionText(index);
  const QString name = names.isEmpty() ? QStringLiteral("Chart") : QStringLiteral("Chart of ") + ListText(names);
  const QString description = AccessibleDescriptionText();
  // The chart and the adapter's widget get the same name and description, and each is set only
  // when it differs.
  for (QWidget* w : {static_cast<QWidget*>(this), d_->adapter->widget()}) {
    if (w->accessibleName() != name) w->setAccessibleName(name);
    if (w->accessibleDescription() != description) w->setAccessibleDescription(description);
  }
}

QString ParameterChart::ReadoutText(int position) const {
  const ChartAdapter& chart = *d_->adapter;
  // Positions outside 1..rowCount give an empty readout.
  if (position < 1 || position > chart.rowCount()) return {};
  QString text = QStringLiteral("#%1").arg(position);
  if (const auto record = d_->store.RecordAt(d_->table, position); record && !record->rxTime.empty())
    text += QStringLiteral("  ") + Latin1Text(record->rxTime.ForLine());
  text += QLatin1Char('\n');
  // The second line lists each series as "caption: value", separated by three spaces.
  for (int k = 1; k <= chart.columnCount(); ++k) {
    if (k > 1) text += QStringLiteral("   ");
    text += QStringLiteral("%1: %2").arg(chart.legendText(k), ValueText(k, chart.value(position, k)));
  }
  return text;
}

}  // namespace tarvik
