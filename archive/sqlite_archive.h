// The archive in one SQLite file: the engine that needs no server.
//
// The file is a SQLite database in WAL journal mode, marked as an archive by its application
// id and carrying its schema version as its user version. The README's section "The mission
// archive" describes the tables and why they are as they are.
//
// Plain C++: no Qt here.
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace tarvik {

/// The schema version this program writes; it reads archives up to this version.
inline constexpr int kSqliteSchemaVersion = 1;

/// The application id in the header of every archive file ("TARK").
inline constexpr int kSqliteApplicationId = 0x5441524B;

/// How long a writer waits for another one to finish its capture before it gives up.
inline constexpr int kSqliteBusyTimeoutMs = 10 * 60 * 1000;

/// Opens (or, for writing, creates) the archive file at `path`; see OpenArchive.
std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, ArchiveMode mode);

}  // namespace tarvik
