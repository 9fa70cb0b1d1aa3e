// The window as a screen-reader user and a keyboard user meet it, and without false or clipped
// signals: the status line's whole text, the names of violations, a bad limits file, the time
// labels' texts, the tabs' limits, the capture report's odd figures, the Connect dialog, the chart's
// bounds, the right-click on an X/Y/Z selector, an empty time axis and a window that grows
// (offscreen; tests/views/atspi_check.py reads the same through AT-SPI).
#include <QAbstractSocket>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "tests/views/window_fixtures.h"
#include "views/capture_report.h"
#include "views/chart_adapter.h"
#include "views/connect_dialog.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"
#include "views/status_line.h"
#include "views/window_texts.h"

using tarvik::ChartRequest;
using tarvik::FrameType;
using tarvik::LimitLevel;
using tarvik::MainWindow;
using tarvik::test::CaptureBytes;
using tarvik::test::Open;

namespace {

// Parameter index of Battery Volt. It is used both to record values and to select it for the
// chart.
constexpr int kBatteryVolt = 3;
constexpr int kBootCause3 = 84;  // the third "Boot Cause" of EPS Type 1

// Three records: Battery Volt 7412, 7399, 7420; Boot Cause #3 600 in the first.
CaptureBytes ThreeRecords() {
  // Against the limits used below (yellow below 7405, yellow above 7410, red above 7411), 7412 is
  // red, 7399 is yellow and 7420 is red. An ADCS record follows each EPS Type 0 record.
  CaptureBytes c;
  c.Timestamp("2026-03-01 10:00:00");
  for (double v : {7412.0, 7399.0, 7420.0}) c.Record(FrameType::EpsType0, {{kBatteryVolt, v}}).Record(FrameType::Adcs);
  c.Record(FrameType::EpsType1, {{kBootCause3, 600}});
  return c;
}

bool WriteText(const QString& path, const QByteArray& text) {
  // True only when the file opens and every byte is written.
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Looks the line up by object name, giving null if there is none. Callers use it without a check.
QLineEdit* StatusLineOf(const MainWindow& w) { return w.findChild<QLineEdit*>("Text4"); }

QMessageBox* BadLimitsBox(const MainWindow& w) { return w.findChild<QMessageBox*>("BadLimitsFile"); }

// Gives empty text when the object has no accessible interface, so a missing one fails the
// comparison instead of crashing.
QString AccessibleText(QObject* o, QAccessible::Text t) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
  return a ? a->text(t) : QString();
}

}  // namespace

class WindowAccessTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- the status line ---------------------------------------------------------------------
  void shortStatusTextKeepsItsEnd_data() {
    QTest::addColumn<QString>("full");
    QTest::addColumn<int>("width");     // in characters of "x"
    QTest::addColumn<QString>("kept");  // the end the shortened text keeps ("" for one that fits)
    QTest::newRow("fits") << "3 frames" << 40 << "";
    QTest::newRow("capture report") << "1 bad escape, 2 unknown frames, 187 ADCS frames not stored; see File > Capture "
                                       "Report"
                                    << 50 << "; see File > Capture Report";
    QTest::newRow("violations") << "#97: Boot Cause #3 (red: above 510), Temp Board (yellow: above 17), Curr Out #1 "
                                   "(red: above 3) — 3 values outside their limits"
                                << 60 << " — 3 values outside their limits";
    // Two hundred letters: the check asks only that the result fit, hold the ellipsis and keep the
    // first four letters.
    QTest::newRow("no part to keep") << QString(200, 'y') << 30 << "…";
  }
  void shortStatusTextKeepsItsEnd() {
    QFETCH(QString, full);
    QFETCH(int, width);
    QFETCH(QString, kept);
    const QFontMetrics metrics(QApplication::font());
    // The width of that many "x" in the application font, so the rows hold for any font.
    const int pixels = metrics.horizontalAdvance(QString(width, 'x'));
    const QString shown = tarvik::ShortStatusText(full, metrics, pixels);
    // Every row, shortened or not, must fit the given width.
    QVERIFY(metrics.horizontalAdvance(shown) <= pixels);
    if (kept.isEmpty()) {
      QCOMPARE(shown, full);
    } else {
      QVERIFY2(shown.endsWith(kept), qPrintable(shown));
      // The ellipsis U+2026 marks the cut and the first four characters stay, so the text is
      // shortened in its middle, keeping its start and the given end.
      QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
      QCOMPARE(shown.left(4), full.left(4));
    }
  }

  // The line shows a shortened text, while statusText, the tool tip and the accessible description
  // all carry the full one.
  void theStatusLineShowsItsWholeTextOnHoverAndToScreenReaders() {
    MainWindow w;
    const QString full =
        "1 bad escape, 4 frames of unknown type, 12 frames too long, 187 ADCS frames not stored, "
        "9 EPS Type 1 frames not stored; see File > Capture Report";
    w.setStatusText(full);
    QLineEdit* line = StatusLineOf(w);
    QCOMPARE(w.statusText(), full);
    QCOMPARE(line->toolTip(), full);
    QCOMPARE(line->accessibleDescription(), full);
    QVERIFY(line->text() != full);
    QVERIFY2(line->text().endsWith("; see File > Capture Report"), qPrintable(line->text()));
    // A wider window shows more of it.
    const int before = static_cast<int>(line->text().size());
    // The window is widened by 400 before it is shown. Once the line is wider than 480 pixels it
    // must show more characters.
    w.resize(w.width() + 400, w.height());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(line->width() > 480);
    QVERIFY(line->text().size() > before);
    QCOMPARE(w.statusText(), full);
  }

  // ---- limits: names, a bad file, tabs, chart --------------------------------------------
  void violationsAreNamedByTheirLimitsKeyWithTheCountLast() {
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    QVERIFY(WriteText(dir.filePath("limits.ini"),
                      "[EPS Type 0]\nBattery Volt = , 7405, 7410, 7411\n[EPS Type 1]\nBoot Cause #3 = , , , 510\n"));
    MainWindow w;
    Open(w, {dir.filePath("pass.kss")});
    QVERIFY(w.LoadLimitsFile(dir.filePath("limits.ini")));
    // Starts at position 3 so that GoToNextViolation has to wrap to position 1.
    w.navigator()->setValue(3);
    w.GoToNextViolation();  // from the last position round to the first
    QCOMPARE(w.navigator()->value(), 1);
    // Each violation is named by its key in the limits file, with its level and the limit passed:
    // 7412 is above the red 7411, 600 above the red 510. The count comes last, after the dash.
    QCOMPARE(w.statusText(),
             QString("#1: Battery Volt (red: above 7411), Boot Cause #3 (red: above 510) — 2 values outside their "
                     "limits"));
  }

  void aBadLimitsFileShowsEveryBadLineAndKeepsThePreviousLimits() {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.ini"), bad = dir.filePath("bad.ini");
    QVERIFY(WriteText(good, "[EPS Type 0]\nBattery Volt = , 7405, 7410, 7411\n"));
    QVERIFY(WriteText(bad, "[EPS Type 0]\nBattery Volt = 1, 2\nNo Such Thing = 1, 2, 3, 4\nplain words\n"));
    MainWindow w;
    QVERIFY(w.LoadLimitsFile(good));
    QVERIFY(!w.LoadLimitsFile(bad));
    // The failed load leaves the good file's limits and path in place.
    QVERIFY(w.limits().has_value());
    QCOMPARE(w.limitsPath(), good);
    QVERIFY2(w.statusText().startsWith("the limits file " + bad + " does not load: line 2: "),
             qPrintable(w.statusText()));
    QVERIFY2(w.statusText().endsWith(" (and 2 more bad lines); the previous limits remain loaded"),
             qPrintable(w.statusText()));
    QMessageBox* box = BadLimitsBox(w);
    QVERIFY(box);
    QVERIFY(box->isVisible());
    // Not modal, so work can go on while the box is open.
    QVERIFY(!box->isModal());
    QCOMPARE(box->text(), "The limits file " + bad + " does not load; the previous limits remain loaded.");
    const tarvik::LimitsParseResult parsed = tarvik::ReadLimitsFile(bad.toStdString());
    QCOMPARE(parsed.errors.size(), std::size_t{3});
    for (const tarvik::LimitsFileError& e : parsed.errors) {
      // Each error's line number and HTML-escaped reason must appear in the informative text.
      const QString line = QString("line %1: ").arg(e.line) + QString::fromStdString(e.reason).toHtmlEscaped();
      QVERIFY2(box->informativeText().contains(line), qPrintable(line));
    }
    box->close();

    // Without limits before, it says that none are loaded.
    MainWindow fresh;
    QVERIFY(!fresh.LoadLimitsFile(bad));
    QVERIFY(fresh.statusText().endsWith("; no limits are loaded"));
    QVERIFY(BadLimitsBox(fresh)->text().endsWith("does not load; no limits are loaded."));
  }

  void tabsSayWhichLimitIsBroken() {
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    QVERIFY(WriteText(dir.filePath("limits.ini"), "[EPS Type 0]\nBattery Volt = , 7405, 7410, 7411\n"));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTabBar* tabs = w.panel()->tabBar();
    // The tab's name as a screen reader reads it.
    const auto spoken = [tabs](int t) {
      // The accessible name of tab t, which can differ from the text the tab shows.
      return QAccessible::queryAccessibleInterface(tabs)->child(t)->text(QAccessible::Name);
    };
    // A fresh start: no dot and nothing said on any tab.
    for (int t = 0; t < 4; ++t) {
      // Before any file and any limits, no tab of the four shows its dot, and the name read equals
      // the tab text.
      QVERIFY(!tabs->tabButton(t, QTabBar::RightSide)->isVisible());
      QCOMPARE(spoken(t), tabs->tabText(t));
    }
    Open(w, {dir.filePath("pass.kss")});
    for (int t = 0; t < 4; ++t) QVERIFY(!tabs->tabButton(t, QTabBar::RightSide)->isVisible());
    QVERIFY(w.LoadLimitsFile(dir.filePath("limits.ini")));
    // Position 1 holds 7412, above the red 7411, so EPS Type 0 reports red. Position 2 holds 7399,
    // below the yellow 7405, so after moving there it reports yellow.
    QCOMPARE(spoken(0), QString("EPS Type 0, red limit broken"));
    QVERIFY(tabs->tabButton(0, QTabBar::RightSide)->isVisible());
    // The limits file has no section for ADCS, so its tab stays plain.
    QCOMPARE(spoken(3), QString("ADCS"));
    w.navigator()->setValue(2);
    QCOMPARE(spoken(0), QString("EPS Type 0, yellow limit broken"));
    // Clearing removes both the spoken remark and the dot.
    w.ClearLimits();
    QCOMPARE(spoken(0), QString("EPS Type 0"));
    QVERIFY(!tabs->tabButton(0, QTabBar::RightSide)->isVisible());
  }

  void theChartDescriptionNamesItsBounds() {
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    // The four values are, in order, red below, yellow below, yellow above and red above, as the
    // expected description spells out.
    QVERIFY(WriteText(dir.filePath("limits.ini"), "[EPS Type 0]\nBattery Volt = 7000, 7405, 7410, 7411\n"));
    MainWindow w;
    Open(w, {dir.filePath("pass.kss")});
    QVERIFY(w.LoadLimitsFile(dir.filePath("limits.ini")));
    w.SelectParameter(kBatteryVolt);
    QVERIFY2(w.chart()->accessibleDescription().contains(
                 "Limits: red below 7000, yellow below 7405, yellow above 7410, red above 7411."),
             qPrintable(w.chart()->accessibleDescription()));
    // Parameter 5 has no line in the limits file, so the description names no limits.
    w.SelectParameter(5);
    QVERIFY(!w.chart()->accessibleDescription().contains("Limits:"));
  }

  // ---- what a screen reader reads ---------------------------------------------------------
  void theTimeLabelsGiveTheirTextsToScreenReaders() {
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    MainWindow w;
    Open(w, {dir.filePath("pass.kss")});
    // For both labels the text must reach a screen reader as the description and through the text
    // interface, whole and as a partial range. The name is checked below as a fixed title.
    for (const char* name : {"Label3", "Label7"}) {
      auto* label = w.findChild<QLabel*>(name);
      QVERIFY(!label->text().isEmpty());
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
      QVERIFY(a);
      QCOMPARE(a->text(QAccessible::Description), label->text());
      QAccessibleTextInterface* text = a->textInterface();
      QVERIFY(text);
      QCOMPARE(text->characterCount(), static_cast<int>(label->text().size()));
      QCOMPARE(text->text(0, text->characterCount()), label->text());
      QCOMPARE(text->text(0, 4), label->text().left(4));
    }
    QCOMPARE(AccessibleText(w.findChild<QLabel*>("Label3"), QAccessible::Name), QString("Reception time"));
    QCOMPARE(AccessibleText(w.findChild<QLabel*>("Label7"), QAccessible::Name), QString("Time span"));
  }

  void theCaptureReportDescribesItsRedFigures() {
    QTemporaryDir dir;
    CaptureBytes c = ThreeRecords();
    c.Raw({0xDB, 0x41, 0xC0});  // a bad escape
    QVERIFY(c.WriteTo(dir.filePath("odd.kss")));
    MainWindow w;
    Open(w, {dir.filePath("odd.kss")});
    tarvik::CaptureReport* report = w.ShowCaptureReport();
    auto* tree = report->findChild<QTreeWidget*>("CaptureReportTree");
    QTreeWidgetItem* top = tree->topLevelItem(0);
    // The top item describes the whole capture when any figure in it is odd.
    QCOMPARE(top->data(0, Qt::AccessibleDescriptionRole).toString(), QString("holds something odd: shown in red"));
    int odd = 0, plain = 0;
    for (int i = 0; i < top->childCount(); ++i) {
      QTreeWidgetItem* row = top->child(i);
      // A row counts as odd when its value column is drawn in 190,0,0.
      const bool red = row->foreground(1).color() == QColor(190, 0, 0);
      if (red) {
        ++odd;
        QCOMPARE(row->data(0, Qt::AccessibleDescriptionRole).toString(), QString("odd: shown in red"));
        // The value read aloud gets ", odd" appended, so colour is not the only signal.
        QCOMPARE(row->data(1, Qt::AccessibleTextRole).toString(), row->text(1) + ", odd");
      } else {
        ++plain;
        QVERIFY(row->data(0, Qt::AccessibleDescriptionRole).isNull());
      }
    }
    // Both kinds of row must occur, or one branch of the loop would go unchecked.
    QVERIFY(odd >= 1);
    QVERIFY(plain >= 1);
  }

  void theConnectDialogNamesItsFolderBoxAndBrowseButton() {
    tarvik::ConnectDialog dialog({"127.0.0.1", 8001, "/tmp"});
    auto* folder = dialog.findChild<QLineEdit*>("Folder");
    auto* browse = dialog.findChild<QPushButton*>("Browse");
    QCOMPARE(AccessibleText(folder, QAccessible::Name), QString("Record into"));
    // The button shows only "…", so its accessible name carries its meaning.
    QCOMPARE(AccessibleText(browse, QAccessible::Name), QString("Choose the folder of the recording"));
    QCOMPARE(browse->text(), QString("…"));
  }

  // ---- right-click, keyboard ----------------------------------------------------------------
  void aPlainRightClickOnAnXyzSelectorChartsItsTriple_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("triple");
    // 113 and 131 open a triple. 115 has a tool tip but belongs to no group, and 5 is an ordinary
    // parameter.
    QTest::newRow("Magn #1") << 113 << true;
    QTest::newRow("Gyro Trend #2") << 131 << true;
    QTest::newRow("115: a tip but no group") << 115 << false;
    QTest::newRow("Curr Out #1") << 5 << false;
  }
  void aPlainRightClickOnAnXyzSelectorChartsItsTriple() {
    QFETCH(int, index);
    QFETCH(bool, triple);
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    MainWindow w;
    Open(w, {dir.filePath("pass.kss")});
    QSignalSpy charts(&w, &MainWindow::chartRequested);
    QRadioButton* selector = w.selector(index);
    QTest::mouseClick(selector, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    if (triple) {
      QCOMPARE(charts.size(), 1);
      const auto request = charts.front().front().value<ChartRequest>();
      QCOMPARE(request.kind, ChartRequest::Kind::Triple);
      QCOMPARE(w.selectedParameter(), index);
      QVERIFY(selector->isChecked());
    } else {
      QCOMPARE(charts.size(), 0);
      QCOMPARE(w.selectedParameter(), 5);
    }
    // The held-button way: the right button held while the left one clicks.
    charts.clear();
    // Right pressed, left clicked, right released must request the triple too. For the other rows
    // nothing is asserted here.
    QTest::mousePress(selector, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(selector, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(selector, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    if (triple) QCOMPARE(charts.back().front().value<ChartRequest>().kind, ChartRequest::Kind::Triple);
    // The left click alone charts the one parameter.
    charts.clear();
    // For every row, a left click alone requests the single parameter.
    QTest::mouseClick(selector, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(charts.size(), 1);
    QCOMPARE(charts.front().front().value<ChartRequest>().kind, ChartRequest::Kind::Parameter);
  }

  void shiftSpaceOnAnXyzSelectorChartsItsTriple() {
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    MainWindow w;
    // Shown and exposed so the keyboard event reaches the focused selector.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Open(w, {dir.filePath("pass.kss")});
    QSignalSpy charts(&w, &MainWindow::chartRequested);
    w.selector(126)->setFocus();
    QTest::keyClick(w.selector(126), Qt::Key_Space, Qt::ShiftModifier);
    QCOMPARE(charts.size(), 1);
    QCOMPARE(charts.front().front().value<ChartRequest>().kind, ChartRequest::Kind::Triple);
    // The tool tip tells keyboard users about Shift+Space.
    QVERIFY(w.selector(126)->toolTip().contains("Shift+Space"));
  }

  // ---- no false signals ---------------------------------------------------------------------
  void anEmptyTimeAxisShowsNoDate() {
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.chart()->setTimeAxis(true);
    // paintNow lays the chart out at once, so the tick labels read next reflect the current data.
    w.chart()->adapter().paintNow();
    // With nothing loaded there are no labels at all, rather than a made-up date.
    QCOMPARE(w.chart()->adapter().keyTickLabels(), QStringList());
    // With records it reads their times.
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    Open(w, {dir.filePath("pass.kss")});
    w.chart()->adapter().paintNow();
    const QStringList labels = w.chart()->adapter().keyTickLabels();
    QVERIFY(!labels.isEmpty());
    QVERIFY2(!labels.join(' ').contains("1970"), qPrintable(labels.join(' ')));
  }

  // The time-axis box stands right of the plot area and above its lower edge: the tick labels
  // below the axis, the last one included, stay clear of it, at every size of the window.
  void theTimeAxisBoxLeavesTheTickLabelsInSight_data() {
    QTest::addColumn<bool>("timeAxis");
    QTest::addColumn<QSize>("grow");
    QTest::newRow("record axis") << false << QSize(0, 0);
    QTest::newRow("time axis") << true << QSize(0, 0);
    QTest::newRow("time axis, grown") << true << QSize(500, 300);
  }
  void theTimeAxisBoxLeavesTheTickLabelsInSight() {
    QFETCH(bool, timeAxis);
    QFETCH(QSize, grow);
    QTemporaryDir dir;
    QVERIFY(ThreeRecords().WriteTo(dir.filePath("pass.kss")));
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Open(w, {dir.filePath("pass.kss")});
    // The window grows before the axis is switched and painted, so the box is placed for the final
    // size.
    w.resize(w.size() + grow);
    w.chart()->setTimeAxis(timeAxis);
    w.chart()->adapter().paintNow();
    // A short wait lets pending layout events run before the geometries are read.
    QTest::qWait(20);
    const QRect area = w.chart()->adapter().plotArea();
    const QRect box = w.chart()->timeAxisBox()->geometry();
    QVERIFY(area.isValid());
    QVERIFY2(box.left() > area.right(), "the box stands over the plot area");
    QVERIFY2(box.bottom() <= area.bottom(), "the box reaches down into the tick labels");
    // The box must also lie wholly within the chart widget.
    QVERIFY(w.chart()->rect().contains(box));
  }

  void aDownLinkSaysWhatHappened_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("wasConnected");
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << static_cast<int>(QAbstractSocket::ConnectionRefusedError) << false
                             << "127.0.0.1:8001 refused the connection — retrying in 4 s";
    // A host that is not found is named without its port.
    QTest::newRow("no such host") << static_cast<int>(QAbstractSocket::HostNotFoundError) << false
                                  << "host 127.0.0.1 not found — retrying in 4 s";
    QTest::newRow("no answer") << static_cast<int>(QAbstractSocket::SocketTimeoutError) << false
                               << "127.0.0.1:8001 did not answer — retrying in 4 s";
    QTest::newRow("unreachable") << static_cast<int>(QAbstractSocket::NetworkError) << false
                                 << "127.0.0.1:8001 cannot be reached — retrying in 4 s";
    QTest::newRow("closed at once") << static_cast<int>(QAbstractSocket::RemoteHostClosedError) << false
                                    << "127.0.0.1:8001 closed the connection — retrying in 4 s";
    QTest::newRow("other") << static_cast<int>(QAbstractSocket::UnknownSocketError) << false
                           << "cannot connect to 127.0.0.1:8001 — retrying in 4 s";
    // Once the link had been up, the text only says it was lost.
    QTest::newRow("lost after it was up")
        << static_cast<int>(QAbstractSocket::RemoteHostClosedError) << true << "connection lost — retrying in 4 s";
  }
  void aDownLinkSaysWhatHappened() {
    QFETCH(int, error);
    QFETCH(bool, wasConnected);
    QFETCH(QString, text);
    // The last argument is the delay shown as "retrying in 4 s".
    QCOMPARE(tarvik::LinkDownText("127.0.0.1", 8001, static_cast<QAbstractSocket::SocketError>(error), wasConnected, 4),
             text);
  }

  // ---- a window that grows ------------------------------------------------------------------
  void theChartAndStatusLineTakeTheAddedRoom() {
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget* client = w.centralWidget();
    // Geometry of a child of the central widget, found by object name.
    const auto at = [&](const char* name) { return client->findChild<QWidget*>(name)->geometry(); };
    const QRect panel = at("SSTab1"), frame = at("Frame1"), chart = w.chart()->geometry(),
                bars = w.barSwitch()->geometry(), status = at("Text4"), counter = at("Text2"), nav = at("HScroll1"),
                shot = at("Command1"), rx = at("Label3");
    w.resize(w.width() + 300, w.height() + 200);
    // The layout size is 709×702, and the added 300×200 must reach the central widget in full.
    QTRY_COMPARE(client->size(), QSize(709 + 300, 702 + 200));
    // The panel and Label3 keep their size and place.
    QCOMPARE(at("SSTab1"), panel);
    QCOMPARE(at("Label3"), rx);
    // Frame1 and the chart grow by the whole 300×200.
    QCOMPARE(at("Frame1"), frame.adjusted(0, 0, 300, 200));
    QCOMPARE(w.chart()->geometry(), chart.adjusted(0, 0, 300, 200));
    // The bar switch, Text2 and HScroll1 move 300 right and 200 down.
    QCOMPARE(w.barSwitch()->geometry(), bars.translated(300, 200));
    // Text4 moves 200 down and widens by 300, with its left edge fixed.
    QCOMPARE(at("Text4"), status.adjusted(0, 200, 300, 200));
    QCOMPARE(at("Text2"), counter.translated(300, 200));
    QCOMPARE(at("HScroll1"), nav.translated(300, 200));
    // Command1 only moves down.
    QCOMPARE(at("Command1"), shot.translated(0, 200));
    // Back at the layout size, everything is where it was; it cannot get smaller.
    w.resize(w.width() - 300, w.height() - 200);
    QTRY_COMPARE(client->size(), QSize(709, 702));
    QCOMPARE(at("Frame1"), frame);
    QCOMPARE(at("Text2"), counter);
    QCOMPARE(at("HScroll1"), nav);
    // Asking for less than the layout size leaves the central widget at 709×702.
    w.resize(600, 500);
    QTest::qWait(20);
    QCOMPARE(client->size(), QSize(709, 702));
  }
};

QTEST_MAIN(WindowAccessTest)
#include "window_access_test.moc"
