#include "platform/posix/named_temp_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <csignal>
#include <filesystem>
#include <string>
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

// The system's calls, except that the moment the new file gets its name,
// a signal arrives; optionally without unnamed files, so that the new file
// is named when it is made.
class SignalledOnNaming final : public platform::FileSystem {
 public:
  SignalledOnNaming(int number, bool unnamedFiles) : number_(number), unnamedFiles_(unnamedFiles) {}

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
    ::raise(number_);
    return fd;
  }
  int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) override {
    const int done = FileSystem::linkat(fromDirectory, from, toDirectory, to, flags);
    ::raise(number_);
    return done;
  }

 private:
  int number_;
  bool unnamedFiles_;
};

TEST(NamedTempGuard, ASignalJustAsTheNewFileIsNamedLeavesNoTemporaryFile) {
  const std::vector<std::byte> old(100, std::byte{1});
  const std::vector<std::byte> replacement(200, std::byte{2});
  for (const bool unnamedFiles : {true, false}) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(testing::Message() << "signal " << number << (unnamedFiles ? ", unnamed" : ", named")
                                      << " new file");
      fixture::ScratchDir dir;
      const std::filesystem::path file = dir / "F.RR";
      fixture::writeBytes(file, old);
      const pid_t pid = ::fork();
      if (pid == 0) {
        SignalledOnNaming fs(number, unnamedFiles);
        platform::replaceFile(
            file.string(), nullptr, platform::Overwrite::pathTarget,
            [&replacement](ByteSink& sink) { return sink.append(replacement); }, fs);
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), number);
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
      EXPECT_EQ(fixture::readBytes(file), old);
    }
  }
}

}  // namespace
