/*
 * Owns one block from the C heap: append grows it with realloc, overwrite changes bytes already
 * there, and a move hands the block over and leaves the source empty.
 */
#include "pack/image_bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

ImageBytes::ImageBytes(ImageBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ImageBytes& ImageBytes::operator=(ImageBytes&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ImageBytes::~ImageBytes() { std::free(data_); }

bool ImageBytes::append(std::span<const std::byte> more) {
  if (more.size() > capacity_ - size_) {
    // A first block large enough to be mapped on its own, so that every
    // later growth moves pages instead of bytes.
    const std::size_t wanted = std::max({capacity_ * 2, size_ + more.size(), std::size_t{1} << 20});
    void* grown = std::realloc(data_, wanted);
    // A failed realloc leaves the old block as it was, and data_ still points to it, so the bytes
    // appended so far outlive the throw.
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(grown);
    capacity_ = wanted;
  }
  if (!more.empty()) std::memcpy(data_ + size_, more.data(), more.size());
  size_ += more.size();
  return true;
}

bool ImageBytes::overwrite(std::size_t offset, std::span<const std::byte> replacement) {
  // Compared by subtraction because offset plus size could wrap; the first test keeps size_ -
  // offset from wrapping.
  if (offset > size_ || replacement.size() > size_ - offset) return false;
  if (!replacement.empty()) std::memcpy(data_ + offset, replacement.data(), replacement.size());
  return true;
}
