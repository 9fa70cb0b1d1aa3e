// tarvik-mkmission: writes the captures of a generated mission: passes over many days, each
// received by one of two ground stations or by both. A pass received by both reaches the
// second station with its clock off by up to two seconds (and in milliseconds timestamp
// frames), and each of the two misses some frames the other one has, so that every frame the
// satellite sent is received at least once. One capture per station and pass:
// DIR/gs-a/YYYYMMDD-hhmmss.kss, DIR/gs-b/YYYYMMDD-hhmmss.kss.
#include <CLI/CLI.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "decode/kiss.h"
#include "decode/parameters.h"
#include "outputs/file_writer.h"
#include "tools/capture_generator.h"

namespace {

using namespace tarvik;

struct MissionOptions {
  std::string dir;
  std::int64_t frames = 1000000;
  int days = 365;
  int passesPerDay = 6;
  std::uint32_t seed = 1;
  std::int64_t start = 1767225600;  // 2026-01-01 00:00:00 UTC
  int secondsPerBurst = 5;
  int missPercent = 5;  // of the frames of a pass received by both, missed by each station
};

std::uint32_t Next(std::uint32_t& s) {  // xorshift32
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

std::string FileName(std::int64_t t) {
  std::string text = gen::TimestampText(t);  // YYYY-MM-DD hh:mm:ss
  std::string name;
  for (char c : text) {
    if (c == ' ') name += '-';
    if (c >= '0' && c <= '9') name += c;
  }
  return name + ".kss";
}

int Run(int argc, char** argv) {
  IgnoreFileSizeLimitSignal();
  MissionOptions o;
  CLI::App app{"Writes the captures of a generated mission of two ground stations, one capture per station and pass"};
  app.add_option("-o,--output", o.dir, "the folder of the captures (gs-a/ and gs-b/ inside)")->required();
  app.add_option("--frames", o.frames, "telemetry frames the satellite sends over the mission (default 1000000)");
  app.add_option("--days", o.days, "days of the mission (default 365)")->check(CLI::Range(1, 100000));
  app.add_option("--passes-per-day", o.passesPerDay, "passes a day (default 6)")->check(CLI::Range(1, 24));
  app.add_option("--seed", o.seed, "random seed");
  app.add_option("--start", o.start, "Unix time of the first day (default 2026-01-01)");
  app.add_option("--miss-percent", o.missPercent, "frames each station misses of a pass both receive (default 5)")
      ->check(CLI::Range(0, 50));
  CLI11_PARSE(app, argc, argv);

  const std::array<std::string, 2> stations{"gs-a", "gs-b"};
  for (const std::string& s : stations) std::filesystem::create_directories(std::filesystem::path(o.dir) / s);
  std::uint32_t rng = o.seed ? o.seed : 1;
  const std::int64_t passes = std::int64_t{o.days} * o.passesPerDay;
  const std::int64_t spacing = 86400 / o.passesPerDay;
  std::int64_t sent = 0, received = 0, bytes = 0, captures = 0, both = 0;
  std::uint8_t sequence = 0;
  for (std::int64_t p = 0; p < passes; ++p) {
    const std::int64_t frames = o.frames / passes + (p < o.frames % passes ? 1 : 0);
    const std::int64_t start = o.start + p * spacing + static_cast<std::int64_t>(Next(rng) % (spacing / 2));
    const unsigned who = Next(rng) % 3;  // 0: both, 1: gs-a, 2: gs-b
    const bool dual = who == 0;
    both += dual;
    // The second station's clock is off by up to two seconds either way.
    const std::int64_t offsetMs = static_cast<std::int64_t>(Next(rng) % 4001) - 2000;
    std::array<std::vector<std::uint8_t>, 2> capture;
    for (auto& c : capture) c.push_back(kFend);
    std::array<std::int64_t, 2> lastBurst{-1, -1};
    std::array<int, kFrameTypeCount> made{};
    for (std::int64_t i = 0; i < frames; ++i) {
      const auto type = static_cast<FrameType>(i % kFrameTypeCount);
      const std::int64_t burst = i / kFrameTypeCount;
      const std::int64_t t = start + burst * o.secondsPerBurst;
      int& m = made[static_cast<std::size_t>(type)];
      const gen::RawValues raw = gen::PlausibleValues(type, m++, t, rng);
      const std::array<std::uint8_t, 4> header{sequence++, 0xDB, 0xC0,
                                               static_cast<std::uint8_t>(0x40 + static_cast<int>(type))};
      const std::vector<std::uint8_t> frame = gen::BuildTelemetryFrame(type, raw, header);
      std::array<bool, 2> gets{who != 2, who != 1};
      if (dual) {
        const unsigned u = Next(rng) % 100;
        if (u < static_cast<unsigned>(o.missPercent))
          gets[0] = false;
        else if (u < static_cast<unsigned>(2 * o.missPercent))
          gets[1] = false;
      }
      for (std::size_t s = 0; s < 2; ++s) {
        if (!gets[s]) continue;
        if (lastBurst[s] != burst) {
          lastBurst[s] = burst;
          gen::AppendKissFrame(capture[s], s == 0 ? gen::BuildTimestampFrame(gen::TimestampText(t))
                                                  : gen::BuildMillisecondTimestampFrame(
                                                        static_cast<std::uint64_t>(t * 1000 + offsetMs)));
        }
        gen::AppendKissFrame(capture[s], frame);
        ++received;
      }
      ++sent;
    }
    for (std::size_t s = 0; s < 2; ++s) {
      if (lastBurst[s] < 0) continue;
      const std::string path = (std::filesystem::path(o.dir) / stations[s] / FileName(start)).string();
      if (auto err = WriteWholeFile(path, {reinterpret_cast<const char*>(capture[s].data()), capture[s].size()})) {
        std::fprintf(stderr, "error: %s\n", WriteFailedText(path, *err).c_str());
        return 1;
      }
      bytes += static_cast<std::int64_t>(capture[s].size());
      ++captures;
    }
  }
  std::printf(
      "%lld passes (%lld received by both stations), %lld telemetry frames sent, %lld received, "
      "%lld captures, %lld bytes\n",
      static_cast<long long>(passes), static_cast<long long>(both), static_cast<long long>(sent),
      static_cast<long long>(received), static_cast<long long>(captures), static_cast<long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {  // a folder that cannot be made, no memory left
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
