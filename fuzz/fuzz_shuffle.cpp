// libFuzzer target: scripted draws and an RR image; the shuffle must only
// permute the identities of eligible cars, and a run with the cars left in
// the loaded bytes must do exactly what a run with them decoded does.
#include <cstdio>
#include <cstdlib>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::byte> bytes{reinterpret_cast<const std::byte*>(data), size};
  std::string broken = fixture::checkShuffleIsAPermutation(bytes);
  if (broken.empty()) broken = fixture::checkCarStoragesAgree(bytes);
  if (!broken.empty()) {
    std::fprintf(stderr, "fuzz_shuffle: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
