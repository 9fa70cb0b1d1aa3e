// A live stream delivered as one capture: the recording and the tables get the same frames in
// whatever pieces they arrive, the frame limit ends both after the last frame counted, a lost
// link closes the frame it cut, and the server's address as messages show it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/capture_reader.h"
#include "decode/kiss.h"
#include "decode/telemetry_store.h"
#include "outputs/live_stream.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/temp_dir.h"
#include "tools/capture_generator.h"

namespace tarvik {
namespace {

using test::Bytes;

constexpr std::int64_t kT0 = 1772360100;  // 2026-03-01 10:15:00 UTC

/// `count` telemetry frames of the four kinds in turn, each led by a timestamp frame.
Bytes Stream(int count) {
  Bytes out;
  std::uint32_t rng = 3;
  for (int n = 0; n < count; ++n) {
    const Bytes stamp = {9,   '2', '0', '2', '6', '-', '0', '3', '-', '0',
                         '1', ' ', '1', '0', ':', '1', '5', ':', '0', '0'};
    gen::AppendKissFrame(out, stamp);
    const auto type = static_cast<FrameType>(n % 4);
    gen::AppendKissFrame(out, gen::BuildTelemetryFrame(type, gen::PlausibleValues(type, n, kT0, rng)));
  }
  return out;
}

struct Delivered {
  CaptureIntegrity integrity;
  std::string recording;
};

/// The stream handed over in pieces of `piece` bytes, with a frame limit, into a recording.
Delivered Deliver(const Bytes& stream, std::size_t piece, std::size_t limit, const std::string& path) {
  auto store = std::make_unique<TelemetryStore>();
  store->ResetCounts();
  CaptureReader reader(*store);
  LiveStream live(reader, limit);
  EXPECT_TRUE(live.recorder().Open(path, CaptureRecorder::Existing::Replace));
  live.Begin(path);
  for (std::size_t at = 0; at < stream.size() && !live.done(); at += piece)
    live.Receive({stream.data() + at, std::min(piece, stream.size() - at)}, kT0);
  live.End();
  Delivered d{live.Finish(), {}};
  EXPECT_FALSE(live.recorder().failed()) << live.recorder().error();
  d.recording = test::ReadFileBytes(path);
  return d;
}

TEST(LiveStream, TheFrameLimitEndsTheTablesAndTheRecordingAfterTheLastFrameCounted) {
  const test::TempDir dir;
  const Bytes stream = Stream(12);
  const std::string whole(stream.begin(), stream.end());
  struct Case {
    std::size_t limit;
    std::size_t telemetry;
  };
  for (const Case c : {Case{0, 12}, Case{1, 1}, Case{5, 5}, Case{12, 12}, Case{40, 12}}) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{300}, stream.size()}) {
      SCOPED_TRACE("limit " + std::to_string(c.limit) + ", pieces of " + std::to_string(piece));
      const Delivered d = Deliver(stream, piece, c.limit, (dir.path() / "r.kss").string());
      EXPECT_EQ(d.integrity.telemetryFrames, c.telemetry);
      EXPECT_EQ(d.integrity.timestampFrames, c.telemetry);
      EXPECT_EQ(d.integrity.trailingBytes, 0u);
      // The recording is the stream up to the FEND that closes the last frame counted.
      ASSERT_FALSE(d.recording.empty());
      EXPECT_EQ(static_cast<std::uint8_t>(d.recording.back()), kFend);
      EXPECT_EQ(d.recording, whole.substr(0, d.recording.size()));
      auto again = std::make_unique<TelemetryStore>();
      again->ResetCounts();
      CaptureReader reread(*again);
      EXPECT_EQ(reread.DecodeCaptureFile((dir.path() / "r.kss").string()).telemetryFrames, c.telemetry);
    }
  }
}

TEST(LiveStream, ALostLinkClosesTheFrameItCutAndTheEndKeepsAnOpenOne) {
  const test::TempDir dir;
  const std::string path = (dir.path() / "r.kss").string();
  const Bytes stream = Stream(2);
  auto store = std::make_unique<TelemetryStore>();
  store->ResetCounts();
  CaptureReader reader(*store);
  LiveStream live(reader);
  ASSERT_TRUE(live.recorder().Open(path, CaptureRecorder::Existing::Replace));
  live.Begin(path);
  // Half of the last frame, then the link is lost; a whole stream on the next link; then half
  // a frame that the end leaves open.
  live.Receive({stream.data(), stream.size() - 10}, kT0);
  live.Interrupt();
  live.Receive(stream, kT0);
  live.Receive({stream.data(), 30}, kT0);
  live.End();
  const CaptureIntegrity r = live.Finish();
  EXPECT_EQ(r.telemetryFrames, 1u + 2u);
  EXPECT_EQ(r.unclassifiedFrames, 1u);  // the frame the link cut
  std::size_t open = 30;                // the bytes of the 30 after their last FEND
  while (open > 0 && stream[open - 1] != kFend) --open;
  EXPECT_EQ(r.trailingBytes, 30u - open);
  EXPECT_EQ(r.path, path);
  EXPECT_EQ(test::ReadFileBytes(path).size(), 2 * stream.size() - 10 + 1 + 30);
}

TEST(LiveStream, ServerAddressesAsMessagesShowThem) {
  struct Case {
    std::string host, port, text;
  };
  for (const Case& c :
       {Case{"127.0.0.1", "8001", "127.0.0.1:8001"}, Case{"station.local", "8100", "station.local:8100"},
        Case{"::1", "8001", "[::1]:8001"}, Case{"fe80::1%eth0", "1", "[fe80::1%eth0]:1"}})
    EXPECT_EQ(HostPortText(c.host, c.port), c.text);
}

}  // namespace
}  // namespace tarvik
