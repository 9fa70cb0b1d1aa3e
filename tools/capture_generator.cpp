/*
 * Builds synthetic KISS capture bytes. GenerateCapture works burst by burst: each burst opens with
 * a timestamp frame, in text or as eight bytes of milliseconds, then adds one telemetry frame for
 * every kind still short of its count. PlausibleValues picks each record's raw field values from a
 * slow sine phase, the record number and a shared xorshift32 state, and BuildTelemetryFrame packs
 * them big-endian at each parameter's position through Put. AppendKissFrame escapes every frame
 * and closes it with FEND. The rng state is passed by reference, so the same seed and the same
 * order of calls give the same bytes.
 */
#include "tools/capture_generator.h"

#include "decode/text_forms.h"
#include "decode/utc_time.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <ctime>
#include <fstream>
#include <numbers>

#include "decode/capture_reader.h"
#include "decode/kiss.h"

namespace tarvik::gen {

namespace {

// A zero state stays zero forever, which is why GenerateCapture turns a seed of 0 into 1.
std::uint32_t Next(std::uint32_t& s) {  // xorshift32
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}
// Keeps the low 24 bits and divides by 2^24, so the result lies in [0, 1); for example, 0x800000
// gives 0.5.
double Uniform(std::uint32_t& s) { return (Next(s) & 0xFFFFFF) / static_cast<double>(0x1000000); }

// Clamps the value to the reader's range and truncates it toward zero. S16 goes through int16 so
// that negative values keep their two's-complement bits, and F32 stores the float's bit pattern.
void Put(std::vector<std::uint8_t>& f, const ParamDef& p, double raw) {
  // Positions count from 1, so a field at position 7 starts at f[6]. The field's bytes must lie
  // inside the frame, because f is indexed without checks.
  const auto at = static_cast<std::size_t>(p.position - 1);
  std::uint32_t bits = 0;
  int width = 4;
  switch (p.reader) {
    case ReaderKind::U8:
      width = 1;
      bits = static_cast<std::uint32_t>(std::clamp(raw, 0.0, 255.0));
      break;
    case ReaderKind::U16:
      width = 2;
      bits = static_cast<std::uint32_t>(std::clamp(raw, 0.0, 65535.0));
      break;
    case ReaderKind::S16:
      width = 2;
      bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(raw, -32768.0, 32767.0)));
      break;
    case ReaderKind::U32:
      bits = static_cast<std::uint32_t>(std::clamp(raw, 0.0, 4294967295.0));
      break;
    case ReaderKind::F32:
      bits = std::bit_cast<std::uint32_t>(static_cast<float>(raw));
      break;
  }
  // The highest byte comes first: for width 2 and bits 0x1234, it writes 0x12 and then 0x34; for
  // S16 -1, it writes FF FF.
  for (int i = 0; i < width; ++i)
    f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (8 * (width - 1 - i)));
}

}  // namespace

// Only the counts and the start time are set; the seed, the seconds per burst and the text
// timestamps keep their defaults.
GeneratorOptions Counts(int epsType0, int epsType1, int camera, int adcs, std::int64_t startUnixTime) {
  GeneratorOptions o;
  o.epsType0 = epsType0;
  o.epsType1 = epsType1;
  o.camera = camera;
  o.adcs = adcs;
  o.startUnixTime = startUnixTime;
  return o;
}

// The whole capture is built in memory before the file is opened, and any existing file is
// truncated. The stream state after close makes a failed open, write or close return false.
bool WriteCaptureFile(const std::string& path, const GeneratorOptions& options) {
  const std::vector<std::uint8_t> bytes = GenerateCapture(options);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::string TimestampText(std::int64_t unixTime) { return UtcText(unixTime); }

std::vector<std::uint8_t> BuildTelemetryFrame(FrameType type, std::span<const double> raw,
                                              std::array<std::uint8_t, 4> header) {
  // Layout: byte 0 is command 0, bytes 1 to 4 are the header, byte 5 is the frame type, and fields
  // sit at their positions. Bytes that no field covers stay 0.
  const FrameKind& k = KindOf(type);
  std::vector<std::uint8_t> f(static_cast<std::size_t>(k.frameLength), 0);
  f[0] = 0x00;
  std::copy(header.begin(), header.end(), f.begin() + 1);
  f[5] = static_cast<std::uint8_t>(type);
  // The Procs field shares its bytes with Free RAM and is written after it, so its value ends
  // up in both: give it the low half of Free RAM (PlausibleValues does).
  for (int s = 0; s < k.valueCount && static_cast<std::size_t>(s) < raw.size(); ++s)
    Put(f, Parameter(k.firstParameter + s), raw[static_cast<std::size_t>(s)]);
  // Values beyond valueCount are ignored, and missing values leave their fields at 0.
  return f;
}

// The command byte, then the 64-bit count from the highest byte down: nine bytes in all.
std::vector<std::uint8_t> BuildMillisecondTimestampFrame(std::uint64_t milliseconds) {
  std::vector<std::uint8_t> f{kTimestampCommand};
  for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<std::uint8_t>(milliseconds >> shift));
  return f;
}

// The text follows the command byte with no terminator, so empty text gives a one-byte frame.
std::vector<std::uint8_t> BuildTimestampFrame(std::string_view text) {
  std::vector<std::uint8_t> f(text.size() + 1);
  f[0] = kTimestampCommand;
  std::copy(text.begin(), text.end(), f.begin() + 1);
  return f;
}

// Only the closing FEND is left unescaped inside the output. The capture's opening FEND must come
// from the caller.
void AppendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  for (std::uint8_t b : frame) {
    if (b == kFend) {
      out.push_back(kFesc);
      out.push_back(kTfend);
    } else if (b == kFesc) {
      out.push_back(kFesc);
      out.push_back(kTfesc);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kFend);
}

// Values depend on the field's signal kind, the record number n and the shared rng state. Noise
// lies in [-0.5, 0.5).
RawValues PlausibleValues(FrameType type, int n, std::int64_t unixTime, std::uint32_t& rng) {
  const FrameKind& k = KindOf(type);
  RawValues v(static_cast<std::size_t>(k.valueCount));
  // The phase advances one degree per record: record 90 gives pi/2, and 360 records make one full
  // swing.
  const double phase = 2 * std::numbers::pi * n / 360.0;  // one slow swing over a few hundred records
  for (int s = 0; s < k.valueCount; ++s) {
    const int index = k.firstParameter + s;
    const ParamDef& p = Parameter(index);
    const double noise = Uniform(rng) - 0.5;
    // Spreads fields by index % 3 to 0, 120 and 240 degrees, so three axes never move together.
    const double axis = 2 * std::numbers::pi * (index % 3) / 3.0;
    double x = 0;
    switch (p.signal) {
      case SignalKind::Counter:
        x = 100 + n + s * 7;  // counters that grow over the pass
        break;
      case SignalKind::State:
        // State takes 0 to 3; Flag is 0 only when the draw is a multiple of 50, about one record
        // in 50.
        x = Next(rng) % 4;
        break;
      case SignalKind::Flag:
        x = (Next(rng) % 50) ? 1 : 0;
        break;
      case SignalKind::UnixTime:
        x = static_cast<double>(unixTime - 2);
        break;
      case SignalKind::Uptime:
        x = 3600 + n * 10;
        break;
      case SignalKind::FreeRam:
        x = 48'000'000 + (Next(rng) % 200'000);
        break;
      case SignalKind::LowHalf:
        // Takes the previous field modulo 65536; for example, a Free RAM of 48,123,456 gives
        // 20,032. As the first field, it gets 0.
        x = s > 0 ? std::fmod(v[static_cast<std::size_t>(s - 1)], 65536.0) : 0;
        break;
      case SignalKind::Boost:
        x = 5000 + 400 * std::sin(phase + s) + 30 * noise;
        break;
      case SignalKind::Battery:
        x = 7400 + 150 * std::sin(phase) + 20 * noise;
        break;
      case SignalKind::Rail1V2:
        x = 1200 + 10 * noise;
        break;
      case SignalKind::Rail1V8:
        x = 1800 + 10 * noise;
        break;
      case SignalKind::Rail3V3:
        x = 3300 + 15 * noise;
        break;
      case SignalKind::Current:
        x = 120 + 80 * std::sin(phase + s) + 10 * noise + (s % 5) * 40;
        break;
      case SignalKind::Temp:
        // Scaled by the parameter's divisor before rounding, so the integer field keeps its
        // fraction.
        x = std::round(p.divisor * (21 + 9 * std::sin(phase + s) + noise));
        break;
      case SignalKind::ChipTemp:
        x = 35 + 5 * std::sin(phase) + noise;
        break;
      case SignalKind::SensorTemp:
        x = 18 + 6 * std::sin(phase + s) + noise;
        break;
      case SignalKind::Rssi:
        x = -95 + 20 * std::sin(phase) + 4 * noise;
        break;
      case SignalKind::RfError:
        x = 1200 * std::sin(phase * 2) + 50 * noise;
        break;
      case SignalKind::Loop:
        x = 180 + 40 * noise;
        break;
      case SignalKind::MaxLoop:
        x = 320;
        break;
      case SignalKind::Field:
        x = 320 * std::sin(phase * 3 + axis) + 8 * noise;
        break;
      case SignalKind::Rate:
        x = 2.5 * std::sin(phase * 2 + axis) + 0.05 * noise;
        break;
      case SignalKind::Trend:
        x = 0.02 * std::sin(phase + axis) + 0.001 * noise;
        break;
      case SignalKind::Sunlight:
        x = std::max(0.0, 900 * std::sin(phase + s)) + noise;
        break;
      case SignalKind::Duty:
        x = 0.8 * std::sin(phase * 2 + axis) + 0.01 * noise;
        break;
    }
    // Integer fields hold whole numbers: the value read back is the value given here.
    v[static_cast<std::size_t>(s)] = p.reader == ReaderKind::F32 ? std::round(x * 1e6) / 1e6 : std::round(x);
  }
  return v;
}

// Kinds share bursts, so a kind with fewer frames simply drops out of later bursts. Counts of zero
// or less give no frames, and all zero counts leave just the opening FEND.
std::vector<std::uint8_t> GenerateCapture(const GeneratorOptions& o) {
  std::vector<std::uint8_t> out;
  const std::array<int, kFrameTypeCount> wanted{o.epsType0, o.epsType1, o.camera, o.adcs};
  std::array<int, kFrameTypeCount> made{};
  // A rough estimate of the escaped bytes per frame kind, plus 32 KiB of headroom for the
  // timestamp frames.
  out.reserve(static_cast<std::size_t>(wanted[0] * 110 + wanted[1] * 150 + wanted[2] * 70 + wanted[3] * 190) +
              std::size_t{32} * 1024);
  out.push_back(kFend);
  // Replaces a zero seed with 1, because xorshift32 would otherwise return zeros forever.
  std::uint32_t rng = o.seed ? o.seed : 1;
  std::int64_t t = o.startUnixTime;
  std::uint8_t sequence = 0;
  for (;;) {  // burst by burst
    bool any = false;
    for (int k = 0; k < kFrameTypeCount; ++k)
      any |= made[static_cast<std::size_t>(k)] < wanted[static_cast<std::size_t>(k)];
    if (!any) break;
    // Binary timestamps carry t * 1000 milliseconds; text ones carry the UTC text of t.
    AppendKissFrame(out, o.binaryTimestamps ? BuildMillisecondTimestampFrame(static_cast<std::uint64_t>(t) * 1000)
                                            : BuildTimestampFrame(TimestampText(t)));
    for (int k = 0; k < kFrameTypeCount; ++k) {
      auto& m = made[static_cast<std::size_t>(k)];
      if (m >= wanted[static_cast<std::size_t>(k)]) continue;
      const auto type = static_cast<FrameType>(k);
      // Each kind numbers its records from 0 on its own, so its counters and phase run without
      // gaps.
      const RawValues raw = PlausibleValues(type, m, t, rng);
      // Header: a sequence number and a fixed address pair; some sequence numbers are the
      // framing bytes themselves, so every capture needs escapes in its headers too.
      const std::array<std::uint8_t, 4> header{sequence++, 0xDB, 0xC0, static_cast<std::uint8_t>(0x40 + k)};
      // sequence is a uint8_t and wraps to 0 after 255.
      AppendKissFrame(out, BuildTelemetryFrame(type, raw, header));
      ++m;
    }
    // All frames of one burst share its time t.
    t += o.secondsPerBurst;
  }
  return out;
}

}  // namespace tarvik::gen
