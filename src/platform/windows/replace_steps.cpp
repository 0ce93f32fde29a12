// The steps of a replacement on Windows (see platform/replace_steps.h): a new
// file under a hidden name from the start, marked to be deleted when its
// handle is closed until just before the rename, so that it goes with the
// process however that ends; the attributes, creation time and security
// descriptor of the file replaced; the rename by handle with POSIX semantics
// where the system has it (it replaces a file that is open, as the loaded one
// is), else by name once nothing of this run holds the old file open.
// Windows has no flushing of a folder: a rename by name is written through.
#include "platform/replace_steps.h"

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

using NewFile = ReplaceSteps::NewFile;

// Largest write handed to the system at once.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
// How often a name is tried for a new file before the taken names are given
// up on.
constexpr int kNameAttempts = 100;

// The attributes a rewritten file keeps. Read-only is not among them: a
// read-only file is not replaced (refuseReadOnly).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// FILE_RENAME_FLAG_REPLACE_IF_EXISTS and FILE_RENAME_FLAG_POSIX_SEMANTICS.
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// A security descriptor as GetSecurityInfo hands it out.
struct LocalFreed {
  void operator()(void* memory) const { ::LocalFree(memory); }
};
using Descriptor = std::unique_ptr<void, LocalFreed>;

// Sends bytes to a new file, every write at its place.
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

// A new file in the target's folder, from its creation until it is in place
// or gone.
struct Made {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring name;  // empty once it is no longer ours to remove
  bool deleteOnClose = false;
  std::unique_ptr<NewFileSink> sink;
};

bool sameSid(PSID a, PSID b) { return a != nullptr && b != nullptr && ::EqualSid(a, b); }

// The control bits of a security descriptor that belong to its access
// control list: whether it takes entries from its folder.
constexpr SECURITY_DESCRIPTOR_CONTROL kDaclControl = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;

// The security descriptor of the file replaced, which its new file gets.
struct OldSecurity {
  Descriptor descriptor;  // none where the file system keeps none (FAT)
  PSID owner = nullptr;
  PSID group = nullptr;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

SysError readSecurity(FileSystem& fs, HANDLE file, OldSecurity& security) {
  security = OldSecurity{};
  PSECURITY_DESCRIPTOR raw = nullptr;
  const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const DWORD got = fs.securityInfo(file, what, &security.owner, &security.group, &security.dacl, &raw);
  // A file system without security descriptors has nothing to keep.
  if (got == ERROR_NOT_SUPPORTED || got == ERROR_INVALID_FUNCTION) return {};
  if (got != ERROR_SUCCESS) return {static_cast<int>(got)};
  security.descriptor.reset(raw);
  DWORD revision = 0;
  return ::GetSecurityDescriptorControl(raw, &security.control, &revision) ? SysError{} : lastSysError();
}

// Whether file has the old file's access control list already, byte for
// byte, and takes entries from its folder as that one does (as a new file
// that inherits what the old one inherited has); false where that cannot be
// told.
bool hasDacl(FileSystem& fs, HANDLE file, const OldSecurity& old) {
  PACL now = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (fs.securityInfo(file, DACL_SECURITY_INFORMATION, nullptr, nullptr, &now, &raw) != ERROR_SUCCESS) return false;
  const Descriptor descriptor(raw);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!::GetSecurityDescriptorControl(raw, &control, &revision) ||
      (control & SE_DACL_PROTECTED) != (old.control & SE_DACL_PROTECTED)) {
    return false;
  }
  if (old.dacl == nullptr || now == nullptr) return old.dacl == now;
  return old.dacl->AclSize == now->AclSize && std::memcmp(old.dacl, now, old.dacl->AclSize) == 0;
}

// The old file's owner and group where the process may set them, as cp -p
// keeps them; another owner needs the privilege to restore files, and
// without it the file stays ours.
void keepOwner(FileSystem& fs, const OldSecurity& old, HANDLE to) {
  PSID owner = nullptr;
  PSID group = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (fs.securityInfo(to, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, &owner, &group, nullptr, &raw) !=
      ERROR_SUCCESS) {
    return;
  }
  const Descriptor descriptor(raw);
  if (sameSid(old.owner, owner) && sameSid(old.group, group)) return;
  // (By handle: a file marked to be deleted cannot be opened by name.)
  if (fs.setSecurityInfo(to, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION, old.owner, old.group, nullptr) !=
      ERROR_SUCCESS) {
    (void)fs.setSecurityInfo(to, GROUP_SECURITY_INFORMATION, nullptr, old.group, nullptr);
  }
}

// Puts the new file in place of target by name, in one step; a new target is
// not replaced should a file have been made there meanwhile. Where the system
// will not replace a file that is open, ReplaceFileW moves the old one aside
// under another name first; should the new one then fail to take its place,
// the old one is put back, so that no failure leaves the name without a file.
SysError putInPlaceByName(FileSystem& fs, const std::wstring& from, const std::wstring& target, bool targetExists) {
  const DWORD replacing = targetExists ? MOVEFILE_REPLACE_EXISTING : 0;
  if (fs.moveFile(from.c_str(), target.c_str(), replacing | MOVEFILE_WRITE_THROUGH)) return {};
  const SysError moveError = lastSysError();
  if (!targetExists || (moveError.code != ERROR_ACCESS_DENIED && moveError.code != ERROR_SHARING_VIOLATION)) {
    return moveError;
  }
  const std::wstring aside = folderPrefix(target) + wideText(kBackupPrefix + randomLetters());
  if (fs.replaceFile(target.c_str(), from.c_str(), aside.c_str())) {
    // The other program holds the old file under this name now.
    removeName(fs, aside);
    return {};
  }
  const SysError error = lastSysError();
  if (error.code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is under the other name, the new one still under its own.
    fs.moveFile(aside.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
  }
  return error.code == ERROR_UNABLE_TO_REMOVE_REPLACED ? moveError : error;
}

class WindowsReplaceSteps final : public ReplaceSteps {
 public:
  explicit WindowsReplaceSteps(FileSystem& fs) : fs_(fs) {}
  WindowsReplaceSteps(const WindowsReplaceSteps&) = delete;
  WindowsReplaceSteps& operator=(const WindowsReplaceSteps&) = delete;

  ~WindowsReplaceSteps() override {
    discard(NewFile::backupCopy);
    discard(NewFile::replacement);
    letGoOfTarget();
  }

  SysError useOpenFile(const InputFile& file, const std::string& path) override {
    handle_ = reinterpret_cast<HANDLE>(file.nativeHandle());
    if (!fs_.fileInformation(handle_, &info_)) return lastSysError();
    found(wideText(path));
    target_.identity = file.identity();
    return refuseReadOnly();
  }

  SysError lookUp(const std::string& path) override {
    wideTarget_ = systemPath(path);
    target_.path = utf8Text(wideTarget_);
    handle_ = fs_.createFile(wideTarget_.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS);
    if (handle_ == INVALID_HANDLE_VALUE) {
      // Nothing there yet: a new file under the name as given.
      const SysError error = lastSysError();
      return error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND ? SysError{} : error;
    }
    ownsHandle_ = true;
    if (fs_.fileType(handle_) != FILE_TYPE_DISK) return {kNotAFile};
    if (!fs_.fileInformation(handle_, &info_)) return lastSysError();
    if ((info_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {kIsFolder};
    std::wstring resolved;
    if (const SysError error = finalPath(fs_, handle_, wideTarget_, resolved)) return error;
    found(resolved);
    return refuseReadOnly();
  }

  bool stillLeadsTo(const std::string& path) override {
    FileIdentity now;
    return !identityAt(fs_, systemPath(path), now) && now == target_.identity;
  }

  // A new file gets the old one's access control list from the start: it is
  // made as its folder makes it and, should that not be the old one's list,
  // made again with that list. Not set afterwards: where the system keeps a
  // list as a Unix mode (Wine), a list set on a file takes the folder's
  // entries in (a 0600 file in a folder open to all became 0777), while one
  // given at creation is cut by the umask; either way an entry that is not
  // everyone's gives the group what it gives the owner.
  SysError create(NewFile which, const std::string& namePrefix) override {
    if (target_.exists) {
      if (const SysError error = readSecurity(fs_, handle_, security_)) return error;
    }
    if (const SysError error = createNamed(which, namePrefix, nullptr)) return error;
    if (security_.descriptor == nullptr || hasDacl(fs_, made(which).handle, security_)) return {};
    discard(which);
    SECURITY_DESCRIPTOR descriptor{};
    if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, (security_.control & SE_DACL_PRESENT) != 0, security_.dacl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, kDaclControl, security_.control & kDaclControl)) {
      return lastSysError();
    }
    return createNamed(which, namePrefix, &descriptor);
  }

  ByteSink& sink(NewFile which) override { return *made(which).sink; }
  SysError sinkError(NewFile which) const override { return made(which).sink->error(); }

  // Attributes, creation time, owner and group (the access control list came
  // with the file); a new file only loses the hidden attribute it was made
  // with.
  SysError giveAttributes(NewFile which) override {
    const HANDLE to = made(which).handle;
    FILE_BASIC_INFO basic{};
    if (target_.exists) {
      if (!fs_.basicInfo(handle_, &basic)) return lastSysError();
      basic.LastAccessTime.QuadPart = 0;  // 0: as the writes leave them
      basic.LastWriteTime.QuadPart = 0;
      basic.ChangeTime.QuadPart = 0;
      basic.FileAttributes &= kKeptAttributes;
      if (security_.descriptor != nullptr) keepOwner(fs_, security_, to);
    } else {
      basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return fs_.setBasicInfo(to, basic) ? SysError{} : lastSysError();
  }

  SysError flush(NewFile which) override {
    return fs_.flushFileBuffers(made(which).handle) ? SysError{} : lastSysError();
  }

  // The replacement has its name and stays open: it is renamed by its handle.
  SysError finishWriting(NewFile which) override {
    if (which == NewFile::replacement) return {};
    return closeHandle(made(which));
  }

  void discard(NewFile which) override {
    Made& file = made(which);
    if (file.handle == INVALID_HANDLE_VALUE && file.name.empty()) return;
    std::optional<NewFileGuardLock> guard;
    if (which == NewFile::replacement) guard.emplace();
    file.sink.reset();
    if (file.handle != INVALID_HANDLE_VALUE) fs_.closeHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE));
    if (!file.name.empty()) fs_.deleteFile(file.name.c_str());
    file.name.clear();
    if (which == NewFile::replacement) guardNewFile(INVALID_HANDLE_VALUE, file.name);
  }

  std::string release(NewFile which) override {
    Made& file = made(which);
    std::string name = utf8Text(file.name);
    file.name.clear();
    return name;
  }

  // First by its handle with POSIX semantics, which replaces a file that is
  // open, as the loaded one is, locked (Windows 10 1607 and later, on NTFS).
  // Where the system has no such rename, by name: nothing of this run may
  // then hold the old file open, so the loaded file is let go of, its lock
  // handed over to a replacing mark. A console event waits for all of it, or
  // comes first.
  SysError putInPlace(InputFile* open) override {
    Made& file = made(NewFile::replacement);
    const NewFileGuardLock guard;
    if (file.deleteOnClose && !fs_.setDeleteOnClose(file.handle, false)) return lastSysError();
    file.deleteOnClose = false;
    // What the attributes were read through holds the old file open.
    letGoOfTarget();
    // A new target is made so that a file that another program makes under
    // its name meanwhile is refused, not replaced.
    const DWORD flags = target_.exists ? kRenameReplaceIfExists | kRenamePosixSemantics : kRenamePosixSemantics;
    if (fs_.renameOpenFile(file.handle, wideTarget_.c_str(), flags)) {
      placed(file);
      (void)closeHandle(file);  // the file is in place whatever the closing says
      return {};
    }
    // Whatever refused it (no such rename here, or a file that cannot be
    // replaced), the rename by name tries again and gives the reason.
    std::optional<ReplacingMark> mark;
    if (open != nullptr) {
      mark.emplace(open->identity());
      releaseLoadedFile(*open);
    }
    if (const SysError error = closeHandle(file)) return error;
    guardNewFile(INVALID_HANDLE_VALUE, file.name);
    if (const SysError error = putInPlaceByName(fs_, file.name, wideTarget_, target_.exists)) return error;
    placed(file);
    return {};
  }

  // MOVEFILE_WRITE_THROUGH returns only once the rename is on disk; the
  // rename by handle is not written through, and there is nothing to flush
  // a folder with.
  SysError flushFolder() override { return {}; }

  SysError link(const std::string& existing, const std::string& name) override {
    return fs_.createHardLink(wideText(name).c_str(), wideText(existing).c_str()) ? SysError{} : lastSysError();
  }
  SysError moveOver(const std::string& from, const std::string& to) override {
    return fs_.moveFile(wideText(from).c_str(), wideText(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? SysError{}
               : lastSysError();
  }
  bool exists(const std::string& name) override {
    return fs_.fileAttributes(wideText(name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  void remove(const std::string& name) override { removeName(fs_, wideText(name)); }
  bool nameTaken(SysError error) const override {
    return error.code == ERROR_FILE_EXISTS || error.code == ERROR_ALREADY_EXISTS;
  }
  // A file system without hard links (FAT, exFAT) refuses them as a function
  // it does not have.
  bool linksUnsupported(SysError error) const override {
    return error.code == ERROR_INVALID_FUNCTION || error.code == ERROR_NOT_SUPPORTED ||
           error.code == ERROR_NOT_SAME_DEVICE || error.code == ERROR_TOO_MANY_LINKS;
  }

  SysError openTarget(std::intptr_t& handle) override {
    const HANDLE file =
        fs_.createFile(wideTarget_.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    handle = reinterpret_cast<std::intptr_t>(file);
    return file != INVALID_HANDLE_VALUE ? SysError{} : lastSysError();
  }
  SysError readAt(std::intptr_t handle, std::span<std::byte> into, std::uint64_t offset, std::size_t& got) override {
    DWORD read = 0;
    got = 0;
    const auto size = static_cast<DWORD>(std::min(into.size(), kWriteChunk));
    if (!fs_.readFile(reinterpret_cast<HANDLE>(handle), into.data(), size, &read, offset)) {
      const SysError error = lastSysError();
      return error.code == ERROR_HANDLE_EOF ? SysError{} : error;
    }
    got = read;
    return {};
  }
  void close(std::intptr_t handle) override { fs_.closeHandle(reinterpret_cast<HANDLE>(handle)); }

  void holdInterruptions() override { held_.emplace(); }
  void releaseInterruptions() override { held_.reset(); }

 private:
  void found(const std::wstring& path) {
    wideTarget_ = path;
    target_.exists = true;
    target_.path = utf8Text(path);
    target_.identity = identityOf(info_);
    target_.size = (std::uint64_t{info_.nFileSizeHigh} << 32) | info_.nFileSizeLow;
    target_.links = info_.nNumberOfLinks;
  }

  // A read-only file is not replaced, as Windows' own commands (copy, del)
  // refuse it: one with the attribute, which is not left to the rename to
  // refuse (Wine keeps it as a mode without write bits, and renames over
  // that), or one whose access control list does not let this process write
  // it. Another program that holds it without sharing writes refuses
  // nothing here.
  SysError refuseReadOnly() {
    if ((info_.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return {ERROR_ACCESS_DENIED};
    const HANDLE probe = fs_.createFile(wideTarget_.c_str(), FILE_WRITE_DATA, kShareAll, OPEN_EXISTING, 0);
    if (probe != INVALID_HANDLE_VALUE) {
      fs_.closeHandle(probe);
      return {};
    }
    const SysError error = lastSysError();
    return error.code == ERROR_ACCESS_DENIED ? error : SysError{};
  }

  // Creates the file under a new name that begins with namePrefix, with the
  // access control list of descriptor (none: its folder's).
  SysError createNamed(NewFile which, const std::string& namePrefix, PSECURITY_DESCRIPTOR descriptor) {
    // The replacement's name is guarded from the moment it exists; a backup's
    // copy is made while the guard is held (see holdInterruptions).
    std::optional<NewFileGuardLock> guard;
    if (which == NewFile::replacement) guard.emplace();
    Made& file = made(which);
    const DWORD access = GENERIC_READ | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::wstring candidate = wideText(namePrefix + randomLetters());
      file.handle = fs_.createNewFile(candidate.c_str(), which == NewFile::replacement ? access | DELETE : access,
                                      FILE_ATTRIBUTE_HIDDEN, descriptor);
      if (file.handle != INVALID_HANDLE_VALUE) {
        file.name = candidate;
        file.sink = std::make_unique<NewFileSink>(fs_, file.handle);
        if (which == NewFile::replacement) {
          // Where the mark cannot be set, the name is deleted instead.
          file.deleteOnClose = fs_.setDeleteOnClose(file.handle, true) != FALSE;
          guardNewFile(file.handle, file.name);
        }
        return {};
      }
      const SysError error = lastSysError();
      if (error.code != ERROR_FILE_EXISTS && error.code != ERROR_ALREADY_EXISTS) return error;
    }
    return {ERROR_FILE_EXISTS};
  }

  Made& made(NewFile which) { return which == NewFile::replacement ? replacement_ : backupCopy_; }
  const Made& made(NewFile which) const { return which == NewFile::replacement ? replacement_ : backupCopy_; }

  SysError closeHandle(Made& file) {
    file.sink.reset();
    const HANDLE handle = std::exchange(file.handle, INVALID_HANDLE_VALUE);
    return fs_.closeHandle(handle) ? SysError{} : lastSysError();
  }

  // After the file was put in place: it is no longer temporary.
  void placed(Made& file) {
    file.name.clear();
    guardNewFile(INVALID_HANDLE_VALUE, file.name);
  }

  void letGoOfTarget() {
    if (ownsHandle_) fs_.closeHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    ownsHandle_ = false;
  }

  FileSystem& fs_;
  // The file replaced, where there is one: open for reading its attributes,
  // and as it was found; the target as the system takes it.
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool ownsHandle_ = false;
  BY_HANDLE_FILE_INFORMATION info_{};
  std::wstring wideTarget_;
  OldSecurity security_;  // the target's, once a file is made for it
  Made replacement_;
  Made backupCopy_;
  std::optional<NewFileGuardLock> held_;
};

}  // namespace

std::unique_ptr<ReplaceSteps> systemReplaceSteps(FileSystem& fs) { return std::make_unique<WindowsReplaceSteps>(fs); }

}  // namespace platform
