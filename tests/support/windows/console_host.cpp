// Runs a program in a console of its own, as in a console window, for the
// tests that need one: what the console shows, and Ctrl+C or a kill while
// the program replaces a file.
//
//   console_host REPORT ACTION FOLDER PROGRAM [ARGS...]
//
// ACTION is "none", "interrupt" or "kill": as soon as an entry whose name
// starts with ".rrtmp-" shows in FOLDER, the console gets Ctrl+C; as soon as
// bytes have been written to it, the program is ended by TerminateProcess.
// (Between the two calls that create the new file and mark it to be deleted
// on close, a kill would leave it; a kill comes at no chosen moment, but this
// host would find that one.) "interrupt soon" sends Ctrl+C half a second
// after the start, whatever the program does then. Once the program has ended, REPORT
// (UTF-8) holds its exit code, whether the action was taken ("acted" or
// "not acted"), and then the console's lines, trailing blanks cut. The host
// exits 0 when it could do all that, otherwise 2.
//
// The host starts itself again with a console of its own and no window
// (which Wine makes without a display), and runs the program in there.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "windows/command_line.h"

namespace {

constexpr wchar_t kInner[] = L"--in-console";
constexpr DWORD kRunMilliseconds = 60'000;

std::string utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int count = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(count), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), count, nullptr, nullptr);
  return text;
}

std::wstring ownPath() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

// Runs command line and returns its exit code, or 2 when it could not run.
DWORD runToEnd(std::wstring line, DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &started)) {
    return 2;
  }
  ::CloseHandle(started.hThread);
  DWORD code = 2;
  if (::WaitForSingleObject(started.hProcess, 2 * kRunMilliseconds) != WAIT_OBJECT_0 ||
      !::GetExitCodeProcess(started.hProcess, &code)) {
    ::TerminateProcess(started.hProcess, 2);
    code = 2;
  }
  ::CloseHandle(started.hProcess);
  return code;
}

// Whether a new file shows in folder, and for nonEmpty one that bytes have
// been written to.
bool temporaryFileIn(const std::wstring& folder, bool nonEmpty) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((folder + L"\\.rrtmp-*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return !nonEmpty || found.nFileSizeLow != 0 || found.nFileSizeHigh != 0;
}

// The console's lines up to the cursor's, trailing blanks cut.
std::string screenText() {
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(console, &info)) return "(no console)\n";
  std::string text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(console, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &got);
    line.resize(got);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    text += utf8(line) + "\n";
  }
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
  if (text == "\n") text.clear();
  ::CloseHandle(console);
  return text;
}

int inConsole(const std::vector<std::wstring>& args) {
  // args: REPORT ACTION FOLDER PROGRAM [ARGS...]
  const std::wstring& report = args[0];
  const std::wstring& action = args[1];
  const std::wstring& folder = args[2];
  std::wstring line = fixture::commandLine({args.begin() + 3, args.end()});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // The program shares this console and takes its Ctrl+C.
  if (!::CreateProcessW(args[3].c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
    return 2;
  }
  ::CloseHandle(started.hThread);
  ::SetConsoleCtrlHandler(nullptr, TRUE);  // the host itself ignores Ctrl+C
  bool acted = false;
  const ULONGLONG start = ::GetTickCount64();
  const ULONGLONG deadline = start + kRunMilliseconds;
  // Until the action is taken the folder is watched without a pause.
  const auto pause = [&] { return acted || action == L"none" ? DWORD{20} : DWORD{0}; };
  while (::WaitForSingleObject(started.hProcess, pause()) == WAIT_TIMEOUT && ::GetTickCount64() < deadline) {
    if (!acted && action == L"interrupt soon" && ::GetTickCount64() >= start + 500) {
      acted = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
    }
    if (!acted && (action == L"interrupt" || action == L"kill") && temporaryFileIn(folder, action == L"kill")) {
      acted = action == L"kill" ? ::TerminateProcess(started.hProcess, 9) != FALSE
                                : ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != FALSE;
    }
  }
  if (::WaitForSingleObject(started.hProcess, 0) == WAIT_TIMEOUT) ::TerminateProcess(started.hProcess, 2);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = 2;
  ::GetExitCodeProcess(started.hProcess, &code);
  ::CloseHandle(started.hProcess);

  const std::string text =
      std::to_string(code) + "\n" + (acted ? "acted" : "not acted") + "\n" + screenText();
  FILE* out = ::_wfopen(report.c_str(), L"wb");
  if (out == nullptr) return 2;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written ? 0 : 2;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return 2;
  std::vector<std::wstring> args(wide + 1, wide + count);
  ::LocalFree(wide);
  if (!args.empty() && args[0] == kInner) {
    args.erase(args.begin());
    return args.size() < 4 ? 2 : inConsole(args);
  }
  if (args.size() < 4) return 2;
  args.insert(args.begin(), kInner);
  args.insert(args.begin(), ownPath());
  return static_cast<int>(runToEnd(fixture::commandLine(args), CREATE_NO_WINDOW));
}
