/*
 * Checks replacing a file's contents and reading a file whole, against real files in scratch
 * directories. The central promise is that a replacement either succeeds completely or leaves the
 * old contents, with no temporary file left in the directory. To test it, a FileSystem subclass
 * counts the calls made through it and fails a chosen one, and a loop moves that failure through
 * every call of a successful run.
 */
#include "rrfile/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::ScratchDir;
using fixture::writeBytes;

// Gives repeatable contents that depend on the seed: byte 1 is 33 for seed 2 and 32 for seed 1.
// Two different seeds below 256 differ at every position, so old and new contents cannot be
// confused.
std::vector<std::byte> pattern(std::size_t size, int seed) {
  std::vector<std::byte> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::byte>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
  return bytes;
}

// Fails the k-th call it sees (counting mkstemp, write, pwrite, fsync, close
// and rename together), as a full disk or a broken device would; ENOSPC for a
// write.
class FailingFileSystem final : public FileSystem {
 public:
  // Calls are numbered from 1, so 0 fails nothing and merely counts.
  explicit FailingFileSystem(int failAt) : failAt_(failAt) {}
  int mkstemp(char* pathTemplate) override { return fails() ? -1 : FileSystem::mkstemp(pathTemplate); }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (fails()) {
      errno = ENOSPC;
      return -1;
    }
    // Short writes, so a save takes several calls.
    return FileSystem::write(fd, data, size < 1000 ? size : 1000);
  }
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
    return fails() ? -1 : FileSystem::pwrite(fd, data, size, offset);
  }
  int fsync(int fd) override { return fails() ? -1 : FileSystem::fsync(fd); }
  int close(int fd) override {
    // The descriptor is really closed before a failure is reported; otherwise each simulated
    // failure would leak one.
    const int closed = FileSystem::close(fd);
    return fails() ? -1 : closed;
  }
  int rename(const char* from, const char* to) override { return fails() ? -1 : FileSystem::rename(from, to); }
  int calls = 0;

 private:
  // Exactly one call fails. Later calls go through to the system, so cleanup after the failure can
  // do its work.
  bool fails() { return ++calls == failAt_; }
  int failAt_;
};

TEST(ReplaceFile, ReplacesTheContentsAndKeepsThePermissionBits) {
  ScratchDir dir;
  const auto file = dir / "DATA.RR";
  writeBytes(file, pattern(100, 1));
  ::chmod(file.c_str(), 0640);
  const auto data = pattern(5000, 2);
  EXPECT_EQ(replaceFile(file.string(), data), ReplaceResult::replaced);
  EXPECT_EQ(readBytes(file), data);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // mkstemp creates files with mode 0600, so finding 0640 shows that the bits were carried over to
  // the replacement.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"DATA.RR"});
}

TEST(ReplaceFile, KeepsOwnerAndGroupWherePrivilegeAllows) {
  if (!fixture::runningAsRoot()) GTEST_SKIP() << "needs root to hand a file to another owner";
  ScratchDir dir;
  const auto file = dir / "OWNED.RR";
  writeBytes(file, pattern(10, 1));
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  EXPECT_EQ(replaceFile(file.string(), pattern(20, 2)), ReplaceResult::replaced);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // A file newly made by root would belong to root, so these values must have been copied from the
  // old file.
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
}

TEST(ReplaceFile, ASymbolicLinkStaysALinkToTheRewrittenFile) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "real");
  const auto target = dir / "real" / "TARGET.RR";
  writeBytes(target, pattern(10, 1));
  std::filesystem::create_symlink(target, dir / "LINK.RR");
  const auto data = pattern(30, 3);
  // Renaming over the given path would replace the link itself, so the link has to be followed to
  // its target first.
  EXPECT_EQ(replaceFile((dir / "LINK.RR").string(), data), ReplaceResult::replaced);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "LINK.RR"));
  EXPECT_EQ(readBytes(target), data);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"LINK.RR", "real"}));
}

TEST(ReplaceFile, EveryFailingCallLeavesTheOriginalAndNoTemporaryFile) {
  ScratchDir dir;
  const auto file = dir / "SAFE.RR";
  const auto original = pattern(3000, 7);
  const auto data = pattern(4500, 9);
  // A run that fails nothing shows how many calls there are.
  writeBytes(file, original);
  FailingFileSystem counter(0);
  ASSERT_EQ(replaceFile(file.string(), data, counter), ReplaceResult::replaced);
  // Each write takes at most 1000 bytes, so 4500 bytes need at least five writes besides the
  // mkstemp. A smaller count would mean that calls bypass the counter and the loop below tests too
  // little.
  ASSERT_GT(counter.calls, 5);

  for (int k = 1; k <= counter.calls; ++k) {
    SCOPED_TRACE(k);
    // Each round starts from the original again, because the counting run has replaced it.
    writeBytes(file, original);
    FailingFileSystem failing(k);
    const ReplaceResult result = replaceFile(file.string(), data, failing);
    // The first call is the mkstemp, which has its own result. Since the original must survive
    // every failure, no counted call may come after the rename has taken effect.
    EXPECT_EQ(result, k == 1 ? ReplaceResult::cannotCreate : ReplaceResult::writeFailed);
    EXPECT_EQ(readBytes(file), original);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"SAFE.RR"});
  }
}

TEST(ReplaceFile, AFileReplacedByADirectoryIsLeftAlone) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "NOW.DIR");
  // A regular file cannot be renamed onto a directory, so this fails late, with the temporary file
  // already written and in need of removal.
  EXPECT_EQ(replaceFile((dir / "NOW.DIR").string(), pattern(10, 1)), ReplaceResult::writeFailed);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "NOW.DIR"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"NOW.DIR"});
}

TEST(ReadWholeFile, ReadsWholeRegularFilesOnly) {
  ScratchDir dir;
  const auto data = pattern(70000, 5);
  writeBytes(dir / "A.RR", data);
  FileBytes read;
  EXPECT_TRUE(readWholeFile((dir / "A.RR").string(), true, read));
  // The form with four iterators compares the lengths as well as the bytes.
  EXPECT_TRUE(std::equal(data.begin(), data.end(), read.bytes().begin(), read.bytes().end()));
  EXPECT_FALSE(readWholeFile((dir / "MISSING.RR").string(), true, read));
  EXPECT_FALSE(readWholeFile(dir.path().string(), false, read));
  ASSERT_EQ(::mkfifo((dir / "FIFO").c_str(), 0600), 0);
  // An ordinary blocking open of a FIFO for reading waits for a writer, and there is none here;
  // the refusal has to come without such a wait.
  EXPECT_FALSE(readWholeFile((dir / "FIFO").string(), true, read));
}

}  // namespace
