/*
 * Hands file operations on to the Win32 calls that carry them out, adding only what those calls
 * need: split offsets, whole-file lock ranges, and the variable-length record of a rename. Nothing
 * is checked or retried here. Most failures are left in GetLastError for the caller to fetch at
 * once, but the security calls return their error code directly. Handles passed in stay the
 * caller's to close.
 */
#include "platform/windows/file_system.h"

#include <aclapi.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <vector>

namespace platform {
namespace {

// Splits a 64-bit offset into the two halves Win32 takes: 0x100000005 becomes Offset 5 and
// OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

}  // namespace

HANDLE FileSystem::createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
}
// Share mode 0 keeps others from opening the file while this handle is open, and CREATE_NEW fails
// if the name is taken. A descriptor applies from creation, so the file never exists with a wider
// access list; null gives the default one.
HANDLE FileSystem::createNewFile(const wchar_t* path, DWORD access, DWORD flags, PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
  return ::CreateFileW(path, access, 0, descriptor != nullptr ? &security : nullptr, CREATE_NEW, flags, nullptr);
}
BOOL FileSystem::closeHandle(HANDLE file) { return ::CloseHandle(file); }
DWORD FileSystem::fileType(HANDLE file) { return ::GetFileType(file); }
DWORD FileSystem::fileAttributes(const wchar_t* path) { return ::GetFileAttributesW(path); }
BOOL FileSystem::fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return ::GetFileInformationByHandle(file, info);
}
DWORD FileSystem::finalPathName(HANDLE file, wchar_t* path, DWORD size) {
  return ::GetFinalPathNameByHandleW(file, path, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
}

// The length is the largest 64-bit number, so bytes appended later are covered too. unlockFile
// must name this same range, or the system refuses it.
BOOL FileSystem::lockFile(HANDLE file, DWORD flags) {
  OVERLAPPED whole = at(0);
  return ::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole);
}
BOOL FileSystem::unlockFile(HANDLE file) {
  OVERLAPPED whole = at(0);
  return ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
}

// At or past the end this fails with ERROR_HANDLE_EOF, since a position is given, whereas readNext
// succeeds there with 0 bytes.
BOOL FileSystem::readFile(HANDLE file, void* data, DWORD size, DWORD* done, std::uint64_t offset) {
  OVERLAPPED position = at(offset);
  return ::ReadFile(file, data, size, done, &position);
}
BOOL FileSystem::writeFile(HANDLE file, const void* data, DWORD size, DWORD* done, std::uint64_t offset) {
  OVERLAPPED position = at(offset);
  return ::WriteFile(file, data, size, done, &position);
}
BOOL FileSystem::readNext(HANDLE file, void* data, DWORD size, DWORD* done) {
  return ::ReadFile(file, data, size, done, nullptr);
}
BOOL FileSystem::flushFileBuffers(HANDLE file) { return ::FlushFileBuffers(file); }

BOOL FileSystem::basicInfo(HANDLE file, FILE_BASIC_INFO* info) {
  return ::GetFileInformationByHandleEx(file, FileBasicInfo, info, sizeof *info);
}
BOOL FileSystem::setBasicInfo(HANDLE file, const FILE_BASIC_INFO& info) {
  FILE_BASIC_INFO copy = info;
  return ::SetFileInformationByHandle(file, FileBasicInfo, &copy, sizeof copy);
}

// The owner, group and list point into the descriptor's memory, so they are valid only until the
// caller frees it with LocalFree.
DWORD FileSystem::securityInfo(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PSID* group, PACL* dacl,
                               PSECURITY_DESCRIPTOR* descriptor) {
  return ::GetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, nullptr, descriptor);
}
DWORD FileSystem::setSecurityInfo(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl) {
  return ::SetSecurityInfo(file, SE_FILE_OBJECT, what, owner, group, dacl, nullptr);
}
// The null list is ignored only while what leaves out DACL_SECURITY_INFORMATION; with that flag it
// would give everyone full access.
DWORD FileSystem::setNamedSecurityInfo(const wchar_t* path, SECURITY_INFORMATION what, PSID owner, PSID group) {
  return ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT, what, owner, group, nullptr, nullptr);
}

BOOL FileSystem::moveFile(const wchar_t* from, const wchar_t* to, DWORD flags) { return ::MoveFileExW(from, to, flags); }
BOOL FileSystem::replaceFile(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
  return ::ReplaceFileW(replaced, replacement, backup, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr);
}
BOOL FileSystem::deleteFile(const wchar_t* path) { return ::DeleteFileW(path); }
// The new name comes first, the reverse of ReplaceSteps::link; a name already taken makes it fail.
BOOL FileSystem::createHardLink(const wchar_t* link, const wchar_t* existing) {
  return ::CreateHardLinkW(link, existing, nullptr);
}

// Passing false takes the mark back, so a file can be kept once it is complete.
BOOL FileSystem::setDeleteOnClose(HANDLE file, bool deleteOnClose) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleteOnClose ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// With POSIX semantics the name goes when this handle closes, even if others still hold the file
// open.
BOOL FileSystem::deleteNameNow(HANDLE file) {
  // FILE_DISPOSITION_INFO_EX with FILE_DISPOSITION_FLAG_DELETE and
  // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS, which not every SDK names.
  struct DispositionInfoEx {
    DWORD flags;
  };
  constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
  DispositionInfoEx info{0x1 | 0x2};
  return ::SetFileInformationByHandle(file, kFileDispositionInfoEx, &info, sizeof info);
}

BOOL FileSystem::renameOpenFile(HANDLE file, const wchar_t* to, DWORD flags) {
  // FILE_RENAME_INFO with its flags in place of ReplaceIfExists, as
  // FileRenameInfoEx takes it (the SDK names both only for newer targets).
  struct RenameInfo {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameLength;
    WCHAR fileName[1];
  };
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  // The system reads the name up to its terminating zero too: the buffer,
  // zeroed, has room for one after it.
  const std::size_t length = std::wcslen(to) * sizeof(wchar_t);
  // On 64-bit Windows the record is 24 bytes with the name at 20: "a.txt" takes 10 bytes, the
  // buffer 34, and the 4 zero bytes left hold the terminator.
  std::vector<std::byte> buffer(sizeof(RenameInfo) + length);
  RenameInfo info{flags, nullptr, static_cast<DWORD>(length), {}};
  std::memcpy(buffer.data(), &info, offsetof(RenameInfo, fileName));
  std::memcpy(buffer.data() + offsetof(RenameInfo, fileName), to, length);
  return ::SetFileInformationByHandle(file, kFileRenameInfoEx, buffer.data(), static_cast<DWORD>(buffer.size()));
}

// Built on the first call and shared by all callers; it is the default fs of replaceFile.
FileSystem& systemFileSystem() {
  static FileSystem system;
  return system;
}

}  // namespace platform
