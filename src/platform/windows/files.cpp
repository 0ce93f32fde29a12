#include "platform/windows/files.h"

#include <cstdio>

namespace platform {
namespace {

std::wstring markName(const FileIdentity& file) {
  char name[64];
  std::snprintf(name, sizeof name, "Global\\carshufl-replacing-%016llx-%016llx",
                static_cast<unsigned long long>(file.device), static_cast<unsigned long long>(file.index));
  return std::wstring(name, name + std::char_traits<char>::length(name));
}

}  // namespace

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

SysError identityAt(FileSystem& fs, const std::wstring& path, FileIdentity& identity) {
  // No access asked for: only the file's information is read, which no
  // other program's share mode can refuse.
  const HANDLE file = fs.createFile(path.c_str(), 0, kShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) return lastSysError();
  BY_HANDLE_FILE_INFORMATION info{};
  const SysError error = fs.fileInformation(file, &info) ? SysError{} : lastSysError();
  fs.closeHandle(file);
  if (!error) identity = identityOf(info);
  return error;
}

SysError finalPath(FileSystem& fs, HANDLE file, const std::wstring& opened, std::wstring& path) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fs.finalPathName(file, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      const SysError error = lastSysError();
      // Wine names no open file whose path is longer than MAX_PATH; the
      // identity of the file then still tells whether the name leads to it.
      if (error.code != ERROR_MORE_DATA) return error;
      path = opened;
      return {};
    }
    if (length < buffer.size()) {
      buffer.resize(length);
      path = std::move(buffer);
      return {};
    }
    buffer.resize(length + 1);
  }
}

void removeName(FileSystem& fs, const std::wstring& path) {
  const HANDLE file = fs.createFile(path.c_str(), DELETE, kShareAll, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) {
    fs.deleteFile(path.c_str());
    return;
  }
  // Without POSIX semantics, as DeleteFileW deletes: once the file is closed.
  if (!fs.deleteNameNow(file)) fs.setDeleteOnClose(file, true);
  fs.closeHandle(file);
}

SysError openError(FileSystem& fs, const std::wstring& path, SysError error) {
  if (error.code == ERROR_ACCESS_DENIED) {
    const DWORD attributes = fs.fileAttributes(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {kIsFolder};
  }
  return error;
}

}  // namespace platform

namespace platform {

// Without the mark (no mutex could be made) the run goes on: a run that
// loads the old file meanwhile then finds, before its own rename, that the
// name no longer leads to it, and leaves the new file alone.
ReplacingMark::ReplacingMark(const FileIdentity& file)
    : mutex_(::CreateMutexW(nullptr, TRUE, markName(file).c_str())) {
  // A mark of the same name held elsewhere (a run that died while it held
  // it leaves it abandoned) is taken over.
  if (mutex_ != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) ::WaitForSingleObject(mutex_, INFINITE);
}

ReplacingMark::~ReplacingMark() {
  if (mutex_ == nullptr) return;
  ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

void waitWhileReplaced(const FileIdentity& file) {
  const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, markName(file).c_str());
  if (mutex == nullptr) return;  // no run is replacing the file
  // Abandoned (the replacing run died) counts as released.
  if (::WaitForSingleObject(mutex, INFINITE) != WAIT_FAILED) ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace platform
