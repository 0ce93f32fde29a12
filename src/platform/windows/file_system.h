// The Win32 calls that loading and saving a file make, behind one replaceable
// object, so that a test can make any of them fail. Each has the contract of
// the Win32 function it is named after: on failure it returns FALSE,
// INVALID_HANDLE_VALUE or 0 and sets the thread's last error (the security
// calls return the error instead, as theirs do).
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/file_system.h"

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual HANDLE createFile(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags);
  // CreateFileW of a file that must not exist yet (CREATE_NEW), shared with
  // no one, given descriptor's access control list; with none, what its
  // folder passes on.
  virtual HANDLE createNewFile(const wchar_t* path, DWORD access, DWORD flags, PSECURITY_DESCRIPTOR descriptor);
  virtual BOOL closeHandle(HANDLE file);
  virtual DWORD fileType(HANDLE file);
  virtual DWORD fileAttributes(const wchar_t* path);
  virtual BOOL fileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
  virtual DWORD finalPathName(HANDLE file, wchar_t* path, DWORD size);
  // The whole file, shared or exclusive (LockFileEx with these flags).
  virtual BOOL lockFile(HANDLE file, DWORD flags);
  virtual BOOL unlockFile(HANDLE file);
  // ReadFile and WriteFile at a position, as pread and pwrite do.
  virtual BOOL readFile(HANDLE file, void* data, DWORD size, DWORD* done, std::uint64_t offset);
  virtual BOOL writeFile(HANDLE file, const void* data, DWORD size, DWORD* done, std::uint64_t offset);
  // ReadFile from where a stream is (a pipe, a device), which has no positions.
  virtual BOOL readNext(HANDLE file, void* data, DWORD size, DWORD* done);
  virtual BOOL flushFileBuffers(HANDLE file);
  virtual BOOL basicInfo(HANDLE file, FILE_BASIC_INFO* info);
  virtual BOOL setBasicInfo(HANDLE file, const FILE_BASIC_INFO& info);
  virtual DWORD securityInfo(HANDLE file, SECURITY_INFORMATION what, PSID* owner, PSID* group, PACL* dacl,
                             PSECURITY_DESCRIPTOR* descriptor);
  virtual DWORD setSecurityInfo(HANDLE file, SECURITY_INFORMATION what, PSID owner, PSID group, PACL dacl);
  virtual DWORD setNamedSecurityInfo(const wchar_t* path, SECURITY_INFORMATION what, PSID owner, PSID group);
  virtual BOOL moveFile(const wchar_t* from, const wchar_t* to, DWORD flags);
  virtual BOOL replaceFile(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
  virtual BOOL deleteFile(const wchar_t* path);
  // CreateHardLinkW: a second name for an existing file.
  virtual BOOL createHardLink(const wchar_t* link, const wchar_t* existing);
  // SetFileInformationByHandle with FileDispositionInfo: the file goes when
  // its last handle is closed, or no longer does.
  virtual BOOL setDeleteOnClose(HANDLE file, bool deleteOnClose);
  // SetFileInformationByHandle with FileDispositionInfoEx, deleting with
  // POSIX semantics: the name goes at once, also while other programs hold
  // the file open (Windows 10 version 1709 and later, on NTFS).
  virtual BOOL deleteNameNow(HANDLE file);
  // SetFileInformationByHandle with FileRenameInfoEx and these flags: the
  // open file is given the name to (a \\?\ path).
  virtual BOOL renameOpenFile(HANDLE file, const wchar_t* to, DWORD flags);
};

}  // namespace platform
