// Captures into the archive and archived frames back into the record tables: the steps the
// command-line tool and the window share, for any engine.
//
// Plain C++: no Qt here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive.h"
#include "decode/capture_reader.h"

namespace tarvik {

/// What adding one capture gave.
struct CaptureAddResult {
  /// What reading it gave (of a capture not read again, because its bytes are archived: its
  /// path, bytes and telemetry frames).
  CaptureIntegrity integrity;
  AddCounts counts;
  bool archived = false;      ///< false: it could not be read whole, and nothing of it is archived
  bool knownCapture = false;  ///< its bytes were archived before: nothing added, all already archived
  std::string knownAs;        ///< then: the name it was archived under
};

/// The SHA-256 of the bytes of a file; nothing (and errno set) when it cannot be read.
std::optional<CaptureDigest> FileDigest(const std::string& path);

/// Reads the capture at `path` with `reader`, as tarvik-decode reads it (the reception time in
/// force carries over from the capture read before with the same reader, and on to the next),
/// and archives its telemetry frames as one transaction, named `name`. A capture whose bytes
/// are archived already is not read again: the reader takes the reception time of its last
/// timestamp frame. A capture that cannot be read whole archives nothing. The reader's store
/// gets the frames too (up to its limit); its frame hook is used while the capture is read.
/// Throws ArchiveError when the archive fails.
CaptureAddResult AddCaptureFile(Archive& archive, CaptureReader& reader, const std::string& path,
                                const std::string& name, const WriterOptions& options);

/// Reads the frames of `query` (with their reception times: FrameQuery::rxTexts) into
/// `reader`, one frame after another as one capture named `name`: the store, the frame log and
/// the frame hook get them as an Open of a capture with those frames would. Returns the
/// integrity of that capture (telemetry frames, frames not stored).
CaptureIntegrity LoadArchivedFrames(Archive& archive, const FrameQuery& query, CaptureReader& reader,
                                    const std::string& name);

/// The name an opened pass takes as a capture, so that the window's outputs are named after
/// the archive and the pass start: the archive's path up to the first "." of its file name,
/// "-" and the start as YYYYMMDD-hhmmss, then ".kss": "/data/mission.db" and 2026-03-01
/// 10:15:00 give "/data/mission-20260301-101500.kss". Of a server archive: its database's name,
/// without a folder ("postgresql://db.example/mission" gives "mission-20260301-101500.kss").
std::string ArchivedPassName(const std::string& archiveLocation, std::int64_t passStart);

}  // namespace tarvik
