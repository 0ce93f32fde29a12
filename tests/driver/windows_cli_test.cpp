// What the built carshufl.exe does with what only Windows has: file
// attributes, share modes and the lock as other programs meet them, the
// replace as a program that watches the name sees it, the console, Ctrl+C
// and a killed run.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <thread>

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

TEST(WindowsCli, OtherNamesOfTheFileKeepTheOldContentAndTheNoteCountsThem) {
  const auto bytes = movingFile();
  const struct {
    std::vector<std::string> links;
    std::string note;
  } cases[] = {
      {{"L1.RR"}, "carshufl: F.RR: the file had 1 other name (a hard link), which keeps the old content\n"},
      {{"L1.RR", "L2.RR"}, "carshufl: F.RR: the file had 2 other names (hard links), which keep the old content\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.links.size());
    ScratchDir dir;
    writeBytes(dir / "F.RR", bytes);
    for (const auto& link : c.links) {
      ASSERT_TRUE(::CreateHardLinkW((dir / link).c_str(), (dir / "F.RR").c_str(), nullptr));
    }
    const auto result = runTool(CARSHUFL_PATH, {"--seed", "9", "f.rr"}, dir.path());
    EXPECT_EQ(result.out, "Randomizing F.RR\n");
    EXPECT_EQ(result.err, c.note);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(readBytes(dir / "F.RR"), bytes);
    for (const auto& link : c.links) EXPECT_EQ(readBytes(dir / link), bytes) << link;
  }
}

// The folder's full name as Windows gives it, without the \\?\ that long
// paths are opened with: as a user writes it.
std::string fullName(const std::filesystem::path& folder) {
  const HANDLE handle = ::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  std::wstring name(MAX_PATH * 4, L'\0');
  const DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  ::CloseHandle(handle);
  name.resize(length);
  if (name.rfind(L"\\\\?\\", 0) == 0) name.erase(0, 4);
  return fixture::utf8Name(name);
}

TEST(WindowsCli, ABackupThatCannotBeMadeIsNamedAsAUserWritesIt) {
  const auto bytes = movingFile();
  const std::string denied = platform::errorText({ERROR_ACCESS_DENIED});
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string out;
    std::string failed;  // the name whose save failed
  } cases[] = {
      {CARSHUFL_PATH, {"-b", "f.rr"}, "Randomizing F.RR\nError writing file F.RR\n", "F.RR"},
      {CARSHUFL_PATH, {"-b", "-o", "OUT.RR", "f.rr"}, "Randomizing F.RR\nError writing file OUT.RR\n", "OUT.RR"},
      {RRPACK_PATH, {"-b", "f.json", "OUT.RR"}, "", "OUT.RR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ScratchDir dir;
    writeBytes(dir / "F.RR", bytes);
    writeBytes(dir / "OUT.RR", bytes);
    const auto json = runTool(RRDUMP_PATH, {"--json", "F.RR"}, dir.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    fixture::writeText(dir / "f.json", json.out);
    // A folder stands where the backup would go.
    std::filesystem::create_directory(dir / (c.failed + "~"));
    const auto result = runTool(c.program, c.args, dir.path());
    const std::string program = c.program == CARSHUFL_PATH ? "carshufl" : "rrpack";
    const std::string lines =
        c.out.empty() ? program + ": " + c.failed + ": Error writing file " + c.failed + "\n" : "";
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, lines + program + ": " + c.failed + ": the backup " + fullName(dir.path()) + "\\" + c.failed +
                              "~ could not be made (" + denied + "); nothing was replaced\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
    EXPECT_EQ(readBytes(dir / "OUT.RR"), bytes);
  }
}

// A read-only OUT is not replaced, with a backup or without, as cmd's copy and
// del refuse it: the system's reason, and OUT as it was, read-only.
TEST(WindowsCli, AReadOnlyOutIsRefusedOnEveryPath) {
  const auto bytes = movingFile();
  const std::string denied = platform::errorText({ERROR_ACCESS_DENIED});
  const std::string refused = "Randomizing IN.RR\nError writing file OUT.RR\n";
  const std::string packRefused = "rrpack: OUT.RR: Error writing file OUT.RR\n";
  const struct {
    std::string program;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {CARSHUFL_PATH, {"-o", "OUT.RR", "in.rr"}, refused, "carshufl: OUT.RR: " + denied + "\n"},
      {CARSHUFL_PATH, {"-b", "-o", "OUT.RR", "in.rr"}, refused, "carshufl: OUT.RR: " + denied + "\n"},
      {RRPACK_PATH, {"in.json", "OUT.RR"}, "", packRefused + "rrpack: OUT.RR: " + denied + "\n"},
      {RRPACK_PATH, {"-b", "in.json", "OUT.RR"}, "", packRefused + "rrpack: OUT.RR: " + denied + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    ScratchDir dir;
    writeBytes(dir / "IN.RR", bytes);
    const auto json = runTool(RRDUMP_PATH, {"--json", "IN.RR"}, dir.path());
    ASSERT_EQ(json.exitCode, 0) << json.err;
    fixture::writeText(dir / "in.json", json.out);
    const std::vector<std::byte> old(bytes.begin(), bytes.begin() + 100);
    writeBytes(dir / "OUT.RR", old);
    ASSERT_TRUE(::SetFileAttributesW((dir / "OUT.RR").c_str(), FILE_ATTRIBUTE_READONLY));
    const auto result = runTool(c.program, c.args, dir.path());
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readBytes(dir / "OUT.RR"), old);
    EXPECT_NE(attributesOf(dir / "OUT.RR") & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"IN.RR", "OUT.RR", "in.json"}));
  }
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

// Whether this system deletes a name with POSIX semantics: at once, while
// another handle holds the file open (Windows 10 version 1709 and later, on
// NTFS; not Wine).
bool deletesNamesAtOnce(const ScratchDir& dir) {
  const auto probe = dir / "PROBE";
  writeBytes(probe, {std::byte{1}});
  const Reader holder(probe, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  const HANDLE file = ::CreateFileW(probe.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  struct {
    DWORD flags;
  } posixDelete{0x1 | 0x2};  // FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
  const bool deleted = ::SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21), &posixDelete,
                                                    sizeof posixDelete) != FALSE;
  ::CloseHandle(file);
  if (!deleted) std::filesystem::remove(probe);  // goes once the holder closes it
  return deleted;
}

TEST(WindowsCli, AFileThatAnotherProgramHoldsOpenForReadingIsReplacedWhereItShares) {
  const auto bytes = movingFile();
  for (const bool backup : {false, true}) {
    SCOPED_TRACE(backup ? "with -b" : "without a backup");
    ScratchDir dir;
    writeBytes(dir / "REF.RR", bytes);
    ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "3", "REF.RR"}, dir.path()).exitCode, 0);
    const auto expected = readBytes(dir / "REF.RR");
    std::filesystem::remove(dir / "REF.RR");
    const bool atOnce = deletesNamesAtOnce(dir);
    std::vector<std::string> names{"F.RR"};
    if (backup) names.emplace_back("F.RR~");

    // Sharing deletion, as programs that expect files to be replaced do: the
    // file is replaced, and the reader goes on reading what it opened.
    writeBytes(dir / "F.RR", bytes);
    {
      const Reader reader(dir / "F.RR", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
      ASSERT_TRUE(reader.isOpen());
      std::vector<std::string> args{"--seed", "3", "F.RR"};
      if (backup) args.insert(args.begin(), "-b");
      const auto result = runTool(CARSHUFL_PATH, args, dir.path());
      EXPECT_EQ(result.out, "Randomizing F.RR\n");
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(reader.readAll(), bytes);
      // Where the old file was set aside to be replaced (ReplaceFileW), its
      // name goes with it at once where the system deletes names so; else
      // it stays, the only name left, until the reader closes the file.
      auto whileOpen = dir.entries();
      if (!atOnce && whileOpen.size() == names.size() + 1) {
        EXPECT_EQ(whileOpen.front().rfind(".rrold-", 0), 0u) << whileOpen.front();
        whileOpen.erase(whileOpen.begin());
      }
      EXPECT_EQ(whileOpen, names);
    }
    EXPECT_EQ(readBytes(dir / "F.RR"), expected);
    EXPECT_EQ(dir.entries(), names);
  }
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

// A file large enough that its save takes a while.
const std::vector<std::byte>& largeFile() {
  static const auto bytes = fixture::writeRr(fixture::largeSpec(600, 1000));
  return bytes;
}

// What the system says to a write into a pipe whose reader has gone.
std::string closedPipeText() {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&readEnd, &writeEnd, nullptr, 0)) return "no pipe";
  ::CloseHandle(readEnd);
  DWORD written = 0;
  const DWORD error = ::WriteFile(writeEnd, "x", 1, &written, nullptr) ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(writeEnd);
  return platform::errorText({static_cast<int>(error)});
}

// A device that takes no byte, as a full disk; under Wine, Linux's /dev/full.
// Empty where there is none; text is what the system says to a write there.
std::filesystem::path fullDevice(std::string& text) {
  const std::filesystem::path device = L"Z:\\dev\\full";
  const HANDLE handle = ::CreateFileW(device.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  DWORD written = 0;
  const bool refused = !::WriteFile(handle, "x", 1, &written, nullptr);
  text = platform::errorText({static_cast<int>(::GetLastError())});
  ::CloseHandle(handle);
  return refused ? device : std::filesystem::path();
}

// Every tool's standard output, and carshufl's -o, that cannot take the bytes
// are told in the system's own words, as every other cause is.
TEST(WindowsCli, OutputThatCannotBeWrittenIsToldInTheSystemsWords) {
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "S.RR", bytes);
  writeBytes(dir / "BIG.RR", largeFile());
  const auto json = runTool(RRDUMP_PATH, {"--json", "S.RR"}, dir.path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  fixture::writeText(dir / "s.json", json.out);
  const std::string pipe = closedPipeText();
  std::string full;
  const std::filesystem::path device = fullDevice(full);
  const std::string deviceName = fixture::utf8Name(device);
  enum class Output : std::uint8_t { closedPipe, fullDevice, file };
  struct Case {
    std::string program;
    std::vector<std::string> args;
    Output output;
    std::string out;
    std::string err;
  };
  const std::string shuffled = "Randomizing S.RR\n";
  const Case cases[] = {
      {CARSHUFL_PATH, {"--help"}, Output::closedPipe, "", "carshufl: write error: " + pipe},
      {CARSHUFL_PATH, {"-n", "-v", "--seed", "3", "s.rr"}, Output::closedPipe, "", "carshufl: write error: " + pipe},
      {CARSHUFL_PATH,
       {"--seed", "3", "-o", "-", "s.rr"},
       Output::closedPipe,
       "",
       shuffled + "carshufl: write error: " + pipe},
      {RRDUMP_PATH, {"S.RR"}, Output::closedPipe, "", "rrdump: write error: " + pipe},
      {RRDUMP_PATH, {"--json", "BIG.RR"}, Output::closedPipe, "", "rrdump: write error: " + pipe},
      {RRPACK_PATH, {"s.json", "-"}, Output::closedPipe, "", "rrpack: write error: " + pipe},
      {CARSHUFL_PATH, {"--version"}, Output::fullDevice, "", "carshufl: write error: " + full},
      {RRDUMP_PATH, {"--html", "BIG.RR"}, Output::fullDevice, "", "rrdump: write error: " + full},
      {RRPACK_PATH, {"s.json", "-"}, Output::fullDevice, "", "rrpack: write error: " + full},
      {CARSHUFL_PATH,
       {"--seed", "3", "-o", deviceName, "s.rr"},
       Output::file,
       shuffled + "Error writing file " + deviceName + "\n",
       "carshufl: " + deviceName + ": " + full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.args.front() + " " + c.args.back());
    const bool needsDevice = c.output == Output::fullDevice || c.output == Output::file;
    if (needsDevice && device.empty()) continue;  // no device that is always full here
    fixture::RunAs as;
    as.closedPipeOutput = c.output == Output::closedPipe;
    if (c.output == Output::fullDevice) as.output = device;
    const auto result = runTool(c.program, c.args, dir.path(), as);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err + "\n");
  }
  EXPECT_EQ(readBytes(dir / "S.RR"), bytes);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BIG.RR", "S.RR", "s.json"}));
}

// Counts, on a thread of its own, how often the name leads to no file while
// the object lives.
class NameWatcher {
 public:
  explicit NameWatcher(std::filesystem::path path)
      : path_(std::move(path)), thread_([this] {
          while (!stop_) {
            ++looks_;
            // Asks for the attributes only: no handle is held that could
            // stand in the way of the replace.
            if (::GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) ++misses_;
          }
        }) {}
  ~NameWatcher() { stop(); }
  NameWatcher(const NameWatcher&) = delete;
  NameWatcher& operator=(const NameWatcher&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long looks() const { return looks_; }
  long misses() const { return misses_; }

 private:
  std::filesystem::path path_;
  std::atomic<bool> stop_{false};
  std::atomic<long> looks_{0};
  std::atomic<long> misses_{0};
  std::thread thread_;
};

TEST(WindowsCli, TheNameLeadsToTheOldOrTheNewFileThroughoutEveryReplace) {
  constexpr int kRuns = 20;
  const auto bytes = movingFile();
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // carshufl's then get a seed of their own
  };
  const Case cases[] = {
      {"the loaded file", CARSHUFL_PATH, {"F.RR"}},
      {"an existing OUT", CARSHUFL_PATH, {"SRC.RR", "-o", "F.RR"}},
      {"rrpack onto an existing OUT", RRPACK_PATH, {"src.json", "F.RR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    writeBytes(dir / "F.RR", bytes);
    writeBytes(dir / "SRC.RR", bytes);
    const auto dump = runTool(RRDUMP_PATH, {"--json", "SRC.RR"}, dir.path());
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    fixture::writeText(dir / "src.json", dump.out);
    NameWatcher watcher(dir / "F.RR");
    for (int run = 0; run < kRuns; ++run) {
      auto args = c.args;
      if (c.program == std::string(CARSHUFL_PATH)) args.insert(args.end(), {"--seed", std::to_string(run + 1)});
      const auto result = runTool(c.program, args, dir.path());
      ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    }
    watcher.stop();
    EXPECT_GT(watcher.looks(), 1000);
    EXPECT_EQ(watcher.misses(), 0) << "in " << watcher.looks() << " looks during " << kRuns << " runs";
    const bool shuffles = c.program == std::string(CARSHUFL_PATH);
    if (shuffles) {
      EXPECT_NE(readBytes(dir / "F.RR"), bytes);
    }
    EXPECT_FALSE(readBytes(dir / "F.RR").empty());
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"F.RR", "SRC.RR", "src.json"}));
  }
}

// A run of carshufl.exe (or program) in a console of its own (tests/support/windows/
// console_host.cpp), what it showed there, and whether the action was taken.
struct ConsoleRun {
  int exitCode = -1;
  bool acted = false;
  std::string screen;
};

ConsoleRun runInConsole(const ScratchDir& dir, const std::string& action, const std::vector<std::string>& args,
                        const std::string& program = CARSHUFL_PATH) {
  const ScratchDir reports;
  const std::string report = fixture::utf8Name(reports / "REPORT.TXT");
  std::vector<std::string> hostArgs{report, action, fixture::utf8Name(dir.path()), program};
  hostArgs.insert(hostArgs.end(), args.begin(), args.end());
  const auto host = runTool(CONSOLE_HOST_PATH, hostArgs, dir.path());
  EXPECT_EQ(host.exitCode, 0) << "the console host failed";
  const auto bytes = readBytes(reports / "REPORT.TXT");
  std::istringstream text(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  ConsoleRun run;
  std::string acted;
  text >> run.exitCode;
  text.ignore(1);
  std::getline(text, acted);
  run.acted = acted == "acted";
  run.screen.assign(std::istreambuf_iterator<char>(text), {});
  return run;
}

TEST(WindowsCli, AConsoleShowsNamesBeyondAsciiAsTheyAre) {
  struct Case {
    std::string file;     // as it is made
    std::string typed;    // as it is given
    std::string screen;   // what the console shows
  };
  const std::string missing = "carshufl: \xC3\x84\xC3\x96.RR: " + platform::errorText({ERROR_FILE_NOT_FOUND}) + "\n";
  const Case cases[] = {
      {"Z\xC3\x9CG.RR", "z\xC3\x9Cg.rr", "Randomizing Z\xC3\x9CG.RR\n"},
      {"\xE5\x88\x97\xE8\xBB\x8A.RR", "\xE5\x88\x97\xE8\xBB\x8A.rr", "Randomizing \xE5\x88\x97\xE8\xBB\x8A.RR\n"},
      // Standard output and error share the console, in the order written.
      {"", "\xC3\x84\xC3\x96.RR",
       "Cannot open file \xC3\x84\xC3\x96.RR\n" + missing + "Cannot open input file \xC3\x84\xC3\x96.RR\n"},
  };
  const auto bytes = movingFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ScratchDir dir;
    if (!c.file.empty()) writeBytes(dir / c.file, bytes);
    const auto run = runInConsole(dir, "none", {"-n", c.typed});
    EXPECT_EQ(run.screen, c.screen);
    EXPECT_EQ(run.exitCode, c.file.empty() ? 1 : 0);
  }
}

// A console is a terminal: the RR file is not written to it, by carshufl
// or by rrpack, and nothing else is done.
TEST(WindowsCli, BinaryDataIsNotWrittenToAConsole) {
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "F.RR", bytes);
  const auto json = runTool(RRDUMP_PATH, {"--json", "F.RR"}, dir.path());
  ASSERT_EQ(json.exitCode, 0) << json.err;
  fixture::writeText(dir / "f.json", json.out);
  const auto shuffled = runInConsole(dir, "none", {"-o", "-", "f.rr"});
  EXPECT_EQ(shuffled.exitCode, 1);
  EXPECT_EQ(shuffled.screen, "carshufl: refusing to write binary data to a terminal\nTry 'carshufl --help'.\n");
  const auto packed = runInConsole(dir, "none", {"f.json", "-"}, RRPACK_PATH);
  EXPECT_EQ(packed.exitCode, 2);
  EXPECT_EQ(packed.screen, "rrpack: refusing to write binary data to a terminal\nTry 'rrpack --help'.\n");
  EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"F.RR", "f.json"}));
}

TEST(WindowsCli, CtrlCOrAKillDuringTheSaveLeavesTheFileWholeAndNoNewFile) {
  ScratchDir dir;
  const auto& original = largeFile();
  writeBytes(dir / "REF.RR", original);
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "5", "REF.RR"}, dir.path()).exitCode, 0);
  const auto saved = readBytes(dir / "REF.RR");
  std::filesystem::remove(dir / "REF.RR");
  for (const std::string action : {"interrupt", "kill"}) {
    SCOPED_TRACE(action);
    int untouched = 0;
    for (int round = 0; round < 3; ++round) {
      writeBytes(dir / "F.RR", original);
      const auto run = runInConsole(dir, action, {"--seed", "5", "F.RR"});
      EXPECT_TRUE(run.acted) << "the run ended before its new file showed";
      const auto after = readBytes(dir / "F.RR");
      EXPECT_TRUE(after == original || after == saved) << "the file is damaged";
      if (after == original) ++untouched;
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
    }
    // The new file shows long before its rename: most runs end without it.
    EXPECT_GT(untouched, 0);
  }
}

TEST(WindowsCli, EveryToolOpensNamesBeyondAsciiAndBeyond260Characters) {
  ScratchDir dir;
  const auto bytes = movingFile();
  writeBytes(dir / "PLAIN.RR", bytes);
  const auto dump = runTool(RRDUMP_PATH, {"--json", "PLAIN.RR"}, dir.path());
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  fixture::writeText(dir / "plain.json", dump.out);
  ASSERT_EQ(runTool(RRPACK_PATH, {"plain.json", "PACKED.RR"}, dir.path()).exitCode, 0);
  const auto packed = readBytes(dir / "PACKED.RR");
  ASSERT_FALSE(packed.empty());

  // A folder with an accent, and one nested deep enough that the whole path
  // is longer than 260 characters; every name given as an absolute path.
  const std::string accented = "R\xC3\xA9seau";
  const std::string deep = accented + "\\" + std::string(120, 'd') + "\\" + std::string(120, 'e');
  for (const std::string& folder : {accented, deep}) {
    SCOPED_TRACE(folder.size());
    std::filesystem::create_directories(dir / folder);
    const std::string at = fixture::utf8Name(dir / folder) + "\\";
    if (folder == deep) {
      ASSERT_GT(at.size(), 260u);
    }
    writeBytes(dir / (folder + "\\\xE5\x88\x97\xE8\xBB\x8A.RR"), bytes);
    // (The dump names the file it shows; packing leaves that name out.)
    const auto wideDump = runTool(RRDUMP_PATH, {"--json", at + "\xE5\x88\x97\xE8\xBB\x8A.RR"}, dir.path());
    EXPECT_EQ(wideDump.exitCode, 0) << wideDump.err;
    fixture::writeText(dir / (folder + "\\t \xC3\xA9.json"), wideDump.out);
    const auto pack = runTool(RRPACK_PATH, {at + "t \xC3\xA9.json", at + "\xC3\x9C" "BER.RR"}, dir.path());
    EXPECT_EQ(pack.out + pack.err, "");
    EXPECT_EQ(pack.exitCode, 0);
    EXPECT_TRUE(readBytes(dir / (folder + "\\\xC3\x9C" "BER.RR")) == packed);
    const auto shuffle = runTool(CARSHUFL_PATH, {"--seed", "3", at + "\xE5\x88\x97\xE8\xBB\x8A.rr"}, dir.path());
    EXPECT_EQ(shuffle.exitCode, 0) << shuffle.err;
    EXPECT_NE(readBytes(dir / (folder + "\\\xE5\x88\x97\xE8\xBB\x8A.RR")), bytes);
  }
}

TEST(WindowsCli, CtrlCEndsARunWhileItWritesToTheConsole) {
  // Stopped in the middle of its output, perhaps inside a write that holds
  // the stream, a tool must end at once rather than wait at its exit for a
  // stream that can no longer be flushed.
  ScratchDir dir;
  writeBytes(dir / "BIG.RR", largeFile());
  const auto begun = std::chrono::steady_clock::now();
  const auto run = runInConsole(dir, "interrupt soon", {"BIG.RR"}, RRDUMP_PATH);
  const auto took = std::chrono::steady_clock::now() - begun;
  EXPECT_TRUE(run.acted) << "the dump ended before Ctrl+C";
  EXPECT_NE(run.screen, "");
  // The dump's last line, which a run that ignored Ctrl+C would reach.
  EXPECT_EQ(run.screen.find("trailer words="), std::string::npos) << "the dump went on after Ctrl+C";
  EXPECT_LT(took, std::chrono::seconds(30)) << "the dump did not end on Ctrl+C";
}

}  // namespace
