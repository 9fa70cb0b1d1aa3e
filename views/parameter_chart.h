// The chart in the chart frame: one parameter over all records of its table, or an X/Y/Z
// triple of ADCS parameters, as bars or lines.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

#include "decode/telemetry_store.h"

namespace tarvik {

class ParameterChart : public QWidget {
  Q_OBJECT
 public:
  /// `caption(i)` gives the caption of selector i (the legend texts).
  ParameterChart(const TelemetryStore& store, std::function<QString(int)> caption, QWidget* parent = nullptr);
  ~ParameterChart() override;

  /// One series: parameter `index` over records 1..count of its table.
  void ChartParameter(int index);
  /// Three series of ADCS parameters in fixed colours.
  void ChartTriple(int first, int second, int third);
  /// Bars when `bars`, else lines; holds for every later chart.
  void setBarChart(bool bars);
  bool isBarChart() const;

 signals:
  /// The user clicked the category of record `position` (1-based).
  void recordClicked(int position);

 private:
  struct Impl;
  Impl* d_;
};

}  // namespace tarvik
