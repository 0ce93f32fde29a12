// Field encodings of the RR file, over in-memory byte buffers.
//
// Every value is little-endian. A word is 16 bits, a dword 32. A byte field is
// a 16-bit value in memory stored as its low byte. A CountedString is a length
// byte n and then exactly n characters; in memory it is an owned NUL-terminated
// string or none.
//
// ByteReader is a cursor with a sticky end-of-data mark. A read that finds
// fewer bytes than it needs keeps the rule of the format: each byte that is
// there replaces the matching byte of the value, the missing ones leave the
// value as it was, and a byte field read at the end yields -1 (all bits set).
// The reader then remembers that it met the end, so a caller can check once,
// after a run of reads, whether everything it read was really in the data.
//
// ByteWriter buffers what it is given and hands it to a ByteSink in large
// pieces (platform/byte_sink.h): a VectorSink keeps the bytes in memory, the
// new file of a replacement writes them out.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/input_pages.h"
#include "platform/memory.h"

template <typename T>
concept FieldValue = std::same_as<T, std::int16_t> || std::same_as<T, std::uint16_t> || std::same_as<T, std::int32_t> ||
    std::same_as<T, std::uint32_t>;

// Decodes a little-endian value from sizeof(T) bytes at from.
template <FieldValue T>
T loadLittleEndian(const std::byte* from) {
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < sizeof(T); ++i) bits |= std::to_integer<std::uint32_t>(from[i]) << (8 * i);
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
}

// Encodes value little-endian into sizeof(T) bytes at to.
template <FieldValue T>
void storeLittleEndian(std::byte* to, T value) {
  const auto bits = static_cast<std::make_unsigned_t<T>>(value);
  for (unsigned i = 0; i < sizeof(T); ++i) to[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFFu);
}

// Holds many small strings in a few large blocks; everything it handed out is
// freed at once by clear() or with the pool.
class StringPool {
 public:
  // Room for size characters, or none when no memory is left.
  char* allocate(std::size_t size);
  void clear();

 private:
  std::vector<platform::LargeBlock> blocks_;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

class ByteReader {
 public:
  // With pages, the reader can say which bytes it is done with.
  explicit ByteReader(std::span<const std::byte> bytes, const platform::InputPages* pages = nullptr)
      : bytes_(bytes), pages_(pages) {}

  // Reads a word or a dword, by the width of value.
  template <FieldValue T>
  void read(T& value) {
    if (pos_ <= bytes_.size() && bytes_.size() - pos_ >= sizeof(T)) {
      value = loadLittleEndian<T>(bytes_.data() + pos_);
      pos_ += sizeof(T);
      return;
    }
    std::uint32_t bits = static_cast<std::make_unsigned_t<T>>(value);
    for (unsigned i = 0; i < sizeof(T); ++i) {
      if (!hasByte()) break;
      bits = (bits & ~(0xFFu << (8 * i))) | (std::to_integer<std::uint32_t>(bytes_[pos_++]) << (8 * i));
    }
    value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(bits));
  }

  // Reads a byte field: 0 to 255, or -1 (all bits set) at the end of the data.
  template <FieldValue T>
  requires(sizeof(T) == 2) void readByteField(T& value) {
    value = hasByte() ? static_cast<T>(std::to_integer<std::uint8_t>(bytes_[pos_++])) : static_cast<T>(-1);
  }

  // Copies up to out.size() bytes; what is not there leaves out unchanged.
  void readBytes(std::span<std::byte> out);

  // The next n bytes, which the reader moves past; none when fewer are left,
  // and the reader has then met the end. For fixed-size records decoded in
  // one piece.
  const std::byte* take(std::size_t n) {
    if (!require(n)) {
      pos_ += remaining();
      return nullptr;
    }
    const std::byte* at = bytes_.data() + pos_;
    pos_ += n;
    return at;
  }

  // Reads n bytes and ignores them.
  void skip(std::size_t n);

  // Reads a CountedString into out, which must be none on entry. A length of 0
  // leaves it none; otherwise out holds a copy of the characters up to the
  // first zero character, allocated with new[] or, given a pool, from the
  // pool. Characters that are not there are never used: a string cut short by
  // the end of the data leaves out none. Returns false only when the copy
  // could not be allocated (out stays none, reading has gone on).
  bool readCountedString(char*& out, StringPool* pool = nullptr);

  // Moves past a CountedString exactly as readCountedString reads one,
  // copying nothing. False when its characters hold a zero character (a
  // copy would be cut there).
  bool skipCountedString();

  // True when at least n more bytes are there. Otherwise the reader is marked
  // as having met the end: a caller uses this before allocating for a count
  // that came from the data, so a count that cannot be satisfied costs nothing.
  bool require(std::size_t n);

  bool metEnd() const { return metEnd_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  void seek(std::size_t position) { pos_ = position; }
  std::span<const std::byte> bytes() const { return bytes_; }
  const platform::InputPages* pages() const { return pages_; }

  // Says that the bytes before the position are done with, a few megabytes
  // at a time, so that their memory can be given back (platform/input_pages.h).
  void releaseBehind() {
    if (pages_ != nullptr && pos_ <= bytes_.size() && pos_ >= released_ && pos_ - released_ >= kReleaseStep) {
      pages_->doneWith(bytes_.subspan(released_, pos_ - released_));
      released_ = pos_;
    }
  }

  static constexpr std::size_t kReleaseStep = std::size_t{4} << 20;

 private:
  // Reads a CountedString's length and moves past its characters; where
  // they are, or none (for length 0, or at the end of the data).
  const std::byte* takeCountedString(std::size_t& length);

  bool hasByte() {
    if (pos_ < bytes_.size()) return true;
    metEnd_ = true;
    return false;
  }

  std::span<const std::byte> bytes_;
  const platform::InputPages* pages_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t released_ = 0;
  bool metEnd_ = false;
};

class VectorSink final : public ByteSink {
 public:
  bool append(std::span<const std::byte> more) override;
  bool overwrite(std::size_t offset, std::span<const std::byte> replacement) override;
  std::vector<std::byte> bytes;
};

class ByteWriter {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 18;

  explicit ByteWriter(ByteSink& sink) : sink_(sink) {}

  // Writes a word or a dword, by the width of value.
  template <FieldValue T>
  void write(T value) {
    storeLittleEndian(grow(sizeof(T)), value);
  }

  // Writes the low 8 bits of a byte field.
  template <FieldValue T>
  requires(sizeof(T) == 2) void writeByteField(T value) {
    *grow(1) = static_cast<std::byte>(static_cast<std::uint16_t>(value) & 0xFFu);
  }

  void writeBytes(std::span<const std::byte> bytes);

  // Writes bytes of the input as they are: a long stretch is handed to the
  // sink without being copied, a few megabytes at a time, and with pages each
  // piece is then done with; a short one is copied like any other bytes.
  void writeInput(std::span<const std::byte> bytes, const platform::InputPages* pages);
  void writeZeros(std::size_t n);

  // Room for the next n bytes (n at most kBufferSize), to be filled by the
  // caller at once. For fixed-size records encoded in one piece.
  std::byte* claim(std::size_t n) { return grow(n); }

  // Writes text (none or NUL-terminated, at most 255 characters kept) as a
  // CountedString; none and the empty string are one zero length byte.
  void writeCountedString(const char* text);

  // Bytes written so far, whether or not they have reached the sink.
  std::size_t position() const { return flushed_ + used_; }

  // Hands everything still buffered to the sink; false when the sink refused
  // any of the bytes written (the writer drops all bytes after a refusal).
  bool finish();

 private:
  std::byte* grow(std::size_t n) {
    if (used_ + n > kBufferSize) flush();
    std::byte* at = buffer_.get() + used_;
    used_ += n;
    return at;
  }
  void flush();

  ByteSink& sink_;
  std::unique_ptr<std::byte[]> buffer_ = platform::uninitializedArray<std::byte>(kBufferSize);
  std::size_t used_ = 0;
  std::size_t flushed_ = 0;
  bool failed_ = false;
};

// How many characters of text a CountedString keeps: up to the first zero
// character, at most 255; 0 for none.
inline std::size_t countedLength(const char* text) { return text == nullptr ? 0 : strnlen(text, 255); }

// Frees a string from new[] and sets it to none.
void releaseString(char*& text);
