// Writes a realistic layout of hundreds of figures and labels for the
// browser tests: make_layout PATH
#include <cstdio>
#include <exception>

#include "files.h"
#include "samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_layout PATH\n");
    return 2;
  }
  try {
    fixture::writeBytes(argv[1], fixture::writeRr(fixture::realisticSpec()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_layout: %s\n", error.what());
    return 1;
  }
  return 0;
}
