#include "platform/input_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/windows/file_system.h"
#include "platform/windows/files.h"
#include "platform/windows/text.h"

namespace platform {
namespace {

// How often a run opens the file again because another run replaced it while
// this one waited for the lock; each time means another finished run.
constexpr int kOpenAttempts = 100;

// Largest read handed to the system at once.
constexpr std::size_t kReadChunk = std::size_t{1} << 30;

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Errors that mean the file system keeps no locks, rather than that the lock
// failed.
bool locksUnsupported(int code) { return code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION; }

// The last write time is the only time of content that Windows keeps; it
// stands for both, in its units of 100 ns.
ContentStamp stampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const std::int64_t written = static_cast<std::int64_t>((std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                                         info.ftLastWriteTime.dwLowDateTime);
  constexpr std::int64_t kUnitsPerSecond = 10'000'000;
  return {identityOf(info),          (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
          written / kUnitsPerSecond, written % kUnitsPerSecond,
          written / kUnitsPerSecond, written % kUnitsPerSecond};
}

}  // namespace

void InputFile::unmap() {
  mapped_ = nullptr;
  block_.reset();
  data_ = nullptr;
  size_ = 0;
}

void InputFile::close() {
  unmap();
  if (handle_ >= 0) {
    if (locked_) fs_->unlockFile(handleOf(handle_));
    fs_->closeHandle(handleOf(handle_));
  }
  handle_ = -1;
  locked_ = false;
}

// The contents stay where they were read.
void releaseLoadedFile(InputFile& file) {
  if (file.handle_ < 0) return;
  if (file.locked_) file.fs_->unlockFile(handleOf(file.handle_));
  file.fs_->closeHandle(handleOf(file.handle_));
  file.handle_ = -1;
  file.locked_ = false;
}

SysError InputFile::open(const std::string& path, Access access, Lock lock, InputFile& file, FileSystem& fs,
                         const LockWaiting& waiting) {
  file.close();
  file.fs_ = &fs;
  std::function<void()> beforeWaiting = waiting.beforeWaiting;
  const std::wstring name = systemPath(path);
  // Without write access a read-only file, or one that the access control
  // list keeps from being written, refuses a run that would rewrite it.
  const DWORD rights = GENERIC_READ | (access == Access::update ? GENERIC_WRITE : 0);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const HANDLE handle = fs.createFile(name.c_str(), rights, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return openError(fs, name, lastSysError());
    file.handle_ = reinterpret_cast<std::intptr_t>(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    std::wstring resolved;
    SysError error;
    if (fs.fileType(handle) != FILE_TYPE_DISK) {
      error = {kNotAFile};
    } else if (!fs.fileInformation(handle, &info)) {
      error = lastSysError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = {kIsFolder};
    } else {
      error = finalPath(fs, handle, name, resolved);
    }
    if (error) {
      file.close();
      return error;
    }

    const bool lockedHere = waiting.lockedHere != nullptr && waiting.lockedHere->isOpen() &&
                            waiting.lockedHere->identity() == identityOf(info);
    const DWORD flags = lock == Lock::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    file.locked_ = false;
    file.lockError_ = {};
    if (!lockedHere) {
      file.locked_ = beforeWaiting ? fs.lockFile(handle, flags | LOCKFILE_FAIL_IMMEDIATELY) != FALSE
                                   : fs.lockFile(handle, flags) != FALSE;
      if (!file.locked_ && beforeWaiting && ::GetLastError() == ERROR_LOCK_VIOLATION) {
        std::exchange(beforeWaiting, nullptr)();
        file.locked_ = fs.lockFile(handle, flags) != FALSE;
      }
    }
    if (!file.locked_ && !lockedHere) {
      error = lastSysError();
      if (!locksUnsupported(error.code)) {
        file.close();
        return error;
      }
      file.lockError_ = error;
    }

    // While this run waited, another may have put a new file in place, or be
    // putting it there.
    if (file.locked_) waitWhileReplaced(identityOf(info));
    FileIdentity now;
    const bool same = !identityAt(fs, resolved, now) && now == identityOf(info);
    if (!same && file.locked_) {
      file.close();
      continue;
    }
    file.resolvedPath_ = utf8Text(resolved);
    file.identity_ = identityOf(info);
    file.linkCount_ = info.nNumberOfLinks;
    file.fileSize_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    file.stamp_ = stampOf(info);
    return {};
  }
  file.close();
  return {ERROR_SHARING_VIOLATION};
}

SysError InputFile::openStandardInput(InputFile& file, FileSystem& fs) {
  file.close();
  file.fs_ = &fs;
  file.stream_ = false;
  // A handle of its own, so that closing the file leaves standard input.
  HANDLE handle = nullptr;
  const HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, ::GetStdHandle(STD_INPUT_HANDLE), process, &handle, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return lastSysError();
  }
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  file.resolvedPath_ = "-";
  if (fs.fileType(handle) != FILE_TYPE_DISK) {
    file.stream_ = true;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  SysError error;
  if (!fs.fileInformation(handle, &info)) {
    error = lastSysError();
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = {kIsFolder};
  }
  if (error) {
    file.close();
    return error;
  }
  file.identity_ = identityOf(info);
  file.linkCount_ = info.nNumberOfLinks;
  file.fileSize_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  file.locked_ = fs.lockFile(handle, 0) != FALSE;
  file.lockError_ = {};
  if (!file.locked_) {
    error = lastSysError();
    if (!locksUnsupported(error.code)) {
      file.close();
      return error;
    }
    file.lockError_ = error;
  }
  return {};
}

// The file is read, never mapped: Windows refuses to replace a file while a
// view of it is mapped, and the run replaces the file it loaded while its
// bytes are still in use.
SysError InputFile::loadContents(const StreamLimits& limits) {
  unmap();
  if (stream_) return readStream(limits);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!fs_->fileInformation(handleOf(handle_), &info)) return lastSysError();
  fileSize_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  stamp_ = stampOf(info);
  if (fileSize_ > SIZE_MAX / 2) return {ERROR_FILE_TOO_LARGE};
  return readAll();
}

void InputFile::unlock() {
  if (locked_) fs_->unlockFile(handleOf(handle_));
  locked_ = false;
}

SysError InputFile::currentStamp(ContentStamp& stamp) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!fs_->fileInformation(handleOf(handle_), &info)) return lastSysError();
  stamp = stampOf(info);
  return {};
}

// Nothing is mapped, so no memory can be given back early.
void InputFile::doneWith(std::span<const std::byte> bytes) const { (void)bytes; }

// The contents are read into memory, so a save copies them from there.
bool InputFile::locate(std::span<const std::byte> bytes, std::intptr_t& handle, std::uint64_t& offset) const {
  (void)bytes, (void)handle, (void)offset;
  return false;
}

// The contents are the run's own memory: copied from there.
bool InputFile::copyOut(std::span<const std::byte> bytes, std::byte* into) const {
  return InputPages::copyOut(bytes, into);
}

SysError InputFile::readAll() {
  // One byte more than the file's size shows whether it grew meanwhile.
  std::size_t capacity = static_cast<std::size_t>(fileSize_) + 1;
  block_ = allocateLargeBlock(capacity);
  size_ = 0;
  if (!block_) return outOfMemory();
  data_ = block_.get();
  for (;;) {
    if (!roomToRead(capacity)) return outOfMemory();
    const auto wanted = static_cast<DWORD>(std::min(capacity - size_, kReadChunk));
    DWORD got = 0;
    if (!fs_->readFile(handleOf(handle_), block_.get() + size_, wanted, &got, size_)) {
      const SysError error = lastSysError();
      return error.code == ERROR_HANDLE_EOF ? SysError{} : error;
    }
    if (got == 0) return {};
    size_ += got;
  }
}

// A pipe or a device has no size to read up to and no offsets to read at:
// it is read in order to its end, which a pipe tells as a broken pipe.
SysError InputFile::readStream(const StreamLimits& limits) {
  std::size_t capacity = std::size_t{1} << 16;
  block_ = allocateLargeBlock(capacity);
  if (!block_) return outOfMemory();
  data_ = block_.get();
  for (;;) {
    if (!roomToRead(capacity, limits.largest)) return outOfMemory();
    const auto wanted = static_cast<DWORD>(std::min(capacity - size_, kReadChunk));
    DWORD got = 0;
    if (!fs_->readNext(handleOf(handle_), block_.get() + size_, wanted, &got)) {
      const SysError error = lastSysError();
      return error.code == ERROR_BROKEN_PIPE || error.code == ERROR_HANDLE_EOF ? SysError{} : error;
    }
    if (got == 0) return {};
    const std::size_t before = size_;
    size_ += got;
    SysError error;
    if (streamDone(limits, before, error)) return error;
  }
}

}  // namespace platform
