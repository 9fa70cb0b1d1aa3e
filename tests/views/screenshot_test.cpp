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

#include <cstdlib>
#include <memory>

#include "tests/support/path_override.h"
#include "views/screenshot.h"

using tarvik::ScreenshotOutcome;

namespace {

// Fixed window of 240×120 filled with 240,240,240, the same colour the converter's arguments make
// transparent. The text label lies where no control covers it. check and button are the controls
// the command hides, and status receives its messages.
struct StandIn {
  QWidget window;
  QCheckBox* check = nullptr;
  QPushButton* button = nullptr;
  QLabel* status = nullptr;

  StandIn() {
    // The saved BMP is compared with QSize(240, 120), so this size and that comparison must change
    // together.
    window.setFixedSize(240, 120);
    window.setAutoFillBackground(true);
    QPalette p = window.palette();
    // The program's own PNG turns exactly this colour transparent, pixel by pixel, in
    // converterThatCannotStartGivesThePngOfTheProgram.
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

  /// What lies beneath the check box and the button.
  QImage Beneath() {
    // Hides the same two controls the command gets as hiddenControls, grabs the window, then shows
    // them again. The expected picture is made the way the command should make its own, and the
    // window is left as it was.
    check->hide();
    button->hide();
    const QImage picture = tarvik::GrabClientArea(window);
    check->show();
    button->show();
    return picture;
  }
};

/// Records the start instead of starting anything; notes whether the controls were back.
struct RecordingLauncher final : tarvik::ConverterLauncher {
  // StartDetached returns this value. false acts as a converter that cannot be started, which
  // sends the command to its own PNG or to the notice.
  bool answer = true;
  int calls = 0;
  QString program;
  QStringList arguments;
  bool controlsShownAtStart = false;
  StandIn* w = nullptr;
  // Each call is counted and its program and arguments are kept, so a test sees both how often and
  // with what the converter would have been started.
  bool StartDetached(const QString& p, const QStringList& a) override {
    ++calls;
    program = p;
    arguments = a;
    // Read at the moment of the call, so true means both controls were shown again before the
    // converter started. With w left null it stays false.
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
  // Keeps what the command handed over and what the window showed at that moment. With w null the
  // status stays empty and the flag stays false.
  void Show(QWidget* p) override {
    ++calls;
    parent = p;
    statusAtShow = w ? w->status->text() : QString();
    controlsShownAtShow = w && w->check->isVisible() && w->button->isVisible();
  }
};

// The path in the encoding QFile uses for file names, as the std::string the command's path fields
// take.
std::string Bytes(const QString& s) { return QFile::encodeName(s).toStdString(); }

using tarvik::test::PathOverride;

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private:
  // Builds the command every test runs: the window to grab, the two controls to hide, both paths
  // as file-name bytes, and a status setter. The setter holds w by reference, so the command must
  // not be used after w is gone. launcher and notice are the caller's locals and must outlive the
  // call.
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
  // Checks the whole path of success: the BMP equals the picture without controls, the controls
  // return before the converter starts, and the converter gets ConverterArguments of the BMP path.
  void pictureLeavesOutTheControlsAndConverterGetsIt() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    StandIn w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    const QImage beneath = w.Beneath();
    const QImage withControls = tarvik::GrabClientArea(w.window);
    // Without a visible difference, the comparison with beneath below could pass even if the
    // controls were left in the picture.
    QVERIFY(beneath != withControls);

    RecordingLauncher launcher;
    launcher.w = &w;
    RecordingNotice notice;
    // The folder name holds "bmp" and a space. The picture is written into "bmp shots", while the
    // status names "png shots", because the announced name replaces every lower-case "bmp".
    const QString shots = dir.path() + "/bmp shots/";
    QVERIFY(QDir().mkpath(shots));
    const auto outcome =
        tarvik::TakeWindowScreenshot(Command(w, shots, "/home/op/caps/orbit12.kss", &launcher, &notice));

    QCOMPARE(outcome, ScreenshotOutcome::ConverterStarted);
    // The image path is a plain prefix, so the trailing "/" of shots is what puts the picture
    // inside the folder.
    const QString bmp = shots + "orbit12.bmp";
    QImage saved;
    QVERIFY(saved.load(bmp, "BMP"));
    QCOMPARE(saved.size(), QSize(240, 120));
    // Converted to RGB32 so that a BMP loaded in another pixel format still compares pixel by
    // pixel with the grab.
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
    // The file first holds 100,000 bytes of 'x', which are no BMP. A later load as a 240×120 BMP
    // therefore shows the new picture took its place.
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

  // A picture name that is a link: the file it names gets the picture, the link stays, also
  // when the program writes the PNG itself.
  void pictureThroughALink_data() {
    QTest::addColumn<bool>("converter");
    QTest::newRow("converter") << true;
    QTest::newRow("no converter") << false;
  }
  void pictureThroughALink() {
    QFETCH(bool, converter);
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(QDir().mkpath(dir.path() + "/real"));
    const QString bmp = dir.path() + "/orbit12.bmp";
    // The target is relative and does not exist yet. It is resolved from the link's own folder and
    // only comes into being when the picture is written through the link.
    QVERIFY(QFile::link("real/picture.bmp", bmp));
    RecordingLauncher launcher;
    launcher.answer = converter;
    RecordingNotice notice;
    tarvik::TakeWindowScreenshot(Command(w, dir.path() + "/", "/caps/orbit12.kss", &launcher, &notice));
    // The status text is the same whether the converter starts or the program writes the PNG
    // itself.
    QCOMPARE(w.status->text(), dir.path() + "/orbit12.png converted and saved");
    // The recording launcher starts nothing, so a PNG appears only when the program writes it.
    QCOMPARE(QFile::exists(dir.path() + "/orbit12.png"), !converter);
    // The name must still be a link afterwards, not a regular file put in its place.
    QVERIFY(QFileInfo(bmp).isSymLink());
    QImage saved;
    QVERIFY(saved.load(dir.path() + "/real/picture.bmp", "BMP"));
    QCOMPARE(saved.size(), QSize(240, 120));
  }

  // With an empty capture path nothing is grabbed, so the window need not be exposed first.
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
    // Not even an empty BMP may be left in the image folder.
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
    // A folder with the picture's name makes that path unwritable as a file.
    if (!occupying.isEmpty()) QVERIFY(QDir(dir.path()).mkdir(occupying));
    StandIn w;
    w.window.show();
    RecordingLauncher launcher;
    RecordingNotice notice;
    // With imageFolder "missing/" the prefix names a folder that does not exist, and the command
    // is not told to make it.
    const QString prefix = dir.path() + "/" + imageFolder;
    const auto outcome = tarvik::TakeWindowScreenshot(Command(w, prefix, "/caps/orbit12.kss", &launcher, &notice));
    QCOMPARE(outcome, ScreenshotOutcome::BmpNotWritten);
    // For the second row this reads as the temporary path + "/orbit12.bmp could not be written: Is
    // a directory".
    QCOMPARE(w.status->text(), prefix + "orbit12.bmp could not be written: " + reason);
    QVERIFY(w.check->isVisible());
    QVERIFY(w.button->isVisible());
    QCOMPARE(launcher.calls, 0);
    QCOMPARE(notice.calls, 0);
  }

  // Without the converter the program writes the PNG where the converter would (only the
  // extension changes; the status line names it as for the converter), and removes the BMP.
  void converterThatCannotStartGivesThePngOfTheProgram() {
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QImage beneath = w.Beneath();
    RecordingLauncher launcher;
    launcher.answer = false;
    RecordingNotice notice;
    const QString shots = dir.path() + "/bmp shots/";
    QVERIFY(QDir().mkpath(shots));
    const auto outcome = tarvik::TakeWindowScreenshot(Command(w, shots, "/caps/orbit12.kss", &launcher, &notice));
    // The launcher was still asked once before the program fell back to writing its own PNG.
    QCOMPARE(outcome, ScreenshotOutcome::PngWritten);
    QCOMPARE(launcher.calls, 1);
    QCOMPARE(notice.calls, 0);
    QCOMPARE(w.status->text(), dir.path() + "/png shots/orbit12.png converted and saved");
    // Hidden files are listed too, so a leftover BMP or temporary file would fail the check.
    QCOMPARE(QDir(shots).entryList(QDir::Files | QDir::Hidden), QStringList({"orbit12.png"}));
    QImage png;
    QVERIFY(png.load(shots + "orbit12.png", "PNG"));
    // The program's PNG is 8-bit indexed, like the converter's "-colors 256".
    QCOMPARE(png.format(), QImage::Format_Indexed8);
    QCOMPARE(png.size(), beneath.size());
    // The stand-in has fewer than 256 colours: all kept, the background made transparent.
    for (int y = 0; y < png.height(); ++y) {
      for (int x = 0; x < png.width(); ++x) {
        const QRgb was = beneath.pixel(x, y);
        const QRgb is = png.pixel(x, y);
        // Any pixel of 240,240,240 is expected with alpha 0. Every other pixel keeps its colour,
        // made fully opaque by OR-ing 0xFF000000.
        const QRgb expected = qRgb(qRed(was), qGreen(was), qBlue(was)) == qRgb(240, 240, 240) ? qRgba(240, 240, 240, 0)
                                                                                              : was | 0xFF000000;
        QVERIFY2(is == expected,
                 qPrintable(QString("pixel %1,%2: %3 for %4").arg(x).arg(y).arg(is, 8, 16).arg(was, 8, 16)));
      }
    }
    QVERIFY(w.check->isVisible());
    QVERIFY(w.button->isVisible());
  }

  // Neither the converter nor the program's own PNG: the message box, and the BMP stays.
  void noConverterAndNoPng() {
    QTemporaryDir dir;
    // This folder blocks the program's own PNG, so after the launcher fails the fallback fails as
    // well.
    QVERIFY(QDir(dir.path()).mkdir("orbit12.png"));  // a folder where the PNG would go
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
    // The controls were already back when the notice appeared, and it received the window as its
    // parent.
    QVERIFY(notice.controlsShownAtShow);
    const QString saved = dir.path() + "/orbit12.bmp saved";
    QCOMPARE(notice.statusAtShow, saved);
    QCOMPARE(w.status->text(), saved);
    // When no PNG could be made, the BMP is kept.
    QVERIFY(QFile::exists(dir.path() + "/orbit12.bmp"));
  }

  // The program's PNG of a picture of many colours: at most 256, the background kept exactly
  // (and transparent), every other pixel given its nearest colour of the palette.
  void convertedPictureOfManyColours_data() {
    // With 40, the first 40 columns must all map to the transparent entry. With 0, the palette
    // must still hold exactly that one transparent entry.
    QTest::addColumn<int>("backgroundWidth");  // columns of 240,240,240 at the left
    QTest::newRow("background and a gradient") << 40;
    QTest::newRow("gradient only") << 0;
  }
  void convertedPictureOfManyColours() {
    QFETCH(int, backgroundWidth);
    QImage picture(300, 200, QImage::Format_RGB32);
    // Red runs over x and green over y, each from 0 to 255. For example, x 299 gives 299 * 255 /
    // 299 = 255. Blue is (x + y) mod 256.
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixel(x, y,
                         x < backgroundWidth ? qRgb(240, 240, 240) : qRgb(x * 255 / 299, y * 255 / 199, (x + y) % 256));
    // Called directly, without a window, file or launcher.
    const QImage png = tarvik::ConvertedPicture(picture);
    QCOMPARE(png.format(), QImage::Format_Indexed8);
    QCOMPARE(png.size(), picture.size());
    QVERIFY(png.colorCount() <= 256);
    QList<int> transparent;
    for (int i = 0; i < png.colorCount(); ++i)
      if (qAlpha(png.color(i)) == 0) transparent << i;
    // Exactly one palette entry has alpha 0, and it must be 240,240,240.
    QCOMPARE(transparent.size(), 1);
    QCOMPARE(png.color(transparent.front()), qRgba(240, 240, 240, 0));
    double error = 0;
    for (int y = 0; y < png.height(); ++y) {
      for (int x = 0; x < png.width(); ++x) {
        const QRgb was = picture.pixel(x, y);
        const int index = png.pixelIndex(x, y);
        if (x < backgroundWidth) QCOMPARE(index, transparent.front());
        const QRgb is = png.color(index);
        // Sums the channel differences between each source pixel and its palette colour. The
        // division below uses 3 × 300 × 200 = 180,000 channel values.
        error += std::abs(qRed(is) - qRed(was)) + std::abs(qGreen(is) - qGreen(was)) + std::abs(qBlue(is) - qBlue(was));
      }
    }
    // 60,000 colours in 256: a few levels off on average (about 4), where a fixed cube of 216
    // colours (Qt's own conversion to 8 bits) is 13 to 17 off.
    const double meanError = error / (3.0 * png.width() * png.height());
    QVERIFY2(meanError < 6.0, qPrintable(QString::number(meanError)));
  }

  // The user's pictures folder is made when missing, where the command is told to.
  void missingFolderIsMadeWhenAsked() {
    QTemporaryDir dir;
    StandIn w;
    w.window.show();
    RecordingLauncher launcher;
    RecordingNotice notice;
    tarvik::ScreenshotCommand c = Command(w, dir.path() + "/home/Pictures/", "/caps/orbit12.kss", &launcher, &notice);
    // Without makeFolder a missing folder gives BmpNotWritten, as pictureCannotBeWritten shows.
    // With it, both missing levels, home and Pictures, are made.
    c.makeFolder = true;
    QCOMPARE(tarvik::TakeWindowScreenshot(c), ScreenshotOutcome::ConverterStarted);
    QVERIFY(QFile::exists(dir.path() + "/home/Pictures/orbit12.bmp"));
  }

  // The real launcher: a stand-in `nconvert` first on PATH records the arguments it gets.
  void launcherStartsConverterFromPath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString record = dir.path() + "/arguments.txt";
    QFile script(dir.path() + "/nconvert");
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes one argument per line to a .part file, then moves it into place. The
    // record therefore appears only when whole, and the wait below cannot read half of it. The
    // quoted "$@" keeps "orbit 12.bmp" one argument.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(record) + ".part'\n" + "mv '" +
                 QFile::encodeName(record) + ".part' '" + QFile::encodeName(record) + "'\n");
    script.close();
    // Without the execute bit the script could not be started.
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The value given to PathOverride puts the temporary folder before the current PATH, so
    // "nconvert" resolves to the script.
    PathOverride path(QFile::encodeName(dir.path()) + ":" + qgetenv("PATH"));

    tarvik::ProcessConverterLauncher launcher;
    const QString bmp = dir.path() + "/my shots/orbit 12.bmp";
    QVERIFY(launcher.StartDetached("nconvert", tarvik::ConverterArguments(bmp)));
    // The script runs on its own, so the record is awaited for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 20000);
    QFile got(record);
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(got.readAll()),
             "-out\npng\n-transpcolor\n240\n240\n240\n-colors\n256\n-quiet\n-D\n" + bmp + "\n");
  }

  void launcherReportsMissingConverter() {
    QTemporaryDir emptyDir;
    QVERIFY(emptyDir.isValid());
    // The PATH value names only an empty folder, so "nconvert" cannot be found and StartDetached
    // must answer false.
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
