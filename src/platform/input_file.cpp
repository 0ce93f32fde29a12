// What opening and holding a loaded file does alike on every system; the
// rest is in posix/ or windows/.
#include "platform/input_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // Lets go of this object's own file, lock and memory before the members that describe them are
    // overwritten.
    close();
    fs_ = other.fs_;
    // The handle and the pointers are emptied in other, so that its destructor does not close or
    // unmap what now belongs here.
    handle_ = std::exchange(other.handle_, -1);
    locked_ = std::exchange(other.locked_, false);
    lockError_ = other.lockError_;
    resolvedPath_ = std::move(other.resolvedPath_);
    identity_ = other.identity_;
    linkCount_ = other.linkCount_;
    fileSize_ = other.fileSize_;
    stream_ = other.stream_;
    stamp_ = other.stamp_;
    block_ = std::move(other.block_);
    mapped_ = std::exchange(other.mapped_, nullptr);
    // Stays valid after the move: moving block_ hands over the same memory, and a mapping keeps
    // its address.
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

InputFile::~InputFile() { close(); }

bool InputFile::roomToRead(std::size_t& capacity, std::uint64_t most) {
  if (size_ < capacity) return true;
  // One byte beyond most shows that there is more.
  const std::size_t twice = 2 * capacity;
  // With capacity 8 and most 10, twice is 16 and room becomes 11. The comparison comes first so
  // that most + 1 cannot overflow at UINT64_MAX, and capacity + 1 makes the block grow even when
  // most is smaller.
  const std::size_t room = most >= twice ? twice : static_cast<std::size_t>(std::max<std::uint64_t>(most + 1, capacity + 1));
  LargeBlock larger = allocateLargeBlock(room);
  // The old block, data_ and capacity are untouched here, so what was read so far remains usable.
  if (!larger) return false;
  std::memcpy(larger.get(), block_.get(), size_);
  block_ = std::move(larger);
  data_ = block_.get();
  capacity = room;
  return true;
}

bool InputFile::streamDone(const StreamLimits& limits, std::size_t before, SysError& error) const {
  if (size_ > limits.largest) {
    error = tooLarge();
    return true;
  }
  const std::size_t start = limits.startSize;
  // Only the read that takes the size from below start to start or beyond asks canBegin, so it is
  // asked once, and never when startSize is 0. A refusal stops the reading without setting error.
  return limits.canBegin != nullptr && before < start && size_ >= start && !limits.canBegin({data_, start});
}

}  // namespace platform
