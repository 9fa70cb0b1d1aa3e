// The window in a live session against a KISS server on the loopback interface: frames decoded
// as they arrive, the navigator following the newest record, the log, the status line, the
// link retried with back-off, and the recording reopened to the same tables and log.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <tuple>

#include "decode/kiss.h"
#include "outputs/capture_recorder.h"
#include "outputs/file_writer.h"
#include "tests/support/kiss_server.h"
#include "tools/capture_generator.h"
#include "views/chart_adapter.h"
#include "views/connect_dialog.h"
#include "views/live_session.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"

namespace tarvik {

using test::KissServer;
using Session = KissServer::Session;
using namespace std::chrono_literals;

namespace {

/// `count` telemetry frames of every kind in turn, without timestamp frames, each one cut off
/// from the next (the cut offsets are appended to `cuts`).
std::vector<std::uint8_t> Frames(int count, std::vector<std::size_t>* cuts = nullptr, int first = 0) {
  std::vector<std::uint8_t> out;
  std::uint32_t rng = 5;
  for (int n = first; n < first + count; ++n) {
    const auto type = static_cast<FrameType>(n % 4);
    gen::AppendKissFrame(out, gen::BuildTelemetryFrame(type, gen::PlausibleValues(type, n, 1772360100, rng)));
    if (cuts) cuts->push_back(out.size());
  }
  if (cuts && !cuts->empty()) cuts->pop_back();
  return out;
}

int LogLines(MainWindow& w) { return w.frameLog()->toPlainText().count('\n'); }

}  // namespace

class LiveSessionTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  void backOffDoublesUpToThirtySeconds() {
    int d = 1;
    QList<int> seen;
    for (int i = 0; i < 7; ++i) seen << (d = NextRetryDelay(d));
    QCOMPARE(seen, (QList<int>{2, 4, 8, 16, 30, 30, 30}));
  }

  // The server and folder of the last connection are kept in the window's settings; without
  // them the dialog offers its defaults and the folder asked for.
  void theLastConnectionIsKeptInTheWindowsSettings() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    ConnectDialog::Remember(&settings, {"10.0.0.7", 9001, dir.path()});
    const ConnectChoice again = ConnectDialog::Remembered(&settings, QString());
    QCOMPARE(again.host, QString("10.0.0.7"));
    QCOMPARE(again.port, quint16{9001});
    QCOMPARE(again.folder, dir.path());
    QCOMPARE(ConnectDialog::Remembered(&settings, "/elsewhere").folder, QString("/elsewhere"));

    ConnectDialog::Remember(nullptr, {"10.0.0.8", 9002, "/x"});  // nowhere to keep it: nothing happens
    const ConnectChoice defaults = ConnectDialog::Remembered(nullptr, "/beside/the/capture");
    QCOMPARE(defaults.host, ConnectChoice{}.host);
    QCOMPARE(defaults.port, ConnectChoice{}.port);
    QCOMPARE(defaults.folder, QString("/beside/the/capture"));
  }

  void framesAppearAsTheyArriveAndTheRecordingReopensToTheSame() {
    QTemporaryDir dir;
    std::vector<std::size_t> cuts;
    const auto stream = Frames(40, &cuts);
    KissServer server({{stream, cuts, 5ms, Session::End::HoldOpen}});
    MainWindow live;
    LiveSession session(live);
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    QVERIFY(QFileInfo(session.recordingPath()).fileName().startsWith("live-"));
    QCOMPARE(live.capturePath(), session.recordingPath());  // outputs are named after the recording

    // Part-way: some records are shown before the rest has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(live.store().RecordCount(FrameType::EpsType0) >= 2, 5000);
    QVERIFY(session.frames() < 40);
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{40}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(LogLines(live), 40, 2000);
    QTRY_VERIFY(live.statusText().startsWith(QString("connected to 127.0.0.1:%1 — 40 frames").arg(server.port())));
    // The navigator stood on the last record all along, so it follows the newest one.
    QCOMPARE(live.navigator()->value(), 10);
    QCOMPARE(live.counterText(), QString("#10 / 10"));

    session.Stop();
    QVERIFY(live.statusText().startsWith("disconnected — 40 frames recorded in "));

    MainWindow reopened;
    reopened.OpenCaptureFiles({session.recordingPath()});
    for (const FrameKind& k : kFrameKinds) {
      QCOMPARE(reopened.store().RecordCount(k.type), live.store().RecordCount(k.type));
      for (int p = 1; p <= live.store().RecordCount(k.type); ++p)
        QCOMPARE(std::string(reopened.store().RecordAt(k.type, p)->rxTime.bytes()),
                 std::string(live.store().RecordAt(k.type, p)->rxTime.bytes()));
    }
    QCOMPARE(reopened.frameLog()->toPlainText(), live.frameLog()->toPlainText());
  }

  // The limits stay in sight while records arrive: the value boxes and tab markers of the record
  // shown, and the chart's bound lines with its red bars.
  void boundLinesAndLimitColoursSurviveALiveRefresh() {
    QTemporaryDir dir;
    const QString limitsFile = dir.filePath("limits.ini");
    QFile file(limitsFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[EPS Type 0]\nCurr Out #1 = , , 1, 2\n");  // every current above 2 mA is red
    file.close();
    std::vector<std::size_t> cuts;
    const auto stream = Frames(40, &cuts);
    KissServer server({{stream, cuts, 5ms, Session::End::HoldOpen}});
    MainWindow live;
    QVERIFY(live.LoadLimitsFile(limitsFile));
    LiveSession session(live);
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    QCOMPARE(live.selectedParameter(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{40}, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(live.chart()->adapter().rowCount(), 10, 2000);
    QVERIFY(*live.store().ParameterValue(5, 10) > 2);

    ChartAdapter& chart = live.chart()->adapter();
    QCOMPARE(chart.bounds().redHigh, std::optional<double>(2));
    QCOMPARE(chart.bounds().yellowHigh, std::optional<double>(1));
    QCOMPARE(chart.drawnBoundLines().size(), std::size_t{2});
    QVERIFY(chart.alarmMarkCount(1) > 0);
    QCOMPARE(live.limitMark(5).level, LimitLevel::Red);
    QCOMPARE(live.tabMark(0), LimitLevel::Red);
    session.Stop();
    QCOMPARE(chart.bounds().redHigh, std::optional<double>(2));
  }

  // The status line names the server as tarvik-decode does: an IPv6 address in brackets.
  void theStatusLineNamesTheServerAsTheToolDoes_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("named");
    QTest::newRow("IPv4") << "127.0.0.1"
                          << "127.0.0.1:9";
    QTest::newRow("IPv6") << "::1"
                          << "[::1]:9";
    QTest::newRow("name") << "localhost"
                          << "localhost:9";
  }
  void theStatusLineNamesTheServerAsTheToolDoes() {
    QFETCH(QString, host);
    QFETCH(QString, named);
    QTemporaryDir dir;
    MainWindow live;
    LiveSession session(live);
    QVERIFY(session.Start(host, 9, dir.path()));
    QCOMPARE(live.statusText(), "connecting to " + named);
    session.Stop();
  }

  void theNavigatorStaysWhereTheOperatorPutIt() {
    QTemporaryDir dir;
    std::vector<std::size_t> cuts;
    const auto stream = Frames(80, &cuts);
    KissServer server({{stream, cuts, 10ms, Session::End::HoldOpen}});
    MainWindow live;
    LiveSession session(live);
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    QTRY_VERIFY_WITH_TIMEOUT(live.navigator()->value() >= 4, 5000);
    live.navigator()->setValue(2);
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{80}, 10000);
    QTest::qWait(2 * LiveSession::kRefreshMs);
    QCOMPARE(live.navigator()->value(), 2);
    QCOMPARE(live.navigator()->maximum(), 20);
    QCOMPARE(live.counterText(), QString("#2 / 20"));
  }

  void aLostLinkIsRetriedUntilDisconnect() {
    QTemporaryDir dir;
    const auto first = Frames(8);
    const auto second = Frames(4, nullptr, 8);
    // The first link ends in the middle of a frame; the second one brings the rest.
    std::vector<std::uint8_t> cut = first;
    cut.insert(cut.end(), second.begin(), second.begin() + 30);
    KissServer server({{cut, {}, 0us, Session::End::Close}, {second, {}, 0us, Session::End::HoldOpen}});
    MainWindow live;
    LiveSession session(live);
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    QTRY_VERIFY_WITH_TIMEOUT(live.statusText() == "connection lost — retrying in 1 s", 5000);
    QCOMPARE(session.frames(), std::size_t{8});
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{12}, 5000);
    QCOMPARE(server.accepted(), 2);

    // Nobody listens any more: the attempts are refused and wait longer each time.
    const quint16 port = server.port();
    server.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(session.retryDelay() >= 2, 8000);
    QTRY_VERIFY_WITH_TIMEOUT(
        live.statusText().startsWith(QString("127.0.0.1:%1 refused the connection — retrying in ").arg(port)), 8000);
    session.Stop();
    QCOMPARE(session.retryDelay(), 0);
    QVERIFY(!session.active());

    MainWindow reopened;
    reopened.OpenCaptureFiles({session.recordingPath()});
    QCOMPARE(reopened.store().RecordCount(FrameType::EpsType0), live.store().RecordCount(FrameType::EpsType0));
    QCOMPARE(reopened.frameLog()->toPlainText(), live.frameLog()->toPlainText());
  }

  void aFullTableStopsThePanelButNotTheRecording() {
    QTemporaryDir dir;
    std::vector<std::uint8_t> stream;
    std::uint32_t rng = 9;
    for (int n = 0; n < kMaxRecords + 5; ++n)
      gen::AppendKissFrame(stream, gen::BuildTelemetryFrame(
                                       FrameType::Camera, gen::PlausibleValues(FrameType::Camera, n, 1772360100, rng)));
    KissServer server({{stream, {}, 0us, Session::End::HoldOpen}});
    MainWindow live;
    LiveSession session(live);
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t(kMaxRecords + 5), 20000);
    QTRY_VERIFY(live.statusText().endsWith("the Camera table is full (8000 records); the recording goes on"));
    QCOMPARE(live.store().RecordCount(FrameType::Camera), kMaxRecords);
    session.Stop();

    TelemetryStore reopened;
    CaptureReader reader(reopened);
    const CaptureIntegrity integrity = reader.DecodeCaptureFile(session.recordingPath().toStdString());
    QCOMPARE(integrity.telemetryFrames, std::size_t(kMaxRecords + 5));
    QCOMPARE(integrity.notStored[static_cast<std::size_t>(FrameType::Camera)], std::size_t{5});
  }

  void closingTheWindowEndsTheSession() {
    QTemporaryDir dir;
    KissServer server({{Frames(4), {}, 0us, Session::End::HoldOpen}});
    MainWindow live;
    LiveSession session(live);
    live.show();
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{4}, 5000);
    live.close();
    QVERIFY(!session.active());
    QCOMPARE(QFileInfo(session.recordingPath()).size(), qint64(Frames(4).size()) + 21);  // one timestamp frame
  }

  // A window destroyed without a close (the program ending, a parent deleting it) while its
  // session is connected: the session, one of its children, ends with it and keeps its
  // recording, and nothing reaches the window's half-destroyed widgets.
  void aWindowDestroyedDuringASessionKeepsTheRecording() {
    QTemporaryDir dir;
    KissServer server({{Frames(4), {}, 0us, Session::End::HoldOpen}});
    QString recording;
    {
      auto* live = new MainWindow;
      auto* session = new LiveSession(*live);
      session->setParent(live);
      live->show();
      QVERIFY(session->Start("127.0.0.1", server.port(), dir.path()));
      QTRY_COMPARE_WITH_TIMEOUT(session->frames(), std::size_t{4}, 5000);
      QVERIFY(session->connected());
      recording = session->recordingPath();
      delete live;
    }
    QCOMPARE(QFileInfo(recording).size(), qint64(Frames(4).size()) + 21);  // one timestamp frame
  }

  // Two sessions within the same second never share a recording name: the names of the coming
  // seconds are taken before the first session starts, so both sessions meet a taken name.
  void aNewRecordingNeverReusesAName() {
    QTemporaryDir dir;
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    QStringList taken;
    for (std::int64_t t = now; t <= now + 10; ++t) {
      taken << dir.filePath(QString::fromStdString(RecordingFileName(t)));
      QFile f(taken.back());
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write("an earlier pass") == 15);
    }
    const auto stream = Frames(20);
    KissServer server({{stream, {}, 0us, Session::End::HoldOpen}, {stream, {}, 0us, Session::End::HoldOpen}});
    MainWindow live;
    LiveSession session(live);
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    const QString first = session.recordingPath();
    QVERIFY2(first.endsWith("-2.kss"), qPrintable(first));
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{20}, 5000);
    session.Stop();
    const qint64 firstSize = QFileInfo(first).size();
    QVERIFY(firstSize > qint64(stream.size()));
    QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
    const QString second = session.recordingPath();
    QVERIFY2(second != first && (second.endsWith("-2.kss") || second.endsWith("-3.kss")), qPrintable(second));
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{20}, 5000);
    session.Stop();
    QCOMPARE(QFileInfo(first).size(), firstSize);
    for (const QString& path : taken) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll(), QByteArray("an earlier pass"));
    }
  }

  // The frame log of a live session keeps its last lines only, in the box and while they wait
  // for it (debug tab hidden, then shown); the recording keeps every frame.
  void theFrameLogOfALiveSessionKeepsItsLastLines() {
    QTemporaryDir dir;
    const auto stream = Frames(300);
    for (const bool shown : {false, true}) {
      KissServer server({{stream, {}, 0us, Session::End::HoldOpen}});
      MainWindow live;
      if (shown) {
        live.show();
        live.panel()->setCurrentIndex(MainWindow::kTabDebug);
      }
      LiveSession session(live);
      QVERIFY(session.Start("127.0.0.1", server.port(), dir.path()));
      QCOMPARE(live.frameLogLineLimit(), LiveSession::kFrameLogLines);
      live.setFrameLogLineLimit(50);  // a short log for the test
      QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{300}, 10000);
      session.Stop();
      QCOMPARE(live.frameLogLineLimit(), 0);

      MainWindow reopened;
      reopened.OpenCaptureFiles({session.recordingPath()});
      const QStringList all = reopened.frameLog()->toPlainText().split('\n', Qt::SkipEmptyParts);
      QCOMPARE(all.size(), 300);
      const QStringList kept = live.frameLog()->toPlainText().split('\n', Qt::SkipEmptyParts);
      QCOMPARE(kept, all.mid(250));
    }
  }

  // The limit counts the lines of the box and those still waiting together, also when it is
  // lifted before the waiting ones are in the box.
  void theFrameLogLimitKeepsTheLastLinesOfBoxAndWaitingLines() {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.kss"), second = dir.filePath("second.kss");
    for (const auto& [path, count, from] : {std::tuple{first, 30, 0}, std::tuple{second, 40, 30}}) {
      QFile f(path);
      const auto bytes = Frames(count, nullptr, from);
      QVERIFY(f.open(QIODevice::WriteOnly) &&
              f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()));
    }
    MainWindow all;
    all.OpenCaptureFiles({first});
    all.OpenCaptureFiles({second});
    const QStringList every = all.frameLog()->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(every.size(), 70);

    MainWindow w;
    w.OpenCaptureFiles({first});
    QCOMPARE(LogLines(w), 30);  // in the box
    w.setFrameLogLineLimit(50);
    w.OpenCaptureFiles({second});  // 40 lines wait: the tab is hidden
    QVERIFY(w.frameLogPending());
    w.setFrameLogLineLimit(0);
    QCOMPARE(w.frameLog()->toPlainText().split('\n', Qt::SkipEmptyParts), every.mid(20));
    w.OpenCaptureFiles({first});  // no limit any more
    QCOMPARE(LogLines(w), 80);
  }

  // A recording that can no longer be written (here: the file-size limit) stops with a word in
  // the status line at once; the frames are still decoded and shown.
  void aRecordingThatFailsStopsAndTheDecodingGoesOn() {
    QTemporaryDir dir;
    std::vector<std::size_t> cuts;
    const auto stream = Frames(200, &cuts);
    KissServer server({{stream, cuts, 5ms, Session::End::HoldOpen}});
    IgnoreFileSizeLimitSignal();
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 8192;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    MainWindow live;
    LiveSession session(live);
    const bool started = session.Start("127.0.0.1", server.port(), dir.path());
    QTRY_VERIFY_WITH_TIMEOUT(live.statusText().startsWith("recording stopped: File too large — "), 5000);
    const std::size_t framesThen = session.frames();
    QTRY_COMPARE_WITH_TIMEOUT(session.frames(), std::size_t{200}, 10000);
    ::setrlimit(RLIMIT_FSIZE, &before);
    QVERIFY(started);
    QVERIFY2(framesThen < 200, "said before the pass was over");
    const QString failure = session.recordingPath() + " could not be written: File too large";
    QVERIFY2(live.statusText().startsWith("recording stopped: File too large — connected to 127.0.0.1:"),
             qPrintable(live.statusText()));
    QCOMPARE(live.store().RecordCount(FrameType::Adcs), 50);  // decoded all the same
    session.Stop();
    QCOMPARE(live.statusText(), "disconnected — 200 frames; recording stopped: " + failure);
    QCOMPARE(QFileInfo(session.recordingPath()).size(), qint64{8192});
  }

  void aRecordingThatCannotBeCreatedStartsNothing() {
    MainWindow w;
    LiveSession session(w);
    QVERIFY(!session.Start("127.0.0.1", 1, "/nonexistent-folder/x"));
    QVERIFY(!session.active());
    QVERIFY(w.statusText().contains("could not be written: No such file or directory"));
  }
};

}  // namespace tarvik

QTEST_MAIN(tarvik::LiveSessionTest)
#include "live_session_test.moc"
