#include "platform/memory.h"

#include <windows.h>

#include <new>

namespace platform {
namespace {

// Below this a plain allocation is as good.
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;

}  // namespace

void LargeBlockRelease::operator()(std::byte* block) const {
  if (size >= kMappedFrom) {
    ::VirtualFree(block, 0, MEM_RELEASE);
  } else {
    delete[] block;
  }
}

LargeBlock allocateLargeBlock(std::size_t size) {
  if (size < kMappedFrom) return LargeBlock(new (std::nothrow) std::byte[size], LargeBlockRelease{size});
  // Whole pages straight from the system, returned to it when freed.
  void* block = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  return LargeBlock(static_cast<std::byte*>(block), LargeBlockRelease{size});
}

}  // namespace platform
