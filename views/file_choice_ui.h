// The folder dialog of "Export Tables…" and the file dialog of "Load Limits…", behind a small
// interface so that another answer (a test's) can stand in for the user.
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
};

/// Answers with choices made in advance (empty: Cancel).
class PresetFileChoiceUi final : public FileChoiceUi {
 public:
  explicit PresetFileChoiceUi(QString folder = {}, QString limitsFile = {})
      : folder_(std::move(folder)), limitsFile_(std::move(limitsFile)) {}
  QString ChooseExportFolder(QWidget*) override { return folder_; }
  QString ChooseLimitsFile(QWidget*) override { return limitsFile_; }

 private:
  QString folder_;
  QString limitsFile_;
};

/// The user's answer through QFileDialog.
class QtFileChoiceUi final : public FileChoiceUi {
 public:
  QString ChooseExportFolder(QWidget* parent) override;
  QString ChooseLimitsFile(QWidget* parent) override;
};

}  // namespace tarvik
