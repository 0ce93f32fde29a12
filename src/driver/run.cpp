#include "driver/run.h"

#include <cstdio>
#include <string>

#include "driver/shuffle.h"
#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

namespace {

// Upper-cases a to z only; every other byte stays as it is.
std::string upperCased(const char* text) {
  std::string name(text);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace

void createLists() {
  createPieceList();
  createFirstFigureList();
  createTrainList();
}

void releaseLists() {
  releasePieceList();
  releaseFigureLists();
  releaseTrainList();
}

int runCarshufl(std::span<char* const> args) {
  if (args.size() < 2) {
    std::printf("\nUsage:    CARSHUFL <filename>\n\n");
    return 1;
  }
  const std::string name = upperCased(args[1]);
  createLists();
  if (!loadRrFile(name)) {
    std::printf("Cannot open input file %s\n", name.c_str());
    return 1;
  }
  std::printf("Randomizing %s\n", name.c_str());
  shuffleCars();
  return saveRrFile(name) ? 0 : 1;
}
