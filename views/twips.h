// Window layouts are given in twips: 1440 to the inch, 15 to a pixel at 96 dots per inch.
#pragma once

#include <QRect>

namespace tarvik {

inline constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips) { return twips / kTwipsPerPixel; }

/// A rectangle in twips.
struct TwipBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

/// The pixel rectangle of a rectangle given in twips.
inline QRect TwipRect(int x, int y, int width, int height) { return {Px(x), Px(y), Px(width), Px(height)}; }
inline QRect TwipRect(const TwipBox& b) { return TwipRect(b.x, b.y, b.width, b.height); }

}  // namespace tarvik
