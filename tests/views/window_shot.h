// The picture of a window for the picture tools (tarvik-window-shots, tarvik-feature-shots).
#pragma once

#include <cstdio>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QStyleFactory>
#include <QWidget>

namespace tarvik::test {

/// The tools draw in the Fusion style, the same on every desktop.
inline void UseFusionStyle() {
  if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
}

/// Saves the window as it stands on the screen (or as it draws itself where the screen gives
/// nothing) to `path` and says so; returns the picture.
inline QPixmap SaveWindowShot(QWidget* w, const QString& path) {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  QPixmap shot = w->screen()->grabWindow(w->winId());
  if (shot.isNull() || shot.width() < 10) shot = w->grab();
  if (!shot.save(path))
    std::fprintf(stderr, "cannot save %s\n", qPrintable(path));
  else
    std::printf("%s %dx%d\n", qPrintable(path), shot.width(), shot.height());
  return shot;
}

}  // namespace tarvik::test
