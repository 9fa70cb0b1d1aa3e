#include "tests/support/tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>

#include "tests/support/temp_dir.h"
#include "tests/support/without_file_override.h"

extern char** environ;

namespace tarvik::test {

namespace {

bool IsLocaleVariable(std::string_view v) {
  return v.starts_with("LC_") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=");
}

std::filesystem::path OutPath(const ToolRun& run) {
  return run.stdoutPath.empty() ? run.dir / ".stdout" : std::filesystem::path(run.stdoutPath);
}

}  // namespace

pid_t StartTool(const ToolRun& run) {
  // Everything the child needs is made before the fork.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
    if (!IsLocaleVariable(*e)) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), run.env.begin(), run.env.end());
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{run.program};
  argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::string outPath = OutPath(run).string();
  const std::string errPath = (run.dir / ".stderr").string();
  const std::string dir = run.dir.string();
  const rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    if (run.fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    // Out of the bounding set, the capabilities are not given back by execve as root.
    if (run.withoutFileOverride && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
      ::_exit(127);
    if (run.user && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(*run.user) != 0 || ::setuid(*run.user) != 0))
      ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

ToolResult FinishTool(pid_t pid, const ToolRun& run) {
  ToolResult r;
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (run.stdoutPath.empty()) r.out = ReadFileBytes(OutPath(run));
  r.err = ReadFileBytes(run.dir / ".stderr");
  return r;
}

ToolResult RunTool(const ToolRun& run) { return FinishTool(StartTool(run), run); }

}  // namespace tarvik::test
