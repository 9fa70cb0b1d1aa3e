// The file-open dialog and the message box of the Open command, behind a small interface so
// that another answer (a test's) can stand in for the user.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

class QWidget;

namespace tarvik {

/// Longest name text the file-open dialog may return: the folder and the chosen names with
/// their NUL separators.
inline constexpr int kNameTextLimit = 2048;

struct OpenDialogAnswer {
  enum class Outcome {
    Cancel,        ///< the user cancelled
    TooManyFiles,  ///< the chosen names do not fit the name text limit
    Failed,        ///< any other failure of the dialog
    Ok,
  };
  Outcome outcome = Outcome::Cancel;
  /// With Ok: one full path, or the folder, NUL, a name, NUL, a name, ...
  QString nameText;
};

/// The outcome of a dialog that returned `paths` (empty: Cancel), with the name text limit.
OpenDialogAnswer AnswerForChosenPaths(const QStringList& paths);

class OpenCommandUi {
 public:
  virtual ~OpenCommandUi() = default;
  /// Shows the file-open dialog (several files, filters "KISS Files (*.kss)" first and
  /// "All Files (*)") and reports its outcome.
  virtual OpenDialogAnswer AskForCaptureFiles(QWidget* parent) = 0;
  /// Tells the user that too many files were chosen (OK button only).
  virtual void ShowTooManyFiles(QWidget* parent) = 0;
};

/// Answers with a choice made in advance, as a user who picked those paths would (none:
/// Cancel); for scripted runs of the Open command such as the picture tool and benchmarks.
class PresetOpenCommandUi final : public OpenCommandUi {
 public:
  explicit PresetOpenCommandUi(QStringList paths = {}) : paths_(std::move(paths)) {}
  OpenDialogAnswer AskForCaptureFiles(QWidget*) override { return AnswerForChosenPaths(paths_); }
  void ShowTooManyFiles(QWidget*) override {}

 private:
  QStringList paths_;
};

/// The user's answer through QFileDialog and QMessageBox.
class QtOpenCommandUi : public OpenCommandUi {
 public:
  OpenDialogAnswer AskForCaptureFiles(QWidget* parent) override;
  void ShowTooManyFiles(QWidget* parent) override;
};

inline constexpr const char* kTooManyFilesText = "Es wurden zu viele Dateien ausgewählt!";

/// The name text the dialog returns for `paths` (full paths): a single path as it is; several
/// as the folder of the first, then for each path a NUL and its name relative to that folder.
QString CaptureNameText(const QStringList& paths);

/// `paths` in the order the Open command reads them: ascending without regard to case.
QStringList SortedCapturePaths(const QStringList& paths);

/// The paths named by a name text, sorted ascending without regard to case. A text without
/// NUL names one file. Otherwise a NUL is appended and the text cut at each NUL: the first part
/// is the folder and every further part is added as folder + "/" + part (the separator is
/// added even when the folder ends with one; empty parts are skipped).
QStringList PathsOfNameText(const QString& nameText);

}  // namespace tarvik
