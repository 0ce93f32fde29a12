#include "platform/write_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/posix/file_system.h"

namespace platform {
namespace {

bool isStream(const struct stat& info) { return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode); }

}  // namespace

SysError openWriteStream(const std::string& name, WriteStream& stream, FileSystem& fs) {
  stream = WriteStream{};
  if (name == "-") {
    stream = {stdout, isTerminal(stdout), true};
    return {};
  }
  struct stat info {};
  if (fs.stat(name.c_str(), &info) != 0) return {};  // nothing yet: the replace makes it
  // A name that leads to standard output (/dev/stdout, or the file it was
  // redirected to) is standard output itself, which the run's lines then
  // keep out of.
  struct stat out {};
  if (fs.fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev && out.st_ino == info.st_ino) {
    stream = {stdout, isTerminal(stdout), true};
    return {};
  }
  // A file or a folder is the replace's.
  if (!isStream(info)) return {};
  const int fd = fs.open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return lastSysError();
  // What the name led to when it was opened: a file put in its place
  // meanwhile is the replace's again.
  if (fs.fstat(fd, &info) != 0) {
    const SysError error = lastSysError();
    fs.close(fd);
    return error;
  }
  if (!isStream(info)) {
    fs.close(fd);
    return {};
  }
  std::FILE* const file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const SysError error = lastSysError();
    fs.close(fd);
    return error;
  }
  stream = {file, isTerminal(file), false};
  return {};
}

}  // namespace platform
