// The screenshot command on a small stand-in window: what the picture holds, where it goes,
// the converter it starts, and what the user is told when something fails.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

#include "tests/support/path_override.h"
#include "views/screenshot.h"

using tarvik::ScreenshotOutcome;

namespace {

struct StandIn {
  QWidget window;
  QCheckBox* check = nullptr;
  QPushButton* button = nullptr;
  QLabel* status = nullptr;

  StandIn() {
    window.setFixedSize(240, 120);
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    window.setPalette(p);
    auto* content = new QLabel("Curr Out #1: 512 mA", &window);
    content->setGeometry(10, 10, 220, 30);
    check = new QCheckBox("B", &window);
    check->setGeometry(10, 60, 40, 24);
    button = new QPushButton("S", &window);
    button->setGeometry(10, 88, 24, 24);
    status = new QLabel(&window);
    status->setGeometry(40, 88, 190, 24);
  }
};

/// Records the start instead of starting anything; notes whether the controls were back.
struct RecordingLauncher final : tarvik::ConverterLauncher {
  bool answer = true;
  int calls = 0;
  QString program;
  QStringList arguments;
  bool controlsShownAtStart = false;
  StandIn* w = nullptr;
  bool StartDetached(const QString& p, const QStringList& a) override {
    ++calls;
    program = p;
    arguments = a;
    controlsShownAtStart = w && w->check->isVisible() && w->button->isVisible();
    return answer;
  }
};

struct RecordingNotice final : tarvik::ConverterMissingNotice {
  int calls = 0;
  QWidget* parent = nullptr;
  QString statusAtShow;
  bool controlsShownAtShow = false;
  StandIn* w = nullptr;
  void Show(QWidget* p) override {
    ++calls;
    parent = p;
    statusAtShow = w ? w->status->text() : QString();
    controlsShownAtShow = w && w->check->isVisible() && w->button->isVisible();
  }
};

std::string Bytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

using tarvik::test::PathOverride;

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private:
  tarvik::ScreenshotCommand Command(StandIn& w, const QString& imagePath, const QString& capture,
                                    tarvik::ConverterLauncher* launcher, tarvik::ConverterMissingNotice* notice) {
    tarvik::ScreenshotCommand c;
    c.window = &w.window;
    c.hiddenControls = {w.check, w.button};
    c.imagePath = Bytes(imagePath);
    c.capturePath = Bytes(capture);
    c.setStatus = [&w](const QString& t) { w.status->setText(t); };
    c.launcher = launcher;
    c.notice = notice;
    return c;
  }

 private slots:
  void pictureLeavesOutTheControlsAndConverterGetsIt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    StandIn w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    // What lies beneath the two controls.
    w.check->hide();
    w.button->hide();
    const QImage beneath = tarvik::GrabClientArea(w.window);
    w.check->show();
    w.button->show();
    const QImage withControls = tarvik::GrabClientArea(w.window);
    QVERIFY(beneath != withControls);

    RecordingLauncher launcher;
    launcher.w = &w;
    RecordingNotice notice;
    const QString shots = dir.path() + "/bmp shots/";
    QVERIFY(QDir().mkpath(shots));
    const auto outcome =
        tarvik::TakeWindowScreenshot(Command(w, shots, "/home/op/caps/orbit12.kss", &launcher, &notice));

    QCOMPARE(outcome, ScreenshotOutcome::ConverterStarted);
    const QString bmp = shots + "orbit12.bmp";
    QImage saved;
    QVERIFY(saved.load(bmp, "BMP"));
    QCOMPARE(saved.size(), QSize(240, 120));
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), beneath);

    QVERIFY(w.check->isVisible());
    QVERIFY(w.button->isVisible());
    QCOMPARE(launcher.calls, 1);
    QVERIFY(launcher.controlsShownAtStart);
    QCOMPARE(launcher.program, QString("nconvert"));
    QCOMPARE(launcher.arguments, tarvik::ConverterArguments(bmp));
    QCOMPARE(notice.calls, 0);
    // The announced name changes every "bmp", the folder's too.
    QCOMPARE(w.status->text(), dir.path() + "/png shots/orbit12.png converted and saved");
  }

  void secondPictureReplacesTheFirst() {
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QString bmp = dir.path() + "/orbit12.bmp";
    QFile old(bmp);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x'));
    old.close();
    RecordingLauncher launcher;
    RecordingNotice notice;
    tarvik::TakeWindowScreenshot(Command(w, dir.path() + "/", "/caps/orbit12.kss", &launcher, &notice));
    QImage saved;
    QVERIFY(saved.load(bmp, "BMP"));
    QCOMPARE(saved.size(), QSize(240, 120));
  }

  // A picture name that is a link: the file it names gets the picture, the link stays.
  void pictureThroughALink() {
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(QDir().mkpath(dir.path() + "/real"));
    const QString bmp = dir.path() + "/orbit12.bmp";
    QVERIFY(QFile::link("real/picture.bmp", bmp));
    RecordingLauncher launcher;
    RecordingNotice notice;
    tarvik::TakeWindowScreenshot(Command(w, dir.path() + "/", "/caps/orbit12.kss", &launcher, &notice));
    QCOMPARE(w.status->text(), dir.path() + "/orbit12.png converted and saved");
    QVERIFY(QFileInfo(bmp).isSymLink());
    QImage saved;
    QVERIFY(saved.load(dir.path() + "/real/picture.bmp", "BMP"));
    QCOMPARE(saved.size(), QSize(240, 120));
  }

  void noCaptureYet() {
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    RecordingLauncher launcher;
    RecordingNotice notice;
    const auto outcome = tarvik::TakeWindowScreenshot(Command(w, dir.path() + "/", "", &launcher, &notice));
    QCOMPARE(outcome, ScreenshotOutcome::NoInputFile);
    QCOMPARE(w.status->text(), QString("no input file"));
    QVERIFY(w.check->isVisible());
    QVERIFY(w.button->isVisible());
    QCOMPARE(launcher.calls, 0);
    QCOMPARE(notice.calls, 0);
    QVERIFY(QDir(dir.path()).isEmpty());
  }

  void pictureCannotBeWritten_data() {
    QTest::addColumn<QString>("imageFolder");  // below the temporary folder
    QTest::addColumn<QString>("occupying");    // a folder made where the picture would go
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing/"
                                    << ""
                                    << "No such file or directory";
    QTest::newRow("folder in the picture's place") << ""
                                                   << "orbit12.bmp"
                                                   << "Is a directory";
  }
  void pictureCannotBeWritten() {
    QFETCH(QString, imageFolder);
    QFETCH(QString, occupying);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    if (!occupying.isEmpty()) QVERIFY(QDir(dir.path()).mkdir(occupying));
    StandIn w;
    w.window.show();
    RecordingLauncher launcher;
    RecordingNotice notice;
    const QString prefix = dir.path() + "/" + imageFolder;
    const auto outcome = tarvik::TakeWindowScreenshot(Command(w, prefix, "/caps/orbit12.kss", &launcher, &notice));
    QCOMPARE(outcome, ScreenshotOutcome::BmpNotWritten);
    QCOMPARE(w.status->text(), prefix + "orbit12.bmp could not be written: " + reason);
    QVERIFY(w.check->isVisible());
    QVERIFY(w.button->isVisible());
    QCOMPARE(launcher.calls, 0);
    QCOMPARE(notice.calls, 0);
  }

  void converterThatCannotStart() {
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    RecordingLauncher launcher;
    launcher.answer = false;
    RecordingNotice notice;
    notice.w = &w;
    const auto outcome =
        tarvik::TakeWindowScreenshot(Command(w, dir.path() + "/", "/caps/orbit12.kss", &launcher, &notice));
    QCOMPARE(outcome, ScreenshotOutcome::ConverterMissing);
    QCOMPARE(notice.calls, 1);
    QCOMPARE(notice.parent, &w.window);
    QVERIFY(notice.controlsShownAtShow);
    const QString saved = dir.path() + "/orbit12.bmp saved";
    QCOMPARE(notice.statusAtShow, saved);
    QCOMPARE(w.status->text(), saved);
    QVERIFY(QFile::exists(dir.path() + "/orbit12.bmp"));
  }

  // The real launcher: a stand-in `nconvert` first on PATH records the arguments it gets.
  void launcherStartsConverterFromPath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.path() + "/arguments.txt";
    QFile script(dir.path() + "/nconvert");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + ".part'\n" + "mv '" +
                 QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    PathOverride path(QFile::encodeName(dir.path()) + ":" + qgetenv("PATH"));

    tarvik::ProcessConverterLauncher launcher;
    const QString bmp = dir.path() + "/my shots/orbit 12.bmp";
    QVERIFY(launcher.StartDetached("nconvert", tarvik::ConverterArguments(bmp)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(got.readAll()),
             "-out\npng\n-transpcolor\n240\n240\n240\n-colors\n256\n-quiet\n-D\n" + bmp + "\n");
  }

  void launcherReportsMissingConverter() {
    QTemporaryDir emptyDir;
    QVERIFY(emptyDir.isValid());
    PathOverride path(QFile::encodeName(emptyDir.path()));
    tarvik::ProcessConverterLauncher launcher;
    QVERIFY(!launcher.StartDetached("nconvert", tarvik::ConverterArguments("/tmp/orbit12.bmp")));
  }

  void converterMissingBox() {
    const std::unique_ptr<QMessageBox> box = tarvik::MakeConverterMissingBox(nullptr);
    QCOMPARE(box->text(), QString("nconvert.exe not found"));
    QCOMPARE(box->windowTitle(), QString("Error"));
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
