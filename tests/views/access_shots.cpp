// tarvik-access-shots: pictures of the window at start-up (no dots on the tabs), maximised with a
// capture, at its layout size on the time axis, the status line's tool tip with the whole of a
// shortened text, and the Info window.
//   tarvik-access-shots OUTPUT_FOLDER CAPTURE
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include "app/shell.h"
#include "tests/views/window_shot.h"
#include "views/main_window.h"
#include "views/parameter_chart.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tarvik::test::UseFusionStyle();
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: tarvik-access-shots OUTPUT_FOLDER CAPTURE\n");
    return 2;
  }
  const QDir out(args[1]);
  tarvik::MainWindow window;
  tarvik::Shell shell(window);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  tarvik::test::SaveWindowShot(&window, out.filePath("start-up.png"));

  window.OpenCaptureFiles({QFileInfo(args[2]).absoluteFilePath()});
  window.showMaximized();
  QTest::qWait(300);
  // Without a window manager (a bare Xvfb) nothing maximises: the window takes the screen itself.
  if (window.size().width() < window.screen()->availableGeometry().width() / 2 * 2 - 100)
    window.setGeometry(window.screen()->availableGeometry());
  QTest::qWait(500);
  tarvik::test::SaveWindowShot(&window, out.filePath("maximised.png"));

  window.showNormal();
  window.resize(window.minimumSizeHint());
  QTest::qWait(500);
  // The chart's lower right corner on the time axis, where the check boxes stand.
  window.chart()->setTimeAxis(true);
  QTest::qWait(300);
  {
    const QPixmap corner = tarvik::test::SaveWindowShot(&window, out.filePath("default-size.png"));
    Q_UNUSED(corner);
  }
  window.setStatusText(
      "1 capture could not be read, 3 odd escapes, 12 unclassified frames, 187 ADCS frames not stored, 9 EPS Type 1 "
      "frames not stored; see File > Capture Report");
  auto* status = window.findChild<QLineEdit*>("Text4");
  QToolTip::showText(status->mapToGlobal(QPoint(20, 4)), status->toolTip(), status);
  QTest::qWait(800);
  const QPixmap screen = window.screen()->grabWindow(0);
  // The window and the tool tip below it, which may reach past the window's right edge.
  const QRect around =
      QRect(window.frameGeometry().topLeft(), QSize(screen.width(), window.frameGeometry().height() + 40)) &
      screen.rect();
  const QPixmap shot = screen.copy(around);
  const QString path = out.filePath("status-tool-tip.png");
  if (!shot.save(path)) return 1;
  std::printf("%s %dx%d\n", qPrintable(path), shot.width(), shot.height());

  // The Info window, its picture inside it.
  QToolTip::hideText();
  QWidget* info = shell.MnuInfo();
  if (!QTest::qWaitForWindowExposed(info)) return 1;
  tarvik::test::SaveWindowShot(info, out.filePath("info.png"));
  return 0;
}
