// What the window tests of the mission archive share: the frames of a pass as the satellite
// sent them, a station's capture of them, and a window whose archive dialogs the test answers.
#pragma once

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.h"
#include "archive/archive.h"
#include "archive/capture_add.h"
#include "decode/capture_reader.h"
#include "decode/parameters.h"
#include "decode/telemetry_store.h"
#include "tests/support/kiss_server.h"
#include "tests/support/temp_dir.h"
#include "tools/capture_generator.h"
#include "views/archive_commands.h"
#include "views/main_window.h"
#include "views/mission_chart.h"
#include "views/mission_view.h"
#include "views/path_text.h"

namespace tarvik::test {

constexpr std::int64_t kPass1 = 1772360100;                       // 2026-03-01 10:15:00
constexpr std::int64_t kPass2 = kPass1 + std::int64_t{6} * 3600;  // 16:15:00 the same day

/// One telemetry frame as the satellite sent it.
struct SentFrame {
  std::int64_t time;
  std::vector<std::uint8_t> bytes;
};

/// `count` frames of every kind in turn, one burst of the four kinds every `spacing` seconds
/// from `start`.
inline std::vector<SentFrame> PassFrames(std::int64_t start, int count, std::uint32_t seed, int spacing = 5) {
  std::vector<SentFrame> frames;
  std::uint32_t rng = seed;
  for (int n = 0; n < count * kFrameTypeCount; ++n) {
    const auto type = static_cast<FrameType>(n % kFrameTypeCount);
    const std::int64_t t = start + std::int64_t{n / kFrameTypeCount} * spacing;
    frames.push_back({t, gen::BuildTelemetryFrame(type, gen::PlausibleValues(type, n / kFrameTypeCount, t, rng))});
  }
  return frames;
}

/// The capture of a station that received `frames` `offset` seconds late, missing every
/// `skip`-th frame (0: none).
inline std::vector<std::uint8_t> CaptureOf(const std::vector<SentFrame>& frames, int offset = 0, int skip = 0) {
  std::vector<std::uint8_t> out{0xC0};
  std::int64_t stamped = -1;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (skip > 0 && i % static_cast<std::size_t>(skip) == static_cast<std::size_t>(skip - 1)) continue;
    const std::int64_t t = frames[i].time + offset;
    if (t != stamped) gen::AppendKissFrame(out, gen::BuildTimestampFrame(gen::TimestampText(t)));
    stamped = t;
    gen::AppendKissFrame(out, frames[i].bytes);
  }
  return out;
}

inline void WriteBytes(const QString& path, const std::vector<std::uint8_t>& bytes) {
  test::WriteFileBytes(PathBytes(path), std::string(bytes.begin(), bytes.end()));
}

/// Adds captures to the archive at `archive` with the engine itself, one station each.
inline void AddWithEngine(const QString& archive, const std::vector<std::pair<std::string, QString>>& captures) {
  std::unique_ptr<Archive> a = OpenArchive(PathBytes(archive), ArchiveMode::Write);
  auto store = std::make_unique<TelemetryStore>();
  CaptureReader reader(*store);
  for (const auto& [station, path] : captures)
    QVERIFY(AddCaptureFile(*a, reader, PathBytes(path), PathBytes(path), {station, kDefaultMergeWindow}).archived);
}

/// A KISS server's session that sends `stream` in pieces of `piece` bytes, `pause` apart, and
/// holds the link open.
inline KissServer::Session LiveStream(const std::vector<std::uint8_t>& stream, std::size_t piece,
                                      std::chrono::milliseconds pause) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = piece; i < stream.size(); i += piece) cuts.push_back(i);
  return {stream, cuts, pause, KissServer::Session::End::HoldOpen};
}

/// The bytes of the frames archived at `archive` from `from` to `to`, in time order.
inline std::vector<std::vector<std::uint8_t>> ArchivedBytes(const std::string& archive, std::int64_t from,
                                                            std::int64_t to) {
  std::unique_ptr<Archive> a = OpenArchive(archive, ArchiveMode::Read);
  FrameQuery q;
  q.range = TimeRange{from, to};
  std::vector<std::vector<std::uint8_t>> archived;
  a->ForEachFrame(q, [&](const ArchivedFrame& f) { archived.emplace_back(f.bytes.begin(), f.bytes.end()); });
  return archived;
}

/// A window with its menus and kept settings in a folder of its own, the archive dialogs
/// answered by the test.
struct Desk {
  QTemporaryDir dir;
  MainWindow window;
  Shell shell{window};
  ArchiveCommands* commands = nullptr;
  PresetArchiveUi* ui = nullptr;

  Desk() {
    window.UseSettings(std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat));
    commands = window.findChild<ArchiveCommands*>();
    auto preset = std::make_unique<PresetArchiveUi>();
    ui = preset.get();
    commands->setUi(std::move(preset));
  }
  QString At(const QString& name) const { return dir.filePath(name); }
  MissionView* view() const { return commands->missionView(); }
  MissionChart* chart() const { return commands->missionView()->chart(); }
};

/// Two passes: the first received by gs-a whole and by gs-b a second later, missing every tenth
/// frame; the second by gs-a alone. Captures a1.kss, b1.kss, a2.kss and the archive `archive`
/// (mission.db when none is given).
inline void TwoPasses(Desk& d, const QString& archive = {}) {
  const auto pass1 = PassFrames(kPass1, 30, 11);
  WriteBytes(d.At("a1.kss"), CaptureOf(pass1));
  WriteBytes(d.At("b1.kss"), CaptureOf(pass1, 1, 10));
  WriteBytes(d.At("a2.kss"), CaptureOf(PassFrames(kPass2, 20, 12)));
  AddWithEngine(archive.isEmpty() ? d.At("mission.db") : archive,
                {{"gs-a", d.At("a1.kss")}, {"gs-b", d.At("b1.kss")}, {"gs-a", d.At("a2.kss")}});
}

}  // namespace tarvik::test
