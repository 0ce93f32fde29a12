#include "platform/error.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

#include "platform/windows/files.h"
#include "platform/windows/text.h"

namespace platform {

SysError lastSysError() { return {static_cast<int>(::GetLastError())}; }

// The C runtime keeps the system's code of a failed system call in
// _doserrno beside the errno it makes of it (for a closed pipe or a full disk
// an errno whose text says something else, "Invalid argument" in Wine's), and
// sets it to 0 for a failure of its own, such as a closed descriptor: that
// errno is then told by the system's code for it.
SysError lastStreamError() {
  if (_doserrno != 0) return {static_cast<int>(_doserrno)};
  switch (errno) {
    case 0:
      return {};
    case EBADF:
      return {ERROR_INVALID_HANDLE};
    case ENOSPC:
      return {ERROR_DISK_FULL};
    case EPIPE:
      return {ERROR_BROKEN_PIPE};
    case EACCES:
      return {ERROR_ACCESS_DENIED};
    case ENOMEM:
      return {ERROR_NOT_ENOUGH_MEMORY};
    case EFBIG:
      return {ERROR_FILE_TOO_LARGE};
    case EINVAL:
      return {ERROR_INVALID_PARAMETER};
    default:
      return {ERROR_WRITE_FAULT};
  }
}

void setStreamError(SysError error) {
  _doserrno = static_cast<unsigned long>(error.code);
  if (!error) errno = 0;
}

SysError outOfMemory() { return {ERROR_NOT_ENOUGH_MEMORY}; }

SysError notRegularFile() { return {kNotAFile}; }

SysError endedEarly() { return {kEndedEarly}; }

SysError tooLarge() { return {ERROR_FILE_TOO_LARGE}; }

std::string errorText(SysError error) {
  // Said as other systems say it: the system's own text for a folder where
  // a file is needed speaks of an operation, and Wine has none.
  if (error.code == kIsFolder) return "Is a directory";
  if (error.code == kNotAFile) return "not a regular file";
  if (error.code == kEndedEarly) return "the file ended before all of it was read";
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error.code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  ::LocalFree(buffer);
  // The system's texts end in a full stop and a line break; the messages
  // that quote them bring their own.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(error.code);
  return utf8Text(text);
}

}  // namespace platform
