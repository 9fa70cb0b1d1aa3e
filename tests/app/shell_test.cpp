// The frame around the main window: the load step with conf.ini, the menu bar, the Info window
// and Exit (offscreen).
#include <QAction>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "app/info_window.h"
#include "app/shell.h"
#include "views/main_window.h"

namespace {
// Holds the handler that was installed before ours, so every message other than the dropped one
// still reaches it; it is set once in initTestCase.
QtMessageHandler previousHandler = nullptr;
// Swallows only the offscreen platform's notes about size hints and passes everything else on
// unchanged, so test output stays readable; it relies on initTestCase having stored the previous
// handler.
void DropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("does not support propagateSizeHints")) return;
  previousHandler(type, context, message);
}
}  // namespace

// Each slot builds its own MainWindow and Shell, so no window state crosses from one test to the
// next; only the message handler is installed once for all of them.
class ShellTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before every other slot; the returned handler is kept so DropSizeHintNotes can
  // forward to it.
  void initTestCase() { previousHandler = qInstallMessageHandler(DropSizeHintNotes); }

  // The rows expect keys and values read without regard to case, with spaces around '=' ignored
  // and CRLF line ends accepted; with no file or an empty one the image path is the program folder
  // plus "/" and the button shows.
  void loadStep_data() {
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("imagePath");  // "<folder>" stands for the program's folder
    QTest::addColumn<bool>("button");
    QTest::newRow("no conf.ini") << false << ""
                                 << "<folder>/" << true;
    QTest::newRow("empty conf.ini") << true << ""
                                    << "<folder>/" << true;
    QTest::newRow("hidden button") << true << "SCREENSHOT=NO\r\n"
                                   << "<folder>/" << false;
    QTest::newRow("shown button") << true << "screenshot = yes\r\n"
                                  << "<folder>/" << true;
    QTest::newRow("image path") << true << "IMAGE_PATH=/tmp/Shots/\r\n"
                                << "/tmp/Shots/" << true;
  }
  // Writes conf.ini into a fresh temporary folder only when the row asks for it, then treats that
  // folder as the program's folder of a build tree. For "image path" the expected value is taken
  // as written; for the others "<folder>" becomes the temporary path.
  void loadStep() {
    QFETCH(bool, withFile);
    QFETCH(QString, conf);
    QFETCH(QString, imagePath);
    QFETCH(bool, button);
    QTemporaryDir folder;
    if (withFile) {
      QFile f(folder.filePath("conf.ini"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(conf.toUtf8());
    }
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    shell.LoadStep(folder.path(), true);
    // The button's isVisible is only true once its window is shown, so the window must be shown
    // before the last check.
    w.show();
    QCOMPARE(w.imagePath(), QString(imagePath).replace("<folder>", folder.path()));
    QCOMPARE(w.screenshotButtonEnabled(), button);
    // A conf.ini saying NO both disables the button and hides it; the two checks together catch a
    // button that is only greyed out.
    QCOMPARE(w.screenshotButton()->isVisible(), button);
  }

  // Each menu is checked as "text=objectName" per action, so separators appear as "=" and entries
  // without an object name, such as the Recent submenus, as "Recent=".
  void menuBar() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    QStringList top;
    for (QAction* a : w.menuBar()->actions()) top << a->text();
    QCOMPARE(top, QStringList({"File", "TLM File", "Info"}));
    // Finds the menu by object name anywhere below the menu bar and lists its actions in order.
    auto commands = [&](const char* menu) {
      QStringList names;
      for (QAction* a : w.menuBar()->findChild<QMenu*>(menu)->actions()) names << a->text() + "=" + a->objectName();
      return names;
    };
    QCOMPARE(commands("MnuFile"), QStringList({"Open KISS File=MnuOpenKISSFile",
                                               "Recent=",
                                               "=",
                                               "Open &Archive…=MnuOpenArchive",
                                               "Recent Arc&hives=",
                                               "A&dd Captures to Archive…=MnuAddCaptures",
                                               "&Mission View=MnuMissionView",
                                               "Station &Name…=MnuStationName",
                                               "=",
                                               "Capture Report=MnuCaptureReport",
                                               "Export Tables…=MnuExportTables",
                                               "=",
                                               "Load Limits…=MnuLoadLimits",
                                               "Clear Limits=MnuClearLimits",
                                               "Next Violation=MnuNextViolation",
                                               "Previous Violation=MnuPreviousViolation",
                                               "=",
                                               "Connect to KISS Server…=MnuConnectKISSServer",
                                               "Disconnect=MnuDisconnect",
                                               "=",
                                               "Exit=MenuFileExit"}));
    // F3 and Shift+F3 step forward and back through limit violations.
    QCOMPARE(shell.action("MnuNextViolation")->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(shell.action("MnuPreviousViolation")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    QVERIFY(!shell.action("MnuDisconnect")->isEnabled());  // until a live session runs
    // The two write commands sit in the menu whose object name is MnuSettings.
    QCOMPARE(commands("MnuSettings"), QStringList({"Write ADCS CSV File=WriteCSVFile", "Write TLM File=WriteTLMFile"}));
    QAction* info = shell.action("MnuInfo");
    QVERIFY(info);
    QVERIFY(!info->menu());  // a command, not a menu
    // The window keeps its client area below the menu bar.
    w.show();
    // The central widget keeps its full 709 by 702 client area and the window grows by the menu
    // bar's height instead of the menu bar eating into that area.
    QCOMPARE(w.centralWidget()->size(), QSize(709, 702));
    QCOMPARE(w.height(), 702 + w.menuBar()->height());
  }

  void writeCommandsWithoutACaptureSayNoInputFile_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("TLM") << "WriteTLMFile";
    QTest::newRow("CSV") << "WriteCSVFile";
  }
  // With no capture opened, either write command only sets the status text to "no input file".
  void writeCommandsWithoutACaptureSayNoInputFile() {
    QFETCH(QString, action);
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    shell.action(action)->trigger();
    QCOMPARE(w.statusText(), QString("no input file"));
  }

  // The shell keeps at most one Info window: a second trigger reuses it, closing it deletes it,
  // and the next trigger makes a new one.
  void infoWindowExistsOnce() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    w.show();
    QVERIFY(!shell.infoWindow());
    shell.action("MnuInfo")->trigger();
    // A QPointer turns null when its object is deleted, which is how the test sees the close
    // discard the window.
    QPointer<tarvik::InfoWindow> first = shell.infoWindow();
    QVERIFY(first);
    QVERIFY(first->isVisible());
    QVERIFY(!first->isModal());
    QVERIFY(!first->parent());  // a window of its own, which may outlive the main window
    shell.action("MnuInfo")->trigger();
    QCOMPARE(shell.infoWindow(), first.data());
    // Counts visible top-level widgets named "Info": exactly one must exist after two triggers.
    const QWidgetList tops = QApplication::topLevelWidgets();
    QCOMPARE(
        std::count_if(tops.begin(), tops.end(), [](QWidget* t) { return t->objectName() == "Info" && t->isVisible(); }),
        1);
    first->close();
    // The deletion that closing schedules arrives as a posted DeferredDelete event; sending those
    // events here runs it without an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);  // closing discards it
    shell.action("MnuInfo")->trigger();
    QVERIFY(shell.infoWindow());
    QVERIFY(shell.infoWindow()->isVisible());
  }

  // The Info window has a fixed size (minimum equals maximum), a white background and fixed title
  // and version texts.
  void infoWindowTexts() {
    tarvik::InfoWindow info;
    QCOMPARE(info.objectName(), QString("Info"));
    QCOMPARE(info.windowTitle(), QString("Info"));
    QCOMPARE(info.size(), QSize(574, 394));
    QCOMPARE(info.minimumSize(), info.maximumSize());
    QCOMPARE(info.palette().color(QPalette::Window), QColor(Qt::white));
    QCOMPARE(info.titleText(), QString("Tarvik Telemetry Decoder"));
    QCOMPARE(info.versionText(), QString("Version 0.2    (1 Dec 2018)"));
    const QString d = info.disclaimerText();
    // The disclaimer is all upper case, holds exactly one ". " and ends with a period, so it reads
    // as two sentences.
    QCOMPARE(d, d.toUpper());
    QCOMPARE(d.count(". "), 1);  // two sentences
    QVERIFY(d.endsWith('.'));
    for (const char* phrase :
         {"AS IS", "DISCLAIMS ALL WARRANTIES", "MERCHANTABILITY", "FITNESS", "LIABLE", "DAMAGES", "USE OR PERFORMANCE"})
      QVERIFY2(d.contains(phrase), phrase);
    auto* label11 = info.findChild<QLabel*>("Label11");
    // Label11 is drawn in mid grey, 128 on each channel.
    QCOMPARE(label11->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    auto* image = info.findChild<QLabel*>("Image1");
    QCOMPARE(image->pixmap().size(), QSize(352, 288));
  }

  // Exit must hide the main window and also get rid of the Info window that MnuInfo opened, once
  // posted deletions run.
  void exitClosesEveryWindow() {
    tarvik::MainWindow w;
    tarvik::Shell shell(w);
    w.show();
    QPointer<tarvik::InfoWindow> info = shell.MnuInfo();
    shell.action("MenuFileExit")->trigger();
    QVERIFY(!w.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!info);
  }
};

// Creates the application object the widgets need and runs every private slot in order of
// declaration.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
