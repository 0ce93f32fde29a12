#include "rrfile/codec.h"

#include <algorithm>
#include <cstring>
#include <new>

void ByteReader::readBytes(std::span<std::byte> out) {
  const std::size_t n = std::min(out.size(), remaining());
  if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n);
  pos_ += n;
  if (n < out.size()) metEnd_ = true;
}

void ByteReader::skip(std::size_t n) {
  const std::size_t present = std::min(n, remaining());
  pos_ += present;
  if (present < n) metEnd_ = true;
}

bool ByteReader::readCountedString(char*& out) {
  std::uint16_t length = 0;
  readByteField(length);
  if (metEnd_ || length == 0) return true;
  if (!require(length)) {
    pos_ += remaining();
    return true;
  }
  const char* chars = reinterpret_cast<const char*>(bytes_.data() + pos_);
  pos_ += length;
  const std::size_t kept = strnlen(chars, length);
  out = new (std::nothrow) char[kept + 1];
  if (out == nullptr) return false;
  std::memcpy(out, chars, kept);
  out[kept] = '\0';
  return true;
}

bool ByteReader::require(std::size_t n) {
  if (remaining() >= n) return true;
  metEnd_ = true;
  return false;
}

void ByteWriter::writeBytes(std::span<const std::byte> bytes) {
  if (!bytes.empty()) std::memcpy(grow(bytes.size()), bytes.data(), bytes.size());
}

void ByteWriter::writeZeros(std::size_t n) { grow(n); }

void ByteWriter::writeCountedString(const char* text) {
  const std::size_t length = text == nullptr ? 0 : strnlen(text, 255);
  *grow(1) = static_cast<std::byte>(length);
  writeBytes(std::as_bytes(std::span(text, length)));
}

std::byte* ByteWriter::grow(std::size_t n) {
  const std::size_t at = out_.size();
  out_.resize(at + n);
  return out_.data() + at;
}

void releaseString(char*& text) {
  delete[] text;
  text = nullptr;
}
