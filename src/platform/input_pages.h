// The memory that holds a file's bytes while a run reads them. A reader that
// is done with a stretch of bytes may say so, and where the bytes are mapped
// from the file the memory behind them, and around them, is given back; they
// stay readable (read again from the file, or from the system's cache, when
// touched).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

class InputPages {
 public:
  virtual ~InputPages() = default;
  virtual void doneWith(std::span<const std::byte> bytes) const = 0;
  // Where bytes (a stretch of the file's contents) are in the file, and the
  // file's handle; false when they are not the file's own pages (bytes read
  // into memory rather than mapped are saved from memory).
  virtual bool locate(std::span<const std::byte> bytes, std::intptr_t& handle, std::uint64_t& offset) const = 0;
};

}  // namespace platform
