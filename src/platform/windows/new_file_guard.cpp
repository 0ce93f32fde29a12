#include "platform/windows/new_file_guard.h"

namespace platform {
namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
HANDLE guardedHandle = INVALID_HANDLE_VALUE;
std::wstring guardedName;
bool handlerInstalled = false;

// Runs on a thread of its own. The lock is kept: the process ends before
// the run could go on to the rename.
BOOL WINAPI onConsoleEvent(DWORD event) {
  (void)event;
  ::AcquireSRWLockExclusive(&guardLock);
  if (guardedHandle != INVALID_HANDLE_VALUE) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(guardedHandle, FileDispositionInfo, &disposition, sizeof disposition);
  } else if (!guardedName.empty()) {
    ::DeleteFileW(guardedName.c_str());
  }
  return FALSE;  // the next handler, in the end the system's, ends the process
}

}  // namespace

NewFileGuardLock::NewFileGuardLock() { ::AcquireSRWLockExclusive(&guardLock); }
NewFileGuardLock::~NewFileGuardLock() { ::ReleaseSRWLockExclusive(&guardLock); }

void guardNewFile(HANDLE file, const std::wstring& name) {
  if (!handlerInstalled) handlerInstalled = ::SetConsoleCtrlHandler(onConsoleEvent, TRUE) != FALSE;
  guardedName = name;
  guardedHandle = name.empty() ? INVALID_HANDLE_VALUE : file;
}

}  // namespace platform
