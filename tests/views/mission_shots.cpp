// tarvik-mission-shots: pictures of the Mission view and of a pass opened from it.
//   tarvik-mission-shots [--stay SECONDS] OUTPUT_FOLDER ARCHIVE [LIMITS_FILE]
// Opens the archive (with the limits, when given), charts Battery Volt over the whole archive,
// shows the readout over the middle of the chart and saves the Mission view (mission-view.png);
// then selects a pass in the middle that both stations received, opens it in the main window and saves the main window
// (mission-pass.png) and the Mission view zoomed to the pass (mission-view-pass.png). With
// --stay the windows stay open that long afterwards, for a look through the accessibility bus.
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTableView>
#include <QTimer>

#include "app/shell.h"
#include "decode/limits.h"
#include "tests/views/window_shot.h"
#include "views/archive_commands.h"
#include "views/main_window.h"
#include "views/mission_chart.h"
#include "views/mission_view.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tarvik::test::UseFusionStyle();
  QStringList args = QApplication::arguments();
  int stay = 0;
  if (args.size() > 2 && args[1] == "--stay") {
    stay = args[2].toInt();
    args.remove(1, 2);
  }
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: tarvik-mission-shots OUTPUT_FOLDER ARCHIVE [LIMITS_FILE]\n");
    return 2;
  }
  const QDir out(args[1]);
  tarvik::MainWindow window;
  tarvik::Shell shell(window);
  window.show();
  if (args.size() > 3 && !window.LoadLimitsFile(args[3])) {
    std::fprintf(stderr, "%s\n", qPrintable(window.statusText()));
    return 1;
  }
  auto* commands = window.findChild<tarvik::ArchiveCommands*>();
  window.SelectParameter(*tarvik::ParameterOfLimitsKey(tarvik::FrameType::EpsType0, "Battery Volt"));
  if (!commands || !commands->OpenArchiveFile(QFileInfo(args[2]).absoluteFilePath())) {
    std::fprintf(stderr, "%s\n", qPrintable(window.statusText()));
    return 1;
  }
  tarvik::MissionView* view = commands->missionView();
  // Side by side on the screen: the Mission view on the left, the main window on its right.
  view->move(0, 0);
  window.move(view->frameGeometry().right() + 10, 0);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  tarvik::MissionChart* chart = view->chart();
  chart->paintNow();
  for (std::size_t i = chart->itemCount() / 2; i < chart->itemCount(); ++i)
    if (chart->HoverAt(chart->ItemPoint(i))) break;
  tarvik::test::SaveWindowShot(view, out.filePath("mission-view.png"));

  // The first pass after the middle that both stations received.
  int pass = static_cast<int>(view->passes().size() / 2);
  while (pass + 1 < static_cast<int>(view->passes().size()) &&
         view->passes()[static_cast<std::size_t>(pass)].stations.size() < 2)
    ++pass;
  view->SelectPass(pass);
  chart->paintNow();
  for (std::size_t i = chart->itemCount() / 3; i < chart->itemCount(); ++i)
    if (chart->HoverAt(chart->ItemPoint(i))) break;
  view->OpenSelectedPass();
  tarvik::test::SaveWindowShot(view, out.filePath("mission-view-pass.png"));
  tarvik::test::SaveWindowShot(&window, out.filePath("mission-pass.png"));
  if (stay > 0) {
    std::fflush(stdout);
    QTimer::singleShot(stay * 1000, &app, &QApplication::quit);
    return QApplication::exec();
  }
  return 0;
}
