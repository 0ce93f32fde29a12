// The save as the built tools make it when other runs and other programs are
// about: the lock on the file written over, runs that write each other's
// input, an owner the save cannot keep, and a standard input without end.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rr_writer.h"
#include "samples.h"
#include "sanitized.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::RunningTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// The file at path, locked exclusively by this process as another run would
// lock it, until the object goes or lets go.
class HeldLocked {
 public:
  explicit HeldLocked(const std::filesystem::path& path) {
#ifdef _WIN32
    handle_ = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    OVERLAPPED whole{};
    locked_ = handle_ != INVALID_HANDLE_VALUE &&
              ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != FALSE;
#else
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX) == 0;
#endif
  }
  ~HeldLocked() { letGo(); }
  HeldLocked(const HeldLocked&) = delete;
  HeldLocked& operator=(const HeldLocked&) = delete;

  bool locked() const { return locked_; }
  void letGo() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  bool locked_ = false;
};

// rrpack and carshufl -o wait, as an in-place run does, for another run that
// holds the file they write over, and replace it only once it is let go.
TEST(SaveRuns, AnExistingOutputIsLockedAndWaitedForByRrpackAndCarshufl) {
  ScratchDir dir;
  writeBytes(dir / "IN.RR", fixture::writeRr(fixture::sampleSpec()));
  const auto json = runTool(RRDUMP_PATH, {"--json", "IN.RR"}, dir.path());
  ASSERT_EQ(json.exitCode, 0);
  writeBytes(dir / "IN.json", std::vector<std::byte>(reinterpret_cast<const std::byte*>(json.out.data()),
                                                     reinterpret_cast<const std::byte*>(json.out.data()) + json.out.size()));
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"rrpack", RRPACK_PATH, {"IN.json", "OUT.RR"}},
      {"carshufl -o", CARSHUFL_PATH, {"--seed", "9", "-o", "OUT.RR", "IN.RR"}},
  };
  const std::vector<std::byte> old = fixture::writeRr(fixture::everyVarietySpec(true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the run writes when nothing stands in its way.
    writeBytes(dir / "OUT.RR", old);
    ASSERT_EQ(runTool(c.program, c.args, dir.path()).exitCode, 0);
    const std::vector<std::byte> written = readBytes(dir / "OUT.RR");
    ASSERT_NE(written, old);

    writeBytes(dir / "OUT.RR", old);
    HeldLocked other(dir / "OUT.RR");
    ASSERT_TRUE(other.locked());
    RunningTool run(c.program, c.args, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(readBytes(dir / "OUT.RR"), old) << "the run did not wait for the lock";
    other.letGo();
    const auto result = run.wait();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readBytes(dir / "OUT.RR"), written);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"IN.RR", "IN.json", "OUT.RR"}));
  }
}

// Two runs that each write the other's input: neither waits for the other
// forever. Each either writes its result, or, where the other replaced its
// input meanwhile, says so and writes nothing.
TEST(SaveRuns, TwoRunsThatWriteEachOthersInputBothEnd) {
  ScratchDir dir;
  const auto original = fixture::writeRr(fixture::largeSpec(300, 1000));
  const std::string changed = "the file was changed by another program while it was read; ";
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    writeBytes(dir / "A.RR", original);
    writeBytes(dir / "B.RR", original);
    RunningTool one(CARSHUFL_PATH, {"--seed", "11", "-o", "B.RR", "A.RR"}, dir.path());
    RunningTool two(CARSHUFL_PATH, {"--seed", "22", "-o", "A.RR", "B.RR"}, dir.path());
    const auto a = one.wait();
    const auto b = two.wait();
    EXPECT_TRUE(a.exitCode == 0 || (a.exitCode == 1 && a.err == "carshufl: A.RR: " + changed + "B.RR was not written\n"))
        << a.exitCode << " " << a.err;
    EXPECT_TRUE(b.exitCode == 0 || (b.exitCode == 1 && b.err == "carshufl: B.RR: " + changed + "A.RR was not written\n"))
        << b.exitCode << " " << b.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"A.RR", "B.RR"}));
  }
}

#ifndef _WIN32

// A file that runs as its owner and group (set-user-ID and set-group-ID),
// rewritten by a user who cannot give it that owner: the new file is the
// user's, and without the bits, as cp -p leaves it; a note says so.
TEST(SaveRuns, ASetIdFileRewrittenByAnotherUserLosesItsSetIdBits) {
  if (!fixture::runningAsRoot()) GTEST_SKIP() << "needs root to make a file of another owner and run as nobody";
  ScratchDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto file = dir / "SETID.RR";
  writeBytes(file, fixture::writeRr(fixture::sampleSpec()));
  ASSERT_EQ(::chown(file.c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 06775), 0);
  const auto result = runTool(CARSHUFL_PATH, {"--seed", "9", "SETID.RR"}, dir.path(), {.nobody = true});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "Randomizing SETID.RR\n");
  EXPECT_EQ(result.err,
            "carshufl: SETID.RR: note: the owner and group could not be kept, so the set-user-ID and set-group-ID bits "
            "were dropped\n");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0775u);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"SETID.RR"});
}

// rrdump - of a device without end, or of a pipe that never begins an RR
// file: the usual message at once, in a few megabytes, not memory run out.
TEST(SaveRuns, RrdumpOfAStandardInputWithoutEndStopsAtItsFirstBytes) {
#ifdef CARSHUFL_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit a bound on the address space";
#else
  ScratchDir dir;
  const auto result = runTool(RRDUMP_PATH, {"-"}, dir.path(), {.memoryLimit = std::size_t{64} << 20, .input = "/dev/zero"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "rrdump: -: Invalid RR file -\n");
#endif
}

#endif

}  // namespace
