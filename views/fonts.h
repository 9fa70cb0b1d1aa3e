// The window's fonts: the Windows faces the layout was drawn with, then close faces that a
// Linux system has (installed with fonts-dejavu-core and fonts-liberation2).
#pragma once

#include <QFont>

namespace tarvik {

/// "MS Sans Serif" at `pixelSize` (8.25 pt is 11 px, 9.75 pt 13 px, 13.5 pt 18 px at 96 dpi).
QFont SansSerifFont(int pixelSize, bool bold = false);
/// "Arial" at `pixelSize`.
QFont ArialFont(int pixelSize);
/// "Consolas" (fixed pitch) at `pixelSize`.
QFont ConsolasFont(int pixelSize);

}  // namespace tarvik
