/*
 * Starts programs with CreateProcessW, collects what they print, and makes and removes the scratch
 * directories they run in. The constructor opens inheritable handles for input, output and errors,
 * hands them to the child and keeps only the process handle and the two temporary output files.
 * wait() ends a run that takes too long, turns its exit code into a result and then reads both
 * files from the start. Using files instead of pipes means that a program that prints a lot cannot
 * block while nobody reads.
 */
#include "tool_runner.h"

#include <windows.h>

#include <random>
#include <stdexcept>

#include "windows/command_line.h"

namespace fixture {
namespace {

// Counted from the call of wait(), not from the start of the program.
constexpr DWORD kRunMilliseconds = 60'000;

std::wstring wide(const std::string& utf8) { return utf8Path(utf8).wstring(); }

// A temporary file that the child inherits as its output; it goes when the
// last handle to it is closed.
HANDLE outputFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  // With 0 as its number GetTempFileNameW picks an unused name and creates the file, which is why
  // the open below uses OPEN_EXISTING.
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"out", 0, name) == 0) {
    throw std::runtime_error("no temporary file for the output");
  }
  // TRUE makes the handle inheritable; without it the child could not write through it.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file =
      ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the output file");
  return file;
}

// Each read names its own offset, because the child shares the handle's file position and leaves
// it at the end of what it wrote. The offset is split into two halves: 0x100001000 becomes
// OffsetHigh 1 and Offset 0x1000. A failed read ends the loop just as the end of the file does.
std::string slurp(HANDLE file) {
  std::string text;
  char buffer[4096];
  for (std::uint64_t offset = 0;;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, &at) || got == 0) break;
    text.append(buffer, got);
    offset += got;
  }
  return text;
}

// Removes folder (a \\?\ path, so of any length) and everything in it,
// read-only files too.
void removeTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Every folder lists itself and its parent; following them would recurse without end or
      // climb out of the tree.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link to a folder goes itself; what it leads to stays.
      const bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (link) {
          ::RemoveDirectoryW(path.c_str());
        } else {
          removeTree(path);
        }
      } else {
        ::DeleteFileW(path.c_str());
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

// create_directory returns false when the name is already there, so a directory left by another
// run is never taken over; a new random number is tried instead, up to 100 times.
ScratchDir::ScratchDir() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = base / ("carshufl-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() { removeTree(L"\\\\?\\" + path_.wstring()); }

bool runningAsRoot() { return false; }

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, RunAs as) {
  // Checked before anything is opened, so there is nothing to close when it throws. as.nobody is
  // not looked at here: the program runs as the tests do.
  if (as.memoryLimit != 0 || as.fileSizeLimit != 0 || as.processLimit != 0) {
    throw std::runtime_error("no resource limits on Windows");
  }
  out_ = outputFile();
  err_ = outputFile();
  // The program's name goes first, since a program expects its own name as argument 0.
  std::vector<std::wstring> wideArgs{wide(program)};
  for (const auto& arg : args) wideArgs.push_back(wide(arg));
  std::wstring line = commandLine(wideArgs);

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE input = ::CreateFileW(as.input.empty() ? L"NUL" : as.input.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    ::CloseHandle(static_cast<HANDLE>(out_));
    ::CloseHandle(static_cast<HANDLE>(err_));
    throw std::runtime_error("cannot open the input " + utf8Name(as.input));
  }
  // The output in place of the file the result's out is read from, if any.
  HANDLE output = INVALID_HANDLE_VALUE;
  // The first that applies wins: unwritableOutput, then an output file, then the closed pipe. With
  // none of them output stays invalid and the child writes to out_.
  if (as.unwritableOutput) {
    output =
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  } else if (!as.output.empty()) {
    output = ::CreateFileW(as.output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                           OPEN_EXISTING, 0, nullptr);
  } else if (as.closedPipeOutput) {
    HANDLE readEnd = nullptr;
    // The reading end is closed before the child starts. It was made inheritable like the writing
    // end, so otherwise the child would hold a reader of its own pipe and its writes would not
    // fail.
    if (::CreatePipe(&readEnd, &output, &inherited, 0)) {
      ::CloseHandle(readEnd);
    } else {
      output = INVALID_HANDLE_VALUE;
    }
  }
  if ((as.unwritableOutput || !as.output.empty() || as.closedPipeOutput) && output == INVALID_HANDLE_VALUE) {
    ::CloseHandle(input);
    ::CloseHandle(static_cast<HANDLE>(out_));
    ::CloseHandle(static_cast<HANDLE>(err_));
    throw std::runtime_error("cannot open the output " + utf8Name(as.output));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output != INVALID_HANDLE_VALUE ? output : static_cast<HANDLE>(out_);
  startup.hStdError = static_cast<HANDLE>(err_);
  PROCESS_INFORMATION started{};
  const std::wstring application = wide(program);
  const std::wstring folder = cwd.wstring();
  // Wine, on a loaded machine, now and then fails to start a process with
  // ERROR_INTERNAL_ERROR before the program has run at all; starting it
  // again is safe, since nothing of it has happened yet.
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. The TRUE lets the child inherit the handles named in startup.
    ok = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                          &startup, &started);
    if (ok || ::GetLastError() != ERROR_INTERNAL_ERROR) break;
    ::Sleep(200);
  }
  ::CloseHandle(input);
  // The child has its own copies by now, so the parent's are no longer needed, whether the start
  // worked or not.
  if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
  if (!ok) {
    ::CloseHandle(static_cast<HANDLE>(out_));
    ::CloseHandle(static_cast<HANDLE>(err_));
    throw std::runtime_error("cannot start " + program + ": error " + std::to_string(::GetLastError()));
  }
  ::CloseHandle(started.hThread);
  process_ = started.hProcess;
}

// When wait() has run, process_ is null and only the output files are left to close. Otherwise the
// program is ended first, and wait() closes its handle.
RunningTool::~RunningTool() {
  if (process_ != nullptr) {
    ::TerminateProcess(static_cast<HANDLE>(process_), 1);
    wait();
  }
  if (out_ != nullptr) ::CloseHandle(static_cast<HANDLE>(out_));
  if (err_ != nullptr) ::CloseHandle(static_cast<HANDLE>(err_));
}

RunResult RunningTool::wait() {
  RunResult result;
  const HANDLE process = static_cast<HANDLE>(process_);
  // Cleared at once, so that the destructor neither ends nor waits for this process again.
  process_ = nullptr;
  // A run that hangs is ended and shows as not exited.
  const bool ended = ::WaitForSingleObject(process, kRunMilliseconds) == WAIT_OBJECT_0;
  if (!ended) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
  }
  // For example, an access violation ends a process with 0xC0000005, which is not below
  // 0x80000000, so exitCode stays -1; a plain exit with 2 gives 2.
  DWORD code = 0;
  // Exit codes with the top bit set are exceptions that ended the process.
  if (ended && ::GetExitCodeProcess(process, &code) && code < 0x80000000u) result.exitCode = static_cast<int>(code);
  ::CloseHandle(process);
  // Read only after the process has ended, so that its output is complete.
  result.out = slurp(static_cast<HANDLE>(out_));
  result.err = slurp(static_cast<HANDLE>(err_));
  return result;
}

}  // namespace fixture
