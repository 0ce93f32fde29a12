#include "rrfile/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

// Writes to the temporary file through the (replaceable) system calls.
class TempFileSink final : public ByteSink {
 public:
  TempFileSink(FileSystem& fs, int fd) : fs_(fs), fd_(fd) {}

  bool append(std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const std::size_t chunk = std::min(bytes.size(), kWriteChunk);
      const ssize_t written = fs_.write(fd_, bytes.data(), chunk);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
  }

  bool overwrite(std::size_t offset, std::span<const std::byte> bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = fs_.pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      offset += static_cast<std::size_t>(written);
    }
    return true;
  }

 private:
  FileSystem& fs_;
  int fd_;
};

bool syncDirectory(const std::string& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace

bool readWholeFile(const std::string& path, bool forUpdate, FileBytes& contents) {
  const int fd = ::open(path.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  // One byte more than the file's size shows whether it grew meanwhile.
  std::size_t capacity = ok ? static_cast<std::size_t>(info.st_size) + 1 : 0;
  contents.data = allocateLargeBlock(capacity);
  contents.size = 0;
  ok = ok && contents.data != nullptr;
  while (ok) {
    if (contents.size == capacity) {
      LargeBlock larger = allocateLargeBlock(2 * capacity);
      if (!larger) {
        ok = false;
        break;
      }
      std::memcpy(larger.get(), contents.data.get(), contents.size);
      contents.data = std::move(larger);
      capacity *= 2;
    }
    const ssize_t got = ::read(fd, contents.data.get() + contents.size, capacity - contents.size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    contents.size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return ok;
}

int FileSystem::mkstemp(char* pathTemplate) { return ::mkstemp(pathTemplate); }
ssize_t FileSystem::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
ssize_t FileSystem::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int FileSystem::fsync(int fd) { return ::fsync(fd); }
int FileSystem::close(int fd) { return ::close(fd); }
int FileSystem::rename(const char* from, const char* to) { return ::rename(from, to); }

FileSystem& systemFileSystem() {
  static FileSystem system;
  return system;
}

ReplaceResult replaceFile(const std::string& path, std::span<const std::byte> data, FileSystem& fs) {
  return replaceFile(
      path, [data](ByteSink& sink) { return sink.append(data); }, fs);
}

ReplaceResult replaceFile(const std::string& path, const std::function<bool(ByteSink&)>& produce, FileSystem& fs) {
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

  TempFileSink sink(fs, fd);
  bool ok = produce(sink);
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
