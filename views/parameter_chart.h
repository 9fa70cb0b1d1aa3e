// The chart in the chart frame: one parameter over all records of its table, or an X/Y/Z
// triple of ADCS parameters, as bars or lines.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include <QColor>
#include <QString>
#include <QWidget>

class QCheckBox;

#include "decode/telemetry_store.h"

namespace tarvik {

class ChartAdapter;

/// Up to this many categories the chart spaces its labels itself.
inline constexpr int kAutoLabelRows = 40;

/// Category label spacing for a chart of `rows` categories: 0 when the chart spaces its labels
/// itself (up to 40 rows), else k: a label and a tick at every k-th category, k being rows / 40
/// rounded to the nearest whole number, exact halves to the even one.
int CategoryLabelStep(int rows);

/// Label of a record's category: characters 12 to 19 of its reception time as a line shows it,
/// as many as exist.
QString RowLabelText(ReceivedTime rxTime);

/// The colours of the three series of an X/Y/Z chart.
inline const std::array<QColor, 3> kTripleColours{QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};

class ParameterChart : public QWidget {
  Q_OBJECT
 public:
  /// Charts the records of `store`; the legend names each series by its parameter's caption.
  explicit ParameterChart(const TelemetryStore& store, QWidget* parent = nullptr);
  ~ParameterChart() override;

  /// One series: parameter `index` over records 1..count of its table.
  void ChartParameter(int index);
  /// Three series of ADCS parameters in fixed colours.
  void ChartTriple(int first, int second, int third);
  /// The charted parameter's bounds: dashed red and amber lines, and bars or points beyond a red
  /// bound in red (ChartAdapter::setBounds). Every new chart starts without bounds, so they are
  /// set after ChartParameter or ChartTriple; switching bars, lines or the axis keeps them.
  void setBounds(std::optional<double> redLow, std::optional<double> yellowLow, std::optional<double> yellowHigh,
                 std::optional<double> redHigh);
  void clearBounds();

  /// Bars when `bars`, else lines; holds for every later chart.
  void setBarChart(bool bars);
  bool isBarChart() const;
  /// Whether the records stand on a UTC time axis by their reception times (see
  /// ChartAdapter::setTimeAxis) instead of one after the other.
  bool isTimeAxis() const;
  /// The check box that switches the time axis ("T", over the chart's lower right corner, just
  /// above the bar/line box of the window).
  QCheckBox* timeAxisBox() const;

  /// The chart component, for reading back what the chart holds.
  ChartAdapter& adapter() const;
  /// The readout shown while the mouse is over record `position`: its number and reception
  /// time, and on a second line the value of every series.
  QString ReadoutText(int position) const;
  // For assistive tools the chart (and its plot) is named "Chart of " + the charted captions
  // and described by what it shows: the parameters with their unit, the number of records, bars
  // or lines, the axis, the lowest and highest value of every series and, while the crosshair
  // stands on a record, that record's values.

 public slots:
  /// Time axis on or off; holds for every later chart. The check box follows.
  void setTimeAxis(bool on);

 signals:
  /// The time axis was switched on or off (by the check box or setTimeAxis).
  void timeAxisChanged(bool on);

  /// The user clicked the category of record `position` (1-based).
  void recordClicked(int position);

 private:
  void resizeEvent(QResizeEvent* event) override;
  void ChartParameterSteps(int index);
  void ChartTripleSteps(int first, int second, int third);
  /// Value of series `series` as its parameter's display form writes it.
  QString ValueText(int series, double value) const;
  QString AccessibleDescriptionText() const;
  /// The chart's name and description for assistive tools, after every change of what it shows.
  void UpdateAccessibleText();
  void PlaceTimeAxisBox();
  void ApplyRowTimes();

  struct Impl;
  std::unique_ptr<Impl> d_;
};

}  // namespace tarvik
