// Where written bytes go: memory, or the new file of a replacement.
#pragma once

#include <cstddef>
#include <span>


class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Both return false when the bytes could not be taken; overwrite replaces
  // bytes that were appended before.
  virtual bool append(std::span<const std::byte> bytes) = 0;
  virtual bool overwrite(std::size_t offset, std::span<const std::byte> bytes) = 0;
};
