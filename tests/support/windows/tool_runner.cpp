#include "tool_runner.h"

#include <windows.h>

#include <random>
#include <stdexcept>

namespace fixture {
namespace {

constexpr DWORD kRunMilliseconds = 60'000;

std::wstring wide(const std::string& utf8) { return utf8Path(utf8).wstring(); }

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// A temporary file that the child inherits as its output; it goes when the
// last handle to it is closed.
HANDLE outputFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (::GetTempPathW(MAX_PATH + 1, folder) == 0 || ::GetTempFileNameW(folder, L"out", 0, name) == 0) {
    throw std::runtime_error("no temporary file for the output");
  }
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file =
      ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inherited, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the output file");
  return file;
}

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

}  // namespace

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

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Read-only files cannot be removed: make everything writable again.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  std::filesystem::remove_all(path_, ignored);
}

bool runningAsRoot() { return false; }

RunningTool::RunningTool(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, RunAs as) {
  if (as.memoryLimit != 0 || as.fileSizeLimit != 0) throw std::runtime_error("no resource limits on Windows");
  out_ = outputFile();
  err_ = outputFile();
  std::wstring commandLine = quoted(wide(program));
  for (const auto& arg : args) commandLine += L" " + quoted(wide(arg));

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE input = ::CreateFileW(as.input.empty() ? L"NUL" : as.input.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) {
    ::CloseHandle(static_cast<HANDLE>(out_));
    ::CloseHandle(static_cast<HANDLE>(err_));
    throw std::runtime_error("cannot open the input " + utf8Name(as.input));
  }
  const HANDLE readOnly = as.unwritableOutput ? ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                              &inherited, OPEN_EXISTING, 0, nullptr)
                                              : INVALID_HANDLE_VALUE;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = readOnly != INVALID_HANDLE_VALUE ? readOnly : static_cast<HANDLE>(out_);
  startup.hStdError = static_cast<HANDLE>(err_);
  PROCESS_INFORMATION started{};
  const std::wstring application = wide(program);
  const std::wstring folder = cwd.wstring();
  const BOOL ok = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   folder.c_str(), &startup, &started);
  ::CloseHandle(input);
  if (readOnly != INVALID_HANDLE_VALUE) ::CloseHandle(readOnly);
  if (!ok) {
    ::CloseHandle(static_cast<HANDLE>(out_));
    ::CloseHandle(static_cast<HANDLE>(err_));
    throw std::runtime_error("cannot start " + program + ": error " + std::to_string(::GetLastError()));
  }
  ::CloseHandle(started.hThread);
  process_ = started.hProcess;
}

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
  process_ = nullptr;
  // A run that hangs is ended and shows as not exited.
  const bool ended = ::WaitForSingleObject(process, kRunMilliseconds) == WAIT_OBJECT_0;
  if (!ended) {
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, INFINITE);
  }
  DWORD code = 0;
  // Exit codes with the top bit set are exceptions that ended the process.
  if (ended && ::GetExitCodeProcess(process, &code) && code < 0x80000000u) result.exitCode = static_cast<int>(code);
  ::CloseHandle(process);
  result.out = slurp(static_cast<HANDLE>(out_));
  result.err = slurp(static_cast<HANDLE>(err_));
  return result;
}

}  // namespace fixture
