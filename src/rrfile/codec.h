// Field encodings of the RR file, over in-memory byte buffers.
//
// Every value is little-endian. A word is 16 bits, a dword 32. A byte field is
// a 16-bit value in memory stored as its low byte. A CountedString is a length
// byte n and then exactly n characters; in memory it is an owned NUL-terminated
// string (new[]/delete[]) or none.
//
// ByteReader is a cursor with a sticky end-of-data mark. A read that finds
// fewer bytes than it needs keeps the rule of the format: each byte that is
// there replaces the matching byte of the value, the missing ones leave the
// value as it was, and a byte field read at the end yields -1 (all bits set).
// The reader then remembers that it met the end, so a caller can check once,
// after a run of reads, whether everything it read was really in the data.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

template <typename T>
concept FieldValue = std::same_as<T, std::int16_t> || std::same_as<T, std::uint16_t> || std::same_as<T, std::int32_t> ||
    std::same_as<T, std::uint32_t>;

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  // Reads a word or a dword, by the width of value.
  template <FieldValue T>
  void read(T& value) {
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

  // Reads n bytes and ignores them.
  void skip(std::size_t n);

  // Reads a CountedString into out, which must be none on entry. A length of 0
  // leaves it none; otherwise out owns a copy of the characters up to the first
  // zero character. Characters that are not there are never used: a string cut
  // short by the end of the data leaves out none. Returns false only when the
  // copy could not be allocated (out stays none, reading has gone on).
  bool readCountedString(char*& out);

  // True when at least n more bytes are there. Otherwise the reader is marked
  // as having met the end: a caller uses this before allocating for a count
  // that came from the data, so a count that cannot be satisfied costs nothing.
  bool require(std::size_t n);

  bool metEnd() const { return metEnd_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  void seek(std::size_t position) { pos_ = position; }

 private:
  bool hasByte() {
    if (pos_ < bytes_.size()) return true;
    metEnd_ = true;
    return false;
  }

  std::span<const std::byte> bytes_;
  std::size_t pos_ = 0;
  bool metEnd_ = false;
};

class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::byte>& out) : out_(out) {}

  // Writes a word or a dword, by the width of value.
  template <FieldValue T>
  void write(T value) {
    const auto bits = static_cast<std::make_unsigned_t<T>>(value);
    std::byte* p = grow(sizeof(T));
    for (unsigned i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFFu);
  }

  // Writes the low 8 bits of a byte field.
  template <FieldValue T>
  requires(sizeof(T) == 2) void writeByteField(T value) {
    *grow(1) = static_cast<std::byte>(static_cast<std::uint16_t>(value) & 0xFFu);
  }

  void writeBytes(std::span<const std::byte> bytes);
  void writeZeros(std::size_t n);

  // Writes text (none or NUL-terminated, at most 255 characters kept) as a
  // CountedString; none and the empty string are one zero length byte.
  void writeCountedString(const char* text);

  std::size_t position() const { return out_.size(); }

 private:
  std::byte* grow(std::size_t n);

  std::vector<std::byte>& out_;
};

// Frees an owned string and sets it to none.
void releaseString(char*& text);

// Turns words copied straight from the data (little-endian) into the host's
// order, in place, and back again; nothing to do on a little-endian host.
inline void wordsFromLittleEndian(std::span<std::uint16_t> words) {
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& w : words) w = static_cast<std::uint16_t>((w >> 8) | (w << 8));
  }
}
