// The system calls that loading and saving a file make, behind one
// replaceable object, so that a test can make any of them fail. Each has the
// contract of the POSIX call of the same name: on failure it returns -1 (or
// none) and sets errno.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/file_system.h"

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual int open(const char* path, int flags, mode_t mode);
  virtual int close(int fd);
  virtual int fstat(int fd, struct stat* info);
  virtual int stat(const char* path, struct stat* info);
  virtual char* realpath(const char* path, char* resolved);
  virtual int flock(int fd, int operation);
  virtual ssize_t pread(int fd, void* data, std::size_t size, off_t offset);
  // Reading a stream (standard input), which has no offsets.
  virtual ssize_t read(int fd, void* data, std::size_t size);
  virtual void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
  virtual int munmap(void* address, std::size_t length);
  // A hint (madvise): failures change nothing but speed or memory.
  virtual int madvise(void* address, std::size_t length, int advice);

  // Creating and filling the new file.
  virtual int mkstemp(char* pathTemplate);
  virtual ssize_t write(int fd, const void* data, std::size_t size);
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  // Starts writing back a range of a file to disk without waiting for it
  // (sync_file_range where the system has it); 0 where it has not.
  virtual int startWriteback(int fd, off_t offset, off_t length);
  virtual int fsync(int fd);
  virtual int fchmod(int fd, mode_t mode);
  virtual int fchown(int fd, uid_t owner, gid_t group);
  virtual ssize_t flistxattr(int fd, char* names, std::size_t size);
  virtual ssize_t fgetxattr(int fd, const char* name, void* value, std::size_t size);
  virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
  virtual int fremovexattr(int fd, const char* name);

  // Putting it in place, and flushing the folder (opened with open).
  virtual int linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags);
  virtual int rename(const char* from, const char* to);
  // The same, but to must not exist yet: EEXIST where it does (renameat2
  // with RENAME_NOREPLACE); ENOSYS where the system has no such rename,
  // EINVAL where the file system has not.
  virtual int renameNoReplace(const char* from, const char* to);
  // Where a symbolic link points, for a name that leads to no file yet.
  virtual ssize_t readlink(const char* path, char* target, std::size_t size);
  virtual int unlink(const char* path);
};

}  // namespace platform
