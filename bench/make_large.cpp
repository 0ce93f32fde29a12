// Writes a large benchmark file:
//   make_large PATH [TRAINS [CARS_PER_TRAIN [SHAPE]]]
// SHAPE says which cars take part in a shuffle and how names are stored:
//   plain         cars of every kind, names as a save writes them (the default)
//   last-eligible only the last car of each train takes part
//   tenth-eligible only the last car of every tenth train takes part
//   zero-names    every name holds a zero byte, so every car is saved anew
// Many small trains are the plain shape with many trains of few cars.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "files.h"
#include "samples.h"

namespace {

enum class Shape { plain, lastEligible, tenthEligible, zeroNames };

bool shapeOf(std::string_view name, Shape& shape) {
  static constexpr std::pair<std::string_view, Shape> kShapes[] = {{"plain", Shape::plain},
                                                                   {"last-eligible", Shape::lastEligible},
                                                                   {"tenth-eligible", Shape::tenthEligible},
                                                                   {"zero-names", Shape::zeroNames}};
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr,
                 "usage: make_large PATH [TRAINS [CARS_PER_TRAIN [plain|last-eligible|tenth-eligible|zero-names]]]\n");
    return 2;
  }
  int trains = 2000;
  int cars = 1000;
  Shape shape = Shape::plain;
  if (argc > 2 && !countOf(argv[2], trains)) {
    std::fprintf(stderr, "make_large: %s trains: a file holds 0 to 32767 trains\n", argv[2]);
    return 2;
  }
  if (argc > 3 && !countOf(argv[3], cars)) {
    std::fprintf(stderr, "make_large: %s cars per train: a train holds 0 to 32767 cars\n", argv[3]);
    return 2;
  }
  if (argc > 4 && !shapeOf(argv[4], shape)) {
    std::fprintf(stderr, "make_large: %s: no such shape (plain, last-eligible, tenth-eligible, zero-names)\n",
                 argv[4]);
    return 2;
  }
  try {
    fixture::RrSpec spec = fixture::largeSpec(trains, cars);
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
