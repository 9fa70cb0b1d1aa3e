// The figures of a capture: their keys and order, their names in words, and what counts as odd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode/capture_figures.h"

namespace tarvik {
namespace {

// Each counter gets its own value, so a swapped key or a value read from the wrong field would
// fail. Comparing whole vectors also pins the order and shows that exactly these seven figures
// come out, without readFailed or notStored.
TEST(CaptureFigures, KeysInTheOrderOfTheSummaryWithTheirValues) {
  CaptureIntegrity c;
  c.bytes = 10;
  c.telemetryFrames = 20;
  c.timestampFrames = 30;
  c.unclassifiedFrames = 40;
  c.oversizeFrames = 50;
  c.trailingBytes = 60;
  c.oddEscapes = 70;
  std::vector<std::string> keys;
  std::vector<std::size_t> values;
  for (const CaptureFigure& f : CaptureFigures(c)) {
    keys.emplace_back(f.key);
    values.push_back(f.value);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"bytes", "telemetry_frames", "timestamp_frames", "unclassified_frames",
                                            "oversize_frames", "trailing_bytes", "odd_escapes"}));
  EXPECT_EQ(values, (std::vector<std::size_t>{10, 20, 30, 40, 50, 60, 70}));
}

// With a count of 1 the name is singular ("1 byte"), while with 0 or 2 it is plural. FigureName
// spells a key in words, with spaces where the key has underscores.
TEST(CaptureFigures, NamesInWords) {
  const struct {
    const char* key;
    std::size_t count;
    const char* text;
  } cases[] = {
      {"telemetry_frames", 0, "0 telemetry frames"},
      {"telemetry_frames", 1, "1 telemetry frame"},
      {"trailing_bytes", 2, "2 trailing bytes"},
      {"odd_escapes", 1, "1 odd escape"},
      {"bytes", 1, "1 byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(FigureCountText(c.key, c.count), c.text);
  EXPECT_EQ(FigureName("unclassified_frames"), "unclassified frames");
}

// A default capture is not odd, and nonzero bytes, telemetry or timestamp counts alone keep it
// that way. A failed read, any other counter or a nonzero notStored entry makes it odd.
TEST(CaptureFigures, WhatCountsAsOdd) {
  const struct {
    const char* name;
    void (*change)(CaptureIntegrity&);
    bool odd;
  } cases[] = {
      {"clean", [](CaptureIntegrity&) {}, false},
      {"telemetry and timestamps only",
       [](CaptureIntegrity& c) {
         c.bytes = 500;
         c.telemetryFrames = 3;
         c.timestampFrames = 2;
       },
       false},
      {"read error", [](CaptureIntegrity& c) { c.readFailed = true; }, true},
      {"unclassified", [](CaptureIntegrity& c) { c.unclassifiedFrames = 1; }, true},
      {"oversize", [](CaptureIntegrity& c) { c.oversizeFrames = 1; }, true},
      {"trailing", [](CaptureIntegrity& c) { c.trailingBytes = 1; }, true},
      {"odd escape", [](CaptureIntegrity& c) { c.oddEscapes = 1; }, true},
      {"not stored", [](CaptureIntegrity& c) { c.notStored[3] = 1; }, true},
  };
  for (const auto& c : cases) {
    CaptureIntegrity capture;
    // Every case changes a fresh default capture, so each field is checked for oddness on its own.
    c.change(capture);
    EXPECT_EQ(HasOddities(capture), c.odd) << c.name;
  }
}

}  // namespace
}  // namespace tarvik
