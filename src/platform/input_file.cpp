// What opening and holding a loaded file does alike on every system; the
// rest is in posix/ or windows/.
#include "platform/input_file.h"

#include <cstring>
#include <utility>

namespace platform {

// The members' initial values (handle_ -1, mapped_ null) leave the close() inside the assignment
// nothing to release.
InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    fs_ = other.fs_;
    // The source gives up its handle and mapping, so its destructor neither closes the file, which
    // would end the lock, nor unmaps the bytes.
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
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

InputFile::~InputFile() { close(); }

bool InputFile::roomToRead(std::size_t& capacity) {
  if (size_ < capacity) return true;
  // A file of 100 bytes starts at capacity 101 in readAll; if it grows to fill that, the next
  // block has 202. On failure the old block and capacity stay as they were.
  LargeBlock larger = allocateLargeBlock(2 * capacity);
  if (!larger) return false;
  std::memcpy(larger.get(), block_.get(), size_);
  block_ = std::move(larger);
  // The move above freed the old block, so data_ must follow.
  data_ = block_.get();
  capacity *= 2;
  return true;
}

}  // namespace platform
