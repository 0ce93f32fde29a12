#include "platform/write_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

// Bytes a writer wrote over, at their offset.
struct Overwritten {
  std::size_t offset;
  std::vector<std::byte> bytes;
};

// The first pass: keeps nothing but the bytes written over.
class OverwriteRecorder final : public ByteSink {
 public:
  bool append(std::span<const std::byte> bytes) override {
    (void)bytes;
    return true;
  }
  bool overwrite(std::size_t offset, std::span<const std::byte> bytes) override {
    overwritten.push_back({offset, {bytes.begin(), bytes.end()}});
    return true;
  }
  std::vector<Overwritten> overwritten;
};

// The second pass: every byte to the stream as it comes, with what the first
// pass wrote over in its place.
class StreamSink final : public ByteSink {
 public:
  StreamSink(std::FILE* file, const std::vector<Overwritten>& overwritten) : file_(file), overwritten_(overwritten) {}

  bool append(std::span<const std::byte> bytes) override {
    std::span<const std::byte> written = bytes;
    std::vector<std::byte> patched;
    for (const Overwritten& over : overwritten_) {
      const std::size_t begin = std::max(over.offset, position_);
      const std::size_t end = std::min(over.offset + over.bytes.size(), position_ + bytes.size());
      if (begin >= end) continue;
      if (patched.empty()) {
        patched.assign(bytes.begin(), bytes.end());
        written = patched;
      }
      std::memcpy(patched.data() + (begin - position_), over.bytes.data() + (begin - over.offset), end - begin);
    }
    position_ += bytes.size();
    if (std::fwrite(written.data(), 1, written.size(), file_) == written.size()) return true;
    if (!error_) error_ = lastStreamError();
    return false;
  }

  // Already in place: the first pass's bytes.
  bool overwrite(std::size_t offset, std::span<const std::byte> bytes) override {
    (void)offset;
    (void)bytes;
    return true;
  }

  SysError error() const { return error_; }

 private:
  std::FILE* file_;
  const std::vector<Overwritten>& overwritten_;
  std::size_t position_ = 0;
  SysError error_;
};

}  // namespace

SysError writeToStream(WriteStream& stream, const std::function<bool(ByteSink&)>& produce) {
  std::FILE* const file = stream.file;
  stream = WriteStream{};
  if (file == nullptr) return {};
  OverwriteRecorder recorder;
  produce(recorder);  // which refuses nothing
  StreamSink sink(file, recorder.overwritten);
  SysError error;
  if (!produce(sink)) error = sink.error();
  if (std::fflush(file) != 0 && !error) error = lastStreamError();
  if (file == stdout) return {};
  if (std::fclose(file) != 0 && !error) error = lastStreamError();
  return error;
}

void closeWriteStream(WriteStream& stream) {
  if (stream.file != nullptr && stream.file != stdout) std::fclose(stream.file);
  stream = WriteStream{};
}

}  // namespace platform
