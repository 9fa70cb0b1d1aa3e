#include "outputs/capture_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "decode/kiss.h"
#include "decode/parameters.h"
#include "outputs/file_writer.h"

namespace tarvik {

namespace {

constexpr std::uint8_t kTimestampCommandByte = 9;

constexpr int kLongestTelemetryFrame = [] {
  int n = 0;
  for (const FrameKind& k : kFrameKinds) n = std::max(n, k.frameLength);
  return n;
}();

// Every unescaped byte comes from at most two escaped ones, so a piece longer than this can
// never unescape to a telemetry frame.
constexpr std::size_t kMaxHeldBytes = 2 * static_cast<std::size_t>(kLongestTelemetryFrame);

bool IsTelemetryPiece(std::span<const std::uint8_t> piece) {
  if (piece.empty() || piece[0] == kTimestampCommandByte) return false;
  const std::string frame = KissUnescape(piece);
  if (frame.size() < 6) return false;
  const auto type = static_cast<std::uint8_t>(frame[5]);
  return type < kFrameTypeCount && frame.size() == static_cast<std::size_t>(kFrameKinds[type].frameLength);
}

}  // namespace

std::string RecordingFileName(std::int64_t unixTime) {
  // "YYYY-MM-DD hh:mm:ss" becomes "live-YYYYMMDD-hhmmss.kss".
  std::string name = "live-";
  for (const char c : UtcTimestampText(unixTime)) {
    if (c == ' ')
      name.push_back('-');
    else if (c != '-' && c != ':')
      name.push_back(c);
  }
  return name + ".kss";
}

CaptureRecorder::~CaptureRecorder() {
  if (fd_ >= 0) ::close(fd_);
}

std::span<const std::uint8_t> CaptureRecorder::Receive(std::span<const std::uint8_t> bytes,
                                                       std::int64_t arrivalUnixTime) {
  out_.clear();
  if (bytes.empty()) return {};
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    if (streamHasTimestamps_ && held_.empty()) {
      // The stream stamps its own frames: the rest passes unchanged.
      out_.insert(out_.end(), p, end);
      pieceOpen_ = end[-1] != kFend;
      break;
    }
    const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, kFend, static_cast<std::size_t>(end - p)));
    const std::uint8_t* stop = fend ? fend : end;
    if (passingPiece_) {
      out_.insert(out_.end(), p, stop);
      if (!fend) {
        pieceOpen_ = true;
        break;
      }
      out_.push_back(kFend);
      passingPiece_ = false;
      pieceOpen_ = false;
      p = fend + 1;
      continue;
    }
    if (!fend) {
      held_.insert(held_.end(), p, end);
      pieceOpen_ = true;
      if (held_.size() > kMaxHeldBytes) {
        // Too long for telemetry: a timestamp frame of the stream's own, or a frame of no kind.
        if (held_[0] == kTimestampCommandByte) streamHasTimestamps_ = true;
        out_.insert(out_.end(), held_.begin(), held_.end());
        held_.clear();
        passingPiece_ = true;
      }
      break;
    }
    if (held_.empty()) {
      EndPiece({p, stop}, arrivalUnixTime);
    } else {
      held_.insert(held_.end(), p, stop);
      EndPiece(held_, arrivalUnixTime);
      held_.clear();
    }
    pieceOpen_ = false;
    p = fend + 1;
  }
  return out_;
}

void CaptureRecorder::EndPiece(std::span<const std::uint8_t> piece, std::int64_t arrivalUnixTime) {
  if (!piece.empty() && piece[0] == kTimestampCommandByte) {
    streamHasTimestamps_ = true;
  } else if (!streamHasTimestamps_ && IsTelemetryPiece(piece)) {
    PutTimestamp(arrivalUnixTime);
  }
  out_.insert(out_.end(), piece.begin(), piece.end());
  out_.push_back(kFend);
}

void CaptureRecorder::PutTimestamp(std::int64_t arrivalUnixTime) {
  if (arrivalUnixTime == lastStampTime_) return;
  lastStampTime_ = arrivalUnixTime;
  std::string text = UtcTimestampText(arrivalUnixTime);
  if (text == lastStampText_) return;
  lastStampText_ = std::move(text);
  // The text holds digits, "-", ":" and a space only: nothing to escape.
  out_.push_back(kTimestampCommandByte);
  out_.insert(out_.end(), lastStampText_.begin(), lastStampText_.end());
  out_.push_back(kFend);
}

std::span<const std::uint8_t> CaptureRecorder::Finish() {
  out_.assign(held_.begin(), held_.end());
  held_.clear();
  passingPiece_ = false;
  pieceOpen_ = false;
  return out_;
}

std::span<const std::uint8_t> CaptureRecorder::Interrupt() {
  const bool open = pieceOpen_;
  Finish();
  if (open) out_.push_back(kFend);
  return out_;
}

bool CaptureRecorder::Open(const std::string& path) {
  if (fd_ >= 0) Close();
  path_ = path;
  error_.clear();
  failed_ = false;
  bytesWritten_ = 0;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    failed_ = true;
    return false;
  }
  return true;
}

bool CaptureRecorder::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || failed_) return false;
  const WriteAllResult r = WriteAll(fd_, bytes.data(), bytes.size());
  bytesWritten_ += r.written;
  if (r.error != 0) {
    error_ = std::strerror(r.error);
    failed_ = true;
    return false;
  }
  return true;
}

bool CaptureRecorder::Close() {
  if (fd_ < 0) return !failed_;
  if (::close(fd_) != 0 && !failed_) {
    error_ = std::strerror(errno);
    failed_ = true;
  }
  fd_ = -1;
  return !failed_;
}

}  // namespace tarvik
