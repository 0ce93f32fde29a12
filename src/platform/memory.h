// Large blocks of memory for whole files and string pools, backed by huge
// pages where the system offers them, so that filling tens of megabytes does
// not cost a page fault for every 4 KB.
#pragma once

#include <cstddef>
#include <memory>

namespace platform {

struct LargeBlockRelease {
  std::size_t size = 0;
  void operator()(std::byte* block) const;
};

using LargeBlock = std::unique_ptr<std::byte[], LargeBlockRelease>;

// A block of size bytes (not zeroed), or none when no memory is left.
LargeBlock allocateLargeBlock(std::size_t size);

}  // namespace platform
