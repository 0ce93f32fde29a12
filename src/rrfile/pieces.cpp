#include "rrfile/pieces.h"

#include <new>

namespace {

constexpr std::int16_t kPieceListSlots = 5;
constexpr std::int16_t kExtendedKind = 1;

ArrayHandle pieceList = kNoArray;
GlobalsBlock globals{};

void readPoint(ByteReader& in, Point& point) {
  in.read(point.x);
  in.read(point.y);
}

void writePoint(ByteWriter& out, const Point& point) {
  out.write(point.x);
  out.write(point.y);
}

void readExtension(ByteReader& in, const Piece& piece, PieceExtension& extension) {
  readPoint(in, extension.pointC);
  readPoint(in, extension.extraPointB);
  readPoint(in, extension.extraPointA);
  readPoint(in, extension.pointD);
  readPoint(in, extension.pointE);
  in.read(extension.extraWordB);
  in.read(extension.extraWordA);
  in.readByteField(extension.byteValue);
  copyPoint(piece.pointB, extension.copyOfPointB);
  copyPoint(piece.pointA, extension.copyOfPointA);
  const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(extension.pointE.x - extension.pointD.x));
  extension.halfDeltaX = static_cast<std::int16_t>(delta / 2);
}

// Reads one piece into a zeroed record; false when its extension could not
// be allocated.
bool readPiece(ByteReader& in, Piece& piece) {
  piece = Piece{};
  in.readByteField(piece.kind);
  readPoint(in, piece.pointB);
  readPoint(in, piece.pointA);
  for (std::size_t i = 0; i < 3; ++i) {
    in.read(piece.wordsB[i]);
    in.read(piece.wordsA[i]);
  }
  std::uint16_t flag = 0;
  in.readByteField(flag);
  piece.flags = flag != 0 ? kPieceFlagBit : std::uint16_t{0};
  in.skip(2);
  if (piece.kind == kExtendedKind) {
    piece.extension = new (std::nothrow) PieceExtension{};
    if (piece.extension == nullptr) return false;
    readExtension(in, piece, *piece.extension);
  }
  in.skip(2);
  return true;
}

void writePiece(ByteWriter& out, const Piece& piece) {
  out.writeByteField(piece.kind);
  writePoint(out, piece.pointB);
  writePoint(out, piece.pointA);
  for (std::size_t i = 0; i < 3; ++i) {
    out.write(piece.wordsB[i]);
    out.write(piece.wordsA[i]);
  }
  out.writeByteField(static_cast<std::uint16_t>(piece.flags & kPieceFlagBit));
  out.writeZeros(2);
  if (piece.kind == kExtendedKind && piece.extension != nullptr) {
    const PieceExtension& extension = *piece.extension;
    writePoint(out, extension.pointC);
    writePoint(out, extension.extraPointB);
    writePoint(out, extension.extraPointA);
    writePoint(out, extension.pointD);
    writePoint(out, extension.pointE);
    out.write(extension.extraWordB);
    out.write(extension.extraWordA);
    out.writeByteField(extension.byteValue);
  }
  out.writeZeros(2);
}

void releasePiece(Piece& piece) {
  if (piece.kind == kExtendedKind) delete piece.extension;
  piece.extension = nullptr;
}

void freePieceList(ArrayHandle list) {
  for (std::int16_t i = 0; i < arrayCount(list); ++i) releasePiece(*arrayAt<Piece>(list, i));
  arrayFree(list);
}

void readGlobalsBlock(ByteReader& in) {
  for (std::uint16_t* word : {&globals.word1, &globals.word2, &globals.word3, &globals.word4, &globals.word5}) {
    in.read(*word);
  }
  in.readBytes(globals.bytes6);
  for (std::uint16_t* word : {&globals.word7, &globals.word8, &globals.word9, &globals.word10, &globals.word11,
                              &globals.word12, &globals.word13, &globals.word14}) {
    in.read(*word);
  }
}

void writeGlobalsBlock(ByteWriter& out) {
  for (const std::uint16_t word : {globals.word1, globals.word2, globals.word3, globals.word4, globals.word5}) {
    out.write(word);
  }
  out.writeBytes(globals.bytes6);
  for (const std::uint16_t word : {globals.word7, globals.word8, globals.word9, globals.word10, globals.word11,
                                   globals.word12, globals.word13, globals.word14}) {
    out.write(word);
  }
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
  if (count > 0 && !in.require(static_cast<std::size_t>(count) * kStoredPieceMinimum)) return true;
  const ArrayHandle fresh = arrayCreateOf<Piece>(count);
  if (fresh == kNoArray) return false;
  for (std::int16_t i = 0; i < count && !in.metEnd(); ++i) {
    Piece piece{};
    if (!readPiece(in, piece) || arrayAppendOf(fresh, piece) < 0) {
      releasePiece(piece);
      freePieceList(fresh);
      return false;
    }
  }
  if (!in.metEnd()) readGlobalsBlock(in);
  freePieceList(pieceList);
  pieceList = fresh;
  return true;
}

void savePieces(ByteWriter& out) {
  for (std::int16_t i = 0; i < pieceCount(); ++i) writePiece(out, *pieceAt(i));
  writeGlobalsBlock(out);
}

void releasePieceList() {
  freePieceList(pieceList);
  pieceList = kNoArray;
}
