// The output commands of the main window: "Write TLM File", "Write ADCS CSV File" and the
// screenshot button "S".
#include "views/main_window.h"

namespace tarvik {

void MainWindow::WriteTLMFile() {
  if (capturePath().isEmpty()) setStatusText("no input file");
}

void MainWindow::WriteCSVFile() {
  if (capturePath().isEmpty()) setStatusText("no input file");
}

void MainWindow::TakeScreenshot() {
  if (capturePath().isEmpty()) setStatusText("no input file");
}

}  // namespace tarvik
