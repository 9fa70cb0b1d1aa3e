#include "decode/capture_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "decode/kiss.h"

namespace tarvik {

namespace {

// "XX " for every byte value: the hex part of a log line is built from these.
constexpr auto kHexGroups = [] {
  std::array<std::array<char, 3>, 256> t{};
  constexpr char digits[] = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = {digits[b >> 4], digits[b & 15], ' '};
  return t;
}();

inline double ReadField(const FrameBuffer& f, const ParamDef& p) {
  switch (p.reader) {
    case ReaderKind::U8: return ReadU8(f, p.position);
    case ReaderKind::U16: return ReadU16(f, p.position);
    case ReaderKind::S16: return ReadS16(f, p.position);
    case ReaderKind::U32: return ReadU32(f, p.position);
    case ReaderKind::F32: return ReadF32(f, p.position);
  }
  return 0.0;
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void DecodeTelemetryFrame(const FrameKind& kind, const FrameBuffer& frame, std::span<double> values) {
  for (int s = 0; s < kind.valueCount; ++s) {
    const ParamDef& p = kParameters[static_cast<std::size_t>(kind.firstParameter + s)];
    double v = ReadField(frame, p);
    if (p.divisor != 1.0) v /= p.divisor;
    values[static_cast<std::size_t>(s)] = v;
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
  if (ReadWholeFile(path, fileBytes_, error)) {
    result = DecodeCaptureBytes(fileBytes_);
  } else {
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
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    const void* hit = std::memchr(p, kFend, static_cast<std::size_t>(end - p));
    if (!hit) break;
    const auto* fend = static_cast<const std::uint8_t*>(hit);
    if (fend > p) ProcessPiece({p, static_cast<std::size_t>(fend - p)}, result);
    p = fend + 1;
  }
  result.trailingBytes = static_cast<std::size_t>(end - p);
  return result;
}

void CaptureReader::ProcessPiece(std::span<const std::uint8_t> piece, CaptureIntegrity& result) {
  const UnescapeResult u = KissUnescapeInto(piece, frame_);
  frameLength_ = u.length;
  result.oddEscapes += u.oddEscapes;
  if (frameLength_ > frame_.size()) ++result.oversizeFrames;
  if (frame_[0] == kTimestampCommand) {
    ++result.timestampFrames;
    ReadTimestampFrame();
    return;
  }
  for (const FrameKind& kind : kFrameKinds) {
    if (frameLength_ == static_cast<std::size_t>(kind.frameLength) && frame_[5] == static_cast<std::uint8_t>(kind.type)) {
      ++result.telemetryFrames;
      if (logEnabled_) AppendFrameLogLine();
      DecodeFrame(kind, result);
      return;
    }
  }
  ++result.unclassifiedFrames;
}

void CaptureReader::ReadTimestampFrame() {
  const std::size_t last = std::min<std::size_t>(frameLength_, 20);  // positions 2..last
  const std::size_t n = last >= 2 ? last - 1 : 0;
  rxTime_.assign({reinterpret_cast<const char*>(frame_.data() + 1), n});
}

void CaptureReader::AppendFrameLogLine() {
  const std::string_view rx = rxTime_.view();
  const std::size_t n = std::min(frameLength_, frame_.size());
  const std::size_t old = pendingLog_.size();
  char len[16];
  const int lenChars = std::snprintf(len, sizeof len, "%03zu", frameLength_);
  pendingLog_.resize(old + rx.size() + 2 + static_cast<std::size_t>(lenChars) + 3 + 3 * n + 2);
  char* out = pendingLog_.data() + old;
  out = std::copy(rx.begin(), rx.end(), out);
  *out++ = ':';
  *out++ = ' ';
  out = std::copy(len, len + lenChars, out);
  out = std::copy_n(" | ", 3, out);
  for (std::size_t i = 0; i < n; ++i) out = std::copy_n(kHexGroups[frame_[i]].data(), 3, out);
  *out++ = '\r';
  *out++ = '\n';
}

void CaptureReader::DecodeFrame(const FrameKind& kind, CaptureIntegrity& result) {
  auto record = store_.NewRecord(kind.type, rxTime_);
  if (!record) {
    ++result.notStored[static_cast<std::size_t>(kind.type)];
    return;
  }
  DecodeTelemetryFrame(kind, frame_, record->values);
}

void SortCapturePaths(std::vector<std::string>& paths) {
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const char x = FoldCase(a[i]), y = FoldCase(b[i]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
}

}  // namespace tarvik
