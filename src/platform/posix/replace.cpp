#include "platform/replace.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/cut_short.h"
#include "platform/posix/file_system.h"
#include "platform/posix/linux_calls.h"
#include "platform/posix/named_temp_guard.h"

namespace platform {
namespace {

using Outcome = ReplaceResult::Outcome;

// Largest write handed to the system at once, and how much is written before
// the system is asked to start putting it on disk, so that the final flush
// finds little left to do.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
// Stretches of the input are moved in pieces of this size at most, each
// ending on a multiple of it in the new file, so that whole large pages are
// written.
constexpr std::size_t kMoveStep = std::size_t{1} << 20;

// Temporary names are this prefix and six letters or digits: short, so that
// they fit wherever the file's own name fits.
constexpr char kTempPrefix[] = ".rrtmp-";
// A backup is made under this prefix and six letters, then renamed.
constexpr char kBackupPrefix[] = ".rrold-";
constexpr char kAccessAcl[] = "system.posix_acl_access";

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The folder a file lives in: as a path to open, and as the start of a path
// beside the file ("" or ending in '/').
struct Folder {
  std::string path;
  std::string prefix;
};

Folder folderOf(const std::string& file) {
  const auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return {".", ""};
  return {slash == 0 ? "/" : file.substr(0, slash), file.substr(0, slash + 1)};
}

mode_t defaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Six letters or digits, different on every call.
std::string randomLetters() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint64_t state = static_cast<std::uint64_t>(::getpid()) ^
                               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::string letters;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    letters += kLetters[(state >> 33) % (sizeof kLetters - 1)];
  }
  return letters;
}

// The file being replaced, as far as it gives the new one its attributes.
struct OldFile {
  bool exists = false;
  int fd = -1;          // open for reading its extended attributes, or -1
  bool ownsFd = false;  // opened here, to be closed here
  struct stat info {};
  std::optional<FileIdentity> expected;  // what the name must still lead to at the rename
};

// Sends bytes to the new file, asking the system to start writing them back
// every few megabytes.
class NewFileSink final : public ByteSink {
 public:
  NewFileSink(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  NewFileSink(const NewFileSink&) = delete;
  NewFileSink& operator=(const NewFileSink&) = delete;
  ~NewFileSink() override { dropPipe(); }

  bool append(std::span<const std::byte> bytes) override { return writeAll(bytes) || fail(); }

  // A stretch of the mapped input is moved from the input file's pages to
  // the new file's through a pipe, inside the system; where the system
  // cannot, it is read from the file through one reused buffer. Either way
  // the mapping itself is not touched again: the walk has already given its
  // memory back.
  bool appendInput(std::span<const std::byte> bytes, const InputPages& from) override {
    std::intptr_t handle = -1;
    std::uint64_t at = 0;
    if (!from.locate(bytes, handle, at)) return append(bytes);
    const int input = static_cast<int>(handle);
    auto offset = static_cast<off_t>(at);
    while (!bytes.empty()) {
      const std::size_t piece = std::min<std::size_t>(bytes.size(), kMoveStep - end_ % kMoveStep);
      const ssize_t moved = pipeUsable() ? spliceFrom(input, offset, piece) : readFrom(input, offset, piece);
      if (moved < 0 && errno == EINTR) continue;
      if (moved < 0) return fail();
      // Nothing moved: another program cut the input short.
      if (moved == 0) stopForFileCutShort();
      bytes = bytes.subspan(static_cast<std::size_t>(moved));
      offset += moved;
    }
    return true;
  }

  bool overwrite(std::size_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = fs_.pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written == 0) errno = ENOSPC;
      if (written <= 0) return fail();
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      offset += static_cast<std::size_t>(written);
    }
    return true;
  }

  SysError error() const { return error_; }

 private:
  // Writes every byte, or returns false with errno set.
  bool writeAll(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
      const ssize_t written = fs_.write(fd_, bytes.data(), std::min(bytes.size(), kWriteChunk));
      if (written < 0 && errno == EINTR) continue;
      // A write that takes nothing without an error means the device is full.
      if (written == 0) errno = ENOSPC;
      if (written <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      advance(static_cast<std::uint64_t>(written));
    }
    return true;
  }

  // Each of these moves up to n bytes of the input file at offset to the
  // end of the new file and returns how many arrived there: 0 when the
  // input has ended, -1 with errno set on failure.
  ssize_t spliceFrom(int input, off_t offset, std::size_t n) {
    off_t from = offset;
    const ssize_t taken = fs_.splice(input, &from, pipe_[1], n);
    if (taken < 0 && movingUnsupported()) return readFrom(input, offset, n);
    if (taken <= 0) return taken;
    ssize_t arrived = 0;
    while (arrived < taken) {
      const ssize_t put = fs_.splice(pipe_[0], nullptr, fd_, static_cast<std::size_t>(taken - arrived));
      if (put < 0 && errno == EINTR) continue;
      // The pipe's remaining bytes are dropped with it and read again.
      if (put < 0 && movingUnsupported()) return arrived > 0 ? arrived : readFrom(input, offset, n);
      if (put == 0) errno = ENOSPC;
      if (put <= 0) return -1;
      arrived += put;
      advance(static_cast<std::uint64_t>(put));
    }
    return arrived;
  }

  ssize_t readFrom(int input, off_t offset, std::size_t n) {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::byte[]>(kMoveStep);
    const ssize_t got = fs_.pread(input, buffer_.get(), n, offset);
    if (got <= 0) return got;
    return writeAll({buffer_.get(), static_cast<std::size_t>(got)}) ? got : -1;
  }

  // The pipe is opened on first use, and dropped for good when the system
  // cannot move these files' pages.
  bool pipeUsable() {
    if (pipeState_ == PipeState::unopened) {
      pipeState_ = fs_.openPipe(pipe_, kMoveStep) == 0 ? PipeState::open : PipeState::unavailable;
    }
    return pipeState_ == PipeState::open;
  }

  bool movingUnsupported() {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    dropPipe();
    return true;
  }

  void dropPipe() {
    if (pipeState_ == PipeState::open) {
      fs_.close(pipe_[0]);
      fs_.close(pipe_[1]);
    }
    pipeState_ = PipeState::unavailable;
  }

  // The file grew by n bytes; every few megabytes the system is asked to
  // start writing them back.
  void advance(std::uint64_t n) {
    end_ += n;
    if (end_ - writtenBack_ >= kWritebackStep) {
      fs_.startWriteback(fd_, static_cast<off_t>(writtenBack_), static_cast<off_t>(end_ - writtenBack_));
      writtenBack_ = end_;
    }
  }

  bool fail() {
    error_ = lastSysError();
    return false;
  }

  enum class PipeState { unopened, open, unavailable };

  FileSystem& fs_;
  int fd_;
  std::uint64_t end_ = 0;
  std::uint64_t writtenBack_ = 0;
  PipeState pipeState_ = PipeState::unopened;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<std::byte[]> buffer_;
  SysError error_;
};

// The new file beside the old one. Where the system allows it the file has
// no name until just before the rename, so that a process killed while
// writing leaves nothing behind; otherwise it has a short hidden name from
// the start, removed on failure and on SIGINT, SIGTERM or SIGHUP.
class NewFile {
 public:
  explicit NewFile(FileSystem& fs) : fs_(fs) {}
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() { discard(); }

  SysError create(const Folder& folder) {
    folder_ = folder;
#if CARSHUFL_LINUX_CALLS
    // Naming the file later goes through /proc; without it, name it now.
    struct stat proc {};
    if (fs_.stat("/proc/self/fd", &proc) == 0) {
      fd_ = fs_.open(folder.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ >= 0) return {};
    }
#endif
    std::string name = folder.prefix + kTempPrefix + "XXXXXX";
    const SignalsHeld held;  // the name is guarded from the moment it exists
    fd_ = fs_.mkstemp(name.data());
    if (fd_ < 0) return lastSysError();
    named(name);
    return {};
  }

  int fd() const { return fd_; }

  // Gives an unnamed file its temporary name.
  SysError name() {
    if (!name_.empty()) return {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    const SignalsHeld held;  // the name is guarded from the moment it exists
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = folder_.prefix + kTempPrefix + randomLetters();
      if (fs_.linkat(AT_FDCWD, link.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named(candidate);
        return {};
      }
      if (errno != EEXIST) return lastSysError();
    }
    return {EEXIST};
  }

  SysError close() {
    const int fd = std::exchange(fd_, -1);
    return fs_.close(fd) == 0 ? SysError{} : lastSysError();
  }

  // Puts the file in place of target; afterwards it is no longer temporary.
  SysError renameTo(const std::string& target) {
    if (fs_.rename(name_.c_str(), target.c_str()) != 0) return lastSysError();
    guard_.reset();
    name_.clear();
    return {};
  }

  // Closes and removes the file, unless it was put in place.
  void discard() {
    if (fd_ >= 0) fs_.close(std::exchange(fd_, -1));
    if (!name_.empty()) fs_.unlink(name_.c_str());
    guard_.reset();
    name_.clear();
  }

 private:
  void named(const std::string& name) {
    name_ = name;
    guard_ = std::make_unique<NamedTempGuard>(name);
  }

  FileSystem& fs_;
  Folder folder_;
  int fd_ = -1;
  std::string name_;
  std::unique_ptr<NamedTempGuard> guard_;
};

// The file path leads to, links followed: where no file is there yet but
// path is a symbolic link, the name the link finally points to, which the
// save creates; otherwise path itself.
SysError resolveTarget(FileSystem& fs, const std::string& path, std::string& target, bool& exists) {
  std::unique_ptr<char, decltype(&std::free)> real(fs.realpath(path.c_str(), nullptr), &std::free);
  exists = real != nullptr;
  if (real) {
    target = real.get();
    return {};
  }
  if (errno != ENOENT) return lastSysError();
  target = path;
  // As the kernel does, a chain of more than 40 links is refused.
  for (int hop = 0; hop < 40; ++hop) {
    std::vector<char> pointsTo(PATH_MAX + 1);
    const ssize_t size = fs.readlink(target.c_str(), pointsTo.data(), pointsTo.size());
    if (size < 0) return errno == EINVAL || errno == ENOENT ? SysError{} : lastSysError();
    std::string next = pointsTo[0] == '/' ? std::string() : folderOf(target).prefix;
    next.append(pointsTo.data(), static_cast<std::size_t>(size));
    target = std::move(next);
  }
  return {ELOOP};
}

// What the file at path is now, for a save over whatever path leads to.
SysError inspect(FileSystem& fs, const std::string& path, std::string& target, OldFile& old) {
  bool exists = false;
  if (const SysError error = resolveTarget(fs, path, target, exists)) return error;
  if (!exists) return {};
  old.exists = true;
  old.fd = fs.open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  old.ownsFd = old.fd >= 0;
  // A file that may not be read still gives its mode, owner and group.
  const int got = old.fd >= 0 ? fs.fstat(old.fd, &old.info) : fs.stat(target.c_str(), &old.info);
  if (got != 0) return lastSysError();
  if (!S_ISREG(old.info.st_mode)) return S_ISDIR(old.info.st_mode) ? SysError{EISDIR} : notRegularFile();
  old.expected = identityOf(old.info);
  return {};
}

// Whether path still leads to target, and target is still the file expected.
bool stillLeadsTo(FileSystem& fs, const std::string& path, const std::string& target, const FileIdentity& expected) {
  std::unique_ptr<char, decltype(&std::free)> real(fs.realpath(path.c_str(), nullptr), &std::free);
  struct stat now {};
  return real && real.get() == target && fs.stat(target.c_str(), &now) == 0 && identityOf(now) == expected;
}

bool mayBeSkipped(int code) { return code == EPERM || code == EACCES || code == ENOTSUP || code == EOPNOTSUPP; }

// The names of the file's extended attributes, NUL-separated.
SysError attributeNames(FileSystem& fs, int fd, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = fs.flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? SysError{} : lastSysError();
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return {};
    const ssize_t got = fs.flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return {};
    }
    if (errno != ERANGE) return lastSysError();  // the list grew meanwhile: again
  }
}

SysError copyExtendedAttributes(FileSystem& fs, int from, int to) {
  std::vector<char> names;
  if (const SysError error = attributeNames(fs, from, names)) return error;
  bool hasAcl = false;
  std::vector<char> value;
  if (!names.empty() && names.back() != '\0') names.push_back('\0');
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    const char* name = &names[at];
    const bool acl = std::strcmp(name, kAccessAcl) == 0;
    hasAcl = hasAcl || acl;
    ssize_t size = fs.fgetxattr(from, name, nullptr, 0);
    if (size >= 0) {
      value.resize(static_cast<std::size_t>(size));
      size = fs.fgetxattr(from, name, value.data(), value.size());
    }
    if (size < 0 || fs.fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
      const SysError error = lastSysError();
      if (acl || !mayBeSkipped(error.code)) return error;
    }
  }
  // A list that the new file took over from its folder, where the old file
  // has none, would give it rights the old one did not have.
  if (!hasAcl && fs.fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP) {
    return lastSysError();
  }
  return {};
}

SysError copyAttributes(FileSystem& fs, const OldFile& old, int to) {
  if (!old.exists) return fs.fchmod(to, defaultMode()) == 0 ? SysError{} : lastSysError();
  // Keeping another owner needs privilege, keeping another group membership
  // of it; without them the file stays ours, as with cp -p.
  if (old.info.st_uid != ::geteuid() || old.info.st_gid != ::getegid()) {
    if (fs.fchown(to, old.info.st_uid, old.info.st_gid) != 0) (void)fs.fchown(to, static_cast<uid_t>(-1), old.info.st_gid);
  }
  if (fs.fchmod(to, old.info.st_mode & 07777) != 0) return lastSysError();
  return old.fd >= 0 ? copyExtendedAttributes(fs, old.fd, to) : SysError{};
}

SysError flushFolder(FileSystem& fs, const std::string& folder) {
  const int fd = fs.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return lastSysError();
  SysError error;
  if (fs.fsync(fd) != 0) error = lastSysError();
  if (fs.close(fd) != 0 && !error) error = lastSysError();
  return error;
}

// Errors of link() that mean the file system gives no file a second name
// here, rather than that something went wrong.
bool linksUnsupported(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP || code == EXDEV || code == EMLINK || code == ENOSYS;
}

// Writes every byte to fd, or returns the error.
SysError writeAll(FileSystem& fs, int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = fs.write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) return {ENOSPC};
    if (written < 0) return lastSysError();
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// A copy of the file at target, with its attributes, flushed to disk, under
// a new name that starts with prefix; on failure nothing is left.
SysError copyOf(FileSystem& fs, const std::string& target, const OldFile& old, const std::string& prefix,
                std::string& copy) {
  std::string name = prefix + "XXXXXX";
  const int to = fs.mkstemp(name.data());
  if (to < 0) return lastSysError();
  const int from = fs.open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  SysError error = from < 0 ? lastSysError() : SysError{};
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(kMoveStep);
  for (off_t at = 0; !error;) {
    const ssize_t got = fs.pread(from, buffer.get(), kMoveStep, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = lastSysError();
    if (got <= 0) break;
    error = writeAll(fs, to, {buffer.get(), static_cast<std::size_t>(got)});
    at += got;
  }
  if (from >= 0) fs.close(from);
  if (!error) error = copyAttributes(fs, old, to);
  if (!error && fs.fsync(to) != 0) error = lastSysError();
  if (fs.close(to) != 0 && !error) error = lastSysError();
  if (error) {
    fs.unlink(name.c_str());
    return error;
  }
  copy = std::move(name);
  return {};
}

// Keeps the file at target as backup, replacing an older one: a second name
// for the file where the file system allows, otherwise a copy; either is
// made under a temporary name and then renamed, so that backup always holds
// a whole file.
//
// A signal meanwhile waits until the backup is in place (through the copy,
// where there is one), so that it never leaves the temporary name behind.
SysError keepBackup(FileSystem& fs, const std::string& target, const std::string& backup, const OldFile& old) {
  const SignalsHeld held;
  const std::string prefix = folderOf(target).prefix + kBackupPrefix;
  std::string temporary;
  for (int attempt = 0; attempt < 100 && temporary.empty(); ++attempt) {
    const std::string candidate = prefix + randomLetters();
    if (fs.linkat(AT_FDCWD, target.c_str(), AT_FDCWD, candidate.c_str(), 0) == 0) {
      temporary = candidate;
    } else if (errno != EEXIST) {
      const SysError error = lastSysError();
      if (!linksUnsupported(error.code)) return error;
      if (const SysError copyError = copyOf(fs, target, old, prefix, temporary)) return copyError;
    }
  }
  if (temporary.empty()) return {EEXIST};
  const bool renamed = fs.rename(temporary.c_str(), backup.c_str()) == 0;
  const SysError error = renamed ? SysError{} : lastSysError();
  // A rename onto another name of the same file leaves both names: the
  // temporary one goes either way.
  struct stat left {};
  if (!renamed || fs.stat(temporary.c_str(), &left) == 0) fs.unlink(temporary.c_str());
  return error;
}

}  // namespace

ReplaceResult replaceFile(const std::string& path, const InputFile* loaded, Overwrite overwrite,
                          const std::function<bool(ByteSink&)>& produce, FileSystem& fs,
                          const std::string& backupSuffix) {
  // A write beyond the file-size limit then fails with EFBIG, like any other.
  ::signal(SIGXFSZ, SIG_IGN);

  std::string target;
  OldFile old;
  const auto finish = [&old, &fs](Outcome outcome, SysError error) {
    if (old.ownsFd) fs.close(old.fd);
    return ReplaceResult{outcome, error, 0, {}};
  };
  if (loaded != nullptr && overwrite == Overwrite::loadedFile) {
    target = loaded->resolvedPath();
    old.exists = true;
    old.fd = static_cast<int>(loaded->nativeHandle());
    if (fs.fstat(old.fd, &old.info) != 0) return finish(Outcome::writeFailed, lastSysError());
    old.expected = loaded->identity();
  } else if (const SysError error = inspect(fs, path, target, old)) {
    return finish(Outcome::writeFailed, error);
  }

  NewFile file(fs);
  if (const SysError error = file.create(folderOf(target))) return finish(Outcome::cannotCreate, error);
  NewFileSink sink(fs, file.fd());
  if (!produce(sink)) return finish(Outcome::writeFailed, sink.error());
  if (const SysError error = copyAttributes(fs, old, file.fd())) return finish(Outcome::writeFailed, error);
  if (fs.fsync(file.fd()) != 0) return finish(Outcome::writeFailed, lastSysError());
  if (const SysError error = file.name()) return finish(Outcome::writeFailed, error);
  if (const SysError error = file.close()) return finish(Outcome::writeFailed, error);

  // The last look before the rename: the name given still leads to the file
  // to be replaced, and the loaded file, whose bytes the new one may hold, is
  // as it was read.
  if (old.expected && !stillLeadsTo(fs, path, target, *old.expected)) return finish(Outcome::changedMeanwhile, {});
  if (loaded != nullptr) {
    ContentStamp now;
    if (const SysError error = loaded->currentStamp(now)) return finish(Outcome::writeFailed, error);
    if (now != loaded->loadedStamp()) return finish(Outcome::modifiedMeanwhile, {});
  }
  const std::string backup = !backupSuffix.empty() && old.exists ? target + backupSuffix : std::string();
  if (!backup.empty()) {
    if (const SysError error = keepBackup(fs, target, backup, old)) {
      ReplaceResult failed = finish(Outcome::backupFailed, error);
      failed.backup = backup;
      return failed;
    }
  }
  if (const SysError error = file.renameTo(target)) return finish(Outcome::writeFailed, error);
  ReplaceResult result = finish(Outcome::replaced, {});
  result.backup = backup;
  result.otherLinks = old.exists && old.info.st_nlink > 1 ? static_cast<std::uint64_t>(old.info.st_nlink) - 1 : 0;
  if (const SysError error = flushFolder(fs, folderOf(target).path)) {
    result.outcome = Outcome::folderNotFlushed;
    result.error = error;
  }
  return result;
}

}  // namespace platform
