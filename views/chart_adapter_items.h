// What the files of the chart adapter share: the plot items it owns and the colours of the
// bounds. Only those files include it.
#pragma once

#include <array>

#include <qcustomplot.h>
#include <QColor>

#include "views/chart_adapter.h"

namespace tarvik {

// Bars and points beyond a red bound, and the bound lines.
inline const QColor kAlarmRed(215, 25, 25);
inline const QColor kAmber(240, 165, 0);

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

}  // namespace tarvik
