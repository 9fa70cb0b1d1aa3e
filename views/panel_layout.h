// Where each of the 156 parameter slots stands in the parameter panel: its tab, row and column,
// and the few slots whose unit label or shape differ from the grid. The panel is built by one
// loop over kPanelLayout; the parameter table (decode/parameters.h) holds everything else about
// a parameter.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "decode/parameters.h"
#include "views/twips.h"

namespace tarvik {

/// The four slot tabs of the panel, in their order; the debug tab follows them.
struct SlotTab {
  std::string_view label;
  std::string_view objectName;
};
inline constexpr std::array<SlotTab, 4> kSlotTabs{{
    {"EPS Type 0", "TabEpsType0"},
    {"EPS Type 1", "TabEpsType1"},
    {"Camera", "TabCamera"},
    {"ADCS", "TabAdcs"},
}};
inline constexpr int kEpsType0 = 0, kEpsType1 = 1, kCamera = 2, kAdcs = 3;
/// A slot on no tab: it exists and is filled, but is never shown.
inline constexpr int kNoTab = -1;

// The grid of a slot tab, in twips from the tab control's top-left corner: three columns, a row
// every 240 twips from y = 480.
inline constexpr std::array<int, 3> kSelectorX{120, 3600, 7080};
inline constexpr int kBoxOffset = 2040;   ///< from the selector's x to the value box's
inline constexpr int kUnitOffset = 2880;  ///< from the selector's x to the unit label's
inline constexpr int kSelectorHeight = 255, kBoxHeight = 285, kUnitHeight = 255;
constexpr int RowY(int row) { return 480 + 240 * row; }  // row from 0

/// Widths of a slot's selector and value box, and how far it lies below its grid row.
struct SlotShape {
  int selectorWidth;
  int boxWidth;
  int belowRow;
};
inline constexpr SlotShape kGridSlot{1935, 735, 0};
/// The time stamps of "EPS Type 0": a narrower selector, a wider box, half a row lower.
inline constexpr SlotShape kTimeStamp{1575, 1335, 120};

inline constexpr int kUnitWidth = 375;
inline constexpr int kWideUnit = 495;
inline constexpr int kNoUnit = 0;            ///< the slot shows no unit label
inline constexpr int kUnitMovedLeft = -120;  ///< a wide unit label that keeps the right edge of the panel

struct SlotPlacement {
  int parameter;
  int tab;  ///< index into kSlotTabs, or kNoTab
  int row;  ///< from 0
  int column;
  int unitWidth = kUnitWidth;  ///< kNoUnit: no unit label shown
  int unitShift = 0;           ///< twips the unit label lies right (negative: left) of its column's place
  SlotShape shape = kGridSlot;

  constexpr int x() const { return kSelectorX[static_cast<std::size_t>(column)]; }
  constexpr int y() const { return RowY(row) + shape.belowRow; }
  constexpr TwipBox selector() const { return {x(), y(), shape.selectorWidth, kSelectorHeight}; }
  constexpr TwipBox valueBox() const { return {x() + kBoxOffset, y(), shape.boxWidth, kBoxHeight}; }
  /// The unit label's place; a slot without a unit label keeps a hidden one at its column's place.
  constexpr TwipBox unitLabel() const {
    return {x() + kUnitOffset + unitShift, y(), unitWidth == kNoUnit ? kUnitWidth : unitWidth, kUnitHeight};
  }
  constexpr bool showsUnitLabel() const { return unitWidth != kNoUnit; }
};

// clang-format off
/// Every parameter's slot, tab by tab, row by row, left to right.
inline constexpr std::array<SlotPlacement, kParameterCount> kPanelLayout{{
    // "EPS Type 0"
    {0, kEpsType0, 0, 0}, {1, kEpsType0, 0, 1}, {2, kEpsType0, 0, 2},
    {5, kEpsType0, 1, 0}, {4, kEpsType0, 1, 1}, {3, kEpsType0, 1, 2},
    {8, kEpsType0, 2, 0}, {7, kEpsType0, 2, 1}, {6, kEpsType0, 2, 2},
    {9, kEpsType0, 3, 0}, {10, kEpsType0, 3, 1}, {11, kEpsType0, 3, 2},
    {12, kEpsType0, 4, 0, kWideUnit}, {13, kEpsType0, 4, 1, kWideUnit}, {14, kEpsType0, 4, 2},
    {15, kEpsType0, 5, 0}, {16, kEpsType0, 5, 1}, {17, kEpsType0, 5, 2},
    {18, kEpsType0, 6, 0}, {19, kEpsType0, 6, 1}, {20, kEpsType0, 6, 2},
    {21, kEpsType0, 7, 0}, {22, kEpsType0, 7, 1}, {23, kEpsType0, 7, 2},
    {24, kEpsType0, 8, 0}, {25, kEpsType0, 8, 1}, {26, kEpsType0, 8, 2},
    {27, kEpsType0, 9, 0}, {28, kEpsType0, 9, 1}, {29, kEpsType0, 9, 2},
    {30, kEpsType0, 10, 0}, {31, kEpsType0, 10, 1}, {32, kEpsType0, 10, 2},
    {33, kEpsType0, 11, 0}, {34, kEpsType0, 11, 1}, {35, kEpsType0, 11, 2},
    // the three time stamps, below the grid in the left column
    {36, kEpsType0, 13, 0, kNoUnit, 0, kTimeStamp}, {37, kEpsType0, 14, 0, kNoUnit, 0, kTimeStamp},
    {38, kEpsType0, 15, 0, kNoUnit, 0, kTimeStamp},
    // "EPS Type 1"
    {72, kEpsType1, 0, 0}, {73, kEpsType1, 0, 1}, {74, kEpsType1, 0, 2},
    {69, kEpsType1, 1, 0}, {70, kEpsType1, 1, 1}, {71, kEpsType1, 1, 2},
    {66, kEpsType1, 2, 0}, {67, kEpsType1, 2, 1}, {68, kEpsType1, 2, 2},
    {65, kEpsType1, 3, 0}, {64, kEpsType1, 3, 1}, {63, kEpsType1, 3, 2},
    {62, kEpsType1, 4, 0, kWideUnit}, {61, kEpsType1, 4, 1, kWideUnit}, {60, kEpsType1, 4, 2},
    {59, kEpsType1, 5, 0}, {58, kEpsType1, 5, 1}, {57, kEpsType1, 5, 2},
    {56, kEpsType1, 6, 0}, {55, kEpsType1, 6, 1}, {54, kEpsType1, 6, 2},
    {53, kEpsType1, 7, 0}, {52, kEpsType1, 7, 1}, {51, kEpsType1, 7, 2},
    {50, kEpsType1, 8, 0}, {49, kEpsType1, 8, 1}, {48, kEpsType1, 8, 2},
    {47, kEpsType1, 9, 0}, {46, kEpsType1, 9, 1}, {45, kEpsType1, 9, 2},
    {44, kEpsType1, 10, 0}, {43, kEpsType1, 10, 1}, {42, kEpsType1, 10, 2},
    {41, kEpsType1, 11, 0}, {40, kEpsType1, 11, 1}, {39, kEpsType1, 11, 2},
    {86, kEpsType1, 12, 0}, {85, kEpsType1, 12, 1}, {84, kEpsType1, 12, 2},
    {83, kEpsType1, 13, 0}, {82, kEpsType1, 13, 1}, {81, kEpsType1, 13, 2},
    {80, kEpsType1, 14, 0}, {79, kEpsType1, 14, 1}, {78, kEpsType1, 14, 2},
    {77, kEpsType1, 15, 0}, {76, kEpsType1, 15, 1}, {75, kEpsType1, 15, 2},
    // "Camera"
    {102, kCamera, 0, 0}, {103, kCamera, 0, 1}, {99, kCamera, 0, 2},
    {101, kCamera, 1, 0}, {100, kCamera, 1, 1}, {96, kCamera, 1, 2},
    {98, kCamera, 2, 0, kWideUnit}, {97, kCamera, 2, 1, kWideUnit}, {93, kCamera, 2, 2},
    {95, kCamera, 3, 0}, {94, kCamera, 3, 1}, {90, kCamera, 3, 2},
    {92, kCamera, 4, 0}, {91, kCamera, 4, 1}, {87, kCamera, 4, 2},
    {89, kCamera, 5, 0}, {88, kCamera, 5, 1},
    // "ADCS"
    {144, kAdcs, 0, 0, kWideUnit}, {145, kAdcs, 0, 1, kWideUnit}, {146, kAdcs, 0, 2},
    {141, kAdcs, 1, 0}, {142, kAdcs, 1, 1}, {143, kAdcs, 1, 2},
    {138, kAdcs, 2, 0}, {139, kAdcs, 2, 1}, {140, kAdcs, 2, 2},
    {137, kAdcs, 3, 0}, {136, kAdcs, 3, 1}, {135, kAdcs, 3, 2},
    {134, kAdcs, 4, 0, kWideUnit}, {133, kAdcs, 4, 1, kWideUnit}, {132, kAdcs, 4, 2},
    {131, kAdcs, 5, 0}, {130, kAdcs, 5, 1}, {129, kAdcs, 5, 2},
    {128, kAdcs, 6, 0, kWideUnit}, {127, kAdcs, 6, 1, kWideUnit}, {126, kAdcs, 6, 2, kWideUnit, kUnitMovedLeft},
    {125, kAdcs, 7, 0}, {124, kAdcs, 7, 1}, {123, kAdcs, 7, 2},
    {122, kAdcs, 8, 0}, {121, kAdcs, 8, 1}, {120, kAdcs, 8, 2},
    {119, kAdcs, 9, 0}, {118, kAdcs, 9, 1}, {117, kAdcs, 9, 2},
    {116, kAdcs, 10, 0}, {115, kAdcs, 10, 1}, {114, kAdcs, 10, 2},
    {113, kAdcs, 11, 0}, {112, kAdcs, 11, 1}, {111, kAdcs, 11, 2},
    {108, kAdcs, 12, 0}, {109, kAdcs, 12, 1}, {110, kAdcs, 12, 2},
    {105, kAdcs, 13, 0}, {106, kAdcs, 13, 1}, {107, kAdcs, 13, 2},
    {104, kAdcs, 14, 0}, {147, kAdcs, 14, 1}, {148, kAdcs, 14, 2},
    {149, kAdcs, 15, 0}, {150, kAdcs, 15, 1}, {151, kAdcs, 15, 2},
    {152, kAdcs, 16, 0}, {153, kAdcs, 16, 1}, {154, kAdcs, 16, 2},
    // on no tab: filled, read and reported, never shown
    {155, kNoTab, 0, 0},
}};
// clang-format on

namespace panel_layout_check {
constexpr bool EveryParameterIsPlacedOnce() {
  std::array<int, kParameterCount> seen{};
  for (const SlotPlacement& s : kPanelLayout) {
    if (s.parameter < 0 || s.parameter >= kParameterCount) return false;
    if (s.tab < kNoTab || s.tab >= static_cast<int>(kSlotTabs.size())) return false;
    if (s.column < 0 || s.column > 2) return false;
    ++seen[static_cast<std::size_t>(s.parameter)];
  }
  return std::ranges::all_of(seen, [](int n) { return n == 1; });
}
constexpr bool NoTwoSlotsShareACell() {
  for (std::size_t a = 0; a < kPanelLayout.size(); ++a)
    for (std::size_t b = a + 1; b < kPanelLayout.size(); ++b) {
      const SlotPlacement &p = kPanelLayout[a], &q = kPanelLayout[b];
      if (p.tab != kNoTab && p.tab == q.tab && p.y() == q.y() && p.column == q.column) return false;
    }
  return true;
}
}  // namespace panel_layout_check
static_assert(panel_layout_check::EveryParameterIsPlacedOnce(), "every parameter is placed exactly once");
static_assert(panel_layout_check::NoTwoSlotsShareACell(), "two slots in one cell");

}  // namespace tarvik
