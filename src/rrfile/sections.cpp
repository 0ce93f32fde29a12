// The modules behind the four data types, in data-type order.
#include <algorithm>

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

const std::array<SectionCodec, kDataTypes> kSectionCodecs = {{
    {kStoredFigureMinimum, firstFigureCount, loadFirstFigures, saveFirstFigures, loadFirstFiguresInPlace},
    {kStoredPieceMinimum, pieceCount, loadPieces, savePieces},
    {kStoredFigureMinimum, secondFigureCount, loadSecondFigures, saveSecondFigures, loadSecondFiguresInPlace},
    {kStoredTrainMinimum, trainCount, loadTrains, saveTrains, loadTrainsInPlace},
}};

namespace {

// The most records of T a list holds: a count is a signed word, and the
// registry keeps no array of 64 KB.
template <typename T>
constexpr std::uint64_t most() {
  return std::min<std::uint64_t>(0x7FFF, 0xFFFF / sizeof(T));
}
constexpr std::uint64_t kLargestFigure = kStoredFigureMinimum + 2 + most<Point>() * sizeof(Point);
constexpr std::uint64_t kLargestPiece = mostSize(kPieceFields);
constexpr std::uint64_t kLargestTrain = mostSize(kTrainFields) + most<Car>() * mostSize(kCarFields);
// The header, each list at its most records of its largest kind, the trailer:
// 2 x 2,047 figures of 16,383 points, 1,638 pieces with their extension and
// the globals block, 8,191 trains of 2,047 cars with 255-byte names.
constexpr std::uint64_t kLargestRrFile = kHeaderSize + 2 * most<Figure>() * kLargestFigure +
                                         most<Piece>() * kLargestPiece + fixedSize(kGlobalsFields) +
                                         most<Train>() * kLargestTrain + 2 * kTrailerWords;
static_assert(sizeof(void*) != 8 || kLargestRrFile == 4'812'361'630);

}  // namespace

const platform::StreamLimits kRrStreamLimits{kLargestRrFile, kHeaderSize, canBeginRrFile};
