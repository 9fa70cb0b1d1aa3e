/*
 * Runs project programs and system commands as child processes for tests. StartTool builds the
 * environment and argv in the parent: the test's own environment without locale variables, then
 * the run's additions. It forks, and the child points stdout and stderr at files in the run
 * folder, applies the file size limit, the capability drop and the user switch, then execs.
 * FinishTool waits and reads those files back, so it must get the same ToolRun that StartTool got.
 * RunCommand is a separate fork and exec with a PATH lookup; its output goes to /dev/null or to a
 * pipe that it drains before it waits.
 */
#include "tests/support/tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "tests/support/temp_dir.h"
#include "tests/support/without_file_override.h"

namespace tarvik::test {

namespace {

// Tests whole NAME=value strings. "LC_" catches every LC_* variable, while "LANG=" and "LANGUAGE="
// include the '=' so that other variables starting with LANG are kept.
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
  // Locale variables are removed before the run's own entries are appended, so a run entry such as
  // LC_ALL=de_DE.UTF-8 is the only locale setting the child sees.
  for (char** e = environ; *e; ++e)
    if (!IsLocaleVariable(*e)) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), run.env.begin(), run.env.end());
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{run.program};
  argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  argv.reserve(argStrings.size() + 1);
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // The paths become strings in the parent, so the child after fork only makes plain system calls
  // on data that is already built.
  const std::string outPath = OutPath(run).string();
  const std::string errPath = (run.dir / ".stderr").string();
  const std::string dir = run.dir.string();
  const rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Every failure in the child exits with 127, the same code a failed execve gives, so the child
    // never runs on with output or folder set up wrongly.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    // RLIMIT_FSIZE makes a write past the limit fail for the program, and raises SIGXFSZ, which
    // ends it by default. Soft and hard limits get the same value.
    if (run.fileSizeLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    // Out of the bounding set, the capabilities are not given back by execve as root.
    if (run.withoutFileOverride && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
      ::_exit(127);
    // Supplementary groups are cleared first, and setgid comes before setuid, because once setuid
    // has dropped root the group could no longer be changed. Both calls use the same number.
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
  // A failed fork (-1) or a failed wait returns the default result: exitCode -1 and empty outputs.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  // When stdout went to the caller's own file, out stays empty and the caller reads that file
  // itself.
  if (run.stdoutPath.empty()) r.out = ReadFileBytes(OutPath(run));
  r.err = ReadFileBytes(run.dir / ".stderr");
  return r;
}

ToolResult RunTool(const ToolRun& run) { return FinishTool(StartTool(run), run); }

CommandResult RunCommand(const std::vector<std::string>& args, CommandOutput output) {
  CommandResult r;
  if (args.empty()) return r;
  // Everything the child needs is made before the fork.
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  argv.reserve(argStrings.size() + 1);
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};  // the pipe's ends, [read, write], with CommandOutput::Collected
  // Collected sends both streams into the write end of a pipe; the other modes send them to
  // /dev/null. O_CLOEXEC keeps these descriptors out of the executed program, while their dup2
  // copies on 1 and 2 stay open across exec.
  const int to = output == CommandOutput::Collected ? (::pipe2(fds, O_CLOEXEC) == 0 ? fds[1] : -1)
                                                    : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (to < 0) return r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Discarded redirects stdout only, so stderr stays the test's own; Quiet and Collected
    // redirect both.
    if (::dup2(to, 1) < 0 || (output != CommandOutput::Discarded && ::dup2(to, 2) < 0)) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to);
  // Reading goes on until end of file. End of file comes only after the child has exited and the
  // parent has closed its own write end just above. EINTR retries the read; any other error stops
  // it. A failed fork skips the loop.
  if (fds[0] >= 0) {
    char buffer[4096];
    for (ssize_t n; pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
      if (n > 0)
        r.output.append(buffer, static_cast<std::size_t>(n));
      else if (errno != EINTR)
        break;
    }
    ::close(fds[0]);
  }
  int status = 0;
  // The pipe is drained before this wait, so a child writing more than the pipe holds is never
  // left blocked. EINTR retries the wait; any other error returns with exitCode -1.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return r;
  if (pid > 0 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

}  // namespace tarvik::test
