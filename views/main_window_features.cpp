// The main window's commands beyond the basic ones: the capture report, the table export,
// dropped captures and recent selections, and the limits (value box frames, tab markers,
// violation search, chart bounds).
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QScrollBar>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <string>

#include "decode/limits.h"
#include "outputs/file_writer.h"
#include "outputs/table_csv.h"
#include "views/capture_report.h"
#include "views/latin1_text.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"
#include "views/path_text.h"
#include "views/window_texts.h"

namespace tarvik {

namespace {

// Each recent selection is one entry of this settings array, holding its path list under
// kRecentPaths; SaveRecent writes the array and UseSettings reads it back.
constexpr const char* kRecentGroup = "recent";
constexpr const char* kRecentPaths = "paths";
// Set when a limits file loads, removed by ClearLimits, and read by UseSettings to load that file
// again at start.
constexpr const char* kLimitsFileKey = "limits/file";

}  // namespace

// ---- file dialogs ----------------------------------------------------------------------

QString QtFileChoiceUi::ChooseExportFolder(QWidget* parent) {
  return QFileDialog::getExistingDirectory(parent, "Export Tables");
}

QString QtFileChoiceUi::ChooseLimitsFile(QWidget* parent) {
  return QFileDialog::getOpenFileName(parent, "Load Limits", QString(), "Limits Files (*.ini);;All Files (*)");
}

// The filter follows the proposed name's suffix: "x.tlm" gives "TLM Files (*.tlm);;All Files (*)".
// A name without a suffix offers only All Files.
QString QtFileChoiceUi::ChooseOutputFile(QWidget* parent, const QString& title, const QString& proposed) {
  const QString suffix = QFileInfo(proposed).suffix();
  const QString filter = suffix.isEmpty() ? QString("All Files (*)")
                                          : QString("%1 Files (*.%2);;All Files (*)").arg(suffix.toUpper(), suffix);
  return QFileDialog::getSaveFileName(parent, title, proposed, filter);
}

void MainWindow::setFileChoiceUi(std::unique_ptr<FileChoiceUi> ui) { fileChoiceUi_ = std::move(ui); }

// ---- what each capture held --------------------------------------------------------------

void MainWindow::ReportOddities() {
  // The status line changes only when there is something to say, and the report is refreshed only
  // while it is open; it is never opened from here.
  const QString text = OddityStatusText(lastOpenIntegrity_);
  if (!text.isEmpty()) setStatusText(text);
  if (captureReport_ && captureReport_->isVisible()) captureReport_->ShowCaptures(lastOpenIntegrity_);
}

CaptureReport* MainWindow::ShowCaptureReport() {
  // captureReport_ is a QPointer, so it reads null once the report has been destroyed, and a new
  // one is made with the window as its parent.
  if (!captureReport_) captureReport_ = new CaptureReport(this);
  captureReport_->ShowCaptures(lastOpenIntegrity_);
  captureReport_->show();
  captureReport_->raise();
  captureReport_->activateWindow();
  return captureReport_;
}

// ---- outputs -----------------------------------------------------------------------------

ReadFiles MainWindow::FilesBeingRead() const {
  // The file guarded for another part of the window (the archive open), the captures of the
  // last Open, and the recording of a live session.
  ReadFiles reading;
  // The guard is asked for its path on every call, so the current path counts; an empty answer is
  // left to ReadFiles.
  if (guardedFile_) reading.Add(guardedFile_(), guardReason_);
  reading.Add(reader_.capturePath());
  for (const CaptureIntegrity& capture : lastOpenIntegrity_) reading.Add(capture.path);
  return reading;
}

bool MainWindow::RefusesCaptureTarget(const std::string& path) {
  // Refusal gives text only when `path` names one of the files being read; the caller then stops
  // before writing.
  const std::optional<std::string> refused = FilesBeingRead().Refusal(path);
  if (refused) setStatusText(PathText(*refused));
  return refused.has_value();
}

void MainWindow::ExportTables() {
  // Without a capture read there is nothing to export.
  if (reader_.capturePath().empty()) {
    setStatusText("no input file");
    return;
  }
  const QString folder = fileChoiceUi_->ChooseExportFolder(this);
  // An empty folder means the dialog was cancelled, and nothing is written.
  if (folder.isEmpty()) return;
  const auto files = tarvik::ExportTables(
      PathBytes(folder), FilesBeingRead(), OutputTargets::RegularFilesOnly,
      [this](FrameType type, const std::function<void(std::string_view)>& sink) {
        WriteTableCsv(store_, type, decimalSeparator_, sink);
      },
      false);
  // Only the first failure among the written tables reaches the status line; with none, the status
  // line names the folder.
  const auto failed = std::ranges::find_if(files, [](const PreparedOutput& f) { return !f.failure.empty(); });
  setStatusText(failed == files.end() ? "the four tables have been written to " + folder : PathText(failed->failure));
}

// ---- dropped captures, recent selections ---------------------------------------------------

QStringList MainWindow::DroppedCapturePaths(const QList<QUrl>& urls) {
  // URLs that are not local files are skipped, and a plain file is taken whatever its suffix. A
  // folder gives its *.kss files, hidden ones included, sorted by name: a folder with b.kss, a.kss
  // and notes.txt adds a.kss, then b.kss.
  QStringList paths;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (info.isDir()) {
      const QDir dir(path);
      for (const QString& name : dir.entryList({"*.kss"}, QDir::Files | QDir::Hidden, QDir::Name))
        paths << dir.filePath(name);
    } else {
      paths << path;
    }
  }
  return paths;
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  // One local URL is enough to accept the drag; otherwise the base class decides.
  if (mime && mime->hasUrls()) {
    for (const QUrl& url : mime->urls()) {
      if (url.isLocalFile()) {
        event->acceptProposedAction();
        return;
      }
    }
  }
  QMainWindow::dragEnterEvent(event);
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (!mime || !mime->hasUrls()) return;
  const QStringList paths = DroppedCapturePaths(mime->urls());
  // The drop is accepted even when it gives no path, so the status line can say why nothing is
  // read.
  event->acceptProposedAction();
  if (paths.isEmpty()) {
    setStatusText("nothing to read: the dropped folders hold no .kss file");
    return;
  }
  // A handler that takes the paths stops the Open; without a handler, or when it declines, they
  // are read as an Open.
  if (dropHandler_ && dropHandler_(paths)) return;
  OpenCaptureFiles(paths);
}

void MainWindow::RememberSelection() {
  // An empty selection is never remembered.
  if (selection_.isEmpty()) return;
  // Removing the selection before prepending moves a repeated selection to the front instead of
  // listing it twice; the list then keeps only its newest kRecentSelections entries.
  recent_.removeAll(selection_);
  recent_.prepend(selection_);
  while (recent_.size() > kRecentSelections) recent_.removeLast();
  SaveRecent();
  emit recentSelectionsChanged();
}

void MainWindow::SaveRecent() {
  if (!settings_) return;
  // The whole array is rewritten at its current size, and sync stores it at once.
  settings_->beginWriteArray(kRecentGroup, static_cast<int>(recent_.size()));
  for (qsizetype i = 0; i < recent_.size(); ++i) {
    settings_->setArrayIndex(static_cast<int>(i));
    settings_->setValue(kRecentPaths, recent_[i]);
  }
  settings_->endArray();
  settings_->sync();
}

void MainWindow::OpenRecent(int i) {
  // An index outside the list is ignored.
  if (i < 0 || i >= recent_.size()) return;
  const QStringList paths = recent_[i];
  QStringList gone;
  // Every path is checked before anything is read, so a selection with any file gone is not opened
  // at all. With two gone, the status line reads "2 files of the selection are gone; nothing read:
  // a, b".
  for (const QString& path : paths)
    if (!QFileInfo::exists(path)) gone << path;
  if (!gone.isEmpty()) {
    setStatusText(gone.size() == 1 ? gone.front() + " is gone; nothing read"
                                   : QString("%1 files of the selection are gone; nothing read: ").arg(gone.size()) +
                                         gone.join(", "));
    return;
  }
  OpenCaptureFiles(paths);
}

void MainWindow::UseSettings(std::unique_ptr<QSettings> settings) {
  settings_ = std::move(settings);
  // Cleared first, so a null settings store leaves no recent selections.
  recent_.clear();
  if (!settings_) return;
  const int n = settings_->beginReadArray(kRecentGroup);
  // Stored entries beyond kRecentSelections are ignored, and entries with no paths are skipped.
  for (int i = 0; i < n && recent_.size() < kRecentSelections; ++i) {
    settings_->setArrayIndex(i);
    const QStringList paths = settings_->value(kRecentPaths).toStringList();
    if (!paths.isEmpty()) recent_ << paths;
  }
  settings_->endArray();
  emit recentSelectionsChanged();
  const QString limitsFile = settings_->value(kLimitsFileKey).toString();
  // The remembered file is loaded as by Load Limits, so a file that no longer loads is reported in
  // the status line and a message.
  if (!limitsFile.isEmpty()) LoadLimitsFile(limitsFile);
}

// ---- limits --------------------------------------------------------------------------------

void MainWindow::LoadLimits() {
  const QString path = fileChoiceUi_->ChooseLimitsFile(this);
  if (!path.isEmpty()) LoadLimitsFile(path);
}

bool MainWindow::LoadLimitsFile(const QString& path) {
  const LimitsParseResult result = ReadLimitsFile(PathBytes(path));
  if (!result.limits) {
    // The bad-file text is told whether limits are already loaded; on failure those limits stay as
    // they were.
    const BadLimitsText bad = BadLimitsFileText(path, result, limits_.has_value());
    setStatusText(bad.statusLine);
    ShowBadLimitsFile(this, bad);
    return false;
  }
  // The record at the navigator is shown again so the value boxes take the new limit marks, and
  // then the chart takes its bounds.
  limits_ = result.limits;
  limitsPath_ = path;
  if (settings_) {
    settings_->setValue(kLimitsFileKey, path);
    settings_->sync();
  }
  ShowRecord(navigator_->value());
  ApplyChartBounds();
  setStatusText("limits loaded from " + path);
  emit limitsChanged();
  return true;
}

void MainWindow::ClearLimits() {
  limits_.reset();
  limitsPath_.clear();
  if (settings_) {
    settings_->remove(kLimitsFileKey);
    settings_->sync();
  }
  // Showing the record again without limits takes the limit marks away.
  ShowRecord(navigator_->value());
  chart_->clearBounds();
  setStatusText("limits cleared");
  emit limitsChanged();
}

void MainWindow::ApplyChartBounds() {
  // Bounds are drawn only on the chart of a single valid parameter while limits are loaded; a
  // triple chart never has them.
  if (!limits_ || chartIsTriple_ || !IsParameterIndex(selectedParameter_)) {
    chart_->clearBounds();
    return;
  }
  const ParameterLimits& l = limits_->Of(selectedParameter_);
  // A parameter for which the file sets none of the four bounds draws none.
  if (!l.redLow && !l.yellowLow && !l.yellowHigh && !l.redHigh) {
    chart_->clearBounds();
    return;
  }
  chart_->setBounds(l.redLow, l.yellowLow, l.yellowHigh, l.redHigh);
}

void MainWindow::GoToNextViolation() { GoToViolation(true); }
void MainWindow::GoToPreviousViolation() { GoToViolation(false); }

void MainWindow::GoToViolation(bool forward) {
  if (!limits_) {
    setStatusText("no limits loaded: File > Load Limits…");
    return;
  }
  const Limits& limits = *limits_;
  ViolationSearch search;
  // The search wraps past the end (or the start) and covers the navigator's whole range, starting
  // from the record shown now.
  search.wrap = true;
  search.lastPosition = navigator_->maximum();
  const int from = navigator_->value();
  const auto found =
      forward ? NextViolation(limits, store_, from, search) : PreviousViolation(limits, store_, from, search);
  if (!found) {
    setStatusText(QString("no value outside its limits at positions 1 to %1").arg(search.lastPosition));
    return;
  }
  // The navigator and the panel both move to the record found.
  navigator_->setValue(*found);
  ShowRecord(*found);
  QStringList named;
  const auto results = EvaluatePosition(limits, store_, *found);
  // The levels are walked from Red down to Yellow, so parameters outside their red limits are
  // named before those outside their yellow limits, each group in parameter order.
  for (int level = static_cast<int>(LimitLevel::Red); level >= static_cast<int>(LimitLevel::Yellow); --level)
    for (int i = 0; i < kParameterCount; ++i) {
      const LimitResult& r = results[static_cast<std::size_t>(i)];
      if (static_cast<int>(r.level) == level)
        named << Latin1Text(LimitsKey(i)) + " (" + QString::fromStdString(LimitDescription(r, decimalSeparator_)) + ")";
    }
  setStatusText(ViolationStatusText(*found, named));
}

}  // namespace tarvik
