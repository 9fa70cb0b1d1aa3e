// The recording of a live stream: timestamp frames put before telemetry frames when the stream
// brings none, the same recording whatever the pieces the bytes arrive in, and the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "decode/utc_time.h"
#include "outputs/capture_recorder.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/temp_dir.h"
#include "tools/capture_generator.h"

namespace tarvik {
namespace {

using test::Bytes;

constexpr std::int64_t kT0 = 1772360100;  // 2026-03-01 10:15:00 UTC

Bytes Telemetry(FrameType type, int n) {
  std::uint32_t rng = 7u + static_cast<std::uint32_t>(n);
  const gen::RawValues raw = gen::PlausibleValues(type, n, kT0, rng);
  // Header bytes FEND and FESC: the frame only has its length after unescaping.
  return gen::BuildTelemetryFrame(type, raw, {0xC0, 0xDB, 0x30, 0x40});
}

Bytes Kiss(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& f : frames) gen::AppendKissFrame(out, f);
  return out;
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> n;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Stamp(std::string_view text) {
  Bytes f(text.size() + 2, kFend);
  f[0] = 9;
  std::copy(text.begin(), text.end(), f.begin() + 1);
  return f;
}

/// One piece of the received stream and the Unix time it arrived at.
struct Arrival {
  Bytes bytes;
  std::int64_t time;
};

Bytes Record(CaptureRecorder& r, const std::vector<Arrival>& arrivals, bool finish = true) {
  Bytes out;
  for (const Arrival& a : arrivals) {
    const auto got = r.Receive(a.bytes, a.time);
    out.insert(out.end(), got.begin(), got.end());
  }
  if (finish) {
    const auto rest = r.Finish();
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

/// `bytes` cut before each position in `cuts`, all arriving at `time`.
std::vector<Arrival> Split(const Bytes& bytes, std::vector<std::size_t> cuts, std::int64_t time) {
  std::vector<Arrival> pieces;
  std::size_t from = 0;
  cuts.push_back(bytes.size());
  for (std::size_t at : cuts) {
    pieces.push_back(
        {Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(at)),
         time});
    from = at;
  }
  return pieces;
}

CaptureIntegrity Decode(CaptureReader& reader, std::span<const std::uint8_t> capture) {
  reader.BeginCapture("");
  reader.Feed(capture);
  return reader.EndCapture();
}

TEST(CaptureRecorderNames, UtcTimeOfTheStampAndTheFileName) {
  EXPECT_EQ(UtcText(kT0), "2026-03-01 10:15:00");
  EXPECT_EQ(UtcText(kT0 + 86399), "2026-03-02 10:14:59");
  EXPECT_EQ(RecordingFileName(kT0 + 5), "live-20260301-101505.kss");
  EXPECT_EQ(RecordingFileName(0), "live-19700101-000000.kss");
}

TEST(CaptureRecorder, StampsTelemetryFramesWhoseArrivalSecondIsNew) {
  const Bytes eps0 = Telemetry(FrameType::EpsType0, 1);
  const Bytes adcs = Telemetry(FrameType::Adcs, 1);
  const Bytes other = test::Hex("00 11 22 33 44 05 66");  // a frame of no kind: never stamped
  CaptureRecorder r;
  const Bytes got = Record(
      r,
      {{Kiss({other, eps0, adcs}), kT0}, {Kiss({adcs}), kT0}, {Kiss({other}), kT0 + 1}, {Kiss({eps0, adcs}), kT0 + 2}});
  const Bytes want = Cat(Cat(Cat(Cat(Kiss({other}), Stamp("2026-03-01 10:15:00")), Kiss({eps0, adcs, adcs, other})),
                             Stamp("2026-03-01 10:15:02")),
                         Kiss({eps0, adcs}));
  EXPECT_EQ(got, want);
  EXPECT_FALSE(r.streamHasTimestamps());
}

TEST(CaptureRecorder, TheSameRecordingWhateverTheCutsOfTheStream) {
  const Bytes stream =
      Cat(test::Hex("C0 C0"), Kiss({Telemetry(FrameType::Camera, 1), test::Hex("01 DB 41 DB"),
                                    Telemetry(FrameType::EpsType1, 2), Telemetry(FrameType::Camera, 3)}));
  CaptureRecorder whole;
  const Bytes want = Record(whole, {{stream, kT0}});
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    CaptureRecorder r;
    ASSERT_EQ(Record(r, Split(stream, {cut}, kT0)), want) << "cut at " << cut;
  }
  std::vector<std::size_t> everyByte;
  for (std::size_t at = 1; at < stream.size(); ++at) everyByte.push_back(at);
  CaptureRecorder single;
  EXPECT_EQ(Record(single, Split(stream, everyByte, kT0)), want);
}

TEST(CaptureRecorder, AStreamWithItsOwnTimestampsIsRecordedUnchanged) {
  const Bytes eps0 = Telemetry(FrameType::EpsType0, 1);
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t stampsPut;  // before the stream's own first timestamp frame
  };
  const Case cases[] = {
      {"timestamp first", Cat(Stamp("2026-03-01 09:00:00"), Kiss({eps0, eps0})), 0},
      {"telemetry before the first timestamp", Cat(Kiss({eps0}), Cat(Stamp("2026-03-01 09:00:00"), Kiss({eps0}))), 1},
      {"a timestamp frame too long for telemetry", Cat(Cat(Bytes{9}, Bytes(600, '7')), Cat(Bytes{kFend}, Kiss({eps0}))),
       0},
  };
  for (const Case& c : cases) {
    for (std::size_t cut : {std::size_t{1}, std::size_t{50}, std::size_t{200}, c.stream.size() - 1}) {
      CaptureRecorder r;
      const Bytes got = Record(r, Split(c.stream, {cut}, kT0 + 30));
      const std::size_t put = got.size() - c.stream.size();
      EXPECT_EQ(put, c.stampsPut * Stamp("2026-03-01 10:15:30").size()) << c.name << ", cut at " << cut;
      EXPECT_TRUE(r.streamHasTimestamps()) << c.name;
    }
  }
}

TEST(CaptureRecorder, HeldBytesOfAnOpenFrameComeOutAtTheEnd) {
  const Bytes eps0 = Telemetry(FrameType::EpsType0, 1);
  const Bytes escaped = Kiss({eps0});
  const Bytes cut(escaped.begin(), escaped.begin() + 40);  // the rest never arrives
  CaptureRecorder r;
  const Bytes got = Record(r, {{Cat(Kiss({eps0}), cut), kT0}});
  EXPECT_EQ(got, Cat(Cat(Stamp("2026-03-01 10:15:00"), Kiss({eps0})), cut));

  // Decoded, the open frame is trailing bytes, as in a capture file.
  TelemetryStore store;
  CaptureReader reader(store);
  const CaptureIntegrity integrity = Decode(reader, got);
  EXPECT_EQ(integrity.telemetryFrames, 1u);
  EXPECT_EQ(integrity.trailingBytes, cut.size());
}

TEST(CaptureRecorder, AnInterruptedLinkClosesTheFrameItCut) {
  const Bytes escaped = Kiss({Telemetry(FrameType::EpsType0, 1)});
  const Bytes cut(escaped.begin(), escaped.begin() + 40);
  for (bool ownStamps : {false, true}) {
    CaptureRecorder r;
    Bytes got = Record(r, {{Cat(ownStamps ? Stamp("x") : Bytes{}, cut), kT0}}, false);
    const auto closing = r.Interrupt();
    got.insert(got.end(), closing.begin(), closing.end());
    EXPECT_EQ(got, Cat(Cat(ownStamps ? Stamp("x") : Bytes{}, cut), Bytes{kFend})) << ownStamps;
    EXPECT_TRUE(r.Interrupt().empty()) << "nothing open: nothing to close";
  }
}

TEST(CaptureRecorder, TheRecordingDecodesToTheArrivalTimes) {
  std::vector<Arrival> arrivals;
  arrivals.reserve(6);
  for (int n = 0; n < 6; ++n)
    arrivals.push_back({Kiss({Telemetry(FrameType::EpsType0, n), Telemetry(FrameType::Adcs, n)}), kT0 + n / 2});
  CaptureRecorder r;
  const Bytes recording = Record(r, arrivals);
  auto store = std::make_unique<TelemetryStore>();
  store->ResetCounts();
  CaptureReader reader(*store);
  const CaptureIntegrity integrity = Decode(reader, recording);
  EXPECT_EQ(integrity.timestampFrames, 3u);
  ASSERT_EQ(store->RecordCount(FrameType::EpsType0), 6);
  ASSERT_EQ(store->RecordCount(FrameType::Adcs), 6);
  for (int p = 1; p <= 6; ++p) {
    EXPECT_EQ(store->RecordAt(FrameType::EpsType0, p)->rxTime.bytes(), UtcText(kT0 + (p - 1) / 2)) << p;
    EXPECT_EQ(store->RecordAt(FrameType::Adcs, p)->rxTime.bytes(), UtcText(kT0 + (p - 1) / 2)) << p;
  }
}

TEST(CaptureRecorderFile, WritesWhatItIsGivenAsItComes) {
  test::TempDir dir;
  CaptureRecorder r;
  ASSERT_TRUE(r.Open(dir / "live.kss", CaptureRecorder::Existing::Refuse)) << r.error();
  const Bytes a = test::Hex("C0 09 41 C0"), b = test::Hex("00 DB DC C0");
  ASSERT_TRUE(r.Write(a));
  // Already in the file, at its path, before the next write or the close.
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "live.kss"), std::string(a.begin(), a.end()));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"live.kss"});
  ASSERT_TRUE(r.Write(b));
  EXPECT_TRUE(r.Close());
  const Bytes both = Cat(a, b);
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "live.kss"), std::string(both.begin(), both.end()));
  EXPECT_EQ(r.bytesWritten(), 8u);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"live.kss"});
}

TEST(CaptureRecorderFile, SaysWhyItCannotWrite) {
  test::TempDir dir;
  CaptureRecorder missing;
  EXPECT_FALSE(missing.Open(dir / "no-such-folder/live.kss", CaptureRecorder::Existing::Refuse));
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_FALSE(missing.existingRefused());
  EXPECT_FALSE(missing.Write(test::Hex("C0")));

  CaptureRecorder full;
  ASSERT_TRUE(full.Open("/dev/full", CaptureRecorder::Existing::Refuse));
  EXPECT_FALSE(full.Write(test::Hex("C0 09 41 C0")));
  EXPECT_EQ(full.error(), "No space left on device");
  EXPECT_FALSE(full.Write(test::Hex("C0")));  // no more bytes after a failure
  EXPECT_FALSE(full.Close());
}

// What stands at the recording's path stays as it was until the first bytes exist to take its
// place: a refused connection, a session that brings nothing, never empty a capture.
TEST(CaptureRecorderFile, AnExistingFileStaysUntilTheFirstBytes) {
  const std::string old = "an earlier pass";
  const Bytes pass = test::Hex("C0 09 41 C0 00 DB DC C0");
  struct Case {
    const char* name;
    CaptureRecorder::Existing existing;
    bool link;   // the path is a link to the file
    bool bytes;  // bytes arrive
    bool opens;  // Open takes the path
    bool replaced;
  };
  const Case cases[] = {
      {"refused without leave", CaptureRecorder::Existing::Refuse, false, true, false, false},
      {"nothing arrives", CaptureRecorder::Existing::Replace, false, false, true, false},
      {"bytes arrive", CaptureRecorder::Existing::Replace, false, true, true, true},
      {"through a link, nothing arrives", CaptureRecorder::Existing::Replace, true, false, true, false},
      {"through a link, bytes arrive", CaptureRecorder::Existing::Replace, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::WriteFileBytes(dir / "keep.kss", old);
    if (c.link) std::filesystem::create_symlink("keep.kss", dir.path() / "link.kss");
    const std::string path = dir / (c.link ? "link.kss" : "keep.kss");
    CaptureRecorder r;
    ASSERT_EQ(r.Open(path, c.existing), c.opens) << r.error();
    EXPECT_EQ(r.existingRefused(), !c.opens);
    if (!c.opens) {
      EXPECT_EQ(r.error(), "File exists");
    }
    EXPECT_EQ(test::ReadFileBytes(dir / "keep.kss"), old) << "kept while nothing has arrived";
    if (c.bytes) r.Write(pass);
    EXPECT_EQ(r.Close(), c.opens);
    EXPECT_EQ(test::ReadFileBytes(dir / "keep.kss"), c.replaced ? std::string(pass.begin(), pass.end()) : old);
    if (c.link) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link.kss"));
    }
    for (const std::string& n : Names(dir.path())) EXPECT_FALSE(n.starts_with(".tarvik-")) << n;
  }
}

// A new path gets its recording even when nothing arrives, as an empty capture.
TEST(CaptureRecorderFile, ANewPathBecomesARecordingEvenWhenNothingArrives) {
  test::TempDir dir;
  CaptureRecorder r;
  ASSERT_TRUE(r.Open(dir / "new.kss", CaptureRecorder::Existing::Refuse));
  EXPECT_TRUE(Names(dir.path()).size() == 1 && Names(dir.path())[0].starts_with(".tarvik-"))
      << "nothing at the path itself before bytes exist";
  EXPECT_TRUE(r.Close());
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"new.kss"});
  EXPECT_EQ(test::ReadFileBytes(dir / "new.kss"), "");
}

// Two sessions within the same second never share a name: the second one, and a third, get
// "-2" and "-3", and whatever took a name first (a recording, a FIFO, a dangling link) stays.
TEST(CaptureRecorderFile, ANewRecordingNeverTakesAnExistingName) {
  test::TempDir dir;
  const Bytes first = test::Hex("C0 09 41 C0");
  CaptureRecorder a;
  ASSERT_TRUE(a.OpenNew(dir.path().string(), kT0)) << a.error();
  EXPECT_EQ(a.path(), dir / "live-20260301-101500.kss");
  EXPECT_EQ(test::ReadFileBytes(a.path()), "") << "made at once";
  ASSERT_TRUE(a.Write(first));
  ASSERT_TRUE(a.Close());

  CaptureRecorder b;
  ASSERT_TRUE(b.OpenNew(dir.path().string(), kT0));
  EXPECT_EQ(b.path(), dir / "live-20260301-101500-2.kss");
  ::mkfifo((dir / "live-20260301-101500-3.kss").c_str(), 0600);
  std::filesystem::create_symlink("elsewhere.kss", dir.path() / "live-20260301-101500-4.kss");
  CaptureRecorder c;
  ASSERT_TRUE(c.OpenNew(dir.path().string(), kT0));
  EXPECT_EQ(c.path(), dir / "live-20260301-101500-5.kss");
  EXPECT_TRUE(b.Close());
  EXPECT_TRUE(c.Close());
  EXPECT_EQ(test::ReadFileBytes(dir / "live-20260301-101500.kss"), std::string(first.begin(), first.end()));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.path() / "live-20260301-101500-3.kss"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere.kss"));

  CaptureRecorder nowhere;
  EXPECT_FALSE(nowhere.OpenNew(dir / "no-such-folder", kT0));
  EXPECT_EQ(nowhere.error(), "No such file or directory");
}

// The recording reaches the disk within a second of its bytes: a sync once the oldest unsynced
// byte is kSyncDelayMs old, checked at every write and by the caller while nothing arrives.
TEST(CaptureRecorderFile, EveryByteIsSyncedWithinASecond) {
  test::TempDir dir;
  std::int64_t now = 0;
  CaptureRecorder r;
  r.setClock([&now] { return now; });
  ASSERT_TRUE(r.Open(dir / "live.kss", CaptureRecorder::Existing::Refuse));
  const Bytes piece = test::Hex("C0 09 41 C0");
  struct Step {
    std::int64_t at;  // ms
    bool write;       // else the caller's check while nothing arrives
    std::size_t synced;
  };
  const Step steps[] = {
      {0, true, 4},       // the first bytes put the file in place, synced
      {100, true, 4},     // waits: the oldest unsynced byte is new
      {350, false, 4},    //
      {599, true, 4},     //
      {600, false, 12},   // 500 ms after the write at 100
      {700, true, 12},    //
      {1199, false, 12},  //
      {1200, false, 16},  //
      {5000, false, 16},  // nothing new: nothing to sync
  };
  for (const Step& s : steps) {
    now = s.at;
    if (s.write)
      ASSERT_TRUE(r.Write(piece));
    else
      ASSERT_TRUE(r.SyncIfDue());
    EXPECT_EQ(r.bytesSynced(), s.synced) << "at " << s.at << " ms";
  }
  static_assert(CaptureRecorder::kSyncDelayMs + CaptureRecorder::kSyncCheckMs <= 1000);
  now += 1;
  r.Write(piece);
  EXPECT_TRUE(r.Close());
  EXPECT_EQ(r.bytesSynced(), 20u) << "all at the end";
}

}  // namespace
}  // namespace tarvik
