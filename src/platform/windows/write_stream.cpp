#include "platform/write_stream.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/console.h"
#include "platform/windows/file_system.h"
#include "platform/windows/files.h"
#include "platform/windows/text.h"

namespace platform {

SysError openWriteStream(const std::string& name, WriteStream& stream, FileSystem& fs) {
  stream = WriteStream{};
  if (name == "-") {
    stream = {stdout, isTerminal(stdout), true};
    return {};
  }
  // Opened by the wide API, so that any name and any length opens; a name
  // that cannot be opened so, or that leads to a file on a disk, is the
  // replace's (which tells why it cannot be written, where it cannot).
  const std::wstring path = systemPath(name);
  const HANDLE handle = fs.createFile(path.c_str(), GENERIC_WRITE, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return {};
  const DWORD type = fs.fileType(handle);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    fs.closeHandle(handle);
    return {};
  }
  setStreamError({});
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    const SysError error = lastStreamError();
    fs.closeHandle(handle);
    return error;
  }
  std::FILE* const file = ::_fdopen(fd, "wb");
  if (file == nullptr) {
    const SysError error = lastStreamError();
    ::_close(fd);
    return error;
  }
  stream = {file, isTerminal(file), false};
  return {};
}

}  // namespace platform
