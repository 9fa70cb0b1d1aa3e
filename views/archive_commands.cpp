/*
 * Gives the main window its archive commands. It opens an archive file or PostgreSQL server
 * archive and shows it in a separate Mission view, adds capture files to an archive as the
 * configured station, routes dropped files, keeps the station name and a recent-archives list, and
 * copies a live session's frames into the open archive. Every dialog goes through the ArchiveUi
 * held in ui_, and results are reported on the window's status line. The open archive is held
 * read-only in archive_. Live frames go through a separate write handle, liveArchive_ with
 * liveWriter_: StartLiveArchiving hooks the window's reader, the timer calls FlushLive, and
 * StopLiveArchiving flushes once more before DropLiveWriter unhooks and releases both.
 */
#include "views/archive_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSysInfo>

#include <exception>
#include <utility>

#include "archive/capture_add.h"
#include "archive/server_location.h"
#include "decode/capture_reader.h"
#include "decode/telemetry_store.h"
#include "outputs/file_writer.h"
#include "views/capture_report.h"
#include "views/live_session.h"
#include "views/main_window.h"
#include "views/mission_chart.h"
#include "views/mission_view.h"
#include "views/open_command_ui.h"
#include "views/path_text.h"

namespace tarvik {

namespace {

// Settings key for the station name: read by stationName and written by setStationName.
constexpr const char* kStationKey = "archive/station";
// Settings key for the recent list, newest first, trimmed to kRecentArchives entries by
// RememberArchive.
constexpr const char* kRecentArchivesKey = "archive/recent";
// Shared by the open and add-to dialogs; the last entry allows any file, so OpenArchive's own
// error decides whether it is an archive.
QString ArchiveFilter() { return QStringLiteral("Archives (*.db *.sqlite *.sqlite3);;All Files (*)"); }

// An archive's error as the status line shows it (the message names the location).
QString ErrorText(const std::exception& e) { return PathText(e.what()); }

// Only the last path component, to keep progress and drop messages short.
QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

// The counts of one capture or a run of them, as tarvik-archive add words them.
QString CountsText(const QString& what, const AddCounts& n) {
  // Only "added" switches between singular and plural; for example, what "a.kss", added 1, merged
  // 0, already 3 gives "a.kss: 1 frame added, 0 merged with other stations, 3 already archived".
  return QStringLiteral("%1: %2 %3 added, %4 merged with other stations, %5 already archived")
      .arg(what)
      .arg(n.added)
      .arg(n.added == 1 ? "frame" : "frames")
      .arg(n.merged)
      .arg(n.already);
}

}  // namespace

// Passes the location through ShownLocation before making it text, so the title, menu and status
// line all use the same reduced form.
QString ArchiveLocationText(const std::string& location) { return PathText(ShownLocation(location)); }

// A server location is kept only in the form ShownLocation returns, the same text the menu shows;
// a file path is kept unchanged.
QString RememberedArchiveLocation(const QString& location) {
  const std::string bytes = PathBytes(location);
  return IsServerLocation(bytes) ? QString::fromStdString(ShownLocation(bytes)) : location;
}

// Any text containing "://" counts as a URI and is left untouched; anything else is resolved
// against the working directory, for example "mission.db" run from /data becomes
// "/data/mission.db".
QString FullArchiveLocation(const QString& given) {
  return given.contains(QStringLiteral("://")) ? given : QFileInfo(given).absoluteFilePath();
}

// The host name can be empty, so "station" is the fallback, which keeps the default a name that
// StationNameProblem accepts.
QString DefaultStationName() {
  const QString host = QSysInfo::machineHostName();
  return host.isEmpty() ? QStringLiteral("station") : host;
}

// Nothing is trimmed here: the dialog trims, and setStationName checks the name exactly as given.
QString StationNameProblem(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("a station name may not be empty");
  // Rejects UTF-16 code units below 0x20 (tab and newline among them) and DEL; spaces and all
  // other characters pass.
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return QStringLiteral("a station name may hold no control characters");
  // An empty result means the name is acceptable; callers test isEmpty.
  return {};
}

// ---- the dialogs -----------------------------------------------------------------------------

QString QtArchiveUi::ChooseArchive(QWidget* parent) {
  // Returns an empty string on cancel, which OpenArchiveCommand treats as nothing chosen.
  return QFileDialog::getOpenFileName(parent, QStringLiteral("Open Archive"), QString(), ArchiveFilter());
}

QString QtArchiveUi::ChooseServerArchive(QWidget* parent) {
  bool ok = false;
  const QString uri =
      QInputDialog::getText(parent, QStringLiteral("Open Server Archive"),
                            QStringLiteral("&Archive on a PostgreSQL server (postgresql://host/database?user=name):\n"
                                           "Leave the password out: it is read from your password file (PGPASSFILE, "
                                           "~/.pgpass) or a service file, and never shown or kept."),
                            QLineEdit::Normal, QStringLiteral("postgresql://"), &ok);
  // Cancel gives an empty string; surrounding whitespace from pasting is removed.
  return ok ? uri.trimmed() : QString();
}

QString QtArchiveUi::ChooseArchiveToAddTo(QWidget* parent) {
  // A save dialog lets a name that does not exist yet be given; the overwrite warning is turned
  // off because the chosen archive is added to, not replaced.
  return QFileDialog::getSaveFileName(parent, QStringLiteral("Archive to Add the Captures To"),
                                      QStringLiteral("mission.db"), ArchiveFilter(), nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

QStringList QtArchiveUi::ChooseCaptures(QWidget* parent) {
  return QFileDialog::getOpenFileNames(parent, QStringLiteral("Add Captures to Archive"), QString(),
                                       QStringLiteral("KISS Files (*.kss);;All Files (*)"));
}

DropChoice QtArchiveUi::AskDropChoice(QWidget* parent, const QStringList& paths, const QString& archive,
                                      const QString& station) {
  QMessageBox box(parent);
  box.setWindowTitle(QStringLiteral("Dropped Captures"));
  box.setIcon(QMessageBox::Question);
  // One dropped file is named by its file name; several are only counted.
  box.setText(
      paths.size() == 1
          ? QStringLiteral("%1 was dropped while the archive %2 is open.").arg(FileName(paths.front()), archive)
          : QStringLiteral("%1 captures were dropped while the archive %2 is open.").arg(paths.size()).arg(archive));
  box.setInformativeText(
      QStringLiteral("Add them to the archive as station %1, or open them as captures?").arg(station));
  QPushButton* add = box.addButton(QStringLiteral("&Add to Archive"), QMessageBox::AcceptRole);
  QPushButton* open = box.addButton(QStringLiteral("&Open as Captures"), QMessageBox::ActionRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(add);
  box.exec();
  // The choice is found by comparing button pointers; closing the box or pressing Escape ends on
  // the Cancel button and falls through to DropChoice::Cancel.
  if (box.clickedButton() == add) return DropChoice::AddToArchive;
  if (box.clickedButton() == open) return DropChoice::OpenAsCaptures;
  return DropChoice::Cancel;
}

std::optional<QString> QtArchiveUi::AskStationName(QWidget* parent, const QString& current) {
  bool ok = false;
  const QString name = QInputDialog::getText(
      parent, QStringLiteral("Station Name"),
      QStringLiteral("&Station name (captures added and live frames are archived as received by it):"),
      QLineEdit::Normal, current, &ok);
  // Cancel gives nullopt; OK gives the trimmed text, which may be empty and is then rejected by
  // setStationName.
  if (!ok) return std::nullopt;
  return name.trimmed();
}

// ---- the commands ----------------------------------------------------------------------------

ArchiveCommands::ArchiveCommands(MainWindow& window)
    : QObject(&window), window_(window), ui_(std::make_unique<QtArchiveUi>()) {
  // The handler returns true when the drop was dealt with here, and false to let the window open
  // the files itself.
  window_.setDropHandler([this](const QStringList& paths) { return HandleDrop(paths); });
  // No output of the window goes over the archive open.
  window_.guardFile([this] { return PathBytes(archivePath_); }, "is the archive open; not written");
  connect(&window_, &MainWindow::limitsChanged, this, [this] {
    // Limits are forwarded only once a view exists; OpenArchiveFile sets them when it first shows
    // one.
    if (view_) view_->SetLimits(window_.limits());
  });
  // The timer is only configured here; StartLiveArchiving starts it.
  liveTimer_.setInterval(kLiveFlushMs);
  connect(&liveTimer_, &QTimer::timeout, this, &ArchiveCommands::FlushLive);
  liveNewsTimer_.setSingleShot(true);
  liveNewsTimer_.setInterval(kLiveNewsMs);
  // Single-shot: once FlushLive starts it after a resumption, it clears the live session's archive
  // note after kLiveNewsMs.
  connect(&liveNewsTimer_, &QTimer::timeout, this, [this] {
    if (live_) live_->setArchiveNote({});
  });
  // The Mission view is a window of its own; it closes with the main window.
  window_.installEventFilter(this);
}

ArchiveCommands::~ArchiveCommands() {
  // The window may be half gone: only what is this object's own is finished.
  delete view_.data();
  if (liveWriter_) {
    // Any exception from the final flush is swallowed so it cannot escape the destructor.
    try {
      liveWriter_->Flush();
      // The window is gone: nothing is left to tell a failed last flush to (the frames are in
      // the session's recording all the same).
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch)
    }
  }
}

bool ArchiveCommands::eventFilter(QObject* watched, QEvent* event) {
  // The parentless view is closed alongside the main window; the event is still passed on, so the
  // window's own close goes ahead.
  if (watched == &window_ && event->type() == QEvent::Close && view_) view_->close();
  return QObject::eventFilter(watched, event);
}

// The previous ArchiveUi is destroyed here.
void ArchiveCommands::setUi(std::unique_ptr<ArchiveUi> ui) { ui_ = std::move(ui); }

// ---- opening ---------------------------------------------------------------------------------

void ArchiveCommands::OpenArchiveCommand() {
  const QString path = ui_->ChooseArchive(&window_);
  if (!path.isEmpty()) OpenArchiveFile(path);
}

void ArchiveCommands::OpenServerArchiveCommand() {
  const QString uri = ui_->ChooseServerArchive(&window_);
  if (uri.isEmpty() || uri == QStringLiteral("postgresql://")) return;
  // Text that is not a server location is refused rather than opened as a file path.
  if (!IsServerLocation(PathBytes(uri))) {
    window_.setStatusText(
        QStringLiteral("not a server archive: a postgresql:// URI names one (File > Open Archive… "
                       "opens a file)"));
    return;
  }
  OpenArchiveFile(uri);
}

bool ArchiveCommands::OpenArchiveFile(const QString& path) {
  const QString full = FullArchiveLocation(path);
  std::unique_ptr<Archive> opened;
  ArchiveOverview overview;
  // The archive is read whole before anything changes: a damaged one may open and fail later.
  try {
    // Opening and reading the overview both sit inside the try, so any failure returns before
    // archive_, archivePath_ or the view change.
    opened = OpenArchive(PathBytes(full), ArchiveMode::Read);
    overview = opened->Overview();
  } catch (const std::exception& e) {
    window_.setStatusText(ErrorText(e));
    return false;
  }
  // Counted before the overview is moved into the view.
  const std::size_t passes = overview.passes.size();
  // After the swap, opened holds the previous archive; it stays alive until the view has switched
  // away from it.
  archive_.swap(opened);
  archivePath_ = full;
  MissionView* view = EnsureView();
  // If the chart already shows something, the charted parameter and its triple mode carry over to
  // the new archive; otherwise the view starts from the window's selected parameter with no
  // triple.
  const bool charted = !view->chart()->parameters().empty();
  view->SetArchive(archive_.get(), std::move(overview), ArchiveLocationText(PathBytes(full)),
                   charted ? view->chartedParameter() : window_.selectedParameter(), charted && view->chartsTriple());
  view->SetLimits(window_.limits());
  // Released only after SetArchive, so the view never holds a pointer to a destroyed archive.
  opened.reset();  // the archive shown before, no longer shown
  view->show();
  view->raise();
  view->activateWindow();
  RememberArchive(full);
  // StartLiveArchiving first stops the old writer, flushing it into the previous archive, then
  // opens a writer on this one.
  if (live_ && live_->active()) StartLiveArchiving(live_->recordingPath());  // the session goes on into this one
  // %L1 formats the count for the locale; for example, 1234 becomes "1,234 passes" in English.
  window_.setStatusText(QStringLiteral("%L1 %2 in the archive %3")
                            .arg(passes)
                            .arg(passes == 1 ? "pass" : "passes")
                            .arg(ArchiveLocationText(PathBytes(full))));
  emit archiveChanged();
  return true;
}

QStringList ArchiveCommands::recentArchives() const {
  // Settings come first; recentMemory_ is used only when the window has no settings.
  if (QSettings* s = window_.settings()) return s->value(kRecentArchivesKey).toStringList();
  return recentMemory_;
}

void ArchiveCommands::RememberArchive(const QString& path) {
  const QString kept = RememberedArchiveLocation(path);
  QStringList recent = recentArchives();
  // Removing duplicates before prepending moves a reopened entry to the front: [A, B, C] with B
  // opened becomes [B, A, C]. A ninth distinct entry pushes out the oldest.
  recent.removeAll(kept);
  recent.prepend(kept);
  while (recent.size() > kRecentArchives) recent.removeLast();
  if (QSettings* s = window_.settings()) {
    s->setValue(kRecentArchivesKey, recent);
    // sync writes the settings straight away instead of waiting for QSettings to do it later.
    s->sync();
  } else {
    recentMemory_ = recent;
  }
  emit recentArchivesChanged();
}

void ArchiveCommands::OpenRecentArchive(int i) {
  const QStringList recent = recentArchives();
  // An index outside the current list is ignored.
  if (i >= 0 && i < recent.size()) OpenArchiveFile(recent[i]);
}

// ---- adding ----------------------------------------------------------------------------------

void ArchiveCommands::AddCapturesCommand() {
  // While an archive is open it is always the target; the target dialog appears only when none is
  // open.
  QString target = archivePath_;
  if (target.isEmpty()) {
    target = ui_->ChooseArchiveToAddTo(&window_);
    if (target.isEmpty()) return;
  }
  const QStringList paths = ui_->ChooseCaptures(&window_);
  if (!paths.isEmpty()) AddCapturesTo(target, paths);
}

bool ArchiveCommands::AddCaptures(const QStringList& paths) {
  if (archivePath_.isEmpty()) {
    window_.setStatusText(QStringLiteral("no archive open: File > Open Archive…"));
    return false;
  }
  return AddCapturesTo(archivePath_, paths);
}

bool ArchiveCommands::AddCapturesTo(const QString& location, const QStringList& paths) {
  const QString station = stationName();
  // The station is checked before any archive is opened, so a bad name changes nothing.
  if (const QString problem = StationNameProblem(station); !problem.isEmpty()) {
    window_.setStatusText(problem + QStringLiteral(": File > Station Name…"));
    return false;
  }
  const QString full = FullArchiveLocation(location);
  QStringList captures;
  for (const QString& p : paths) captures << QFileInfo(p).absoluteFilePath();
  // Paths are made absolute and sorted before the overlap check and the add loop.
  captures = SortedCapturePaths(captures);
  // The archive is an output: never written over a capture being read.
  for (const QString& c : captures) {
    // A single capture that is the archive itself stops the whole batch before the archive is
    // opened for writing.
    if (SameTarget(PathBytes(full), PathBytes(c))) {
      window_.setStatusText(c + QStringLiteral(" is a capture being read; nothing added"));
      return false;
    }
  }
  std::unique_ptr<Archive> writer;
  try {
    writer = OpenArchive(PathBytes(full), ArchiveMode::Write);
  } catch (const std::exception& e) {
    window_.setStatusText(ErrorText(e));
    return false;
  }
  // A reader and tables of its own: the window's tables stay as they are.
  auto store = std::make_unique<TelemetryStore>();
  CaptureReader reader(*store);
  const WriterOptions options{station.toStdString(), kDefaultMergeWindow};
  AddCounts total;
  int archived = 0;
  QString archivedName;
  QStringList problems;
  QString stop;
  for (qsizetype i = 0; i < captures.size(); ++i) {
    const QString& path = captures[i];
    // The "i of n" progress line, for example "adding b.kss to the archive (2 of 5)".
    window_.setStatusText(
        QStringLiteral("adding %1 to the archive (%2 of %3)").arg(FileName(path)).arg(i + 1).arg(captures.size()));
    // Repaints the status line but holds back user input, so no other command can start in the
    // middle of the add.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    CaptureAddResult r;
    try {
      r = AddCaptureFile(*writer, reader, PathBytes(path), PathBytes(path), options);
    } catch (const std::exception& e) {
      // An exception ends the batch. If the third of five captures fails, the message says "c.kss
      // and the captures after it were not archived"; if the last one fails, it says "was".
      stop = ErrorText(e) + QStringLiteral("; %1 %2 not archived")
                                .arg(FileName(path))
                                .arg(i + 1 < captures.size() ? QStringLiteral("and the captures after it were")
                                                             : QStringLiteral("was"));
      break;
    }
    // A capture that cannot be read is skipped: its message is collected, its counts are not
    // added, and the loop goes on.
    if (r.integrity.readFailed) {
      problems << FileName(path) + QStringLiteral(": ") + QString::fromLocal8Bit(r.integrity.readError) +
                      QStringLiteral("; not archived");
      continue;
    }
    ++archived;
    // Remembers the last archived file's name, which is used only when exactly one capture was
    // archived.
    archivedName = FileName(path);
    total += r.counts;
  }
  // The write handle is closed before the view reads the archive again.
  writer.reset();
  QString text;
  if (archived > 0)
    text = CountsText(archived == 1 ? archivedName : QStringLiteral("%1 captures").arg(archived), total);
  // Undated frames can only be counted from archived captures, so when this runs the counts text
  // is already present.
  if (total.undated > 0)
    text += QStringLiteral("; %1 %2 without a date as reception time: archived, in no series or pass")
                .arg(total.undated)
                .arg(total.undated == 1 ? "frame" : "frames");
  // A fatal stop goes first, so it is the problem shown; the rest are only counted, for example
  // the stop plus two unreadable files shows the stop with " (and 2 more)".
  if (!stop.isEmpty()) problems.prepend(stop);
  if (!problems.isEmpty()) {
    if (!text.isEmpty()) text += QStringLiteral("; ");
    text += problems.front();
    if (problems.size() > 1) text += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
  }
  // The archive now shown is the one added to.
  if (archived > 0) {
    // Reloads the view when the target is the open archive; otherwise the target is opened and
    // becomes the shown archive. Its own status message is replaced below.
    if (full == archivePath_)
      ReloadView();
    else
      OpenArchiveFile(full);
  }
  // The counts and problems replace the progress line and any message from opening.
  window_.setStatusText(text);
  return archived > 0;
}

bool ArchiveCommands::HandleDrop(const QStringList& paths) {
  // With no archive open the drop is left to the window to open as captures, without asking.
  if (!archive_) return false;
  switch (ui_->AskDropChoice(&window_, paths, ArchiveLocationText(PathBytes(archivePath_)), stationName())) {
    case DropChoice::OpenAsCaptures:
      return false;
    case DropChoice::AddToArchive:
      AddCaptures(paths);
      return true;
    case DropChoice::Cancel:
      break;
  }
  // Cancel still counts as handled, so the window does not open the files.
  window_.setStatusText(QStringLiteral("drop cancelled: nothing read or added"));
  return true;
}

// ---- the station -----------------------------------------------------------------------------

QString ArchiveCommands::stationName() const {
  // The settings are read on every call; an unset or empty value falls back to the host name.
  const QString kept = window_.settings() ? window_.settings()->value(kStationKey).toString() : stationMemory_;
  return kept.isEmpty() ? DefaultStationName() : kept;
}

bool ArchiveCommands::setStationName(const QString& name) {
  // The name is checked and stored exactly as given; on rejection the status line names the
  // station that stays in effect.
  if (const QString problem = StationNameProblem(name); !problem.isEmpty()) {
    window_.setStatusText(problem + QStringLiteral("; the station stays ") + stationName());
    return false;
  }
  if (QSettings* s = window_.settings()) {
    s->setValue(kStationKey, name);
    s->sync();
  } else {
    stationMemory_ = name;
  }
  window_.setStatusText(QStringLiteral("captures and live frames are archived as received by station ") + name);
  return true;
}

void ArchiveCommands::StationNameCommand() {
  // Cancel does nothing; any answer goes through the same check as setStationName.
  if (const std::optional<QString> name = ui_->AskStationName(&window_, stationName())) setStationName(*name);
}

// ---- the Mission view and its passes -----------------------------------------------------------

MissionView* ArchiveCommands::ShowMissionView() {
  EnsureView();
  // A visible view is kept current by ReloadView, so only a hidden one needs reloading when it is
  // shown again.
  if (archive_ && view_->isHidden()) view_->Reload();  // what came in while it was hidden
  view_->show();
  view_->raise();
  view_->activateWindow();
  return view_;
}

MissionView* ArchiveCommands::missionView() const { return view_; }

MissionView* ArchiveCommands::EnsureView() {
  if (!view_) {
    // No parent, so it is a separate top-level window; the destructor and eventFilter close and
    // delete it themselves.
    view_ = new MissionView;
    // Closing only hides the view, so view_ stays valid and its state survives until it is shown
    // again.
    view_->setAttribute(Qt::WA_DeleteOnClose, false);
    view_->setWindowIcon(window_.windowIcon());
    view_->setFont(window_.font());
    connect(view_, &MissionView::passOpenRequested, this, &ArchiveCommands::OpenPass);
    connect(view_, &MissionView::filesDropped, this, [this](const QStringList& paths) {
      // An empty list means the dropped folders held no .kss file.
      if (paths.isEmpty()) {
        window_.setStatusText(QStringLiteral("nothing to read: the dropped folders hold no .kss file"));
        return;
      }
      // The same choice as a drop on the main window; when HandleDrop declines, the main window
      // opens the files.
      if (!HandleDrop(paths)) window_.OpenCaptureFiles(paths);
    });
  }
  return view_;
}

void ArchiveCommands::OpenPass(const Pass& pass) {
  if (!archive_) return;
  // The name is built from the archive location and the pass start, and is used for the pass's
  // outputs.
  const std::string name = ArchivedPassName(PathBytes(archivePath_), pass.start);
  FrameQuery query;
  query.range = TimeRange{pass.start, pass.end};
  Archive& archive = *archive_;
  // The lambda captures archive, query and name by reference, so it is valid only while OpenFrames
  // runs.
  window_.OpenFrames(PathText(name), [&](CaptureReader& reader) {
    try {
      return LoadArchivedFrames(archive, query, reader, name);
    } catch (const std::exception& e) {
      // A load error becomes a failed integrity record, with the reader's capture ended first, so
      // OpenFrames gets the same kind of result as an unreadable file instead of an exception.
      CaptureIntegrity failed = reader.EndCapture();
      failed.readFailed = true;
      failed.readError = e.what();
      return failed;
    }
  });
  const std::vector<CaptureIntegrity>& read = window_.lastOpenIntegrity();
  // Success is reported only when there are no oddities; a read with oddities that did not fail
  // leaves the status line untouched here.
  if (!read.empty() && OddityStatusText(read).isEmpty())
    window_.setStatusText(QStringLiteral("pass of %1 UTC: %L2 frames from the archive")
                              .arg(UtcTimeText(pass.start))
                              .arg(read.front().telemetryFrames));
  else if (!read.empty() && read.front().readFailed)
    window_.setStatusText(PathText(read.front().readError));
  // The main window's tables now hold the pass, so it is brought in front of the Mission view.
  window_.raise();
  window_.activateWindow();
}

void ArchiveCommands::ReloadView() {
  // Only a visible view reloads now; a hidden one reloads when ShowMissionView shows it.
  // archiveChanged is emitted either way.
  if (view_ && archive_ && view_->isVisible()) view_->Reload();
  emit archiveChanged();
}

// ---- live sessions ---------------------------------------------------------------------------

void ArchiveCommands::ArchiveLiveSession(LiveSession& session) {
  // live_ is a QPointer, so it becomes null if the session is destroyed.
  live_ = &session;
  // The session is the sender, so Qt disconnects this when the session is destroyed, and the
  // captured reference is never used after that.
  connect(&session, &LiveSession::activeChanged, this, [this, &session](bool active) {
    if (active)
      StartLiveArchiving(session.recordingPath());
    else
      StopLiveArchiving();
  });
}

void ArchiveCommands::StartLiveArchiving(const QString& recordingPath) {
  // Any previous writer is stopped and flushed first, so at most one live writer exists at a time.
  StopLiveArchiving();
  if (live_) live_->setArchiveNote({});
  // With no archive open, nothing is archived until OpenArchiveFile calls this again.
  if (!archive_) return;
  const QString station = stationName();
  const QString where = ArchiveLocationText(PathBytes(archivePath_));
  if (const QString problem = StationNameProblem(station); !problem.isEmpty()) {
    if (view_) view_->SetNotice(QStringLiteral("live frames are not archived: ") + problem);
    return;
  }
  try {
    // A separate write handle; archive_ stays the view's read handle.
    liveArchive_ = OpenArchive(PathBytes(archivePath_), ArchiveMode::Write);
    liveWriter_ = liveArchive_->BeginLive({station.toStdString(), kDefaultMergeWindow}, PathBytes(recordingPath));
    // Kept for the message shown if the session ends while the server is away.
    liveWriterRecording_ = PathBytes(recordingPath);
  } catch (const std::exception& e) {
    // Both handles are cleared on failure, so archivingLive reports false.
    liveWriter_.reset();
    liveArchive_.reset();
    if (view_) view_->SetNotice(QStringLiteral("live frames are not archived: ") + ErrorText(e));
    return;
  }
  // The capture the reader holds now. The hook compares against it, so frames from a later Open of
  // another file are not archived.
  liveCapture_ = window_.reader().capturePath();
  liveCounts_ = {};
  liveStopped_ = false;
  // Restores the normal interval, which an earlier pause may have lengthened to the retry
  // interval.
  liveTimer_.setInterval(kLiveFlushMs);
  // Each frame the session hands the window's reader (and only those: an Open meanwhile reads
  // another capture) goes to the archive at the next flush.
  window_.reader().setFrameHook([this](const TelemetryFrame& f) {
    // Frames are only queued in the writer here; they reach the archive on the next Flush.
    if (liveWriter_ && window_.reader().capturePath() == liveCapture_)
      liveWriter_->Add({f.kind.type, f.bytes, f.rxTime.view()});
  });
  liveTimer_.start();
  if (view_)
    view_->SetNotice(QStringLiteral("live frames are archived in %1 as received by station %2").arg(where, station));
}

void ArchiveCommands::FlushLive() {
  // FlushLive is called by the timer and by StopLiveArchiving; with no writer it does nothing.
  if (!liveWriter_) return;
  try {
    const AddCounts counts = liveWriter_->Flush();
    // Accumulated over the session for the final summary.
    liveCounts_ += counts;
    if (liveStopped_) {
      // The server is back: the frames received meanwhile went in with this flush.
      liveStopped_ = false;
      liveTimer_.setInterval(kLiveFlushMs);
      const QString text = CountsText(
          QStringLiteral("live archiving resumed in %1").arg(ArchiveLocationText(PathBytes(archivePath_))), counts);
      ShowLiveNews(text);
      liveNewsTimer_.start();  // the news of the resumption leaves the status line after a while
    }
    // The view is reloaded only when the flush changed the archive.
    if (counts.added + counts.merged > 0) ReloadView();
  } catch (const std::exception& e) {
    // A server that cannot be reached keeps the frames in the writer until it can; a file
    // archive that fails (disk full, a damaged file) will not heal by itself.
    if (IsServerLocation(PathBytes(archivePath_)))
      PauseLiveOnError(ErrorText(e));
    else
      StopLiveOnError(ErrorText(e));
  }
}

// The writer is kept, so frames keep queuing while the timer retries at kLiveRetryMs.
void ArchiveCommands::PauseLiveOnError(const QString& why) {
  // Tried less often while it fails: each try may wait for the connect timeout.
  liveTimer_.setInterval(kLiveRetryMs);
  // The interval is set on every failure, but the stop is announced only on the first one.
  if (liveStopped_) return;  // said once
  liveStopped_ = true;
  // Stops a pending clear so the stop notice is not wiped before the server is back.
  liveNewsTimer_.stop();
  ShowLiveNews(QStringLiteral("live archiving stopped: ") + why +
               QStringLiteral("; the recording goes on, and its frames are archived when the server is back"));
}

void ArchiveCommands::ShowLiveNews(const QString& text) {
  // The note goes to the Mission view if it exists, and also to the session while it runs or to
  // the status line otherwise.
  if (view_) view_->SetNotice(text);
  // The session's status line, which it renews with every frame, leads with it.
  if (live_ && live_->active())
    live_->setArchiveNote(text);
  else
    window_.setStatusText(text);
}

void ArchiveCommands::StopLiveArchiving() {
  // FlushLive may call StopLiveOnError, which drops the writer; that failure has already been
  // reported.
  if (!liveWriter_) return;
  FlushLive();
  if (!liveWriter_) return;  // the flush failed and said so
  // The server was still away at the end, so the frames still queued in the writer are lost to the
  // archive and remain only in the recording.
  if (liveStopped_) {
    // The session ended while the server was away: what it kept is in the recording only.
    const QString text = QStringLiteral(
                             "live archiving stopped: the server could not be reached at the end of the "
                             "session; its frames since then are in the recording %1 only (File > Add "
                             "Captures to Archive… adds them)")
                             .arg(PathText(liveWriterRecording_));
    // The writer is dropped before the news, because DropLiveWriter clears the session's note and
    // would erase it.
    DropLiveWriter();
    ShowLiveNews(text);
    return;
  }
  DropLiveWriter();
  if (view_)
    view_->SetNotice(
        CountsText(QStringLiteral("the live session's frames"), liveCounts_)
            .replace(QStringLiteral(" already archived"), QStringLiteral(" already archived, in the archive")));
}

// The timer is stopped and the hook removed before the writer goes, so neither can reach it
// afterwards; the writer is released before the archive it was begun on.
void ArchiveCommands::DropLiveWriter() {
  liveNewsTimer_.stop();
  if (live_) live_->setArchiveNote({});
  window_.reader().setFrameHook({});
  liveTimer_.stop();
  liveWriter_.reset();
  liveArchive_.reset();
  liveStopped_ = false;
}

// Used for file archives, which do not recover on retry: the writer is dropped while the recording
// goes on.
void ArchiveCommands::StopLiveOnError(const QString& why) {
  DropLiveWriter();
  ShowLiveNews(QStringLiteral("live archiving stopped: ") + why + QStringLiteral("; the recording goes on"));
}

// ---- the menu --------------------------------------------------------------------------------

ArchiveCommands* AddArchiveMenu(QMenu& file, QAction* before, MainWindow& window, LiveSession* live) {
  // Parented to the window by the ArchiveCommands constructor, so the window deletes it.
  auto* commands = new ArchiveCommands(window);
  // Each action is parented to the menu, inserted before `before`, and connected with commands as
  // the context object.
  const auto add = [&](const QString& text, const char* name, auto slot) {
    auto* a = new QAction(text, &file);
    a->setObjectName(name);
    file.insertAction(before, a);
    QObject::connect(a, &QAction::triggered, commands, slot);
    return a;
  };
  // Separators above and below set the archive group apart from the rest of the File menu.
  file.insertSeparator(before);
  QAction* open =
      add(QStringLiteral("Open &Archive…"), "MnuOpenArchive", [commands] { commands->OpenArchiveCommand(); });
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  add(QStringLiteral("Open &Server Archive…"), "MnuOpenServerArchive",
      [commands] { commands->OpenServerArchiveCommand(); });
  auto* recent = new QMenu(QStringLiteral("Recent Arc&hives"), &file);
  recent->setObjectName("MnuRecentArchives");
  file.insertMenu(before, recent);
  // Rebuilds the submenu with numbered mnemonics &1 to &8, at most kRecentArchives entries.
  const auto fill = [commands, recent] {
    recent->clear();
    const QStringList paths = commands->recentArchives();
    // An empty list shows a disabled placeholder instead of an empty submenu.
    if (paths.isEmpty()) recent->addAction(QStringLiteral("(none)"))->setEnabled(false);
    for (qsizetype i = 0; i < paths.size(); ++i) {
      QAction* a = recent->addAction(QStringLiteral("&%1 ").arg(i + 1) + ArchiveLocationText(PathBytes(paths[i])));
      a->setObjectName(QStringLiteral("MnuRecentArchive%1").arg(i + 1));
      // The index is captured, not the path; OpenRecentArchive looks it up in the list as it
      // stands at click time.
      const int index = static_cast<int>(i);
      QObject::connect(a, &QAction::triggered, commands, [commands, index] { commands->OpenRecentArchive(index); });
    }
  };
  fill();
  // The menu is refilled when the list changes and again just before it is shown, so changes made
  // in the settings elsewhere appear too.
  QObject::connect(commands, &ArchiveCommands::recentArchivesChanged, recent, fill);
  QObject::connect(recent, &QMenu::aboutToShow, recent, fill);
  add(QStringLiteral("A&dd Captures to Archive…"), "MnuAddCaptures", [commands] { commands->AddCapturesCommand(); });
  add(QStringLiteral("&Mission View"), "MnuMissionView", [commands] { commands->ShowMissionView(); });
  add(QStringLiteral("Station &Name…"), "MnuStationName", [commands] { commands->StationNameCommand(); });
  file.insertSeparator(before);
  // Live archiving is wired only when a session is given.
  if (live) commands->ArchiveLiveSession(*live);
  return commands;
}

}  // namespace tarvik
