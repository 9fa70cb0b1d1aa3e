// The output commands of the main window: "Write TLM File", "Write ADCS CSV File" and the
// screenshot button "S". The report and the CSV file are made by the same formatters that
// tarvik-decode uses, so both write the same bytes.
#include <QCheckBox>
#include <QPushButton>

#include <string>

#include "outputs/adcs_csv.h"
#include "outputs/file_writer.h"
#include "outputs/output_path.h"
#include "outputs/regional.h"
#include "outputs/screenshot.h"
#include "outputs/tlm_report.h"
#include "views/main_window.h"
#include "views/path_text.h"

namespace tarvik {

namespace {

/// Writes `bytes` to `path` whole and reports the outcome in the status line. A failed write
/// leaves a file that stood there before as it was. Only a file is written: a FIFO or a device
/// at the path is refused, as it would hold up the window.
void WriteOutputFile(MainWindow& window, const std::string& path, const std::string& bytes) {
  if (auto reason = WriteWholeFile(path, bytes, OutputTargets::RegularFilesOnly))
    window.setStatusText(PathText(WriteFailedText(path, *reason)));
  else
    window.setStatusText(PathText(path) + " has been written");
}

}  // namespace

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
  WriteOutputFile(*this, path, BuildTlmReport(panelTexts()));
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
  WriteOutputFile(*this, path, BuildAdcsCsv(store_, decimalSeparator()));
}

void MainWindow::TakeScreenshot() {
  ScreenshotCommand command;
  command.window = centralWidget();
  command.hiddenControls = {barSwitch_, screenshotButton_};
  command.imagePath = PathBytes(imagePath_);
  command.capturePath = reader_.capturePath();
  command.setStatus = [this](const QString& text) { setStatusText(text); };
  command.launcher = converterLauncher_.get();
  command.notice = converterMissingNotice_.get();
  TakeWindowScreenshot(command);
}

}  // namespace tarvik
