#include "decode/capture_reader.h"

#include <sys/stat.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "decode/kiss.h"

namespace tarvik {

namespace {

// "XX " and a spare byte for every byte value: the hex part of a log line is built from these,
// four bytes stored and three kept per frame byte.
constexpr auto kHexGroups = [] {
  std::array<std::array<char, 4>, 256> t{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = {digits[b >> 4], digits[b & 15], ' ', ' '};
  return t;
}();

// A log line for a telemetry frame at most: RxTime, ": ", the length, " | ", the hex groups,
// CR LF, and the spare byte of the last group.
constexpr std::size_t kMaxLogLine = kMaxRxTimeLength + 2 + 20 + 3 + 3 * kFrameBufferSize + 2 + 1;

// Every telemetry frame of L bytes comes from at least L + 1 capture bytes (its FEND) and
// gives a log line of at most 3 L + 29 bytes; L is at least 63. So a capture's log lines
// take at most this many bytes per capture byte.
constexpr double kLogBytesPerCaptureByte = (3.0 * 63 + 29) / 64;
constexpr double kMaxLogReservation = 256.0 * 1024 * 1024;

// The value of parameter I in the frame: its reader at its position, then its divisor. The
// parameter table is constexpr, so every field compiles to a few straight-line instructions.
template <int I>
inline double FieldValue(const FrameBuffer& f) {
  constexpr const ParamDef& p = kParameters[I];
  double v = 0.0;
  if constexpr (p.reader == ReaderKind::U8)
    v = ReadU8(f, p.position);
  else if constexpr (p.reader == ReaderKind::U16)
    v = ReadU16(f, p.position);
  else if constexpr (p.reader == ReaderKind::S16)
    v = ReadS16(f, p.position);
  else if constexpr (p.reader == ReaderKind::U32)
    v = ReadU32(f, p.position);
  else
    v = ReadF32(f, p.position);
  if constexpr (p.divisor != 1.0) v /= p.divisor;
  return v;
}

template <int First, std::size_t... Slot>
inline void DecodeRun(const FrameBuffer& f, double* values, std::index_sequence<Slot...>) {
  ((values[Slot] = FieldValue<First + static_cast<int>(Slot)>(f)), ...);
}

// Walks the table rows of one frame kind.
template <FrameType T>
void DecodeKind(const FrameBuffer& f, std::span<double> values) {
  constexpr const FrameKind& k = KindOf(T);
  DecodeRun<k.firstParameter>(f, values.data(), std::make_index_sequence<static_cast<std::size_t>(k.valueCount)>{});
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void DecodeTelemetryFrame(const FrameKind& kind, const FrameBuffer& frame, std::span<double> values) {
  switch (kind.type) {
    case FrameType::EpsType0:
      DecodeKind<FrameType::EpsType0>(frame, values);
      break;
    case FrameType::EpsType1:
      DecodeKind<FrameType::EpsType1>(frame, values);
      break;
    case FrameType::Camera:
      DecodeKind<FrameType::Camera>(frame, values);
      break;
    case FrameType::Adcs:
      DecodeKind<FrameType::Adcs>(frame, values);
      break;
  }
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  // A folder opens like a file here, and its "size" would be taken for a reservation.
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    error = std::strerror(EISDIR);
    return false;
  }
  bool ok = true;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    std::rewind(f);
  }
  std::array<std::uint8_t, 1 << 16> chunk;
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
    if (n < chunk.size()) {
      if (std::ferror(f)) {
        error = std::strerror(errno ? errno : EIO);
        ok = false;
      }
      break;
    }
  }
  std::fclose(f);
  if (!ok) bytes.clear();
  return ok;
}

CaptureIntegrity CaptureReader::DecodeCaptureFile(const std::string& path) {
  capturePath_ = path;
  std::string error;
  CaptureIntegrity result;
  bool read = false;
  try {
    read = ReadWholeFile(path, fileBytes_, error);
    if (read) result = DecodeCaptureBytes(fileBytes_);
  } catch (const std::bad_alloc&) {
    // A file larger than the memory can hold is reported like any unreadable file.
    std::vector<std::uint8_t>().swap(fileBytes_);
    read = false;
    error = std::strerror(ENOMEM);
  }
  if (!read) {
    result.readFailed = true;
    result.readError = error;
  }
  result.path = path;
  // Keep the capacity only for captures of ordinary size.
  if (fileBytes_.capacity() > (64u << 20)) std::vector<std::uint8_t>().swap(fileBytes_);
  if (afterFile_) afterFile_(result);
  return result;
}

CaptureIntegrity CaptureReader::DecodeCaptureBytes(std::span<const std::uint8_t> bytes) {
  CaptureIntegrity result;
  result.bytes = bytes.size();
  // Room for the log lines up front, so that the log is not copied as it grows.
  // (an estimate only, so it is capped: a huge file that is no capture must not reserve gigabytes).
  if (logEnabled_) {
    const double estimate = std::min(static_cast<double>(bytes.size()) * kLogBytesPerCaptureByte, kMaxLogReservation);
    pendingLog_.reserve(pendingLog_.size() + static_cast<std::size_t>(estimate));
  }
  const std::uint8_t* p = bytes.data();
  // Only pieces that an FEND closes are frames: whatever follows the last FEND is dropped.
  const std::uint8_t* stop = p + bytes.size();
  while (stop > p && stop[-1] != kFend) --stop;
  result.trailingBytes = static_cast<std::size_t>(p + bytes.size() - stop);
  while (p < stop) {
    if (*p == kFend) {  // an empty piece
      ++p;
      continue;
    }
    ProcessFrame(KissUnescapeFrame(p, stop, frame_), result);
  }
  return result;
}

void CaptureReader::ProcessFrame(const UnescapeResult& u, CaptureIntegrity& result) {
  frameLength_ = u.length;
  result.oddEscapes += u.oddEscapes;
  if (frameLength_ > frame_.size()) ++result.oversizeFrames;
  if (frame_[0] == kTimestampCommand) {
    ++result.timestampFrames;
    ReadTimestampFrame();
    return;
  }
  // The type byte at position 6 names the only kind whose length the frame must have.
  const std::uint8_t typeByte = frame_[5];
  if (typeByte < kFrameTypeCount && frameLength_ == static_cast<std::size_t>(kFrameKinds[typeByte].frameLength)) {
    ++result.telemetryFrames;
    if (logEnabled_) AppendFrameLogLine();
    DecodeFrame(kFrameKinds[typeByte], result);
    return;
  }
  ++result.unclassifiedFrames;
}

void CaptureReader::ReadTimestampFrame() {
  const std::size_t last = std::min<std::size_t>(frameLength_, 20);  // positions 2..last
  const std::size_t n = last >= 2 ? last - 1 : 0;
  rxTime_.assign({reinterpret_cast<const char*>(frame_.data() + 1), n});
}

void CaptureReader::AppendFrameLogLine() {
  // Built in a local buffer and appended in one go: the log grows without zero-filling.
  std::array<char, kMaxLogLine> line;
  char* out = line.data();
  const std::string_view rx = rxTime_.view();
  out = std::copy(rx.begin(), rx.end(), out);
  *out++ = ':';
  *out++ = ' ';
  char digits[20];  // FrameLength, at least three digits, lowest first
  std::size_t k = 0;
  for (std::size_t v = frameLength_; v != 0 || k < 3; v /= 10) digits[k++] = static_cast<char>('0' + v % 10);
  while (k > 0) *out++ = digits[--k];
  out = std::copy_n(" | ", 3, out);
  const std::size_t n = std::min(frameLength_, frame_.size());
  for (std::size_t i = 0; i < n; ++i, out += 3) std::memcpy(out, kHexGroups[frame_[i]].data(), 4);
  *out++ = '\r';
  *out++ = '\n';
  pendingLog_.append(line.data(), static_cast<std::size_t>(out - line.data()));
}

void CaptureReader::DecodeFrame(const FrameKind& kind, CaptureIntegrity& result) {
  auto record = store_.NewRecord(kind.type, rxTime_);
  if (!record) {
    ++result.notStored[static_cast<std::size_t>(kind.type)];
    return;
  }
  DecodeTelemetryFrame(kind, frame_, record->values);
}

bool CapturePathLess(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char x = FoldCase(a[i]), y = FoldCase(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void SortCapturePaths(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(), CapturePathLess);
}

}  // namespace tarvik
