// Writes the bundled sample RR file: make_sample PATH
#include <cstdio>
#include <exception>

#include "files.h"
#include "samples.h"

// Builds the sample's bytes and writes them to PATH, exiting with 0 on success, 1 on an exception
// and 2 on wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample PATH\n");
    return 2;
  }
  try {
    fixture::writeBytes(argv[1], fixture::writeRr(fixture::sampleSpec()));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_sample: %s\n", error.what());
    return 1;
  }
  return 0;
}
