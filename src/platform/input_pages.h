// The memory that holds a file's bytes while a run reads them. A reader that
// is done with a stretch of bytes may say so, and where the bytes are mapped
// from the file the memory behind them is given back; they stay readable
// (read again from the file, or from the system's cache, when touched).
#pragma once

#include <cstddef>
#include <span>

namespace platform {

class InputPages {
 public:
  virtual ~InputPages() = default;
  virtual void doneWith(std::span<const std::byte> bytes) const = 0;
};

}  // namespace platform
