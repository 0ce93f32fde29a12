// The bytes of an RR image as rrpack writes them.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "platform/byte_sink.h"

// One block, grown in place by the C library (which moves large blocks by
// remapping their pages rather than copying them), so that growing it never
// holds the file twice. append throws std::bad_alloc when no memory is left;
// overwrite refuses a range beyond the bytes appended.
class ImageBytes final : public ByteSink {
 public:
  ImageBytes() = default;
  ImageBytes(ImageBytes&& other) noexcept;
  ImageBytes& operator=(ImageBytes&& other) noexcept;
  ImageBytes(const ImageBytes&) = delete;
  ImageBytes& operator=(const ImageBytes&) = delete;
  ~ImageBytes() override;

  bool append(std::span<const std::byte> more) override;
  bool overwrite(std::size_t offset, std::span<const std::byte> replacement) override;

  const std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::byte* begin() const { return data_; }
  const std::byte* end() const { return data_ + size_; }
  // A copy, for callers that keep the bytes in a vector.
  operator std::vector<std::byte>() const { return {begin(), end()}; }

 private:
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
