// The output commands of the main window: "Write TLM File", "Write ADCS CSV File" and the
// screenshot button "S". The report and the CSV file are made by the same formatters that
// tarvik-decode uses, so both write the same bytes.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <string>

#include "outputs/file_writer.h"
#include "outputs/output_path.h"
#include "outputs/regional.h"
#include "outputs/table_csv.h"
#include "outputs/tlm_report.h"
#include "views/main_window.h"
#include "views/path_text.h"
#include "views/screenshot.h"

namespace tarvik {

namespace {

/// Whether a write failed because the folder or the file system does not let this user write
/// there (a capture opened from a read-only place), rather than for a fault of the path.
bool RefusedByPermissions(const std::string& reason) {
  return reason == std::strerror(EACCES) || reason == std::strerror(EPERM) || reason == std::strerror(EROFS);
}

/// Where the save dialog for an output refused beside its capture starts: the output's name in
/// the user's documents folder (the home folder when there is none).
QString ProposedElsewhere(const std::string& path) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  return folder + "/" + QFileInfo(PathText(path)).fileName();
}

}  // namespace

void MainWindow::WriteOutputFile(const QString& command, const std::string& path, const std::string& bytes) {
  // Only a file is written: a FIFO or a device at the path is refused, as it would hold up
  // the window.
  const auto reason = WriteWholeFile(path, bytes, OutputTargets::RegularFilesOnly);
  if (!reason) {
    setStatusText(PathText(path) + " has been written");
    return;
  }
  // A failed write leaves a file that stood there before as it was.
  setStatusText(PathText(WriteFailedText(path, *reason)));
  if (!RefusedByPermissions(*reason)) return;
  // Not the user's folder: the file may go elsewhere (Cancel keeps the message).
  const QString other = fileChoiceUi_->ChooseOutputFile(this, command, ProposedElsewhere(path));
  if (other.isEmpty()) return;
  const std::string otherPath = PathBytes(other);
  if (RefusesCaptureTarget(otherPath)) return;
  if (const auto otherReason = WriteWholeFile(otherPath, bytes, OutputTargets::RegularFilesOnly))
    setStatusText(PathText(WriteFailedText(otherPath, *otherReason)));
  else
    setStatusText(other + " has been written");
}

void MainWindow::setScreenshotServices(std::unique_ptr<ConverterLauncher> launcher,
                                       std::unique_ptr<ConverterMissingNotice> notice) {
  if (launcher) converterLauncher_ = std::move(launcher);
  if (notice) converterMissingNotice_ = std::move(notice);
}

void MainWindow::WriteTLMFile() {
  const std::string& capture = reader_.capturePath();
  if (capture.empty()) {
    setStatusText("no input file");
    return;
  }
  const std::string path = OutputPath(capture, ".tlm");
  if (RefusesCaptureTarget(path)) return;
  WriteOutputFile("Write TLM File", path, BuildTlmReport(panelTexts()));
}

void MainWindow::WriteCSVFile() {
  const std::string& capture = reader_.capturePath();
  if (capture.empty()) {
    setStatusText("no input file");
    return;
  }
  // The header takes its captions from the parameter table.
  const std::string path = OutputPath(capture, ".csv");
  if (RefusesCaptureTarget(path)) return;
  WriteOutputFile("Write ADCS CSV File", path, BuildAdcsCsv(store_, decimalSeparator()));
}

void MainWindow::TakeScreenshot() {
  ScreenshotCommand command;
  command.window = centralWidget();
  command.hiddenControls = {barSwitch_, screenshotButton_};
  command.imagePath = PathBytes(imagePath_);
  command.makeFolder = makeImageFolder_;
  command.capturePath = reader_.capturePath();
  command.setStatus = [this](const QString& text) { setStatusText(text); };
  command.launcher = converterLauncher_.get();
  command.notice = converterMissingNotice_.get();
  TakeWindowScreenshot(command);
}

}  // namespace tarvik
