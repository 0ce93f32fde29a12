#include "platform/posix/named_temp_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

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

}  // namespace
