#include "platform/folder.h"

#include <windows.h>

#include "platform/windows/text.h"

namespace platform {

SysError listFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  // The folder in the form that takes any length, then every name in it.
  std::wstring pattern = systemPath(folder.empty() ? std::string(".") : folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A folder without a single entry (a drive's root can be one) matches
    // nothing.
    const SysError error = lastSysError();
    return error.code == ERROR_FILE_NOT_FOUND ? SysError{} : error;
  }
  SysError error;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8Text(name));
  } while (::FindNextFileW(search, &found) != FALSE);
  if (::GetLastError() != ERROR_NO_MORE_FILES) error = lastSysError();
  ::FindClose(search);
  if (error) names.clear();
  return error;
}

bool isMissingName(SysError error) { return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND; }

}  // namespace platform
