// The archive's behaviour as one table of cases, each run against a fresh archive of an engine.
// Every engine runs the same table (tests/archive/sqlite_archive_test.cpp instantiates it
// for the SQLite file, tests/archive/pg_archive_test.cpp for a database of the test cluster):
// an engine is a way to make a fresh, empty archive location.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tarvik::test {

/// An engine the cases run against.
struct ArchiveEngine {
  std::string name;
  /// A location for a new archive (nothing there yet), within `dir` or wherever the engine keeps it.
  std::function<std::string(const TempDir& dir)> freshLocation;
};

/// One case: checks itself against the archive at `location` (created by the case), with
/// `dir` for any files it needs.
struct ArchiveCase {
  std::string name;
  std::function<void(const std::string& location, const TempDir& dir)> run;
};

/// Every case of the archive.
const std::vector<ArchiveCase>& ArchiveCases();

/// The table on an engine: INSTANTIATE_TEST_SUITE_P(Engines, ArchiveCaseTest,
/// ::testing::Combine(::testing::ValuesIn(ArchiveCases()), ::testing::Values(engine)), ArchiveCaseName).
class ArchiveCaseTest : public ::testing::TestWithParam<std::tuple<ArchiveCase, ArchiveEngine>> {};
std::string ArchiveCaseName(const ::testing::TestParamInfo<std::tuple<ArchiveCase, ArchiveEngine>>& info);

}  // namespace tarvik::test
