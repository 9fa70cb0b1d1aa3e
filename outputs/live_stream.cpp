/*
 * Joins a live connection to a CaptureReader and a recorder. Receive, Interrupt and End pass what
 * the recorder yields to Deliver, which records it and feeds the reader up to the frame limit.
 * done_ then stops all further delivery until Begin clears it. Finish ends the reader's capture
 * before closing the recording.
 */
#include "outputs/live_stream.h"

#include <cstring>

#include "decode/kiss.h"

namespace tarvik {

std::string HostPortText(std::string_view host, std::string_view port) {
  std::string text;
  // A host holding ':' is taken as IPv6 and bracketed so that the port stays apart: "::1" and
  // "8001" give "[::1]:8001".
  if (host.find(':') != std::string_view::npos)
    text.append("[").append(host).append("]");
  else
    text.append(host);
  return text.append(":").append(port);
}

LiveStream::LiveStream(CaptureReader& reader, std::size_t frameLimit) : reader_(reader), limit_(frameLimit) {}

void LiveStream::Begin(const std::string& capturePath) {
  done_ = false;
  reader_.BeginCapture(capturePath);
}

void LiveStream::Receive(std::span<const std::uint8_t> bytes, std::int64_t arrivalUnixTime) {
  if (done_) return;
  Deliver(recorder_.Receive(bytes, arrivalUnixTime));
}

void LiveStream::Interrupt() {
  if (!done_) Deliver(recorder_.Interrupt());
}

void LiveStream::End() {
  if (!done_) Deliver(recorder_.Finish());
}

CaptureIntegrity LiveStream::Finish() {
  const CaptureIntegrity integrity = reader_.EndCapture();
  if (recorder_.isOpen()) recorder_.Close();
  return integrity;
}

void LiveStream::CloseRecording() {
  Record(recorder_.Finish());
  recorder_.Close();
}

void LiveStream::Deliver(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (limit_ == 0) {
    Record(bytes);
    reader_.Feed(bytes);
    return;
  }
  // Frame by frame, so that the stream stops just after the FEND of the last frame counted.
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  // Each piece runs up to and including the next FEND, or to the end of the bytes. Once a piece
  // brings the count to the limit, the bytes after it are neither fed nor recorded.
  while (p < end) {
    const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, kFend, static_cast<std::size_t>(end - p)));
    const std::uint8_t* next = fend ? fend + 1 : end;
    reader_.Feed({p, next});
    p = next;
    if (reader_.integrity().telemetryFrames >= limit_) {
      done_ = true;
      break;
    }
  }
  Record({bytes.data(), p});
}

void LiveStream::Record(std::span<const std::uint8_t> bytes) {
  if (recorder_.isOpen()) recorder_.Write(bytes);
}

}  // namespace tarvik
