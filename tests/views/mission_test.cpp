// The mission archive in the window, on real SQLite archive files: File > Open Archive… and its
// recent list, the Mission view's chart (a band or points by the zoom, the readout, the bounds,
// what a screen reader is told) and its passes, a pass opened into the tables as tarvik-archive
// export gives them, captures added and dropped, the station name, archives that cannot be
// used, and a live session archived as it arrives.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell.h"
#include "archive/archive.h"
#include "archive/capture_add.h"
#include "decode/capture_reader.h"
#include "decode/limits.h"
#include "decode/text_forms.h"
#include "decode/utc_time.h"
#include "tests/support/kiss_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_process.h"
#include "tests/support/without_file_override.h"
#include "tests/views/mission_fixtures.h"
#include "tests/views/window_fixtures.h"
#include "tools/capture_generator.h"
#include "views/archive_commands.h"
#include "views/file_choice_ui.h"
#include "views/live_session.h"
#include "views/main_window.h"
#include "views/mission_chart.h"
#include "views/mission_view.h"
#include "views/path_text.h"

namespace tarvik {

using test::AddWithEngine;
using test::CaptureOf;
using test::Desk;
using test::Drop;
using test::kPass1;
using test::kPass2;
using test::PassFrames;
using test::SentFrame;
using test::TwoPasses;
using test::WriteBytes;
using namespace std::chrono_literals;

namespace {

// Each helper dereferences the lookup at once, so the named key must be among the known limits
// keys. The index it gives is what the window, the chart and the store all take as a parameter.
int BatteryVolt() { return *ParameterOfLimitsKey(FrameType::EpsType0, "Battery Volt"); }
int Magn0() { return *ParameterOfLimitsKey(FrameType::Adcs, "Magn #0"); }

/// The Battery Volt values of captures decoded apart from the archive, by reception time.
std::vector<std::pair<std::int64_t, double>> BatteryVoltOf(const QStringList& captures) {
  // Pairs of reception time in UTC seconds and decoded value. They are computed without the
  // archive, so the chart's figures can be checked against them.
  std::vector<std::pair<std::int64_t, double>> values;
  for (const QString& c : captures) {
    // Each capture gets a fresh store. Record numbers then run from 1 for that capture alone, and
    // one capture's records are never counted again with the next.
    auto store = std::make_unique<TelemetryStore>();
    CaptureReader reader(*store);
    reader.DecodeCaptureFile(PathBytes(c));
    // Records are numbered from 1 to RecordCount inclusive. The time text is turned into UTC
    // seconds so it can be compared with the chart's buckets.
    for (int p = 1; p <= store->RecordCount(FrameType::EpsType0); ++p)
      values.emplace_back(*UtcSecondsOfText(store->RecordAt(FrameType::EpsType0, p)->rxTime.bytes()),
                          *store->ParameterValue(BatteryVolt(), p));
  }
  // Sorting by time (then by value) lets the tests take front() and back() as the archive's first
  // and last frame, and walk the values in the chart's time order.
  std::sort(values.begin(), values.end());
  return values;
}

// A file that cannot be opened gives an empty array. Comparing before and after snapshots
// therefore shows a file that was created as well as one that was changed.
QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are listed too, sorted by name. Any file left beside the archive, such as a
// journal, changes the listing.
QStringList Listing(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Runs one statement on an archive file directly with SQLite. Here it is used to raise
// user_version on a copy, so the program sees a newer schema.
void RunSql(const QString& path, const char* sql) {
  sqlite3* db = nullptr;
  QCOMPARE(sqlite3_open(PathBytes(path).c_str(), &db), SQLITE_OK);
  QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

/// Root may write any file, and the archive asks access(2), which answers for the real user:
/// while this lives, the real user of a test run as root is nobody (its effective user and
/// powers stay, so that the test may still clean up); for any other user it does nothing.
class AnotherUser {
 public:
  // Only the real user id changes: the two -1 arguments leave the effective and saved ids as they
  // were. changed_ is set only when the call succeeds.
  AnotherUser() {
    if (::getuid() == 0) changed_ = ::setresuid(kNobody, static_cast<uid_t>(-1), static_cast<uid_t>(-1)) == 0;
  }
  // Taking the real id back to 0 works because the effective id is still root. The run is stopped
  // rather than carried on as the wrong real user.
  ~AnotherUser() {
    if (changed_ && ::setresuid(0, static_cast<uid_t>(-1), static_cast<uid_t>(-1)) != 0)
      qFatal("the real user could not be taken back");
  }
  // Copying is forbidden, so the real user is given back exactly once, by the one owner.
  AnotherUser(const AnotherUser&) = delete;
  AnotherUser& operator=(const AnotherUser&) = delete;
  // False only for a root process whose setresuid failed. In that case access(2) would still
  // answer for root, and the test stops before relying on it.
  bool ok() const { return changed_ || ::getuid() != 0; }

 private:
  static constexpr uid_t kNobody = 65534;
  bool changed_ = false;
};

/// Three long passes a day apart, 400 frames of each kind every 5 s, received by gs-a:
/// captures p0.kss, p1.kss, p2.kss and the archive long.db.
QStringList LongPasses(Desk& d) {
  // The capture paths are returned in pass order. The archive long.db is left in the desk's
  // directory for the caller to open.
  QStringList captures;
  std::vector<std::pair<std::string, QString>> adds;
  for (int p = 0; p < 3; ++p) {
    captures << d.At(QString("p%1.kss").arg(p));
    // Pass p starts p days after kPass1: 0, 86400 and 172800 s. The std::int64_t keeps the product
    // in 64 bits. The last argument differs by pass (20, 21, 22), so no two passes hold the same
    // frames.
    WriteBytes(captures.back(), CaptureOf(PassFrames(kPass1 + std::int64_t{p} * 86400, 400, 20 + p)));
    adds.emplace_back("gs-a", captures.back());
  }
  // All three captures go into the archive in one add, each as received by gs-a.
  AddWithEngine(d.At("long.db"), adds);
  return captures;
}

// Both ends are inclusive, the same test the band's buckets use. The callers widen the chart's
// fractional visible range with floor and ceil so that no whole-second frame at an edge is lost.
std::size_t FramesWithin(const std::vector<std::pair<std::int64_t, double>>& values, std::int64_t from,
                         std::int64_t to) {
  return static_cast<std::size_t>(
      std::count_if(values.begin(), values.end(), [&](const auto& v) { return v.first >= from && v.first <= to; }));
}

}  // namespace

class MissionTest : public QObject {
  Q_OBJECT

 private slots:
  // Test mode keeps QStandardPaths away from the user's real locations, so no real settings or
  // recent lists are read or changed.
  void initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    qputenv("LC_ALL", "C");  // the window's and the tool's decimal separators alike
  }

  // ---- opening ------------------------------------------------------------------------------

  void theMenuOffersTheArchiveCommands() {
    Desk d;
    // Actions are looked up by object name. The same names let later tests trigger the commands
    // the way the menu does.
    QAction* open = d.shell.action("MnuOpenArchive");
    QVERIFY(open);
    QCOMPARE(open->text(), QString("Open &Archive…"));
    QCOMPARE(open->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    // The other archive commands need no shortcut here, only a mnemonic '&' in their text.
    for (const char* name : {"MnuAddCaptures", "MnuMissionView", "MnuStationName"}) {
      QAction* a = d.shell.action(name);
      QVERIFY2(a && a->text().contains('&'), name);  // each with its mnemonic
    }
    // The recent list is a submenu found by object name among the menu bar's children.
    QVERIFY(d.window.menuBar()->findChild<QMenu*>("MnuRecentArchives"));
  }

  void openingAnArchiveShowsItsPassesAndChart() {
    Desk d;
    TwoPasses(d);
    // The preset answer the file chooser returns, so the triggered command opens mission.db
    // without a dialog.
    d.ui->archive = d.At("mission.db");
    d.shell.action("MnuOpenArchive")->trigger();
    QVERIFY(d.commands->archive());
    // The path kept is made absolute. The title, summary, status and recent list all use this same
    // form.
    QCOMPARE(d.commands->archivePath(), QFileInfo(d.At("mission.db")).absoluteFilePath());
    QVERIFY(d.view()->isVisible());
    QCOMPARE(d.window.statusText(), "2 passes in the archive " + d.commands->archivePath());
    QCOMPARE(d.view()->windowTitle(), "Mission — " + d.commands->archivePath());
    // The range runs from the first pass's start to the second pass's end: 16:15:00 plus 1 min 35
    // s is 16:16:35.
    QCOMPARE(d.view()->summaryText(), d.commands->archivePath() +
                                          ": 2026-03-01 10:15:00 to 2026-03-01 16:16:35 UTC, 2 passes, "
                                          "stations gs-a, gs-b");
    QCOMPARE(d.commands->recentArchives(), QStringList{d.commands->archivePath()});
    // Kept for the next run.
    QSettings kept(d.At("settings.ini"), QSettings::IniFormat);
    QCOMPARE(kept.value("archive/recent").toStringList(), QStringList{d.commands->archivePath()});

    // The pass list: start, duration, the frames of each kind (merged frames once), stations.
    const auto* model = d.view()->passList()->model();
    QCOMPARE(model->rowCount(), 2);
    // 30 frames of each of the four kinds make 120. gs-b, which missed every tenth frame sent, has
    // 120 − 12 = 108. Merged frames count once in the kind columns.
    const QStringList row1{"2026-03-01 10:15:00", "2 min 25 s", "30", "30", "30", "30", "gs-a 120, gs-b 108"};
    // The second pass was received by gs-a alone: 20 frames of each kind, 80 in all.
    const QStringList row2{"2026-03-01 16:15:00", "1 min 35 s", "20", "20", "20", "20", "gs-a 80"};
    for (int c = 0; c < model->columnCount(); ++c) {
      QCOMPARE(model->data(model->index(0, c)).toString(), row1[c]);
      QCOMPARE(model->data(model->index(1, c)).toString(), row2[c]);
    }
    // Column 0 is the start and column 5 the last of the four kind columns. The kinds sit in
    // columns 2 to 5, after the duration.
    QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("Start (UTC)"));
    QCOMPARE(model->headerData(5, Qt::Horizontal).toString(), QString("ADCS"));
  }

  void recentArchivesAreOpenedAgain() {
    Desk d;
    TwoPasses(d);
    LongPasses(d);
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    // Opening long.db second puts it first: the recent list runs from the most recently opened.
    QVERIFY(d.commands->OpenArchiveFile(d.At("long.db")));
    const QStringList recent = d.commands->recentArchives();
    QCOMPARE(recent, (QStringList{QFileInfo(d.At("long.db")).absoluteFilePath(),
                                  QFileInfo(d.At("mission.db")).absoluteFilePath()}));
    auto* menu = d.window.menuBar()->findChild<QMenu*>("MnuRecentArchives");
    // The submenu builds its entries when it is about to show, so the signal is sent by hand
    // before looking for them.
    emit menu->aboutToShow();
    auto* second = menu->findChild<QAction*>("MnuRecentArchive2");
    QVERIFY(second);
    // Entry n is named MnuRecentArchiveN, and its text carries the mnemonic "&n " before the path.
    QCOMPARE(second->text(), "&2 " + recent[1]);
    second->trigger();
    QCOMPARE(d.commands->archivePath(), recent[1]);
    QCOMPARE(d.view()->passes().size(), std::size_t{2});
    // Opening an entry of the list moves it to the front again.
    QCOMPARE(d.commands->recentArchives().front(), recent[1]);
  }

  // ---- the chart ----------------------------------------------------------------------------

  // More frames than pixels: a band of one bucket per pixel, each bucket's figures those of the
  // frames in it; zoomed in to fewer frames than pixels: every frame a point.
  void theChartIsABandOrPointsByTheZoom() {
    Desk d;
    const QStringList captures = LongPasses(d);
    // 3 passes × 400 EPS Type 0 frames gives 1200 values.
    const auto values = BatteryVoltOf(captures);  // 1200 frames, decoded apart from the archive
    // The parameter is chosen in the window before the archive is opened, and the chart starts
    // with it.
    d.window.SelectParameter(BatteryVolt());
    QVERIFY(d.commands->OpenArchiveFile(d.At("long.db")));
    // An 800-pixel-wide view leaves a plot some hundreds of pixels wide, hence the 500 to 800
    // buckets checked below.
    d.view()->resize(800, 600);
    MissionChart* chart = d.chart();
    // paintNow makes the chart query the archive and build its buckets at once, instead of waiting
    // for a paint event.
    chart->paintNow();
    QCOMPARE(chart->parameters(), std::vector<int>{BatteryVolt()});

    QVERIFY(chart->showsBand());
    QCOMPARE(chart->framesOnShow(), values.size());
    const BucketSeries& band = chart->buckets();
    QVERIFY(band.buckets.size() > 500 && band.buckets.size() < 800);  // one a pixel of the plot
    // The band covers the archive's whole span, from the first frame of the first pass to the last
    // of the third.
    QCOMPARE(band.range, (TimeRange{values.front().first, values.back().first}));
    // Each bucket is recounted from the values decoded apart from the archive, with inclusive
    // bounds as the chart uses.
    for (std::size_t b = 0; b < band.buckets.size(); ++b) {
      const Bucket& bucket = band.buckets[b];
      double lo = INFINITY, hi = -INFINITY;
      std::size_t n = 0;
      for (const auto& [t, v] : values)
        if (t >= bucket.from && t <= bucket.to) {
          ++n;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      QCOMPARE(bucket.frames, n);
      // Buckets in the day-long gaps between passes hold no frames and have no figures to compare.
      if (n > 0) {
        // The second index of at() is the charted series; 0 is the one parameter on show.
        QCOMPARE(band.at(b, 0).min, lo);
        QCOMPARE(band.at(b, 0).max, hi);
      }
    }

    // A few minutes of the second pass: fewer frames than pixels.
    const std::int64_t from = kPass1 + 86400 + 300, to = kPass1 + 86400 + 900;
    // A 600 s window, from 300 to 900 s into the second pass.
    chart->ShowRange(static_cast<double>(from), static_cast<double>(to));
    chart->paintNow();
    QVERIFY(!chart->showsBand());
    std::vector<std::int64_t> times;
    std::vector<double> expected;
    for (const auto& [t, v] : values)
      if (t >= from && t <= to) {
        times.push_back(t);
        expected.push_back(v);
      }
    // Point mode gives one point per frame, in time order, with nothing merged or left out.
    QCOMPARE(chart->pointTimes(), times);
    for (std::size_t i = 0; i < times.size(); ++i) QCOMPARE(chart->pointValue(i, 0), expected[i]);

    // A drag moves the range, and the data follows it.
    QWidget* plot = chart->plotWidget();
    // A range a day wide, from 600 s into the first pass to 600 s into the second, so the drag has
    // data on both sides.
    chart->ShowRange(static_cast<double>(kPass1 + 600), static_cast<double>(kPass1 + 86400 + 600));
    chart->paintNow();
    const double before = chart->visibleFrom();
    // The move is sent as a QMouseEvent that carries the held left button, so the plot sees a drag
    // 100 pixels to the left between press and release.
    QTest::mousePress(plot, Qt::LeftButton, Qt::NoModifier, QPoint(plot->width() / 2, plot->height() / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(plot->width() / 2.0 - 100, plot->height() / 2.0),
                     plot->mapToGlobal(QPointF(plot->width() / 2.0 - 100, plot->height() / 2.0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
    QTest::mouseRelease(plot, Qt::LeftButton, Qt::NoModifier, QPoint(plot->width() / 2 - 100, plot->height() / 2));
    chart->paintNow();
    // Dragging to the left brings later times into view.
    QVERIFY(chart->visibleFrom() > before);
    // After each repaint, the frames counted are exactly those the archive holds within the new
    // visible range.
    QCOMPARE(chart->framesOnShow(), FramesWithin(values, static_cast<std::int64_t>(std::floor(chart->visibleFrom())),
                                                 static_cast<std::int64_t>(std::ceil(chart->visibleTo()))));
    // The wheel zooms out again about the mouse, and the chart asks the archive anew.
    for (int step = 0; step < 60 && !chart->showsBand(); ++step) {
      const QPointF at(plot->width() / 2.0, plot->height() / 2.0);
      QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(plot, &wheel);
      chart->paintNow();
      QCOMPARE(chart->framesOnShow(), FramesWithin(values, static_cast<std::int64_t>(std::floor(chart->visibleFrom())),
                                                   static_cast<std::int64_t>(std::ceil(chart->visibleTo()))));
    }
    QVERIFY(chart->showsBand());
    // A double-click shows the whole archive again.
    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, QPoint(plot->width() / 2, plot->height() / 2));
    chart->paintNow();
    QCOMPARE(chart->framesOnShow(), values.size());
  }

  // The chart takes the keyboard too: + and - zoom about the middle, the arrows move by a
  // quarter of the range, Home shows the whole archive.
  void theKeyboardZoomsAndMovesTheChart() {
    Desk d;
    LongPasses(d);
    QVERIFY(d.commands->OpenArchiveFile(d.At("long.db")));
    MissionChart* chart = d.chart();
    // A range 10000 s wide, with its middle at kPass1 + 15000.
    chart->ShowRange(kPass1 + 10000.0, kPass1 + 20000.0);
    // Plus halves the width about the middle: 5000 s around 15000 gives 12500 to 17500.
    QTest::keyClick(chart, Qt::Key_Plus);
    QCOMPARE(chart->visibleFrom(), kPass1 + 12500.0);
    QCOMPARE(chart->visibleTo(), kPass1 + 17500.0);
    // Right moves by a quarter of 5000 s, 1250: 12500 + 1250 = 13750.
    QTest::keyClick(chart, Qt::Key_Right);
    QCOMPARE(chart->visibleFrom(), kPass1 + 13750.0);
    // Minus doubles the width about the middle 16250, giving 11250 to 21250.
    QTest::keyClick(chart, Qt::Key_Minus);
    QCOMPARE(chart->visibleTo() - chart->visibleFrom(), 10000.0);
    // Left moves by a quarter of 10000 s, 2500: 11250 − 2500 = 8750.
    QTest::keyClick(chart, Qt::Key_Left);
    QCOMPARE(chart->visibleFrom(), kPass1 + 8750.0);
    // Home shows the whole archive with a margin, so the visible range lies strictly outside the
    // extent on both sides.
    QTest::keyClick(chart, Qt::Key_Home);
    chart->paintNow();
    QVERIFY(chart->visibleFrom() < double(chart->extent()->from));
    QVERIFY(chart->visibleTo() > double(chart->extent()->to));
    QCOMPARE(d.view()->findChild<QPushButton*>("MissionWhole")->text(), QString("&Whole Archive"));
  }

  void theReadoutGivesTimeValuesAndStations() {
    Desk d;
    TwoPasses(d);
    d.window.SelectParameter(BatteryVolt());
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    MissionChart* chart = d.chart();
    // Selecting the first pass zooms the chart to it. Its 30 frames are fewer than the pixels, so
    // they are drawn as points.
    d.view()->SelectPass(0);
    chart->paintNow();
    QVERIFY(!chart->showsBand());
    QCOMPARE(chart->pointCount(), std::size_t{30});
    // The first frame: received by both stations, gs-b a second later.
    QVERIFY(chart->HoverAt(chart->ItemPoint(0)));
    // The value is formatted by DisplayText, as the readout does, so the comparison does not
    // depend on a rounding of its own.
    const QString value = QString::fromStdString(DisplayText(BatteryVolt(), chart->pointValue(0, 0)));
    QCOMPARE(chart->readoutText(), "2026-03-01 10:15:00 UTC\nBattery Volt: " + value +
                                       " mV\nstations: gs-a (2026-03-01 10:15:00), gs-b (2026-03-01 10:15:01)");
    // gs-b missed every tenth frame sent: the 20th is the fifth ADCS frame.
    d.view()->ChartParameter(*ParameterOfLimitsKey(FrameType::Adcs, "Gyro Temp"), false);
    chart->paintNow();
    // The fourth ADCS frame reached both stations. Each station is listed with its own reception
    // time.
    QVERIFY(chart->HoverAt(chart->ItemPoint(3)));
    QVERIFY(chart->readoutText().contains("\nGyro Temp: "));
    QVERIFY(chart->readoutText().endsWith("stations: gs-a (2026-03-01 10:15:15), gs-b (2026-03-01 10:15:16)"));
    // The fifth ADCS frame was missed by gs-b, so the readout names only the station that received
    // it.
    QVERIFY(chart->HoverAt(chart->ItemPoint(4)));
    QVERIFY2(chart->readoutText().endsWith("stations: gs-a (2026-03-01 10:15:20)"), qPrintable(chart->readoutText()));
    d.view()->ChartParameter(BatteryVolt(), false);
    // A hover that finds no item clears the readout rather than leaving the last one.
    QVERIFY(!chart->HoverAt(QPoint(2, 2)));  // outside the plot area
    QCOMPARE(chart->readoutText(), QString());
  }

  void theBandsReadoutGivesABucketsFiguresAndStations() {
    Desk d;
    const QStringList captures = LongPasses(d);
    // gs-b received the second pass too, a second late.
    WriteBytes(d.At("b.kss"), CaptureOf(PassFrames(kPass1 + 86400, 400, 21), 1));
    AddWithEngine(d.At("long.db"), {{"gs-b", d.At("b.kss")}});
    // The values come from gs-a's captures alone. Frames also received by gs-b are merged, so the
    // figures are unchanged.
    const auto values = BatteryVoltOf(captures);
    d.window.SelectParameter(BatteryVolt());
    QVERIFY(d.commands->OpenArchiveFile(d.At("long.db")));
    d.view()->resize(800, 600);
    MissionChart* chart = d.chart();
    chart->paintNow();
    QVERIFY(chart->showsBand());
    // Item 0 in band mode is the first bucket.
    QVERIFY(chart->HoverAt(chart->ItemPoint(0)));
    const Bucket& first = chart->buckets().buckets.front();
    std::vector<double> in;
    for (const auto& [t, v] : values)
      if (t >= first.from && t <= first.to) in.push_back(v);
    const auto [lo, hi] = std::minmax_element(in.begin(), in.end());
    // The readout gives the bucket's bounds, its frame count, min and max as decoded, and the mean
    // rounded to two decimals: a mean of 7431.456 would show as 7431.46.
    QCOMPARE(chart->readoutText(),
             QString("%1 to %2 UTC, %3 frames\nBattery Volt: min %4, max %5, mean ")
                     .arg(UtcTimeText(first.from), UtcTimeText(first.to))
                     .arg(in.size())
                     .arg(*lo)
                     .arg(*hi) +
                 QString::fromStdString(GeneralNumberText(std::round(chart->buckets().at(0, 0).mean * 100) / 100)) +
                 "\nstations: gs-a");
    // A bucket of the second pass: both stations.
    bool found = false;
    // Buckets are walked until one starts on 2 March, the day of the second pass.
    for (std::size_t i = 0; i < chart->itemCount() && !found; ++i) {
      QVERIFY(chart->HoverAt(chart->ItemPoint(i)));
      found = chart->readoutText().startsWith("2026-03-02 ");
    }
    QVERIFY(found);
    QVERIFY2(chart->readoutText().endsWith("\nstations: gs-a, gs-b"), qPrintable(chart->readoutText()));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chart);
    // The accessible description tells the band mode and what the crosshair is on, not only the
    // visible readout.
    QVERIFY(a->text(QAccessible::Description).contains("as a band of the lowest and highest value with the mean in "));
    QVERIFY(a->text(QAccessible::Description).contains(" Under the crosshair: 2026-03-02 "));
  }

  void theLimitsAreDrawnAndTold() {
    Desk d;
    const QStringList captures = LongPasses(d);
    const auto values = BatteryVoltOf(captures);
    // Four bounds for Battery Volt, from the lowest to the highest: red low, amber low, amber
    // high, red high.
    test::WriteFileBytes(PathBytes(d.At("limits.ini")), "[EPS Type 0]\nBattery Volt = 7420, 7440, 7540, 7550\n");
    QVERIFY(d.window.LoadLimitsFile(d.At("limits.ini")));
    d.window.SelectParameter(BatteryVolt());
    QVERIFY(d.commands->OpenArchiveFile(d.At("long.db")));
    MissionChart* chart = d.chart();
    // The second pass, shown as points, so each point can be checked against the limits.
    d.view()->SelectPass(1);
    chart->paintNow();
    const auto lines = chart->drawnBoundLines();
    // The lines come from the lowest value to the highest. The outer ones take the alarm colour
    // and the inner ones amber.
    QCOMPARE(lines.size(), std::size_t{4});
    QCOMPARE(lines[0].value, 7420.0);
    QCOMPARE(lines[0].colour, ChartAdapter::AlarmColour());
    QCOMPARE(lines[1].colour, ChartAdapter::AmberColour());
    QCOMPARE(lines[3].value, 7550.0);
    QCOMPARE(lines[3].style, Qt::DashLine);
    // Points beyond either red bound are counted by matching their times to the decoded values.
    // The chart must mark the same number.
    int beyond = 0;
    for (const std::int64_t t : chart->pointTimes())
      for (const auto& [vt, v] : values)
        if (vt == t && (v < 7420 || v > 7550)) ++beyond;
    QVERIFY(beyond > 0);
    QCOMPARE(chart->alarmPointCount(), beyond);

    // What a screen reader is told: the name, what is charted over which range, the bounds.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chart);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), QString("Mission chart of Battery Volt"));
    const QString said = a->text(QAccessible::Description);
    // The range told runs to the end of the third pass, 2026-03-03 10:48:15, not just the pass on
    // show.
    QVERIFY2(said.startsWith("Battery Volt (mV) over the archive from 2026-03-01 10:15:00 to 2026-03-03 10:48:15 "
                             "UTC. Shown: "),
             qPrintable(said));
    QVERIFY(said.contains("each a point"));
    QVERIFY(said.contains("Limits: red below 7420, amber below 7440, amber above 7540, red above 7550."));
    QVERIFY(said.contains(QString(" %1 beyond a red limit.").arg(beyond)));

    // A triple has no bounds (as on the record chart); clearing the limits clears them.
    d.view()->ChartParameter(Magn0(), true);
    chart->paintNow();
    const std::array<int, 3>& group = *XyzGroupOf(Magn0());
    QCOMPARE(chart->parameters(), (std::vector<int>{group[0], group[1], group[2]}));
    // Captions hold Latin-1 text given by data and size.
    const auto caption = [](int i) {
      return QString::fromLatin1(Parameter(i).caption.data(), Parameter(i).caption.size());
    };
    QCOMPARE(QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Name),
             "Mission chart of " + caption(group[0]) + ", " + caption(group[1]) + " and " + caption(group[2]));
    QVERIFY(chart->drawnBoundLines().empty());
    d.view()->ChartParameter(BatteryVolt(), false);
    // Charting the single parameter again brings its four bounds back.
    QCOMPARE(chart->drawnBoundLines().size(), std::size_t{4});
    d.window.ClearLimits();
    // Clearing the limits removes the lines at once. The description is only brought up to date by
    // the next paint.
    QVERIFY(chart->drawnBoundLines().empty());
    chart->paintNow();
    QVERIFY(QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Description).contains("No limits drawn."));
  }

  void thePickerChartsEveryParameterAndTriple() {
    Desk d;
    TwoPasses(d);
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    MissionView* view = d.view();
    // The table box's index is the FrameType value itself.
    view->tableBox()->setCurrentIndex(static_cast<int>(FrameType::Adcs));
    // The parameter box lists every value of the chosen kind, each item carrying its parameter
    // index as data.
    QCOMPARE(view->parameterBox()->count(), KindOf(FrameType::Adcs).valueCount);
    view->parameterBox()->setCurrentIndex(view->parameterBox()->findData(Magn0()));
    QCOMPARE(d.chart()->parameters(), std::vector<int>{Magn0()});
    // The triple box is enabled only while the parameter belongs to an XYZ group.
    QVERIFY(view->tripleBox()->isEnabled());
    view->tripleBox()->setChecked(true);
    const std::array<int, 3>& group = *XyzGroupOf(Magn0());
    QCOMPARE(d.chart()->parameters(), (std::vector<int>{group[0], group[1], group[2]}));
    // Switching to a kind whose first parameter has no group disables the box and leaves one
    // series on the chart.
    view->tableBox()->setCurrentIndex(static_cast<int>(FrameType::EpsType1));
    QCOMPARE(view->parameterBox()->itemText(view->parameterBox()->findData(84)), QString("Boot Cause #3"));
    QVERIFY(!view->tripleBox()->isEnabled());
    QCOMPARE(d.chart()->parameters().size(), std::size_t{1});
  }

  // ---- a pass in the main window --------------------------------------------------------------

  // The tables hold the pass as tarvik-archive export gives it: each merged frame once, in
  // reception-time order; the outputs are named after the archive and the pass start.
  void anOpenedPassFillsTheTablesAsTheExport() {
    Desk d;
    TwoPasses(d);
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    d.view()->SelectPass(0);
    d.view()->OpenSelectedPass();
    // Outputs are named after the archive's stem and the pass start as yyyymmdd-hhmmss, in the
    // archive's directory.
    const QString name = QFileInfo(d.At("mission-20260301-101500.kss")).absoluteFilePath();
    QCOMPARE(d.window.capturePath(), name);
    // 4 kinds × 30 records = 120 frames, each merged frame counted once.
    QCOMPARE(d.window.statusText(), QString("pass of 2026-03-01 10:15:00 UTC: 120 frames from the archive"));
    for (const FrameKind& k : kFrameKinds) QCOMPARE(d.window.store().RecordCount(k.type), 30);
    // Consecutive records must never go back in reception time. Equal times are allowed.
    for (int p = 2; p <= 30; ++p)
      QVERIFY(d.window.store().RecordAt(FrameType::Adcs, p - 1)->rxTime.bytes() <=
              d.window.store().RecordAt(FrameType::Adcs, p)->rxTime.bytes());
    // After opening, the counter shows the first of the 30 records.
    QCOMPARE(d.window.counterText(), QString("#1 / 30"));

    QDir().mkpath(d.At("window"));
    // The preset chooser answers the window folder for the export, so no dialog opens.
    d.window.setFileChoiceUi(std::make_unique<PresetFileChoiceUi>(d.At("window")));
    d.window.ExportTables();
    // The tool exports from the pass start to 10:17:25, its start plus 2 min 25 s, covering the
    // same pass. It runs in the desk's directory with the same C locale.
    const test::ToolResult r = test::RunTool({TARVIK_ARCHIVE_PATH,
                                              {"export", PathBytes(d.At("mission.db")), PathBytes(d.At("tool")),
                                               "--from", "2026-03-01 10:15:00", "--to", "2026-03-01 10:17:25"},
                                              PathBytes(d.dir.path()),
                                              {"LC_ALL=C"}});
    QCOMPARE(r.exitCode, 0);
    for (const FrameKind& k : kFrameKinds) {
      const QString file = QString::fromLatin1(k.fileStem) + ".csv";
      QCOMPARE(Bytes(d.At("window/" + file)), Bytes(d.At("tool/" + file)));
      // 31 CRLF-ended lines: a header and the 30 records.
      QVERIFY(Bytes(d.At("window/" + file)).count("\r\n") == 31);
    }

    // The TLM output is named like the capture path, with the .tlm extension.
    d.window.WriteTLMFile();
    QCOMPARE(d.window.statusText(),
             QFileInfo(d.At("mission-20260301-101500.tlm")).absoluteFilePath() + " has been written");
    d.window.WriteCSVFile();
    QVERIFY(QFileInfo::exists(d.At("mission-20260301-101500.csv")));

    // Captures opened afterwards replace the pass, as any Open does.
    d.window.OpenCaptureFiles({d.At("a2.kss")});
    QCOMPARE(d.window.store().RecordCount(FrameType::Adcs), 20);
  }

  void noOutputGoesOverTheArchive() {
    Desk d;
    TwoPasses(d);
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    d.view()->SelectPass(1);
    d.view()->OpenSelectedPass();
    // A link named as the TLM output resolves to the archive. The write must see that it would go
    // over the open archive and refuse, leaving its bytes as they were.
    QVERIFY(QFile::link(d.At("mission.db"), d.At("mission-20260301-161500.tlm")));
    const QByteArray before = Bytes(d.At("mission.db"));
    d.window.WriteTLMFile();
    QCOMPARE(d.window.statusText(),
             QFileInfo(d.At("mission-20260301-161500.tlm")).absoluteFilePath() + " is the archive open; not written");
    QCOMPARE(Bytes(d.At("mission.db")), before);
  }

  // ---- adding captures --------------------------------------------------------------------------

  // The counts of each add are those of tarvik-archive add on the same captures.
  void addedCapturesAreCountedAsTheToolCountsThem() {
    Desk d;
    // 30 frames of each kind, 120 in all. b1.kss holds 108 of them, a second later, as the counts
    // below show.
    const auto pass1 = PassFrames(kPass1, 30, 11);
    WriteBytes(d.At("a1.kss"), CaptureOf(pass1));
    WriteBytes(d.At("b1.kss"), CaptureOf(pass1, 1, 10));
    // No archive open: the command asks for one (a new file) and then the captures.
    QVERIFY(d.commands->setStationName("gs-north"));
    // Preset answers: the new archive file to add to, then the captures to add.
    d.ui->archiveToAddTo = d.At("new.db");
    d.ui->captures = {d.At("a1.kss")};
    d.shell.action("MnuAddCaptures")->trigger();
    QCOMPARE(d.window.statusText(),
             QString("a1.kss: 120 frames added, 0 merged with other stations, 0 already archived"));
    QCOMPARE(d.commands->archivePath(), QFileInfo(d.At("new.db")).absoluteFilePath());
    QCOMPARE(d.view()->passes().size(), std::size_t{1});
    // Adding leaves the tables alone; no capture is loaded into them.
    QVERIFY(d.window.store().RecordCount(FrameType::Adcs) == 0);  // the tables stay as they were

    QVERIFY(d.commands->setStationName("gs-south"));
    // Every frame of b1.kss is already archived from gs-north, so each is merged rather than
    // added.
    QVERIFY(d.commands->AddCaptures({d.At("b1.kss")}));
    const QString merged = d.window.statusText();
    // Both captures again: 120 + 108 = 228 frames already archived, summed into one line for the
    // two captures.
    QVERIFY(d.commands->AddCaptures({d.At("a1.kss"), d.At("b1.kss")}));
    const QString again = d.window.statusText();
    QCOMPARE(d.view()->passes().front().stations, (std::vector<StationFrames>{{"gs-north", 120}, {"gs-south", 108}}));

    // The tool runs in the desk's directory, so the capture names are given relative to it. It
    // prints one line per capture.
    const auto tool = [&](const std::string& station, std::vector<std::string> captures) {
      std::vector<std::string> args{"add", PathBytes(d.At("tool.db")), "--station", station};
      args.insert(args.end(), captures.begin(), captures.end());
      return test::RunTool({TARVIK_ARCHIVE_PATH, args, PathBytes(d.dir.path()), {"LC_ALL=C"}}).out;
    };
    QCOMPARE(tool("gs-north", {"a1.kss"}),
             std::string("a1.kss: 120 frames added, 0 merged with other stations, 0 already archived\n"));
    // For a single capture, the window's status is the tool's line without its newline.
    QCOMPARE(merged.toStdString() + "\n", tool("gs-south", {"b1.kss"}));
    QCOMPARE(merged, QString("b1.kss: 0 frames added, 108 merged with other stations, 0 already archived"));
    // Both again: nothing new, as the tool says for each.
    QCOMPARE(again, QString("2 captures: 0 frames added, 0 merged with other stations, 228 already archived"));
    QCOMPARE(tool("gs-south", {"a1.kss", "b1.kss"}),
             std::string("a1.kss: 0 frames added, 0 merged with other stations, 120 already archived\n"
                         "b1.kss: 0 frames added, 0 merged with other stations, 108 already archived\n"));
  }

  void aCaptureThatCannotBeReadIsSaidAndTheOthersAdded() {
    Desk d;
    TwoPasses(d);
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    WriteBytes(d.At("c.kss"), CaptureOf(PassFrames(kPass2 + 86400, 5, 3)));
    // gone.kss does not exist. Its error text follows the counts of the capture that was added,
    // after "; ".
    QVERIFY(d.commands->AddCaptures({d.At("gone.kss"), d.At("c.kss")}));
    QCOMPARE(d.window.statusText(), QString("c.kss: 20 frames added, 0 merged with other stations, 0 already archived; "
                                            "gone.kss: No such file or directory; not archived"));
    // The 5 frames of each kind (20) start a day after the second pass, and so form a third pass.
    QCOMPARE(d.view()->passes().size(), std::size_t{3});
    // The archive is no capture to add to itself.
    QVERIFY(!d.commands->AddCaptures({d.At("mission.db")}));
    QCOMPARE(d.window.statusText(), d.commands->archivePath() + " is a capture being read; nothing added");
  }

  // Captures dropped while an archive is open: the operator chooses.
  void dropsOfferTheChoice_data() {
    // questions counts the times the drop question was asked. An empty status is not checked.
    QTest::addColumn<bool>("archiveOpen");
    QTest::addColumn<int>("choice");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("tableRecords");  // ADCS records in the tables afterwards
    QTest::addColumn<int>("passes");        // passes in the archive afterwards
    QTest::addColumn<QString>("status");
    // With no archive open there is no question to ask, whatever the preset choice. The drop is
    // read as captures: 5 ADCS records, and the archive keeps 2 passes.
    QTest::newRow("no archive: read as captures")
        << false << static_cast<int>(DropChoice::AddToArchive) << 0 << 5 << 2 << "";
    QTest::newRow("open as captures") << true << static_cast<int>(DropChoice::OpenAsCaptures) << 1 << 5 << 2 << "";
    // Adding leaves the tables empty and the dropped frames make a third pass.
    QTest::newRow("add to the archive") << true << static_cast<int>(DropChoice::AddToArchive) << 1 << 0 << 3
                                        << "d.kss: 20 frames added, 0 merged with other stations, 0 already archived";
    QTest::newRow("cancel") << true << static_cast<int>(DropChoice::Cancel) << 1 << 0 << 2
                            << "drop cancelled: nothing read or added";
  }
  void dropsOfferTheChoice() {
    QFETCH(bool, archiveOpen);
    QFETCH(int, choice);
    QFETCH(int, questions);
    QFETCH(int, tableRecords);
    QFETCH(int, passes);
    QFETCH(QString, status);
    Desk d;
    TwoPasses(d);
    WriteBytes(d.At("d.kss"), CaptureOf(PassFrames(kPass2 + 86400, 5, 3)));
    if (archiveOpen) QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    // The answer the UI gives when the drop question is asked.
    d.ui->dropChoice = static_cast<DropChoice>(choice);
    Drop(d.window, {QUrl::fromLocalFile(d.At("d.kss"))});
    QCOMPARE(d.ui->dropQuestions, questions);
    QCOMPARE(d.window.store().RecordCount(FrameType::Adcs), tableRecords);
    // The archive is reopened read-only from disk, so the pass count does not depend on what the
    // view holds.
    std::unique_ptr<Archive> a = OpenArchive(PathBytes(d.At("mission.db")), ArchiveMode::Read);
    QCOMPARE(a->Passes().size(), std::size_t(passes));
    if (!status.isEmpty()) QCOMPARE(d.window.statusText(), status);
    // The Mission view takes drops the same way.
    if (archiveOpen) {
      // The second drop, onto the Mission view, asks the question again. Only the count of
      // questions is checked here.
      Drop(*d.view(), {QUrl::fromLocalFile(d.At("d.kss"))});
      QCOMPARE(d.ui->dropQuestions, questions + 1);
    }
  }

  // ---- the station --------------------------------------------------------------------------------

  void theStationIsKeptInTheSettings() {
    Desk d;
    // With no station set, the name is the machine's host name, or "station" when that is empty.
    QCOMPARE(d.commands->stationName(),
             QSysInfo::machineHostName().isEmpty() ? QString("station") : QSysInfo::machineHostName());
    d.ui->stationName = QString("gs-north");
    d.shell.action("MnuStationName")->trigger();
    QCOMPARE(d.commands->stationName(), QString("gs-north"));
    QCOMPARE(d.window.statusText(), QString("captures and live frames are archived as received by station gs-north"));
    // An empty name and one with a control character are both refused. The status says the old
    // station stays.
    for (const QString& bad : {QString(), QString("gs\x01north")}) {
      QVERIFY(!d.commands->setStationName(bad));
      QVERIFY(d.window.statusText().endsWith("; the station stays gs-north"));
    }
    QSettings kept(d.At("settings.ini"), QSettings::IniFormat);
    QCOMPARE(kept.value("archive/station").toString(), QString("gs-north"));
    // An empty answer stands for a cancelled dialog, which leaves the station as it was.
    d.ui->stationName.reset();  // cancelled
    d.shell.action("MnuStationName")->trigger();
    QCOMPARE(d.commands->stationName(), QString("gs-north"));
  }

  // ---- archives that cannot be used -----------------------------------------------------------------

  void aBadArchiveChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // A plain text file and a capture give the same message.
    QTest::newRow("text file") << "notes.txt"
                               << "not an archive of Tarvik Telemetry Decoder";
    QTest::newRow("capture") << "a1.kss"
                             << "not an archive of Tarvik Telemetry Decoder";
    // The copy has user_version raised to 2 below.
    QTest::newRow("newer schema") << "newer.db"
                                  << "the archive has schema version 2, newer than version 1 of this program";
    QTest::newRow("damaged") << "damaged.db"
                             << "the archive is damaged";
    // An empty message leaves only the path and ": " to check, since the system's error text may
    // vary.
    QTest::newRow("missing") << "missing.db"
                             << "";
  }
  void aBadArchiveChangesNothing() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    Desk d;
    TwoPasses(d);
    test::WriteFileBytes(PathBytes(d.At("notes.txt")), "pass of 1 March\n");
    QVERIFY(QFile::copy(d.At("mission.db"), d.At("newer.db")));
    // The only change from mission.db is the schema version, so that is what the refusal must rest
    // on.
    RunSql(d.At("newer.db"), "PRAGMA user_version = 2");
    QVERIFY(QFile::copy(d.At("mission.db"), d.At("damaged.db")));
    {
      std::string bytes = test::ReadFileBytes(PathBytes(d.At("damaged.db")));
      // Every byte from offset 8192 on is overwritten with a pattern that varies with the offset,
      // while the start of the file is kept as it was.
      for (std::size_t i = 8192; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
      test::WriteFileBytes(PathBytes(d.At("damaged.db")), bytes);
    }
    // Tables loaded with a2.kss (20 ADCS records) beforehand show that a refused archive leaves
    // them alone.
    d.window.OpenCaptureFiles({d.At("a2.kss")});
    // Everything is snapshotted with a good archive open: the archive object, summary, recent
    // list, directory listing and the bad file's bytes.
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    Archive* open = d.commands->archive();
    const QString summary = d.view()->summaryText();
    const QStringList recent = d.commands->recentArchives();
    const QStringList files = Listing(d.dir.path());
    const QByteArray bytes = Bytes(d.At(name));

    // After the refusal, each part of the snapshot must be unchanged, and no file may have been
    // created beside the bad one.
    QVERIFY(!d.commands->OpenArchiveFile(d.At(name)));
    const QString path = QFileInfo(d.At(name)).absoluteFilePath();
    QVERIFY2(d.window.statusText().startsWith(path + ": " + message), qPrintable(d.window.statusText()));
    QCOMPARE(d.commands->archive(), open);
    QCOMPARE(d.commands->archivePath(), QFileInfo(d.At("mission.db")).absoluteFilePath());
    QCOMPARE(d.view()->summaryText(), summary);
    QCOMPARE(d.commands->recentArchives(), recent);
    QCOMPARE(d.window.store().RecordCount(FrameType::Adcs), 20);
    QCOMPARE(Bytes(d.At(name)), bytes);
    QCOMPARE(Listing(d.dir.path()), files);
  }

  // An archive that may only be read is shown; adding says why not and changes nothing.
  void aReadOnlyArchiveIsShownNotWritten() {
    Desk d;
    TwoPasses(d);
    WriteBytes(d.At("c.kss"), CaptureOf(PassFrames(kPass2 + 86400, 5, 3)));
    // The archive may be read by anyone but written by no one.
    QVERIFY(QFile::setPermissions(d.At("mission.db"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = Bytes(d.At("mission.db"));
    // The directory keeps write access for its owner alone, so the test can clean up while other
    // users cannot create files in it.
    QVERIFY(QFile::setPermissions(
        d.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // Under root, the real user becomes nobody, so access(2) denies the write to the archive and
    // to its directory.
    AnotherUser asAnotherUser;
    test::WithoutFileOverride asAnyUser;
    // If either could not be arranged, the archive would be writable after all and the test would
    // prove nothing.
    QVERIFY(asAnotherUser.ok() && asAnyUser.ok());
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    // The listing is taken after opening. A failed add or a read must leave no file behind.
    const QStringList files = Listing(d.dir.path());
    QCOMPARE(d.view()->passes().size(), std::size_t{2});
    QVERIFY(!d.commands->AddCaptures({d.At("c.kss")}));
    // The system's error text follows the reason.
    QCOMPARE(d.window.statusText(), d.commands->archivePath() + ": the archive cannot be written: Permission denied");
    QCOMPARE(Bytes(d.At("mission.db")), before);
    QCOMPARE(d.view()->passes().size(), std::size_t{2});
    d.view()->SelectPass(1);
    d.view()->OpenSelectedPass();  // reading works
    QCOMPARE(d.window.store().RecordCount(FrameType::Adcs), 20);
    QCOMPARE(Listing(d.dir.path()), files);
  }

  // ---- live sessions --------------------------------------------------------------------------------

  // With an archive open, each frame of a live session is archived as it arrives (flushed every
  // second and at the end), as received by the station of the settings; the recording is still
  // written.
  void aLiveSessionIsArchivedAsItArrives() {
    Desk d;
    TwoPasses(d);
    QVERIFY(d.commands->setStationName("gs-live"));
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    // 10 frames of each of the four kinds: 40 frames sent.
    const auto sent = PassFrames(kPass2 + 86400, 10, 7);
    const auto stream = CaptureOf(sent);
    // The server hands the capture bytes out over TCP a little at a time, so frames arrive while
    // the test flushes.
    test::KissServer server({test::LiveStream(stream, 100, 40ms)});
    // The window's one live session is found as its child.
    auto* session = d.window.findChild<LiveSession*>();
    QVERIFY(session);
    // The operator looks at the first pass, zoomed in; the view follows the archive without
    // taking that away.
    d.view()->SelectPass(0);
    // A 60 s range of the first pass, which must still be on show after the archive grows.
    d.chart()->ShowRange(kPass1 + 10, kPass1 + 70);
    d.chart()->paintNow();
    // Archiving starts with the session because an archive is already open.
    QVERIFY(session->Start("127.0.0.1", server.port(), d.dir.path()));
    QVERIFY(d.commands->archivingLive());
    // Every flush (the timer's each second, or this one) archives the frames taken so far.
    QTRY_VERIFY_WITH_TIMEOUT(session->frames() >= 8, 10000);
    const std::size_t taken = session->frames();
    // An explicit flush archives every frame taken so far, so the added count equals the frames
    // counted just before it.
    d.commands->FlushLive();
    QCOMPARE(d.commands->liveCounts().added, taken);
    QTRY_COMPARE_WITH_TIMEOUT(session->frames(), sent.size(), 10000);
    // Stop archives the frames since the last flush and ends archiving.
    session->Stop();  // the frames since the last flush go in now
    QVERIFY(!d.commands->archivingLive());
    QCOMPARE(d.commands->liveCounts().added, sent.size());

    // The archived frames within an hour of the new pass's start must be the sent ones, in order,
    // byte for byte.
    const auto archived = test::ArchivedBytes(PathBytes(d.At("mission.db")), kPass2 + 86400, kPass2 + 86400 + 3600);
    QCOMPARE(archived.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) QVERIFY(archived[i] == sent[i].bytes);
    const std::vector<Pass> passes = OpenArchive(PathBytes(d.At("mission.db")), ArchiveMode::Read)->Passes();
    QCOMPARE(passes.size(), std::size_t{3});
    // The whole live pass is archived as received by gs-live alone.
    QCOMPARE(passes.back().stations, (std::vector<StationFrames>{{"gs-live", sent.size()}}));
    // The recording holds what was served, as without an archive.
    QVERIFY(QFileInfo(session->recordingPath()).size() >= static_cast<qint64>(stream.size()));
    QCOMPARE(d.view()->passes().size(), std::size_t{3});  // the view follows
    // The view takes the third pass in without changing the selected pass or the zoom.
    QCOMPARE(d.view()->passList()->currentIndex().row(), 0);
    QCOMPARE(d.chart()->visibleFrom(), double(kPass1 + 10));
    QCOMPARE(d.chart()->visibleTo(), double(kPass1 + 70));
  }

  // Without an archive nothing is archived; an archive opened during the session takes the
  // frames that arrive from then on.
  void aLiveSessionArchivesFromTheMomentAnArchiveIsOpened() {
    Desk d;
    TwoPasses(d);
    // Each part holds 2 frames of each kind, 8 frames in all. The second part starts 60 s later.
    const auto before = CaptureOf(PassFrames(kPass2 + 86400, 2, 7));
    const auto after = CaptureOf(PassFrames(kPass2 + 86400 + 60, 2, 8));
    std::vector<std::uint8_t> stream = before;
    // Dropping after's leading delimiter joins the two parts as one stream.
    stream.insert(stream.end(), after.begin() + 1, after.end());  // without its first FEND
    // The session is given the boundary at before.size() and 1500 ms, and is held open at the end.
    // The test relies on the second half arriving after the archive is opened below.
    test::KissServer server({{stream, {before.size()}, 1500ms, test::KissServer::Session::End::HoldOpen}});
    auto* session = d.window.findChild<LiveSession*>();
    QVERIFY(session->Start("127.0.0.1", server.port(), d.dir.path()));
    QVERIFY(!d.commands->archivingLive());
    // All 8 frames of the first half are taken with no archive open.
    QTRY_COMPARE_WITH_TIMEOUT(session->frames(), std::size_t{8}, 10000);
    QVERIFY(d.commands->OpenArchiveFile(d.At("mission.db")));
    QVERIFY(d.commands->archivingLive());
    QTRY_COMPARE_WITH_TIMEOUT(session->frames(), std::size_t{16}, 10000);
    session->Stop();
    // Only the 8 frames taken after opening were archived.
    QCOMPARE(d.commands->liveCounts().added, std::size_t{8});
    std::unique_ptr<Archive> a = OpenArchive(PathBytes(d.At("mission.db")), ArchiveMode::Read);
    // The last pass starts at +60 s: the second half. The frames at +0 were never archived.
    QCOMPARE(a->Passes().back().start, kPass2 + 86400 + 60);
  }
};

}  // namespace tarvik

// QTEST_MAIN creates the application and runs every private slot in turn. The moc include is
// needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tarvik::MissionTest)
#include "mission_test.moc"
