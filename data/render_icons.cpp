// tarvik-render-icons FOLDER SIZE...: writes the program's icon, as the window draws it, to
// FOLDER/SIZE.png for each SIZE (the hicolor theme's PNG icons of the installed program).
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include "app/info_window.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: tarvik-render-icons FOLDER SIZE...\n");
    return 2;
  }
  const QDir folder(args[1]);
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "error: %s could not be created\n", qPrintable(args[1]));
    return 1;
  }
  for (qsizetype i = 2; i < args.size(); ++i) {
    bool ok = false;
    const int size = args[i].toInt(&ok);
    const QString path = folder.filePath(args[i] + ".png");
    if (!ok || size < 1) {
      std::fprintf(stderr, "error: %s is not a size in pixels\n", qPrintable(args[i]));
      return 2;
    }
    if (!tarvik::InfoWindow::DrawIcon(size).save(path, "PNG")) {
      std::fprintf(stderr, "error: %s could not be written\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
