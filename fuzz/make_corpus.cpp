// Writes the seed corpora of the fuzz targets: make_corpus DIR
// (into DIR/load_save and DIR/shuffle).
#include <cstdio>
#include <exception>
#include <filesystem>

#include "files.h"

#include "fuzz_checks.h"

namespace {

// Missing parent directories are created and an existing one is accepted. Files are numbered from
// seed-0 in list order, and files from an earlier, longer list are not removed.
void writeAll(const std::filesystem::path& dir, const std::vector<std::vector<std::byte>>& seeds) {
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const auto& seed : seeds) fixture::writeBytes(dir / ("seed-" + std::to_string(n++)), seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // A failure in the second corpus leaves the files of the first in place.
  try {
    writeAll(dir / "load_save", fixture::loadSaveSeeds());
    writeAll(dir / "shuffle", fixture::shuffleSeeds());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_corpus: %s\n", error.what());
    return 1;
  }
  return 0;
}
