/*
 * Runs programs through fork and fexecve, collects what they print, and makes the scratch
 * directories they run in. The parent opens the program and its redirections before the fork,
 * where a failure can still be thrown; the child then sets up descriptors, directory, user and
 * limits before it becomes the program. Output goes to temporary files, not pipes, so a program
 * that prints a lot cannot block waiting for a reader. wait() reaps the child first and reads both
 * files after that.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace fixture {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
constexpr unsigned kRunSeconds = 60;

// The child wrote through a duplicate of this descriptor, and duplicates share one file offset, so
// reading has to go back to the start first.
std::string slurp(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

int tempFile() {
  char name[] = "/tmp/carshufl-out-XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  return fd;
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "carshufl-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp gives mode 0700; with 0755 a program run as nobody can enter too.
  std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Make everything removable again, whatever a test left read-only.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // This happens before the iterator descends into the directory, so a locked one is open by the
    // time it is read.
    if (entry.is_directory(ignored)) std::filesystem::permissions(entry.path(), std::filesystem::perms::all, ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

bool runningAsRoot() { return ::geteuid() == 0; }

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, RunAs as)
    : out_(tempFile()), err_(tempFile()) {
  if (as.closedPipeOutput) throw std::runtime_error("no closed pipe as the output on POSIX systems");
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argvStrings, which must stay unchanged until fexecve.
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Opened before the fork and run through the descriptor, so that a program
  // run as nobody need not be reachable by nobody's path.
  const int programFd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
  if (programFd < 0) throw std::runtime_error("cannot open " + program);
  const int inputFd = ::open(as.input.empty() ? "/dev/null" : as.input.c_str(), O_RDONLY | O_CLOEXEC);
  if (inputFd < 0) {
    ::close(programFd);
    throw std::runtime_error("cannot open " + as.input.string());
  }
  const int outputFd = as.output.empty() ? -1 : ::open(as.output.c_str(), O_WRONLY | O_CLOEXEC);
  if (!as.output.empty() && outputFd < 0) {
    ::close(programFd);
    ::close(inputFd);
    throw std::runtime_error("cannot open " + as.output.string());
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(inputFd, 0);
    ::dup2(outputFd >= 0 ? outputFd : out_, 1);
    if (as.unwritableOutput) {
      const int readOnly = ::open("/dev/null", O_RDONLY);
      if (readOnly < 0 || ::dup2(readOnly, 1) < 0) ::_exit(126);
    }
    ::dup2(err_, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::alarm(kRunSeconds);  // a run that hangs is killed and shows as not exited
    // setuid comes last because it gives up the privilege that setgroups and setgid need.
    if (as.nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
    }
    // A limit of 0 leaves the inherited one; otherwise the soft and hard limits are both set.
    const auto limit = [](int resource, std::size_t bytes) {
      const struct rlimit value { bytes, bytes };
      if (bytes != 0 && ::setrlimit(resource, &value) != 0) ::_exit(126);
    };
    limit(RLIMIT_AS, as.memoryLimit);
    limit(RLIMIT_FSIZE, as.fileSizeLimit);
    limit(RLIMIT_NPROC, as.processLimit);
    ::fexecve(programFd, argv.data(), environ);
    ::_exit(127);
  }
  ::close(programFd);
  ::close(inputFd);
  if (outputFd >= 0) ::close(outputFd);
}

RunningTool::~RunningTool() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

// After wait() pid_ is -1, which kill would take as every process it may signal, hence the test.
void RunningTool::signal(int number) {
  if (pid_ > 0) ::kill(pid_, number);
}

// A program that returns 3 gives exitCode 3; one ended by SIGKILL leaves exitCode at -1 and sets
// termSignal_ to 9.
RunResult RunningTool::wait() {
  RunResult result;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
  result.out = slurp(out_);
  result.err = slurp(err_);
  return result;
}

}  // namespace fixture
