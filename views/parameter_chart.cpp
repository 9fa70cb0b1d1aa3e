// Placeholder until the chart lands: keeps the window's calls linking.
#include "views/parameter_chart.h"

namespace tarvik {

struct ParameterChart::Impl {
  bool bars = true;
};

ParameterChart::ParameterChart(const TelemetryStore&, std::function<QString(int)>, QWidget* parent)
    : QWidget(parent), d_(new Impl) {}
ParameterChart::~ParameterChart() { delete d_; }
void ParameterChart::ChartParameter(int) {}
void ParameterChart::ChartTriple(int, int, int) {}
void ParameterChart::setBarChart(bool bars) { d_->bars = bars; }
bool ParameterChart::isBarChart() const { return d_->bars; }

}  // namespace tarvik
