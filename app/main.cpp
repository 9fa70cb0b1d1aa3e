// tarvik-telemetry-decoder: the desktop program.
//
//   tarvik-telemetry-decoder [CAPTURE...]
//
// The captures named on the command line (a file manager passes the .kss files the user opened)
// are read as one Open selection once the window is shown.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>

#include <memory>

#include "app/info_window.h"
#include "app/shell.h"
#include "app/start_up.h"
#include "outputs/file_writer.h"
#include "views/main_window.h"

namespace {

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription("Decodes the telemetry in KISS capture files (.kss) of the satellite's downlink.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("CAPTURE", "KISS capture files to read at start-up, as one Open selection",
                               "[CAPTURE...]");
}

void NameApplication() {
  QCoreApplication::setApplicationName("tarvik-telemetry-decoder");
  QCoreApplication::setApplicationVersion(TARVIK_VERSION);
  QGuiApplication::setDesktopFileName(TARVIK_DESKTOP_ID);
}

}  // namespace

int main(int argc, char** argv) {
  tarvik::IgnoreFileSizeLimitSignal();

  // --help and --version need no window, so they work over SSH too.
  if (tarvik::AsksForTextOnly(argc, argv)) {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName("tarvik-telemetry-decoder");
    QCoreApplication::setApplicationVersion(TARVIK_VERSION);
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.process(core);  // prints and exits
    return 0;
  }
  // Without a display Qt would abort with a core dump; say what to do instead.
  if (!tarvik::DisplayChosen(argc, argv, [](const char* name) { return std::getenv(name); })) {
    std::fprintf(stderr, "%s\n", tarvik::kNoDisplayMessage);
    return 1;
  }

  QApplication app(argc, argv);
  NameApplication();
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  parser.process(app);

  // The panel is laid out to the pixel; Fusion draws it the same on every desktop.
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);

  tarvik::MainWindow window;
  window.setWindowIcon(QIcon(tarvik::InfoWindow::DrawIcon()));
  tarvik::Shell shell(window);
  const QString programFolder = QCoreApplication::applicationDirPath();
  shell.LoadStep(programFolder, tarvik::IsBuildTree(programFolder));
  // Recent selections and the limits file are kept between runs.
  window.UseSettings(tarvik::OpenKeptSettings());
  window.show();

  QStringList captures;
  for (const QString& path : parser.positionalArguments()) captures << QFileInfo(path).absoluteFilePath();
  if (!captures.isEmpty()) {
    // Once the event loop runs, so that the window is on the screen while the files are read.
    QTimer::singleShot(0, &window, [&window, captures] { window.OpenCaptureFiles(captures); });
  }
  return app.exec();
}
