// Writes the seed corpora of the fuzz targets: make_corpus DIR
// (into DIR/load_save and DIR/shuffle).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_checks.h"

namespace {

bool writeAll(const std::filesystem::path& dir, const std::vector<std::vector<std::byte>>& seeds) {
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const auto& seed : seeds) {
    std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  if (!writeAll(dir / "load_save", fixture::loadSaveSeeds()) || !writeAll(dir / "shuffle", fixture::shuffleSeeds())) {
    std::fprintf(stderr, "make_corpus: cannot write into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
