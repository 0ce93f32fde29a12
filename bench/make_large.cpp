// Writes the large benchmark file: make_large PATH [TRAINS [CARS_PER_TRAIN]]
#include <cstdio>
#include <exception>
#include <string>

#include "files.h"
#include "samples.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: make_large PATH [TRAINS [CARS_PER_TRAIN]]\n");
    return 2;
  }
  try {
    const int trains = argc > 2 ? std::stoi(argv[2]) : 2000;
    const int cars = argc > 3 ? std::stoi(argv[3]) : 1000;
    const auto bytes = fixture::writeRr(fixture::largeSpec(trains, cars));
    fixture::writeBytes(argv[1], bytes);
    std::printf("%s: %zu bytes, %d trains of %d cars\n", argv[1], bytes.size(), trains, cars);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_large: %s\n", error.what());
    return 1;
  }
  return 0;
}
