#include "platform/memory.h"

#include <sys/mman.h>

#include <new>

#include "platform/posix/linux_calls.h"

namespace platform {
namespace {

// Below this a plain allocation is as good.
constexpr std::size_t kMappedFrom = std::size_t{2} << 20;

}  // namespace

void LargeBlockRelease::operator()(std::byte* block) const {
  if (size >= kMappedFrom) {
    ::munmap(block, size);
  } else {
    delete[] block;
  }
}

LargeBlock allocateLargeBlock(std::size_t size) {
  if (size < kMappedFrom) return LargeBlock(new (std::nothrow) std::byte[size], LargeBlockRelease{size});
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return LargeBlock(nullptr, LargeBlockRelease{size});
#if CARSHUFL_LINUX_CALLS
  ::madvise(block, size, MADV_HUGEPAGE);  // a hint: without huge pages the block works the same
#endif
  return LargeBlock(static_cast<std::byte*>(block), LargeBlockRelease{size});
}

}  // namespace platform
