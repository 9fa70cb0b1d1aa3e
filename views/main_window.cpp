#include "views/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include "decode/text_forms.h"
#include "outputs/regional.h"
#include "views/fonts.h"
#include "views/panel_tabs.h"
#include "views/parameter_chart.h"

namespace tarvik {

namespace {

// Positions and sizes are laid out in twips; 15 twips are one pixel.
constexpr int Px(int twips) { return twips / 15; }
QRect TwipRect(int x, int y, int w, int h) { return {Px(x), Px(y), Px(w), Px(h)}; }

const QColor kWindowGrey(240, 240, 240);
const QColor kWhite(255, 255, 255);
const QColor kLightYellow(255, 255, 192);
const QColor kStatusGrey(128, 128, 128);

enum BoxColour { kBoxGrey = 0, kBoxWhite = 1, kBoxYellow = 2 };

constexpr const char* kXyzToolTip = "If you press Shift and Click you can see XYZ-Graphs";

// The rows of the four slot tabs, left, middle, right; -1 leaves a cell empty.
using Row = std::array<int, 3>;
constexpr Row kEpsType0Rows[] = {{0, 1, 2},    {5, 4, 3},    {8, 7, 6},    {9, 10, 11},  {12, 13, 14}, {15, 16, 17},
                                 {18, 19, 20}, {21, 22, 23}, {24, 25, 26}, {27, 28, 29}, {30, 31, 32}, {33, 34, 35}};
constexpr Row kEpsType1Rows[] = {{72, 73, 74}, {69, 70, 71}, {66, 67, 68}, {65, 64, 63}, {62, 61, 60}, {59, 58, 57},
                                 {56, 55, 54}, {53, 52, 51}, {50, 49, 48}, {47, 46, 45}, {44, 43, 42}, {41, 40, 39},
                                 {86, 85, 84}, {83, 82, 81}, {80, 79, 78}, {77, 76, 75}};
constexpr Row kCameraRows[] = {{102, 103, 99}, {101, 100, 96}, {98, 97, 93}, {95, 94, 90}, {92, 91, 87}, {89, 88, -1}};
constexpr Row kAdcsRows[] = {{144, 145, 146}, {141, 142, 143}, {138, 139, 140}, {137, 136, 135}, {134, 133, 132},
                             {131, 130, 129}, {128, 127, 126}, {125, 124, 123}, {122, 121, 120}, {119, 118, 117},
                             {116, 115, 114}, {113, 112, 111}, {108, 109, 110}, {105, 106, 107}, {104, 147, 148},
                             {149, 150, 151}, {152, 153, 154}};

constexpr int kSelectorX[] = {120, 3600, 7080};
constexpr int kBoxX[] = {2160, 5640, 9120};
constexpr int kUnitX[] = {3000, 6480, 9960};
constexpr int kSelectorWidth = 1935, kSelectorHeight = 255;
constexpr int kBoxWidth = 735, kBoxHeight = 285;
constexpr int kUnitWidth = 375, kWideUnitWidth = 495, kUnitHeight = 255;
constexpr int RowY(int row) { return 480 + 240 * row; }  // row from 0

bool HasWideUnitLabel(int i) {
  for (int w : {12, 13, 61, 62, 97, 98, 126, 127, 128, 133, 134, 144, 145})
    if (i == w) return true;
  return false;
}

bool HasXyzToolTip(int i) { return (i >= 112 && i <= 118) || (i >= 126 && i <= 131); }

QString Caption(int i) {
  return QString::fromUtf8(Parameter(i).caption.data(), static_cast<qsizetype>(Parameter(i).caption.size()));
}
QString Unit(int i) {
  return QString::fromUtf8(Parameter(i).unit.data(), static_cast<qsizetype>(Parameter(i).unit.size()));
}
// Reception times hold one character per received byte.
QString RxText(std::string_view rx) { return QString::fromLatin1(rx.data(), static_cast<qsizetype>(rx.size())); }

// A selector: a click anywhere on it marks it (never unmarks it), and marking one does not
// unmark the others by itself; the window keeps at most one marked across all tabs.
class SelectorButton : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override { setChecked(true); }
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

void SetBackground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, c);
  w->setPalette(p);
}

// A text longer than its box shows its beginning, as a text box does.
// A value box: when its text is wider than the box, hovering shows the whole text.
class ValueBox final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(e);
      const int room = contentsRect().width() - 4;
      if (!text().isEmpty() && fontMetrics().horizontalAdvance(text()) > room)
        QToolTip::showText(help->globalPos(), text(), this);
      else
        QToolTip::hideText();
      return true;
    }
    return QLineEdit::event(e);
  }
};

void SetTextIfChanged(QLineEdit* box, const QString& text) {
  if (box->text() == text) return;
  box->setText(text);
  box->setCursorPosition(0);
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), openUi_(std::make_unique<QtOpenCommandUi>()) {
  setObjectName("Form1");
  setWindowTitle("Tarvik Telemetry Decoder");
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  decimalSeparator_ = RegionalDecimalSeparator();

  QPalette pal = palette();
  pal.setColor(QPalette::Window, kWindowGrey);
  pal.setColor(QPalette::Button, kWindowGrey);
  setPalette(pal);
  setFont(SansSerifFont(11));

  auto* client = new QWidget;
  client->setObjectName("Form1Client");
  client->setFixedSize(kClientWidth, kClientHeight);
  client->setAutoFillBackground(true);
  setCentralWidget(client);
  // The window takes exactly the size of its client area plus the menu bar; no resizing.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  BuildPanel(client);
  ApplyParameterLabels();

  qApp->installEventFilter(&keys_);
  reader_.setAfterFile([this](const CaptureIntegrity&) { AfterCaptureFile(); });
}

MainWindow::~MainWindow() {
  reader_.setAfterFile({});
  if (qApp) qApp->removeEventFilter(&keys_);
}

void MainWindow::BuildPanel(QWidget* client) {
  ssTab1_ = new PanelTabs(client);
  ssTab1_->setObjectName("SSTab1");
  ssTab1_->setAccessibleName("Parameter panel");
  ssTab1_->setGeometry(TwipRect(120, 120, 10455, 4815));

  const struct {
    const char* label;
    const char* name;
    const Row* rows;
    std::size_t rowCount;
  } tabs[] = {
      {"EPS Type 0", "TabEpsType0", kEpsType0Rows, std::size(kEpsType0Rows)},
      {"EPS Type 1", "TabEpsType1", kEpsType1Rows, std::size(kEpsType1Rows)},
      {"Camera", "TabCamera", kCameraRows, std::size(kCameraRows)},
      {"ADCS", "TabAdcs", kAdcsRows, std::size(kAdcsRows)},
  };
  for (const auto& tab : tabs) {
    QWidget* surface = ssTab1_->AddSurface(tab.label, tab.name);
    for (std::size_t r = 0; r < tab.rowCount; ++r) {
      for (int c = 0; c < 3; ++c) {
        const int i = tab.rows[r][static_cast<std::size_t>(c)];
        if (i < 0) continue;
        const int unitX = i == 126 ? 9840 : kUnitX[c];
        BuildSlot(i, surface, kSelectorX[c], RowY(static_cast<int>(r)), kSelectorWidth, kBoxWidth, true, unitX,
                  HasWideUnitLabel(i) ? kWideUnitWidth : kUnitWidth);
      }
    }
    if (tab.rows == kEpsType0Rows) {
      // The three time stamps: below the grid, wider boxes, no unit label.
      const int ys[] = {3720, 3960, 4200};
      for (int k = 0; k < 3; ++k) BuildSlot(36 + k, surface, 120, ys[k], 1575, 1335, false, kUnitX[0], kUnitWidth);
    }
  }

  QWidget* debug = ssTab1_->AddSurface("debug", "TabDebug");
  text5_ = new QPlainTextEdit(debug);
  text5_->setObjectName("Text5");
  text5_->setAccessibleName("Frame log");
  text5_->setGeometry(TwipRect(120, 480, 10215, 4215));
  text5_->setFont(ConsolasFont(11));
  text5_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text5_->setWordWrapMode(QTextOption::NoWrap);
  text5_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text5_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text5_->setUndoRedoEnabled(false);
  SetBackground(text5_, kWhite);

  // Slot 155 stands on no tab: it exists and is filled, but is never shown.
  offTab_ = new QWidget(client);
  offTab_->setObjectName("NoTab");
  offTab_->hide();
  BuildSlot(155, offTab_, 0, 0, kSelectorWidth, kBoxWidth, true, kUnitX[0], kUnitWidth);

  ssTab1_->setCurrentIndex(kTabAdcs);

  label7_ = new QLabel(client);
  label7_->setObjectName("Label7");
  label7_->setAccessibleName("Time span");
  label7_->setGeometry(TwipRect(120, 5040, 6375, 255));
  label7_->setFont(SansSerifFont(11, true));

  label4_ = new QLabel("RX Time:", client);
  label4_->setObjectName("Label4");
  label4_->setAccessibleName("RX Time:");
  label4_->setGeometry(TwipRect(7680, 5040, 735, 255));

  label3_ = new QLabel(client);
  label3_->setObjectName("Label3");
  label3_->setAccessibleName("Reception time");
  label3_->setGeometry(TwipRect(8640, 5040, 1815, 255));
  label3_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  frame1_ = new QGroupBox(client);
  frame1_->setObjectName("Frame1");
  frame1_->setAccessibleName("Chart");
  frame1_->setGeometry(TwipRect(120, 5280, 10455, 4695));
  frame1_->setFont(SansSerifFont(13, true));

  chart_ = new ParameterChart(store_, frame1_);
  chart_->setObjectName("MSChart2");
  chart_->setToolTip("graphical value");
  chart_->setAccessibleName("Chart");
  chart_->setFont(SansSerifFont(11));
  chart_->setGeometry(TwipRect(120, 240, 10215, 4335));
  connect(chart_, &ParameterChart::recordClicked, this, [this](int position) { hScroll1_->setValue(position); });

  check1_ = new QCheckBox("B", frame1_);
  check1_->setObjectName("Check1");
  check1_->setAccessibleName("Bar chart");
  check1_->setFont(SansSerifFont(11));
  check1_->setGeometry(TwipRect(9840, 4320, 375, 255));
  check1_->setChecked(true);
  check1_->setAutoFillBackground(true);
  check1_->setStyleSheet("QCheckBox { spacing: 2px; }");
  check1_->raise();
  connect(check1_, &QCheckBox::toggled, this, [this](bool on) { ToggleChartType(on); });

  command1_ = new QPushButton("S", client);
  command1_->setObjectName("Command1");
  command1_->setAccessibleName("Screenshot");
  command1_->setGeometry(TwipRect(120, 10080, 495, 315));
  connect(command1_, &QPushButton::clicked, this, &MainWindow::TakeScreenshot);

  text4_ = new QLineEdit(client);
  text4_->setObjectName("Text4");
  text4_->setAccessibleName("Status");
  text4_->setGeometry(TwipRect(720, 10080, 7335, 285));
  text4_->setReadOnly(true);
  text4_->setFrame(false);
  {
    QPalette p = text4_->palette();
    p.setColor(QPalette::Base, kWindowGrey);
    p.setColor(QPalette::Text, kStatusGrey);
    text4_->setPalette(p);
  }

  text2_ = new QLineEdit(client);
  text2_->setObjectName("Text2");
  text2_->setAccessibleName("Record counter");
  text2_->setGeometry(TwipRect(8400, 10080, 735, 285));
  text2_->setReadOnly(true);
  text2_->setFrame(false);
  text2_->setAlignment(Qt::AlignRight);
  {
    QPalette p = text2_->palette();
    p.setColor(QPalette::Base, kWindowGrey);
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    text2_->setPalette(p);
  }

  hScroll1_ = new QScrollBar(Qt::Horizontal, client);
  hScroll1_->setObjectName("HScroll1");
  hScroll1_->setAccessibleName("Record navigator");
  hScroll1_->setGeometry(TwipRect(9360, 10080, 1215, 375));
  hScroll1_->setRange(1, 1);
  hScroll1_->setSingleStep(1);
  hScroll1_->setPageStep(1);
  hScroll1_->setValue(1);
  // A drag shows nothing until the thumb is let go.
  hScroll1_->setTracking(false);
  hScroll1_->setFocusPolicy(Qt::StrongFocus);  // the arrow keys step through the records
  connect(hScroll1_, &QScrollBar::valueChanged, this, [this](int) { NavigatorChange(); });
}

void MainWindow::BuildSlot(int index, QWidget* page, int x, int y, int selectorWidth, int boxWidth, bool unitLabel,
                           int unitX, int unitWidth) {
  const auto k = static_cast<std::size_t>(index);
  auto* option = new SelectorButton(page);
  option->setObjectName(QString("Option1_%1").arg(index));
  option->setProperty("index", index);
  option->setAutoExclusive(false);
  option->setGeometry(TwipRect(x, y, selectorWidth, kSelectorHeight));
  option->setFocusPolicy(Qt::TabFocus);
  connect(option, &QRadioButton::clicked, this, [this, index] { SelectParameter(index); });
  option1_[k] = option;

  auto* box = new ValueBox(page);
  box->setObjectName(QString("Text1_%1").arg(index));
  box->setProperty("index", index);
  box->setReadOnly(true);
  box->setGeometry(TwipRect(x + (kBoxX[0] - kSelectorX[0]), y, boxWidth, kBoxHeight));
  box->setTextMargins(-1, 0, -1, 0);
  SetBackground(box, kWindowGrey);
  text1_[k] = box;
  boxColour_[k] = kBoxGrey;

  auto* unit = new QLabel(page);
  unit->setObjectName(QString("Label2_%1").arg(index));
  unit->setProperty("index", index);
  unit->setGeometry(TwipRect(unitX, y, unitWidth, kUnitHeight));
  unit->setVisible(unitLabel);
  label2_[k] = unit;
}

QTabWidget* MainWindow::ssTab1() const { return ssTab1_; }

void MainWindow::ApplyParameterLabels() {
  for (int i = 0; i < kParameterCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    option1_[k]->setText(Caption(i));
    const QString unit = Unit(i);
    if (!unit.isEmpty()) label2_[k]->setText(unit);
    if (HasXyzToolTip(i)) option1_[k]->setToolTip(kXyzToolTip);
    text1_[k]->setAccessibleName(option1_[k]->text());
    text1_[k]->setAccessibleDescription(label2_[k]->text());
    label2_[k]->setAccessibleName(option1_[k]->text() + " unit");
  }
}

void MainWindow::ShowRecord(int p) {
  for (int i = 0; i < kParameterCount; ++i) {
    if (const auto v = store_.ParameterValue(i, p))
      SetTextIfChanged(text1_[static_cast<std::size_t>(i)], QString::fromLatin1(DisplayText(i, *v, decimalSeparator_)));
  }
  const auto rec = store_.RecordAt(FrameType::EpsType0, p);
  if (!rec) return;  // a position no table has: the labels keep their texts
  label3_->setText(RxText(rec->rxTime));
  const int adcsCount = store_.RecordCount(FrameType::Adcs);
  const auto first = store_.RecordAt(FrameType::Adcs, 1);
  const auto last = store_.RecordAt(FrameType::Adcs, adcsCount);
  if (first && last) label7_->setText("time span: " + RxText(first->rxTime) + " -> " + RxText(last->rxTime));
}

void MainWindow::NavigatorChange() {
  if (selectedParameter_ >= 0 && selectedParameter_ <= 36) {
    const int count = store_.RecordCount(FrameType::EpsType0);
    {
      // The bar cannot go below its minimum of 1: with no records it stays at 1.
      const QSignalBlocker block(hScroll1_);
      hScroll1_->setMaximum(count < 1 ? 1 : count);
    }
    text2_->setText(QString("#%1 / %2").arg(hScroll1_->value()).arg(count));
  }
  ShowRecord(hScroll1_->value());
}

void MainWindow::SelectParameter(int index) {
  if (index < 0 || index >= kParameterCount) return;
  selectedParameter_ = index;
  const auto k = static_cast<std::size_t>(index);
  const QString caption = option1_[k]->text();
  const QString unit = label2_[k]->text();
  frame1_->setTitle(unit.isEmpty() ? caption : caption + " (" + unit + ")");
  frame1_->setAccessibleDescription(frame1_->title());
  for (int i = 0; i < kParameterCount; ++i) {
    if (i == index) continue;
    SetBoxBackground(i, kBoxWhite);
    option1_[static_cast<std::size_t>(i)]->setChecked(false);
  }
  SetBoxBackground(index, kBoxYellow);

  // Both keys are always asked, so that each one's "went down" mark is used up.
  const std::int16_t shift = keys_.GetAsyncKeyState(KeyStateTracker::kShift);
  const std::int16_t rightButton = keys_.GetAsyncKeyState(KeyStateTracker::kRightButton);
  if (shift == -32767 || rightButton == -32767) {
    if (const auto* group = XyzGroupOf(index)) ChartTriple((*group)[0], (*group)[1], (*group)[2]);
  } else {
    ChartParameter(index);
  }
}

void MainWindow::SetBoxBackground(int index, int colour) {
  const auto k = static_cast<std::size_t>(index);
  if (boxColour_[k] == colour) return;
  boxColour_[k] = colour;
  SetBackground(text1_[k], colour == kBoxYellow ? kLightYellow : colour == kBoxWhite ? kWhite : kWindowGrey);
}

void MainWindow::ChartParameter(int index) {
  if (chartObserver_) chartObserver_({ChartRequest::Kind::Parameter, {index, 0, 0}, chart_->isBarChart()});
  chart_->ChartParameter(index);
}

void MainWindow::ChartTriple(int first, int second, int third) {
  if (chartObserver_) chartObserver_({ChartRequest::Kind::Triple, {first, second, third}, chart_->isBarChart()});
  chart_->ChartTriple(first, second, third);
}

void MainWindow::ToggleChartType(bool bars) {
  if (chartObserver_) chartObserver_({ChartRequest::Kind::BarChart, {}, bars});
  chart_->setBarChart(bars);
  ChartParameter(selectedParameter_);
}

// ---- the Open command ------------------------------------------------------------------

void MainWindow::setOpenCommandUi(std::unique_ptr<OpenCommandUi> ui) { openUi_ = std::move(ui); }

void MainWindow::StartOpen() {
  ApplyParameterLabels();
  for (QLineEdit* box : text1_) box->clear();
  store_.ResetCounts();
}

void MainWindow::OpenCaptureFiles(const QStringList& paths) {
  StartOpen();
  list3_ = SortedCapturePaths(paths);
  ReadSelection();
}

void MainWindow::MnuOpenKISSFile() {
  StartOpen();

  const OpenDialogAnswer answer = openUi_->AskForCaptureFiles(this);
  switch (answer.outcome) {
    case OpenDialogAnswer::Outcome::Cancel:
      break;  // the previous selection is read again
    case OpenDialogAnswer::Outcome::TooManyFiles:
      openUi_->ShowTooManyFiles(this);
      return;
    case OpenDialogAnswer::Outcome::Failed:
      return;
    case OpenDialogAnswer::Outcome::Ok:
      list3_ = PathsOfNameText(answer.nameText);
      break;
  }
  ReadSelection();
}

void MainWindow::ReadSelection() {
  // A copy: a command run while events are processed may choose anew.
  const QStringList paths = list3_;
  for (const QString& path : paths) {
    reader_.setCapturePath(path.toStdString());
    setStatusText(path);
    QCoreApplication::processEvents();
    if (closed_) break;  // the window was closed (or the program ended) meanwhile
    reader_.DecodeCaptureFile(path.toStdString());
  }
}

void MainWindow::AfterCaptureFile() {
  AppendFrameLog(reader_.TakeFrameLog());
  SelectParameter(5);
  option1_[5]->setChecked(true);
  NavigatorChange();
}

void MainWindow::AppendFrameLog(const std::string& lines) {
  if (lines.empty()) return;
  // One insert at the end of whatever the box holds, the user's edits included. The lines end
  // with CR LF, which the box takes as one line break; every byte is one character.
  QTextCursor cursor(text5_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromLatin1(lines.data(), static_cast<qsizetype>(lines.size())));
}

// ---- what the commands read ------------------------------------------------------------

QString MainWindow::capturePath() const { return QString::fromStdString(reader_.capturePath()); }

void MainWindow::setScreenshotButtonEnabled(bool shown) {
  screenshotButtonEnabled_ = shown;
  command1_->setVisible(shown);
}

void MainWindow::setStatusText(const QString& text) {
  text4_->setText(text);
  text4_->setCursorPosition(0);
}
QString MainWindow::statusText() const { return text4_->text(); }

QString MainWindow::optionCaption(int index) const {
  return index >= 0 && index < kParameterCount ? option1(index)->text() : QString();
}
QString MainWindow::valueText(int index) const { return text1(index)->text(); }
QString MainWindow::unitText(int index) const { return label2(index)->text(); }
QString MainWindow::rxTimeLabel() const { return label3_->text(); }
QString MainWindow::timeSpanLabel() const { return label7_->text(); }
QString MainWindow::chartFrameCaption() const { return frame1_->title(); }
QString MainWindow::counterText() const { return text2_->text(); }

PanelTexts MainWindow::panelTexts() const {
  PanelTexts t;
  for (int i = 0; i < kParameterCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    t.captions[k] = optionCaption(i).toLatin1().toStdString();
    t.values[k] = valueText(i).toLatin1().toStdString();
    t.units[k] = unitText(i).toLatin1().toStdString();
  }
  t.rxTime = rxTimeLabel().toLatin1().toStdString();
  return t;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) closed_ = true;
}

void MainWindow::showEvent(QShowEvent* event) {
  closed_ = false;
  QMainWindow::showEvent(event);
  if (!centred_ && !event->spontaneous()) {
    centred_ = true;
    if (const QScreen* s = screen()) {
      const QRect area = s->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
}

}  // namespace tarvik
