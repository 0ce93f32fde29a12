// What opening and replacing a file share on Windows.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/input_file.h"
#include "platform/windows/file_system.h"

namespace platform {

// Other runs and other programs may read, write, rename and delete the file
// while it is open here; runs keep each other out with the lock instead.
inline constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The reason given for a folder where a file was expected
// (ERROR_DIRECTORY_NOT_SUPPORTED, which not every SDK names), and for
// something that is not a file on a disk, such as a device or a pipe: a code
// of the program's own (bit 29 set, which no system code has).
inline constexpr int kIsFolder = 336;
inline constexpr int kNotAFile = 0x20000001;
// The same for a file that ended before its size was read.
inline constexpr int kEndedEarly = 0x20000002;

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info);

// Which file path leads to now; an error when none.
SysError identityAt(FileSystem& fs, const std::wstring& path, FileIdentity& identity);

// The file's own path (links followed), in the \\?\ form; the path it was
// opened by where the system cannot tell.
SysError finalPath(FileSystem& fs, HANDLE file, const std::wstring& opened, std::wstring& path);

// Why path could not be opened, the error of that call being error: a folder
// refuses to be opened as a file with "access denied", which says it badly.
SysError openError(FileSystem& fs, const std::wstring& path, SysError error);

// Deletes the name path (a link of it is not followed). Where the system
// deletes with POSIX semantics (Windows 10 version 1709 and later, on NTFS)
// the name goes at once, also while other programs hold the file open;
// elsewhere (Wine among them) it stays until the last of them closes it.
void removeName(FileSystem& fs, const std::wstring& path);

// Closes the loaded file, which ends its lock; its contents stay. Windows
// puts a new file in place of an old one by name only once nothing holds the
// old one open.
void releaseLoadedFile(InputFile& file);

// Held by a run from before it lets go of the lock of the file it loaded
// until the new file is in place of it: a run that gets the lock meanwhile
// waits for the mark to go (waitWhileReplaced) before it asks which file the
// name leads to. The mark is a named mutex, for every session of the machine.
class ReplacingMark {
 public:
  explicit ReplacingMark(const FileIdentity& file);
  ~ReplacingMark();
  ReplacingMark(const ReplacingMark&) = delete;
  ReplacingMark& operator=(const ReplacingMark&) = delete;

 private:
  HANDLE mutex_ = nullptr;
};

void waitWhileReplaced(const FileIdentity& file);

}  // namespace platform
