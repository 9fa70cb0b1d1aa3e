// The window's commands around the basic ones: the capture report, the table export, refused
// outputs over a capture, dropped captures, recent selections, and the limits.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "decode/limits.h"
#include "outputs/table_csv.h"
#include "tests/views/window_fixtures.h"
#include "tools/capture_generator.h"
#include "views/capture_report.h"
#include "views/chart_adapter.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"

using tarvik::FrameType;
using tarvik::LimitLevel;
using tarvik::MainWindow;
using tarvik::test::CaptureBytes;
using tarvik::test::Drop;
using tarvik::test::Open;

namespace {

// Parameter index of Battery Volt. It is passed to Record, ParameterValue, limitMark, valueBox and
// SelectParameter, so all of them share one numbering.
constexpr int kBatteryVolt = 3;

/// Battery Volt 7412, 7399, 7420 at positions 1, 2, 3.
CaptureBytes ThreeRecords() {
  CaptureBytes c;
  c.Timestamp("2026-03-01 10:15:00");
  // Each pass adds one EPS Type 0 record carrying the value and one empty ADCS record. Together
  // with the timestamp this gives 3 + 3 telemetry frames and 1 timestamp frame, as the capture
  // report below expects.
  for (double v : {7412.0, 7399.0, 7420.0}) c.Record(FrameType::EpsType0, {{kBatteryVolt, v}}).Record(FrameType::Adcs);
  return c;
}

// Yields an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file opened and every byte of `text` was written.
bool WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Keeps settings in an INI file inside the temporary folder. Two windows given the same folder
// share what the first one stored, and the user's own settings stay untouched.
std::unique_ptr<QSettings> SettingsIn(const QTemporaryDir& dir) {
  return std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
}

/// Lets a command that waits on the FIFO at `path` go after a while, and says whether it had to:
/// opens the FIFO without waiting from the other end (a reader for a waiting writer, a writer for
/// a waiting reader).
class FifoWatch {
 public:
  // The thread waits up to 10 s for Finish. If Finish has not come by then, it marks the release
  // and opens the FIFO from both sides without blocking: a non-blocking read open lets a writer
  // stuck in open go on, and a non-blocking write open succeeds only if a reader is waiting. On a
  // device such as /dev/zero both opens are harmless.
  explicit FifoWatch(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_.wait_for(lock, std::chrono::seconds(10), [this] { return finished_; })) return;
      released_ = true;
      for (int mode : {O_RDONLY, O_WRONLY}) {
        const int fd = ::open(path_.c_str(), mode | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    });
  }
  // Joins the thread even when a failed QVERIFY returns from the test early, so no thread outlives
  // the watched path.
  ~FifoWatch() { Finish(); }
  /// True when the command waited.
  bool Finish() {
    {
      // finished_ is set under the mutex before notifying, so the wait predicate cannot miss it.
      // If the thread is inside its opens, this lock waits until they end.
      const std::scoped_lock lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    // A second call, from the destructor after an explicit Finish, finds the thread already
    // joined.
    if (thread_.joinable()) thread_.join();
    // Read after the join, so it reflects the thread's final decision.
    return released_;
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::condition_variable done_;
  // The wait predicate; guarded by mutex_.
  bool finished_ = false;
  std::atomic<bool> released_{false};
  // Started in the constructor body, after every member the lambda uses has been initialised.
  std::thread thread_;
};

}  // namespace

// Each private slot is one test case, run in order by QTEST_MAIN. A slot with a _data twin runs
// once per row.
class FeaturesTest : public QObject {
  Q_OBJECT
 private slots:
  // Points QStandardPaths at test locations, so anything the window keeps there does not touch the
  // user's real folders.
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // ---- capture report -------------------------------------------------------------------
  void captureReportListsTheFiguresOfEachCapture() {
    QTemporaryDir dir;
    const QString clean = dir.filePath("a.kss"), odd = dir.filePath("b.kss");
    QVERIFY(ThreeRecords().WriteTo(clean));
    // One Camera record gives 1 telemetry frame. The raw frames give 2 unclassified frames, 1 odd
    // escape, 1 timestamp frame, and 2 bytes after the last delimiter that count as trailing.
    CaptureBytes b;
    b.Record(FrameType::Camera)
        .Raw({0x00, 0x01, 0x02, 0xC0})             // a frame of no class
        .Raw({0x00, 0xDB, 0x41, 0xC0})             // an escape of neither TFEND nor TFESC
        .Raw({0x09, '1', '2', 0xC0, 0x00, 0x01});  // a timestamp frame, two trailing bytes
    QVERIFY(b.WriteTo(odd));
    MainWindow w;
    // `odd` is given first, yet the report below lists `clean` (a.kss) before `odd` (b.kss).
    Open(w, {odd, clean});
    // The status line sums the problems over all captures read and points to the report.
    QCOMPARE(w.statusText(),
             QString("2 unclassified frames, 2 trailing bytes, 1 odd escape; see File > Capture Report"));
    tarvik::CaptureReport* report = w.ShowCaptureReport();
    QVERIFY(report->isVisible());
    const QStringList lines = report->Text().split('\n');
    // The block for the clean capture. Its byte count is the file size, and 6 telemetry frames = 3
    // EPS Type 0 + 3 ADCS.
    const QStringList expected{
        clean,
        "  bytes: " + QString::number(QFileInfo(clean).size()),
        "  telemetry frames: 6",
        "    EPS Type 0: 3",
        "    EPS Type 1: 0",
        "    Camera: 0",
        "    ADCS: 3",
        "  timestamp frames: 1",
        "  unclassified frames: 0",
        "  oversize frames: 0",
        "  trailing bytes: 0",
        "  odd escapes: 0",
        "  frames not stored: 0",
        "    EPS Type 0: 0",
        "    EPS Type 1: 0",
        "    Camera: 0",
        "    ADCS: 0",
    };
    // Only the first 17 lines belong to `clean`; the rest describe `odd`.
    QCOMPARE(lines.mid(0, expected.size()), expected);
    const QStringList second = lines.mid(expected.size());
    QCOMPARE(second.value(0), odd);
    // For the odd capture only these lines are looked for, in any order.
    for (const char* line : {"  telemetry frames: 1", "    Camera: 1", "  timestamp frames: 1",
                             "  unclassified frames: 2", "  trailing bytes: 2", "  odd escapes: 1"})
      QVERIFY2(second.contains(line), line);

    // The report follows the next Open; a clean one leaves the reading's status as it was.
    Open(w, {clean});
    // With no problems the status is just the path read.
    QCOMPARE(w.statusText(), clean);
    // The open report window is rewritten by the new Open: one capture, 17 lines.
    QCOMPARE(report->Text().split('\n').size(), expected.size());
  }

  void captureReportNamesAFileThatCouldNotBeRead() {
    QTemporaryDir dir;
    MainWindow w;
    w.OpenCaptureFiles({dir.filePath("gone.kss")});
    // A capture that fails to open is counted rather than aborting the Open.
    QCOMPARE(w.statusText(), QString("1 capture could not be read; see File > Capture Report"));
    // The report carries the system's error text for the failed file.
    QVERIFY(w.ShowCaptureReport()->Text().contains("could not be read: No such file or directory"));
  }

  // ---- export ---------------------------------------------------------------------------
  void exportWritesTheFourTablesOfTheCommandLine() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("pass.kss");
    QVERIFY(ThreeRecords().WriteTo(capture));
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString out = dir.filePath("out");
    MainWindow w;
    // The preset answers the folder question with `out`, as if the user had chosen it.
    w.setFileChoiceUi(std::make_unique<tarvik::PresetFileChoiceUi>(out));
    Open(w, {capture});
    w.ExportTables();
    QCOMPARE(w.statusText(), "the four tables have been written to " + out);
    // One CSV per frame kind, named after its fileStem. Each must match byte for byte what
    // BuildTableCsv yields from the window's store with its decimal separator.
    for (const tarvik::FrameKind& k : tarvik::kFrameKinds) {
      const QString file = out + "/" + QString::fromLatin1(k.fileStem.data(), k.fileStem.size()) + ".csv";
      QCOMPARE(ReadAll(file), QByteArray::fromStdString(BuildTableCsv(w.store(), k.type, w.decimalSeparator())));
    }
  }

  void exportSaysWhyItCouldNotWrite() {
    QTemporaryDir dir;
    const QString capture = dir.filePath("pass.kss");
    QVERIFY(ThreeRecords().WriteTo(capture));
    MainWindow w;
    w.setFileChoiceUi(std::make_unique<tarvik::PresetFileChoiceUi>(dir.filePath("missing")));
    w.ExportTables();
    // Without a capture open, export stops before asking anything.
    QCOMPARE(w.statusText(), QString("no input file"));
    Open(w, {capture});
    w.ExportTables();
    // The status names the first table file that failed, eps-type-0.csv, together with the system
    // reason.
    QCOMPARE(w.statusText(),
             dir.filePath("missing/eps-type-0.csv") + " could not be written: No such file or directory");
    // Cancel writes nothing and leaves the status line.
    w.setFileChoiceUi(std::make_unique<tarvik::PresetFileChoiceUi>());
    w.setStatusText("before");
    w.ExportTables();
    QCOMPARE(w.statusText(), QString("before"));
  }

  // In each row the capture itself bears the name the command would write in the chosen folder.
  // The export case uses adcs.csv, one of the four table names.
  void outputsOverACaptureAreRefused_data() {
    QTest::addColumn<QString>("captureName");
    QTest::addColumn<QString>("command");
    QTest::newRow("TLM") << "pass.tlm"
                         << "tlm";
    QTest::newRow("CSV") << "pass.csv"
                         << "csv";
    QTest::newRow("export") << "adcs.csv"
                            << "export";
  }
  void outputsOverACaptureAreRefused() {
    QFETCH(QString, captureName);
    QFETCH(QString, command);
    QTemporaryDir dir;
    const QString capture = dir.filePath(captureName);
    QVERIFY(ThreeRecords().WriteTo(capture));
    const QByteArray before = ReadAll(capture);
    MainWindow w;
    w.setFileChoiceUi(std::make_unique<tarvik::PresetFileChoiceUi>(dir.path()));
    Open(w, {capture});
    if (command == "tlm") w.WriteTLMFile();
    if (command == "csv") w.WriteCSVFile();
    if (command == "export") w.ExportTables();
    // The window notices that the target is an open capture and refuses.
    QCOMPARE(w.statusText(), capture + " is a capture being read; not written");
    // The capture's bytes are unchanged.
    QCOMPARE(ReadAll(capture), before);
  }

  // A FIFO, a device or a file of any size where the window reads a limits file or writes a
  // report, the CSV file or an export: refused at once with the reason in the status line.
  void hostileFilesNeverHoldUpTheWindow_data() {
    QTest::addColumn<QString>("command");
    // A leading '/' marks a path used as is; any other name is made inside the test folder.
    QTest::addColumn<QString>("at");  // the file made hostile, in the test folder
    QTest::addColumn<QString>("status");
    QTest::newRow("limits file: FIFO")
        << "limits"
        << "limits.ini"
        << "the limits file %1 does not load: a FIFO, not a regular file; no limits are loaded";
    QTest::newRow("limits file: endless device") << "limits"
                                                 << "/dev/zero"
                                                 << "the limits file %1 does not load: a character device, not "
                                                    "a regular file; no limits are loaded";
    // 2 MiB of '#' exceeds the 1048576-byte cap, so the size alone refuses it.
    QTest::newRow("limits file: 2 MiB")
        << "limits"
        << "long.ini"
        << "the limits file %1 does not load: longer than 1048576 bytes (1 MiB), "
           "the most a limits file may hold; one for all parameters takes a few KiB; no limits are loaded";
    QTest::newRow("limits file: 30 bad lines")
        << "limits"
        << "bad.ini"
        << "the limits file %1 does not load: line 2: no \"=\" in the line: "
           "write CAPTION = RED LOW, YELLOW LOW, YELLOW HIGH, RED HIGH, or "
           "CAPTION = True or False (and 29 more bad lines); no limits are loaded";
    QTest::newRow("TLM report: FIFO") << "tlm"
                                      << "pass.tlm"
                                      << "%1 could not be written: a FIFO, not a regular file";
    QTest::newRow("CSV file: FIFO") << "csv"
                                    << "pass.csv"
                                    << "%1 could not be written: a FIFO, not a regular file";
    QTest::newRow("export: FIFO") << "export"
                                  << "adcs.csv"
                                  << "%1 could not be written: a FIFO, not a regular file";
  }
  void hostileFilesNeverHoldUpTheWindow() {
    QFETCH(QString, command);
    QFETCH(QString, at);
    QFETCH(QString, status);
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    const QString path = at.startsWith('/') ? at : dir.filePath(at);
    // 2 << 20 = 2097152 bytes, twice the limits file cap.
    if (at == "long.ini") QVERIFY(WriteText(path, QByteArray(2 << 20, '#')));
    if (at == "bad.ini") QVERIFY(WriteText(path, "[ADCS]\n" + QByteArray("x\n").repeated(30)));
    // Nothing ever opens the other end of these FIFOs. A window that opened one blocking would
    // hang until FifoWatch frees it after 10 s.
    if (at.endsWith(".tlm") || at.endsWith(".csv") || at == "limits.ini")
      QCOMPARE(::mkfifo(path.toLocal8Bit().constData(), 0600), 0);
    MainWindow w;
    // First answer is the folder (used by the export); second is the file (used by the limits load
    // and the single-file outputs).
    w.setFileChoiceUi(std::make_unique<tarvik::PresetFileChoiceUi>(dir.path(), path));
    Open(w, {dir.filePath("pass.kss")});
    // Started after Open, so only the command under test is timed.
    FifoWatch watch(path.toStdString());
    if (command == "limits") w.LoadLimits();
    if (command == "tlm") w.WriteTLMFile();
    if (command == "csv") w.WriteCSVFile();
    if (command == "export") w.ExportTables();
    // True from Finish means the watch had to release a blocked open.
    QVERIFY2(!watch.Finish(), "the window waited on the file");
    QCOMPARE(w.statusText(), status.arg(path));
    // A refused limits file leaves no limits loaded.
    if (command == "limits") QVERIFY(!w.limits().has_value());
  }

  // ---- drops and recent selections ------------------------------------------------------
  void aDroppedFolderBringsItsCaptures() {
    QTemporaryDir dir;
    QDir d(dir.path());
    QVERIFY(d.mkdir("f") && d.mkdir("f/sub"));
    for (const char* name : {"f/b.kss", "f/A.kss", "f/sub/c.kss", "loose.kss"})
      QVERIFY(ThreeRecords().WriteTo(dir.filePath(name)));
    QVERIFY(WriteText(dir.filePath("f/notes.txt"), "x"));
    MainWindow w;
    Drop(w, {QUrl::fromLocalFile(dir.filePath("loose.kss")), QUrl::fromLocalFile(dir.filePath("f"))});
    // Only .kss files directly inside a dropped folder are taken; f/sub/c.kss and notes.txt are
    // not. The selection comes back in path order, not drop order.
    QCOMPARE(w.selectionList(),
             (QStringList{dir.filePath("f/A.kss"), dir.filePath("f/b.kss"), dir.filePath("loose.kss")}));
    // 3 captures × 3 EPS Type 0 records = 9.
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 9);

    // A dropped path that is not a folder is read as a capture. Its failed read leaves one
    // integrity entry.
    Drop(w, {QUrl::fromLocalFile(dir.filePath("f/sub/none"))});  // a path that is no folder: read as a file
    QCOMPARE(w.lastOpenIntegrity().size(), std::size_t{1});
    QVERIFY(QDir(dir.path()).mkdir("empty"));
    // Cleared so the next comparison sees only the message from the empty-folder drop.
    w.setStatusText("");
    Drop(w, {QUrl::fromLocalFile(dir.filePath("empty"))});
    QCOMPARE(w.statusText(), QString("nothing to read: the dropped folders hold no .kss file"));
  }

  void dropsAreNotBoundByTheDialogsNameText() {
    QTemporaryDir dir;
    QList<QUrl> urls;
    const QString longName = QString(200, 'n');
    // 12 names of 200 'n' plus a digit and ".kss", well past what a file dialog's name field would
    // hold.
    for (int i = 0; i < 12; ++i) {  // about 2450 characters of names
      const QString path = dir.filePath(longName + QString::number(i) + ".kss");
      QVERIFY(ThreeRecords().WriteTo(path));
      urls << QUrl::fromLocalFile(path);
    }
    MainWindow w;
    Drop(w, urls);
    QCOMPARE(w.selectionList().size(), 12);
    // 12 captures × 3 records = 36.
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 36);
  }

  void recentSelectionsAreKeptAndReadAgain() {
    QTemporaryDir dir, settingsDir;
    std::vector<QString> captures;
    for (int i = 0; i < 9; ++i) {
      captures.push_back(dir.filePath(QString("c%1.kss").arg(i)));
      QVERIFY(ThreeRecords().WriteTo(captures.back()));
    }
    {
      MainWindow w;
      w.UseSettings(SettingsIn(settingsDir));
      for (const QString& c : captures) Open(w, {c});
      // After c0..c8 the list is c8..c1, with c0 pushed out. Reopening c3 moves it to the front:
      // c3, c8, c7, c6, c5, c4, c2, c1. The back being c1 holds only with 8 kept entries.
      Open(w, {captures[3]});  // chosen again: moves to the front
      QCOMPARE(w.recentSelections().size(), MainWindow::kRecentSelections);
      QCOMPARE(w.recentSelections().front(), QStringList{captures[3]});
      QCOMPARE(w.recentSelections().back(), QStringList{captures[1]});
    }
    // The Shell builds the menus, including the recent menu searched below.
    MainWindow w;
    tarvik::Shell shell(w);
    w.UseSettings(SettingsIn(settingsDir));
    QCOMPARE(w.recentSelections().size(), MainWindow::kRecentSelections);
    // A new window reads the stored list back, and entry 1 is c8.
    QCOMPARE(w.recentSelections()[1], QStringList{captures[8]});
    // MnuRecent2 is the second entry, counted from 1.
    auto* second = shell.recentMenu()->findChild<QAction*>("MnuRecent2");
    QVERIFY(second);
    QVERIFY(second->text().endsWith(captures[8]));
    second->trigger();
    QCOMPARE(w.selectionList(), QStringList{captures[8]});
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 3);
    // Triggering it reopens c8, which moves to the front: c8, c3, c7, …
    QCOMPARE(w.recentSelections().front(), QStringList{captures[8]});

    QVERIFY(QFile::remove(captures[7]));
    // Counts are zeroed so that a refused read shows as 0 records.
    w.store().ResetCounts();
    // OpenRecent counts from 0. Entry 2 of c8, c3, c7 is c7, which was just deleted.
    w.OpenRecent(2);
    QCOMPARE(w.statusText(), captures[7] + " is gone; nothing read");
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 0);
  }

  // ---- limits ---------------------------------------------------------------------------
  void valueBoxesTabsAndSearchFollowTheLimits() {
    QTemporaryDir dir, settingsDir;
    const QString capture = dir.filePath("pass.kss"), limitsFile = dir.filePath("limits.ini");
    QVERIFY(ThreeRecords().WriteTo(capture));
    // 7412 above 7411: red; 7399 below 7405: amber; 7420 red.
    QVERIFY(WriteText(limitsFile, "[EPS Type 0]\nBattery Volt = , 7405, 7410, 7411\n"));
    MainWindow w;
    w.UseSettings(SettingsIn(settingsDir));
    w.setFileChoiceUi(std::make_unique<tarvik::PresetFileChoiceUi>(QString(), limitsFile));
    Open(w, {capture});
    QCOMPARE(*w.store().ParameterValue(kBatteryVolt, 1), 7412.0);
    w.LoadLimits();
    QCOMPARE(w.statusText(), "limits loaded from " + limitsFile);
    QCOMPARE(w.limitMark(kBatteryVolt).level, LimitLevel::Red);
    QCOMPARE(w.valueBox(kBatteryVolt)->accessibleDescription(), QString("red: above 7411"));
    // The EPS Type 0 tab takes the worst mark of its parameters. The ADCS tab, index 3, has none.
    QCOMPARE(w.tabMark(0), LimitLevel::Red);
    QCOMPARE(w.tabMark(3), LimitLevel::None);
    QCOMPARE(w.panel()->tabText(0), QString("EPS Type 0"));
    QVERIFY(w.panel()->tabBar()->tabButton(0, QTabBar::RightSide) != nullptr);
    const QColor text = w.valueBox(kBatteryVolt)->palette().color(QPalette::Text);
    // A marked box keeps the same background as an unmarked one; the level shows in the text
    // colour instead.
    QCOMPARE(w.valueBox(kBatteryVolt)->palette().color(QPalette::Base), w.valueBox(4)->palette().color(QPalette::Base));

    w.GoToNextViolation();
    QCOMPARE(w.navigator()->value(), 2);
    QCOMPARE(w.limitMark(kBatteryVolt).level, LimitLevel::Yellow);
    // Going from red to yellow changes the text colour.
    QVERIFY(w.valueBox(kBatteryVolt)->palette().color(QPalette::Text) != text);
    QCOMPARE(w.statusText(), QString("#2: Battery Volt (yellow: below 7405) — 1 value outside its limits"));
    QCOMPARE(w.tabMark(0), LimitLevel::Yellow);
    w.GoToNextViolation();
    QCOMPARE(w.navigator()->value(), 3);
    // Every position breaks a limit, so Next walks 1→2→3 and then wraps to 1. Previous from 1
    // wraps to 3.
    w.GoToNextViolation();  // from the last position it starts again at the first
    QCOMPARE(w.navigator()->value(), 1);
    w.GoToPreviousViolation();
    QCOMPARE(w.navigator()->value(), 3);

    // The chart of the selected parameter draws its bounds; Curr Out #1, without limits, none.
    w.SelectParameter(kBatteryVolt);
    // The chart adapter carries the bounds loaded for the selected parameter.
    QCOMPARE(w.chart()->adapter().bounds().redHigh, std::optional<double>(7411));
    QCOMPARE(w.chart()->adapter().bounds().yellowLow, std::optional<double>(7405));
    w.SelectParameter(5);
    QVERIFY(!w.chart()->adapter().bounds().redHigh);

    // The file is remembered for the next start.
    {
      // A new window given the same settings reloads the remembered file on its own.
      MainWindow next;
      next.UseSettings(SettingsIn(settingsDir));
      QCOMPARE(next.limitsPath(), limitsFile);
      QVERIFY(next.limits().has_value());
    }
    // Clearing also forgets the remembered file, as the last window below shows.
    w.ClearLimits();
    QCOMPARE(w.limitMark(kBatteryVolt).level, LimitLevel::None);
    QCOMPARE(w.valueBox(kBatteryVolt)->accessibleDescription(), w.unitText(kBatteryVolt));
    QCOMPARE(w.tabMark(0), LimitLevel::None);
    // The tab's marker button is hidden, not removed.
    QVERIFY(!w.panel()->tabBar()->tabButton(0, QTabBar::RightSide)->isVisible());
    w.GoToNextViolation();
    // With no limits loaded, violation search only says how to load some.
    QCOMPARE(w.statusText(), QString("no limits loaded: File > Load Limits…"));
    MainWindow next;
    next.UseSettings(SettingsIn(settingsDir));
    QVERIFY(!next.limits().has_value());
  }

  void aLimitsFileThatNoLongerLoadsSaysWhy() {
    QTemporaryDir dir, settingsDir;
    const QString limitsFile = dir.filePath("limits.ini");
    QVERIFY(WriteText(limitsFile, "[EPS Type 0]\nBattery Volt = , 7405, 7410, 7411\n"));
    {
      MainWindow w;
      w.UseSettings(SettingsIn(settingsDir));
      QVERIFY(w.LoadLimitsFile(limitsFile));
    }
    // The remembered file is rewritten with a caption the window does not know.
    QVERIFY(WriteText(limitsFile, "[EPS Type 0]\nNo Such Thing = 1, 2, 3, 4\n"));
    MainWindow w;
    // Loading the remembered file on UseSettings fails, and the reason goes to the status line.
    w.UseSettings(SettingsIn(settingsDir));
    QVERIFY(!w.limits().has_value());
    QVERIFY2(w.statusText().startsWith("the limits file " + limitsFile + " does not load: line 2: "),
             qPrintable(w.statusText()));
    QVERIFY(QFile::remove(limitsFile));
    // The system error text is passed on once the file is gone.
    QVERIFY(!w.LoadLimitsFile(limitsFile));
    QCOMPARE(w.statusText(),
             "the limits file " + limitsFile + " does not load: No such file or directory; no limits are loaded");
  }
};

// Builds the QApplication and runs each private slot. The moc include is needed because Q_OBJECT
// sits in this .cpp file.
QTEST_MAIN(FeaturesTest)
#include "features_test.moc"
