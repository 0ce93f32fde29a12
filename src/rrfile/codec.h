// The bytes of the RR file in memory: a reader and a writer that the field
// encodings (rrfile/encodings.h) read from and write into.
//
// Every value is little-endian. A CountedString is a length byte n and then
// exactly n characters; in memory it is an owned NUL-terminated string or
// none.
//
// ByteReader is a cursor with a sticky end-of-data mark. A read that finds
// fewer bytes than it needs takes none of them (a byte field read at the end
// yields -1, all bits set), and the reader remembers that it met the end, so
// a caller can check once, after a run of reads, whether everything it read
// was really in the data. It also keeps where it stopped and why (a
// ReadFault), and the readers of the records it was in name them there as
// they give up, innermost first, so that a message can say
// "the data ends at byte 1234, in .trains[3].cars[12]".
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
#include <string>
#include <string_view>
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

// Where a reader stopped, and why: the data ended, or a count was read that
// the bytes left cannot hold.
struct ReadFault {
  std::size_t at = 0;       // the byte where the data ends, or where the count is
  bool count = false;       // a count the data cannot hold
  std::int64_t value = 0;   // that count
  std::size_t left = 0;     // the bytes left after it
  std::string record;       // the jq path of the record, as its readers named it
  bool named = false;       // the path is whole: nothing more goes before it

  // "the data ends at byte 1234, in .trains[3].cars[12]", or "the count at
  // byte 26, in .header.directory[3], is 3000, more than the 20 bytes left
  // can hold".
  std::string describe() const;
};

class ByteReader {
 public:
  // With pages, the reader can say which bytes it is done with.
  explicit ByteReader(std::span<const std::byte> bytes, const platform::InputPages* pages = nullptr)
      : bytes_(bytes), pages_(pages) {}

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
  // as having met the end.
  bool require(std::size_t n);

  // True when the bytes left can hold count records of at least each bytes;
  // otherwise the reader has met the end, and its fault is that count, read
  // at countAt. A caller uses this before allocating for a count that came
  // from the data, so a count that cannot be satisfied costs nothing.
  bool requireCount(std::int64_t count, std::size_t each, std::size_t countAt);

  // Once the reader has met the end, names the record it was in: segment
  // goes before the place named so far (".cars[12]", then "[3]", then
  // ".trains"); nameRecord names a whole place (".globals"), before which
  // nothing more goes. Nothing happens before the end is met.
  void nameWithin(std::string_view segment);
  void nameRecord(std::string_view path);
  // Where and why the reader stopped; meaningful once it met the end.
  const ReadFault& fault() const { return fault_; }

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
    meetEnd();
    return false;
  }
  // The data ends: where, unless the reader already stopped.
  void meetEnd() {
    if (!metEnd_) fault_.at = bytes_.size();
    metEnd_ = true;
  }

  std::span<const std::byte> bytes_;
  const platform::InputPages* pages_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t released_ = 0;
  bool metEnd_ = false;
  ReadFault fault_;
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

  void writeBytes(std::span<const std::byte> bytes);

  void writeZeros(std::size_t n);

  // Room for the next n bytes (n at most kBufferSize), to be filled by the
  // caller at once. For fixed-size records encoded in one piece.
  std::byte* claim(std::size_t n) { return grow(n); }

  // Takes no more bytes: what is buffered is dropped, and finish() fails.
  void stop() { failed_ = true; }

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
