/*
 * Holds the current piece list and the globals block, and converts both to and from their stored
 * form. A load fills a separate list through readNewList and only then frees the old one and takes
 * its place, while a save walks the current list. Each extension belongs to its piece and is freed
 * with it.
 */
#include "rrfile/pieces.h"

#include <new>

#include "rrfile/record_list.h"

namespace {

constexpr std::int16_t kPieceListSlots = 5;
constexpr std::int16_t kExtendedKind = 1;

ArrayHandle pieceList = kNoArray;
GlobalsBlock globals{};

// Reads one piece into a zeroed record; false when its extension could not
// be allocated. A piece cut short by the end of the data is left zeroed.
bool readPiece(ByteReader& in, Piece& piece) {
  piece = Piece{};
  readRecord(in, piece, kPieceFields);
  // True only means no allocation failed; readNewList checks metEnd itself and drops the cut-off
  // piece.
  if (in.metEnd()) return true;
  if (piece.kind == kExtendedKind) {
    piece.extension = new (std::nothrow) PieceExtension{};
    if (piece.extension == nullptr) return false;
    PieceExtension& extension = *piece.extension;
    readRecord(in, extension, kPieceExtensionFields);
    extension.copyOfPointB = piece.pointB;
    extension.copyOfPointA = piece.pointA;
    // The difference wraps to 16 bits before it is halved: 60000 becomes -5536, so halfDeltaX is
    // -2768. Halving rounds toward zero, so -5 gives -2.
    const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(extension.pointE.x - extension.pointD.x));
    extension.halfDeltaX = static_cast<std::int16_t>(delta / 2);
  }
  readRecord(in, piece, kPieceEndFields);
  return true;
}

void writePiece(ByteWriter& out, const Piece& piece) {
  writeRecord(out, piece, kPieceFields);
  if (piece.kind == kExtendedKind && piece.extension != nullptr) {
    writeRecord(out, *piece.extension, kPieceExtensionFields);
  }
  writeRecord(out, piece, kPieceEndFields);
}

void releasePiece(Piece& piece) {
  if (piece.kind == kExtendedKind) delete piece.extension;
  piece.extension = nullptr;
}

void freePieceList(ArrayHandle list) {
  // Extensions go first, because the array holds the only pointers to them.
  for (std::int16_t i = 0; i < arrayCount(list); ++i) releasePiece(*arrayAt<Piece>(list, i));
  arrayFree(list);
}

}  // namespace

void createPieceList() {
  pieceList = arrayCreateOf<Piece>(kPieceListSlots);
  createSecondFigureList();
}

std::int16_t pieceCount() { return arrayCount(pieceList); }

Piece* pieceAt(std::int16_t index) { return index == -1 ? nullptr : arrayAt<Piece>(pieceList, index); }

GlobalsBlock& globalsBlock() { return globals; }

bool loadPieces(ByteReader& in, std::int16_t count) {
  ArrayHandle fresh = kNoArray;
  if (!readNewList<Piece>(in, count, kStoredPieceMinimum, fresh, readPiece, releasePiece)) return false;
  // Success without a list means the data cannot hold count pieces, so the old list and globals
  // stay.
  if (fresh == kNoArray) return true;
  if (!in.metEnd()) readRecord(in, globals, kGlobalsFields);
  freePieceList(pieceList);
  pieceList = fresh;
  return true;
}

void savePieces(ByteWriter& out) {
  for (std::int16_t i = 0; i < pieceCount(); ++i) writePiece(out, *pieceAt(i));
  writeRecord(out, globals, kGlobalsFields);
}

void releasePieceList() {
  freePieceList(pieceList);
  pieceList = kNoArray;
}
