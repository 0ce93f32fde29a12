// libFuzzer target: arbitrary bytes loaded from memory; whatever loads must
// save to a fixed point and free cleanly.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fixture::checkLoadSaveFixedPoint({reinterpret_cast<const std::byte*>(data), size});
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_load_save: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
