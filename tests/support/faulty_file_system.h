// A file system whose calls are recorded by name, one of which can be made
// to fail, as a full disk, a broken device or a refused lock would.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/file_system.h"

namespace fixture {

class FaultyFileSystem final : public platform::FileSystem {
 public:
  // Fails the failAt-th call (counting from 1; 0 fails none) with error.
  explicit FaultyFileSystem(std::size_t failAt = 0, int error = EIO) : failAt_(failAt), error_(error) {}

  // Every call so far, by name; an open of a folder or of an unnamed new file
  // is "open folder" and "open unnamed".
  std::vector<std::string> calls;
  // Every open with O_TMPFILE is refused, as on a system without it.
  bool withoutUnnamedFiles = false;
  // A named file cannot be given a second name (linkat without
  // AT_SYMLINK_FOLLOW fails with EPERM), as on a file system without hard
  // links.
  bool withoutHardLinks = false;
  // Each pread gives at most this many bytes (0: as many as asked for), as
  // a system may; and none at all from this offset on, as if the file ended
  // there.
  std::size_t preadAtMost = 0;
  std::uint64_t preadEndsAt = UINT64_MAX;
  // Called with each call's name before it is made, as another program
  // acting at that moment would be.
  std::function<void(const std::string& call)> beforeCall;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  int fstat(int fd, struct stat* info) override;
  int stat(const char* path, struct stat* info) override;
  char* realpath(const char* path, char* resolved) override;
  int flock(int fd, int operation) override;
  ssize_t pread(int fd, void* data, std::size_t size, off_t offset) override;
  ssize_t read(int fd, void* data, std::size_t size) override;
  void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) override;
  int munmap(void* address, std::size_t length) override;
  int madvise(void* address, std::size_t length, int advice) override;
  int mkstemp(char* pathTemplate) override;
  ssize_t write(int fd, const void* data, std::size_t size) override;
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override;
  int startWriteback(int fd, off_t offset, off_t length) override;
  int fsync(int fd) override;
  int fchmod(int fd, mode_t mode) override;
  int fchown(int fd, uid_t owner, gid_t group) override;
  ssize_t flistxattr(int fd, char* names, std::size_t size) override;
  ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size) override;
  int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) override;
  int fremovexattr(int fd, const char* name) override;
  int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) override;
  int rename(const char* from, const char* to) override;
  int renameNoReplace(const char* from, const char* to) override;
  int unlink(const char* path) override;
  ssize_t readlink(const char* path, char* target, std::size_t size) override;

 private:
  // Records the call; true when it is the one to fail (errno is then set).
  bool fails(const std::string& name);

  std::size_t failAt_;
  int error_;
};

}  // namespace fixture
