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

// An array of count elements left uninitialised, as
// std::make_unique_for_overwrite gives; the WebAssembly build's C++ library
// has none, and gets the same from new. Throws std::bad_alloc.
template <typename T>
std::unique_ptr<T[]> uninitializedArray(std::size_t count) {
#if defined(__cpp_lib_smart_ptr_for_overwrite)
  return std::make_unique_for_overwrite<T[]>(count);
#else
  return std::unique_ptr<T[]>(new T[count]);
#endif
}

}  // namespace platform
