/*
 * Moves bytes between memory and the RR file's fields, with bounds checked on the way in and a
 * buffer on the way out. ByteReader records where the data fell short in a ReadFault, which its
 * callers complete with record names and describe() words. The strings it reads live in a
 * StringPool or on the heap. ByteWriter passes full buffers to a ByteSink, and finish must come
 * last to send the rest.
 */
#include "rrfile/codec.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Pool blocks hold many names each: the first is small, each further one
// twice the last, up to a limit.
constexpr std::size_t kFirstPoolBlock = std::size_t{1} << 16;
constexpr std::size_t kLargestPoolBlock = std::size_t{1} << 23;

}  // namespace

char* StringPool::allocate(std::size_t size) {
  if (size > capacity_ - used_) {
    const std::size_t next = capacity_ == 0 ? kFirstPoolBlock : std::min(2 * capacity_, kLargestPoolBlock);
    // A request above the step gets a block of its own size: after 64 KB the step is 128 KB, and
    // 200 KB asked for gives 200 KB.
    const std::size_t block = std::max(size, next);
    platform::LargeBlock fresh = platform::allocateLargeBlock(block);
    if (!fresh) return nullptr;
    blocks_.push_back(std::move(fresh));
    used_ = 0;
    capacity_ = block;
  }
  char* at = reinterpret_cast<char*>(blocks_.back().get()) + used_;
  used_ += size;
  return at;
}

// Every pointer that allocate gave out dangles after this.
void StringPool::clear() {
  blocks_.clear();
  used_ = capacity_ = 0;
}

void ByteReader::readBytes(std::span<std::byte> out) {
  const std::size_t n = std::min(out.size(), remaining());
  if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  if (n < out.size()) meetEnd();
}

// Null means either an empty string or data that ended; metEnd_ tells which. A count of 10 with 4
// bytes left moves to the end.
const std::byte* ByteReader::takeCountedString(std::size_t& length) {
  std::uint16_t stored = 0;
  readByteField(stored);
  length = stored;
  if (metEnd_ || length == 0) return nullptr;
  if (!require(length)) {
    pos_ += remaining();
    return nullptr;
  }
  const std::byte* chars = bytes_.data() + pos_;
  pos_ += length;
  return chars;
}

// False means only that memory ran out. An empty or cut string leaves out untouched. Without a
// pool the caller owns the string and frees it with releaseString.
bool ByteReader::readCountedString(char*& out, StringPool* pool) {
  std::size_t length = 0;
  const char* chars = reinterpret_cast<const char*>(takeCountedString(length));
  if (chars == nullptr) return true;
  const std::size_t kept = strnlen(chars, length);
  out = pool != nullptr ? pool->allocate(kept + 1) : new (std::nothrow) char[kept + 1];
  if (out == nullptr) return false;
  std::memcpy(out, chars, kept);
  out[kept] = '\0';
  return true;
}

// False when a NUL lies within the counted bytes, where readCountedString would cut the string
// short.
bool ByteReader::skipCountedString() {
  std::size_t length = 0;
  const std::byte* chars = takeCountedString(length);
  return chars == nullptr || std::memchr(chars, 0, length) == nullptr;
}

bool ByteReader::require(std::size_t n) {
  if (remaining() >= n) return true;
  meetEnd();
  return false;
}

// Dividing avoids an overflowing product: with 100 bytes left and 20 each, 5 passes and 6 fails.
// each must not be 0.
bool ByteReader::requireCount(std::int64_t count, std::size_t each, std::size_t countAt) {
  if (count < 1 || remaining() / each >= static_cast<std::uint64_t>(count)) return true;
  if (!metEnd_) {
    fault_.at = countAt;
    fault_.count = true;
    fault_.value = count;
    fault_.left = remaining();
  }
  metEnd_ = true;
  return false;
}

// Segments go in front, so callers add them from the innermost record outwards, until nameRecord
// fixes the whole path.
void ByteReader::nameWithin(std::string_view segment) {
  if (metEnd_ && !fault_.named) fault_.record.insert(0, segment);
}

void ByteReader::nameRecord(std::string_view path) {
  if (!metEnd_ || fault_.named) return;
  fault_.record = path;
  fault_.named = true;
}

std::string ReadFault::describe() const {
  if (count) {
    return "the count at byte " + std::to_string(at) + ", in " + record + ", is " + std::to_string(value) +
           ", more than the " + std::to_string(left) + " bytes left can hold";
  }
  return "the data ends at byte " + std::to_string(at) + ", in " + record;
}

bool VectorSink::append(std::span<const std::byte> more) {
  bytes.insert(bytes.end(), more.begin(), more.end());
  return true;
}

bool VectorSink::overwrite(std::size_t offset, std::span<const std::byte> replacement) {
  // The offset is checked first, so the subtraction cannot wrap.
  if (offset > bytes.size() || replacement.size() > bytes.size() - offset) return false;
  std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

void ByteWriter::writeBytes(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    if (used_ == kBufferSize) flush();
    const std::size_t n = std::min(bytes.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
  }
}

void ByteWriter::writeZeros(std::size_t n) {
  for (; n > 0; --n) *grow(1) = std::byte{0};
}

// After a refusal the sink is not called again, yet flushed_ keeps counting the bytes.
void ByteWriter::flush() {
  if (!failed_ && used_ > 0) failed_ = !sink_.append({buffer_.get(), used_});
  flushed_ += used_;
  used_ = 0;
}

bool ByteWriter::finish() {
  flush();
  return !failed_;
}

void releaseString(char*& text) {
  delete[] text;
  text = nullptr;
}
