#include "driver/shuffle.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "registry/messages.h"

namespace {

constexpr int kSwapSpread = 29;
constexpr int kFewestSwaps = 2;

bool anyEligibleCar() { return anyCarOfKind(isEligibleKind); }

}  // namespace

int ClockGenerator::draw() {
  state_ = state_ * 1103515245u + 12345u;
  return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

bool isEligibleKind(std::uint16_t kind) { return kind != 0 && kind != 1 && kind != 2; }

std::uint16_t clockSeed() { return static_cast<std::uint16_t>(std::time(nullptr)); }

std::vector<Exchange> shuffleCars(DrawSource& draws) {
  const int swaps = draws.draw() % kSwapSpread + kFewestSwaps;
  std::vector<Exchange> made;
  if (!trainsAvailable()) return made;
  // Trains with cars but no eligible car would make every pick fail forever.
  if (!anyEligibleCar()) {
    std::fprintf(messageStream(), "No trains available\n");
    return made;
  }
  for (int i = 0; i < swaps; ++i) {
    const CarPosition a = pickCar(draws);
    const CarPosition b = pickCar(draws);
    exchangeIdentities(a, b);
    made.push_back({a, b});
  }
  return made;
}

bool trainsAvailable() {
  if (trainCount() < 1) return false;
  for (std::int16_t i = 0; i < trainCount(); ++i) {
    if (!isEmptyTrain(trainAt(i))) return true;
  }
  std::fprintf(messageStream(), "No trains available\n");
  return false;
}

CarPosition pickCar(DrawSource& draws) {
  for (;;) {
    const auto t = static_cast<std::int16_t>(draws.draw() % trainCount());
    const Train& train = *trainAt(t);
    if (isEmptyTrain(&train)) continue;
    const CarPosition position{t, static_cast<std::int16_t>(draws.draw() % arrayCount(train.cars))};
    if (isEligibleKind(carKind(position))) return position;
  }
}


