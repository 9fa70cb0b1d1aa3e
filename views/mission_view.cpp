/*
 * Builds the Mission window: a picker row (table, parameter, triple box, whole-archive button), a
 * summary line, a vertical splitter with the MissionChart above and the pass table below, and a
 * hidden notice line. PassListModel turns the archive overview's passes into rows. Every picker
 * change runs through ApplyPicker into ChartParameter, which sets the combo boxes itself while
 * picking_ is true, so their own change signals do not re-enter, and then gives the chart its
 * parameters and bounds. SetArchive and Reload refresh the pass model, the overview and the chart,
 * and then UpdateSummary rewrites the summary text. Selecting a pass moves the chart to it;
 * opening it emits passOpenRequested.
 */
#include "views/mission_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "decode/parameters.h"
#include "views/latin1_text.h"
#include "views/main_window.h"
#include "views/mission_chart.h"

namespace tarvik {

// ---- the pass list ---------------------------------------------------------------------------

void PassListModel::SetPasses(std::vector<Pass> passes) {
  // The reset brackets the swap so that attached views drop every row and index before the vector
  // they point into is replaced.
  beginResetModel();
  passes_ = std::move(passes);
  endResetModel();
}

int PassListModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: only the invisible root has rows, so any valid parent gets 0.
  return parent.isValid() ? 0 : static_cast<int>(passes_.size());
}

int PassListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString PassListModel::StationsText(const Pass& pass) {
  QStringList parts;
  for (const StationFrames& s : pass.stations)
    parts << QString::fromStdString(s.station) + QLatin1Char(' ') + QString::number(s.frames);
  return parts.join(QStringLiteral(", "));
}

// Column layout: 0 is the start, 1 the duration, 2 up to 2 + kFrameTypeCount - 1 the frame counts
// of each kind in kFrameKinds order, and the last column the stations; rows past the end give an
// empty QVariant.
QVariant PassListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Pass& p = passes_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  // Only the frame-count columns are right-aligned; the other columns keep the view's default
  // alignment.
  if (role == Qt::TextAlignmentRole)
    return column >= 2 && column < 2 + kFrameTypeCount ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  // The accessible text is the same string as the displayed one, so a screen reader reads what is
  // shown.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  if (column == 0) return UtcTimeText(p.start);
  // A pass from 1000 to 1570 gives 570 seconds, shown as "9 min 30 s".
  if (column == 1) return DurationText(p.end - p.start);
  if (column < 2 + kFrameTypeCount) return QString::number(p.frames[static_cast<std::size_t>(column - 2)]);
  return StationsText(p);
}

QVariant PassListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
  if (section == 0) return QStringLiteral("Start (UTC)");
  if (section == 1) return QStringLiteral("Duration");
  // The frame-kind headers are taken from kFrameKinds by the same offset of 2 that data() uses, so
  // headers and counts line up.
  if (section < 2 + kFrameTypeCount) return Latin1Text(kFrameKinds[static_cast<std::size_t>(section - 2)].name);
  return QStringLiteral("Stations");
}

// ---- the view --------------------------------------------------------------------------------

MissionView::MissionView(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MissionView"));
  setWindowTitle(QStringLiteral("Mission"));
  setAccessibleName(QStringLiteral("Mission"));
  setAcceptDrops(true);
  resize(1000, 720);
  auto* central = new QWidget;
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);

  auto* picker = new QHBoxLayout;
  tableBox_ = new QComboBox;
  tableBox_->setObjectName(QStringLiteral("MissionTable"));
  tableBox_->setAccessibleName(QStringLiteral("Table"));
  // The item index is later cast straight to FrameType (in the table handler and ChartParameter),
  // so these items must stay in FrameType order.
  for (const FrameKind& k : kFrameKinds) tableBox_->addItem(Latin1Text(k.name));
  parameterBox_ = new QComboBox;
  parameterBox_->setObjectName(QStringLiteral("MissionParameter"));
  parameterBox_->setAccessibleName(QStringLiteral("Parameter"));
  parameterBox_->setMinimumContentsLength(18);
  tripleBox_ = new QCheckBox(QStringLiteral("&X/Y/Z triple"));
  tripleBox_->setObjectName(QStringLiteral("MissionTriple"));
  tripleBox_->setAccessibleDescription(
      QStringLiteral("Charts the three members of the parameter's X/Y/Z group together"));
  wholeButton_ = new QPushButton(QStringLiteral("&Whole Archive"));
  wholeButton_->setObjectName(QStringLiteral("MissionWhole"));
  wholeButton_->setAccessibleDescription(
      QStringLiteral("Shows the whole archive in the chart (also Home on the chart)"));
  auto* tableLabel = new QLabel(QStringLiteral("&Table:"));
  // The buddy lets the &T mnemonic move focus to the combo box.
  tableLabel->setBuddy(tableBox_);
  auto* parameterLabel = new QLabel(QStringLiteral("&Parameter:"));
  parameterLabel->setBuddy(parameterBox_);
  picker->addWidget(tableLabel);
  picker->addWidget(tableBox_);
  picker->addSpacing(8);
  picker->addWidget(parameterLabel);
  picker->addWidget(parameterBox_);
  picker->addSpacing(8);
  picker->addWidget(tripleBox_);
  picker->addStretch(1);
  picker->addWidget(wholeButton_);
  layout->addLayout(picker);

  summary_ = new QLabel;
  summary_->setObjectName(QStringLiteral("MissionSummary"));
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  summary_->setAccessibleName(QStringLiteral("Archive"));
  layout->addWidget(summary_);

  auto* split = new QSplitter(Qt::Vertical);
  chart_ = new MissionChart;
  chart_->setObjectName(QStringLiteral("MissionChart"));
  chart_->setMinimumHeight(220);
  chart_->setToolTip(
      QStringLiteral("wheel or +/-: zoom; drag or arrow keys: move; double-click or Home: whole archive"));
  split->addWidget(chart_);
  auto* lower = new QWidget;
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  auto* passesLabel = new QLabel(QStringLiteral("P&asses (double-click or Enter opens one in the main window):"));
  passList_ = new QTableView;
  passList_->setObjectName(QStringLiteral("MissionPasses"));
  passList_->setAccessibleName(QStringLiteral("Passes"));
  // The model is a member of the view, so it outlives the table that shows it.
  passList_->setModel(&passes_);
  passList_->setSelectionBehavior(QAbstractItemView::SelectRows);
  passList_->setSelectionMode(QAbstractItemView::SingleSelection);
  passList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  passList_->verticalHeader()->setVisible(false);
  passList_->verticalHeader()->setDefaultSectionSize(passList_->fontMetrics().height() + 6);
  passList_->horizontalHeader()->setStretchLastSection(true);
  passList_->setAlternatingRowColors(true);
  passesLabel->setBuddy(passList_);
  // Widths from the texts the columns hold at most (measuring every row would cost tens of
  // milliseconds for a year of passes).
  const QFontMetrics metrics(passList_->font());
  const QString widest[] = {QStringLiteral("0000-00-00 00:00:00"), QStringLiteral("00 min 00 s")};
  // Every column but the last (stations, which stretches) gets the wider of its sample text and
  // its header, plus 16 pixels; the count columns are sized for six digits.
  for (int c = 0; c < PassListModel::kColumns - 1; ++c) {
    const QString header = passes_.headerData(c, Qt::Horizontal).toString();
    const int text = metrics.horizontalAdvance(c < 2 ? widest[c] : QStringLiteral("000000"));
    passList_->horizontalHeader()->resizeSection(c, std::max(text, metrics.horizontalAdvance(header)) + 16);
  }
  openButton_ = new QPushButton(QStringLiteral("&Open Pass"));
  openButton_->setObjectName(QStringLiteral("MissionOpenPass"));
  openButton_->setAccessibleDescription(
      QStringLiteral("Loads the frames of the selected pass into the main window's tables, as an Open would"));
  openButton_->setEnabled(false);
  auto* lowerRow = new QHBoxLayout;
  lowerRow->addWidget(passesLabel);
  lowerRow->addStretch(1);
  lowerRow->addWidget(openButton_);
  lowerLayout->addLayout(lowerRow);
  lowerLayout->addWidget(passList_);
  split->addWidget(lower);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  split->setSizes({400, 240});
  layout->addWidget(split, 1);

  // Stays hidden until SetNotice gives it a non-empty text.
  notice_ = new QLabel;
  notice_->setObjectName(QStringLiteral("MissionNotice"));
  notice_->setWordWrap(true);
  notice_->setAccessibleName(QStringLiteral("Notice"));
  notice_->hide();
  layout->addWidget(notice_);

  // Fills the parameters of the first table before the signals are connected, so nothing is
  // charted until SetArchive or a picker change.
  FillParameterBox(FrameType::EpsType0);
  // A table change refills the parameter box, which then sits on that table's first parameter, and
  // charts it; the refill itself sets picking_, so the parameter box's own signal does not chart
  // in between.
  connect(tableBox_, &QComboBox::currentIndexChanged, this, [this](int t) {
    if (picking_) return;
    FillParameterBox(static_cast<FrameType>(t));
    ApplyPicker();
  });
  connect(parameterBox_, &QComboBox::currentIndexChanged, this, [this](int) {
    if (!picking_) ApplyPicker();
  });
  connect(tripleBox_, &QCheckBox::toggled, this, [this](bool) {
    if (!picking_) ApplyPicker();
  });
  connect(wholeButton_, &QPushButton::clicked, chart_, &MissionChart::ShowWholeArchive);
  // Moving the current row, by mouse or keys, moves the chart to that pass; see SelectPass.
  connect(passList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { SelectPass(current.row()); });
  connect(passList_, &QTableView::activated, this, [this](const QModelIndex&) { OpenSelectedPass(); });
  connect(openButton_, &QPushButton::clicked, this, &MissionView::OpenSelectedPass);
  // With no archive yet this shows the "No archive open" text.
  UpdateSummary();
}

MissionView::~MissionView() = default;

// picking_ is saved and restored rather than cleared, because ChartParameter calls this while it
// already holds picking_ true.
void MissionView::FillParameterBox(FrameType type) {
  const bool was = picking_;
  picking_ = true;
  parameterBox_->clear();
  const FrameKind& kind = KindOf(type);
  // A kind's parameters are the consecutive indices from firstParameter; each item shows LimitsKey
  // and carries the global index as its data.
  for (int i = kind.firstParameter; i < kind.firstParameter + kind.valueCount; ++i)
    parameterBox_->addItem(QString::fromStdString(LimitsKey(i)), i);
  picking_ = was;
}

void MissionView::ApplyPicker() {
  // The data is invalid when the box is empty, and then nothing is charted.
  const QVariant p = parameterBox_->currentData();
  if (!p.isValid()) return;
  ChartParameter(p.toInt(), tripleBox_->isChecked());
}

// Taken from what the chart shows, not from the check box, so a checked box for a parameter
// without a group still counts as one parameter.
bool MissionView::chartsTriple() const { return chart_->parameters().size() == 3; }

void MissionView::ChartParameter(int parameter, bool triple) {
  // An index outside the parameter table is ignored and leaves the chart and the pickers
  // unchanged.
  if (!IsParameterIndex(parameter)) return;
  parameter_ = parameter;
  const std::array<int, 3>* group = XyzGroupOf(parameter);
  // While picking_ is true, the index and check changes below only update the pickers and do not
  // call ApplyPicker again.
  picking_ = true;
  const FrameType type = LocateParameter(parameter).type;
  // The table handler returns early under picking_, so the parameter box is refilled here by hand,
  // and only when the table actually changes.
  if (tableBox_->currentIndex() != static_cast<int>(type)) {
    tableBox_->setCurrentIndex(static_cast<int>(type));
    FillParameterBox(type);
  }
  parameterBox_->setCurrentIndex(parameterBox_->findData(parameter));
  tripleBox_->setEnabled(group != nullptr);
  // The triple box is checked only when a triple was asked for and the parameter belongs to an
  // X/Y/Z group; outside a group it is also disabled.
  tripleBox_->setChecked(triple && group);
  picking_ = false;
  if (triple && group)
    chart_->SetParameters({(*group)[0], (*group)[1], (*group)[2]});
  else
    chart_->SetParameters({parameter});
  // Comes after SetParameters, because ApplyBounds decides through chartsTriple, which reads the
  // chart's parameters.
  ApplyBounds();
}

void MissionView::SetLimits(const std::optional<Limits>& limits) {
  limits_ = limits;
  ApplyBounds();
}

void MissionView::ApplyBounds() {
  // As on the record chart: the bounds of one parameter, none for a triple.
  if (!limits_ || chartsTriple()) {
    chart_->SetBounds({});
    return;
  }
  // The four values go in the order red low, yellow low, yellow high, red high.
  const ParameterLimits& l = limits_->Of(parameter_);
  chart_->SetBounds({l.redLow, l.yellowLow, l.yellowHigh, l.redHigh});
}

void MissionView::SetArchive(Archive* archive, ArchiveOverview overview, const QString& locationText, int parameter,
                             bool triple) {
  archive_ = archive;
  locationText_ = locationText;
  summaryError_.clear();
  // The passes are moved into the model before the overview is moved into overview_, so the pass
  // list lives only in the model.
  passes_.SetPasses(std::move(overview.passes));
  overview_ = std::move(overview);
  // The model reset clears the selection, so there is nothing to open until a row is picked again.
  openButton_->setEnabled(false);
  setWindowTitle(archive_ ? QStringLiteral("Mission — ") + locationText_ : QStringLiteral("Mission"));
  // The parameters are set before the archive, so the chart's first query over the whole archive
  // already reads the right ones.
  ChartParameter(parameter, triple);
  chart_->SetArchive(archive_);
  UpdateSummary();
}

void MissionView::Reload() {
  if (!archive_) return;
  // The row number is read before the model reset clears the current index.
  const int row = passList_->currentIndex().row();
  try {
    ArchiveOverview o = archive_->Overview();
    passes_.SetPasses(std::move(o.passes));
    overview_ = std::move(o);
    summaryError_.clear();
  } catch (const ArchiveError& e) {
    summaryError_ = QString::fromStdString(e.what());
  }
  // Only the row number is kept, checked against the new row count.
  if (row >= 0 && row < passes_.rowCount()) {
    // The same pass selected again, without moving the chart to it.
    const QSignalBlocker quiet(passList_->selectionModel());
    passList_->setCurrentIndex(passes_.index(row, 0));
  }
  // The chart reads its own extent and data again, apart from the overview read above.
  chart_->Reload();
  UpdateSummary();
}

void MissionView::UpdateSummary() {
  QString text;
  if (!archive_) {
    text = QStringLiteral("No archive open: File > Open Archive… in the main window.");
  } else {
    text = locationText_ + QStringLiteral(": ");
    // An archive whose frames all lack a date has no extent.
    if (overview_.extent)
      text += UtcTimeText(overview_.extent->from) + QStringLiteral(" to ") + UtcTimeText(overview_.extent->to) +
              QStringLiteral(" UTC, ");
    else
      text += QStringLiteral("no dated frames, ");
    const int n = passes_.rowCount();
    // %L1 groups digits by the locale; 1 gives "1 pass", any other count "passes".
    text += QStringLiteral("%L1 %2").arg(n).arg(n == 1 ? "pass" : "passes");
    QStringList stations;
    for (const std::string& s : overview_.stations) stations << QString::fromStdString(s);
    if (!stations.isEmpty())
      text += stations.size() == 1 ? QStringLiteral(", station ") + stations.front()
                                   : QStringLiteral(", stations ") + stations.join(QStringLiteral(", "));
    if (overview_.undated > 0)
      text += QStringLiteral("; %L1 %2 without a date as reception time (in no pass or chart)")
                  .arg(overview_.undated)
                  .arg(overview_.undated == 1 ? "frame" : "frames");
    // The error of the latest Reload stays in the summary until a later read succeeds or
    // SetArchive clears it.
    if (!summaryError_.isEmpty()) text += QStringLiteral("; ") + summaryError_;
  }
  summary_->setText(text);
  summary_->setAccessibleDescription(text);
  passList_->setAccessibleDescription(
      QStringLiteral("%L1 passes; Enter or a double-click opens the selected pass in the main window")
          .arg(passes_.rowCount()));
}

QString MissionView::summaryText() const { return summary_->text(); }

void MissionView::SetNotice(const QString& text) {
  notice_->setText(text);
  notice_->setAccessibleDescription(text);
  // An empty text hides the line, so no empty row stays under the chart.
  notice_->setVisible(!text.isEmpty());
}

QString MissionView::notice() const { return notice_->text(); }

void MissionView::SelectPass(int row) {
  // A row of -1, as when the selection is cleared, disables Open and leaves the chart where it is.
  if (row < 0 || row >= passes_.rowCount()) {
    openButton_->setEnabled(false);
    return;
  }
  // When reached through currentRowChanged the row already matches, so no second selection signal
  // follows.
  if (passList_->currentIndex().row() != row) passList_->setCurrentIndex(passes_.index(row, 0));
  openButton_->setEnabled(true);
  // The chart shows the pass with some of the time around it.
  const Pass& p = passes_.passes()[static_cast<std::size_t>(row)];
  // The pass gets a margin on each side of a quarter of its length, at least 60 s: a pass from
  // 1000 to 1600 gets max(60, 150) = 150, so the chart shows 850 to 1751; end + 1 keeps the last
  // second inside.
  const double room = std::max(60.0, static_cast<double>(p.end - p.start) * 0.25);
  chart_->ShowRange(static_cast<double>(p.start) - room, static_cast<double>(p.end + 1) + room);
}

void MissionView::OpenSelectedPass() {
  const int row = passList_->currentIndex().row();
  // Without a valid current row nothing is emitted.
  if (row < 0 || row >= passes_.rowCount()) return;
  emit passOpenRequested(passes_.passes()[static_cast<std::size_t>(row)]);
}

void MissionView::dragEnterEvent(QDragEnterEvent* event) {
  // Any drag carrying URLs is accepted; which of them are kept is left to
  // MainWindow::DroppedCapturePaths at the drop.
  if (event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MissionView::dropEvent(QDropEvent* event) {
  if (!event->mimeData() || !event->mimeData()->hasUrls()) return;
  event->acceptProposedAction();
  emit filesDropped(MainWindow::DroppedCapturePaths(event->mimeData()->urls()));
}

}  // namespace tarvik
