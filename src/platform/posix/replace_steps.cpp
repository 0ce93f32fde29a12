// The steps of a replacement on POSIX systems (see platform/replace_steps.h):
// an unnamed new file (O_TMPFILE) where Linux offers it and /proc can name
// it later, else a named one guarded against SIGINT, SIGTERM and SIGHUP;
// mode, owner, group and extended attributes (the access control list
// among them) from the file replaced; fsync of the file and of its folder.
#include "platform/replace_steps.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/posix/file_system.h"
#include "platform/posix/linux_calls.h"
#include "platform/posix/named_temp_guard.h"

namespace platform {
namespace {

using NewFile = ReplaceSteps::NewFile;

// Largest write handed to the system at once, and how much is written before
// the system is asked to start putting it on disk, so that the final flush
// finds little left to do.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr std::uint64_t kWritebackStep = std::uint64_t{8} << 20;
// How often a name is tried for an unnamed file before the taken names are
// given up on.
constexpr int kNameAttempts = 100;

constexpr char kAccessAcl[] = "system.posix_acl_access";

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The folder a file lives in, as a path to open.
std::string folderOf(const std::string& file) {
  const auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

mode_t defaultMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Sends bytes to a new file, asking the system to start writing them back
// every few megabytes.
class NewFileSink final : public ByteSink {
 public:
  NewFileSink(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}
  NewFileSink(const NewFileSink&) = delete;
  NewFileSink& operator=(const NewFileSink&) = delete;
  ~NewFileSink() override = default;

  bool append(std::span<const std::byte> bytes) override { return writeAll(bytes) || fail(); }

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

  FileSystem& fs_;
  int fd_;
  std::uint64_t end_ = 0;
  std::uint64_t writtenBack_ = 0;
  SysError error_;
};

// A new file in the target's folder, from its creation until it is in place
// or gone.
struct Made {
  int fd = -1;
  std::string name;  // empty while it has none
  std::string namePrefix;
  bool guarded = false;  // its name is removed on a signal
  std::unique_ptr<NewFileSink> sink;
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
    const auto slash = target.find_last_of('/');
    std::string next = pointsTo[0] == '/' || slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    next.append(pointsTo.data(), static_cast<std::size_t>(size));
    target = std::move(next);
  }
  return {ELOOP};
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
  if (!hasAcl && fs.fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) {
    return lastSysError();
  }
  return {};
}

// Errors of link() that mean the file system gives no file a second name
// here, rather than that something went wrong.
bool linksUnsupportedBy(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == ENOTSUP || code == EXDEV || code == EMLINK || code == ENOSYS;
}

class PosixReplaceSteps final : public ReplaceSteps {
 public:
  explicit PosixReplaceSteps(FileSystem& fs) : fs_(fs) {
    // A write beyond the file-size limit then fails with EFBIG, like any other.
    ::signal(SIGXFSZ, SIG_IGN);
  }
  PosixReplaceSteps(const PosixReplaceSteps&) = delete;
  PosixReplaceSteps& operator=(const PosixReplaceSteps&) = delete;

  ~PosixReplaceSteps() override {
    discard(NewFile::backupCopy);
    discard(NewFile::replacement);
    if (ownsFd_) fs_.close(fd_);
  }

  SysError useOpenFile(const InputFile& file, const std::string& path) override {
    fd_ = static_cast<int>(file.nativeHandle());
    if (fs_.fstat(fd_, &info_) != 0) return lastSysError();
    found(path);
    target_.identity = file.identity();
    return {};
  }

  SysError lookUp(const std::string& path) override {
    bool exists = false;
    if (const SysError error = resolveTarget(fs_, path, target_.path, exists)) return error;
    if (!exists) return {};
    fd_ = fs_.open(target_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    ownsFd_ = fd_ >= 0;
    // A file that may not be read still gives its mode, owner and group.
    const int got = fd_ >= 0 ? fs_.fstat(fd_, &info_) : fs_.stat(target_.path.c_str(), &info_);
    if (got != 0) return lastSysError();
    if (!S_ISREG(info_.st_mode)) return S_ISDIR(info_.st_mode) ? SysError{EISDIR} : notRegularFile();
    found(target_.path);
    return {};
  }

  bool stillLeadsTo(const std::string& path) override {
    std::unique_ptr<char, decltype(&std::free)> real(fs_.realpath(path.c_str(), nullptr), &std::free);
    struct stat now {};
    return real && real.get() == target_.path && fs_.stat(target_.path.c_str(), &now) == 0 &&
           identityOf(now) == target_.identity;
  }

  // Where the system allows it the replacement has no name until just before
  // the rename, so that a process killed while writing leaves nothing behind;
  // naming it later goes through /proc, so without /proc it is named now.
  SysError create(NewFile which, const std::string& namePrefix) override {
    Made& file = made(which);
    file.namePrefix = namePrefix;
#if CARSHUFL_LINUX_CALLS
    struct stat proc {};
    if (which == NewFile::replacement && fs_.stat("/proc/self/fd", &proc) == 0) {
      file.fd = fs_.open(folderOf(target_.path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (file.fd >= 0) return opened(file);
    }
#endif
    std::string name = namePrefix + "XXXXXX";
    // A backup's copy is made while signals are held (see holdInterruptions).
    if (which == NewFile::backupCopy) {
      file.fd = fs_.mkstemp(name.data());
      if (file.fd < 0) return lastSysError();
      file.name = std::move(name);
      return opened(file);
    }
    const SignalsHeld held;  // the name is guarded from the moment it exists
    file.fd = fs_.mkstemp(name.data());
    if (file.fd < 0) return lastSysError();
    named(file, name);
    return opened(file);
  }

  ByteSink& sink(NewFile which) override { return *made(which).sink; }
  SysError sinkError(NewFile which) const override { return made(which).sink->error(); }

  // Keeping another owner needs privilege, keeping another group membership
  // of it; without them the file stays ours, as with cp -p, and then, as cp
  // -p does, without its set-user-ID and set-group-ID bits: a program must
  // not come to run as an owner or group that did not give it the bits.
  SysError giveAttributes(NewFile which) override {
    const int to = made(which).fd;
    if (!target_.exists) return fs_.fchmod(to, defaultMode()) == 0 ? SysError{} : lastSysError();
    mode_t mode = info_.st_mode & 07777;
    if (info_.st_uid != ::geteuid() || info_.st_gid != ::getegid()) {
      if (fs_.fchown(to, info_.st_uid, info_.st_gid) != 0) {
        (void)fs_.fchown(to, static_cast<uid_t>(-1), info_.st_gid);
        dropped_.setUserId = dropped_.setUserId || (mode & S_ISUID) != 0;
        dropped_.setGroupId = dropped_.setGroupId || (mode & S_ISGID) != 0;
        mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
      }
    }
    if (fs_.fchmod(to, mode) != 0) return lastSysError();
    return fd_ >= 0 ? copyExtendedAttributes(fs_, fd_, to) : SysError{};
  }

  SysError flush(NewFile which) override { return fs_.fsync(made(which).fd) == 0 ? SysError{} : lastSysError(); }

  SysError finishWriting(NewFile which) override {
    Made& file = made(which);
    if (file.name.empty()) {
      if (const SysError error = giveName(file)) return error;
    }
    return fs_.close(std::exchange(file.fd, -1)) == 0 ? SysError{} : lastSysError();
  }

  void discard(NewFile which) override {
    Made& file = made(which);
    file.sink.reset();
    if (file.fd >= 0) fs_.close(std::exchange(file.fd, -1));
    if (!file.name.empty()) fs_.unlink(file.name.c_str());
    forget(file);
  }

  std::string release(NewFile which) override {
    Made& file = made(which);
    std::string name = file.name;
    forget(file);
    return name;
  }

  // A target that is there is replaced; a new one is made so that a file
  // that another program makes under its name meanwhile is refused (EEXIST),
  // not replaced: by the rename that replaces nothing where the system has
  // it (Linux), else by a second name for the new file, whose temporary name
  // then goes (macOS, the BSDs); only a file system that has neither gets
  // the plain rename.
  SysError putInPlace(InputFile* open) override {
    (void)open;  // an open file is replaced like any other
    Made& file = made(NewFile::replacement);
    const char* from = file.name.c_str();
    const char* to = target_.path.c_str();
    if (target_.exists) {
      if (fs_.rename(from, to) != 0) return lastSysError();
    } else if (fs_.renameNoReplace(from, to) != 0) {
      if (errno != ENOSYS && errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) return lastSysError();
      if (fs_.linkat(AT_FDCWD, from, AT_FDCWD, to, 0) == 0) {
        fs_.unlink(from);
      } else if (!linksUnsupportedBy(errno) || fs_.rename(from, to) != 0) {
        return lastSysError();
      }
    }
    forget(file);
    return {};
  }

  SysError flushFolder() override {
    const int fd = fs_.open(folderOf(target_.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return lastSysError();
    SysError error;
    if (fs_.fsync(fd) != 0) error = lastSysError();
    if (fs_.close(fd) != 0 && !error) error = lastSysError();
    return error;
  }

  SysError link(const std::string& existing, const std::string& name) override {
    return fs_.linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, name.c_str(), 0) == 0 ? SysError{} : lastSysError();
  }
  SysError moveOver(const std::string& from, const std::string& to) override {
    return fs_.rename(from.c_str(), to.c_str()) == 0 ? SysError{} : lastSysError();
  }
  bool exists(const std::string& name) override {
    struct stat info {};
    return fs_.stat(name.c_str(), &info) == 0;
  }
  void remove(const std::string& name) override { fs_.unlink(name.c_str()); }
  bool nameTaken(SysError error) const override { return error.code == EEXIST; }
  bool linksUnsupported(SysError error) const override { return linksUnsupportedBy(error.code); }

  SysError openTarget(std::intptr_t& handle) override {
    const int fd = fs_.open(target_.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    handle = fd;
    return fd >= 0 ? SysError{} : lastSysError();
  }
  SysError readAt(std::intptr_t handle, std::span<std::byte> into, std::uint64_t offset, std::size_t& got) override {
    for (;;) {
      const ssize_t done = fs_.pread(static_cast<int>(handle), into.data(), into.size(), static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return lastSysError();
      got = static_cast<std::size_t>(done);
      return {};
    }
  }
  void close(std::intptr_t handle) override { fs_.close(static_cast<int>(handle)); }

  void holdInterruptions() override { held_.emplace(); }
  void releaseInterruptions() override { held_.reset(); }

 private:
  void found(const std::string& path) {
    target_.exists = true;
    target_.path = path;
    target_.identity = identityOf(info_);
    target_.size = static_cast<std::uint64_t>(info_.st_size);
    target_.links = static_cast<std::uint64_t>(info_.st_nlink);
  }

  Made& made(NewFile which) { return which == NewFile::replacement ? replacement_ : backupCopy_; }
  const Made& made(NewFile which) const { return which == NewFile::replacement ? replacement_ : backupCopy_; }

  SysError opened(Made& file) {
    file.sink = std::make_unique<NewFileSink>(fs_, file.fd);
    return {};
  }

  void named(Made& file, const std::string& name) {
    file.name = name;
    guard_ = std::make_unique<NamedTempGuard>(name);
    file.guarded = true;
  }

  // No longer the steps' to remove.
  void forget(Made& file) {
    if (file.guarded) guard_.reset();
    file.guarded = false;
    file.name.clear();
  }

  // Gives an unnamed file its temporary name.
  SysError giveName(Made& file) {
    const std::string link = "/proc/self/fd/" + std::to_string(file.fd);
    const SignalsHeld held;  // the name is guarded from the moment it exists
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string candidate = file.namePrefix + randomLetters();
      if (fs_.linkat(AT_FDCWD, link.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named(file, candidate);
        return {};
      }
      if (errno != EEXIST) return lastSysError();
    }
    return {EEXIST};
  }

  FileSystem& fs_;
  // The file replaced, where there is one: open for reading its extended
  // attributes (-1 where it may not be read), and as it was found.
  int fd_ = -1;
  bool ownsFd_ = false;
  struct stat info_ {};
  Made replacement_;
  Made backupCopy_;
  // Only one name is guarded against signals at a time: the replacement's.
  std::unique_ptr<NamedTempGuard> guard_;
  std::optional<SignalsHeld> held_;
};

}  // namespace

std::unique_ptr<ReplaceSteps> systemReplaceSteps(FileSystem& fs) { return std::make_unique<PosixReplaceSteps>(fs); }

}  // namespace platform
