/*
 * Passes file operations on to the POSIX calls of the same names, leaving results and errno as the
 * system set them, so callers handle short transfers and interrupted calls themselves. Where a
 * platform lacks a call, the member either reports success, when the call is only a hint, or fails
 * with an errno that says it is unsupported. systemFileSystem hands out the one shared instance.
 */
#include "platform/posix/file_system.h"

#include "platform/posix/linux_calls.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#ifndef __EMSCRIPTEN__
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

// The leading :: is needed throughout: without it the name would find the member itself. mode
// matters only when flags ask for a file to be created.
int FileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileSystem::close(int fd) { return ::close(fd); }
int FileSystem::fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
int FileSystem::stat(const char* path, struct stat* info) { return ::stat(path, info); }
// With a null resolved the system allocates the result, and the caller must free it.
char* FileSystem::realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
// The lock belongs to the open file description, so a second open of the same file in this process
// conflicts with the first.
int FileSystem::flock(int fd, int operation) { return ::flock(fd, operation); }
// Reads at offset without moving the descriptor's own position, unlike read.
ssize_t FileSystem::pread(int fd, void* data, std::size_t size, off_t offset) {
  return ::pread(fd, data, size, offset);
}
ssize_t FileSystem::read(int fd, void* data, std::size_t size) { return ::read(fd, data, size); }
// Failure is MAP_FAILED, not a null pointer.
void* FileSystem::mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  return ::mmap(address, length, protection, flags, fd, offset);
}
int FileSystem::munmap(void* address, std::size_t length) { return ::munmap(address, length); }
int FileSystem::madvise(void* address, std::size_t length, int advice) { return ::madvise(address, length, advice); }

// Replaces the trailing XXXXXX of pathTemplate in place, so the buffer must be writable;
// afterwards it holds the name of the file created.
int FileSystem::mkstemp(char* pathTemplate) { return ::mkstemp(pathTemplate); }
ssize_t FileSystem::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
ssize_t FileSystem::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}

// Asks the kernel to begin writing the range's dirty pages. This promises nothing about the data
// being on disk; that takes fsync.
int FileSystem::startWriteback(int fd, off_t offset, off_t length) {
#if CARSHUFL_LINUX_CALLS
  return ::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd, (void)offset, (void)length;
  // Success, because skipping the early start loses no data.
  return 0;
#endif
}

int FileSystem::fsync(int fd) { return ::fsync(fd); }
int FileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }

#ifdef __APPLE__
// macOS adds an options argument to these calls, and a position to the get and set calls; 0 gives
// the plain behaviour.
ssize_t FileSystem::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size, 0); }
ssize_t FileSystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
// The fifth argument is the position, so flags goes last, in the place of the options.
int FileSystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, 0, flags);
}
int FileSystem::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name, 0); }
#elif defined(__EMSCRIPTEN__)
// WebAssembly's C library has the calls' declarations but not the calls: its
// files keep no extended attributes, as a file system without them says.
ssize_t FileSystem::flistxattr(int, char*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
ssize_t FileSystem::fgetxattr(int, const char*, void*, std::size_t) {
  errno = ENOTSUP;
  return -1;
}
int FileSystem::fsetxattr(int, const char*, const void*, std::size_t, int) {
  errno = ENOTSUP;
  return -1;
}
int FileSystem::fremovexattr(int, const char*) {
  errno = ENOTSUP;
  return -1;
}
#else
ssize_t FileSystem::flistxattr(int fd, char* names, std::size_t size) { return ::flistxattr(fd, names, size); }
ssize_t FileSystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
int FileSystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return ::fsetxattr(fd, name, value, size, flags);
}
int FileSystem::fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
#endif

// Fails with EEXIST when to already exists, so it never replaces a file.
int FileSystem::linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  return ::linkat(fromDirectory, from, toDirectory, to, flags);
}
// An existing file at to is replaced in one step: others see the old file or the new one.
int FileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }
// Fails with EEXIST rather than replace to, with the check and the rename as one step. Elsewhere
// ENOSYS tells the caller that this must be done another way.
int FileSystem::renameNoReplace(const char* from, const char* to) {
#if CARSHUFL_LINUX_CALLS
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
  (void)from, (void)to;
  errno = ENOSYS;
  return -1;
#endif
}
// The target is not null-terminated, and one longer than size is cut without an error; only the
// returned length tells where it ends.
ssize_t FileSystem::readlink(const char* path, char* target, std::size_t size) {
  return ::readlink(path, target, size);
}
int FileSystem::unlink(const char* path) { return ::unlink(path); }

FileSystem& systemFileSystem() {
  // Built on the first call, which C++ makes safe between threads, and shared by later callers.
  static FileSystem system;
  return system;
}

}  // namespace platform
