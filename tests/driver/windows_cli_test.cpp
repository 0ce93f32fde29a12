// What the built carshufl.exe does with what only Windows has: file
// attributes, share modes and the lock as other programs meet them.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::RunningTool;
using fixture::ScratchDir;
using fixture::writeBytes;

DWORD attributesOf(const std::filesystem::path& path) { return ::GetFileAttributesW(path.c_str()); }

// A file whose cars surely move.
std::vector<std::byte> movingFile() { return fixture::writeRr(fixture::largeSpec(20, 50)); }

TEST(WindowsCli, AHiddenOrSystemFileIsRewrittenAndStaysSo) {
  const DWORD cases[] = {
      FILE_ATTRIBUTE_HIDDEN,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
      FILE_ATTRIBUTE_NORMAL,
  };
  const DWORD shown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const auto bytes = movingFile();
  for (const DWORD attributes : cases) {
    SCOPED_TRACE(attributes);
    ScratchDir dir;
    writeBytes(dir / "H.RR", bytes);
    ASSERT_TRUE(::SetFileAttributesW((dir / "H.RR").c_str(), attributes));
    const DWORD before = attributesOf(dir / "H.RR") & shown;
    ASSERT_EQ(before, attributes & shown);
    const auto result = runTool(CARSHUFL_PATH, {"--seed", "9", "h.rr"}, dir.path());
    EXPECT_EQ(result.out, "Randomizing H.RR\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(readBytes(dir / "H.RR"), bytes);
    EXPECT_EQ(attributesOf(dir / "H.RR") & shown, before);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"H.RR"});
  }
}

TEST(WindowsCli, AReadOnlyFileIsRefusedAndKeepsItsAttributes) {
  if (!fixture::readOnlyFilesRefuseWrites()) GTEST_SKIP() << "read-only files can be written here (Wine run as root)";
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "R.RR", bytes);
  ASSERT_TRUE(::SetFileAttributesW((dir / "R.RR").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // (Wine keeps the hidden attribute of a read-only file only where it may.)
  const DWORD attributes = attributesOf(dir / "R.RR");
  ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  const auto result = runTool(CARSHUFL_PATH, {"--seed", "9", "r.rr"}, dir.path());
  EXPECT_EQ(result.out, "Cannot open file R.RR\nCannot open input file R.RR\n");
  EXPECT_EQ(result.err, "carshufl: R.RR: " + platform::errorText({ERROR_ACCESS_DENIED}) + "\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(readBytes(dir / "R.RR"), bytes);
  EXPECT_EQ(attributesOf(dir / "R.RR"), attributes);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"R.RR"});

  // Read from with -o, and the result written elsewhere.
  const auto copy = runTool(CARSHUFL_PATH, {"--seed", "9", "r.rr", "-o", "OUT.RR"}, dir.path());
  EXPECT_EQ(copy.out, "Randomizing R.RR\n");
  EXPECT_EQ(copy.exitCode, 0);
  EXPECT_EQ(readBytes(dir / "R.RR"), bytes);
  EXPECT_NE(readBytes(dir / "OUT.RR"), bytes);
}

// The file opened for reading as another program would, sharing it as given.
class Reader {
 public:
  Reader(const std::filesystem::path& path, DWORD share)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Reader() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  std::vector<std::byte> readAll() const {
    std::vector<std::byte> bytes(1 << 20);
    OVERLAPPED start{};
    DWORD got = 0;
    if (!::ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &got, &start)) got = 0;
    bytes.resize(got);
    return bytes;
  }

 private:
  HANDLE handle_;
};

TEST(WindowsCli, AFileThatAnotherProgramHoldsOpenForReadingIsReplacedWhereItShares) {
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "REF.RR", bytes);
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "3", "REF.RR"}, dir.path()).exitCode, 0);
  const auto expected = readBytes(dir / "REF.RR");
  std::filesystem::remove(dir / "REF.RR");

  // Sharing deletion, as programs that expect files to be replaced do: the
  // file is replaced, and the reader goes on reading what it opened.
  writeBytes(dir / "F.RR", bytes);
  {
    const Reader reader(dir / "F.RR", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(reader.isOpen());
    const auto result = runTool(CARSHUFL_PATH, {"--seed", "3", "F.RR"}, dir.path());
    EXPECT_EQ(result.out, "Randomizing F.RR\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(reader.readAll(), bytes);
  }
  EXPECT_EQ(readBytes(dir / "F.RR"), expected);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
}

TEST(WindowsCli, AFileThatAnotherProgramHoldsOpenWithoutSharingDeletionIsLeftWhole) {
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "F.RR", bytes);
  // As the C runtime's fopen shares a file: reading and writing, not deletion.
  const Reader reader(dir / "F.RR", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(reader.isOpen());
  const auto result = runTool(CARSHUFL_PATH, {"--seed", "3", "F.RR"}, dir.path());
  EXPECT_EQ(result.out, "Randomizing F.RR\nError writing file F.RR\n");
  EXPECT_EQ(result.err.rfind("carshufl: F.RR: ", 0), 0u) << result.err;
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(reader.readAll(), bytes);
  EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
}

TEST(WindowsCli, ARunWaitsForTheLockOfAnotherAndThenShufflesItsResult) {
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "F.RR", bytes);
  const HANDLE holder = ::CreateFileW((dir / "F.RR").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  OVERLAPPED whole{};
  ASSERT_TRUE(::LockFileEx(holder, 0, 0, MAXDWORD, MAXDWORD, &whole));  // shared, as a dry run holds it
  RunningTool run(CARSHUFL_PATH, {"--seed", "3", "F.RR"}, dir.path());
  ::Sleep(1500);
  // The run waits: the file is as it was.
  EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
  ::UnlockFileEx(holder, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(holder);
  const auto result = run.wait();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(readBytes(dir / "F.RR"), bytes);
}

}  // namespace
