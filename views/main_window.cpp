#include "views/main_window.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "decode/text_forms.h"
#include "outputs/regional.h"
#include "views/client_area.h"
#include "views/fonts.h"
#include "views/label_text_access.h"
#include "views/latin1_text.h"
#include "views/panel_layout.h"
#include "views/panel_tabs.h"
#include "views/parameter_chart.h"
#include "views/path_text.h"
#include "views/selector_clicks.h"
#include "views/status_line.h"
#include "views/twips.h"
#include "views/window_texts.h"

namespace tarvik {

namespace {

const QColor kWindowGrey(240, 240, 240);
const QColor kWhite(255, 255, 255);
const QColor kLightYellow(255, 255, 192);
const QColor kStatusGrey(128, 128, 128);

const QColor kLimitRed(200, 0, 0);
const QColor kLimitAmber(215, 130, 0);

enum BoxColour { BoxGrey = 0, BoxWhite = 1, BoxYellow = 2 };

QColor LimitColour(LimitLevel level) { return level == LimitLevel::Red ? kLimitRed : kLimitAmber; }

QString ToolTipText(SelectorTip tip) {
  switch (tip) {
    case SelectorTip::XyzGraphs:
      return "If you press Shift and Click you can see XYZ-Graphs\n"
             "(or right-click it; from the keyboard: Shift+Space)";
    case SelectorTip::None:
      break;
  }
  return {};
}

QString Caption(int i) { return IsParameterIndex(i) ? Latin1Text(Parameter(i).caption) : QString(); }
QString Unit(int i) { return IsParameterIndex(i) ? Latin1Text(Parameter(i).unit) : QString(); }
// A reception time as the labels show it: one character per received byte, a CR or LF shown as
// a visible mark so that the label keeps one line.
QString RxText(ReceivedTime rx) { return Latin1Text(rx.ForLine()); }

// A selector: a click anywhere on it marks it (never unmarks it), and marking one does not
// unmark the others by itself; the window keeps at most one marked across all tabs.
class SelectorButton final : public QRadioButton {
 public:
  using QRadioButton::QRadioButton;

 protected:
  void nextCheckState() override { setChecked(true); }
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A label that shows a value (a reception time, a time span): its accessible name says what it
// is, its accessible value is the text it shows.
class ValueLabel final : public QLabel {
 public:
  using QLabel::QLabel;
};

// Qt announces a checkable button that is not auto-exclusive as a check box; a selector is an
// option button (the window keeps one marked), so it says so, with its checked state.
class SelectorAccessible final : public QAccessibleWidget {
 public:
  explicit SelectorAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::RadioButton) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    return s;
  }
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == pressAction())
      button()->click();
    else
      QAccessibleWidget::doAction(action);
  }

 private:
  QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* WindowAccessibleFactory(const QString&, QObject* object) {
  if (auto* selector = dynamic_cast<SelectorButton*>(object)) return new SelectorAccessible(selector);
  if (auto* label = dynamic_cast<ValueLabel*>(object)) return new LabelTextAccessible(label);
  return nullptr;
}

void InstallAccessibleFactoryOnce() {
  static const bool kInstalled = [] {
    QAccessible::installFactory(&WindowAccessibleFactory);
    return true;
  }();
  (void)kInstalled;
}

void SetValueLabelText(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  const QString before = label->text();
  label->setText(text);
  QAccessibleValueChangeEvent changed(label, text);
  QAccessible::updateAccessibility(&changed);
  // A screen reader reads the text as the label's description and text.
  QAccessibleEvent described(label, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&described);
  QAccessibleTextUpdateEvent replaced(label, 0, before, text);
  QAccessible::updateAccessibility(&replaced);
}

// The record counter keeps its right edge; for a text wider than its box it takes room from
// the free space to its left (never the status line's), and only then a smaller font.
constexpr int kCounterRight = Px(8400 + 735);
constexpr int kCounterWidth = Px(735);
constexpr int kCounterLeftmost = Px(720 + 7335) + 4;  // the status line's right edge and a gap
constexpr int kLineEditTextPadding = 6;               // QLineEdit's inner margins and its cursor
constexpr int kSmallestCounterPixelSize = 7;          // the smallest font of the counter that still reads

// The parameter selected and charted after each capture file: "Curr Out #1".
constexpr int kOpenedParameter = 5;
// The navigator's counter and bound follow the EPS type 0 table while one of the parameters 0
// to this one ("Timestamp EPS") is selected; the other two time stamps (37, 38) leave them be.
constexpr int kLastCountingParameter = 36;

// A value beyond a limit is framed in the level's colour, with a pen this wide.
constexpr int kLimitFrameWidth = 2;
// QLineEdit's margins on both sides of its text, which a value box's tool tip leaves out.
constexpr int kValueBoxTextMargins = 4;
// The side of the dot beside a tab's title.
constexpr int kTabMarkerSize = 10;
// The frame log drops its older pending lines once they pass the limit by an eighth.
constexpr std::size_t kPendingLineSlackDivisor = 8;

void SetBackground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, c);
  w->setPalette(p);
}

// A value box: when its text is wider than the box, hovering shows the whole text.
class ValueBox final : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

  /// A value outside its limits: a frame and text in the level's colour (the background stays
  /// the selection's).
  void setLimitLevel(LimitLevel level) {
    if (level_ == level) return;
    level_ = level;
    QPalette p = palette();
    p.setColor(QPalette::Text,
               level == LimitLevel::None ? QApplication::palette().color(QPalette::Text) : LimitColour(level));
    setPalette(p);
    update();
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    QLineEdit::paintEvent(e);
    if (level_ == LimitLevel::None) return;
    QPainter painter(this);
    painter.setPen(QPen(LimitColour(level_), kLimitFrameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
  }

  bool event(QEvent* e) override {
    if (e->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(e);
      const int room = contentsRect().width() - kValueBoxTextMargins;
      if (!text().isEmpty() && fontMetrics().horizontalAdvance(text()) > room)
        QToolTip::showText(help->globalPos(), text(), this);
      else
        QToolTip::hideText();
      return true;
    }
    return QLineEdit::event(e);
  }

 private:
  LimitLevel level_ = LimitLevel::None;
};

// The marker beside a tab's title: a dot in the colour of the worst limit on the record shown.
class TabMarker final : public QWidget {
 public:
  explicit TabMarker(QWidget* parent = nullptr) : QWidget(parent) {
    setFixedSize(kTabMarkerSize, kTabMarkerSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }
  void setLevel(LimitLevel level) {
    level_ = level;
    setVisible(level != LimitLevel::None);
    setAccessibleName(level == LimitLevel::None ? QString() : QString::fromLatin1(LimitLevelName(level)) + " limit");
    setToolTip(level == LimitLevel::Red      ? "a value of the record shown is beyond a red limit"
               : level == LimitLevel::Yellow ? "a value of the record shown is beyond an amber limit"
                                             : QString());
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (level_ == LimitLevel::None) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LimitColour(level_));
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
  }

 private:
  LimitLevel level_ = LimitLevel::None;
};

// A text longer than its box shows its beginning, as a text box does.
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
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  decimalSeparator_ = RegionalDecimalSeparator();
  InstallAccessibleFactoryOnce();

  QPalette pal = palette();
  pal.setColor(QPalette::Window, kWindowGrey);
  pal.setColor(QPalette::Button, kWindowGrey);
  setPalette(pal);
  setFont(SansSerifFont(11));

  // The window opens at the layout size and may grow from there (never below it).
  auto* client = new ClientArea(QSize(kClientWidth, kClientHeight));
  client->setObjectName("Form1Client");
  client->setAutoFillBackground(true);
  setCentralWidget(client);

  BuildPanel(client);
  // The chart takes the added width and height, the status line the added width; the bottom row
  // goes down with the window's lower edge, the navigator and its counter at its right end.
  client->follow(chartFrame_, ClientArea::Wider | ClientArea::Taller);
  client->follow(chart_, ClientArea::Wider | ClientArea::Taller);
  client->follow(barSwitch_, ClientArea::MoveRight | ClientArea::MoveDown);
  client->follow(screenshotButton_, ClientArea::MoveDown);
  client->follow(statusLine_, ClientArea::MoveDown | ClientArea::Wider);
  client->follow(recordCounter_, ClientArea::MoveDown);
  client->follow(navigator_, ClientArea::MoveRight | ClientArea::MoveDown);
  client->setAfterResize([this] { SetCounterText(recordCounter_->text()); });
  ApplyParameterLabels();
  setAcceptDrops(true);
  fileChoiceUi_ = std::make_unique<QtFileChoiceUi>();

  qApp->installEventFilter(&keys_);
  // The lines of an Open wait here until the log box is seen.
  reader_.setFrameLogSink([this](std::string_view lines) { TakeFrameLogLines(lines); });
}

MainWindow::~MainWindow() {
  reader_.setFrameLogSink({});
  if (qApp) qApp->removeEventFilter(&keys_);
}

void MainWindow::BuildPanel(QWidget* client) {
  panel_ = new PanelTabs(client);
  panel_->setObjectName("SSTab1");
  panel_->setAccessibleName("Parameter panel");
  panel_->setGeometry(TwipRect(120, 120, 10455, 4815));

  std::array<QWidget*, kSlotTabs.size()> surfaces{};
  for (std::size_t t = 0; t < kSlotTabs.size(); ++t)
    surfaces[t] = panel_->AddSurface(Latin1Text(kSlotTabs[t].label), Latin1Text(kSlotTabs[t].objectName));
  hiddenSlots_ = new QWidget(client);
  hiddenSlots_->setObjectName("NoTab");
  hiddenSlots_->hide();
  for (const SlotPlacement& slot : kPanelLayout)
    BuildSlot(slot, slot.tab == kNoTab ? hiddenSlots_ : surfaces[static_cast<std::size_t>(slot.tab)]);

  for (std::size_t t = 0; t < tabMarkers_.size(); ++t) {
    auto* marker = new TabMarker;
    marker->setObjectName(QString("TabMarker%1").arg(t));
    panel_->tabBar()->setTabButton(static_cast<int>(t), QTabBar::RightSide, marker);
    marker->hide();  // the tab bar shows its buttons; a dot appears only for a limit broken
    tabMarkers_[t] = marker;
  }

  QWidget* debug = panel_->AddSurface("debug", "TabDebug");
  frameLog_ = new QPlainTextEdit(debug);
  frameLog_->setObjectName("Text5");
  frameLog_->setAccessibleName("Frame log");
  frameLog_->setGeometry(TwipRect(120, 480, 10215, 4215));
  frameLog_->setFont(ConsolasFont(11));
  frameLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
  frameLog_->setWordWrapMode(QTextOption::NoWrap);
  frameLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  frameLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  frameLog_->setUndoRedoEnabled(false);
  frameLog_->setAcceptDrops(false);  // dropped captures go to the window
  SetBackground(frameLog_, kWhite);
  // The lines of an Open go into the log box when it is first seen, not during the Open.
  connect(panel_, &QTabWidget::currentChanged, this, [this](int tab) {
    if (tab == kTabDebug) FillFrameLog();
  });

  panel_->setCurrentIndex(kTabAdcs);

  timeSpanLabel_ = new ValueLabel(client);
  timeSpanLabel_->setObjectName("Label7");
  timeSpanLabel_->setAccessibleName("Time span");
  timeSpanLabel_->setGeometry(TwipRect(120, 5040, 6375, 255));
  timeSpanLabel_->setFont(SansSerifFont(11, true));

  rxTimeCaption_ = new QLabel("RX Time:", client);
  rxTimeCaption_->setObjectName("Label4");
  rxTimeCaption_->setGeometry(TwipRect(7680, 5040, 735, 255));

  rxTimeLabel_ = new ValueLabel(client);
  rxTimeLabel_->setObjectName("Label3");
  rxTimeLabel_->setAccessibleName("Reception time");
  rxTimeLabel_->setGeometry(TwipRect(8640, 5040, 1815, 255));
  rxTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  rxTimeCaption_->setBuddy(rxTimeLabel_);

  chartFrame_ = new QGroupBox(client);
  chartFrame_->setObjectName("Frame1");
  chartFrame_->setAccessibleName("Chart");
  chartFrame_->setGeometry(TwipRect(120, 5280, 10455, 4695));
  chartFrame_->setFont(SansSerifFont(13, true));

  chart_ = new ParameterChart(store_, chartFrame_);
  chart_->setObjectName("MSChart2");
  chart_->setToolTip("graphical value");
  chart_->setAccessibleName("Chart");
  chart_->setFont(SansSerifFont(11));
  chart_->setGeometry(TwipRect(120, 240, 10215, 4335));
  connect(chart_, &ParameterChart::recordClicked, this, [this](int position) { navigator_->setValue(position); });

  barSwitch_ = new QCheckBox("B", chartFrame_);
  barSwitch_->setObjectName("Check1");
  barSwitch_->setAccessibleName("Bar/line switch");
  barSwitch_->setAccessibleDescription("checked: bars, unchecked: lines");
  barSwitch_->setFont(SansSerifFont(11));
  barSwitch_->setGeometry(TwipRect(9840, 4320, 375, 255));
  barSwitch_->setChecked(true);
  barSwitch_->setAutoFillBackground(true);
  barSwitch_->setStyleSheet("QCheckBox { spacing: 2px; }");
  barSwitch_->raise();
  connect(barSwitch_, &QCheckBox::toggled, this, [this](bool on) { ToggleChartType(on); });

  screenshotButton_ = new QPushButton("S", client);
  screenshotButton_->setObjectName("Command1");
  screenshotButton_->setAccessibleName("Screenshot");
  screenshotButton_->setGeometry(TwipRect(120, 10080, 495, 315));
  connect(screenshotButton_, &QPushButton::clicked, this, &MainWindow::TakeScreenshot);

  statusLine_ = new StatusLine(client);
  statusLine_->setObjectName("Text4");
  statusLine_->setAccessibleName("Status");
  statusLine_->setGeometry(TwipRect(720, 10080, 7335, 285));
  statusLine_->setReadOnly(true);
  statusLine_->setFrame(false);
  {
    QPalette p = statusLine_->palette();
    p.setColor(QPalette::Base, kWindowGrey);
    p.setColor(QPalette::Text, kStatusGrey);
    statusLine_->setPalette(p);
  }

  recordCounter_ = new QLineEdit(client);
  recordCounter_->setObjectName("Text2");
  recordCounter_->setAccessibleName("Record counter");
  recordCounter_->setGeometry(TwipRect(8400, 10080, 735, 285));
  recordCounter_->setReadOnly(true);
  recordCounter_->setFrame(false);
  recordCounter_->setAlignment(Qt::AlignRight);
  {
    QPalette p = recordCounter_->palette();
    p.setColor(QPalette::Base, kWindowGrey);
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    recordCounter_->setPalette(p);
  }

  navigator_ = new QScrollBar(Qt::Horizontal, client);
  navigator_->setObjectName("HScroll1");
  navigator_->setAccessibleName("Record navigator");
  navigator_->setGeometry(TwipRect(9360, 10080, 1215, 375));
  navigator_->setRange(1, 1);
  navigator_->setSingleStep(1);
  navigator_->setPageStep(1);
  navigator_->setValue(1);
  // A drag shows nothing until the thumb is let go.
  navigator_->setTracking(false);
  navigator_->setFocusPolicy(Qt::StrongFocus);  // the arrow keys step through the records
  connect(navigator_, &QScrollBar::valueChanged, this, [this](int) { NavigatorChange(); });
}

void MainWindow::BuildSlot(const SlotPlacement& slot, QWidget* page) {
  const int index = slot.parameter;
  const auto k = static_cast<std::size_t>(index);
  auto* selector = new SelectorButton(page);
  selector->setObjectName(QString("Option1_%1").arg(index));
  selector->setProperty("index", index);
  selector->setAutoExclusive(false);
  selector->setGeometry(TwipRect(slot.selector()));
  selector->setFocusPolicy(Qt::TabFocus);
  connect(selector, &QRadioButton::clicked, this, [this, index] { SelectParameter(index); });
  if (XyzGroupOf(index)) ClickOnRightPress(selector);
  selectors_[k] = selector;

  auto* box = new ValueBox(page);
  box->setObjectName(QString("Text1_%1").arg(index));
  box->setProperty("index", index);
  box->setReadOnly(true);
  box->setGeometry(TwipRect(slot.valueBox()));
  box->setTextMargins(-1, 0, -1, 0);
  SetBackground(box, kWindowGrey);
  valueBoxes_[k] = box;
  boxColour_[k] = BoxGrey;

  auto* unit = new QLabel(page);
  unit->setObjectName(QString("Label2_%1").arg(index));
  unit->setProperty("index", index);
  unit->setGeometry(TwipRect(slot.unitLabel()));
  unit->setVisible(slot.showsUnitLabel());
  unitLabels_[k] = unit;
}

QTabWidget* MainWindow::panel() const { return panel_; }

void MainWindow::ApplyParameterLabels() {
  for (int i = 0; i < kParameterCount; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const ParamDef& p = Parameter(i);
    selectors_[k]->setText(Caption(i));
    if (!p.unit.empty()) unitLabels_[k]->setText(Unit(i));
    if (p.tip != SelectorTip::None) selectors_[k]->setToolTip(ToolTipText(p.tip));
    valueBoxes_[k]->setAccessibleName(Caption(i));
    valueBoxes_[k]->setAccessibleDescription(unitLabels_[k]->text());
    unitLabels_[k]->setAccessibleName(Caption(i) + " unit");
  }
}

void MainWindow::ShowRecord(int p) {
  for (int i = 0; i < kParameterCount; ++i) {
    if (const auto v = store_.ParameterValue(i, p))
      SetTextIfChanged(valueBoxes_[static_cast<std::size_t>(i)],
                       QString::fromLatin1(DisplayText(i, *v, decimalSeparator_)));
  }
  ApplyLimitMarks(p);
  const auto rec = store_.RecordAt(FrameType::EpsType0, p);
  if (!rec) return;  // a position no table has: the labels keep their texts
  SetValueLabelText(rxTimeLabel_, RxText(rec->rxTime));
  const int adcsCount = store_.RecordCount(FrameType::Adcs);
  const auto first = store_.RecordAt(FrameType::Adcs, 1);
  const auto last = store_.RecordAt(FrameType::Adcs, adcsCount);
  if (first && last)
    SetValueLabelText(timeSpanLabel_, "time span: " + RxText(first->rxTime) + " -> " + RxText(last->rxTime));
}

void MainWindow::NavigatorChange() {
  if (selectedParameter_ >= 0 && selectedParameter_ <= kLastCountingParameter) {
    const int count = store_.RecordCount(FrameType::EpsType0);
    {
      // The bar cannot go below its minimum of 1: with no records it stays at 1.
      const QSignalBlocker block(navigator_);
      navigator_->setMaximum(count < 1 ? 1 : count);
    }
    SetCounterText(QString("#%1 / %2").arg(navigator_->value()).arg(count));
  }
  ShowRecord(navigator_->value());
}

void MainWindow::SetCounterText(const QString& text) {
  recordCounter_->setText(text);
  QFont font = this->font();
  const int grow = static_cast<ClientArea*>(centralWidget())->growth().width();
  const int room = kCounterRight - kCounterLeftmost;
  int needed = QFontMetrics(font).horizontalAdvance(text) + kLineEditTextPadding;
  // Past the free space: a smaller font, down to a size that still reads.
  while (needed > room && font.pixelSize() > kSmallestCounterPixelSize) {
    font.setPixelSize(font.pixelSize() - 1);
    needed = QFontMetrics(font).horizontalAdvance(text) + kLineEditTextPadding;
  }
  if (recordCounter_->font() != font) recordCounter_->setFont(font);
  const int width = std::clamp(needed, kCounterWidth, room);
  QRect r = recordCounter_->geometry();
  r.setLeft(kCounterRight + grow - width);
  r.setRight(kCounterRight + grow - 1);
  recordCounter_->setGeometry(r);
  recordCounter_->setCursorPosition(0);
}

void MainWindow::SelectParameter(int index) {
  if (!IsParameterIndex(index)) return;
  selectedParameter_ = index;
  const QString caption = Caption(index);
  const QString unit = Unit(index);
  chartFrame_->setTitle(unit.isEmpty() ? caption : caption + " (" + unit + ")");
  chartFrame_->setAccessibleDescription(chartFrame_->title());
  for (int i = 0; i < kParameterCount; ++i) {
    if (i == index) continue;
    SetBoxBackground(i, BoxWhite);
    selectors_[static_cast<std::size_t>(i)]->setChecked(false);
  }
  SetBoxBackground(index, BoxYellow);

  // Both keys are always asked, so that each one's "went down" mark is used up.
  const bool shiftPressed = keys_.IsDownAndWentDownSinceLastQuery(KeyStateTracker::kShift);
  const bool rightButtonPressed = keys_.IsDownAndWentDownSinceLastQuery(KeyStateTracker::kRightButton);
  if (shiftPressed || rightButtonPressed) {
    if (const auto* group = XyzGroupOf(index)) ChartTriple((*group)[0], (*group)[1], (*group)[2]);
  } else {
    ChartParameter(index);
  }
}

void MainWindow::SetBoxBackground(int index, int colour) {
  const auto k = static_cast<std::size_t>(index);
  if (boxColour_[k] == colour) return;
  boxColour_[k] = colour;
  SetBackground(valueBoxes_[k], colour == BoxYellow ? kLightYellow : colour == BoxWhite ? kWhite : kWindowGrey);
}

void MainWindow::ChartParameter(int index) {
  emit chartRequested({ChartRequest::Kind::Parameter, {index, 0, 0}, chart_->isBarChart()});
  chart_->ChartParameter(index);
  chartIsTriple_ = false;
  ApplyChartBounds();
}

void MainWindow::ChartTriple(int first, int second, int third) {
  emit chartRequested({ChartRequest::Kind::Triple, {first, second, third}, chart_->isBarChart()});
  chart_->ChartTriple(first, second, third);
  chartIsTriple_ = true;
}

void MainWindow::ToggleChartType(bool bars) {
  emit chartRequested({ChartRequest::Kind::BarChart, {}, bars});
  chart_->setBarChart(bars);
  ChartParameter(selectedParameter_);
}

// ---- the Open command ------------------------------------------------------------------

void MainWindow::setOpenCommandUi(std::unique_ptr<OpenCommandUi> ui) { openUi_ = std::move(ui); }

void MainWindow::StartOpen() {
  ApplyParameterLabels();
  for (QLineEdit* box : valueBoxes_) box->clear();
  store_.ResetCounts();
}

void MainWindow::OpenCaptureFiles(const QStringList& paths) {
  StartOpen();
  selection_ = SortedCapturePaths(paths);
  RememberSelection();
  ReadSelection();
}

void MainWindow::OpenFrames(const QString& name, const std::function<CaptureIntegrity(CaptureReader&)>& read) {
  StartOpen();
  lastOpenIntegrity_.clear();
  setStatusText(name);
  lastOpenIntegrity_.push_back(read(reader_));
  AfterCaptureFile();
  ReportOddities();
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
      selection_ = PathsOfNameText(answer.nameText);
      RememberSelection();
      break;
  }
  ReadSelection();
}

void MainWindow::ReadSelection() {
  lastOpenIntegrity_.clear();
  // A copy: a command run while events are processed may choose anew.
  const QStringList paths = selection_;
  for (const QString& path : paths) {
    const std::string file = PathBytes(path);
    reader_.setCapturePath(file);
    setStatusText(path);
    QCoreApplication::processEvents();
    if (closed_) break;  // the window was closed (or the program ended) meanwhile
    lastOpenIntegrity_.push_back(reader_.DecodeCaptureFile(file));
    AfterCaptureFile();
  }
  ReportOddities();
}

void MainWindow::AfterCaptureFile() {
  OfferFrameLogLines();
  SelectParameter(kOpenedParameter);
  selectors_[kOpenedParameter]->setChecked(true);
  NavigatorChange();
}

// ---- a live session ----------------------------------------------------------------------

void MainWindow::StartLiveCapture(int frameLogLines) {
  StartOpen();
  setFrameLogLineLimit(frameLogLines);
  AfterCaptureFile();
}

void MainWindow::RecordsArrived() {
  OfferFrameLogLines();
  // The navigator follows the newest record while it stands on the last one.
  const bool follow = navigator_->value() >= navigator_->maximum();
  const int count = std::max(1, store_.RecordCount(FrameType::EpsType0));
  {
    const QSignalBlocker block(navigator_);
    navigator_->setMaximum(count);
    if (follow) navigator_->setValue(count);
  }
  NavigatorChange();
  Rechart();
}

void MainWindow::EndLiveCapture() {
  RecordsArrived();
  setFrameLogLineLimit(0);
}

void MainWindow::Rechart() {
  const auto* group = XyzGroupOf(selectedParameter_);
  if (chartIsTriple_ && group) {
    chart_->ChartTriple((*group)[0], (*group)[1], (*group)[2]);
  } else {
    chart_->ChartParameter(selectedParameter_);
    chartIsTriple_ = false;
  }
  ApplyChartBounds();
}

// ---- the frame log ---------------------------------------------------------------------

void MainWindow::TakeFrameLogLines(std::string_view lines) {
  pendingLog_.append(lines);
  if (frameLogLineLimit_ <= 0) return;
  pendingLines_ += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n'));
  // A little slack, so that the older lines go in runs rather than one at a time.
  const auto limit = static_cast<std::size_t>(frameLogLineLimit_);
  if (pendingLines_ > limit + limit / kPendingLineSlackDivisor) DropOldPendingLines(limit);
}

void MainWindow::DropOldPendingLines(std::size_t keep) {
  std::size_t from = pendingLogStart_;
  for (; pendingLines_ > keep; --pendingLines_) from = pendingLog_.find('\n', from) + 1;
  pendingLog_.erase(0, from);
  pendingLogStart_ = 0;
}

void MainWindow::setFrameLogLineLimit(int lines) {
  const int lifted = frameLogLineLimit_;
  frameLogLineLimit_ = std::max(lines, 0);
  pendingLines_ = static_cast<std::size_t>(
      std::count(pendingLog_.begin() + static_cast<std::ptrdiff_t>(pendingLogStart_), pendingLog_.end(), '\n'));
  if (frameLogLineLimit_ > 0) {
    // A box of N lines ends with an empty block after the last line end.
    frameLog_->setMaximumBlockCount(frameLogLineLimit_ + 1);
    if (pendingLines_ > static_cast<std::size_t>(frameLogLineLimit_))
      DropOldPendingLines(static_cast<std::size_t>(frameLogLineLimit_));
    return;
  }
  if (lifted > 0) {
    // The lines still waiting go in after those of the box: together they keep to the limit
    // that is lifted, as if they had been in the box already.
    const auto limit = static_cast<std::size_t>(lifted);
    if (pendingLines_ > limit) DropOldPendingLines(limit);
    const auto inBox = static_cast<std::size_t>(std::max(frameLog_->document()->blockCount() - 1, 0));
    if (inBox + pendingLines_ > limit) {
      QTextCursor cursor(frameLog_->document());
      cursor.movePosition(QTextCursor::Start);
      cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                          static_cast<int>(inBox + pendingLines_ - limit));
      cursor.removeSelectedText();
    }
  }
  frameLog_->setMaximumBlockCount(0);
}

void MainWindow::OfferFrameLogLines() {
  if (!frameLogPending()) return;
  // A log box in sight takes the lines at once, in slices between other events.
  if (frameLog_->isVisible() && !fillScheduled_) {
    fillScheduled_ = true;
    frameLog_->setReadOnly(true);  // lines still to come go after everything typed so far
    QTimer::singleShot(0, this, &MainWindow::FillFrameLogSlice);
  }
}

QPlainTextEdit* MainWindow::frameLog() {
  FillFrameLog();
  return frameLog_;
}

void MainWindow::FillFrameLog() {
  while (frameLogPending()) FillFrameLogSlice();
}

void MainWindow::FillFrameLogSlice() {
  fillScheduled_ = false;
  if (!frameLogPending()) return;
  // A slice ends at a line end (the lines end with CR LF, which the box takes as one break).
  constexpr std::size_t kSliceBytes = 1 << 20;
  std::size_t end = std::min(pendingLog_.size(), pendingLogStart_ + kSliceBytes);
  if (end < pendingLog_.size()) {
    const std::size_t lineEnd = pendingLog_.find('\n', end);
    end = lineEnd == std::string::npos ? pendingLog_.size() : lineEnd + 1;
  }
  // One insert at the end of whatever the box holds, the user's edits included; every byte is
  // one character.
  QTextCursor cursor(frameLog_->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(
      QString::fromLatin1(pendingLog_.data() + pendingLogStart_, static_cast<qsizetype>(end - pendingLogStart_)));
  if (frameLogLineLimit_ > 0)
    pendingLines_ -=
        static_cast<std::size_t>(std::count(pendingLog_.begin() + static_cast<std::ptrdiff_t>(pendingLogStart_),
                                            pendingLog_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
  pendingLogStart_ = end;
  if (frameLogPending()) {
    fillScheduled_ = true;
    QTimer::singleShot(0, this, &MainWindow::FillFrameLogSlice);
    return;
  }
  // Everything is in the box: its text is the only copy kept.
  std::string().swap(pendingLog_);
  pendingLogStart_ = 0;
  pendingLines_ = 0;
  frameLog_->setReadOnly(false);
}

// ---- what the commands read ------------------------------------------------------------

QString MainWindow::capturePath() const { return PathText(reader_.capturePath()); }

void MainWindow::setScreenshotButtonEnabled(bool shown) {
  screenshotButtonEnabled_ = shown;
  screenshotButton_->setVisible(shown);
}

void MainWindow::setStatusText(const QString& text) { static_cast<StatusLine*>(statusLine_)->setFullText(text); }
QString MainWindow::statusText() const { return static_cast<StatusLine*>(statusLine_)->fullText(); }

QString MainWindow::optionCaption(int index) const {
  return IsParameterIndex(index) ? selector(index)->text() : QString();
}
QString MainWindow::valueText(int index) const { return valueBox(index)->text(); }
QString MainWindow::unitText(int index) const { return unitLabel(index)->text(); }
QString MainWindow::rxTimeLabel() const { return rxTimeLabel_->text(); }
QString MainWindow::timeSpanLabel() const { return timeSpanLabel_->text(); }
QString MainWindow::chartFrameCaption() const { return chartFrame_->title(); }
QString MainWindow::counterText() const { return recordCounter_->text(); }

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

void MainWindow::ApplyLimitMarks(int position) {
  std::array<LimitResult, kParameterCount> marks{};
  if (limits_) marks = EvaluatePosition(*limits_, store_, position);
  std::array<LimitLevel, 4> tabs{};
  for (const SlotPlacement& slot : kPanelLayout) {
    const auto k = static_cast<std::size_t>(slot.parameter);
    const LimitResult& r = marks[k];
    if (slot.tab != kNoTab) {
      LimitLevel& worst = tabs[static_cast<std::size_t>(slot.tab)];
      if (r.level > worst) worst = r.level;
    }
    if (r == limitMarks_[k]) continue;
    limitMarks_[k] = r;
    static_cast<ValueBox*>(valueBoxes_[k])->setLimitLevel(r.level);
    valueBoxes_[k]->setAccessibleDescription(r.level == LimitLevel::None
                                                 ? unitLabels_[k]->text()
                                                 : QString::fromStdString(LimitDescription(r, decimalSeparator_)));
  }
  for (std::size_t t = 0; t < tabs.size(); ++t) {
    if (tabMarks_[t] == tabs[t] && tabMarkers_[t]->isVisible() == (tabs[t] != LimitLevel::None)) continue;
    tabMarks_[t] = tabs[t];
    static_cast<TabMarker*>(tabMarkers_[t])->setLevel(tabs[t]);
    const int tab = static_cast<int>(t);
    panel_->tabBar()->setAccessibleTabName(tab, TabAccessibleName(panel_->tabText(tab), tabs[t]));
    panel_->setTabToolTip(tab, tabMarkers_[t]->toolTip());
  }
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
