#include "platform/write_stream.h"

namespace platform {

SysError writeAndClose(WriteStream& stream, std::span<const std::byte> bytes) {
  std::FILE* const file = stream.file;
  stream = WriteStream{};
  if (file == nullptr) return {};
  SysError error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    error = lastSysError();
  }
  if (file == stdout) return {};
  if (std::fclose(file) != 0 && !error) error = lastSysError();
  return error;
}

void closeWriteStream(WriteStream& stream) {
  if (stream.file != nullptr && stream.file != stdout) std::fclose(stream.file);
  stream = WriteStream{};
}

}  // namespace platform
