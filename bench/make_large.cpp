// Writes the large benchmark file: make_large PATH [TRAINS [CARS_PER_TRAIN]]
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "samples.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_large PATH [TRAINS [CARS_PER_TRAIN]]\n");
    return 2;
  }
  const int trains = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int cars = argc > 3 ? std::atoi(argv[3]) : 1000;
  const auto bytes = fixture::writeRr(fixture::largeSpec(trains, cars));
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_large: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes, %d trains of %d cars\n", argv[1], bytes.size(), trains, cars);
  return 0;
}
