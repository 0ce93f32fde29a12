/*
 * Opens an input as a C stdio stream: standard input for "-", otherwise a file found through its
 * system path. Ownership passes from handle to descriptor to stream, so a failure closes the layer
 * reached so far, and closeReadStream leaves standard input open.
 */
#include "platform/read_stream.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/windows/file_system.h"
#include "platform/windows/files.h"
#include "platform/windows/text.h"

namespace platform {

SysError openReadStream(const std::string& name, std::FILE*& stream) {
  stream = nullptr;
  // Text mode would turn CR LF into LF and stop at Ctrl+Z, so standard input is made binary.
  if (name == "-") {
    ::_setmode(::_fileno(stdin), _O_BINARY);
    stream = stdin;
    return {};
  }
  // Opened by the wide API, so that any name and any length opens.
  FileSystem& fs = systemFileSystem();
  const std::wstring path = systemPath(name);
  const HANDLE handle = fs.createFile(path.c_str(), GENERIC_READ, kShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return openError(fs, path, lastSysError());
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    const SysError error = lastSysError();
    fs.closeHandle(handle);
    return error;
  }
  // The descriptor owns the handle by now, so closing it on failure closes both.
  stream = ::_fdopen(fd, "rb");
  if (stream == nullptr) {
    const SysError error = lastSysError();
    ::_close(fd);
    return error;
  }
  return {};
}

void closeReadStream(std::FILE* stream) {
  if (stream != nullptr && stream != stdin) std::fclose(stream);
}

}  // namespace platform
