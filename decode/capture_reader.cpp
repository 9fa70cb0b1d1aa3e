#include "decode/capture_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decode/ascii_text.h"
#include "decode/kiss.h"
#include "decode/text_forms.h"
#include "decode/utc_time.h"

namespace tarvik {

namespace {

// A log line for a telemetry frame at most: RxTime, ": ", the length, " | ", the hex groups,
// CR LF (and the spare byte HexByteSpace writes past its text).
constexpr std::size_t kMaxLogLine = kMaxRxTimeLength + 2 + 20 + 3 + 3 * kFrameBufferSize + 2 + 1;

// A timestamp frame of this length may carry milliseconds since 1970 in binary.
constexpr std::size_t kBinaryTimestampFrameLength = 9;
// 9999-12-31 23:59:59.999 UTC in milliseconds since 1970-01-01 00:00 UTC.
constexpr std::uint64_t kLatestBinaryTimestamp = 253402300799999;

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

// A run of fields of one kind that lie side by side in the frame and in the record, with the
// same reader and divisor: decoded together, several values per instruction.
struct FieldRun {
  int slot = 0;   // values slot of the first field
  int count = 0;  // 1, 2 or 4
};

template <FrameType T>
struct FieldRuns {
  std::array<FieldRun, static_cast<std::size_t>(KindOf(T).valueCount)> runs{};
  int count = 0;
};

template <FrameType T>
constexpr FieldRuns<T> PlanFieldRuns() {
  constexpr const FrameKind& k = KindOf(T);
  FieldRuns<T> plan;
  for (int s = 0; s < k.valueCount;) {
    const ParamDef& first = Parameter(k.firstParameter + s);
    int n = 1;
    while (n < 4 && s + n < k.valueCount) {
      const ParamDef& q = Parameter(k.firstParameter + s + n);
      if (q.reader != first.reader || q.divisor != first.divisor ||
          q.position != first.position + n * FieldWidth(first.reader))
        break;
      ++n;
    }
    if (n == 3) n = 2;
    plan.runs[static_cast<std::size_t>(plan.count++)] = {s, n};
    s += n;
  }
  return plan;
}

// clang-tidy takes the enum template argument of this variable template for a C-style cast.
template <FrameType T>
inline constexpr FieldRuns<T> kFieldRuns = PlanFieldRuns<T>();  // NOLINT(modernize-avoid-c-style-cast)

#if defined(__SSE2__)
// Big-endian 16-bit lanes to native order.
inline __m128i Swap16(__m128i x) { return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)); }
// Big-endian 32-bit lanes to native order.
inline __m128i Swap32(__m128i x) { return Swap16(_mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1)); }

// The first N (2 or 4) of the values in `lo` and `hi`, divided, stored at `out`.
template <int N>
inline void StoreDivided(__m128d lo, __m128d hi, double divisor, double* out) {
  if (divisor != 1.0) {
    lo = _mm_div_pd(lo, _mm_set1_pd(divisor));
    hi = _mm_div_pd(hi, _mm_set1_pd(divisor));
  }
  _mm_storeu_pd(out, lo);
  if constexpr (N == 4) _mm_storeu_pd(out + 2, hi);
}

// The first N (2 or 4) 32-bit lanes as doubles, divided, stored at `out`.
template <int N, bool Unsigned>
inline void StoreInt32Lanes(__m128i x, double divisor, double* out) {
  if constexpr (Unsigned) x = _mm_xor_si128(x, _mm_set1_epi32(static_cast<int>(0x80000000u)));
  __m128d lo = _mm_cvtepi32_pd(x);
  __m128d hi = _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE));
  if constexpr (Unsigned) {  // exact: every 32-bit value and its sum with 2^31 are doubles
    lo = _mm_add_pd(lo, _mm_set1_pd(2147483648.0));
    hi = _mm_add_pd(hi, _mm_set1_pd(2147483648.0));
  }
  StoreDivided<N>(lo, hi, divisor, out);
}

template <int N>
inline __m128i LoadBytes(const std::uint8_t* p) {
  if constexpr (N == 16) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (N == 8) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  } else {
    static_assert(N == 4 || N == 2);
    std::uint32_t v = 0;
    std::memcpy(&v, p, N);
    return _mm_cvtsi32_si128(static_cast<int>(v));
  }
}

// N fields of one reader from `p` into `out`, as the scalar readers give them.
template <ReaderKind R, int N>
inline void DecodeFieldsVector(const std::uint8_t* p, double divisor, double* out) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (R == ReaderKind::U8) {
    const __m128i x = _mm_unpacklo_epi16(_mm_unpacklo_epi8(LoadBytes<N>(p), zero), zero);
    StoreInt32Lanes<N, false>(x, divisor, out);
  } else if constexpr (R == ReaderKind::U16) {
    const __m128i x = _mm_unpacklo_epi16(Swap16(LoadBytes<2 * N>(p)), zero);
    StoreInt32Lanes<N, false>(x, divisor, out);
  } else if constexpr (R == ReaderKind::S16) {
    const __m128i w = Swap16(LoadBytes<2 * N>(p));
    StoreInt32Lanes<N, false>(_mm_srai_epi32(_mm_unpacklo_epi16(w, w), 16), divisor, out);
  } else if constexpr (R == ReaderKind::U32) {
    StoreInt32Lanes<N, true>(Swap32(LoadBytes<4 * N>(p)), divisor, out);
  } else {
    const __m128 x = _mm_castsi128_ps(Swap32(LoadBytes<4 * N>(p)));
    // Widened as the scalar conversion widens (NaN payloads too).
    StoreDivided<N>(_mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x)), divisor, out);
  }
}
#endif

template <FrameType T, int Run>
inline void DecodeFieldRun(const FrameBuffer& f, double* values) {
  constexpr FieldRun run = kFieldRuns<T>.runs[Run];
  constexpr int first = KindOf(T).firstParameter + run.slot;
#if defined(__SSE2__)
  if constexpr (run.count > 1) {
    constexpr const ParamDef& p = kParameters[first];
    DecodeFieldsVector<p.reader, run.count>(f.data() + (p.position - 1), p.divisor, values + run.slot);
    return;
  }
#endif
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((values[run.slot + static_cast<int>(K)] = FieldValue<first + static_cast<int>(K)>(f)), ...);
  }
  (std::make_index_sequence<static_cast<std::size_t>(run.count)>{});
}

// Walks the table rows of one frame kind, run by run.
template <FrameType T>
void DecodeKind(const FrameBuffer& f, std::span<double> values) {
  [&]<std::size_t... R>(std::index_sequence<R...>) { (DecodeFieldRun<T, static_cast<int>(R)>(f, values.data()), ...); }
  (std::make_index_sequence<static_cast<std::size_t>(kFieldRuns<T>.count)>{});
}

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

CaptureReader::CaptureReader(TelemetryStore& store) : store_(store) {}

CaptureReader::~CaptureReader() = default;

void CaptureReader::setFrameLogSink(std::function<void(std::string_view)> sink) {
  FlushLog();
  logSink_ = std::move(sink);
  if (logSink_ && !log_) log_ = std::make_unique_for_overwrite<char[]>(kLogChunkSize + kMaxLogLine);
}

void CaptureReader::BeginCapture(std::string path) {
  capturePath_ = std::move(path);
  integrity_ = CaptureIntegrity{};
  integrity_.path = capturePath_;
  piece_ = UnescapeState{};
}

void CaptureReader::Feed(std::span<const std::uint8_t> bytes) {
  integrity_.bytes += bytes.size();
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const begin = p;
  const std::uint8_t* const end = p + bytes.size();
  // A piece carried over from the previous Feed is finished first; after it every piece starts empty.
  if (p < end && (piece_.rawBytes != 0 || piece_.pendingEscape)) {
    if (!KissUnescapeRun(p, begin, end, frame_, piece_)) {
      FlushLog();
      return;  // it goes on in the next Feed
    }
    CloseCarriedPiece();
  }
  // Whole pieces of this run, unescaped sixteen bytes at a time up to their FEND. (Cutting
  // at FEND with memchr first takes fewer instructions but more time: its branches on the
  // varying piece lengths are mispredicted.)
  while (p < end) {
    if (*p == kFend) {  // an empty piece
      ++p;
      continue;
    }
    if (!KissUnescapeRun(p, begin, end, frame_, piece_)) break;  // the piece goes on in the next Feed
    CloseCarriedPiece();
  }
  FlushLog();
}

void CaptureReader::CloseCarriedPiece() {
  frameLength_ = piece_.length;
  integrity_.oddEscapes += piece_.oddEscapes;
  piece_ = UnescapeState{};
  ProcessFrame();
}

void CaptureReader::ReadFrame(std::span<const std::uint8_t> frame, const RxTime& rxTime) {
  rxTime_ = rxTime;
  frameLength_ = frame.size();
  std::copy_n(frame.begin(), std::min(frame.size(), frame_.size()), frame_.begin());
  ProcessFrame();
}

CaptureIntegrity CaptureReader::EndCapture() {
  // Only pieces that an FEND closes are frames: an open piece is dropped.
  integrity_.trailingBytes = piece_.rawBytes;
  piece_ = UnescapeState{};
  FlushLog();
  return integrity_;
}

CaptureIntegrity CaptureReader::DecodeCaptureSource(const std::string& path, const BlockSource& source) {
  BeginCapture(path);
  try {
    if (!readBlock_) readBlock_ = MakeZeroed<std::uint8_t>(kReadBlockSize);
    for (;;) {
      const BlockRead r = source({readBlock_.get(), kReadBlockSize});
      Feed({readBlock_.get(), std::min(r.size, kReadBlockSize)});
      if (r.error != 0) {
        integrity_.readFailed = true;
        integrity_.readError = std::strerror(r.error);
        break;
      }
      if (r.size == 0) break;
    }
  } catch (const std::bad_alloc&) {
    // No room for the read block (or a sink that ran out of memory): a read error, what was
    // read before it kept.
    integrity_.readFailed = true;
    integrity_.readError = std::strerror(ENOMEM);
  }
  return EndCapture();
}

BlockRead ReadFileBlock(int fd, std::span<std::uint8_t> block) {
  std::size_t got = 0;
  while (got < block.size()) {
    const ssize_t n = ::read(fd, block.data() + got, block.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return BlockRead{got, errno};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return BlockRead{got, 0};
}

CaptureIntegrity CaptureReader::DecodeCaptureFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    BeginCapture(path);
    integrity_.readFailed = true;
    integrity_.readError = std::strerror(error);
    return EndCapture();
  }
#if defined(POSIX_FADV_SEQUENTIAL)
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // A block is filled as far as the file allows, so that Feed sees few short runs.
  CaptureIntegrity result =
      DecodeCaptureSource(path, [fd](std::span<std::uint8_t> block) { return ReadFileBlock(fd, block); });
  ::close(fd);
  return result;
}

void CaptureReader::ProcessFrame() {
  if (frameLength_ > frame_.size()) ++integrity_.oversizeFrames;
  const std::span<const std::uint8_t> head(frame_.data(), std::min(frameLength_, frame_.size()));
  if (IsTimestampFrame(head)) {
    ++integrity_.timestampFrames;
    ReadTimestampFrame();
    return;
  }
  if (const FrameKind* kind = TelemetryKindOf(head, frameLength_)) {
    ++integrity_.telemetryFrames;
    ++integrity_.telemetryByKind[static_cast<std::size_t>(kind->type)];
    if (frameHook_) frameHook_(TelemetryFrame{*kind, head, rxTime_});
    if (logSink_) AppendFrameLogLine();
    DecodeFrame(*kind);
    return;
  }
  ++integrity_.unclassifiedFrames;
}

RxTime TimestampFrameTime(std::span<const std::uint8_t> frame) {
  if (frame.size() == kBinaryTimestampFrameLength && frame[1] == 0) {
    std::uint64_t ms = 0;
    for (std::size_t i = 1; i < kBinaryTimestampFrameLength; ++i) ms = ms << 8 | frame[i];
    if (ms <= kLatestBinaryTimestamp) return RxTime(UtcText(static_cast<std::int64_t>(ms / 1000)));
  }
  const std::size_t n = frame.size() >= 2 ? std::min<std::size_t>(frame.size() - 1, kMaxRxTimeLength) : 0;
  return RxTime(std::string_view(reinterpret_cast<const char*>(frame.data()) + 1, n));
}

void CaptureReader::ReadTimestampFrame() {
  const std::size_t n = std::min(frameLength_, frame_.size());
  if (n == kBinaryTimestampFrameLength && frame_[1] == 0) {
    rxTime_ = TimestampFrameTime({frame_.data(), n});
  } else {  // the text form, as TimestampFrameTime gives it, copied from the frame buffer at once
    rxTime_.assignFromBuffer(reinterpret_cast<const char*>(frame_.data()) + 1,
                             n >= 2 ? std::min<std::size_t>(n - 1, kMaxRxTimeLength) : 0);
  }
}

void CaptureReader::AppendFrameLogLine() {
  // Written straight into the log chunk, which always has room for one more line.
  char* const first = log_.get() + logUsed_;
  char* out = WriteRxTimeForLine(first, rxTime_.view());
  *out++ = ':';
  *out++ = ' ';
  char digits[20];  // FrameLength, at least three digits, lowest first
  std::size_t k = 0;
  for (std::size_t v = frameLength_; v != 0 || k < 3; v /= 10) digits[k++] = static_cast<char>('0' + v % 10);
  while (k > 0) *out++ = digits[--k];
  out = std::copy_n(" | ", 3, out);
  const std::size_t n = std::min(frameLength_, frame_.size());
  out = HexBytesSpaced({frame_.data(), n}, out);
  *out++ = '\r';
  *out++ = '\n';
  logUsed_ += static_cast<std::size_t>(out - first);
  if (logUsed_ >= kLogChunkSize) FlushLog();
}

void CaptureReader::FlushLog() {
  if (logUsed_ == 0) return;
  const std::size_t n = std::exchange(logUsed_, 0);
  if (logSink_) logSink_({log_.get(), n});
}

void CaptureReader::DecodeFrame(const FrameKind& kind) {
  auto record = store_.NewRecord(kind.type, rxTime_);
  if (!record) {
    ++integrity_.notStored[static_cast<std::size_t>(kind.type)];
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
