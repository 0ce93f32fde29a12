// Writes a large benchmark file:
//   make_large PATH [TRAINS [CARS_PER_TRAIN [SHAPE]]]
// SHAPE says which cars take part in a shuffle and how names are stored:
//   plain         cars of every kind, names as a save writes them (the default)
//   last-eligible only the last car of each train takes part
//   tenth-eligible only the last car of every tenth train takes part
//   zero-names    every name holds a zero byte, so every car is saved anew
//   point-heavy   the most points the format allows: 2,044 point lists of
//                 16,383 points in the first figure list, and 1,638 pieces
//                 (10 trains of 10 cars unless TRAINS and CARS_PER_TRAIN say)
// Many small trains are the plain shape with many trains of few cars.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files.h"
#include "samples.h"

namespace {

enum class Shape { plain, lastEligible, tenthEligible, zeroNames, pointHeavy };

bool shapeOf(std::string_view name, Shape& shape) {
  static constexpr std::pair<std::string_view, Shape> kShapes[] = {{"plain", Shape::plain},
                                                                   {"last-eligible", Shape::lastEligible},
                                                                   {"tenth-eligible", Shape::tenthEligible},
                                                                   {"zero-names", Shape::zeroNames},
                                                                   {"point-heavy", Shape::pointHeavy}};
  for (const auto& [known, value] : kShapes) {
    if (name == known) {
      shape = value;
      return true;
    }
  }
  return false;
}

// A count as the file stores it: a signed word, so 0 to 32767.
bool countOf(std::string_view text, int& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc{} && end == text.data() + text.size() && count >= 0 &&
         count <= std::numeric_limits<std::int16_t>::max();
}

// Kinds 0, 1 and 2 never take part in a shuffle.
void reshape(fixture::RrSpec& spec, Shape shape) {
  for (std::size_t t = 0; t < spec.trains.size(); ++t) {
    auto& cars = spec.trains[t].cars;
    for (std::size_t i = 0; i < cars.size(); ++i) {
      auto& car = cars[i];
      switch (shape) {
        case Shape::plain:
        case Shape::pointHeavy:
          break;
        case Shape::lastEligible:
        case Shape::tenthEligible: {
          const bool takesPart = i + 1 == cars.size() && (shape == Shape::lastEligible || t % 10 == 0);
          car.kind = static_cast<std::uint8_t>(takesPart ? 3 + car.kind % 8 : car.kind % 3);
          break;
        }
        case Shape::zeroNames:
          car.name.insert(car.name.size() / 2, 1, '\0');
          break;
      }
    }
  }
}

// The most of each the file and the registry allow. A point list holds at
// most 16,383 points (its block stays below 64 KB) and takes two registry
// arrays (the points and their mapped copy); a train with cars takes one. The
// table holds at most 4,095 arrays, of which a load needs four besides: the
// lists and the one it builds while it replaces a list. So 10 trains with
// cars leave room for 2,040 point lists, and 3 or fewer for 2,044, which a
// full first figure list (2,047 records of 32 bytes) does not limit further.
// 1,638 pieces fill the piece list's block.
constexpr int kTableLimit = 4095;
constexpr int kLoadArrays = 4;
constexpr int kHeavyFiguresMost = 2044;
constexpr int kHeavyPoints = 16383;
constexpr int kHeavyPieces = 1638;

int heavyFigures(const fixture::RrSpec& spec) {
  int trainsWithCars = 0;
  for (const auto& train : spec.trains) trainsWithCars += train.cars.empty() ? 0 : 1;
  return std::clamp((kTableLimit - kLoadArrays - trainsWithCars) / 2, 0, kHeavyFiguresMost);
}

// A spiral of kHeavyPoints points around (cx, cy) growing to a radius of 500,
// with a little noise: the unit circle comes from Minsky's integer rotation,
// so every machine writes the same bytes.
fixture::FigureSpec spiralFigure(int f) {
  const int cx = -31500 + (f % 64) * 1000;
  const int cy = -31000 + (f / 64) * 2000;
  constexpr int kUnit = 1 << 14;
  fixture::FigureSpec figure{.kind = 2,
                             .attribute1 = static_cast<std::uint8_t>(f % 256),
                             .attributeWord = static_cast<std::uint16_t>(f),
                             .bounds = {static_cast<std::int16_t>(cx - 520), static_cast<std::int16_t>(cy - 520),
                                        static_cast<std::int16_t>(cx + 520), static_cast<std::int16_t>(cy + 520)}};
  figure.points.reserve(kHeavyPoints);
  std::minstd_rand noise(static_cast<std::minstd_rand::result_type>(f + 1));
  int x = kUnit;
  int y = 0;
  for (int p = 0; p < kHeavyPoints; ++p) {
    const int radius = 20 + p * 480 / kHeavyPoints;
    const auto jitter = [&noise] { return static_cast<int>(noise() % 5) - 2; };
    figure.points.push_back({static_cast<std::int16_t>(cx + x * radius / kUnit + jitter()),
                             static_cast<std::int16_t>(cy + y * radius / kUnit + jitter())});
    x -= y / 64;
    y += x / 64;
  }
  return figure;
}

// The first figure list as many long point lists as a load can hold beside
// the trains, the piece list full, every third
// piece with an extension.
void makePointHeavy(fixture::RrSpec& spec) {
  spec.firstFigures.clear();
  const int figures = heavyFigures(spec);
  spec.firstFigures.reserve(static_cast<std::size_t>(figures));
  for (int f = 0; f < figures; ++f) spec.firstFigures.push_back(spiralFigure(f));
  const auto extended = [&spec] {
    for (const auto& piece : spec.pieces) {
      if (piece.kind == 1) return piece;
    }
    return fixture::PieceSpec{.kind = 1};
  }();
  const fixture::PieceSpec plain{.kind = 3, .wordsA = {1, 2, 3}, .wordsB = {4, 5, 6}, .flag = 4};
  spec.pieces.clear();
  for (int p = 0; p < kHeavyPieces; ++p) {
    fixture::PieceSpec piece = p % 3 == 0 ? extended : plain;
    const auto at = static_cast<std::int16_t>(p * 20 - 16000);
    piece.pointA = {at, static_cast<std::int16_t>(-at)};
    piece.pointB = {static_cast<std::int16_t>(at + 10), static_cast<std::int16_t>(5 - at)};
    spec.pieces.push_back(piece);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: make_large PATH [TRAINS [CARS_PER_TRAIN]] [SHAPE]\n");
    return 2;
  }
  // After PATH the counts in their order; a word that is not a number names
  // the shape, so that a shape's own default counts need not be typed.
  std::vector<std::string_view> counts;
  std::string_view shapeName = "plain";
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool word = !arg.empty() && arg.find_first_of("+-0123456789") != 0;
    if (word && shapeName == "plain") {
      shapeName = arg;
    } else {
      counts.push_back(arg);
    }
  }
  Shape shape = Shape::plain;
  if (!shapeOf(shapeName, shape)) {
    std::fprintf(stderr,
                 "make_large: %.*s: no such shape (plain, last-eligible, tenth-eligible, zero-names, point-heavy)\n",
                 static_cast<int>(shapeName.size()), shapeName.data());
    return 2;
  }
  int trains = shape == Shape::pointHeavy ? 10 : 2000;
  int cars = shape == Shape::pointHeavy ? 10 : 1000;
  if (counts.size() > 2) {
    std::fprintf(stderr, "usage: make_large PATH [TRAINS [CARS_PER_TRAIN]] [SHAPE]\n");
    return 2;
  }
  if (!counts.empty() && !countOf(counts[0], trains)) {
    std::fprintf(stderr, "make_large: %s trains: a file holds 0 to 32767 trains\n", std::string(counts[0]).c_str());
    return 2;
  }
  if (counts.size() > 1 && !countOf(counts[1], cars)) {
    std::fprintf(stderr, "make_large: %s cars per train: a train holds 0 to 32767 cars\n",
                 std::string(counts[1]).c_str());
    return 2;
  }
  try {
    fixture::RrSpec spec = fixture::largeSpec(trains, cars);
    if (shape == Shape::pointHeavy) makePointHeavy(spec);
    reshape(spec, shape);
    const auto bytes = fixture::writeRr(spec);
    fixture::writeBytes(argv[1], bytes);
    std::printf("%s: %zu bytes, %d trains of %d cars\n", argv[1], bytes.size(), trains, cars);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_large: %s\n", error.what());
    return 1;
  }
  return 0;
}
