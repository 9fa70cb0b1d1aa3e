// The window's commands on the mission archive: File > "Open Archive…" and "Recent Archives",
// "Add Captures to Archive…", captures dropped while an archive is open, the station name of
// this machine, the Mission view with its passes opened into the main window's tables, and the
// archiving of a live session's frames.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "archive/archive.h"

class QAction;
class QMenu;
class QWidget;

namespace tarvik {

class LiveSession;
class MainWindow;
class MissionView;

/// How an archive's location is shown (title, status line, recent list): the one place where a
/// location becomes text, so that a location with a secret in it never shows the secret.
QString ArchiveLocationText(const std::string& location);

/// The location an archive named `given` is opened and remembered by: a path made absolute (so
/// that the outputs of its passes go beside it); a location that is no path (a URI) as given.
QString FullArchiveLocation(const QString& given);

/// The station name a machine has before one is set: its host name.
QString DefaultStationName();

/// Why `name` cannot be a station's name (empty, control characters), empty when it can.
QString StationNameProblem(const QString& name);

/// What to do with captures dropped while an archive is open.
enum class DropChoice { OpenAsCaptures, AddToArchive, Cancel };

/// The dialogs of the archive commands, behind a small interface so that another answer (a
/// test's) can stand in for the user.
class ArchiveUi {
 public:
  virtual ~ArchiveUi() = default;
  /// An existing archive to open; empty: cancelled.
  virtual QString ChooseArchive(QWidget* parent) = 0;
  /// The archive to add captures to while none is open: an existing one or a new name.
  virtual QString ChooseArchiveToAddTo(QWidget* parent) = 0;
  /// The captures to add; empty: cancelled.
  virtual QStringList ChooseCaptures(QWidget* parent) = 0;
  /// What to do with `paths`, dropped while `archive` is open.
  virtual DropChoice AskDropChoice(QWidget* parent, const QStringList& paths, const QString& archive,
                                   const QString& station) = 0;
  /// A new station name (starting from `current`); nothing: cancelled.
  virtual std::optional<QString> AskStationName(QWidget* parent, const QString& current) = 0;
};

/// Answers chosen in advance (for tests and scripted runs); counts the drop questions.
class PresetArchiveUi final : public ArchiveUi {
 public:
  QString archive;
  QString archiveToAddTo;
  QStringList captures;
  DropChoice dropChoice = DropChoice::Cancel;
  std::optional<QString> stationName;
  int dropQuestions = 0;

  QString ChooseArchive(QWidget*) override { return archive; }
  QString ChooseArchiveToAddTo(QWidget*) override { return archiveToAddTo; }
  QStringList ChooseCaptures(QWidget*) override { return captures; }
  DropChoice AskDropChoice(QWidget*, const QStringList&, const QString&, const QString&) override {
    ++dropQuestions;
    return dropChoice;
  }
  std::optional<QString> AskStationName(QWidget*, const QString&) override { return stationName; }
};

/// The user's answers through file dialogs, a message box and a small dialog.
class QtArchiveUi final : public ArchiveUi {
 public:
  QString ChooseArchive(QWidget* parent) override;
  QString ChooseArchiveToAddTo(QWidget* parent) override;
  QStringList ChooseCaptures(QWidget* parent) override;
  DropChoice AskDropChoice(QWidget* parent, const QStringList& paths, const QString& archive,
                           const QString& station) override;
  std::optional<QString> AskStationName(QWidget* parent, const QString& current) override;
};

class ArchiveCommands : public QObject {
  Q_OBJECT
 public:
  /// How many archives File > "Recent Archives" keeps.
  static constexpr int kRecentArchives = 8;
  /// A live session's frames are archived this often (milliseconds), and at its end.
  static constexpr int kLiveFlushMs = 1000;

  /// Commands for `window` (which owns them); captures dropped on it while an archive is open
  /// offer the choice.
  explicit ArchiveCommands(MainWindow& window);
  ~ArchiveCommands() override;

  /// Replaces the dialogs (the commands own `ui`).
  void setUi(std::unique_ptr<ArchiveUi> ui);

  // ---- opening ---------------------------------------------------------------------------
  /// File > "Open Archive…".
  void OpenArchiveCommand();
  /// Opens the archive at `path` and shows it in the Mission view. A location that is no
  /// archive (or one this program cannot read) leaves everything as it was: false, and the
  /// status line says why.
  bool OpenArchiveFile(const QString& path);
  /// The archive open now (reading), nullptr when none is.
  Archive* archive() const { return archive_.get(); }
  /// Its location (a full path), empty when none is open.
  QString archivePath() const { return archivePath_; }
  /// Archives opened lately, newest first (kept in the window's settings).
  QStringList recentArchives() const;
  /// Opens recent archive `i` again.
  void OpenRecentArchive(int i);

  // ---- adding ------------------------------------------------------------------------------
  /// File > "Add Captures to Archive…": chooses captures (and, while no archive is open, the
  /// archive first) and adds them.
  void AddCapturesCommand();
  /// Adds `paths` to the archive open now, as tarvik-archive add does (in the Open command's
  /// order, with the station of the settings); the status line gives the counts. False when
  /// nothing could be added.
  bool AddCaptures(const QStringList& paths);
  /// Captures dropped on the window: false to read them as an Open (no archive open, or the
  /// user's choice), true when they were added to the archive or the drop was cancelled.
  bool HandleDrop(const QStringList& paths);

  // ---- the station -------------------------------------------------------------------------
  /// The station this machine archives as: the settings' name, else the host name.
  QString stationName() const;
  /// Keeps `name` in the settings; false (and the status line says why) for a name no station
  /// may have.
  bool setStationName(const QString& name);
  /// File > "Station Name…".
  void StationNameCommand();

  // ---- the Mission view and its passes -----------------------------------------------------
  /// Shows the Mission view (made at the first call).
  MissionView* ShowMissionView();
  MissionView* missionView() const;
  /// Loads the frames of `pass` into the window's tables as an Open would, named
  /// ArchivedPassName(archive, start) for the outputs.
  void OpenPass(const Pass& pass);

  // ---- live sessions -----------------------------------------------------------------------
  /// Archives the frames of `session` while an archive is open (opened before the session or
  /// during it): each frame the window's reader takes during the session goes to a LiveWriter,
  /// flushed every kLiveFlushMs and at the end.
  void ArchiveLiveSession(LiveSession& session);
  /// What the live writer archived so far in this session.
  const AddCounts& liveCounts() const { return liveCounts_; }
  bool archivingLive() const { return liveWriter_ != nullptr; }
  /// Archives the frames taken so far (what the timer does every second).
  void FlushLive();

 signals:
  void archiveChanged();
  void recentArchivesChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MissionView* EnsureView();
  bool AddCapturesTo(const QString& location, const QStringList& paths);
  void RememberArchive(const QString& path);
  void StartLiveArchiving(const QString& recordingPath);
  void StopLiveArchiving();
  void StopLiveOnError(const QString& why);
  void ReloadView();

  MainWindow& window_;
  std::unique_ptr<ArchiveUi> ui_;
  std::unique_ptr<Archive> archive_;
  QString archivePath_;
  QStringList recentMemory_;  ///< without settings
  QString stationMemory_;     ///< without settings
  QPointer<MissionView> view_;

  QPointer<LiveSession> live_;
  std::unique_ptr<Archive> liveArchive_;
  std::unique_ptr<LiveWriter> liveWriter_;
  std::string liveCapture_;
  AddCounts liveCounts_;
  QTimer liveTimer_;
};

/// Puts "Open Archive…", "Recent Archives", "Add Captures to Archive…", "Mission View" and
/// "Station Name…" into `file` before `before`, with the commands behind them (returned; the
/// window owns them). A live session given archives its frames while an archive is open.
ArchiveCommands* AddArchiveMenu(QMenu& file, QAction* before, MainWindow& window, LiveSession* live);

}  // namespace tarvik
