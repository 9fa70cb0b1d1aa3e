// The parameter chart on the offscreen platform: category label spacing, row labels, single and
// three-series charts with the bar/line switch, empty tables, the readout, clicks, zoom, the
// picture of dense bars, and the chart inside the main window.
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "decode/text_forms.h"
#include "tools/capture_generator.h"
#include "views/chart_adapter.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"
#include "views/rx_time_axis.h"

using tarvik::ChartAdapter;
using tarvik::ChartKind;
using tarvik::FrameType;
using tarvik::ParameterChart;
using tarvik::TelemetryStore;

namespace {

// The caption is a byte view with no terminator, so its size is passed explicitly. Latin-1 maps
// each byte to one character.
QString CaptionOf(int i) {
  const auto c = tarvik::Parameter(i).caption;
  return QString::fromLatin1(c.data(), static_cast<qsizetype>(c.size()));
}

// Appends one record of `type` whose every value is `value(slot)`.
void AddRecord(TelemetryStore& store, FrameType type, const std::string& rxTime,
               const std::function<double(int slot)>& value) {
  // When NewRecord gives no slot, QVERIFY marks the test failed and returns from this helper only,
  // leaving the caller to go on.
  auto slot = store.NewRecord(type, tarvik::RxTime(rxTime));
  QVERIFY(slot.has_value());
  for (std::size_t s = 0; s < slot->values.size(); ++s) slot->values[s] = value(static_cast<int>(s));
}

// Record r comes 10 × (r − 1) seconds after 10:00:00 on 1 March. Record 7: 60 s, so "2026-03-01
// 10:01:00"; record 123: 1220 s, so "10:20:20".
std::string TimeOf(int record) {
  const int seconds = 10 * (record - 1);
  return QStringLiteral("2026-03-01 %1:%2:%3")
      .arg(10 + seconds / 3600, 2, 10, QChar('0'))
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'))
      .toStdString();
}

// `count` records of `type`; slot s of record r holds r * 100 + s (slot 9 of ADCS: r % 7 - 3).
void Fill(TelemetryStore& store, FrameType type, int count) {
  // Records are numbered from 1, so that record r's value and time line up with the chart's
  // 1-based rows.
  for (int r = 1; r <= count; ++r) AddRecord(store, type, TimeOf(r), [r](int s) { return r * 100.0 + s; });
}

// A chart of the window's chart size, shown on the offscreen screen and laid out.
struct ShownChart {
  TelemetryStore& store;
  ParameterChart chart;
  // The size is set and the widget shown so that layout and plot geometry exist before rowPoint,
  // rowAt and the grabs are used.
  explicit ShownChart(TelemetryStore& s) : store(s), chart(s) {
    chart.resize(681, 289);
    chart.show();
  }
  ChartAdapter& a() const { return chart.adapter(); }
  QWidget* plot() const { return chart.adapter().widget(); }
};

// Two passes of `each` EPS type 0 records 10 s apart, the second a day after the first, with
// `untimed` records between them whose reception time is no time. Slot 3 of record r is r.
void FillTwoPasses(TelemetryStore& store, int each, int untimed) {
  // Within a pass the records are 10 s apart: i = 7 gives 10:01:10. The first pass writes the time
  // with a space, the second in the "T…Z" form, so both spellings are covered. Untimed records
  // alternate an hour of 25 (even i) with an empty string (odd i).
  int r = 0;
  // The outer lambda captures r by reference and increments it. The value lambda then copies r, so
  // slot 3 of each record holds that record's own 1-based number.
  const auto add = [&](const std::string& t) {
    ++r;
    AddRecord(store, FrameType::EpsType0, t, [r](int s) { return s == 3 ? r : 1.0; });
  };
  for (int i = 0; i < each; ++i)
    add(QStringLiteral("2026-03-01 10:%1:%2")
            .arg(i / 6, 2, 10, QChar('0'))
            .arg(i % 6 * 10, 2, 10, QChar('0'))
            .toStdString());
  for (int i = 0; i < untimed; ++i) add(i % 2 ? "" : "2026-03-01 25:00:00");
  for (int i = 0; i < each; ++i)
    add(QStringLiteral("2026-03-02T10:%1:%2Z")
            .arg(i / 6, 2, 10, QChar('0'))
            .arg(i % 6 * 10, 2, 10, QChar('0'))
            .toStdString());
}

constexpr double kMarch1At10 = 1772359200;  // 2026-03-01 10:00:00 UTC

// Whether the chart's bars are narrower than a pixel.
bool Dense(ChartAdapter& a) { return a.chartKind() == ChartKind::Bars && a.rowCount() > a.widget()->width(); }

// The label step by the number of rows, for the step itself and for a chart of that many records.
void AddLabelStepRows() {
  // The expected steps match rows / 40 rounded half to even, with 0 up to 40 rows. 60 → 1.5 → 2;
  // 100 → 2.5 → 2; 140 → 3.5 → 4; 139 → 3.475 → 3; 141 → 3.525 → 4; 8000 → 200.
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("step");  // 0: the chart spaces its labels itself
  QTest::newRow("0") << 0 << 0;
  QTest::newRow("1") << 1 << 0;
  QTest::newRow("40") << 40 << 0;
  QTest::newRow("41") << 41 << 1;
  QTest::newRow("59") << 59 << 1;
  QTest::newRow("60 half to even 2") << 60 << 2;
  QTest::newRow("100 half to even 2") << 100 << 2;
  QTest::newRow("140 half to even 4") << 140 << 4;
  QTest::newRow("180 half to even 4") << 180 << 4;
  QTest::newRow("220 half to even 6") << 220 << 6;
  QTest::newRow("139 below half") << 139 << 3;
  QTest::newRow("141 above half") << 141 << 4;
  QTest::newRow("8000") << 8000 << 200;
}

void SendMove(QWidget* w, QPoint p) {
  // A move with no button held, as when hovering. sendEvent delivers it at once, so the state can
  // be checked on the next line.
  QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void SendWheel(QWidget* w, QPoint p, int steps) {
  // 120 angle units are one wheel notch, so `steps` notches; the positive values used here zoom
  // in. The event goes straight to the widget at local point p.
  QWheelEvent e(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

}  // namespace

// dir_ holds the capture files written by the main-window tests and is removed together with the
// test object.
class ChartTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  // ---- label spacing and row labels -------------------------------------------------------
  void labelStepByRows_data() { AddLabelStepRows(); }
  void labelStepByRows() {
    QFETCH(int, rows);
    QFETCH(int, step);
    QCOMPARE(tarvik::CategoryLabelStep(rows), step);
  }

  void chartTakesTheLabelStepOfItsTable_data() { AddLabelStepRows(); }
  // The step must depend only on the record count. Both frame types are filled to the same count,
  // and a single EPS chart and an ADCS triple must give the same step.
  void chartTakesTheLabelStepOfItsTable() {
    QFETCH(int, rows);
    QFETCH(int, step);
    TelemetryStore store;
    Fill(store, FrameType::Adcs, rows);
    Fill(store, FrameType::EpsType0, rows);
    ParameterChart chart(store);
    chart.ChartParameter(5);
    QCOMPARE(chart.adapter().rowCount(), rows);
    QCOMPARE(chart.adapter().categoryLabelStep(), step);
    chart.ChartTriple(126, 127, 128);
    QCOMPARE(chart.adapter().rowCount(), rows);
    QCOMPARE(chart.adapter().categoryLabelStep(), step);
  }

  // The label is everything after the first 11 characters (date and space). Eleven or fewer
  // characters give an empty label, and a cut-off time keeps only what is there. CR and LF each
  // become U+00A6.
  void rowLabelsFromReceptionTimes_data() {
    QTest::addColumn<QString>("rxTime");
    QTest::addColumn<QString>("label");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("11 characters") << "2026-03-01 "
                                   << "";
    QTest::newRow("5 characters") << "10:15"
                                  << "";
    QTest::newRow("12 characters") << "2026-03-01 1"
                                   << "1";
    QTest::newRow("16 characters") << "2026-03-01 10:15"
                                   << "10:15";
    QTest::newRow("18 characters") << "2026-03-01 10:15:0"
                                   << "10:15:0";
    QTest::newRow("19 characters") << "2026-03-01 10:15:07"
                                   << "10:15:07";
    // A label is one line: CR and LF of a forged timestamp frame show as the broken bar.
    QTest::newRow("CR and LF") << "2026-03-01 10:\r\n:07" << QString::fromLatin1("10:\xA6\xA6:07");
  }
  void rowLabelsFromReceptionTimes() {
    QFETCH(QString, rxTime);
    QFETCH(QString, label);
    const std::string bytes = rxTime.toStdString();
    // ReceivedTime is built from the raw bytes, as a capture would deliver them.
    QCOMPARE(tarvik::RowLabelText(tarvik::ReceivedTime(bytes)), label);
    // On the chart: the odd record stands between two full ones.
    TelemetryStore store;
    // The odd time sits between two valid ones, making it row 2. The neighbours' labels show that
    // it does not shift them.
    for (const QString& t : {QString("2026-03-01 09:00:00"), rxTime, QString("2026-03-01 09:00:20")})
      AddRecord(store, FrameType::EpsType1, t.toStdString(), [](int s) { return s; });
    ParameterChart chart(store);
    chart.ChartParameter(40);
    QCOMPARE(chart.adapter().rowCount(), 3);
    QCOMPARE(chart.adapter().rowLabel(1), QString("09:00:00"));
    QCOMPARE(chart.adapter().rowLabel(2), label);
    QCOMPARE(chart.adapter().rowLabel(3), QString("09:00:20"));
  }

  // ---- time axis -------------------------------------------------------------------------------
  void medianSpacing_data() {
    // Zero gaps are dropped before the median is taken. {0,0,0,4,4,8} leaves gaps 4 and 4, so 4.
    // {0,1,4,10,20} has gaps 1, 3, 6, 10, and the lower middle of this even count is 3.
    // {0,10,20,86400,…} has gaps 10, 10, 86380, 10, 10, so 10.
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<double>("median");
    QTest::newRow("none") << QList<double>{} << 0.0;
    QTest::newRow("one") << QList<double>{5} << 0.0;
    QTest::newRow("all the same") << QList<double>{5, 5, 5} << 0.0;
    QTest::newRow("even") << QList<double>{0, 10, 20, 30} << 10.0;
    QTest::newRow("a day's gap counts once") << QList<double>{0, 10, 20, 86400, 86410, 86420} << 10.0;
    QTest::newRow("repeated times are no spacing") << QList<double>{0, 0, 0, 4, 4, 8} << 4.0;
    QTest::newRow("lower middle of an even count") << QList<double>{0, 1, 4, 10, 20} << 3.0;
  }
  void medianSpacing() {
    QFETCH(QList<double>, times);
    QFETCH(double, median);
    QCOMPARE(tarvik::MedianSpacing(std::vector<double>(times.begin(), times.end())), median);
  }

  // Two passes a day apart with records in between whose reception time is no time.
  void timeAxisPlacesRecordsByTime_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<int>("untimed");
    QTest::newRow("lines, 3 without a time") << false << 3;
    QTest::newRow("bars, 1 without a time") << true << 1;
    QTest::newRow("lines, all timed") << false << 0;
  }
  void timeAxisPlacesRecordsByTime() {
    QFETCH(bool, bars);
    QFETCH(int, untimed);
    TelemetryStore store;
    // Records 1 to 60 are day one and the next `untimed` have no time. Day two starts at record 61
    // + untimed, and the row count is 120 + untimed.
    FillTwoPasses(store, 60, untimed);
    ShownChart c(store);
    c.chart.setBarChart(bars);
    c.chart.ChartParameter(3);
    QSignalSpy switched(&c.chart, &ParameterChart::timeAxisChanged);
    c.chart.setTimeAxis(true);
    QCOMPARE(switched.count(), 1);
    QVERIFY(c.chart.timeAxisBox()->isChecked());
    ChartAdapter& a = c.a();
    QVERIFY(a.timeAxis());
    QCOMPARE(a.rowCount(), 120 + untimed);
    // Record 1 is exactly 10:00:00 UTC and record 2 is 10 s later, so the key spacing equals the
    // 10 s step.
    QCOMPARE(a.rowKey(1), kMarch1At10);
    QCOMPARE(a.rowKey(2), kMarch1At10 + 10);
    QCOMPARE(a.rowKey(61 + untimed), kMarch1At10 + 86400);
    QCOMPARE(a.keySpacing(), 10.0);
    QCOMPARE(a.rowsWithoutTime(), untimed);
    // A record with no time keeps its row, but its key is NaN, so it has no place on the time
    // axis.
    if (untimed > 0) QVERIFY(std::isnan(a.rowKey(61)));
    // The note uses the singular only for exactly one record; with none there is no note.
    QCOMPARE(a.legendNote(), untimed == 0 ? QString()
                             : untimed == 1
                                 ? QString("1 record without a reception time left out")
                                 : QStringLiteral("%1 records without a reception time left out").arg(untimed));
    // No line across the day between the passes.
    QCOMPARE(a.lineRuns(1), bars ? 0 : 2);
    // All records on show: labels by the hour with the dates of both days.
    QCOMPARE(a.visibleFrom(), kMarch1At10 - 5);
    // The full view reaches half a spacing past each end: day two's last key is 59 × 10 = 590 s
    // after its first, plus 5 s.
    QCOMPARE(a.visibleTo(), kMarch1At10 + 86400 + 590 + 5);
    // Each tick label is HH:MM, and some carry the date on a second line. The whole view must show
    // both dates.
    QStringList labels = a.keyTickLabels();
    QVERIFY2(labels.join('|').contains("2026-03-01") && labels.join('|').contains("2026-03-02"),
             qPrintable(labels.join('|')));
    for (const QString& label : labels)
      QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d(\n\\d{4}-\\d\\d-\\d\\d)?$").match(label).hasMatch(),
               qPrintable(label));
    // A pointer in the gap points at no record.
    const QPoint gap((a.rowPoint(60).x() + a.rowPoint(61 + untimed).x()) / 2, a.rowPoint(1).y());
    // The midpoint between the last point of day one and the first of day two is about half a day
    // from either one, so rowAt finds no record there.
    QCOMPARE(a.rowAt(gap), 0);
    // Within a pass: labels with seconds.
    a.showRows(kMarch1At10 + 100, kMarch1At10 + 200);
    // Narrowed to 100 s (10:01:40 to 10:03:20), the ticks must show seconds and stay on 1 March.
    labels = a.keyTickLabels();
    QVERIFY(labels.size() >= 3);
    for (const QString& label : labels)
      QVERIFY2(QRegularExpression("^10:0\\d:\\d\\d(\n2026-03-01)?$").match(label).hasMatch(), qPrintable(label));
    // Back to the record axis: every record a category again.
    c.chart.timeAxisBox()->click();
    QVERIFY(!c.chart.isTimeAxis());
    QCOMPARE(switched.count(), 2);
    // Back on the record axis, keys are 1-based record numbers again, rows without a time
    // included. The view ends half a record past the last row: 120 + untimed + 0.5.
    QCOMPARE(a.rowKey(61), 61.0);
    QCOMPARE(a.legendNote(), QString());
    QCOMPARE(a.lineRuns(1), bars ? 0 : 1);
    QCOMPARE(a.visibleTo(), 120.5 + untimed);
  }

  // Readout, click, wheel zoom, drag and double-click on both axes.
  void pointingOnBothAxes_data() {
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<bool>("bars");
    QTest::newRow("records, bars") << false << true;
    QTest::newRow("time, bars") << true << true;
    QTest::newRow("time, lines") << true << false;
  }
  void pointingOnBothAxes() {
    QFETCH(bool, timeAxis);
    QFETCH(bool, bars);
    TelemetryStore store;
    FillTwoPasses(store, 60, 2);
    ShownChart c(store);
    // Axis and chart type are both set before the parameter is charted, so the first chart already
    // has both.
    c.chart.setTimeAxis(timeAxis);
    c.chart.setBarChart(bars);
    c.chart.ChartParameter(3);
    ChartAdapter& a = c.a();
    a.paintNow();
    // The full view is saved so that the double-click further down can be checked against it
    // exactly.
    const double from = a.visibleFrom();
    const double to = a.visibleTo();
    // Zoom in around record 30, three wheel steps.
    SendWheel(c.plot(), a.rowPoint(30), 3);
    // Three notches must cut the span by more than a tenth and keep record 30 inside it, the zoom
    // centring on the pointer.
    QVERIFY(a.visibleTo() - a.visibleFrom() < 0.9 * (to - from));
    QVERIFY(a.visibleFrom() < a.rowKey(30) && a.rowKey(30) < a.visibleTo());
    // 180 more notches hit the floor: never narrower than three key spacings, that is 30 s on the
    // time axis or 3 records on the record axis.
    for (int i = 0; i < 60; ++i) SendWheel(c.plot(), a.rowPoint(30), 3);
    QVERIFY(a.visibleTo() - a.visibleFrom() >= 3 * a.keySpacing() - 1e-6);  // never closer than three records
    // Showing records 20 to 40 spreads the points out, so that rowAt at records 25 and 31 is
    // clear-cut.
    a.showRows(a.rowKey(20), a.rowKey(40));
    a.paintNow();
    // Record 25 is i = 24 of day one: 24 / 6 = 4 minutes and 0 s, so its readout starts "#25
    // 2026-03-01 10:04:00".
    for (const int record : {25, 31}) {
      const QPoint at = a.rowPoint(record);
      QCOMPARE(a.rowAt(at), record);
      SendMove(c.plot(), at);
      QCOMPARE(a.hoveredRow(), record);
      QCOMPARE(a.readoutText(), c.chart.ReadoutText(record));
      QVERIFY(a.readoutText().startsWith(QStringLiteral("#%1  2026-03-01 10:0").arg(record)));
      // A fresh spy for each record, so each click is counted on its own.
      QSignalSpy clicks(&c.chart, &ParameterChart::recordClicked);
      QTest::mouseClick(c.plot(), Qt::LeftButton, Qt::NoModifier, at);
      QCOMPARE(clicks.count(), 1);
      QCOMPARE(clicks.at(0).at(0).toInt(), record);
    }
    // A drag to the left brings later records into view and is no click.
    const double width = a.visibleTo() - a.visibleFrom();
    const double before = a.visibleFrom();
    QSignalSpy clicks(&c.chart, &ParameterChart::recordClicked);
    // Pressing at record 35 and releasing at 28 moves seven records to the left. The move in
    // between carries the held left button, which makes it a drag.
    const QPoint press = a.rowPoint(35);
    const QPoint release = a.rowPoint(28);
    QTest::mousePress(c.plot(), Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, QPointF(release), QPointF(c.plot()->mapToGlobal(release)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c.plot(), &move);
    QTest::mouseRelease(c.plot(), Qt::LeftButton, Qt::NoModifier, release);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(a.visibleFrom() > before);
    // A pan moves the view without zooming, so the span stays the same to within a millionth.
    QVERIFY(qAbs(a.visibleTo() - a.visibleFrom() - width) < 1e-6 * width);
    // Double-click: everything again; the wheel never goes beyond it.
    QTest::mouseDClick(c.plot(), Qt::LeftButton, Qt::NoModifier, a.rowPoint(30));
    // A double-click restores exactly the span saved before any zooming.
    QCOMPARE(a.visibleFrom(), from);
    QCOMPARE(a.visibleTo(), to);
    // Zooming out stops at the full view.
    for (int i = 0; i < 10; ++i) SendWheel(c.plot(), a.rowPoint(30), -3);
    QCOMPARE(a.visibleFrom(), from);
    QCOMPARE(a.visibleTo(), to);
  }

  // The picture: between the passes no pixel of the series' colour.
  void timeAxisShowsTheGapBetweenPasses_data() {
    QTest::addColumn<bool>("bars");
    QTest::newRow("bars") << true;
    QTest::newRow("lines") << false;
  }
  void timeAxisShowsTheGapBetweenPasses() {
    QFETCH(bool, bars);
    TelemetryStore store;
    FillTwoPasses(store, 60, 0);
    ShownChart c(store);
    c.chart.setBarChart(bars);
    c.chart.setTimeAxis(true);
    c.chart.ChartParameter(3);
    const QImage image = c.a().grabPixmap().toImage();
    // The series' blue, also where a line's edge is blended with the white background.
    const auto seriesBlue = [](QRgb p) { return qBlue(p) - qRed(p) > 60 && qBlue(p) - qGreen(p) > 20; };
    // x of the last record of day one and of the first of day two. The day between them takes up
    // most of the plot width, hence more than 400 pixels apart.
    const int firstEnd = c.a().rowPoint(60).x();
    const int secondStart = c.a().rowPoint(61).x();
    QVERIFY(secondStart - firstEnd > 400);
    int inPasses = 0;
    int inGap = 0;
    for (int x = 0; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y) {
        if (!seriesBlue(image.pixel(x, y))) continue;
        // A margin of 3 pixels either side keeps the drawing of those two end records out of the
        // gap count.
        if (x > firstEnd + 3 && x < secondStart - 3)
          ++inGap;
        else
          ++inPasses;
      }
    // More than 100 blue pixels in the passes show that the series was drawn, so that a zero count
    // in the gap means something.
    QVERIFY2(inPasses > 100, qPrintable(QString::number(inPasses)));
    QCOMPARE(inGap, 0);
  }

  void timeAxisSwitchByKeyboardAndName() {
    TelemetryStore store;
    FillTwoPasses(store, 10, 0);
    ShownChart c(store);
    c.chart.ChartParameter(3);
    QCheckBox* box = c.chart.timeAxisBox();
    // The box must have an accessible name and description, take Tab focus and be visible; Space
    // then toggles the axis on and off.
    QCOMPARE(box->accessibleName(), QString("Time axis"));
    QVERIFY(!box->accessibleDescription().isEmpty());
    QVERIFY(box->focusPolicy() & Qt::TabFocus);
    QVERIFY(box->isVisible());
    // Over the chart's lower right corner, right of the plot area.
    QVERIFY(box->geometry().right() < c.chart.width() && box->geometry().bottom() < c.chart.height());
    // The box lies right of record 10's point, so it does not cover the plotted records.
    QVERIFY(box->geometry().left() > c.a().rowPoint(10).x());
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(c.chart.isTimeAxis());
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(!c.chart.isTimeAxis());
  }

  // ---- bounds ----------------------------------------------------------------------------------
  // Slot 3 of EPS type 0 record r is r * 100 + 3 (103 .. 2003 over 20 records); bounds red below
  // 300 and above 1800, amber below 500 and above 1500: records 1, 2, 18, 19, 20 are red.
  void boundsDrawnAsLinesAndRedMarks_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("redMarks");  // -1: bars narrower than a pixel, painted red per column
    QTest::newRow("bars") << true << false << 20 << 5;
    QTest::newRow("lines") << false << false << 20 << 5;
    QTest::newRow("bars on the time axis") << true << true << 20 << 5;
    QTest::newRow("dense bars") << true << false << 2000 << -1;
  }
  void boundsDrawnAsLinesAndRedMarks() {
    QFETCH(bool, bars);
    QFETCH(bool, timeAxis);
    QFETCH(int, records);
    QFETCH(int, redMarks);
    TelemetryStore store;
    // Slot 3 of record r is r × 100 + 3, so with 2000 records the values run from 103 to 200003.
    Fill(store, FrameType::EpsType0, records);
    ShownChart c(store);
    c.chart.setBarChart(bars);
    c.chart.setTimeAxis(timeAxis);
    c.chart.ChartParameter(3);
    ChartAdapter& a = c.a();
    const QImage before = a.grabPixmap().toImage();
    // Counts pixels of exactly the alarm colour, alpha ignored.
    const auto redPixels = [](const QImage& image) {
      int n = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          n += (image.pixel(x, y) & 0xffffff) == (ChartAdapter::AlarmColour().rgb() & 0xffffff);
      return n;
    };
    // Before any bounds are set, nothing is drawn in the alarm colour.
    QCOMPARE(redPixels(before), 0);
    // Scaling the bounds keeps a quarter of the records red. With 20: 103 and 203 are below 300,
    // and 1803 to 2003 are above 1800, so 5 records. With 2000 the scale is 100: 299 records are
    // below 30000 and 201 above 180000, so 500.
    const double scale = records / 20.0;  // the same share of records beyond the bounds
    // The argument order is red low, amber low, amber high, red high. That is why the first and
    // last lines are in the alarm colour and the middle two amber.
    c.chart.setBounds(300 * scale, 500 * scale, 1500 * scale, 1800 * scale);
    const auto lines = a.drawnBoundLines();
    QCOMPARE(lines.size(), std::size_t(4));
    const double values[] = {300 * scale, 500 * scale, 1500 * scale, 1800 * scale};
    for (std::size_t i = 0; i < 4; ++i) {
      QCOMPARE(lines[i].value, values[i]);
      QCOMPARE(lines[i].colour, i == 0 || i == 3 ? ChartAdapter::AlarmColour() : ChartAdapter::AmberColour());
      QCOMPARE(lines[i].style, Qt::DashLine);
    }
    // Each out-of-bounds value gets one mark. Dense bars get none and are painted red per pixel
    // column instead.
    QCOMPARE(a.alarmMarkCount(1), redMarks == -1 ? 0 : redMarks);
    QCOMPARE(a.drawnSeriesCount(), 1);
    const QImage after = a.grabPixmap().toImage();
    // Five red marks of at least 20 pixels each give more than 100 pixels. Dense columns only need
    // to pass 60.
    QVERIFY2(redPixels(after) > (redMarks == -1 ? 60 : 5 * 20), qPrintable(QString::number(redPixels(after))));
    // A record within the bounds keeps its colour: the middle record's bar.
    if (bars && redMarks != -1) {
      // The middle record, 10 of 20, holds 1003, inside all bounds, so its bar keeps the default
      // series colour.
      const int x = a.rowPoint(records / 2).x();
      int blue = 0;
      for (int y = 0; y < after.height(); ++y)
        blue += QColor(after.pixel(x, y)) == ChartAdapter::DefaultSeriesColour(1);
      QVERIFY2(blue > 20, qPrintable(QString::number(blue)));
    }

    // Only some bounds; a new chart starts without any.
    c.chart.setBounds(std::nullopt, 500 * scale, std::nullopt, std::nullopt);
    // Only the amber low bound is set, so one line is drawn and no value is marked red.
    QCOMPARE(a.drawnBoundLines().size(), std::size_t(1));
    QCOMPARE(a.alarmMarkCount(1), 0);
    c.chart.setBounds(std::nullopt, std::nullopt, std::nullopt, 1800 * scale);
    c.chart.setBarChart(!bars);  // switching keeps the bounds
    QCOMPARE(a.drawnBoundLines().size(), std::size_t(1));
    int aboveRedHigh = 0;
    // Records over 1800 × scale: 18, 19 and 20 of 20; 1800 to 2000 of 2000, that is 201.
    for (int r = 1; r <= records; ++r) aboveRedHigh += r * 100 + 3 > 1800 * scale;
    // Dense only applies when the switch leads to bars. The dense row switches to lines, so its
    // 201 marks are drawn.
    QCOMPARE(a.alarmMarkCount(1), Dense(a) ? 0 : aboveRedHigh);
    // Charting again clears the bounds.
    c.chart.ChartParameter(3);
    QVERIFY(a.drawnBoundLines().empty());
    QCOMPARE(a.alarmMarkCount(1), 0);
  }

  void boundsOnAThreeSeriesChart() {
    TelemetryStore store;
    Fill(store, FrameType::Adcs, 10);  // parameters 112..114 are slots 8..10: r * 100 + 8 .. 10
    ShownChart c(store);
    c.chart.ChartTriple(112, 113, 114);
    // 909 lies just below 910. Slots 8 and 9 exceed it only at record 10 (1008, 1009); slot 10
    // exceeds it at records 9 and 10 (910, 1010).
    c.chart.setBounds(std::nullopt, std::nullopt, std::nullopt, 909);
    QCOMPARE(c.a().alarmMarkCount(1), 1);  // 1008
    QCOMPARE(c.a().alarmMarkCount(2), 1);  // 1009
    QCOMPARE(c.a().alarmMarkCount(3), 2);  // 910, 1010
    QCOMPARE(c.a().groupedBarCount(), 3);  // the red bars stand in their series' place
    QCOMPARE(c.a().drawnSeriesCount(), 3);
    // The value axis reaches the highest value, 1010.
    QCOMPARE(c.a().valueAxisTo() >= 1010, true);
  }

  // ---- assistive tools -------------------------------------------------------------------------
  void chartTellsAssistiveToolsWhatItShows() {
    TelemetryStore store;
    // 30 + 2 untimed + 30 gives 62 EPS type 0 records, slot 3 running from 1 to 62: hence "Lowest
    // 1, highest 62".
    FillTwoPasses(store, 30, 2);  // slot 3 of record r is r
    Fill(store, FrameType::Adcs, 4);
    ShownChart c(store);
    // Name and description are queried anew each time, because both change with the chart and the
    // pointer.
    const auto name = [&] { return QAccessible::queryAccessibleInterface(&c.chart)->text(QAccessible::Name); };
    const auto description = [&] {
      return QAccessible::queryAccessibleInterface(&c.chart)->text(QAccessible::Description);
    };
    QCOMPARE(name(), QString("Chart"));

    c.chart.ChartParameter(3);
    QCOMPARE(name(), QString("Chart of Battery Volt"));
    QCOMPARE(
        description(),
        QString("Battery Volt (mV) over 62 EPS Type 0 records, as bars on the record axis. Lowest 1, highest 62."));
    // The plot inside says the same.
    QCOMPARE(QAccessible::queryAccessibleInterface(c.plot())->text(QAccessible::Name), name());

    c.a().paintNow();
    // Record 7 is i = 6 of day one: 6 / 6 = 1 minute, 6 % 6 × 10 = 0 s, so 10:01:00, with value 7.
    SendMove(c.plot(), c.a().rowPoint(7));
    QVERIFY2(description().endsWith(" Under the crosshair: record 7, 2026-03-01 10:01:00, Battery Volt 7."),
             qPrintable(description()));
    // Leaving the plot clears the hover, and the crosshair sentence disappears from the
    // description.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c.plot(), &leave);
    QVERIFY(!description().contains("crosshair"));

    c.chart.setBarChart(false);
    c.chart.setTimeAxis(true);
    QCOMPARE(description(),
             QString("Battery Volt (mV) over 62 EPS Type 0 records, as lines on the time axis (UTC), 2 records without "
                     "a reception time left out. Lowest 1, highest 62."));

    // Four ADCS records with slots 8 to 10: Magn #0 runs from 108 to 408. Its readings have two
    // decimals, while Battery Volt's are whole numbers.
    c.chart.ChartTriple(112, 113, 114);  // slot 8..10 of ADCS record r: r * 100 + slot
    QCOMPARE(name(), QString("Chart of Magn #0, Magn #1 and Magn #2"));
    QCOMPARE(description(), QString("Magn #0, Magn #1 and Magn #2 (mG) over 4 ADCS records, as lines on the time axis "
                                    "(UTC). Magn #0: lowest 108.00, highest 408.00; Magn #1: lowest 109.00, highest "
                                    "409.00; Magn #2: lowest 110.00, highest 410.00."));
    // After ResetCounts there are no EPS type 0 records, and the description collapses to one
    // sentence.
    store.ResetCounts();
    c.chart.ChartParameter(5);
    QCOMPARE(description(), QString("Curr Out #1 (mA): no EPS Type 0 records."));
  }

  // ---- single, triple, bars and lines ------------------------------------------------------
  // Each row runs a sequence of window actions on a store of 12 EPS type 0 and 7 ADCS records:
  // "single i" (a selector click), "triple a b c" (a Shift-click) or "toggle on|off" (the
  // check box: chart type, then the single chart of the selected parameter, here `selected`).
  void sequenceOfCharts_data() {
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QStringList>("legends");
    QTest::addColumn<QList<QColor>>("colours");
    QTest::addColumn<bool>("bars");
    const QColor d = ChartAdapter::DefaultSeriesColour(1);
    // The three fixed colours of a triple chart, in series order; the main-window test compares
    // them with kTripleColours.
    const QList<QColor> triple{QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};
    QTest::newRow("single") << QStringList{"single 5"} << 5 << 12 << QStringList{"Curr Out #1"} << QList{d} << true;
    // `selected` is only read by toggle actions, which chart it alone. In rows that pass through a
    // triple it is that triple's middle index.
    QTest::newRow("single -> triple") << QStringList{"single 5", "triple 112 113 114"} << 113 << 7
                                      << QStringList{"Magn #0", "Magn #1", "Magn #2"} << triple << true;
    QTest::newRow("single -> triple -> toggle off") << QStringList{"single 5", "triple 112 113 114", "toggle off"}
                                                    << 113 << 7 << QStringList{"Magn #1"} << QList{d} << false;
    QTest::newRow("... -> triple again: lines hold")
        << QStringList{"single 5", "triple 112 113 114", "toggle off", "triple 126 127 128"} << 127 << 7
        << QStringList{"Gyro #0", "Gyro #1", "Gyro #2"} << triple << false;
    QTest::newRow("... -> single: lines hold") << QStringList{"single 5", "toggle off", "single 36"} << 36 << 12
                                               << QStringList{"Timestamp EPS"} << QList{d} << false;
    QTest::newRow("toggle off and on") << QStringList{"single 5", "toggle off", "toggle on"} << 5 << 12
                                       << QStringList{"Curr Out #1"} << QList{d} << true;
    QTest::newRow("triple -> single EPS")
        << QStringList{"triple 129 130 131", "single 8"} << 8 << 12 << QStringList{"Curr Out #4"} << QList{d} << true;
  }
  void sequenceOfCharts() {
    QFETCH(QStringList, actions);
    QFETCH(int, selected);
    QFETCH(int, rows);
    QFETCH(QStringList, legends);
    QFETCH(QList<QColor>, colours);
    QFETCH(bool, bars);
    TelemetryStore store;
    Fill(store, FrameType::EpsType0, 12);
    Fill(store, FrameType::Adcs, 7);
    ParameterChart chart(store);
    // Parameter indices in series order, kept so each series' values can be checked against the
    // store.
    std::vector<int> charted;
    for (const QString& action : actions) {
      const QStringList w = action.split(' ');
      if (w[0] == "single") {
        chart.ChartParameter(w[1].toInt());
        charted = {w[1].toInt()};
      } else if (w[0] == "triple") {
        chart.ChartTriple(w[1].toInt(), w[2].toInt(), w[3].toInt());
        charted = {w[1].toInt(), w[2].toInt(), w[3].toInt()};
      } else {
        chart.setBarChart(w[1] == "on");
        chart.ChartParameter(selected);
        charted = {selected};
      }
    }
    ChartAdapter& a = chart.adapter();
    const int series = static_cast<int>(legends.size());
    QCOMPARE(a.columnCount(), series);
    QCOMPARE(a.drawnSeriesCount(), series);
    // Grouped bars exist only in a bar chart with more than one series.
    QCOMPARE(a.groupedBarCount(), bars && series > 1 ? series : 0);
    QCOMPARE(chart.isBarChart(), bars);
    QCOMPARE(a.chartKind(), bars ? ChartKind::Bars : ChartKind::Lines);
    QVERIFY(a.legendShown());
    QCOMPARE(a.rowCount(), rows);
    for (int k = 1; k <= series; ++k) {
      QCOMPARE(a.legendText(k), legends[k - 1]);
      QCOMPARE(a.seriesColour(k), colours[k - 1]);
      const int index = charted[static_cast<std::size_t>(k - 1)];
      // The first and last rows must hold the store's value for that parameter and record.
      for (int r : {1, rows}) QCOMPARE(a.value(r, k), *store.ParameterValue(index, r));
    }
    QCOMPARE(a.rowLabel(1), QString("10:00:00"));
    // substr(11) drops "2026-03-01 ", leaving the time of day, e.g. "10:01:50" for record 12.
    QCOMPARE(a.rowLabel(rows), QString::fromStdString(TimeOf(rows).substr(11)));
  }

  void toggleBeforeAnyFileChangesTheTypeOnly() {
    // An empty store, as before any file is opened. The switch still changes the chart type and
    // leaves one empty, named series.
    TelemetryStore store;
    ParameterChart chart(store);
    chart.resize(681, 289);
    chart.show();
    QVERIFY(chart.isBarChart());
    chart.setBarChart(false);
    chart.ChartParameter(0);  // the selected parameter at start
    QVERIFY(!chart.isBarChart());
    QCOMPARE(chart.adapter().rowCount(), 0);
    QCOMPARE(chart.adapter().columnCount(), 1);
    QCOMPARE(chart.adapter().legendText(1), QString("VBoost #0"));
    QVERIFY(!chart.adapter().grabPixmap().isNull());
  }

  void zeroRowsMakeAnEmptyChart_data() {
    QTest::addColumn<QString>("chartKind");
    QTest::addColumn<bool>("bars");
    QTest::newRow("single bars") << "single" << true;
    QTest::newRow("single lines") << "single" << false;
    QTest::newRow("triple bars") << "triple" << true;
    QTest::newRow("triple lines") << "triple" << false;
  }
  void zeroRowsMakeAnEmptyChart() {
    QFETCH(QString, chartKind);
    QFETCH(bool, bars);
    TelemetryStore store;
    Fill(store, FrameType::EpsType0, 50);  // a chart with records first, then an empty table
    Fill(store, FrameType::Adcs, 50);
    ShownChart c(store);
    c.chart.setBarChart(bars);
    c.chart.ChartTriple(112, 113, 114);
    c.a().paintNow();
    // The chart had 50 records and was painted before the reset, so this checks redrawing from
    // data to none.
    store.ResetCounts();
    QSignalSpy clicks(&c.chart, &ParameterChart::recordClicked);
    if (chartKind == "single")
      c.chart.ChartParameter(5);
    else
      c.chart.ChartTriple(112, 113, 114);
    QCOMPARE(c.a().rowCount(), 0);
    QCOMPARE(c.a().drawnSeriesCount(), chartKind == "single" ? 1 : 3);
    QVERIFY(!c.a().grabPixmap().isNull());
    const QPoint middle = c.plot()->rect().center();
    // With no rows there is nothing under the middle of the plot, so there is no readout and a
    // click emits nothing.
    QCOMPARE(c.a().rowAt(middle), 0);
    SendMove(c.plot(), middle);
    QCOMPARE(c.a().readoutText(), QString());
    QTest::mouseClick(c.plot(), Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(clicks.count(), 0);
  }

  void aStepThatFailsEndsTheChart() {
    TelemetryStore store;
    Fill(store, FrameType::EpsType0, 12);
    Fill(store, FrameType::Adcs, 7);
    ParameterChart chart(store);
    chart.ChartTriple(112, 113, 114);
    chart.ChartParameter(156);  // no such parameter: one series and the legend, then nothing
    QCOMPARE(chart.adapter().columnCount(), 1);
    QVERIFY(chart.adapter().legendShown());
    QCOMPARE(chart.adapter().legendText(1), QString());
    QCOMPARE(chart.adapter().rowCount(), 7);
    chart.ChartTriple(112, 113, 5);  // not an ADCS parameter: set up, named, no data
    QCOMPARE(chart.adapter().columnCount(), 3);
    QCOMPARE(chart.adapter().legendText(3), QString("Curr Out #1"));
    // Every series is set up but left without data, so the first value reads 0.
    QCOMPARE(chart.adapter().value(1, 1), 0.0);
  }

  void chartBearsItsToolTip() {
    TelemetryStore store;
    ParameterChart chart(store);
    QCOMPARE(chart.adapter().widget()->toolTip(), QString("graphical value"));
  }

  // ---- pointing: readout, click, zoom --------------------------------------------------------
  void clickAtACategoryReportsItsRecord_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("bars");
    QTest::addColumn<int>("record");
    QTest::addColumn<bool>("zoomIn");  // show only records record - 10 .. record + 10
    QTest::newRow("10 bars, first") << 10 << true << 1 << false;
    QTest::newRow("10 bars, middle") << 10 << true << 5 << false;
    QTest::newRow("10 bars, last") << 10 << true << 10 << false;
    QTest::newRow("10 lines, 7") << 10 << false << 7 << false;
    QTest::newRow("300 bars, 123") << 300 << true << 123 << false;
    QTest::newRow("8000 lines zoomed in, 4000") << 8000 << false << 4000 << true;
    QTest::newRow("8000 bars zoomed in, 7990") << 8000 << true << 7990 << true;
  }
  void clickAtACategoryReportsItsRecord() {
    QFETCH(int, records);
    QFETCH(bool, bars);
    QFETCH(int, record);
    QFETCH(bool, zoomIn);
    TelemetryStore store;
    Fill(store, FrameType::Adcs, records);
    ShownChart c(store);
    c.chart.setBarChart(bars);
    c.chart.ChartTriple(112, 113, 114);
    // e.g. record 7990 shows records 7980 to 8000, where the bars are wide enough to hit.
    if (zoomIn) c.a().showRows(record - 10, record + 10);
    c.a().paintNow();
    const QPoint at = c.a().rowPoint(record);
    QCOMPARE(c.a().rowAt(at), record);

    // The readout names the record, its reception time and the three values.
    SendMove(c.plot(), at);
    QCOMPARE(c.a().hoveredRow(), record);
    const QString readout = c.a().readoutText();
    // Record 123 starts "#123  2026-03-01 10:20:20": two spaces, then the full reception time.
    QVERIFY2(readout.startsWith(QStringLiteral("#%1  %2").arg(record).arg(QString::fromStdString(TimeOf(record)))),
             qPrintable(readout));
    for (int index : {112, 113, 114}) {
      // Each value is formatted with DisplayText and the current locale's decimal point, as the
      // readout shows it.
      const QString value = QString::fromStdString(
          tarvik::DisplayText(index, *store.ParameterValue(index, record), QLocale().decimalPoint().toStdString()));
      QVERIFY2(readout.contains(CaptionOf(index) + ": " + value), qPrintable(readout));
    }
    QCOMPARE(readout, c.chart.ReadoutText(record));

    QSignalSpy clicks(&c.chart, &ParameterChart::recordClicked);
    QTest::mouseClick(c.plot(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toInt(), record);
  }

  void dragPansWithoutAClick() {
    TelemetryStore store;
    Fill(store, FrameType::EpsType0, 200);
    ShownChart c(store);
    c.chart.ChartParameter(3);
    // Half-record edges show exactly records 51 to 100, a span of 50.
    c.a().showRows(50.5, 100.5);
    c.a().paintNow();
    QSignalSpy clicks(&c.chart, &ParameterChart::recordClicked);
    // From record 75 to 65 is a drag of ten records to the left, so the view should start near
    // 60.5.
    const QPoint from = c.a().rowPoint(75);
    const QPoint to = c.a().rowPoint(65);
    QTest::mousePress(c.plot(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(c.plot()->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(c.plot(), &move);
    QTest::mouseRelease(c.plot(), Qt::LeftButton, Qt::NoModifier, to);
    QCOMPARE(clicks.count(), 0);
    // More than 55 allows for the pixel rounding of rowPoint.
    QVERIFY(c.a().visibleFrom() > 55);  // dragged to the left: later records come into view
    QVERIFY(qAbs((c.a().visibleTo() - c.a().visibleFrom()) - 50) < 1e-6);
  }

  // Slot 3 of record r is r * 100 + 3: the value axis fits the records on show.
  void valueAxisFitsTheRecordsOnShow_data() {
    QTest::addColumn<bool>("bars");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("lowest");
    QTest::addColumn<double>("highest");
    // Bars: the axis starts at 0 and tops out at most 10 % of the highest value, plus 1, above it.
    // Lines: a margin of at most 10 % of the range, plus 1, on each side. Records 10 to 20 hold
    // 1003 to 2003.
    QTest::newRow("bars, all") << true << 0.5 << 200.5 << 103.0 << 20003.0;
    QTest::newRow("bars, 10..20") << true << 9.5 << 20.5 << 1003.0 << 2003.0;
    QTest::newRow("lines, all") << false << 0.5 << 200.5 << 103.0 << 20003.0;
    QTest::newRow("lines, 10..20") << false << 9.5 << 20.5 << 1003.0 << 2003.0;
    QTest::newRow("lines, 150..190") << false << 149.5 << 190.5 << 15003.0 << 19003.0;
  }
  void valueAxisFitsTheRecordsOnShow() {
    QFETCH(bool, bars);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, lowest);
    QFETCH(double, highest);
    TelemetryStore store;
    Fill(store, FrameType::EpsType0, 200);
    ShownChart c(store);
    c.chart.setBarChart(bars);
    c.chart.ChartParameter(3);
    c.a().showRows(from, to);
    const double lo = c.a().valueAxisFrom();
    const double hi = c.a().valueAxisTo();
    // e.g. bars, all records: hi must lie in [20003, 22004.3).
    QVERIFY2(hi >= highest && hi < highest + 0.1 * (highest - (bars ? 0 : lowest)) + 1,
             qPrintable(QString::number(hi)));
    if (bars)
      QCOMPARE(lo, 0.0);  // bars stand on 0
    else
      QVERIFY2(lo <= lowest && lo > lowest - 0.1 * (highest - lowest) - 1, qPrintable(QString::number(lo)));
  }

  void wheelZoomsAndDoubleClickShowsAll() {
    TelemetryStore store;
    Fill(store, FrameType::Adcs, 8000);
    ShownChart c(store);
    c.chart.ChartTriple(112, 113, 114);
    c.a().paintNow();
    // Half a record past each end: 0.5 to 8000.5.
    QCOMPARE(c.a().visibleFrom(), 0.5);
    QCOMPARE(c.a().visibleTo(), 8000.5);
    const QPoint at = c.a().rowPoint(2000);
    SendWheel(c.plot(), at, 3);
    const double shown = c.a().visibleTo() - c.a().visibleFrom();
    QVERIFY2(shown < 8000 * 0.9, qPrintable(QString::number(shown)));
    QVERIFY(c.a().visibleFrom() < 2000 && c.a().visibleTo() > 2000);  // zoomed around the mouse
    for (int i = 0; i < 60; ++i) SendWheel(c.plot(), at, 3);          // never fewer than 3 records
    // However far it zooms, the view never shows fewer than three records.
    QVERIFY(c.a().visibleTo() - c.a().visibleFrom() >= 3 - 1e-9);
    QTest::mouseDClick(c.plot(), Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(c.a().visibleFrom(), 0.5);
    QCOMPARE(c.a().visibleTo(), 8000.5);
    for (int i = 0; i < 10; ++i) SendWheel(c.plot(), at, -3);  // never beyond the records
    QCOMPARE(c.a().visibleFrom(), 0.5);
    QCOMPARE(c.a().visibleTo(), 8000.5);
  }

  void labelsStandUprightWhereFlatOnesWouldOverlap_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("rotation");
    // Up to 40 records the chart spaces flat labels itself. From 41 on a step is set, and labels
    // stand upright at −90°.
    QTest::newRow("12: spaced by the chart") << 12 << 0.0;
    QTest::newRow("40: spaced by the chart") << 40 << 0.0;
    QTest::newRow("41: every one") << 41 << -90.0;
    QTest::newRow("8000: every 200th") << 8000 << -90.0;
  }
  void labelsStandUprightWhereFlatOnesWouldOverlap() {
    QFETCH(int, records);
    QFETCH(double, rotation);
    TelemetryStore store;
    Fill(store, FrameType::Adcs, records);
    ShownChart c(store);
    c.chart.ChartParameter(120);
    c.a().paintNow();
    QCOMPARE(c.a().categoryLabelRotation(), rotation);
  }

  // Many records, three series: a bar is far narrower than a pixel, yet every series shows,
  // also one that is always shorter than the others.
  void denseBarsShowEverySeries_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<bool>("nested");  // series 1 always shortest, series 3 always longest
    QTest::newRow("8000 crossing") << 8000 << false;
    QTest::newRow("8000 nested") << 8000 << true;
    QTest::newRow("2000 nested") << 2000 << true;
    QTest::newRow("120 crossing: bars of a pixel or more") << 120 << false;
    QTest::newRow("120 nested: bars of a pixel or more") << 120 << true;
  }
  void denseBarsShowEverySeries() {
    QFETCH(int, records);
    QFETCH(bool, nested);
    TelemetryStore store;
    for (int r = 1; r <= records; ++r)
      AddRecord(store, FrameType::Adcs, TimeOf(r), [r, nested](int s) {
        // slots 8, 9, 10 are parameters 112, 113, 114
        if (nested) return (s - 7) * 30.0 * (1 + 0.1 * std::sin(r / 10.0));
        // Nested: slot 8 gives 30, 9 gives 60, 10 gives 90, each times 1 ± 0.1, so series 1 is
        // always shortest. Crossing: sines a third of a period apart.
        return 100 * std::sin(2 * M_PI * (r / 60.0 + s / 3.0));  // each the largest a third of the time
      });
    ShownChart c(store);
    c.chart.ChartTriple(112, 113, 114);
    const QImage image = c.a().grabPixmap().toImage();
    // Only exact colour matches count, so each series must show more than 2000 pixels of its own
    // colour despite sub-pixel bars.
    for (const QColor& colour : tarvik::kTripleColours) {
      int pixels = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) pixels += (image.pixel(x, y) & 0xffffff) == (colour.rgb() & 0xffffff);
      QVERIFY2(pixels > 2000, qPrintable(QStringLiteral("%1: %2 pixels").arg(colour.name()).arg(pixels)));
    }
  }

  // ---- inside the main window -----------------------------------------------------------------
  void shiftClickInThePanelChartsTheGroup_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<QStringList>("legends");
    QTest::newRow("113 with Shift") << 113 << true << QStringList{"Magn #0", "Magn #1", "Magn #2"};
    QTest::newRow("130 with Shift") << 130 << true << QStringList{"Gyro Trend #0", "Gyro Trend #1", "Gyro Trend #2"};
    QTest::newRow("113 without Shift") << 113 << false << QStringList{"Magn #1"};
    QTest::newRow("115 with Shift: chart stays") << 115 << true << QStringList{"Curr Out #1"};
  }
  void shiftClickInThePanelChartsTheGroup() {
    QFETCH(int, index);
    QFETCH(bool, shift);
    QFETCH(QStringList, legends);
    const QString path = dir_.filePath("shift.kss");
    QVERIFY(tarvik::gen::WriteCaptureFile(path.toStdString(), tarvik::gen::Counts(30, 30, 30, 25)));

    tarvik::MainWindow w;
    // The window gets an open-command UI preset with the capture's path, which MnuOpenKISSFile
    // then uses.
    w.setOpenCommandUi(std::make_unique<tarvik::PresetOpenCommandUi>(QStringList{path}));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.MnuOpenKISSFile();
    ChartAdapter& a = w.chart()->adapter();
    QCOMPARE(a.legendText(1), QString("Curr Out #1"));  // parameter 5 after the file
    QCOMPARE(a.rowCount(), 30);

    w.panel()->setCurrentIndex(3);
    QWidget* target = w.selector(index);
    // Shift is also pressed and released as key events around the click, besides the click's own
    // modifier.
    if (shift) QTest::keyPress(target, Qt::Key_Shift);
    QTest::mouseClick(target, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
    if (shift) QTest::keyRelease(target, Qt::Key_Shift);

    QCOMPARE(a.columnCount(), static_cast<int>(legends.size()));
    QCOMPARE(a.drawnSeriesCount(), static_cast<int>(legends.size()));
    for (int k = 1; k <= legends.size(); ++k) QCOMPARE(a.legendText(k), legends[k - 1]);
    // Only a group chart switches to the ADCS records (25 rows) and the fixed triple colours.
    if (legends.size() == 3) {
      QCOMPARE(a.rowCount(), 25);
      for (int k = 1; k <= 3; ++k) QCOMPARE(a.seriesColour(k), tarvik::kTripleColours[static_cast<std::size_t>(k - 1)]);
    }
  }

  void checkBoxBeforeAnyFileSwitchesTheTypeOnly() {
    tarvik::MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The status text is saved to show that switching chart type before any file leaves it
    // unchanged.
    const QString status = w.statusText();
    ChartAdapter& a = w.chart()->adapter();
    w.barSwitch()->click();
    QVERIFY(!w.chart()->isBarChart());
    QCOMPARE(a.chartKind(), ChartKind::Lines);
    QCOMPARE(a.rowCount(), 0);
    QCOMPARE(a.legendText(1), QString("VBoost #0"));  // the selected parameter at start is 0
    QCOMPARE(w.statusText(), status);
    QVERIFY(!a.grabPixmap().isNull());
    w.barSwitch()->click();
    QCOMPARE(a.chartKind(), ChartKind::Bars);
  }

  void clickOnTheChartMovesTheNavigator() {
    const QString path = dir_.filePath("click.kss");
    QVERIFY(tarvik::gen::WriteCaptureFile(path.toStdString(), tarvik::gen::Counts(60, 60, 60, 60)));

    tarvik::MainWindow w;
    w.setOpenCommandUi(std::make_unique<tarvik::PresetOpenCommandUi>(QStringList{path}));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.MnuOpenKISSFile();
    ChartAdapter& a = w.chart()->adapter();
    a.paintNow();
    // The navigator starts at record 1, and a click on a record's point moves it to that record.
    QCOMPARE(w.navigator()->value(), 1);
    QTest::mouseClick(a.widget(), Qt::LeftButton, Qt::NoModifier, a.rowPoint(42));
    QCOMPARE(w.navigator()->value(), 42);
    QTest::mouseClick(a.widget(), Qt::LeftButton, Qt::NoModifier, a.rowPoint(17));
    QCOMPARE(w.navigator()->value(), 17);
  }
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test,
// every _data slot supplying the rows of the slot with the same name.
QTEST_MAIN(ChartTest)
#include "chart_test.moc"
