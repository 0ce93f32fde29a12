/*
 * Creates and frees the piece, figure and train lists together, and clears the container and
 * globals for a fresh load.
 */
#include "rrfile/lists.h"

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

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

void resetLoadedState() {
  releaseLists();
  resetRrContainer();
  globalsBlock() = GlobalsBlock{};
}
