// The folder dialog of "Export Tables…", the file dialog of "Load Limits…" and the save dialog
// of an output that cannot be written where it belongs, behind a small interface so that
// another answer (a test's) can stand in for the user.
#pragma once

#include <QString>

#include <utility>

class QWidget;

namespace tarvik {

class FileChoiceUi {
 public:
  virtual ~FileChoiceUi() = default;
  /// The folder for the table files; empty: cancelled.
  virtual QString ChooseExportFolder(QWidget* parent) = 0;
  /// The limits file to load; empty: cancelled.
  virtual QString ChooseLimitsFile(QWidget* parent) = 0;
  /// Another file for an output (`title` names the command) that could not be written at
  /// `proposed`'s name; the dialog starts at `proposed`. Empty: cancelled.
  virtual QString ChooseOutputFile(QWidget* parent, const QString& title, const QString& proposed) = 0;
};

/// Answers with choices made in advance (empty: Cancel), and keeps the last proposed output.
class PresetFileChoiceUi final : public FileChoiceUi {
 public:
  explicit PresetFileChoiceUi(QString folder = {}, QString limitsFile = {}, QString outputFile = {})
      : folder_(std::move(folder)), limitsFile_(std::move(limitsFile)), outputFile_(std::move(outputFile)) {}
  QString ChooseExportFolder(QWidget*) override { return folder_; }
  QString ChooseLimitsFile(QWidget*) override { return limitsFile_; }
  QString ChooseOutputFile(QWidget*, const QString& title, const QString& proposed) override {
    ++outputQuestions;
    lastOutputTitle = title;
    lastOutputProposal = proposed;
    return outputFile_;
  }

  int outputQuestions = 0;
  QString lastOutputTitle;
  QString lastOutputProposal;

 private:
  QString folder_;
  QString limitsFile_;
  QString outputFile_;
};

/// The user's answer through QFileDialog.
class QtFileChoiceUi final : public FileChoiceUi {
 public:
  QString ChooseExportFolder(QWidget* parent) override;
  QString ChooseLimitsFile(QWidget* parent) override;
  QString ChooseOutputFile(QWidget* parent, const QString& title, const QString& proposed) override;
};

}  // namespace tarvik
