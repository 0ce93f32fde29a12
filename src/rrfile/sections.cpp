// The modules behind the four data types, in data-type order.
#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

const std::array<SectionCodec, kDataTypes> kSectionCodecs = {{
    {firstFigureCount, loadFirstFigures, saveFirstFigures},
    {pieceCount, loadPieces, savePieces},
    {secondFigureCount, loadSecondFigures, saveSecondFigures},
    {trainCount, loadTrains, saveTrains, loadTrainsInPlace},
}};
