// tarvik-telemetry-decoder: the desktop program.
#include <QApplication>
#include <QIcon>
#include <QSettings>
#include <QStyleFactory>

#include <memory>

#include "app/info_window.h"
#include "app/shell.h"
#include "outputs/file_writer.h"
#include "views/main_window.h"

int main(int argc, char** argv) {
  tarvik::IgnoreFileSizeLimitSignal();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvik Telemetry Decoder");
  // The panel is laid out to the pixel; Fusion draws it the same on every desktop.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);

  tarvik::MainWindow window;
  window.setWindowIcon(QIcon(tarvik::InfoWindow::DrawIcon()));
  tarvik::Shell shell(window);
  shell.LoadStep(QCoreApplication::applicationDirPath());
  // Recent selections and the limits file are kept between runs.
  window.UseSettings(std::make_unique<QSettings>("Tarvik", "Tarvik Telemetry Decoder"));
  window.show();
  return app.exec();
}
