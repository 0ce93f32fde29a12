#include "platform/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/posix/cut_short.h"
#include "platform/posix/file_system.h"
#include "platform/posix/linux_calls.h"
#include "platform/posix/named_temp_guard.h"

namespace platform {
namespace {

// How often a run opens the file again because another run replaced it while
// this one waited for the lock; each time means another finished run.
constexpr int kOpenAttempts = 100;

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

ContentStamp stampOf(const struct stat& info) {
#ifdef __APPLE__
  const struct timespec& modified = info.st_mtimespec;
  const struct timespec& changed = info.st_ctimespec;
#else
  const struct timespec& modified = info.st_mtim;
  const struct timespec& changed = info.st_ctim;
#endif
  return {identityOf(info), static_cast<std::uint64_t>(info.st_size), modified.tv_sec, modified.tv_nsec, changed.tv_sec,
          changed.tv_nsec};
}

// The file path leads to, with every symbolic link followed.
SysError resolve(FileSystem& fs, const std::string& path, std::string& resolved) {
  std::unique_ptr<char, decltype(&std::free)> real(fs.realpath(path.c_str(), nullptr), &std::free);
  if (!real) return lastSysError();
  resolved = real.get();
  return {};
}

// Why a name could not be resolved: a name such as /dev/stdin that leads
// to a pipe has no path to resolve to, though it leads somewhere.
SysError notThereOrNotAFile(FileSystem& fs, const std::string& path, SysError error) {
  struct stat info {};
  if (error.code != ENOENT || fs.stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return error;
  return S_ISDIR(info.st_mode) ? SysError{EISDIR} : notRegularFile();
}

// A mapped file that another program cuts short faults (SIGBUS) where a
// read passes its new end.
std::atomic<const char*> mappedName{nullptr};
std::unique_ptr<char[]> mappedNameStore;

const char* programName() {
#if defined(__APPLE__) || defined(__FreeBSD__)
  return getprogname();
#else
  return program_invocation_short_name;
#endif
}

void say(const char* text) {
  ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

extern "C" void fileCutShort(int) { stopForFileCutShort(); }

void watchForCutShort(const std::string& name) {
  auto store = std::make_unique<char[]>(name.size() + 1);
  std::memcpy(store.get(), name.c_str(), name.size() + 1);
  mappedName.store(store.get());
  mappedNameStore = std::move(store);
  struct sigaction action {};
  action.sa_handler = fileCutShort;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

// Errors that mean the file system keeps no locks, rather than that the lock
// failed.
bool locksUnsupported(int code) { return code == ENOLCK || code == EOPNOTSUPP || code == ENOTSUP || code == EINVAL; }

// Takes the lock that operation names on fd, waiting as long as another
// run holds it (after beforeWaiting, if given, which is then spent). A file
// system that keeps no locks is no failure: locked is then false and refused
// says why. Any other refusal is returned.
SysError takeLock(FileSystem& fs, int fd, int operation, bool& locked, SysError& refused,
                  std::function<void()>& beforeWaiting) {
  const auto attempt = [&fs, fd](int flags) {
    int done = 0;
    do {
      done = fs.flock(fd, flags);
    } while (done != 0 && errno == EINTR);
    return done;
  };
  int done = 0;
  if (beforeWaiting) {
    done = attempt(operation | LOCK_NB);
    if (done != 0 && errno == EWOULDBLOCK) {
      std::exchange(beforeWaiting, nullptr)();
      done = attempt(operation);
    }
  } else {
    done = attempt(operation);
  }
  locked = done == 0;
  refused = {};
  if (locked) return {};
  const SysError error = lastSysError();
  if (!locksUnsupported(error.code)) return error;
  refused = error;
  return {};
}

// Waits until a stream that was made non-blocking by another program has
// more to read.
void waitForInput(int fd) {
  struct pollfd ready {fd, POLLIN, 0};
  ::poll(&ready, 1, -1);
}

}  // namespace

void stopForFileCutShort() {
  removeGuardedTemp();
  say(programName());
  say(": ");
  if (const char* name = mappedName.load()) say(name);
  say(": the file was cut short by another program while it was read; it was not replaced\n");
  ::_exit(1);
}

void InputFile::close() {
  unmap();
  if (handle_ >= 0) fs_->close(static_cast<int>(handle_));
  handle_ = -1;
  locked_ = false;
}

SysError InputFile::open(const std::string& path, Access access, Lock lock, InputFile& file, FileSystem& fs,
                         const LockWaiting& waiting) {
  file.close();
  file.fs_ = &fs;
  const int flags = (access == Access::update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  std::function<void()> beforeWaiting = waiting.beforeWaiting;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    std::string resolved;
    if (const SysError error = resolve(fs, path, resolved)) return notThereOrNotAFile(fs, path, error);
    const int fd = fs.open(resolved.c_str(), flags, 0);
    if (fd < 0) return lastSysError();
    file.handle_ = fd;
    struct stat info {};
    if (fs.fstat(fd, &info) != 0) {
      const SysError error = lastSysError();
      file.close();
      return error;
    }
    if (!S_ISREG(info.st_mode)) {
      file.close();
      return S_ISDIR(info.st_mode) ? SysError{EISDIR} : notRegularFile();
    }

    const bool lockedHere = waiting.lockedHere != nullptr && waiting.lockedHere->isOpen() &&
                            waiting.lockedHere->identity() == identityOf(info);
    if (lockedHere) {
      file.locked_ = false;
      file.lockError_ = {};
    } else if (const SysError error = takeLock(fs, fd, lock == Lock::exclusive ? LOCK_EX : LOCK_SH, file.locked_,
                                               file.lockError_, beforeWaiting)) {
      file.close();
      return error;
    }

    // While this run waited, another may have put a new file in place.
    std::string now;
    struct stat current {};
    const bool same = !resolve(fs, path, now) && now == resolved && fs.stat(now.c_str(), &current) == 0 &&
                      identityOf(current) == identityOf(info);
    if (!same && file.locked_) {
      file.close();
      continue;
    }
    file.resolvedPath_ = std::move(resolved);
    file.identity_ = identityOf(info);
    file.linkCount_ = static_cast<std::uint64_t>(info.st_nlink);
    file.fileSize_ = static_cast<std::uint64_t>(info.st_size);
    file.stamp_ = stampOf(info);
    return {};
  }
  file.close();
  return {EAGAIN};
}

SysError InputFile::openStandardInput(InputFile& file, FileSystem& fs) {
  file.close();
  file.fs_ = &fs;
  file.stream_ = false;
  // A descriptor of its own, so that closing the file leaves standard input.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return lastSysError();
  file.handle_ = fd;
  struct stat info {};
  if (fs.fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const SysError error = S_ISDIR(info.st_mode) ? SysError{EISDIR} : lastSysError();
    file.close();
    return error;
  }
  file.resolvedPath_ = "-";
  file.identity_ = identityOf(info);
  file.linkCount_ = static_cast<std::uint64_t>(info.st_nlink);
  file.fileSize_ = static_cast<std::uint64_t>(info.st_size);
  if (!S_ISREG(info.st_mode)) {
    file.stream_ = true;
    return {};
  }
  std::function<void()> wait;
  if (const SysError error = takeLock(fs, fd, LOCK_SH, file.locked_, file.lockError_, wait)) {
    file.close();
    return error;
  }
  return {};
}

void InputFile::unlock() {
  if (locked_) fs_->flock(static_cast<int>(handle_), LOCK_UN);
  locked_ = false;
}

SysError InputFile::currentStamp(ContentStamp& stamp) const {
  struct stat info {};
  if (fs_->fstat(static_cast<int>(handle_), &info) != 0) return lastSysError();
  stamp = stampOf(info);
  return {};
}

void InputFile::unmap() {
  if (mapped_ != nullptr) fs_->munmap(mapped_, size_);
  mapped_ = nullptr;
  block_.reset();
  data_ = nullptr;
  size_ = 0;
}

SysError InputFile::loadContents(const StreamLimits& limits) {
  unmap();
  if (stream_) return readStream(limits);
  struct stat info {};
  if (fs_->fstat(static_cast<int>(handle_), &info) != 0) return lastSysError();
  fileSize_ = static_cast<std::uint64_t>(info.st_size);
  stamp_ = stampOf(info);
  if (fileSize_ == 0) return {};
  if (fileSize_ > SIZE_MAX / 2) return {EFBIG};
  const auto size = static_cast<std::size_t>(fileSize_);
  void* mapped = fs_->mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(handle_), 0);
  if (mapped == MAP_FAILED) {
    // Some file systems cannot map files: those are read instead.
    const SysError error = lastSysError();
    return error.code == ENODEV || error.code == EACCES || error.code == EINVAL || error.code == ENOTSUP
               ? readAll()
               : error;
  }
  mapped_ = static_cast<std::byte*>(mapped);
  data_ = mapped_;
  size_ = size;
  watchForCutShort(resolvedPath_);
#if CARSHUFL_LINUX_CALLS
  fs_->madvise(mapped_, size_, MADV_SEQUENTIAL);
#endif
  return {};
}

namespace {

// The system may map a file's pages in pieces of up to 2 MiB at one touch:
// doneWith gives back the whole pieces around the bytes. A file of a few
// such pieces is not worth the calls: its pages stay.
constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
constexpr std::size_t kFewPieces = 4 * kPiece;

}  // namespace

void InputFile::doneWith(std::span<const std::byte> bytes) const {
#if CARSHUFL_LINUX_CALLS
  if (mapped_ == nullptr || bytes.empty() || size_ < kFewPieces) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(mapped_);
  const auto end = begin + size_;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = std::max(reinterpret_cast<std::uintptr_t>(bytes.data()) / kPiece * kPiece, begin);
  const std::uintptr_t to =
      std::min((reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size() + kPiece - 1) / kPiece * kPiece,
               (end + page - 1) / page * page);
  if (to > from) fs_->madvise(mapped_ + (from - begin), to - from, MADV_DONTNEED);
#else
  // Elsewhere the hint is not given: what it does differs from system to system.
  (void)bytes;
#endif
}

// Pages that may have been given back are read from the file, not touched
// again; those of a small file, which stay, are copied.
bool InputFile::copyOut(std::span<const std::byte> bytes, std::byte* into) const {
  std::intptr_t handle = -1;
  std::uint64_t offset = 0;
  if (size_ < kFewPieces || !locate(bytes, handle, offset)) return InputPages::copyOut(bytes, into);
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t got =
        fs_->pread(static_cast<int>(handle), into + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Contents read into memory are saved from there, as they were read.
bool InputFile::locate(std::span<const std::byte> bytes, std::intptr_t& handle, std::uint64_t& offset) const {
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  if (mapped_ == nullptr || at < begin || at - begin > size_ || bytes.size() > size_ - (at - begin)) return false;
  handle = handle_;
  offset = at - begin;
  return true;
}

SysError InputFile::readAll() {
  // One byte more than the file's size shows whether it grew meanwhile.
  std::size_t capacity = static_cast<std::size_t>(fileSize_) + 1;
  block_ = allocateLargeBlock(capacity);
  if (!block_) return outOfMemory();
  for (;;) {
    if (!roomToRead(capacity)) return outOfMemory();
    const ssize_t got = fs_->pread(static_cast<int>(handle_), block_.get() + size_, capacity - size_,
                                   static_cast<off_t>(size_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return lastSysError();
    data_ = block_.get();
    if (got == 0) return {};
    size_ += static_cast<std::size_t>(got);
  }
}

// A stream has no size to read up to and no offsets to read at: it is read
// in order to its end (the file system's pread would refuse a pipe).
SysError InputFile::readStream(const StreamLimits& limits) {
  std::size_t capacity = std::size_t{1} << 16;
  block_ = allocateLargeBlock(capacity);
  if (!block_) return outOfMemory();
  data_ = block_.get();
  for (;;) {
    if (!roomToRead(capacity, limits.largest)) return outOfMemory();
    const ssize_t got = fs_->read(static_cast<int>(handle_), block_.get() + size_, capacity - size_);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) waitForInput(static_cast<int>(handle_));
      continue;
    }
    if (got < 0) return lastSysError();
    if (got == 0) return {};
    const std::size_t before = size_;
    size_ += static_cast<std::size_t>(got);
    SysError error;
    if (streamDone(limits, before, error)) return error;
  }
}

}  // namespace platform
