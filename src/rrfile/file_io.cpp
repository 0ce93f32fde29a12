#include "rrfile/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace {

// Largest write handed to the system at once.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

// The file that path names, following symbolic links, so that the new file
// is made beside it and the link itself survives.
std::string resolveTarget(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Where a file lives: its directory (for the flush) and its own name.
struct Place {
  std::string directory;  // "." for a bare name
  std::string prefix;     // the directory as it starts the path: "" or ending in '/'
  std::string name;
};

Place placeOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", "", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(0, slash + 1), path.substr(slash + 1)};
}

mode_t defaultMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

bool writeAll(FileSystem& fs, int fd, std::span<const std::byte> data) {
  while (!data.empty()) {
    const std::size_t chunk = data.size() < kWriteChunk ? data.size() : kWriteChunk;
    const ssize_t written = fs.write(fd, data.data(), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data = data.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

bool readFileForUpdate(const std::string& path, std::vector<std::byte>& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) bytes.resize(bytes.size() + 4096);
      const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) ok = false;
      if (got <= 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
  }
  ::close(fd);
  return ok;
}

int FileSystem::mkstemp(char* pathTemplate) { return ::mkstemp(pathTemplate); }
ssize_t FileSystem::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileSystem::fsync(int fd) { return ::fsync(fd); }
int FileSystem::close(int fd) { return ::close(fd); }
int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }

FileSystem& systemFileSystem() {
  static FileSystem system;
  return system;
}

ReplaceResult replaceFile(const std::string& path, std::span<const std::byte> data, FileSystem& fs) {
  const std::string target = resolveTarget(path);
  const Place place = placeOf(target);
  std::string temp = place.prefix + "." + place.name + ".XXXXXX";
  const int fd = fs.mkstemp(temp.data());
  if (fd < 0) return ReplaceResult::cannotCreate;

  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // Keeping the owner needs privilege; without it the file keeps ours.
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
      ::fchmod(fd, old.st_mode & 07777);
    }
  } else {
    ::fchmod(fd, defaultMode());
  }

  bool ok = writeAll(fs, fd, data);
  ok = ok && fs.fsync(fd) == 0;
  ok = (fs.close(fd) == 0) && ok;
  ok = ok && fs.rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return ReplaceResult::writeFailed;
  }
  // The new file is in place; only the directory's flush is left to report.
  return syncDirectory(place.directory) ? ReplaceResult::replaced : ReplaceResult::writeFailed;
}
