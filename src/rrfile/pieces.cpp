/*
 * Keeps the one piece list and the one globals block that loading fills and saving writes, both
 * driven by the same field tables. A load builds a separate list and swaps it in at the end, so a
 * failed allocation leaves the current one untouched.
 */
#include "rrfile/pieces.h"

#include <new>

#include "rrfile/record_list.h"

namespace {

constexpr std::int16_t kPieceListSlots = 5;

ArrayHandle pieceList = kNoArray;
GlobalsBlock globals{};

// Reads one piece into a zeroed record; false when its extension could not
// be allocated. A piece cut short by the end of the data is not kept.
bool readPiece(ByteReader& in, Piece& piece) {
  // Zeroing makes the extension pointer null, so releasing a piece whose read failed midway finds
  // a definite value.
  piece = Piece{};
  return readRecord(in, piece, kPieceFields);
}

void releasePiece(Piece& piece) { releaseRecord(piece, kPieceFields); }

void freePieceList(ArrayHandle list) {
  for (std::int16_t i = 0; i < arrayCount(list); ++i) releasePiece(*arrayAt<Piece>(list, i));
  arrayFree(list);
}

}  // namespace

bool CopiesPieceValues::loaded(Piece& piece) {
  // Needs the piece's own points and its extension already read.
  PieceExtension& extension = *piece.extension;
  extension.copyOfPointB = piece.pointB;
  extension.copyOfPointA = piece.pointA;
  // The difference wraps to 16 bits before halving: 40000 becomes -25536, then -12768. Halving
  // rounds toward zero, so -5 gives -2.
  const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(extension.pointE.x - extension.pointD.x));
  extension.halfDeltaX = static_cast<std::int16_t>(delta / 2);
  return true;
}

void createPieceList() {
  pieceList = arrayCreateOf<Piece>(kPieceListSlots);
  createSecondFigureList();
}

std::int16_t pieceCount() { return arrayCount(pieceList); }

Piece* pieceAt(std::int16_t index) { return index == -1 ? nullptr : arrayAt<Piece>(pieceList, index); }

GlobalsBlock& globalsBlock() { return globals; }

bool loadPieces(ByteReader& in, std::int16_t count) {
  ArrayHandle fresh = kNoArray;
  if (!readNewList<Piece>(in, count, fresh, readPiece, releasePiece)) return false;
  // When the data ended among the pieces, the old globals stay, yet the pieces read so far still
  // replace the list.
  if (!in.metEnd()) {
    readRecord(in, globals, kGlobalsFields);
    in.nameRecord(".globals");
  }
  freePieceList(pieceList);
  pieceList = fresh;
  return true;
}

void savePieces(ByteWriter& out) {
  for (std::int16_t i = 0; i < pieceCount(); ++i) writeRecord(out, *pieceAt(i), kPieceFields);
  writeRecord(out, globals, kGlobalsFields);
}

void releasePieceList() {
  freePieceList(pieceList);
  pieceList = kNoArray;
}
