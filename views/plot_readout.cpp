/*
 * Draws a hover readout on a QCustomPlot. The constructor adds a layer above the legend and puts
 * two hidden items on it: a dashed straight line and a bordered text box, both owned by the plot.
 * Show places both items at a key and repaints only that layer. Hide hides them again.
 */
#include "views/plot_readout.h"

#include <algorithm>

#include <qcustomplot.h>

namespace tarvik {

namespace {
constexpr const char* kLayer = "readout";
constexpr int kPadding = 4;  // between the text and its border (pixels)
}  // namespace

PlotReadout::PlotReadout(QCustomPlot* plot) : plot_(plot) {
  // Placed directly above the legend layer, so both items are drawn over the legend.
  plot->addLayer(kLayer, plot->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
  layer_ = plot->layer(kLayer);
  // Buffered mode gives the layer its own paint buffer, so the layer_->replot() calls below
  // repaint it without redrawing the graphs.
  layer_->setMode(QCPLayer::lmBuffered);
  crosshair_ = new QCPItemStraightLine(plot);
  crosshair_->setLayer(layer_);
  crosshair_->setPen(QPen(QColor(60, 60, 60, 160), 1, Qt::DashLine));
  crosshair_->setSelectable(false);
  crosshair_->setVisible(false);
  box_ = new QCPItemText(plot);
  box_->setLayer(layer_);
  box_->position->setType(QCPItemPosition::ptAbsolute);
  box_->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  box_->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
  box_->setPadding(QMargins(kPadding, 1, kPadding, 1));
  box_->setBrush(QColor(255, 255, 240, 235));
  box_->setPen(QPen(QColor(120, 120, 120)));
  box_->setSelectable(false);
  box_->setVisible(false);
}

void PlotReadout::Show(double key, const QString& text, int top) {
  // Two points at the same key but different values make the endless straight line vertical.
  crosshair_->point1->setCoords(key, 0);
  crosshair_->point2->setCoords(key, 1);
  crosshair_->setVisible(true);
  box_->setFont(plot_->xAxis->tickLabelFont());
  box_->setText(text);
  const QRect area = plot_->axisRect()->rect();
  const QFontMetrics metrics(box_->font());
  // The large rectangle lets multi-line text be measured by its widest line. Both paddings and 2
  // pixels for the border are added to that width.
  const int width =
      metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text).width() + 2 * kPadding + 2;
  const double x = plot_->xAxis->coordToPixel(key);
  // In the left half the box goes 4 pixels right of the line, otherwise 4 pixels left of it. For
  // example, with an area of 0..800, a width of 120 and x = 700, left = 576.
  double left = x < area.center().x() ? x + 4 : x - 4 - width;
  left = std::max<double>(area.left() + 1, std::min<double>(left, area.right() - width));
  box_->position->setCoords(left, area.top() + top);
  box_->setVisible(true);
  layer_->replot();
}

void PlotReadout::Hide() {
  // Both items are already hidden, so the layer repaint is skipped.
  if (!crosshair_->visible() && !box_->visible()) return;
  crosshair_->setVisible(false);
  box_->setVisible(false);
  layer_->replot();
}

bool PlotReadout::visible() const { return box_->visible(); }

QString PlotReadout::text() const { return box_->visible() ? box_->text() : QString(); }

}  // namespace tarvik
