// A small, independent writer of RR files for tests and the bundled sample.
//
// An RrSpec describes a file field by field as it is stored, including what
// the tool normalises (reserved bytes, stale offsets, odd flag values), so a
// test can build any input. savedForm() describes the file the tool
// is expected to write back for that input when no car moves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct XY {
  std::int16_t x = 0;
  std::int16_t y = 0;
  bool operator==(const XY&) const = default;
};

struct CarSpec {
  std::uint8_t kind = 3;
  std::uint8_t idByte1 = 0;
  std::uint8_t idByte2 = 0;
  std::uint16_t keptWord1 = 0;
  std::uint16_t keptWord2 = 0;
  std::uint8_t keptByte = 0;
  std::uint8_t idByte3 = 0;
  std::uint16_t idWord1 = 0;
  std::uint16_t idWord2 = 0;
  std::uint16_t keptWord3 = 0;
  std::string name{};
  bool operator==(const CarSpec&) const = default;
};

struct TrainSpec {
  std::optional<std::int16_t> storedCount{};  // written instead of cars.size()
  std::uint16_t storedWord1 = 0;
  std::uint8_t storedByte = 0;
  std::uint16_t storedWord2 = 0;
  std::vector<CarSpec> cars{};
  bool operator==(const TrainSpec&) const = default;
};

struct FigureSpec {
  std::uint8_t kind = 0;
  std::uint8_t attribute1 = 0;
  std::uint8_t attribute2 = 0;
  std::uint8_t attribute3 = 0;
  std::uint16_t attributeWord = 0;
  std::array<std::int16_t, 4> bounds{};
  std::array<std::uint8_t, 4> reserved{};
  // kinds 2 and 6
  std::optional<std::int16_t> pointCount{};  // written instead of points.size()
  std::vector<XY> points{};
  // kind 4
  std::array<std::uint8_t, 2> textBytes12{};
  std::uint16_t textWord1 = 0;
  std::uint16_t textWord2 = 0;
  std::array<std::uint8_t, 3> textBytes345{};
  std::array<std::uint8_t, 2> payloadReserved{};  // kinds 4 and 7
  std::string text{};
  // kind 7
  std::uint16_t pairWord1 = 0;
  std::uint16_t pairWord2 = 0;
  std::uint16_t pairWord3 = 0;
  std::string text1{};
  std::string text2{};
  bool operator==(const FigureSpec&) const = default;
};

struct PieceSpec {
  std::uint8_t kind = 0;
  XY pointA{};
  XY pointB{};
  std::array<std::uint16_t, 3> wordsA{};
  std::array<std::uint16_t, 3> wordsB{};
  std::uint8_t flag = 0;
  std::array<std::uint8_t, 2> reservedAfterFlag{};
  std::array<std::uint8_t, 2> reservedAtEnd{};
  // kind 1 only
  XY pointC{};
  XY extraPointA{};
  XY extraPointB{};
  XY pointD{};
  XY pointE{};
  std::uint16_t extraWordA = 0;
  std::uint16_t extraWordB = 0;
  std::uint8_t byteValue = 0;
  bool operator==(const PieceSpec&) const = default;
};

struct GlobalsSpec {
  std::array<std::uint16_t, 5> words1to5{};
  std::array<std::uint8_t, 8> bytes6{};
  std::array<std::uint16_t, 8> words7to14{};
  bool operator==(const GlobalsSpec&) const = default;
};

struct RrSpec {
  std::array<std::uint8_t, 5> magic{'K', 'R', 'L', 'V', 0};
  std::uint8_t reserved5 = 0;
  std::int16_t version = 100;
  bool measureOffsets = false;  // false: write `offsets` as given
  std::array<std::int32_t, 4> offsets{};
  std::array<std::optional<std::int16_t>, 4> counts{};  // written instead of the list sizes
  std::array<std::uint8_t, 12> reservedTail{};
  std::array<std::uint16_t, 11> trailer{};
  std::vector<FigureSpec> firstFigures{};
  std::vector<PieceSpec> pieces{};
  GlobalsSpec globals{};
  bool writeGlobals = false;  // with no pieces: write the block anyway (for a negative count)
  std::vector<FigureSpec> secondFigures{};
  std::vector<TrainSpec> trains{};
  bool operator==(const RrSpec&) const = default;
};

std::vector<std::byte> writeRr(const RrSpec& spec);

// The file the tool writes for spec when no car moves: version 101, offsets
// measured, reserved bytes zero, a kind-4 figure's attribute3 zero, a piece
// flag of 0 or 4, strings cut at a zero character, a negative train count
// saved as 0, a negative section count saved as an empty section, and a file
// without trains saved with one empty train.
RrSpec savedForm(RrSpec spec);

// Offsets at which each section begins in writeRr(spec), and where the
// trailer begins.
struct Layout {
  std::array<std::size_t, 4> sectionAt{};
  std::size_t trailerAt = 0;
};
Layout layoutOf(const RrSpec& spec);

}  // namespace fixture
