// Where written bytes go: memory, or the new file of a replacement.
#pragma once

#include <cstddef>
#include <span>

#include "platform/input_pages.h"

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Both return false when the bytes could not be taken; overwrite replaces
  // bytes that were appended before.
  virtual bool append(std::span<const std::byte> bytes) = 0;
  virtual bool overwrite(std::size_t offset, std::span<const std::byte> bytes) = 0;
  // Appends bytes that are a stretch of the input file from: a sink may copy
  // them from the file itself rather than from memory.
  virtual bool appendInput(std::span<const std::byte> bytes, const platform::InputPages& from) {
    (void)from;
    return append(bytes);
  }
};
