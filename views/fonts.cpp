/*
 * Builds the window's fonts from ordered family lists, so Qt uses the first installed face and
 * falls back on the style hint when none is installed.
 */
#include "views/fonts.h"

#include <QStringList>

namespace tarvik {

namespace {
QFont Font(const QStringList& families, int pixelSize, QFont::StyleHint hint) {
  QFont f;
  f.setFamilies(families);
  f.setStyleHint(hint);
  // A pixel size keeps text the same number of pixels whatever the screen's dpi.
  f.setPixelSize(pixelSize);
  return f;
}
}  // namespace

QFont SansSerifFont(int pixelSize, bool bold) {
  QFont f =
      Font({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"}, pixelSize, QFont::SansSerif);
  f.setBold(bold);
  return f;
}

QFont ArialFont(int pixelSize) {
  return Font({"Arial", "Liberation Sans", "DejaVu Sans"}, pixelSize, QFont::SansSerif);
}

QFont ConsolasFont(int pixelSize) {
  QFont f = Font({"Consolas", "DejaVu Sans Mono", "Liberation Mono"}, pixelSize, QFont::Monospace);
  f.setFixedPitch(true);
  return f;
}

}  // namespace tarvik
