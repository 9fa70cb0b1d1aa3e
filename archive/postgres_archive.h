// The archive on a PostgreSQL server: the engine for station networks, where many stations add
// their captures to one archive at once and anyone may read it from anywhere.
//
// The archive is the schema "tarvik" of the database a libpq connection URI names
// (sql/archive-schema.sql, made by tarvik-archive when it is missing and the role may, or by
// sql/archive-setup.sql with the roles). Writers hold their frames until the capture's commit,
// then archive them in one transaction that holds PostgreSQL advisory locks: every writer one
// on the archive's structure (shared; alone when it adds a new station or widens the merge
// window) and one on each hour its frames may merge in (taken in ascending order, so that
// writers never wait for each other in a circle). All a writer changes lies in its hours: the
// frames, their summaries, and the runs of frames of each hour, which readers join into passes.
// Writers whose hours do not touch work side by side; writers whose hours do take turns,
// and each sees what the one before it committed, so that the archive is the one that adding
// the captures one after another in the order of their commits gives. The README's section "An
// archive on a PostgreSQL server" says why.
//
// Plain C++: no Qt here.
#pragma once

#include <memory>
#include <string>

#include "archive/archive.h"

namespace tarvik {

/// The schema version this program writes; it reads archives up to this version.
inline constexpr int kPostgresSchemaVersion = 2;

/// How long a writer waits for another one's locks before it gives up, in seconds.
inline constexpr int kPostgresLockTimeoutSeconds = 10 * 60;

/// Opens the archive at a postgresql:// URI; see OpenArchive.
std::unique_ptr<Archive> OpenPostgresArchive(const std::string& location, ArchiveMode mode);

/// The rows of tarvik.parameter, as SQL: sql/archive-parameters.sql holds this text.
std::string ParameterTableSql();

}  // namespace tarvik
