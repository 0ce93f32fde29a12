#include "platform/replace.h"

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/windows/file_system.h"
#include "platform/windows/files.h"
#include "platform/windows/new_file_guard.h"
#include "platform/windows/text.h"

namespace platform {
namespace {

using Outcome = ReplaceResult::Outcome;

// Largest write handed to the system at once.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// Temporary names are this prefix and six letters or digits: short, so that
// they fit wherever the file's own name fits.
constexpr wchar_t kTempPrefix[] = L".rrtmp-";
constexpr wchar_t kBackupPrefix[] = L".rrold-";

// The attributes a rewritten file keeps. Read-only is not among them: a
// read-only file is not rewritten (the run cannot open it for writing, and
// the system refuses to replace it).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Six letters or digits, different on every call.
std::wstring randomLetters() {
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t state = [] {
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{::GetCurrentProcessId()} << 32);
  }();
  std::wstring letters;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    letters += kLetters[(state >> 33) % (sizeof kLetters / sizeof kLetters[0] - 1)];
  }
  return letters;
}

// A security descriptor as GetSecurityInfo hands it out.
struct LocalFreed {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using Descriptor = std::unique_ptr<void, LocalFreed>;

// The file being replaced, as far as it gives the new one its attributes.
struct OldFile {
  bool exists = false;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool ownsHandle = false;  // opened here, to be closed here
  BY_HANDLE_FILE_INFORMATION info{};
  std::optional<FileIdentity> expected;  // what the name must still lead to at the rename
};

// Sends bytes to the new file, every write at its place.
class NewFileSink final : public ByteSink {
 public:
  NewFileSink(FileSystem& fs, HANDLE file) : fs_(fs), file_(file) {}

  bool append(std::span<const std::byte> bytes) override {
    if (!writeAt(end_, bytes)) return false;
    end_ += bytes.size();
    return true;
  }

  bool overwrite(std::size_t offset, std::span<const std::byte> bytes) override { return writeAt(offset, bytes); }

  SysError error() const { return error_; }

 private:
  bool writeAt(std::uint64_t offset, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const auto size = static_cast<DWORD>(std::min(bytes.size(), kWriteChunk));
      DWORD written = 0;
      if (!fs_.writeFile(file_, bytes.data(), size, &written, offset)) {
        error_ = lastSysError();
        return false;
      }
      // A write that takes nothing without an error means the disk is full.
      if (written == 0) {
        error_ = {ERROR_DISK_FULL};
        return false;
      }
      bytes = bytes.subspan(written);
      offset += written;
    }
    return true;
  }

  FileSystem& fs_;
  HANDLE file_;
  std::uint64_t end_ = 0;
  SysError error_;
};

SysError putInPlace(FileSystem& fs, const std::wstring& from, const std::wstring& target, bool targetExists,
                    const std::wstring& kept);

// The new file beside the old one, under a short hidden name from the start;
// removed unless it was put in place. Until just before the rename it is
// marked to be deleted when its handle is closed, so that it goes with the
// process however that ends; a console's Ctrl+C finds it guarded too.
class NewFile {
 public:
  explicit NewFile(FileSystem& fs) : fs_(fs) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { discard(); }

  SysError create(const std::wstring& folder) {
    const NewFileGuardLock guard;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::wstring candidate = folder + kTempPrefix + randomLetters();
      handle_ = fs_.createFile(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER, 0,
                               CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
      if (handle_ != INVALID_HANDLE_VALUE) {
        name_ = candidate;
        // Where the mark cannot be set, the name is deleted instead.
        deleteOnClose_ = fs_.setDeleteOnClose(handle_, true) != FALSE;
        guardNewFile(handle_, name_);
        return {};
      }
      const SysError error = lastSysError();
      if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) return error;
    }
    return {ERROR_FILE_EXISTS};
  }

  HANDLE handle() const { return handle_; }
  const std::wstring& name() const { return name_; }

  SysError close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return fs_.closeHandle(handle) ? SysError{} : lastSysError();
  }

  // After the file was put in place: it is no longer temporary.
  void placed() {
    name_.clear();
    guardNewFile(INVALID_HANDLE_VALUE, name_);
  }

  void discard() {
    if (handle_ == INVALID_HANDLE_VALUE && name_.empty()) return;
    const NewFileGuardLock guard;
    if (handle_ != INVALID_HANDLE_VALUE) fs_.closeHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    if (!name_.empty()) fs_.deleteFile(name_.c_str());
    name_.clear();
    guardNewFile(INVALID_HANDLE_VALUE, name_);
  }

  // Puts the file in place of target, which replaced (if any) is the loaded
  // copy of. First by its handle with POSIX semantics, which replaces a file
  // that is open, as the loaded one is, locked (Windows 10 1607 and later, on
  // NTFS). Where the system has no such rename, or the old file is to be kept
  // under the name backup, by name: nothing of this run may then hold the old
  // file open, so the loaded file is let go of, its lock handed over to a
  // replacing mark. A console event waits for all of it, or comes first.
  SysError putInPlaceOf(const std::wstring& target, const OldFile& old, const InputFile* replaced,
                        const std::wstring& backup) {
    const NewFileGuardLock guard;
    if (deleteOnClose_ && !fs_.setDeleteOnClose(handle_, false)) return lastSysError();
    deleteOnClose_ = false;
    if (backup.empty() &&
        fs_.renameOpenFile(handle_, target.c_str(), kRenameReplaceIfExists | kRenamePosixSemantics)) {
      placed();
      (void)close();  // the file is in place whatever the closing says
      return {};
    }
    // Whatever refused it (no such rename here, or a file that cannot be
    // replaced), the rename by name tries again and gives the reason.
    std::optional<ReplacingMark> mark;
    if (replaced != nullptr) {
      mark.emplace(replaced->identity());
      releaseLoadedFile(*replaced);
    }
    if (const SysError error = close()) return error;
    guardNewFile(INVALID_HANDLE_VALUE, name_);
    if (const SysError error = putInPlace(fs_, name_, target, old.exists, backup)) return error;
    placed();
    return {};
  }

 private:
  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS and FILE_RENAME_FLAG_POSIX_SEMANTICS.
  static constexpr DWORD kRenameReplaceIfExists = 0x1;
  static constexpr DWORD kRenamePosixSemantics = 0x2;

  FileSystem& fs_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring name_;
  bool deleteOnClose_ = false;
};

// What the file at path is now, for a run that did not load it.
SysError inspect(FileSystem& fs, const std::string& path, std::wstring& target, OldFile& old) {
  target = systemPath(path);
  old.handle = fs.createFile(target.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS);
  if (old.handle == INVALID_HANDLE_VALUE) {
    // Nothing there yet: a new file under the name as given.
    const SysError error = lastSysError();
    return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND ? SysError{} : error;
  }
  old.ownsHandle = true;
  old.exists = true;
  if (fs.fileType(old.handle) != FILE_TYPE_DISK) return {kNotAFile};
  if (!fs.fileInformation(old.handle, &old.info)) return lastSysError();
  if ((old.info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {kIsFolder};
  if (const SysError error = finalPath(fs, old.handle, target, target)) return error;
  old.expected = identityOf(old.info);
  return {};
}

bool sameSid(PSID a, PSID b) { return a != nullptr && b != nullptr && ::EqualSid(a, b); }

// Whether file has dacl already, protected as given (as a new file that
// inherits what the old one inherited has); false where that cannot be told.
// Such a list is not set again: Wine keeps a list that is set as a Unix mode,
// and the list it shows for a file of mode 0644 would make it 0777.
bool hasDacl(FileSystem& fs, HANDLE file, PACL dacl, SECURITY_DESCRIPTOR_CONTROL isProtected) {
  PACL now = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (fs.securityInfo(file, DACL_SECURITY_INFORMATION, nullptr, nullptr, &now, &raw) != ERROR_SUCCESS) return false;
  const Descriptor descriptor(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(raw, &control, &revision) || (control & SE_DACL_PROTECTED) != isProtected) {
    return false;
  }
  if (dacl == nullptr || now == nullptr) return dacl == now;
  return dacl->AclSize == now->AclSize && std::memcmp(dacl, now, dacl->AclSize) == 0;
}

// The old file's access control list, exactly (inherited entries are
// inherited again from the same folder), and its owner and group where the
// process may set them, as cp -p keeps them.
SysError copySecurity(FileSystem& fs, const OldFile& old, const NewFile& file) {
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const DWORD got = fs.securityInfo(old.handle, what, &owner, &group, &dacl, &raw);
  // A file system without security descriptors (FAT) has nothing to keep.
  if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) return {};
  if (got != ERROR_SUCCESS) return {static_cast<int>(got)};
  const Descriptor descriptor(raw);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(raw, &control, &revision)) return lastSysError();
  const SECURITY_INFORMATION inheritance =
      (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (!hasDacl(fs, file.handle(), dacl, control & SE_DACL_PROTECTED)) {
    const DWORD set = fs.setSecurityInfo(file.handle(), DACL_SECURITY_INFORMATION | inheritance, nullptr, nullptr, dacl);
    if (set != ERROR_SUCCESS) return {static_cast<int>(set)};
  }

  PSID newOwner = nullptr;
  PSID newGroup = nullptr;
  PSECURITY_DESCRIPTOR newRaw = nullptr;
  if (fs.securityInfo(file.handle(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &newOwner, &newGroup,
                      nullptr, &newRaw) == ERROR_SUCCESS) {
    const Descriptor newDescriptor(newRaw);
    if (!sameSid(owner, newOwner) || !sameSid(group, newGroup)) {
      // Another owner needs the privilege to restore files; without it the
      // file stays ours.
      // (By handle: a file marked to be deleted cannot be opened by name.)
      if (fs.setSecurityInfo(file.handle(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, owner, group,
                             nullptr) != ERROR_SUCCESS) {
        (void)fs.setSecurityInfo(file.handle(), GROUP_SECURITY_INFORMATION, nullptr, group, nullptr);
      }
    }
  }
  return {};
}

// Attributes, creation time and security descriptor; a new file only loses
// the hidden attribute it was made with.
SysError copyAttributes(FileSystem& fs, const OldFile& old, const NewFile& file) {
  FILE_BASIC_INFO basic{};
  if (old.exists) {
    if (!fs.basicInfo(old.handle, &basic)) return lastSysError();
    basic.LastAccessTime.QuadPart = 0;  // 0: as the writes leave them
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    basic.FileAttributes &= kKeptAttributes;
    if (const SysError error = copySecurity(fs, old, file)) return error;
  } else {
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  }
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return fs.setBasicInfo(file.handle(), basic) ? SysError{} : lastSysError();
}

// Puts the new file in place of target by name, in one step. Where the system will
// not replace a file that is open, ReplaceFileW moves the old one aside under
// a backup name first; should the new one then fail to take its place, the
// old one is put back, so that no failure leaves the name without a file.
//
// With a backup name, ReplaceFileW keeps the old file under it (replacing an
// older backup); a failure that leaves the old file under that name puts it
// back.
SysError putInPlace(FileSystem& fs, const std::wstring& from, const std::wstring& target, bool targetExists,
                    const std::wstring& kept) {
  if (targetExists && !kept.empty()) {
    if (fs.replaceFile(target.c_str(), from.c_str(), kept.c_str())) return {};
    const SysError error = lastSysError();
    if (error.code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) fs.moveFile(kept.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    return error;
  }
  if (fs.moveFile(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  const SysError moveError = lastSysError();
  if (!targetExists || (moveError.code != ERROR_ACCESS_DENIED && moveError.code != ERROR_SHARING_VIOLATION)) {
    return moveError;
  }
  const std::wstring backup = folderPrefix(target) + kBackupPrefix + randomLetters();
  if (fs.replaceFile(target.c_str(), from.c_str(), backup.c_str())) {
    fs.deleteFile(backup.c_str());
    return {};
  }
  const SysError error = lastSysError();
  if (error.code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is under the backup name, the new one still under its own.
    fs.moveFile(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  return error.code == ERROR_UNABLE_TO_REMOVE_REPLACED ? moveError : error;
}

}  // namespace

ReplaceResult replaceFile(const std::string& path, const InputFile* loaded, Overwrite overwrite,
                          const std::function<bool(ByteSink&)>& produce, FileSystem& fs,
                          const std::string& backupSuffix) {
  std::wstring target;
  OldFile old;
  const auto finish = [&old, &fs](Outcome outcome, SysError error) {
    if (old.ownsHandle) fs.closeHandle(old.handle);
    return ReplaceResult{outcome, error, 0, {}};
  };
  if (loaded != nullptr && overwrite == Overwrite::loadedFile) {
    target = wideText(loaded->resolvedPath());
    old.exists = true;
    old.handle = reinterpret_cast<HANDLE>(loaded->nativeHandle());
    if (!fs.fileInformation(old.handle, &old.info)) return finish(Outcome::writeFailed, lastSysError());
    old.expected = loaded->identity();
  } else if (const SysError error = inspect(fs, path, target, old)) {
    return finish(Outcome::writeFailed, error);
  }

  NewFile file(fs);
  if (const SysError error = file.create(folderPrefix(target))) return finish(Outcome::cannotCreate, error);
  NewFileSink sink(fs, file.handle());
  if (!produce(sink)) return finish(Outcome::writeFailed, sink.error());
  if (const SysError error = copyAttributes(fs, old, file)) return finish(Outcome::writeFailed, error);
  if (!fs.flushFileBuffers(file.handle())) return finish(Outcome::writeFailed, lastSysError());
  // What the attributes were read through holds the old file open.
  if (old.ownsHandle) {
    fs.closeHandle(std::exchange(old.handle, INVALID_HANDLE_VALUE));
    old.ownsHandle = false;
  }

  // The last look before the rename: the name given still leads to the file
  // to be replaced, and the loaded file is as it was read (its bytes are in
  // memory, but another program's change would be lost).
  if (old.expected) {
    FileIdentity now;
    if (identityAt(fs, systemPath(path), now) || now != *old.expected) return finish(Outcome::changedMeanwhile, {});
  }
  if (loaded != nullptr) {
    ContentStamp now;
    if (const SysError error = loaded->currentStamp(now)) return finish(Outcome::writeFailed, error);
    if (now != loaded->loadedStamp()) return finish(Outcome::modifiedMeanwhile, {});
  }
  const std::wstring backup = !backupSuffix.empty() && old.exists ? target + wideText(backupSuffix) : std::wstring();
  // The loaded file is held open where it is the file replaced (also by
  // another of its names).
  const bool loadedIsReplaced = loaded != nullptr && old.expected && *old.expected == loaded->identity();
  if (const SysError error = file.putInPlaceOf(target, old, loadedIsReplaced ? loaded : nullptr, backup)) {
    return finish(Outcome::writeFailed, error);
  }
  // Windows has no flushing of a folder: MOVEFILE_WRITE_THROUGH returns only
  // once the rename is on disk; the rename by handle is not written through.
  ReplaceResult result = finish(Outcome::replaced, {});
  result.backup = utf8Text(backup);
  result.otherLinks = old.exists && old.info.nNumberOfLinks > 1 ? old.info.nNumberOfLinks - 1 : 0;
  return result;
}

}  // namespace platform
