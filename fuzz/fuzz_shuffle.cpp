// libFuzzer target: scripted draws and an RR image; the shuffle must only
// permute the identities of eligible cars.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fixture::checkShuffleIsAPermutation({reinterpret_cast<const std::byte*>(data), size});
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_shuffle: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
