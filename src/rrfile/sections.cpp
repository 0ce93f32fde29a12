// The modules behind the four data types, in data-type order.
#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

const std::array<SectionCodec, kDataTypes> kSectionCodecs = {{
    {kStoredFigureMinimum, firstFigureCount, loadFirstFigures, saveFirstFigures},
    {kStoredPieceMinimum, pieceCount, loadPieces, savePieces},
    {kStoredFigureMinimum, secondFigureCount, loadSecondFigures, saveSecondFigures},
    {kStoredTrainMinimum, trainCount, loadTrains, saveTrains, loadTrainsInPlace},
}};
