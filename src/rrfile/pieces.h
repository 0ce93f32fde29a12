// Pieces and the globals block: data type 1 of the RR file.
//
// The piece list is a registry array of Piece records; a piece of kind 1 owns
// a PieceExtension (new/delete). On disk a piece is 26 bytes, or 51 with its
// extension (kPieceFields), and wherever a record has a B and an A
// counterpart the B one is stored first. The section ends with the 34-byte globals block, so the block
// is stored only when there are pieces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "registry/registry.h"
#include "rrfile/codec.h"
#include "rrfile/fields.h"
#include "rrfile/figures.h"

struct PieceExtension {
  Point copyOfPointA;  // in memory only: the piece's pointA
  Point extraPointA;
  std::uint16_t extraWordA;
  Point copyOfPointB;  // in memory only: the piece's pointB
  Point extraPointB;
  std::uint16_t extraWordB;
  Point pointC;
  std::int16_t halfDeltaX;  // in memory only: (pointE.x - pointD.x) / 2
  Point pointD;
  Point pointE;
  std::uint16_t byteValue;
};

inline constexpr std::uint16_t kPieceFlagBit = 4;  // the only bit of flags that is stored

struct Piece {
  std::int16_t kind;  // 1: the piece has an extension
  Point pointA;
  std::array<std::uint16_t, 3> wordsA;
  Point pointB;
  std::array<std::uint16_t, 3> wordsB;
  // owned; set exactly when kind is 1
  union {
    PieceExtension* extension;
    std::uint64_t extensionRoom;  // 8 bytes on every system (registry/registry.h)
  };
  std::uint16_t flags;
};
static_assert(RegistryRecord<Piece>);
static_assert(sizeof(Piece) == 40);  // on every system

struct GlobalsBlock {
  std::uint16_t word1;
  std::uint16_t word2;
  std::uint16_t word3;
  std::uint16_t word4;
  std::uint16_t word5;
  std::array<std::byte, 8> bytes6;  // carried as raw bytes
  std::uint16_t word7;
  std::uint16_t word8;
  std::uint16_t word9;
  std::uint16_t word10;
  std::uint16_t word11;
  std::uint16_t word12;
  std::uint16_t word13;
  std::uint16_t word14;
};

inline constexpr auto kPieceExtensionFields = std::tuple{
    point<&PieceExtension::pointC>("pointC"),
    point<&PieceExtension::extraPointB>("extraPointB"),
    point<&PieceExtension::extraPointA>("extraPointA"),
    point<&PieceExtension::pointD>("pointD"),
    point<&PieceExtension::pointE>("pointE"),
    word<&PieceExtension::extraWordB>("extraWordB"),
    word<&PieceExtension::extraWordA>("extraWordA"),
    byteField<&PieceExtension::byteValue>("byteValue"),
};

// What the load derives for an extension: the piece's points copied, and
// halfDeltaX.
struct CopiesPieceValues {
  static bool loaded(Piece& piece);
};

inline constexpr std::int16_t kExtendedPiece = 1;  // the kind of piece that has an extension

// A piece on disk: its words B and A stored in turn, then for a kind-1
// piece its extension, then two more reserved bytes.
inline constexpr auto kPieceFields = std::tuple{
    byteField<&Piece::kind>("kind"),
    point<&Piece::pointB>("pointB"),
    point<&Piece::pointA>("pointA"),
    interleaved(wordArray<3, &Piece::wordsB>("wordsB"), wordArray<3, &Piece::wordsA>("wordsA")),
    flagBit<kPieceFlagBit, &Piece::flags>("flag"),
    reserved<2>(),
    switchOn<&Piece::kind>("kind", on<OneOf<kExtendedPiece>, CopiesPieceValues>(
                                       owned<PieceExtension, &Piece::extension>(kPieceExtensionFields))),
    reserved<2>(),
};

inline constexpr auto kGlobalsFields = std::tuple{
    word<&GlobalsBlock::word1>("word1"),
    word<&GlobalsBlock::word2>("word2"),
    word<&GlobalsBlock::word3>("word3"),
    word<&GlobalsBlock::word4>("word4"),
    word<&GlobalsBlock::word5>("word5"),
    rawBytes<8, &GlobalsBlock::bytes6>("bytes6"),
    word<&GlobalsBlock::word7>("word7"),
    word<&GlobalsBlock::word8>("word8"),
    word<&GlobalsBlock::word9>("word9"),
    word<&GlobalsBlock::word10>("word10"),
    word<&GlobalsBlock::word11>("word11"),
    word<&GlobalsBlock::word12>("word12"),
    word<&GlobalsBlock::word13>("word13"),
    word<&GlobalsBlock::word14>("word14"),
};

inline constexpr std::size_t kStoredPieceMinimum = leastSize(kPieceFields);
static_assert(kStoredPieceMinimum == 26 && fixedSize(kPieceExtensionFields) == 25 && fixedSize(kGlobalsFields) == 34);

// Creates the empty piece list (5 slots), then the second figure list.
void createPieceList();

std::int16_t pieceCount();
Piece* pieceAt(std::int16_t index);  // none for -1
GlobalsBlock& globalsBlock();

// The data type 1 loader: count pieces, then the globals block (also for a
// negative count, which leaves the list empty). The new list replaces the old
// one only after the whole section is read. False when the list or an
// extension cannot be created; the old list and the globals then stay.
bool loadPieces(ByteReader& in, std::int16_t count);

// The data type 1 writer: every piece, then the globals block.
void savePieces(ByteWriter& out);

// Frees every piece's extension, then the list itself.
void releasePieceList();
