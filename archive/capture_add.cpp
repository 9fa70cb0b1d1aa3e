/*
 * Adds one capture file to an archive and loads archived frames back into a reader. AddCaptureFile
 * hashes the file first; when the archive already knows that digest, the reader only takes over
 * the capture's last reception time, and every frame is counted as already archived. Otherwise a
 * CaptureWriter receives each decoded frame through the reader's frame hook, while the same block
 * reads feed a second SHA-256, so the file is read once for both decoding and digest, and Commit
 * archives it. LoadArchivedFrames replays query results as one capture, and ArchivedPassName
 * builds an output name from a location and a pass start.
 */
#include "archive/capture_add.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "archive/server_location.h"
#include "decode/utc_time.h"

namespace tarvik {

namespace {

// Size of each block read for a digest: 1 MiB.
constexpr std::size_t kDigestBlock = std::size_t{1} << 20;

// Takes the frame hook back from a reader at the end of a scope.
struct HookReset {
  CaptureReader& reader;
  // Declared after the writer in AddCaptureFile, so it is destroyed first: the hook, which holds a
  // reference to the writer, is cleared before the writer goes away on every exit.
  ~HookReset() { reader.setFrameHook({}); }
};

}  // namespace

std::optional<CaptureDigest> FileDigest(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  sha256_ctx ctx;
  sha256_init(&ctx);
  // One block for every call: fresh memory would be zeroed (and faulted in) each time.
  static thread_local std::vector<std::uint8_t> block(kDigestBlock);
  // The loop ends at the first block that comes back shorter than kDigestBlock, so a file whose
  // size is an exact multiple of it takes one more read.
  for (;;) {
    const BlockRead r = ReadFileBlock(fd, block);
    sha256_update(&ctx, r.size, block.data());
    // The bytes read before an error are hashed but the digest is dropped; errno is set after
    // close so that close cannot overwrite the read's error.
    if (r.error != 0) {
      ::close(fd);
      errno = r.error;
      return std::nullopt;
    }
    if (r.size < block.size()) break;
  }
  ::close(fd);
  CaptureDigest d{};
  sha256_digest(&ctx, d.size(), d.data());
  return d;
}

CaptureAddResult AddCaptureFile(Archive& archive, CaptureReader& reader, const std::string& path,
                                const std::string& name, const WriterOptions& options) {
  CaptureAddResult result;
  // The bytes' identity first: a capture archived before is not read again.
  if (const std::optional<CaptureDigest> digest = FileDigest(path)) {
    if (const std::optional<KnownCapture> known = archive.FindCapture(*digest)) {
      // A known capture still goes through BeginCapture and EndCapture with no frames, so the
      // result names its path, and setRxTime hands its last timestamp on to the next capture this
      // reader reads.
      reader.BeginCapture(path);
      if (known->lastTimestamp) reader.setRxTime(RxTime(*known->lastTimestamp));
      result.integrity = reader.EndCapture();
      struct stat st {};
      // Nothing was read, so the size comes from stat; if stat fails, bytes keeps what EndCapture
      // gave.
      if (::stat(path.c_str(), &st) == 0) result.integrity.bytes = static_cast<std::size_t>(st.st_size);
      result.integrity.telemetryFrames = known->telemetryFrames;
      result.counts.already = known->telemetryFrames;
      result.knownCapture = true;
      result.knownAs = known->name;
      return result;
    }
  }

  std::unique_ptr<CaptureWriter> writer = archive.BeginCapture(options);
  HookReset hookReset{reader};
  reader.setFrameHook([&writer](const TelemetryFrame& f) { writer->Add({f.kind.type, f.bytes, f.rxTime.view()}); });
  sha256_ctx ctx;
  sha256_init(&ctx);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // An unopenable file still yields an integrity result for its path, marked as failed with the
  // error text; errno is saved before the reader calls can change it, and the writer is dropped
  // without Commit.
  if (fd < 0) {
    const int error = errno;
    reader.BeginCapture(path);
    result.integrity = reader.EndCapture();
    result.integrity.readFailed = true;
    result.integrity.readError = std::strerror(error);
    return result;
  }
  // Each block the decoder reads is hashed as it arrives, so the digest covers exactly the bytes
  // decoded.
  result.integrity = reader.DecodeCaptureSource(path, [fd, &ctx](std::span<std::uint8_t> block) {
    const BlockRead r = ReadFileBlock(fd, block);
    sha256_update(&ctx, r.size, block.data());
    return r;
  });
  ::close(fd);
  if (result.integrity.readFailed) return result;  // the writer goes without Commit: nothing archived

  CaptureRecord record;
  record.name = name;
  sha256_digest(&ctx, record.digest.size(), record.digest.data());
  record.bytes = result.integrity.bytes;
  record.telemetryFrames = result.integrity.telemetryFrames;
  // Set only when this capture held a timestamp frame; otherwise the reader's time may be one
  // carried in from an earlier capture.
  if (result.integrity.timestampFrames > 0) record.lastTimestamp = std::string(reader.rxTime().view());
  // No counts from Commit means another writer archived the same digest meanwhile: all frames
  // count as already archived, and knownAs stays empty if the lookup finds nothing.
  if (const std::optional<AddCounts> counts = writer->Commit(record)) {
    result.counts = *counts;
    result.archived = true;
  } else {  // archived meanwhile by another writer
    result.counts.already = record.telemetryFrames;
    result.knownCapture = true;
    if (const std::optional<KnownCapture> known = archive.FindCapture(record.digest)) result.knownAs = known->name;
  }
  return result;
}

CaptureIntegrity LoadArchivedFrames(Archive& archive, const FrameQuery& query, CaptureReader& reader,
                                    const std::string& name) {
  reader.BeginCapture(name);
  // Each frame goes through ReadFrame with its reception text, so the store and hook see it as if
  // it came from a capture; with FrameQuery::rxTexts false that text is empty.
  archive.ForEachFrame(query, [&reader](const ArchivedFrame& f) { reader.ReadFrame(f.bytes, RxTime(f.rxText)); });
  return reader.EndCapture();
}

std::string ArchivedPassName(const std::string& archiveLocation, std::int64_t passStart) {
  std::string base;
  // Server: the database name with every '/' made '_', or "archive" when empty. File: everything
  // before the first '.' after the last '/', so a dot in a folder name is kept.
  if (IsServerLocation(archiveLocation)) {
    base = ServerDatabaseName(archiveLocation);
    if (base.empty()) base = "archive";
    for (char& c : base)
      if (c == '/') c = '_';
  } else {
    const std::size_t slash = archiveLocation.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = archiveLocation.find('.', nameAt);
    base = archiveLocation.substr(0, dot == std::string::npos ? std::string::npos : dot);
  }
  // "2026-03-01 10:15:00" gives "20260301" from its first 10 characters and "101500" from offset
  // 11 on.
  const std::string t = UtcText(passStart);  // YYYY-MM-DD hh:mm:ss
  base += '-';
  for (char c : t.substr(0, 10))
    if (c != '-') base += c;
  base += '-';
  for (char c : t.substr(11))
    if (c != ':') base += c;
  return base + ".kss";
}

}  // namespace tarvik
