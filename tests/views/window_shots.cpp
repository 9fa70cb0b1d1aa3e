// tarvik-window-shots: opens capture files in the main window through the Open command with
// an answered dialog and saves a picture of every tab (and of the Info window).
//   tarvik-window-shots [--overlay LAYOUT_FOLDER] OUTPUT_FOLDER [CAPTURE...]
// With --overlay, each tab's picture is also saved at twice the size with the layout picture of
// the same name laid half-transparent over the client area ("overlay-<tab>.png").
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QTabWidget>

#include "app/info_window.h"
#include "app/shell.h"
#include "tests/views/window_shot.h"
#include "views/main_window.h"

namespace {

void SaveOverlay(const QPixmap& shot, QPoint clientOrigin, const QString& layoutPath, const QString& path) {
  QPixmap layout(layoutPath);
  if (layout.isNull()) return;
  QPixmap big = shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QPainter p(&big);
  p.setOpacity(0.45);
  p.drawPixmap(clientOrigin * 2, layout);
  p.end();
  big.save(path);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tarvik::test::UseFusionStyle();
  const QStringList args = QApplication::arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: tarvik-window-shots OUTPUT_FOLDER [CAPTURE...]\n");
    return 2;
  }
  qsizetype first = 1;
  QString layoutFolder;
  if (args.size() > 3 && args[1] == "--overlay") {
    layoutFolder = args[2];
    first = 3;
  }
  const QDir out(args[first]);
  QStringList captures;
  for (qsizetype i = first + 1; i < args.size(); ++i) captures << QFileInfo(args[i]).absoluteFilePath();

  tarvik::MainWindow window;
  tarvik::Shell shell(window);
  window.setOpenCommandUi(std::make_unique<tarvik::PresetOpenCommandUi>(captures));
  window.show();
  QApplication::processEvents();
  tarvik::test::SaveWindowShot(&window, out.filePath("start.png"));
  if (!captures.isEmpty()) window.MnuOpenKISSFile();
  const char* names[] = {"eps-type-0", "eps-type-1", "camera", "adcs", "debug"};
  for (int t = 0; t < 5; ++t) {
    window.panel()->setCurrentIndex(t);
    const QPixmap shot = tarvik::test::SaveWindowShot(&window, out.filePath(QString("window-%1.png").arg(names[t])));
    if (!layoutFolder.isEmpty())
      SaveOverlay(shot, window.centralWidget()->mapTo(&window, QPoint(0, 0)),
                  QDir(layoutFolder).filePath(QString("window-%1.png").arg(names[t])),
                  out.filePath(QString("overlay-%1.png").arg(names[t])));
  }
  // The bottom row at the last record: the counter at its widest.
  window.panel()->setCurrentIndex(tarvik::MainWindow::kTabAdcs);
  window.navigator()->setValue(window.navigator()->maximum());
  QApplication::processEvents();
  const QPixmap row = window.centralWidget()->grab(QRect(0, 660, tarvik::MainWindow::kClientWidth, 42));
  const QString rowPath = out.filePath("bottom-row-last-record.png");
  if (row.scaled(row.size() * 2).save(rowPath)) std::printf("%s\n", qPrintable(rowPath));
  tarvik::InfoWindow* info = shell.MnuInfo();
  tarvik::test::SaveWindowShot(info, out.filePath("info.png"));
  return 0;
}
