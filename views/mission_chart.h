// The chart of the Mission view: one parameter (or an X/Y/Z triple) over the whole mission
// archive on a UTC time axis. Where the range on show holds more frames than the plot has
// pixels, each pixel column is one bucket of the archive (Archive::Buckets) drawn as a min/max
// band with the mean; where it holds fewer, every frame is a point (Archive::ForEachPoint).
// The wheel zooms and a drag pans the time axis, and each change asks the archive again for
// the range on show, so the detail follows the zoom.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "archive/archive.h"
#include "views/chart_adapter.h"

class QCustomPlot;

namespace tarvik {

class MissionChart : public QWidget {
  Q_OBJECT
 public:
  /// The shortest range (seconds) the wheel zooms in to.
  static constexpr double kShortestRange = 20.0;
  /// A point or bucket this close to the mouse (pixels) is the one the readout names.
  static constexpr double kHoverPixels = 8.0;

  explicit MissionChart(QWidget* parent = nullptr);
  ~MissionChart() override;

  /// Charts `archive` (not owned; nullptr: nothing). The range on show becomes the whole
  /// archive.
  void SetArchive(Archive* archive);
  /// The parameters charted: one, or the three of an X/Y/Z group (all of one frame kind).
  /// The range on show stays.
  void SetParameters(std::vector<int> parameters);
  const std::vector<int>& parameters() const { return parameters_; }
  /// The charted parameter's bounds, drawn as the record chart draws them (dashed red and amber
  /// lines, points beyond a red bound in red). Kept until set again.
  void SetBounds(const ValueBounds& bounds);
  const ValueBounds& bounds() const { return bounds_; }

  /// The archive changed (frames were added): its extent and the data on show are read again.
  void Reload();

  /// The first and the last second of the archive's dated frames; nothing when it has none.
  std::optional<TimeRange> extent() const { return extent_; }
  /// Shows the whole archive (the double-click action).
  void ShowWholeArchive();
  /// Shows UTC seconds from..to (kept within the archive, at least kShortestRange), as a wheel
  /// zoom or a drag would.
  void ShowRange(double from, double to);
  /// Zooms about the middle of the range on show by `factor` (below 1: in), as the wheel does.
  void Zoom(double factor);
  double visibleFrom() const;
  double visibleTo() const;

  /// What the latest query gave: buckets (a band) or points, and how many.
  bool showsBand() const { return band_; }
  std::size_t bucketCount() const { return buckets_.buckets.size(); }
  std::size_t pointCount() const { return pointTimes_.size(); }
  /// Frames in the range on show.
  std::size_t framesOnShow() const { return framesOnShow_; }
  /// The buckets of the band on show (empty while points are shown).
  const BucketSeries& buckets() const { return buckets_; }
  /// The points on show: time and frame of each, and the value of series `series` (0-based).
  const std::vector<std::int64_t>& pointTimes() const { return pointTimes_; }
  const std::vector<FrameId>& pointFrames() const { return pointFrames_; }
  double pointValue(std::size_t point, std::size_t series) const {
    return pointValues_[point * parameters_.size() + series];
  }
  /// Points drawn red (beyond a red bound).
  int alarmPointCount() const { return alarmPoints_; }
  /// Bounds drawn, red low to red high, those that are set.
  std::vector<ChartAdapter::BoundLine> drawnBoundLines() const;
  /// The archive failure of the latest query, empty when it went well.
  QString queryError() const { return queryError_; }

  /// Shows the readout of what lies under `point` (plot widget coordinates), as the mouse does;
  /// false (and no readout) where nothing lies within kHoverPixels.
  bool HoverAt(QPoint point);
  /// The readout on show, empty when none is: time, value(s), stations.
  QString readoutText() const { return readout_; }
  /// The buckets with frames (band) or the points on show: what the readout can name.
  std::size_t itemCount() const;
  /// The plot-widget point of item `i` (0 to itemCount() - 1): its bucket's mean or its value,
  /// of the first series.
  QPoint ItemPoint(std::size_t i) const;

  /// Lays out, queries the archive when the range changed, and paints into the widget's buffer.
  void paintNow();
  /// The plot widget (for events and pictures).
  QWidget* plotWidget() const;

 signals:
  /// The range on show changed (and its data was read anew).
  void rangeChanged(double from, double to);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Plot;
  void Query();
  void FillBand();
  void FillPoints();
  void RescaleValues();
  void ClampRange();
  void ShowReadout(std::size_t item, double key);
  void HideReadout();
  QString ValueText(std::size_t series, double value) const;
  QString StationsOfRange(std::int64_t from, std::int64_t to);
  QString StationsOfFrame(FrameId frame);
  void UpdateModeNote();
  void UpdateAccessibleText();
  int AxisPixels() const;

  std::unique_ptr<Plot> plot_;
  Archive* archive_ = nullptr;
  std::vector<int> parameters_;
  ValueBounds bounds_;
  std::optional<TimeRange> extent_;
  bool queryDirty_ = true;
  bool inClamp_ = false;
  double queriedFrom_ = 0;
  double queriedTo_ = 0;
  int queriedPixels_ = 0;

  bool band_ = false;
  BucketSeries buckets_;
  std::vector<std::int64_t> pointTimes_;
  std::vector<FrameId> pointFrames_;
  std::vector<double> pointValues_;
  std::size_t framesOnShow_ = 0;
  int alarmPoints_ = 0;
  QString queryError_;

  QString readout_;
  std::optional<std::size_t> hovered_;
};

/// A span of seconds as "8 h 46 min", "9 min 30 s", "45 s" (the two largest units).
QString DurationText(std::int64_t seconds);

/// "2026-03-01 10:15:00" of UTC seconds.
QString UtcTimeText(std::int64_t seconds);

}  // namespace tarvik
