/*
 * Puts a numbered checkpoint in front of the real file calls so that a chosen one can be made to
 * fail. The overrides hand their name to fails(), which records it and decides, and then either
 * return the error value of that call or go on to the real FileSystem. The numbering is shared by
 * all kinds of call: the n-th entry of calls is the one that a failAt of n hits. Apart from close,
 * a call chosen to fail is not carried out at all.
 */
#include "faulty_file_system.h"

#include <fcntl.h>
#include <sys/mman.h>

namespace fixture {

// The size is compared after the push, so the first call is number 1 and a failAt of 0 matches
// none. Only one call fails; a retry gets a new number and goes through. errno is set last, after
// beforeCall, which might change it.
bool FaultyFileSystem::fails(const std::string& name) {
  if (beforeCall) beforeCall(name);
  calls.push_back(name);
  if (calls.size() != failAt_) return false;
  errno = error_;
  return true;
}

int FaultyFileSystem::open(const char* path, int flags, mode_t mode) {
#ifdef O_TMPFILE
  const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
#else
  const bool unnamed = false;
#endif
  // This refusal comes before fails(), so it is neither recorded nor counted and does not shift
  // the numbers of later calls.
  if (unnamed && withoutUnnamedFiles) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // The O_TMPFILE flag includes O_DIRECTORY, so an unnamed open has to be excluded here.
  const bool folder = (flags & O_DIRECTORY) != 0 && !unnamed;
  if (fails(unnamed ? "open unnamed" : folder ? "open folder" : "open")) return -1;
  return FileSystem::open(path, flags, mode);
}

// The real close comes first, so a reported failure does not leak the descriptor and errno keeps
// the chosen error. It also means beforeCall runs after the descriptor is gone.
int FaultyFileSystem::close(int fd) {
  const int closed = FileSystem::close(fd);
  return fails("close") ? -1 : closed;
}
int FaultyFileSystem::fstat(int fd, struct stat* info) { return fails("fstat") ? -1 : FileSystem::fstat(fd, info); }
int FaultyFileSystem::stat(const char* path, struct stat* info) {
  return fails("stat") ? -1 : FileSystem::stat(path, info);
}
char* FaultyFileSystem::realpath(const char* path, char* resolved) {
  return fails("realpath") ? nullptr : FileSystem::realpath(path, resolved);
}
int FaultyFileSystem::flock(int fd, int operation) { return fails("flock") ? -1 : FileSystem::flock(fd, operation); }
ssize_t FaultyFileSystem::pread(int fd, void* data, std::size_t size, off_t offset) {
  if (fails("pread")) return -1;
  const auto at = static_cast<std::uint64_t>(offset);
  // Returning 0 is how pread reports the end of a file. The test also keeps the subtraction below
  // from wrapping round.
  if (at >= preadEndsAt) return 0;
  if (size > preadEndsAt - at) size = static_cast<std::size_t>(preadEndsAt - at);
  // Both limits apply, the end first: with preadEndsAt 100 and preadAtMost 4, asking for 50 bytes
  // at 90 is cut to 10 and then to 4.
  if (preadAtMost != 0 && size > preadAtMost) size = preadAtMost;
  return FileSystem::pread(fd, data, size, offset);
}
ssize_t FaultyFileSystem::read(int fd, void* data, std::size_t size) {
  return fails("read") ? -1 : FileSystem::read(fd, data, size);
}
void* FaultyFileSystem::mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
  // mmap reports failure with MAP_FAILED, which is not a null pointer.
  return fails("mmap") ? MAP_FAILED : FileSystem::mmap(address, length, protection, flags, fd, offset);
}
int FaultyFileSystem::munmap(void* address, std::size_t length) {
  // Unlike close, a failure here leaves the mapping in place.
  return fails("munmap") ? -1 : FileSystem::munmap(address, length);
}
int FaultyFileSystem::madvise(void* address, std::size_t length, int advice) {
  return fails("madvise") ? -1 : FileSystem::madvise(address, length, advice);
}
int FaultyFileSystem::mkstemp(char* pathTemplate) { return fails("mkstemp") ? -1 : FileSystem::mkstemp(pathTemplate); }
ssize_t FaultyFileSystem::write(int fd, const void* data, std::size_t size) {
  // A failure writes nothing at all; partial writes are not imitated.
  return fails("write") ? -1 : FileSystem::write(fd, data, size);
}
ssize_t FaultyFileSystem::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return fails("pwrite") ? -1 : FileSystem::pwrite(fd, data, size, offset);
}
int FaultyFileSystem::startWriteback(int fd, off_t offset, off_t length) {
  return fails("startWriteback") ? -1 : FileSystem::startWriteback(fd, offset, length);
}
int FaultyFileSystem::fsync(int fd) { return fails("fsync") ? -1 : FileSystem::fsync(fd); }
int FaultyFileSystem::fchmod(int fd, mode_t mode) { return fails("fchmod") ? -1 : FileSystem::fchmod(fd, mode); }
int FaultyFileSystem::fchown(int fd, uid_t owner, gid_t group) {
  return fails("fchown") ? -1 : FileSystem::fchown(fd, owner, group);
}
ssize_t FaultyFileSystem::flistxattr(int fd, char* names, std::size_t size) {
  return fails("flistxattr") ? -1 : FileSystem::flistxattr(fd, names, size);
}
ssize_t FaultyFileSystem::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
  return fails("fgetxattr") ? -1 : FileSystem::fgetxattr(fd, name, value, size);
}
int FaultyFileSystem::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
  return fails("fsetxattr") ? -1 : FileSystem::fsetxattr(fd, name, value, size, flags);
}
int FaultyFileSystem::fremovexattr(int fd, const char* name) {
  return fails("fremovexattr") ? -1 : FileSystem::fremovexattr(fd, name);
}
int FaultyFileSystem::linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  // As with unnamed files in open, this refusal is not counted.
  if (withoutHardLinks && (flags & AT_SYMLINK_FOLLOW) == 0) {
    errno = EPERM;
    return -1;
  }
  return fails("linkat") ? -1 : FileSystem::linkat(fromDirectory, from, toDirectory, to, flags);
}
int FaultyFileSystem::rename(const char* from, const char* to) {
  // After a failure both names are as they were, since the real rename is skipped.
  return fails("rename") ? -1 : FileSystem::rename(from, to);
}
int FaultyFileSystem::renameNoReplace(const char* from, const char* to) {
  return fails("renameNoReplace") ? -1 : FileSystem::renameNoReplace(from, to);
}
int FaultyFileSystem::unlink(const char* path) { return fails("unlink") ? -1 : FileSystem::unlink(path); }
ssize_t FaultyFileSystem::readlink(const char* path, char* target, std::size_t size) {
  return fails("readlink") ? -1 : FileSystem::readlink(path, target, size);
}

}  // namespace fixture
