/*
 * Turns mouse activity over the plot into row picks. A crosshair and a text readout, on a buffered
 * layer of their own, follow the row under the pointer. A short left click reports the row, and a
 * double click shows all rows. rowAt maps a pixel to a row number, or 0 for none, and both
 * hovering and clicking go through it. hoveredRow_ holds the row on show, hoveredRowChanged fires
 * only when it changes, and SetUpReadout must run before the mouse handlers or the event filter
 * touch the readout items.
 */
#include "views/chart_adapter.h"

#include <algorithm>
#include <cmath>

#include <qcustomplot.h>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>

#include "views/chart_adapter_items.h"
#include "views/rx_time_axis.h"

namespace tarvik {

namespace {

// A pointer this close to a row's place on the time axis (pixels) always points at it.
constexpr double kPickPixels = 6.0;
constexpr const char* kReadoutLayer = "readout";
// Space between the readout's text and its border (pixels).
constexpr int kReadoutPadding = 4;

}  // namespace

void ChartAdapter::SetUpReadout() {
  // Crosshair and readout live on a layer of their own, repainted alone as the mouse moves.
  plot_->addLayer(kReadoutLayer, plot_->layer("legend"), QCustomPlot::limAbove);
  items_->readoutLayer = plot_->layer(kReadoutLayer);
  // Being buffered, the layer can be repainted alone with its own replot(), leaving the other
  // layers untouched as the pointer moves.
  items_->readoutLayer->setMode(QCPLayer::lmBuffered);
  items_->crosshair = new QCPItemStraightLine(plot_);
  items_->crosshair->setLayer(items_->readoutLayer);
  items_->crosshair->setPen(QPen(QColor(60, 60, 60, 160), 1, Qt::DashLine));
  items_->crosshair->setSelectable(false);
  items_->crosshair->setVisible(false);
  items_->readout = new QCPItemText(plot_);
  items_->readout->setLayer(items_->readoutLayer);
  // The readout takes absolute pixel positions, which ShowReadout sets from the axis rect.
  items_->readout->position->setType(QCPItemPosition::ptAbsolute);
  items_->readout->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
  items_->readout->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
  items_->readout->setPadding(QMargins(kReadoutPadding, 1, kReadoutPadding, 1));
  items_->readout->setBrush(QColor(255, 255, 240, 235));
  items_->readout->setPen(QPen(QColor(120, 120, 120)));
  items_->readout->setSelectable(false);
  items_->readout->setVisible(false);
}

void ChartAdapter::ConnectMouse() {
  connect(plot_, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
    pressPos_ = e->position().toPoint();
  });
  connect(plot_, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
    const bool click =
        pressed_ && e->button() == Qt::LeftButton && (e->position().toPoint() - pressPos_).manhattanLength() <= 3;
    pressed_ = false;
    if (!click) return;
    if (const int row = rowAt(e->position().toPoint()); row > 0) emit rowClicked(row);
  });
  connect(plot_, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent*) {
    pressed_ = false;  // the release that follows is no click
    showAllRows();
  });
  connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
    const int row = rowAt(e->position().toPoint());
    // Row 0 means no row. While the left button is held, the readout is placed anew even for the
    // same row.
    if (row == 0)
      HideReadout();
    else if (row != hoveredRow_ || (e->buttons() & Qt::LeftButton))
      ShowReadout(row);
  });
}

void ChartAdapter::setReadoutSource(std::function<QString(int row)> source) { readoutSource_ = std::move(source); }

QString ChartAdapter::readoutText() const { return items_->readout->visible() ? items_->readout->text() : QString(); }

void ChartAdapter::ShowReadout(int row) {
  const bool changed = row != hoveredRow_;
  hoveredRow_ = row;
  const double key = rowKey(row);
  // Points at (key, 0) and (key, 1) make a vertical line at the row's key.
  items_->crosshair->point1->setCoords(key, 0);
  items_->crosshair->point2->setCoords(key, 1);
  items_->crosshair->setVisible(true);
  const QString text = readoutSource_ ? readoutSource_(row) : QStringLiteral("#%1").arg(row);
  items_->readout->setText(text);
  // The readout stands at the top of the plot area beside the crosshair, on the side with more
  // room, and never reaches past the plot area.
  const QRect area = plot_->axisRect()->rect();
  const QFontMetrics metrics(items_->readout->font());
  // The text is measured in a large box so its line breaks count, plus padding on both sides and
  // the border.
  const int width = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text).width() +
                    2 * kReadoutPadding + 2;
  const double x = plot_->xAxis->coordToPixel(key);
  const bool rightOfCrosshair = x < area.center().x();
  double left = rightOfCrosshair ? x + 4 : x - 4 - width;
  // Clamps the readout into the area. With an area from 50 to 450, a 400-pixel readout to the
  // right of x = 100 would start at 104 and is moved to 51.
  left = std::max<double>(area.left() + 1, std::min<double>(left, area.right() - width));
  items_->readout->position->setCoords(left, area.top() + 1);
  items_->readout->setVisible(true);
  // Only the readout layer is repainted.
  items_->readoutLayer->replot();
  if (changed) emit hoveredRowChanged(row);
}

void ChartAdapter::HideReadout() {
  // With nothing to hide, it returns without a repaint or a signal.
  if (hoveredRow_ == 0 && !items_->readout->visible()) return;
  const bool changed = hoveredRow_ != 0;
  hoveredRow_ = 0;
  items_->crosshair->setVisible(false);
  items_->readout->setVisible(false);
  items_->readoutLayer->replot();
  if (changed) emit hoveredRowChanged(0);
}

bool ChartAdapter::eventFilter(QObject* watched, QEvent* event) {
  // Leaving the plot hides the readout; every event is still passed on unfiltered.
  if (watched == plot_ && event->type() == QEvent::Leave) HideReadout();
  if (watched == plot_ && event->type() == QEvent::FontChange) ApplyFonts();
  return QObject::eventFilter(watched, event);
}

QPoint ChartAdapter::rowPoint(int row) const {
  const QRect rect = plot_->axisRect()->rect();
  const double key = rowKey(row);
  // A row without a time, or outside 1 to rows, gives (-1, -1), a point outside any plot area.
  if (!std::isfinite(key)) return {-1, -1};
  return {static_cast<int>(std::lround(plot_->xAxis->coordToPixel(key))), rect.center().y()};
}

int ChartAdapter::rowAt(QPoint point) const {
  const int rows = data_.rows();
  if (rows == 0 || keys_.empty() || !plot_->axisRect()->rect().contains(point)) return 0;
  const double key = plot_->xAxis->pixelToCoord(point.x());
  // Category keys are row numbers, so the nearest one is taken: key 2.4 gives row 2 and 2.5 gives
  // row 3, clamped to 1 to rows.
  if (!timeAxis_) return std::clamp(static_cast<int>(std::floor(key + 0.5)), 1, rows);
  // The nearest row in time, unless the pointer stands in a gap between passes.
  auto next = std::lower_bound(keys_.begin(), keys_.end(), key);
  // Steps back when past the last key or when the earlier key is at least as close, so a tie goes
  // to the earlier time. prev may land on the last of several equal keys, so lower_bound moves to
  // the first of them.
  if (next == keys_.end() || (next != keys_.begin() && key - *std::prev(next) <= *next - key)) {
    next = std::prev(next);
    next = std::lower_bound(keys_.begin(), next, *next);  // the first row of that time
  }
  const double pixels = std::abs(plot_->xAxis->coordToPixel(*next) - point.x());
  // The reach is half the gap limit in pixels, or at least kPickPixels. A pointer in the middle of
  // a gap wider than kGapSpacings spacings then picks no row.
  const double reach = std::max(kPickPixels, SpacingPixels() * kGapSpacings / 2);
  if (pixels > reach) return 0;
  // keys_ and order_ run in parallel, so the key's index gives the row number.
  return order_[static_cast<std::size_t>(next - keys_.begin())];
}

}  // namespace tarvik
