#include "platform/posix/named_temp_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/file_system.h"
#include "platform/posix/linux_calls.h"
#include "platform/replace.h"
#include "tool_runner.h"

namespace {

// In a child process: makes the file, guards it, and raises the signal.
int diesBy(int number, const std::filesystem::path& file, bool guarded) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    fixture::writeBytes(file, {std::byte{1}});
    if (guarded) {
      platform::NamedTempGuard guard(file.string());
      ::raise(number);
    }
    ::raise(number);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(NamedTempGuard, ASignalRemovesTheGuardedFileThenEndsTheProcessByIt) {
  fixture::ScratchDir dir;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(diesBy(number, dir / ".rrtmp-guarded", true), number);
    EXPECT_FALSE(std::filesystem::exists(dir / ".rrtmp-guarded"));
    // Without the guard the file stays: the test can tell.
    EXPECT_EQ(diesBy(number, dir / ".rrtmp-plain", false), number);
    EXPECT_TRUE(std::filesystem::exists(dir / ".rrtmp-plain"));
  }
}

// The system's calls, except that a signal arrives the moment a name that
// starts with prefix is made; optionally without unnamed files, so that the
// new file is named when it is made.
class SignalledOnNaming final : public platform::FileSystem {
 public:
  SignalledOnNaming(int number, bool unnamedFiles, std::string prefix)
      : number_(number), unnamedFiles_(unnamedFiles), prefix_(std::move(prefix)) {}

  int open(const char* path, int flags, mode_t mode) override {
#if CARSHUFL_LINUX_CALLS
    if (!unnamedFiles_ && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
#endif
    return FileSystem::open(path, flags, mode);
  }
  int mkstemp(char* pathTemplate) override {
    const int fd = FileSystem::mkstemp(pathTemplate);
    signalOnNaming(pathTemplate);
    return fd;
  }
  int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) override {
    const int done = FileSystem::linkat(fromDirectory, from, toDirectory, to, flags);
    signalOnNaming(to);
    return done;
  }

 private:
  void signalOnNaming(const char* name) const {
    if (std::filesystem::path(name).filename().string().starts_with(prefix_)) ::raise(number_);
  }

  int number_;
  bool unnamedFiles_;
  std::string prefix_;
};

TEST(NamedTempGuard, ASignalJustAsATemporaryNameIsMadeLeavesNoneBehind) {
  const std::vector<std::byte> old(100, std::byte{1});
  const std::vector<std::byte> replacement(200, std::byte{2});
  struct Case {
    std::string prefix;        // the name at whose making the signal arrives
    std::string backupSuffix;  // the save's backup, if any
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {".rrtmp-", "", {"F.RR"}},
      // The backup is in place before the signal ends the run.
      {".rrold-", "~", {"F.RR", "F.RR~"}},
  };
  for (const Case& c : cases) {
    for (const bool unnamedFiles : {true, false}) {
      for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(testing::Message() << "signal " << number << " at " << c.prefix << ", "
                                        << (unnamedFiles ? "unnamed" : "named") << " new file");
        fixture::ScratchDir dir;
        const std::filesystem::path file = dir / "F.RR";
        fixture::writeBytes(file, old);
        const pid_t pid = ::fork();
        if (pid == 0) {
          SignalledOnNaming fs(number, unnamedFiles, c.prefix);
          platform::replaceFile(
              file.string(), nullptr, platform::Overwrite::pathTarget,
              [&replacement](ByteSink& sink) { return sink.append(replacement); }, fs, c.backupSuffix);
          ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_EQ(dir.entries(), c.left);
        EXPECT_EQ(fixture::readBytes(file), old);
        if (!c.backupSuffix.empty()) {
          EXPECT_EQ(fixture::readBytes(dir / ("F.RR" + c.backupSuffix)), old);
        }
      }
    }
  }
}

}  // namespace
