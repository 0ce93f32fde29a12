// libFuzzer target: arbitrary bytes loaded from memory with the cars decoded
// and left in place; every view of rrdump must be the same for both.
#include <cstdio>
#include <cstdlib>

#include "dump_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = fixture::checkDumpStoragesAgree({reinterpret_cast<const std::byte*>(data), size});
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_dump: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
