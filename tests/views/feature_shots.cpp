// tarvik-feature-shots: pictures of the limits and the capture report in the main window.
//   tarvik-feature-shots OUTPUT_FOLDER LIMITS_FILE CAPTURE...
// Opens the captures, loads the limits, charts Gyro Temp, moves with "Next Violation" to the
// first position where an ADCS value breaks a limit and saves the window (limits.png), then the
// capture report (capture-report.png).
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTabWidget>

#include "app/shell.h"
#include "decode/limits.h"
#include "tests/views/window_shot.h"
#include "views/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tarvik::test::UseFusionStyle();
  const QStringList args = QApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: tarvik-feature-shots OUTPUT_FOLDER LIMITS_FILE CAPTURE...\n");
    return 2;
  }
  const QDir out(args[1]);
  tarvik::MainWindow window;
  tarvik::Shell shell(window);
  window.show();
  QStringList captures;
  for (qsizetype i = 3; i < args.size(); ++i) captures << QFileInfo(args[i]).absoluteFilePath();
  window.OpenCaptureFiles(captures);
  const QString opened = window.statusText();
  if (!window.LoadLimitsFile(args[2])) {
    std::fprintf(stderr, "%s\n", qPrintable(window.statusText()));
    return 1;
  }
  int gyroTemp = -1;
  for (int i = 0; i < tarvik::kParameterCount; ++i)
    if (tarvik::LimitsKey(i) == "Gyro Temp") gyroTemp = i;
  window.panel()->setCurrentIndex(tarvik::MainWindow::kTabAdcs);
  if (gyroTemp >= 0) window.SelectParameter(gyroTemp);
  for (int step = 0; step < tarvik::kMaxRecords; ++step) {
    window.GoToNextViolation();
    if (window.tabMark(tarvik::MainWindow::kTabAdcs) != tarvik::LimitLevel::None) break;
  }
  tarvik::test::SaveWindowShot(&window, out.filePath("limits.png"));
  window.setStatusText(opened);
  QWidget* report = window.ShowCaptureReport();
  tarvik::test::SaveWindowShot(report, out.filePath("capture-report.png"));
  return 0;
}
