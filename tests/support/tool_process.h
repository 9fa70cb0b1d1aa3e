// Runs a built program of the project as a child process in a folder, with the locale
// variables of the test's own environment removed, and collects what it printed.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvik::test {

/// What a finished program gave.
struct ToolResult {
  int exitCode = -1;  ///< -1: the process did not exit normally (killed by a signal)
  std::string out;    ///< standard output (empty when it went to a file of the caller's)
  std::string err;    ///< standard error
};

/// One run of a program.
struct ToolRun {
  std::string program;            ///< path of the executable
  std::vector<std::string> args;  ///< its arguments
  std::filesystem::path dir;      ///< working folder; .stdout and .stderr are kept here
  /// Added to the environment, e.g. "LC_ALL=de_DE.UTF-8"; LC_*, LANG and LANGUAGE of the
  /// test's own environment are removed first.
  std::vector<std::string> env{};
  std::string stdoutPath{};              ///< standard output to this file instead of .stdout
  rlim_t fileSizeLimit = RLIM_INFINITY;  ///< the limit on the size of files it writes (ulimit -f)
  /// Run as root, the program has no power over the permissions of files and folders
  /// (without_file_override.h): a folder that refuses other users refuses it too.
  bool withoutFileOverride = false;
  /// Runs as this user (and group of the same number), when the test runs as root: what a
  /// read-only file means for a user who is not root. Nothing: the test's own user.
  std::optional<uid_t> user{};
};

/// Starts the program and returns at once; -1 when it could not be started.
pid_t StartTool(const ToolRun& run);

/// Waits for a program started by StartTool and collects what it printed.
ToolResult FinishTool(pid_t pid, const ToolRun& run);

/// StartTool, then FinishTool.
ToolResult RunTool(const ToolRun& run);

/// Where the output of RunCommand goes.
enum class CommandOutput {
  Discarded,  ///< standard output to /dev/null, standard error to the test's own
  Quiet,      ///< both to /dev/null
  Collected,  ///< both into CommandResult::output
};

/// What a command gave.
struct CommandResult {
  int exitCode = -1;   ///< -1: it could not be started, or a signal ended it; 127: no such program
  std::string output;  ///< with CommandOutput::Collected
};

/// Runs a command of the system (argv[0] looked up on PATH, as a shell does, but without a shell:
/// each argument stays as given) in the test's environment and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv, CommandOutput output);

}  // namespace tarvik::test
