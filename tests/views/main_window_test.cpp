// The main window on the offscreen platform: layout, panel, navigator, selection with the key
// state, chart calls, the Open command with an answered dialog, and the frame log.
#include <deque>
#include <memory>
#include <vector>

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

#include "decode/text_forms.h"
#include "tools/capture_generator.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"

using tarvik::ChartRequest;
using tarvik::FrameType;
using tarvik::MainWindow;
using tarvik::OpenDialogAnswer;
using Outcome = tarvik::OpenDialogAnswer::Outcome;

namespace {

// Answers the file-open dialog from a script and counts the message boxes.
class ScriptedUi : public tarvik::OpenCommandUi {
 public:
  // Answers still to be given, taken from the front one per dialog, so a test queues them in the
  // order the Open commands will ask.
  std::deque<OpenDialogAnswer> answers;
  // Counts every call to AskForCaptureFiles, including calls made after the queue has run dry.
  int dialogs = 0;
  // Counts how often the window reported too many chosen files; the tooManyFilesReadsNothing test
  // expects exactly one after queuing a TooManyFiles answer.
  int tooManyMessages = 0;

  // The parent widget is ignored; each call pops one scripted answer, so two Open commands need
  // two queued answers or the second gets the default one.
  OpenDialogAnswer AskForCaptureFiles(QWidget*) override {
    ++dialogs;
    // With nothing queued the default-constructed answer is returned; the Cancel tests rely on the
    // window treating it as Cancel and re-reading its earlier selection.
    if (answers.empty()) return {};
    OpenDialogAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void ShowTooManyFiles(QWidget*) override { ++tooManyMessages; }
};

// Builds an accepted dialog answer whose name text is either one path or a folder followed by
// NUL-separated names, as in nameTexts.
OpenDialogAnswer Ok(const QString& nameText) { return {Outcome::Ok, nameText}; }

// A window shown on the offscreen screen, with a scripted dialog and a spy on its chart requests.
struct Fixture {
  // Declared before chartSpy because members are built in declaration order, so the spy's
  // initializer sees a fully constructed window.
  MainWindow window;
  // Non-owning pointer: the window owns the object after setOpenCommandUi, so this stays valid
  // only as long as window lives, which is the whole fixture.
  ScriptedUi* ui;
  // Records every chartRequested emission from construction on; tests call clear() to drop
  // requests made while setting up, as the check-box test does.
  QSignalSpy chartSpy{&window, &MainWindow::chartRequested};

  // The pointer is taken before the unique_ptr is moved away, since after the move the local holds
  // nothing.
  Fixture() {
    auto scripted = std::make_unique<ScriptedUi>();
    ui = scripted.get();
    window.setOpenCommandUi(std::move(scripted));
    window.show();
    // Showing and waiting for exposure makes geometry, visibility and tool-tip checks meaningful
    // on the offscreen platform.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
  }
  /// The chart requests since the last clear, in order.
  std::vector<ChartRequest> charts() const {
    std::vector<ChartRequest> out;
    // Each spy entry is the argument list of one emission; argument 0 is the ChartRequest, read
    // back out of its QVariant.
    for (const QList<QVariant>& args : chartSpy) out.push_back(args.at(0).value<ChartRequest>());
    return out;
  }
  // Queues an Ok answer before calling the menu handler, so the dialog call inside MnuOpenKISSFile
  // consumes exactly this answer.
  void Open(const QString& nameText) {
    ui->answers.push_back(Ok(nameText));
    window.MnuOpenKISSFile();
  }
};

// Returns an empty string when the generator fails; Open then gets an empty name text, and the
// later value checks fail rather than silently passing.
QString WriteCapture(const QTemporaryDir& dir, const QString& name, tarvik::gen::GeneratorOptions o) {
  const QString path = dir.filePath(name);
  return tarvik::gen::WriteCaptureFile(path.toStdString(), o) ? path : QString();
}

using tarvik::gen::Counts;

// The text the panel should show for a slot at a position: the stored value formatted by
// DisplayText with the window's decimal separator, or an empty string when the store has no value
// there.
QString Expected(const MainWindow& w, int index, int position) {
  const auto v = w.store().ParameterValue(index, position);
  return v ? QString::fromStdString(tarvik::DisplayText(index, *v, w.decimalSeparator())) : QString();
}

// Reads a record's reception-time bytes as Latin-1 so the result matches what the labels show; a
// missing record yields an empty string.
QString RxOf(const MainWindow& w, FrameType t, int position) {
  const auto r = w.store().RecordAt(t, position);
  return r ? QString::fromLatin1(r->rxTime.bytes().data(), static_cast<qsizetype>(r->rxTime.bytes().size()))
           : QString();
}

// The Base colour is what the tests use to tell the highlight apart: grey (240,240,240) before any
// selection, white for the other slots, light yellow for the selected one.
QColor BoxColour(const MainWindow& w, int i) { return w.valueBox(i)->palette().color(QPalette::Base); }

// Searches each tab page for the slot's selector and returns the first page containing it, or -1
// when no page does, as for slot 155.
int TabOf(const MainWindow& w, int i) {
  for (int t = 0; t < w.panel()->count(); ++t)
    if (w.panel()->widget(t)->isAncestorOf(w.selector(i))) return t;
  return -1;
}

// The offscreen platform cannot pass a fixed window size on; it says so for every window.
QtMessageHandler previousHandler = nullptr;
// Swallows only the offscreen plugin's note about size hints and hands every other message to the
// handler that was installed before.
void DropSizeHintNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("does not support propagateSizeHints")) return;
  previousHandler(type, context, message);
}

// Single and Triple build the requests a click is expected to emit; the third field is true here,
// while the check-box path in checkBoxSwitchesBarsAndChartsTheSelectedParameter sends false.
ChartRequest Single(int i) { return {ChartRequest::Kind::Parameter, {i, 0, 0}, true}; }
ChartRequest Triple(int a, int b, int c) { return {ChartRequest::Kind::Triple, {a, b, c}, true}; }

}  // namespace

// dir_ is one temporary folder shared by all test functions, so file names must differ between
// tests; QTemporaryDir removes it when the test object is destroyed.
class MainWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir dir_;

 private slots:
  // Runs once before any test, so the filter is in place before the first window is shown.
  void initTestCase() { previousHandler = qInstallMessageHandler(DropSizeHintNotes); }

  // ---- the key-state tracker ----------------------------------------------------------------
  void keyStateAnswersLikeGetAsyncKeyState_data() {
    // Each script step is applied in order and every query step appends one answer, so the answers
    // list has one entry per q or w step.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("answers");
    // S+ / S- Shift down / up, S* an auto-repeated Shift press, B+ / B- the right button down / up,
    // sS / sB a mouse press of the left button with Shift / the right button reported as held,
    // qS / qB a query of Shift / the right button.
    QTest::newRow("nothing") << "qS qB" << QList<int>{0, 0};
    // Answers follow the 16-bit GetAsyncKeyState layout: -32768 is the high bit alone (down now),
    // -32767 adds the low bit (also went down since the last query), and 1 is the low bit alone
    // (went down but already up).
    QTest::newRow("down and went down, then only down") << "S+ qS qS" << QList<int>{-32767, -32768};
    // The press left its mark even though Shift is up at the first query, giving 1; that query
    // consumes the mark, so the second reads 0.
    QTest::newRow("pressed and let go before the query") << "S+ S- qS qS" << QList<int>{1, 0};
    // A press event flagged as auto-repeat does not set a new mark, so the second query sees only
    // the held state, -32768.
    QTest::newRow("auto-repeat is not a new press") << "S+ qS S* qS" << QList<int>{-32767, -32768};
    // A release and a new press between queries sets the mark again, so both queries read -32767.
    QTest::newRow("pressed again") << "S+ qS S- S+ qS" << QList<int>{-32767, -32767};
    // Each key keeps its own mark: querying the right button does not consume Shift's, so Shift
    // still reads -32767 before the button's second query reads -32768.
    QTest::newRow("keys are queried apart") << "B+ S+ qB qS qB" << QList<int>{-32767, -32767, -32768};
    QTest::newRow("right button let go") << "B+ B- qB" << QList<int>{1};
    // No Shift key event is sent here; the tracker learns that Shift is down from the modifiers on
    // a left-button press.
    QTest::newRow("Shift seen only on the mouse event") << "sS qS qS" << QList<int>{-32767, -32768};
    // Likewise the right button counts as freshly down when it appears only in the held-buttons
    // set of a left-button press.
    QTest::newRow("right button seen only as held") << "sB qB" << QList<int>{-32767};
    // wS / wB: the named query "down now and went down since the last query" (1 yes, 0 no).
    QTest::newRow("named: a fresh press, then held") << "S+ wS wS" << QList<int>{1, 0};
    QTest::newRow("named: let go before the query") << "S+ S- wS" << QList<int>{0};
    QTest::newRow("named: pressed again") << "B+ wB B- B+ wB" << QList<int>{1, 1};
    // A plain query consumes the same mark that the named query reads, so the named one returns 0
    // right after it.
    QTest::newRow("named and plain share the mark") << "S+ qS wS" << QList<int>{-32767, 0};
  }
  void keyStateAnswersLikeGetAsyncKeyState() {
    QFETCH(QString, script);
    QFETCH(QList<int>, answers);
    // Installed on the application so it sees every event sent to target, a plain widget that
    // needs no focus or window.
    tarvik::KeyStateTracker keys;
    qApp->installEventFilter(&keys);
    QWidget target;
    QList<int> got;
    // A press carries ShiftModifier and a release carries none, matching what a real Shift key
    // reports.
    auto key = [&](QEvent::Type t, bool repeat) {
      QKeyEvent e(t, Qt::Key_Shift, t == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier, QString(), repeat);
      QCoreApplication::sendEvent(&target, &e);
    };
    // button is the one that changed; held is the set reported as down after the event, which is
    // how sB reports the right button without a press of its own.
    auto mouse = [&](Qt::MouseButton button, QEvent::Type t, Qt::MouseButtons held, Qt::KeyboardModifiers mods) {
      QMouseEvent e(t, QPointF(1, 1), QPointF(1, 1), button, held, mods);
      QCoreApplication::sendEvent(&target, &e);
    };
    // Steps are split on single spaces, so a double space would produce an empty step and hit
    // QFAIL.
    for (const QString& step : script.split(' ')) {
      if (step == "S+")
        key(QEvent::KeyPress, false);
      else if (step == "S*")
        key(QEvent::KeyPress, true);
      else if (step == "S-")
        key(QEvent::KeyRelease, false);
      else if (step == "B+")
        mouse(Qt::RightButton, QEvent::MouseButtonPress, Qt::RightButton, Qt::NoModifier);
      else if (step == "B-")
        mouse(Qt::RightButton, QEvent::MouseButtonRelease, Qt::NoButton, Qt::NoModifier);
      else if (step == "sS")
        mouse(Qt::LeftButton, QEvent::MouseButtonPress, Qt::LeftButton, Qt::ShiftModifier);
      else if (step == "sB")
        mouse(Qt::LeftButton, QEvent::MouseButtonPress, Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
      else if (step == "qS")
        got << keys.GetAsyncKeyState(tarvik::KeyStateTracker::kShift);
      else if (step == "qB")
        got << keys.GetAsyncKeyState(tarvik::KeyStateTracker::kRightButton);
      else if (step == "wS")
        got << static_cast<int>(keys.IsDownAndWentDownSinceLastQuery(tarvik::KeyStateTracker::kShift));
      else if (step == "wB")
        got << static_cast<int>(keys.IsDownAndWentDownSinceLastQuery(tarvik::KeyStateTracker::kRightButton));
      else
        QFAIL(qPrintable("unknown step " + step));
    }
    // Removed before the comparison because QCOMPARE returns from the test on a mismatch, and the
    // tracker is destroyed when the function ends.
    qApp->removeEventFilter(&keys);
    QCOMPARE(got, answers);
  }

  // ---- the window and its controls --------------------------------------------------------
  void windowOpensAtItsClientAreaAndMayGrow() {
    Fixture f;
    MainWindow& w = f.window;
    QCOMPARE(w.objectName(), QString("Form1"));
    QCOMPARE(w.windowTitle(), QString("Tarvik Telemetry Decoder"));
    // The minimum equals the starting client size, so the window cannot shrink below it but, with
    // an unbounded maximum, may grow.
    QCOMPARE(w.centralWidget()->size(), QSize(709, 702));
    QCOMPARE(w.centralWidget()->minimumSize(), QSize(709, 702));
    QCOMPARE(w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.centralWidget()->palette().color(QPalette::Window), QColor(240, 240, 240));
    QStringList tabs;
    for (int t = 0; t < w.panel()->count(); ++t) tabs << w.panel()->tabText(t);
    QCOMPARE(tabs, QStringList({"EPS Type 0", "EPS Type 1", "Camera", "ADCS", "debug"}));
    // Index 3 is the ADCS tab, which is why several later tests can click ADCS selectors without
    // switching tabs first.
    QCOMPARE(w.panel()->currentIndex(), 3);
  }

  void controlsStandAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");  // in the client area (the chart and Check1: in Frame1)
    // Rects are in client-area coordinates except for MSChart2 and Check1, which are relative to
    // Frame1; each right edge is left plus width minus one, so HScroll1 ends at 704.
    QTest::newRow("SSTab1") << "SSTab1" << QRect(8, 8, 697, 321);
    QTest::newRow("Label7") << "Label7" << QRect(8, 336, 425, 17);
    QTest::newRow("Label4") << "Label4" << QRect(512, 336, 49, 17);
    QTest::newRow("Label3") << "Label3" << QRect(576, 336, 121, 17);
    QTest::newRow("Frame1") << "Frame1" << QRect(8, 352, 697, 313);
    QTest::newRow("MSChart2") << "MSChart2" << QRect(8, 16, 681, 289);
    QTest::newRow("Check1") << "Check1" << QRect(656, 288, 25, 17);
    QTest::newRow("Command1") << "Command1" << QRect(8, 672, 33, 21);
    QTest::newRow("Text4") << "Text4" << QRect(48, 672, 489, 19);
    QTest::newRow("Text2") << "Text2" << QRect(560, 672, 49, 19);
    QTest::newRow("HScroll1") << "HScroll1" << QRect(624, 672, 81, 25);
  }
  void controlsStandAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    Fixture f;
    // The lookup is by object name, so a renamed control fails here with a null pointer rather
    // than with a wrong rectangle.
    auto* c = f.window.findChild<QWidget*>(name);
    QVERIFY(c);
    QCOMPARE(c->geometry(), rect);
  }

  void slotsStandInTheirRows_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QRect>("selector");  // relative to SSTab1's corner
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QRect>("unit");  // empty: no unit label shown
    // Slots sit in three columns with selectors at x 8, 240 and 472 and rows 16 pixels apart;
    // within a row the box starts 136 pixels right of the selector and the unit 56 pixels right of
    // the box, e.g. 8 to 144 to 200.
    QTest::newRow("0, EPS 0 first") << 0 << 0 << QRect(8, 32, 129, 17) << QRect(144, 32, 49, 19)
                                    << QRect(200, 32, 25, 17);
    QTest::newRow("3, EPS 0 row 2 right")
        << 3 << 0 << QRect(472, 48, 129, 17) << QRect(608, 48, 49, 19) << QRect(664, 48, 25, 17);
    QTest::newRow("13, wide unit") << 13 << 0 << QRect(240, 96, 129, 17) << QRect(376, 96, 49, 19)
                                   << QRect(432, 96, 33, 17);
    QTest::newRow("35, EPS 0 last") << 35 << 0 << QRect(472, 208, 129, 17) << QRect(608, 208, 49, 19)
                                    << QRect(664, 208, 25, 17);
    // Time-stamp slots use a narrower selector of 105 and a wider box of 89 and show no unit
    // label, which the null QRect in the last column expresses.
    QTest::newRow("36, time stamp") << 36 << 0 << QRect(8, 248, 105, 17) << QRect(144, 248, 89, 19) << QRect();
    QTest::newRow("37, time stamp") << 37 << 0 << QRect(8, 264, 105, 17) << QRect(144, 264, 89, 19) << QRect();
    QTest::newRow("38, time stamp") << 38 << 0 << QRect(8, 280, 105, 17) << QRect(144, 280, 89, 19) << QRect();
    QTest::newRow("72, EPS 1 first") << 72 << 1 << QRect(8, 32, 129, 17) << QRect(144, 32, 49, 19)
                                     << QRect(200, 32, 25, 17);
    QTest::newRow("61, wide unit") << 61 << 1 << QRect(240, 96, 129, 17) << QRect(376, 96, 49, 19)
                                   << QRect(432, 96, 33, 17);
    QTest::newRow("75, EPS 1 last") << 75 << 1 << QRect(472, 272, 129, 17) << QRect(608, 272, 49, 19)
                                    << QRect(664, 272, 25, 17);
    QTest::newRow("102, Camera first") << 102 << 2 << QRect(8, 32, 129, 17) << QRect(144, 32, 49, 19)
                                       << QRect(200, 32, 25, 17);
    QTest::newRow("97, wide unit") << 97 << 2 << QRect(240, 64, 129, 17) << QRect(376, 64, 49, 19)
                                   << QRect(432, 64, 33, 17);
    QTest::newRow("88, Camera last") << 88 << 2 << QRect(240, 112, 129, 17) << QRect(376, 112, 49, 19)
                                     << QRect(432, 112, 25, 17);
    QTest::newRow("144, ADCS first") << 144 << 3 << QRect(8, 32, 129, 17) << QRect(144, 32, 49, 19)
                                     << QRect(200, 32, 33, 17);
    // A 33-pixel unit moved to 656 ends at 688, the same right edge as a 25-pixel unit at 664,
    // whereas slot 127 keeps its wide unit at the usual 432.
    QTest::newRow("126, unit moved left")
        << 126 << 3 << QRect(472, 128, 129, 17) << QRect(608, 128, 49, 19) << QRect(656, 128, 33, 17);
    QTest::newRow("127, wide unit") << 127 << 3 << QRect(240, 128, 129, 17) << QRect(376, 128, 49, 19)
                                    << QRect(432, 128, 33, 17);
    QTest::newRow("147, ADCS row 15") << 147 << 3 << QRect(240, 256, 129, 17) << QRect(376, 256, 49, 19)
                                      << QRect(432, 256, 25, 17);
    QTest::newRow("154, ADCS last") << 154 << 3 << QRect(472, 288, 129, 17) << QRect(608, 288, 49, 19)
                                    << QRect(664, 288, 25, 17);
  }
  void slotsStandInTheirRows() {
    QFETCH(int, index);
    QFETCH(int, tab);
    QFETCH(QRect, selector);
    QFETCH(QRect, box);
    QFETCH(QRect, unit);
    Fixture f;
    MainWindow& w = f.window;
    w.panel()->setCurrentIndex(tab);
    QCOMPARE(TabOf(w, index), tab);
    // Maps the widget's corner into panel coordinates so the expected rects are independent of
    // where SSTab1 sits in the window.
    auto placed = [&](QWidget* c) { return QRect(c->mapTo(w.panel(), QPoint(0, 0)), c->size()); };
    QCOMPARE(placed(w.selector(index)), selector);
    QCOMPARE(placed(w.valueBox(index)), box);
    // A slot without a unit keeps its label widget but hidden, which is why the object-name check
    // below still runs for every slot.
    QCOMPARE(w.unitLabel(index)->isVisible(), !unit.isNull());
    if (!unit.isNull()) QCOMPARE(placed(w.unitLabel(index)), unit);
    QCOMPARE(w.selector(index)->objectName(), QString("Option1_%1").arg(index));
    QCOMPARE(w.valueBox(index)->objectName(), QString("Text1_%1").arg(index));
    QCOMPARE(w.unitLabel(index)->objectName(), QString("Label2_%1").arg(index));
    // The box carries its slot index as a dynamic property, letting code that only has the widget
    // recover the index.
    QCOMPARE(w.valueBox(index)->property("index").toInt(), index);
    QVERIFY(w.valueBox(index)->isReadOnly());
  }

  void everyTabHoldsItsTableOfSlots() {
    Fixture f;
    std::array<int, 5> perTab{};
    for (int i = 0; i < tarvik::kParameterCount; ++i) {
      const int t = TabOf(f.window, i);
      if (t >= 0) ++perTab[static_cast<std::size_t>(t)];
    }
    // The four data tabs hold 39 + 48 + 17 + 51 = 155 slots and the debug tab none; slots on no
    // tab return -1 and are skipped.
    QCOMPARE(perTab, (std::array<int, 5>{39, 48, 17, 51, 0}));
  }

  void slot155ExistsOnNoTab() {
    Fixture f;
    MainWindow& w = f.window;
    QCOMPARE(TabOf(w, 155), -1);
    QVERIFY(!w.selector(155)->isVisible());
    QVERIFY(!w.valueBox(155)->isVisible());
    QCOMPARE(w.optionCaption(155), QString("Ephem DMode"));
    // Although hidden, slot 155 is filled like any other; the value is checked against position 1,
    // where the navigator stands after an Open.
    f.Open(WriteCapture(dir_, "s155.kss", Counts(3, 3, 3, 3)));
    QCOMPARE(w.valueText(155), Expected(w, 155, 1));
    QVERIFY(!w.valueText(155).isEmpty());
  }

  void labelsCaptionsAndToolTips_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("xyzTip");
    // xyzTip marks the slots that advertise XYZ graphs; 115 has the tip yet forms no triple, as
    // clicksChartByTheKeyState shows.
    QTest::newRow("5") << 5 << "Curr Out #1"
                       << "mA" << false;
    QTest::newRow("22 no unit") << 22 << "Battery Mode"
                                << "" << false;
    QTest::newRow("112 first tip") << 112 << "Magn #0"
                                   << "mG" << true;
    QTest::newRow("115 tip, no group") << 115 << "Magn Valid"
                                       << "" << true;
    QTest::newRow("118 last of first run") << 118 << "Ext Magn #2"
                                           << "" << true;
    QTest::newRow("119 no tip") << 119 << "Ext Magn Valid"
                                << "" << false;
    QTest::newRow("126 deg/s") << 126 << "Gyro #0"
                               << "deg/s" << true;
    QTest::newRow("131 last tip") << 131 << "Gyro Trend #2"
                                  << "" << true;
    QTest::newRow("132 no tip") << 132 << "Gyro Valid"
                                << "" << false;
  }
  void labelsCaptionsAndToolTips() {
    QFETCH(int, index);
    QFETCH(QString, caption);
    QFETCH(QString, unit);
    QFETCH(bool, xyzTip);
    Fixture f;
    MainWindow& w = f.window;
    QCOMPARE(w.optionCaption(index), caption);
    QCOMPARE(w.unitText(index), unit);
    // The tip names three ways to ask for XYZ graphs: Shift-click, right-click or Shift+Space.
    QCOMPARE(w.selector(index)->toolTip(), xyzTip ? QString("If you press Shift and Click you can see XYZ-Graphs\n"
                                                            "(or right-click it; from the keyboard: Shift+Space)")
                                                  : QString());
    // An assistive tool reads the caption as the box's name and the unit as its description, so
    // slots without a unit have an empty description.
    QCOMPARE(w.valueBox(index)->accessibleName(), caption);
    QCOMPARE(w.valueBox(index)->accessibleDescription(), unit);
  }

  void accessibleNamesOfTheOtherControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("accessibleName");
    QTest::newRow("counter") << "Text2"
                             << "Record counter";
    QTest::newRow("navigator") << "HScroll1"
                               << "Record navigator";
    QTest::newRow("status") << "Text4"
                            << "Status";
    QTest::newRow("log") << "Text5"
                         << "Frame log";
    QTest::newRow("chart frame") << "Frame1"
                                 << "Chart";
    QTest::newRow("time span") << "Label7"
                               << "Time span";
    QTest::newRow("rx time") << "Label3"
                             << "Reception time";
  }
  void accessibleNamesOfTheOtherControls() {
    QFETCH(QString, name);
    QFETCH(QString, accessibleName);
    Fixture f;
    auto* c = f.window.findChild<QWidget*>(name);
    QVERIFY(c);
    QCOMPARE(c->accessibleName(), accessibleName);
  }

  // What an assistive tool reads: the value labels keep their names and expose their texts as
  // values; the selectors are option buttons with a checked state; B names the bar/line switch.
  void assistiveToolsReadTheLabelsAndTheSelectors() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "a11y.kss", Counts(12, 3, 3, 5)));
    // Position 4 makes the reception label differ from position 1; the time span still runs from
    // ADCS record 1 to 5, the last of five ADCS records.
    w.navigator()->setValue(4);
    const struct {
      const char* objectName;
      QAccessible::Role role;
      QString name;
      QString value;
    } rows[] = {
        {"Label3", QAccessible::StaticText, "Reception time", RxOf(w, FrameType::EpsType0, 4)},
        {"Label7", QAccessible::StaticText, "Time span",
         "time span: " + RxOf(w, FrameType::Adcs, 1) + " -> " + RxOf(w, FrameType::Adcs, 5)},
        {"Check1", QAccessible::CheckBox, "Bar/line switch", QString()},
    };
    for (const auto& row : rows) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.findChild<QWidget*>(row.objectName));
      QVERIFY2(a, row.objectName);
      QCOMPARE(a->role(), row.role);
      QCOMPARE(a->text(QAccessible::Name), row.name);
      if (!row.value.isNull()) {
        // Longer than 12 characters proves RxOf returned a real time stamp; an empty one would
        // leave the time-span value as "time span:  -> " plus nothing.
        QVERIFY(row.value.size() > 12);
        QCOMPARE(a->text(QAccessible::Value), row.value);
      }
    }
    // After an Open parameter 5 is the selected one, so it alone reports checked among these
    // selectors, including hidden slot 155.
    for (int i : {5, 22, 113, 155}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.selector(i));
      QVERIFY(a);
      QCOMPARE(a->role(), QAccessible::RadioButton);
      QCOMPARE(a->text(QAccessible::Name), QString::fromLatin1(tarvik::Parameter(i).caption.data(),
                                                               qsizetype(tarvik::Parameter(i).caption.size())));
      QVERIFY(a->state().checkable);
      QCOMPARE(bool(a->state().checked), i == 5);
    }
    QAccessibleInterface* selector = QAccessible::queryAccessibleInterface(w.selector(140));
    // Pressing through the accessibility action must go through the same selection path as a
    // click, selecting 140 and checking its button.
    selector->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(w.selectedParameter(), 140);
    QVERIFY(selector->state().checked);
  }

  // The counter shows its whole text up to #8000 / 8000 and keeps its right edge.
  void theCounterShowsItsWholeText_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("counter");
    QTest::newRow("one digit") << 9 << 9 << "#9 / 9";
    QTest::newRow("three digits") << 101 << 101 << "#101 / 101";
    QTest::newRow("four digits") << 1234 << 1000 << "#1000 / 1234";
    // 8000 is the table size named in the next test, so "#8000 / 8000" is the widest counter text
    // a file can produce.
    QTest::newRow("the most") << 8000 << 8000 << "#8000 / 8000";
  }
  void theCounterShowsItsWholeText() {
    QFETCH(int, records);
    QFETCH(int, position);
    QFETCH(QString, counter);
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, QString("count-%1.kss").arg(records), Counts(records, 0, 0, 0)));
    w.navigator()->setValue(position);
    QLineEdit* box = w.recordCounter();
    QCOMPARE(box->text(), counter);
    // Text2 is laid out at 560 with width 49, and 560 + 49 - 1 gives the right edge 608 whatever
    // the text length.
    QCOMPARE(box->geometry().right(), 608);  // 8400 + 735 twips, as laid out
    const QWidget* status = w.findChild<QWidget*>("Text4");
    QVERIFY(box->geometry().left() > status->geometry().right());
    // QLineEdit draws its text 2 pixels in from either side of its contents and keeps one for the cursor.
    QVERIFY2(
        box->fontMetrics().horizontalAdvance(counter) + 5 <= box->contentsRect().width(),
        qPrintable(
            QString("%1 px of text in %2 px").arg(box->fontMetrics().horizontalAdvance(counter)).arg(box->width())));
    // A pixel size of at least 9 rules out the text being made to fit by shrinking the font.
    QVERIFY(box->font().pixelSize() >= 9);
  }

  // Frames beyond a table's 8000 records are named in the status line after the Open, and what
  // each capture gave stays at hand.
  void droppedFramesAreReportedAfterTheOpen() {
    Fixture f;
    MainWindow& w = f.window;
    QTemporaryDir folder;
    // Counts lists EPS type 0, EPS type 1, Camera and ADCS records; together the files give 7999 +
    // 3 = 8002 EPS type 0 frames, 2 over the limit, and 8000 + 1 ADCS frames, 1 over.
    WriteCapture(folder, "a.kss", Counts(7999, 1, 0, 8000));
    WriteCapture(folder, "b.kss", Counts(3, 2, 0, 1, 1772900000));
    // The fifth Counts argument sets the time stamp the generated frames start from, so b.kss does
    // not repeat a.kss's stamps.
    f.Open(folder.path() + QChar(u'\0') + "a.kss" + QChar(u'\0') + "b.kss");
    QCOMPARE(w.statusText(),
             QString("2 EPS Type 0 frames not stored, 1 ADCS frame not stored; see File > Capture Report"));
    QCOMPARE(w.lastOpenIntegrity().size(), std::size_t{2});
    QCOMPARE(w.lastOpenIntegrity()[0].path, (folder.path() + "/a.kss").toStdString());
    QCOMPARE(w.lastOpenIntegrity()[0].framesNotStored(), std::size_t{0});
    // Frames not stored are charged to the file that overflowed the table, so a.kss reports none
    // and b.kss carries both counts.
    QCOMPARE(w.lastOpenIntegrity()[1].notStored[0], std::size_t{2});
    QCOMPARE(w.lastOpenIntegrity()[1].notStored[3], std::size_t{1});
    const QString small = WriteCapture(dir_, "fits.kss", Counts(3, 3, 3, 3));
    f.Open(small);
    // When every frame fits, the status line shows the capture path and the integrity list holds
    // only this Open's single file.
    QCOMPARE(w.statusText(), small);
    QCOMPARE(w.lastOpenIntegrity().size(), std::size_t{1});
  }

  void startState() {
    Fixture f;
    MainWindow& w = f.window;
    for (int i = 0; i < tarvik::kParameterCount; ++i) {
      QVERIFY(w.valueText(i).isEmpty());
      // Before any selection every box has the grey (240,240,240) base; selection later turns them
      // white and the selected one yellow.
      QCOMPARE(BoxColour(w, i), QColor(240, 240, 240));
      QVERIFY(!w.selector(i)->isChecked());
    }
    QVERIFY(w.rxTimeLabel().isEmpty());
    QVERIFY(w.timeSpanLabel().isEmpty());
    QVERIFY(w.chartFrameCaption().isEmpty());
    QVERIFY(w.counterText().isEmpty());
    // Slot 0 counts as selected although no selector is checked; checking starts with the first
    // Open.
    QCOMPARE(w.selectedParameter(), 0);
    QCOMPARE(w.navigator()->value(), 1);
    QCOMPARE(w.navigator()->minimum(), 1);
    // The bar switch starts checked, so bar charts are the default mode.
    QVERIFY(w.barSwitch()->isChecked());
    QCOMPARE(w.barSwitch()->text(), QString("B"));
    QCOMPARE(w.screenshotButton()->text(), QString("S"));
    QCOMPARE(f.window.findChild<QWidget*>("MSChart2")->toolTip(), QString("graphical value"));
  }

  // ---- panel and navigator ----------------------------------------------------------------
  void panelShowsTheRecordAtThePosition() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "panel.kss", Counts(20, 12, 8, 15)));
    for (int p : {1, 7, 12, 20}) {
      w.navigator()->setValue(p);
      for (int i = 0; i < tarvik::kParameterCount; ++i) QCOMPARE(w.valueText(i), Expected(w, i, p));
      QCOMPARE(w.rxTimeLabel(), RxOf(w, FrameType::EpsType0, p));
      // The time span uses the first and last ADCS records, here 1 and 15, and stays the same
      // whatever the navigator position.
      QCOMPARE(w.timeSpanLabel(), "time span: " + RxOf(w, FrameType::Adcs, 1) + " -> " + RxOf(w, FrameType::Adcs, 15));
    }
  }

  // A value wider than its box shows whole when hovered; one that fits has no tool tip.
  void aCutOffValueShowsWholeInItsToolTip() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "tips.kss", Counts(3, 3, 3, 3)));
    auto hover = [](QLineEdit* box) {
      // A ToolTip help event at the box centre makes the box decide whether to show its full text.
      QHelpEvent e(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
      QApplication::sendEvent(box, &e);
    };
    const QString clock = w.valueText(85);  // a Unix time of ten digits in a 49-pixel box
    QCOMPARE(clock.size(), 10);
    hover(w.valueBox(85));
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), clock);
    hover(w.valueBox(22));  // Battery Mode: one digit
    // QTRY_VERIFY processes events until the earlier tip has closed or the timeout passes, since
    // hiding is not immediate.
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  void navigatorRules_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("shown");  // the position whose values the panel shows
    // The file has 30 EPS type 0 records; after it the counter reads #1 / 30.
    QTest::newRow("0 updates") << 0 << 4 << "#4 / 30" << 4;
    QTest::newRow("5 updates") << 5 << 9 << "#9 / 30" << 9;
    QTest::newRow("36 updates") << 36 << 30 << "#30 / 30" << 30;
    QTest::newRow("37 keeps") << 37 << 4 << "#1 / 30" << 4;
    QTest::newRow("38 keeps") << 38 << 4 << "#1 / 30" << 4;
    QTest::newRow("39 EPS 1 keeps") << 39 << 6 << "#1 / 30" << 6;
    QTest::newRow("120 ADCS keeps") << 120 << 6 << "#1 / 30" << 6;
    QTest::newRow("155 keeps") << 155 << 2 << "#1 / 30" << 2;
  }
  void navigatorRules() {
    QFETCH(int, selected);
    QFETCH(int, moveTo);
    QFETCH(QString, counter);
    QFETCH(int, shown);
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "nav.kss", Counts(30, 10, 10, 10)));
    // An Open sets the navigator's maximum to the EPS type 0 record count, 30 here, and resets the
    // counter to #1.
    QCOMPARE(w.counterText(), QString("#1 / 30"));
    QCOMPARE(w.navigator()->maximum(), 30);
    // Selecting first matters because the counter rule depends on the selected slot at the moment
    // the navigator moves.
    w.SelectParameter(selected);
    w.navigator()->setValue(moveTo);
    QCOMPARE(w.counterText(), counter);
    QCOMPARE(w.valueText(0), Expected(w, 0, shown));
    QCOMPARE(w.valueText(104), Expected(w, 104, shown));
    QCOMPARE(w.rxTimeLabel(), RxOf(w, FrameType::EpsType0, shown));
  }

  void aSmallerFileMovesTheNavigatorToItsCount() {
    Fixture f;
    MainWindow& w = f.window;
    const QString big = WriteCapture(dir_, "big.kss", Counts(50, 5, 5, 5));
    const QString small = WriteCapture(dir_, "small.kss", Counts(12, 5, 5, 5, 1772400000));
    f.Open(big);
    w.navigator()->setValue(40);
    QCOMPARE(w.counterText(), QString("#40 / 50"));
    f.Open(small);
    // Position 40 does not exist in a 12-record file, so the navigator is pulled back to the new
    // count and the panel shows record 12.
    QCOMPARE(w.navigator()->value(), 12);
    QCOMPARE(w.navigator()->maximum(), 12);
    QCOMPARE(w.counterText(), QString("#12 / 12"));
    QCOMPARE(w.rxTimeLabel(), RxOf(w, FrameType::EpsType0, 12));
  }

  void positionsBeyondATablesCountShowWhatIsStored() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "few-adcs.kss", Counts(10, 2, 2, 4)));
    // Position 10 exists for EPS type 0 but lies past ADCS's four records, so ADCS slots show the
    // forms of an unwritten record.
    w.navigator()->setValue(10);
    // ADCS has 4 records; slot 10 was never written: its forms read 0, 0.00 and False.
    QCOMPARE(w.valueText(104), QString("0.00"));
    QCOMPARE(w.valueText(115), QString("False"));
    QCOMPARE(w.valueText(136), QString("0"));
    QCOMPARE(w.valueText(0), Expected(w, 0, 10));
  }

  void positionsOutsideTheTablesKeepTheTexts_data() {
    QTest::addColumn<int>("position");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("8001") << 8001;
    QTest::newRow("32767") << 32767;
  }
  void positionsOutsideTheTablesKeepTheTexts() {
    QFETCH(int, position);
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "outside.kss", Counts(5, 5, 5, 5)));
    w.navigator()->setValue(3);
    QStringList before;
    for (int i = 0; i < tarvik::kParameterCount; ++i) before << w.valueText(i);
    const QString rx = w.rxTimeLabel(), span = w.timeSpanLabel();
    // ShowRecord is called directly because the navigator's own range would clamp these values
    // before they reached the window.
    w.ShowRecord(position);
    for (int i = 0; i < tarvik::kParameterCount; ++i) QCOMPARE(w.valueText(i), before[i]);
    QCOMPARE(w.rxTimeLabel(), rx);
    QCOMPARE(w.timeSpanLabel(), span);
  }

  // A reception time with a line break keeps both labels on one line: CR and LF show as a mark.
  void lineBreaksOfAReceptionTimeShowAsAMark() {
    Fixture f;
    MainWindow& w = f.window;
    std::vector<std::uint8_t> bytes{0xC0};
    // A time stamp frame with CR LF inside comes first, then one all-zero telemetry frame each for
    // EPS type 0 and ADCS, sized by the type's value count.
    tarvik::gen::AppendKissFrame(bytes, tarvik::gen::BuildTimestampFrame("2026-03-01\r\n10:15"));
    for (FrameType t : {FrameType::EpsType0, FrameType::Adcs}) {
      const std::vector<double> zeros(static_cast<std::size_t>(tarvik::KindOf(t).valueCount), 0.0);
      tarvik::gen::AppendKissFrame(bytes, tarvik::gen::BuildTelemetryFrame(t, zeros));
    }
    QFile file(dir_.filePath("line-break.kss"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    f.Open(file.fileName());
    // Each of the two break characters becomes one mark character, so CR LF shows as two marks
    // between date and time.
    const QString shown = QString("2026-03-01") + QChar(0xA6) + QChar(0xA6) + "10:15";
    QCOMPARE(w.rxTimeLabel(), shown);
    // With a single ADCS record the time span starts and ends at the same stamp.
    QCOMPARE(w.timeSpanLabel(), "time span: " + shown + " -> " + shown);
  }

  void timeSpanStaysWithoutAdcsRecords() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "with-adcs.kss", Counts(5, 5, 5, 5)));
    const QString span = w.timeSpanLabel();
    QVERIFY(span.startsWith("time span: 2026-03-01 10:15:00 -> "));
    // A file with no ADCS records leaves the earlier span in place, while the reception label
    // moves to the new file's first EPS type 0 record.
    f.Open(WriteCapture(dir_, "no-adcs.kss", Counts(5, 5, 5, 0, 1772500000)));
    QCOMPARE(w.timeSpanLabel(), span);
    QCOMPARE(w.rxTimeLabel(), RxOf(w, FrameType::EpsType0, 1));
  }

  void aFileWithoutEpsType0RecordsLeavesTheNavigatorAtOne() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "adcs-only.kss", Counts(0, 0, 0, 6)));
    // The counter shows the empty count as 0 but the navigator stays at its minimum of 1 rather
    // than going to 0.
    QCOMPARE(w.counterText(), QString("#1 / 0"));
    QCOMPARE(w.navigator()->value(), 1);
    QCOMPARE(w.valueText(104), Expected(w, 104, 1));
  }

  // ---- selection --------------------------------------------------------------------------
  void selectionCaptionAndHighlight_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("caption");
    QTest::newRow("5 with unit") << 5 << "Curr Out #1 (mA)";
    QTest::newRow("22 alone") << 22 << "Battery Mode";
    QTest::newRow("113 mG") << 113 << "Magn #1 (mG)";
    QTest::newRow("126 deg/s") << 126 << "Gyro #0 (deg/s)";
    QTest::newRow("155 hidden") << 155 << "Ephem DMode";
  }
  void selectionCaptionAndHighlight() {
    QFETCH(int, index);
    QFETCH(QString, caption);
    Fixture f;
    MainWindow& w = f.window;
    // Checking selector 7 beforehand shows that SelectParameter unchecks every selector rather
    // than only leaving others alone.
    w.selector(7)->setChecked(true);
    w.SelectParameter(index);
    QCOMPARE(w.selectedParameter(), index);
    QCOMPARE(w.chartFrameCaption(), caption);
    for (int i = 0; i < tarvik::kParameterCount; ++i) {
      // Selection whitens every box and marks the selected one light yellow, including hidden slot
      // 155.
      QCOMPARE(BoxColour(w, i), i == index ? QColor(255, 255, 192) : QColor(255, 255, 255));
      QVERIFY(!w.selector(i)->isChecked());  // the handler marks none
    }
    // A direct SelectParameter emits exactly one single-parameter chart request.
    QCOMPARE(f.charts(), std::vector<ChartRequest>{Single(index)});
  }

  void aClickMarksOneSelectorAcrossAllTabs() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "click.kss", Counts(4, 4, 4, 4)));
    QVERIFY(w.selector(5)->isChecked());
    QTest::mouseClick(w.selector(140), Qt::LeftButton);  // ADCS tab is in front
    QCOMPARE(w.selectedParameter(), 140);
    QVERIFY(w.selector(140)->isChecked());
    QTest::mouseClick(w.selector(140), Qt::LeftButton);  // a second click keeps it marked
    QVERIFY(w.selector(140)->isChecked());
    // Selectors on different tab pages are counted together, showing that only one stays checked
    // window-wide.
    int marked = 0;
    for (int i = 0; i < tarvik::kParameterCount; ++i) marked += w.selector(i)->isChecked() ? 1 : 0;
    QCOMPARE(marked, 1);
    QCOMPARE(BoxColour(w, 140), QColor(255, 255, 192));
    QCOMPARE(BoxColour(w, 5), QColor(255, 255, 255));
  }

  void clicksChartByTheKeyState_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("rightButton");
    QTest::addColumn<std::vector<ChartRequest>>("charts");
    QTest::newRow("113 plain") << 113 << false << false << std::vector{Single(113)};
    QTest::newRow("113 shift") << 113 << true << false << std::vector{Triple(112, 113, 114)};
    QTest::newRow("112 shift") << 112 << true << false << std::vector{Triple(112, 113, 114)};
    QTest::newRow("118 shift") << 118 << true << false << std::vector{Triple(116, 117, 118)};
    QTest::newRow("127 right button") << 127 << false << true << std::vector{Triple(126, 127, 128)};
    QTest::newRow("131 shift") << 131 << true << false << std::vector{Triple(129, 130, 131)};
    // Slots outside a triple emit no chart request when Shift-clicked, yet the selection and
    // caption still change, as checked below.
    QTest::newRow("115 shift, no group") << 115 << true << false << std::vector<ChartRequest>{};
    QTest::newRow("5 shift, no group") << 5 << true << false << std::vector<ChartRequest>{};
  }
  void clicksChartByTheKeyState() {
    QFETCH(int, index);
    QFETCH(bool, shift);
    QFETCH(bool, rightButton);
    QFETCH(std::vector<ChartRequest>, charts);
    Fixture f;
    MainWindow& w = f.window;
    // Tab 0 for EPS type 0 slots, 3 for ADCS, so the clicked selector is visible; every index in
    // the data is either 5 or in the ADCS range.
    w.panel()->setCurrentIndex(index < 39 ? 0 : 3);
    QWidget* target = w.selector(index);
    // Shift and the right button are pressed before the click and released after it, so the
    // tracker sees them as freshly down when the click handler asks.
    if (shift) QTest::keyPress(target, Qt::Key_Shift);
    if (rightButton) QTest::mousePress(target, Qt::RightButton);
    QTest::mouseClick(target, Qt::LeftButton, shift ? Qt::ShiftModifier : Qt::NoModifier);
    if (rightButton) QTest::mouseRelease(target, Qt::RightButton);
    if (shift) QTest::keyRelease(target, Qt::Key_Shift);
    QCOMPARE(f.charts(), charts);
    QCOMPARE(w.selectedParameter(), index);
    // Only the part before " (" is compared, because the chart caption adds the unit in
    // parentheses when there is one.
    QCOMPARE(w.chartFrameCaption().section(" (", 0, 0), w.optionCaption(index));
  }

  void aSecondClickWithShiftStillHeldChartsTheSingleParameter() {
    Fixture f;
    MainWindow& w = f.window;
    QWidget* target = w.selector(113);
    // One Shift press covers two clicks: the first click consumes the fresh-press mark and charts
    // the triple, the second finds Shift merely held and charts 113 alone.
    QTest::keyPress(target, Qt::Key_Shift);
    QTest::mouseClick(target, Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseClick(target, Qt::LeftButton, Qt::ShiftModifier);
    QTest::keyRelease(target, Qt::Key_Shift);
    // Releasing and pressing again sets a new mark, so the click on 130 charts its triple 129,
    // 130, 131.
    QTest::keyPress(target, Qt::Key_Shift);
    QTest::mouseClick(w.selector(130), Qt::LeftButton, Qt::ShiftModifier);
    QTest::keyRelease(target, Qt::Key_Shift);
    QCOMPARE(f.charts(), (std::vector{Triple(112, 113, 114), Single(113), Triple(129, 130, 131)}));
  }

  void checkBoxSwitchesBarsAndChartsTheSelectedParameter() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "toggle.kss", Counts(6, 6, 6, 6)));
    w.SelectParameter(121);
    // Cleared so only the requests made by the switch are compared, not the one from
    // SelectParameter.
    f.chartSpy.clear();
    w.barSwitch()->click();
    QVERIFY(!w.chart()->isBarChart());
    // Turning bars off emits a bar-chart-mode request followed by a redraw of the selected
    // parameter, both with the flag false.
    QCOMPARE(f.charts(), (std::vector<ChartRequest>{{ChartRequest::Kind::BarChart, {}, false},
                                                    {ChartRequest::Kind::Parameter, {121, 0, 0}, false}}));
    w.barSwitch()->click();
    QVERIFY(w.chart()->isBarChart());
  }

  void aClickedChartRecordMovesTheNavigator() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "chart-click.kss", Counts(25, 3, 3, 3)));
    // The signal is emitted directly, as the chart would when a record is clicked; the navigator
    // moves and the panel follows.
    emit w.chart()->recordClicked(17);
    QCOMPARE(w.navigator()->value(), 17);
    QCOMPARE(w.counterText(), QString("#17 / 25"));
    QCOMPARE(w.valueText(5), Expected(w, 5, 17));
  }

  // ---- the Open command ---------------------------------------------------------------------
  void afterAFileParameter5IsSelectedAndMarked() {
    Fixture f;
    MainWindow& w = f.window;
    const QString path = WriteCapture(dir_, "after.kss", Counts(120, 3, 3, 3));
    f.Open(path);
    QCOMPARE(w.capturePath(), path);
    QCOMPARE(w.statusText(), path);
    QVERIFY(w.selector(5)->isChecked());
    QCOMPARE(w.chartFrameCaption(), QString("Curr Out #1 (mA)"));
    QCOMPARE(w.counterText(), QString("#1 / 120"));
    QCOMPARE(w.navigator()->maximum(), 120);
    QCOMPARE(BoxColour(w, 5), QColor(255, 255, 192));
    // After an Open, parameter 5 is selected, its selector checked, its box yellow and exactly one
    // Single(5) chart request emitted.
    QCOMPARE(f.charts(), std::vector{Single(5)});
  }

  void filesAreReadInSortedOrder() {
    Fixture f;
    MainWindow& w = f.window;
    QTemporaryDir folder;
    WriteCapture(folder, "c.kss", Counts(1, 0, 0, 0, 1772300000));
    WriteCapture(folder, "B.kss", Counts(1, 0, 0, 0, 1772200000));
    WriteCapture(folder, "a.kss", Counts(1, 0, 0, 0, 1772100000));
    // The three names are given out of order; the Open sorts them without regard to case before
    // reading.
    f.Open(folder.path() + QChar(u'\0') + "c.kss" + QChar(u'\0') + "B.kss" + QChar(u'\0') + "a.kss");
    QCOMPARE(w.selectionList(),
             QStringList({folder.path() + "/a.kss", folder.path() + "/B.kss", folder.path() + "/c.kss"}));
    // capturePath ends as the last file read in sorted order, c.kss.
    QCOMPARE(w.capturePath(), folder.path() + "/c.kss");
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 3);
    QCOMPARE(RxOf(w, FrameType::EpsType0, 1), QString::fromStdString(tarvik::gen::TimestampText(1772100000)));
    QCOMPARE(RxOf(w, FrameType::EpsType0, 2), QString::fromStdString(tarvik::gen::TimestampText(1772200000)));
    QCOMPARE(RxOf(w, FrameType::EpsType0, 3), QString::fromStdString(tarvik::gen::TimestampText(1772300000)));
    // Each record adds one line; the trailing newline leaves an empty last block, hence 3 + 1.
    QCOMPARE(w.frameLog()->document()->blockCount(), 4);  // three lines and the empty last one
  }

  void cancelReadsThePreviousSelectionAgain() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "again.kss", Counts(7, 5, 3, 2)));
    const QString log = w.frameLog()->toPlainText();
    w.navigator()->setValue(6);
    // With no answer queued the dialog returns the default, and the earlier selection is read
    // again.
    w.MnuOpenKISSFile();  // the script has no answer left: Cancel
    QCOMPARE(f.ui->dialogs, 2);
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 7);
    QCOMPARE(w.store().RecordCount(FrameType::Adcs), 2);
    // A re-read appends to the log, so the same text appears twice, while the store holds the same
    // counts, not doubled.
    QCOMPARE(w.frameLog()->toPlainText(), log + log);
    // The navigator stays at 6 because the re-read file still has 7 EPS type 0 records.
    QCOMPARE(w.counterText(), QString("#6 / 7"));
  }

  void cancelBeforeAnyChoiceReadsNothing() {
    Fixture f;
    MainWindow& w = f.window;
    w.MnuOpenKISSFile();
    QVERIFY(w.capturePath().isEmpty());
    QVERIFY(w.counterText().isEmpty());
    QVERIFY(w.chartFrameCaption().isEmpty());
    // With no earlier selection a Cancel leaves everything empty and emits no chart request.
    QVERIFY(f.chartSpy.isEmpty());
  }

  void tooManyFilesReadsNothing() {
    Fixture f;
    MainWindow& w = f.window;
    const QString path = WriteCapture(dir_, "many.kss", Counts(9, 9, 9, 9));
    f.Open(path);
    const QString log = w.frameLog()->toPlainText();
    f.ui->answers.push_back({Outcome::TooManyFiles, {}});
    w.MnuOpenKISSFile();
    QCOMPARE(f.ui->tooManyMessages, 1);
    // A too-many-files answer clears the store and the panel values but leaves the log and the
    // earlier selection untouched.
    for (int i = 0; i < tarvik::kParameterCount; ++i) QVERIFY(w.valueText(i).isEmpty());
    for (FrameType t : {FrameType::EpsType0, FrameType::EpsType1, FrameType::Camera, FrameType::Adcs})
      QCOMPARE(w.store().RecordCount(t), 0);
    QCOMPARE(w.frameLog()->toPlainText(), log);
    QCOMPARE(w.selectionList(), QStringList{path});
    // The earlier choice is still there for a Cancel.
    w.MnuOpenKISSFile();
    // The Cancel here reads the kept selection, many.kss with 9 EPS type 0 records.
    QCOMPARE(w.store().RecordCount(FrameType::EpsType0), 9);
  }

  void anUnreadableFileStillUpdatesTheWindow() {
    Fixture f;
    MainWindow& w = f.window;
    const QString missing = dir_.filePath("no-such-file.kss");
    f.Open(missing);
    // A missing file is reported in the status line, yet the window still selects parameter 5 and
    // shows an empty count.
    QCOMPARE(w.statusText(), QString("1 capture could not be read; see File > Capture Report"));
    QCOMPARE(w.capturePath(), missing);
    QVERIFY(w.selector(5)->isChecked());
    QCOMPARE(w.counterText(), QString("#1 / 0"));
    QCOMPARE(w.frameLog()->toPlainText(), QString());
  }

  void aDamagedCaptureIsReadWithoutHarm() {
    Fixture f;
    MainWindow& w = f.window;
    auto bytes = tarvik::gen::GenerateCapture(Counts(10, 10, 10, 10));
    // Every 13th byte from byte 7 on is XORed with a varying value, then the last third is cut
    // off; the test passes if the Open and every navigator step finish without harm.
    for (std::size_t k = 7; k < bytes.size(); k += 13) bytes[k] ^= static_cast<std::uint8_t>(k * 31);
    bytes.resize(bytes.size() * 2 / 3);
    QFile file(dir_.filePath("damaged.kss"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    f.Open(file.fileName());
    const int count = w.store().RecordCount(FrameType::EpsType0);
    QCOMPARE(w.counterText(), QString("#1 / %1").arg(count));
    // std::max with 1 makes the loop visit position 1 even when no EPS type 0 record survived.
    for (int p = 1; p <= std::max(count, 1); ++p) w.navigator()->setValue(p);
  }

  // The log box is not filled during the Open: its lines go in when the debug tab is first shown,
  // after whatever the user typed, and each Open appends.
  void theLogIsFilledWhenFirstSeenAfterTheUsersText() {
    Fixture f;
    MainWindow& w = f.window;
    QPlainTextEdit* log = w.frameLog();
    log->setPlainText("my note");
    int changes = 0;
    // Counts every change to the log document, so the test can tell one insertion from many.
    QObject::connect(log->document(), &QTextDocument::contentsChange, &w, [&](int, int, int) { ++changes; });
    QTemporaryDir folder;
    WriteCapture(folder, "one.kss", Counts(30, 30, 30, 30));
    WriteCapture(folder, "two.kss", Counts(20, 20, 20, 20, 1772400000));
    f.Open(folder.path() + QChar(u'\0') + "one.kss" + QChar(u'\0') + "two.kss");
    // No change during the Open: the lines are held back while the debug tab is not in front.
    QCOMPARE(changes, 0);
    QVERIFY(w.frameLogPending());
    QCOMPARE(log->toPlainText(), QString("my note"));
    w.panel()->setCurrentIndex(MainWindow::kTabDebug);
    QVERIFY(!w.frameLogPending());
    // Showing the debug tab inserts all pending lines in one change.
    QCOMPARE(changes, 1);
    const QString text = log->toPlainText();
    // The lines follow the user's text directly, with no newline put in between.
    QVERIFY(text.startsWith("my note2026-03-01 10:15:00: 097 | 00 "));
    // 30 records of each of four types from one file plus 20 of each from the other give 120 + 80
    // = 200 lines, each ending in a newline.
    QCOMPARE(text.count('\n'), 200);
    QVERIFY(!text.contains('\r'));
    QVERIFY(text.endsWith(" \n"));
    QVERIFY(!log->isReadOnly());
  }

  // With the debug tab in front the Open ends at once and the lines follow in slices.
  void aLogInSightIsFilledAfterTheOpen() {
    Fixture f;
    MainWindow& w = f.window;
    w.panel()->setCurrentIndex(MainWindow::kTabDebug);
    QPlainTextEdit* log = w.frameLog();
    const QString path = WriteCapture(dir_, "in-sight.kss", Counts(3000, 3000, 3000, 3000));
    f.Open(path);
    QCOMPARE(w.counterText(), QString("#1 / 3000"));
    QVERIFY(w.frameLogPending());
    QVERIFY(log->isReadOnly());  // nothing typed now can land between two slices
    QTRY_VERIFY(!w.frameLogPending());
    // 3000 records of each of four types give 12000 lines plus the empty last block.
    QCOMPARE(log->document()->blockCount(), 12001);
    QVERIFY(!log->isReadOnly());
    f.Open(path);  // Cancel: the same file again, appended
    QTRY_VERIFY(!w.frameLogPending());
    // The second Open reads the same file again and appends another 12000 lines.
    QCOMPARE(log->document()->blockCount(), 24001);
  }

  void nameTexts_data() {
    QTest::addColumn<QString>("nameText");
    QTest::addColumn<QStringList>("paths");
    const QChar nul(u'\0');
    QTest::newRow("one path") << "/caps/orbit.kss" << QStringList{"/caps/orbit.kss"};
    // The folder comes first, then NUL-separated names, which come back sorted without regard to
    // case and joined to the folder with a slash.
    QTest::newRow("folder and names") << "/caps" + QString(nul) + "b.kss" + nul + "A.kss"
                                      << QStringList{"/caps/A.kss", "/caps/b.kss"};
    QTest::newRow("folder with a final separator")
        << "/" + QString(nul) + "x.kss" + nul + "y.kss" << QStringList{"//x.kss", "//y.kss"};
    // A trailing NUL adds no empty name.
    QTest::newRow("trailing NUL") << "/c" + QString(nul) + "z.kss" + nul << QStringList{"/c/z.kss"};
    QTest::newRow("case-blind order") << "/d" + QString(nul) + "c.kss" + nul + "B.kss" + nul + "a.kss"
                                      << QStringList{"/d/a.kss", "/d/B.kss", "/d/c.kss"};
    // An empty name text yields no paths at all.
    QTest::newRow("empty") << "" << QStringList{};
  }
  void nameTexts() {
    QFETCH(QString, nameText);
    QFETCH(QStringList, paths);
    QCOMPARE(tarvik::PathsOfNameText(nameText), paths);
  }

  void theNameTextLimit_data() {
    QTest::addColumn<int>("names");
    QTest::addColumn<int>("outcome");
    // Folder "/f" (2) and names "nnnnnnn.kss" (11) with a NUL each: 2 + 12 n characters.
    QTest::newRow("none: Cancel") << 0 << static_cast<int>(Outcome::Cancel);
    QTest::newRow("170 names, 2042 characters") << 170 << static_cast<int>(Outcome::Ok);
    QTest::newRow("171 names, 2054 characters") << 171 << static_cast<int>(Outcome::TooManyFiles);
  }
  void theNameTextLimit() {
    QFETCH(int, names);
    QFETCH(int, outcome);
    QStringList paths;
    // Zero-padding to seven digits makes every name "nnnnnnn.kss", eleven characters, so the
    // name-text length grows by exactly 12 per name.
    for (int i = 0; i < names; ++i) paths << QString("/f/%1.kss").arg(i, 7, 10, QChar('0'));
    const OpenDialogAnswer a = tarvik::AnswerForChosenPaths(paths);
    QCOMPARE(int(a.outcome), outcome);
    if (a.outcome == Outcome::Ok) {
      // 170 names give 2 + 12 × 170 = 2042 characters and are accepted, while 171 give 2054 and
      // are refused, so the limit lies between the two.
      QCOMPARE(a.nameText.size(), 2 + 12 * names);
      QCOMPARE(tarvik::PathsOfNameText(a.nameText), paths);
    }
  }

  void theOutputAccessorsCopyThePanel() {
    Fixture f;
    MainWindow& w = f.window;
    f.Open(WriteCapture(dir_, "texts.kss", Counts(3, 3, 3, 3)));
    // panelTexts copies the captions, values, units and reception time, matching what the window's
    // own accessors return.
    const tarvik::PanelTexts t = w.panelTexts();
    QCOMPARE(QString::fromStdString(t.captions[5]), QString("Curr Out #1"));
    QCOMPARE(QString::fromStdString(t.values[104]), w.valueText(104));
    QCOMPARE(QString::fromStdString(t.units[126]), QString("deg/s"));
    QCOMPARE(QString::fromStdString(t.rxTime), w.rxTimeLabel());
  }
};

// QTEST_MAIN supplies main, creating the application object the widgets need; the moc include
// provides the Q_OBJECT code for this class defined in a .cpp file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
