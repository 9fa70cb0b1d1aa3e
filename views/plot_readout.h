// The readout of a plot under the mouse: a dashed crosshair at a key and a box of text beside
// it, at the top of the plot area, on a layer of their own that is repainted alone as the mouse
// moves. The record chart's adapter draws the same; the Mission chart uses this one.
#pragma once

#include <QString>

class QCustomPlot;
class QCPItemStraightLine;
class QCPItemText;
class QCPLayer;

namespace tarvik {

class PlotReadout {
 public:
  /// Adds the layer and the items to `plot` (which owns them).
  explicit PlotReadout(QCustomPlot* plot);

  /// Shows `text` beside a crosshair at `key`, on the side with more room, `top` pixels below
  /// the top of the plot area, never past its edges.
  void Show(double key, const QString& text, int top = 1);
  void Hide();
  bool visible() const;
  QString text() const;

 private:
  QCustomPlot* plot_;
  QCPLayer* layer_ = nullptr;
  QCPItemStraightLine* crosshair_ = nullptr;
  QCPItemText* box_ = nullptr;
};

}  // namespace tarvik
