#include "platform/read_stream.h"

#include <sys/stat.h>

#include <cerrno>

namespace platform {

SysError openReadStream(const std::string& name, std::FILE*& stream) {
  stream = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
  if (stream == nullptr) return lastSysError();
  struct stat info {};
  // A folder opens for reading here, and only its reads fail.
  if (::fstat(::fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
    closeReadStream(stream);
    stream = nullptr;
    return {EISDIR};
  }
  return {};
}

void closeReadStream(std::FILE* stream) {
  if (stream != nullptr && stream != stdin) std::fclose(stream);
}

}  // namespace platform
