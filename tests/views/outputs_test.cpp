// The output commands of the main window: "Write TLM File", "Write ADCS CSV File" and the
// screenshot button "S", driven through the Open command with an answered file dialog.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outputs/table_csv.h"
#include "outputs/tlm_report.h"
#include "tests/support/path_override.h"
#include "tests/support/without_file_override.h"
#include "tests/views/window_fixtures.h"
#include "tools/capture_generator.h"
#include "views/main_window.h"
#include "views/screenshot.h"

using tarvik::FrameType;
using tarvik::MainWindow;
using tarvik::test::CaptureBytes;
using tarvik::test::Open;

namespace {

// Builds a generated capture file whose ADCS record count is `adcs`; the EPS type 0, EPS type 1
// and camera options are all set to 2, and the fixed seed makes the same arguments give the same
// file. The result is whatever WriteCaptureFile reports, so callers wrap it in QVERIFY.
bool WriteGenerated(const QString& path, int adcs, std::uint32_t seed) {
  tarvik::gen::GeneratorOptions o;
  o.epsType0 = o.epsType1 = o.camera = 2;
  o.adcs = adcs;
  o.seed = seed;
  return tarvik::gen::WriteCaptureFile(path.toStdString(), o);
}

// Parameters used below.
constexpr int kBatteryVolt = 3;
// Parameter indices, used as offsets in both outputs: the TLM report line of parameter i is 5 + i,
// and the CSV covers indices 104 to 155, so this one is the first CSV column after the timestamp.
constexpr int kExtMagTemp = 104;
constexpr int kMagnValid = 115;
constexpr int kExtMagnValid = 119;
constexpr int kGyro0 = 126;
constexpr int kGyro1 = 127;

/// Two bursts: EPS type 0 and ADCS records at positions 1 and 2.
CaptureBytes TwoRecordCapture() {
  CaptureBytes c;
  c.Timestamp("2026-03-01 10:15:00")
      .Record(FrameType::EpsType0, {{kBatteryVolt, 7412}})
      // 2^36 is exact in a float; with two decimals it is longer than its column.
      .Record(FrameType::Adcs,
              {{kExtMagTemp, 21.5}, {kMagnValid, 1}, {kExtMagnValid, 0}, {kGyro0, 68719476736.0}, {kGyro1, -0.5}})
      .Timestamp("2026-03-01 10:15:10")
      .Record(FrameType::EpsType0, {{kBatteryVolt, 7399}})
      .Record(FrameType::Adcs, {{kExtMagTemp, -3.25}, {kMagnValid, 0}, {kExtMagnValid, 1}, {kGyro0, 2}});
  return c;
}

// A missing or unreadable file gives an empty array, so a comparison with the expected bytes fails
// instead of stopping the test.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Lines of a file whose every line ends with CR LF; a stray line end or a missing last one
/// gives an empty list.
QList<QByteArray> CrLfLines(const QByteArray& bytes) {
  // A file that does not end in CR LF is rejected at once; "a\r\nb" gives an empty list here.
  if (!bytes.endsWith("\r\n")) return {};
  // Only the final '\n' is dropped and the final '\r' is kept, so each piece after the split ends
  // in '\r': "a\r\nb\r\n" becomes "a\r\nb\r", which splits into "a\r" and "b\r".
  QList<QByteArray> lines = bytes.chopped(1).split('\n');
  for (QByteArray& l : lines) {
    // A piece without a trailing '\r' shows a bare LF, and a '\r' before its end shows a bare CR.
    // Either one empties the whole result, so the size checks that callers make then fail.
    if (!l.endsWith('\r') || l.chopped(1).contains('\r')) return {};
    // The '\r' is removed so that callers compare only the bare line contents.
    l.chop(1);
  }
  return lines;
}

using tarvik::test::PathOverride;

// Counts each start request and keeps the last program and arguments. It reports success without
// running anything, so tests can check what the window asked to launch.
struct RecordingLauncher final : tarvik::ConverterLauncher {
  int calls = 0;
  QString program;
  QStringList arguments;
  bool StartDetached(const QString& p, const QStringList& a) override {
    ++calls;
    program = p;
    arguments = a;
    return true;
  }
};

// Counts how often the missing-converter notice would be shown and keeps its parent. Every test
// that installs one expects zero calls.
struct RecordingNotice final : tarvik::ConverterMissingNotice {
  int calls = 0;
  QWidget* parent = nullptr;
  void Show(QWidget* p) override {
    ++calls;
    parent = p;
  }
};

// Maps the control's top-left corner into client coordinates and keeps the control's size, so the
// same rectangle crops both a grab of the client area and the saved picture.
QRect RectIn(QWidget* control, QWidget* client) { return {control->mapTo(client, QPoint(0, 0)), control->size()}; }

/// The window's client area as it is beneath "B" and "S".
QImage BeneathBAndS(MainWindow& w) {
  // Both controls are hidden before the grab so that it shows what lies beneath them. They are
  // shown again afterwards, because the tests later check that both are visible.
  w.barSwitch()->hide();
  w.screenshotButton()->hide();
  // The grab is of the central widget, so a menu bar is not part of it.
  const QImage picture = tarvik::GrabClientArea(*w.centralWidget());
  w.barSwitch()->show();
  w.screenshotButton()->show();
  return picture;
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it, so every
// test gets a fresh temporary folder.
class OutputsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The output names cut the path at its first ".".
    QVERIFY2(!dir_->path().contains('.'), "the temporary folder's path holds a \".\"");
  }
  // Resetting the pointer deletes the QTemporaryDir, which removes the folder and everything the
  // test wrote there.
  void cleanup() { dir_.reset(); }

  // The row value picks the command to fire: 0 writes the TLM report, 1 writes the CSV and 2
  // clicks the screenshot button.
  void noInputFileBeforeAnyCapture_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Write TLM File") << 0;
    QTest::newRow("Write ADCS CSV File") << 1;
    QTest::newRow("screenshot") << 2;
  }
  void noInputFileBeforeAnyCapture() {
    QFETCH(int, command);
    MainWindow w;
    // The trailing slash is needed because picture names are appended straight to this path, as
    // dir + "/pass.bmp" shows in the later tests.
    w.setImagePath(dir_->path() + "/");
    auto launcher = std::make_unique<RecordingLauncher>();
    RecordingLauncher* l = launcher.get();
    // The window takes ownership of both services. `l` stays a plain pointer into the launcher now
    // owned by `w`, so it is valid only while `w` exists.
    w.setScreenshotServices(std::move(launcher), std::make_unique<RecordingNotice>());
    w.show();
    if (command == 0) w.WriteTLMFile();
    if (command == 1) w.WriteCSVFile();
    if (command == 2) QTest::mouseClick(w.screenshotButton(), Qt::LeftButton);
    // With no capture opened, each command must stop with this message. It writes nothing to the
    // folder, requests no converter start and leaves both controls visible.
    QCOMPARE(w.statusText(), QString("no input file"));
    QVERIFY(QDir(dir_->path()).isEmpty());
    QCOMPARE(l->calls, 0);
    QVERIFY(w.barSwitch()->isVisible());
    QVERIFY(w.screenshotButton()->isVisible());
  }

  void reportCopiesTheShownRecord() {
    const QString capture = dir_->path() + "/orbit12.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    MainWindow w;
    Open(w, {capture});
    // The report's name is the capture path cut at the first "." of the file name, plus ".tlm".
    const QString report = dir_->path() + "/orbit12.tlm";

    w.WriteTLMFile();
    QCOMPARE(w.statusText(), report + " has been written");
    QByteArray bytes = ReadAll(report);
    QList<QByteArray> lines = CrLfLines(bytes);
    QCOMPARE(lines.size(), 161);
    QVERIFY(lines[0].startsWith("Tarvik Telemetry Decoder"));
    QCOMPARE(lines[1], QByteArray(51, '='));
    QCOMPARE(lines[2], QByteArray());
    QCOMPARE(lines[3], QByteArray("RX Time: 2026-03-01 10:15:00"));
    QCOMPARE(lines[4], QByteArray());
    // Each parameter line has an 18-character caption field, ": ", a 12-character value field and
    // a 4-character unit field, so it is at least 36 bytes: "Battery Volt" plus 6 spaces, ": ",
    // "7412" plus 8 spaces, then "mV  ".
    for (int i = 0; i < tarvik::kParameterCount; ++i)
      QVERIFY2(lines[5 + i].size() >= 36, qPrintable(QString::number(i)));
    QCOMPARE(lines[5 + kBatteryVolt], QByteArray("Battery Volt      : 7412        mV  "));
    QCOMPARE(lines[5 + kExtMagTemp], QByteArray("Ext Mag Temp      : 21.50       C   "));
    // Flag parameters print as True or False, not as 0 or 1.
    QCOMPARE(lines[5 + kMagnValid], QByteArray("Magn Valid        : True            "));
    QCOMPARE(lines[5 + kExtMagnValid], QByteArray("Ext Magn Valid    : False           "));
    QCOMPARE(lines[5 + kGyro0], QByteArray("Gyro #0           : 68719476736.00deg/s"));
    QCOMPARE(lines[5 + kGyro1], QByteArray("Gyro #1           : -0.50       deg/s"));
    // The panel and the core's formatter (the one tarvik-decode uses) give the same bytes.
    QCOMPARE(bytes.toStdString(), tarvik::BuildTlmReport(tarvik::PanelTextsForRecord(w.store(), 1, ".")));

    // Another record position, written over the first report.
    w.navigator()->setValue(2);
    // Writing at position 2 reuses the same file name and replaces the first report entirely: the
    // line count is the same, and the RX time and values now come from the second burst.
    w.WriteTLMFile();
    QCOMPARE(w.statusText(), report + " has been written");
    bytes = ReadAll(report);
    lines = CrLfLines(bytes);
    QCOMPARE(lines.size(), 161);
    QCOMPARE(lines[3], QByteArray("RX Time: 2026-03-01 10:15:10"));
    QCOMPARE(lines[5 + kBatteryVolt], QByteArray("Battery Volt      : 7399        mV  "));
    QCOMPARE(lines[5 + kExtMagTemp], QByteArray("Ext Mag Temp      : -3.25       C   "));
    QCOMPARE(lines[5 + kMagnValid], QByteArray("Magn Valid        : False           "));
    QCOMPARE(lines[5 + kGyro0], QByteArray("Gyro #0           : 2.00        deg/s"));
    // The whole file must match the core formatter for record position 2, byte for byte.
    QCOMPARE(bytes.toStdString(), tarvik::BuildTlmReport(tarvik::PanelTextsForRecord(w.store(), 2, ".")));
  }

  void csvHoldsPlainNumbersOfEveryAdcsRecord() {
    const QString capture = dir_->path() + "/orbit12.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    MainWindow w;
    Open(w, {capture});
    const QString csv = dir_->path() + "/orbit12.csv";

    w.WriteCSVFile();
    QCOMPARE(w.statusText(), csv + " has been written");
    const QByteArray bytes = ReadAll(csv);
    const QList<QByteArray> lines = CrLfLines(bytes);
    // The CSV has a header line plus one line per ADCS record, which is two here.
    QCOMPARE(lines.size(), 3);
    QByteArray header = "timestamp;";
    // The header is "timestamp;" followed by the captions of parameters 104 to 155, each with a
    // ';' after it: 52 captions.
    for (int i = 104; i <= 155; ++i) header += w.optionCaption(i).toLatin1() + ';';
    QCOMPARE(lines[0], header);
    QVERIFY(lines[0].startsWith("timestamp;Ext Mag Temp;"));
    QVERIFY(lines[0].endsWith(";Ephem DMode;"));
    // Every line, header or data, has 53 separators: one after the timestamp and one after each of
    // the 52 fields, including a trailing one.
    for (const QByteArray& line : lines) QCOMPARE(line.count(';'), 53);

    // Maps a parameter index to its column, with column 0 holding the timestamp. Parameter 104 is
    // column 1 and kGyro0 is column 1 + 126 - 104 = 23.
    const auto field = [&](int line, int index) { return lines[line].split(';')[1 + index - 104]; };
    QCOMPARE(lines[1].split(';')[0], QByteArray("2026-03-01 10:15:00"));
    QCOMPARE(field(1, kExtMagTemp), QByteArray("21.5"));
    QCOMPARE(field(1, kMagnValid), QByteArray("1"));
    QCOMPARE(field(1, kExtMagnValid), QByteArray("0"));
    // CSV numbers have no fixed decimals: 2^36 is written as 68719476736 and 21.5 as 21.5, and
    // flags stay 1 or 0.
    QCOMPARE(field(1, kGyro0), QByteArray("68719476736"));
    QCOMPARE(field(1, kGyro1), QByteArray("-0.5"));
    QCOMPARE(lines[2].split(';')[0], QByteArray("2026-03-01 10:15:10"));
    QCOMPARE(field(2, kExtMagTemp), QByteArray("-3.25"));
    QCOMPARE(field(2, kExtMagnValid), QByteArray("1"));
    // The panel shows the same record with two decimals and True/False.
    QCOMPARE(w.valueText(kExtMagTemp), QString("21.50"));
    QCOMPARE(w.valueText(kMagnValid), QString("True"));
    // The file must equal BuildAdcsCsv over the window's store with "." as the decimal point, byte
    // for byte.
    QCOMPARE(bytes.toStdString(), tarvik::BuildAdcsCsv(w.store(), "."));
  }

  void csvAfterSecondOpenWithFewerRecords() {
    const QString first = dir_->path() + "/first.kss";
    const QString second = dir_->path() + "/second.kss";
    // The first capture has three ADCS records and the second has one, each from a different seed.
    QVERIFY(WriteGenerated(first, 3, 1));
    QVERIFY(WriteGenerated(second, 1, 2));
    MainWindow w;
    Open(w, {first});
    w.WriteCSVFile();
    // Four lines: the header plus one line for each of the three ADCS records.
    QCOMPARE(CrLfLines(ReadAll(dir_->path() + "/first.csv")).size(), 4);

    // The second Open reuses the same window and store.
    Open(w, {second});
    w.WriteCSVFile();
    QCOMPARE(w.statusText(), dir_->path() + "/second.csv has been written");
    const QList<QByteArray> lines = CrLfLines(ReadAll(dir_->path() + "/second.csv"));
    // Only the second capture's one record is written, even though the store still holds a record
    // at position 3 from the first Open.
    QCOMPARE(lines.size(), 2);
    // The single data line must begin with the RX time of ADCS position 1 followed by ';'.
    const tarvik::RecordView only = *w.store().RecordAt(FrameType::Adcs, 1);
    QVERIFY(lines[1].startsWith(QByteArray::fromStdString(std::string(only.rxTime.bytes())) + ';'));
    // The records of the first Open above the new count stay in the store but not in the file.
    const tarvik::RecordView stale = *w.store().RecordAt(FrameType::Adcs, 3);
    QVERIFY(
        !ReadAll(dir_->path() + "/second.csv").contains(QByteArray::fromStdString(std::string(stale.rxTime.bytes()))));
  }

  // The stem is the capture path cut at the first "." of its file name. A dot in a folder name
  // stays, and a name with no dot is used whole: "pass.2/orbit.day2.kss" gives "pass.2/orbit.tlm"
  // and "pass.2/orbit.csv".
  void outputNamesFromTheCapturePath_data() {
    QTest::addColumn<QString>("capture");  // below the temporary folder
    QTest::addColumn<QString>("stem");     // of both outputs
    QTest::newRow("plain") << "orbit12.kss"
                           << "orbit12";
    QTest::newRow("first dot of the name") << "orbit.day2.kss"
                                           << "orbit";
    QTest::newRow("folder with a dot") << "pass.2/orbit.day2.kss"
                                       << "pass.2/orbit";
    QTest::newRow("no dot at all") << "orbit"
                                   << "orbit";
  }
  void outputNamesFromTheCapturePath() {
    QFETCH(QString, capture);
    QFETCH(QString, stem);
    const QString path = dir_->path() + "/" + capture;
    // Creates the "pass.2" subfolder for that row; for the other rows this is the temporary folder
    // itself, which already exists.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(TwoRecordCapture().WriteTo(path));
    MainWindow w;
    Open(w, {path});
    const QString base = dir_->path() + "/" + stem;

    w.WriteTLMFile();
    QCOMPARE(w.statusText(), base + ".tlm has been written");
    // Only the start of each file is checked, since its content is covered by the tests above.
    QVERIFY(ReadAll(base + ".tlm").startsWith("Tarvik Telemetry Decoder"));
    w.WriteCSVFile();
    QCOMPARE(w.statusText(), base + ".csv has been written");
    QVERIFY(ReadAll(base + ".csv").startsWith("timestamp;"));
  }

  // There are three ways to fail: a folder takes the output's name, the capture's folder is
  // removed after Open, or both the folder and the old outputs are read-only. `reason` is the
  // system error text that the status message must end with.
  void failedWritesKeepThePanelAndTheOldFile_data() {
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder in the file's place") << "folder"
                                                << "Is a directory";
    QTest::newRow("folder gone") << "gone"
                                 << "No such file or directory";
    QTest::newRow("read-only folder") << "read-only"
                                      << "Permission denied";
  }
  void failedWritesKeepThePanelAndTheOldFile() {
    QFETCH(QString, trouble);
    QFETCH(QString, reason);
    const QString folder = dir_->path() + "/caps";
    QVERIFY(QDir().mkpath(folder));
    const QString stem = folder + "/" + "orbit12";
    QVERIFY(TwoRecordCapture().WriteTo(stem + ".kss"));
    MainWindow w;
    // The preset records every output question it is asked, and the test counts them later through
    // `asked`.
    auto choice = std::make_unique<tarvik::PresetFileChoiceUi>();  // the save dialog is cancelled
    tarvik::PresetFileChoiceUi* asked = choice.get();
    w.setFileChoiceUi(std::move(choice));
    Open(w, {stem + ".kss"});
    // The panel and the ADCS record count are saved here, so the end of the test can show that
    // failed writes changed neither.
    const tarvik::PanelTexts panelBefore = w.panelTexts();
    const int adcsBefore = w.store().RecordCount(FrameType::Adcs);
    const QByteArray oldText = "an earlier good file\r\n";
    // Prepares each output name: either a folder in its place, or an old file with known bytes.
    // The "gone" row needs neither, because its whole folder is removed next.
    for (const char* ext : {".tlm", ".csv"}) {
      const QString target = stem + ext;
      if (trouble == "folder") {
        QVERIFY(QDir().mkdir(target));
      } else if (trouble != "gone") {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldText);
      }
    }
    // The capture was already read by Open, so removing its folder now affects only the writes.
    if (trouble == "gone") QVERIFY(QDir(folder).removeRecursively());
    if (trouble == "read-only") {
      // A writable file in a read-only folder is written in place; here neither may be written.
      for (const char* ext : {".tlm", ".csv"}) QVERIFY(QFile::setPermissions(stem + ext, QFileDevice::ReadOwner));
      // Read and execute only: the folder can be listed and entered, but no temporary or new file
      // can be created in it.
      QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    {
      // Root, too, must meet the folder's permissions.
      const tarvik::test::WithoutFileOverride asAnyUser;
      // The test stops if this setup failed, since the expected error texts depend on it.
      QVERIFY(asAnyUser.ok());
      w.WriteTLMFile();
      // A failed write reports the target path, " could not be written: " and the system reason.
      QCOMPARE(w.statusText(), stem + ".tlm could not be written: " + reason);
      w.WriteCSVFile();
      QCOMPARE(w.statusText(), stem + ".csv could not be written: " + reason);
    }
    // Only a folder that refuses the file for its permissions offers another place.
    QCOMPARE(asked->outputQuestions, trouble == "read-only" ? 2 : 0);

    // In the read-only row, both old files must keep their bytes, and the folder must hold exactly
    // three files (the capture and the two old outputs), so the failed attempts left no temporary
    // file.
    if (trouble == "read-only") {
      QCOMPARE(ReadAll(stem + ".tlm"), oldText);
      QCOMPARE(ReadAll(stem + ".csv"), oldText);
      QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size(),
               3);  // no temporary left
    }
    // Gives write permission back so that the temporary folder can be removed in cleanup. The
    // result is ignored because the folder no longer exists in the "gone" row.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const tarvik::PanelTexts panelAfter = w.panelTexts();
    QVERIFY(panelAfter.values == panelBefore.values);
    QCOMPARE(panelAfter.rxTime, panelBefore.rxTime);
    QCOMPARE(w.store().RecordCount(FrameType::Adcs), adcsBefore);
  }

  // A capture in a folder the user may not write to (the installed sample): the output's save
  // dialog starts in the documents folder (the home folder without one) under the output's
  // name, and writes where the user says; Cancel leaves the message.
  void outputRefusedBesideTheCaptureGoesWhereTheUserSays_data() {
    // An answer is a path below the temporary folder; the last row answers with a path inside the
    // refused folder itself.
    QTest::addColumn<int>("command");  // 0 Write TLM File, 1 Write ADCS CSV File
    QTest::addColumn<bool>("documents");
    QTest::addColumn<QString>("answer");  // below the temporary folder; empty: Cancel
    QTest::newRow("report, into the documents") << 0 << true << "home/Documents/orbit12.tlm";
    QTest::newRow("CSV file, another name") << 1 << true << "elsewhere.csv";
    QTest::newRow("no documents folder") << 1 << false << "home/orbit12.csv";
    QTest::newRow("cancelled") << 0 << true << "";
    QTest::newRow("the answer not writable either") << 1 << true << "caps/other.csv";
  }
  void outputRefusedBesideTheCaptureGoesWhereTheUserSays() {
    QFETCH(int, command);
    QFETCH(bool, documents);
    QFETCH(QString, answer);
    const QString home = dir_->path() + "/home";
    // Whether "Documents" exists decides which folder the output dialog proposes.
    QVERIFY(QDir().mkpath(documents ? home + "/Documents" : home));
    // HOME points at the temporary home, so the proposed folder is looked up below the temporary
    // folder.
    const tarvik::test::EnvOverride homeVariable("HOME", QFile::encodeName(home));
    const QString folder = dir_->path() + "/caps";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TwoRecordCapture().WriteTo(folder + "/orbit12.kss"));
    // Everyone may read and enter the folder but no one may write to it, so the capture opens
    // while any output beside it is refused.
    QVERIFY(QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther));
    MainWindow w;
    // An empty answer stays a null QString, which stands for Cancel.
    const QString chosen = answer.isEmpty() ? QString() : dir_->path() + "/" + answer;
    // The third argument is the answer to output questions, as the checks on `chosen` below rely
    // on.
    auto choice = std::make_unique<tarvik::PresetFileChoiceUi>(QString(), QString(), chosen);
    tarvik::PresetFileChoiceUi* asked = choice.get();
    w.setFileChoiceUi(std::move(choice));
    Open(w, {folder + "/orbit12.kss"});
    const QString ext = command == 0 ? ".tlm" : ".csv";
    {
      const tarvik::test::WithoutFileOverride asAnyUser;
      QVERIFY(asAnyUser.ok());
      if (command == 0) w.WriteTLMFile();
      if (command == 1) w.WriteCSVFile();
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Exactly one question is asked, even when the answer also lies in the refused folder.
    QCOMPARE(asked->outputQuestions, 1);
    QCOMPARE(asked->lastOutputTitle, QString(command == 0 ? "Write TLM File" : "Write ADCS CSV File"));
    // The proposal is the start folder, then the capture's stem, then the output's extension.
    QCOMPARE(asked->lastOutputProposal, (documents ? home + "/Documents" : home) + "/orbit12" + ext);
    // Nothing is added to the refused folder, not even a hidden temporary file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"orbit12.kss"}));
    // Cancel keeps the refusal of the file beside the capture, an answer in the same folder fails
    // with its own path, and any other answer is written there.
    if (chosen.isEmpty()) {
      QCOMPARE(w.statusText(), folder + "/orbit12" + ext + " could not be written: Permission denied");
    } else if (chosen.startsWith(folder)) {
      QCOMPARE(w.statusText(), chosen + " could not be written: Permission denied");
    } else {
      QCOMPARE(w.statusText(), chosen + " has been written");
      // The report must match the panel's current texts; the CSV must match the whole store.
      const QByteArray expected = command == 0 ? QByteArray::fromStdString(tarvik::BuildTlmReport(w.panelTexts()))
                                               : QByteArray::fromStdString(tarvik::BuildAdcsCsv(w.store(), "."));
      QCOMPARE(ReadAll(chosen), expected);
    }
  }

  // ---- the screenshot button ---------------------------------------------------------------

  void pictureLeavesOutBAndS() {
    const QString capture = dir_->path() + "/pass.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    MainWindow w;
    w.setImagePath(dir_->path() + "/");
    auto launcher = std::make_unique<RecordingLauncher>();
    RecordingLauncher* l = launcher.get();
    auto notice = std::make_unique<RecordingNotice>();
    RecordingNotice* n = notice.get();
    w.setScreenshotServices(std::move(launcher), std::move(notice));
    // Adding a menu gives the window a menu bar, while the picture must still cover only the
    // client area.
    w.menuBar()->addMenu("File");  // the picture is of the client area, without the menu bar
    w.show();
    // The window must be active before the grabs, so that they show it fully drawn.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    Open(w, {capture});

    QWidget* client = w.centralWidget();
    QCoreApplication::processEvents();  // the chart draws the opened records
    const QRect bRect = RectIn(w.barSwitch(), client);
    const QRect sRect = RectIn(w.screenshotButton(), client);
    const QImage withControls = tarvik::GrabClientArea(*client);
    const QImage beneath = BeneathBAndS(w);
    // The controls must really change their areas; otherwise the equality checks below would pass
    // even if the picture had kept them.
    QVERIFY(withControls.copy(bRect) != beneath.copy(bRect));
    QVERIFY(withControls.copy(sRect) != beneath.copy(sRect));

    QTest::mouseClick(w.screenshotButton(), Qt::LeftButton);

    const QString bmp = dir_->path() + "/pass.bmp";
    QImage picture;
    QVERIFY(picture.load(bmp, "BMP"));
    QCOMPARE(picture.size(), QSize(709, 702));
    // The loaded BMP is converted to RGB32 so that its pixels can be compared with the grabs.
    picture = picture.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(picture.copy(bRect), beneath.copy(bRect));
    QCOMPARE(picture.copy(sRect), beneath.copy(sRect));
    // Nothing else changed: the focus of the pressed button went to no other control.
    QVERIFY(picture == beneath);
    // The pressed button keeps the focus, so no other control is drawn with a focus frame.
    QCOMPARE(QApplication::focusWidget(), w.screenshotButton());
    QVERIFY(w.barSwitch()->isVisible());
    QVERIFY(w.screenshotButton()->isVisible());
    QCOMPARE(l->calls, 1);
    // The converter is launched by its bare name, so PATH decides which program runs, as
    // converterOnPathGetsItsArguments uses.
    QCOMPARE(l->program, QString("nconvert"));
    QCOMPARE(l->arguments, tarvik::ConverterArguments(bmp));
    QCOMPARE(n->calls, 0);
    // The status names the PNG once the launcher reports a successful start.
    QCOMPARE(w.statusText(), dir_->path() + "/pass.png converted and saved");
  }

  // Turning the button off keeps it hidden even after a picture: it is not shown again once the
  // capture is done.
  void screenshotButtonHiddenByConfigurationStaysHidden() {
    const QString capture = dir_->path() + "/pass.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    MainWindow w;
    w.setImagePath(dir_->path() + "/");
    w.setScreenshotServices(std::make_unique<RecordingLauncher>(), std::make_unique<RecordingNotice>());
    w.setScreenshotButtonEnabled(false);
    w.show();
    Open(w, {capture});
    // Called directly because the hidden button cannot be clicked; the BMP is still written.
    w.TakeScreenshot();
    QVERIFY(QFile::exists(dir_->path() + "/pass.bmp"));
    QVERIFY(w.barSwitch()->isVisible());
    QVERIFY(!w.screenshotButton()->isVisible());
  }

  void converterOnPathGetsItsArguments() {
    const QString capture = dir_->path() + "/pass.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    const QString bin = dir_->path() + "/bin";
    QVERIFY(QDir().mkpath(bin));
    const QString record = dir_->path() + "/arguments.txt";
    QFile script(bin + "/nconvert");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line into a ".part" file, then renames it, so the
    // record file only ever appears complete for the wait below.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + ".part'\nmv '" +
                 QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The script's folder goes first on PATH, and no services are installed, so the window's own
    // launcher finds the script.
    PathOverride path(QFile::encodeName(bin) + ":" + qgetenv("PATH"));

    MainWindow w;
    // The space in the folder name checks that the BMP path arrives as one argument.
    const QString shots = dir_->path() + "/my shots/";
    QVERIFY(QDir().mkpath(shots));
    w.setImagePath(shots);
    w.show();
    Open(w, {capture});
    QTest::mouseClick(w.screenshotButton(), Qt::LeftButton);
    QCOMPARE(w.statusText(), shots + "pass.png converted and saved");
    // The converter runs detached, so the test waits up to 20 seconds for its record.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QCOMPARE(QString::fromUtf8(ReadAll(record)),
             "-out\npng\n-transpcolor\n240\n240\n240\n-colors\n256\n-quiet\n-D\n" + shots + "pass.bmp\n");
    // The BMP is still there because the script only records its arguments.
    QVERIFY(QFile::exists(shots + "pass.bmp"));
  }

  void noConverterOnPath() {
    const QString capture = dir_->path() + "/pass.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    const QString empty = dir_->path() + "/empty";
    QVERIFY(QDir().mkpath(empty));
    // PATH holds only an empty folder, so no converter program can be found.
    PathOverride path(QFile::encodeName(empty));

    MainWindow w;
    w.setImagePath(dir_->path() + "/");
    auto notice = std::make_unique<RecordingNotice>();
    RecordingNotice* n = notice.get();
    w.setScreenshotServices(nullptr, std::move(notice));  // the real converter start
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Open(w, {capture});
    QCoreApplication::processEvents();
    const QImage beneath = BeneathBAndS(w);

    QTest::mouseClick(w.screenshotButton(), Qt::LeftButton);
    // The program wrote the PNG itself: no message, no BMP left.
    QCOMPARE(n->calls, 0);
    // Even without a converter, the status names a PNG, which the program wrote itself.
    QCOMPARE(w.statusText(), dir_->path() + "/pass.png converted and saved");
    QVERIFY(!QFile::exists(dir_->path() + "/pass.bmp"));
    QImage png;
    QVERIFY(png.load(dir_->path() + "/pass.png", "PNG"));
    // The PNG is palette-based with at most 256 colours and the same size as the BMP in
    // pictureLeavesOutBAndS.
    QCOMPARE(png.format(), QImage::Format_Indexed8);
    QVERIFY(png.colorCount() <= 256);
    QCOMPARE(png.size(), QSize(709, 702));
    // The window's background, and only colours next to it, became transparent.
    int background = 0;
    int transparent = 0;
    for (int y = 0; y < png.height(); ++y) {
      for (int x = 0; x < png.width(); ++x) {
        const QRgb was = beneath.pixel(x, y);
        // Background means exactly 240, 240, 240 with alpha ignored, and every such pixel must be
        // transparent.
        const bool isBackground = (was & 0xFFFFFF) == 0xF0F0F0;
        background += isBackground;
        const bool clear = qAlpha(png.pixel(x, y)) == 0;
        transparent += clear;
        if (isBackground) QVERIFY2(clear, qPrintable(QString("%1,%2").arg(x).arg(y)));
        // A transparent pixel must come from a colour whose channel distances from 240 add up to
        // less than 24: 232, 240, 240 gives 8 and may be cleared, while 230, 230, 236 gives 24 and
        // must not be.
        if (clear) QVERIFY(std::abs(qRed(was) - 240) + std::abs(qGreen(was) - 240) + std::abs(qBlue(was) - 240) < 24);
      }
    }
    // The frame around the panel and the chart: about an eighth of the window.
    QVERIFY2(background > png.width() * png.height() / 20, qPrintable(QString::number(background)));
    // Every background pixel is clear, and nearby colours may be too, so there are at least as
    // many transparent pixels as background ones.
    QVERIFY(transparent >= background);
    QVERIFY(w.barSwitch()->isVisible());
    QVERIFY(w.screenshotButton()->isVisible());
  }

  void pictureThatCannotBeWritten() {
    const QString capture = dir_->path() + "/pass.kss";
    QVERIFY(TwoRecordCapture().WriteTo(capture));
    MainWindow w;
    // The image folder does not exist, so writing the BMP fails before any conversion starts.
    w.setImagePath(dir_->path() + "/missing/");
    auto launcher = std::make_unique<RecordingLauncher>();
    RecordingLauncher* l = launcher.get();
    auto notice = std::make_unique<RecordingNotice>();
    RecordingNotice* n = notice.get();
    w.setScreenshotServices(std::move(launcher), std::move(notice));
    w.show();
    Open(w, {capture});
    QTest::mouseClick(w.screenshotButton(), Qt::LeftButton);
    QCOMPARE(w.statusText(), dir_->path() + "/missing/pass.bmp could not be written: No such file or directory");
    // Neither the launcher nor the notice is used, and both controls come back.
    QCOMPARE(l->calls, 0);
    QCOMPARE(n->calls, 0);
    QVERIFY(w.barSwitch()->isVisible());
    QVERIFY(w.screenshotButton()->isVisible());
  }

 private:
  // Created in init and deleted in cleanup; every test writes below its path.
  std::unique_ptr<QTemporaryDir> dir_;
};

// QTEST_MAIN creates the application and runs the private slots. The moc file included after it
// supplies the Q_OBJECT code for this class, which is defined in a .cpp file.
QTEST_MAIN(OutputsTest)
#include "outputs_test.moc"
