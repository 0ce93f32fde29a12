#include "driver/shuffle.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "registry/messages.h"
#include "rrfile/quoting.h"

namespace {

constexpr int kSwapSpread = 29;
constexpr int kFewestSwaps = 2;

bool anyEligibleCar() { return anyCarOfKind(isEligibleKind); }

// 1 when some train is not empty; prints "No trains available\n" when there
// are trains and all are empty, nothing when there are none.
bool trainsAvailable() {
  if (trainCount() < 1) return false;
  for (std::int16_t i = 0; i < trainCount(); ++i) {
    if (!isEmptyTrain(trainAt(i))) return true;
  }
  std::fprintf(messageStream(), "No trains available\n");
  return false;
}

// Picks an eligible car: a train by draw mod trainCount, then (unless it is
// empty) a car by draw mod its car count, until the car is eligible; the
// caller makes sure that an eligible car exists. The trains' car counts are
// taken once (0 for an empty train), so that a run of picks that mostly find
// cars which do not take part costs only the draws.
class CarPicker {
 public:
  CarPicker() {
    counts_.reserve(static_cast<std::size_t>(std::max<std::int16_t>(trainCount(), 0)));
    for (std::int16_t t = 0; t < trainCount(); ++t) {
      const Train* train = trainAt(t);
      counts_.push_back(isEmptyTrain(train) ? std::int16_t{0} : arrayCount(train->cars));
    }
  }

  CarPosition pick(DrawSource& draws) const {
    const auto trains = static_cast<int>(counts_.size());
    for (;;) {
      const auto t = static_cast<std::int16_t>(draws.draw() % trains);
      const std::int16_t cars = counts_[static_cast<std::size_t>(t)];
      if (cars == 0) continue;
      const CarPosition position{t, static_cast<std::int16_t>(draws.draw() % cars)};
      if (isEligibleKind(carKind(position))) return position;
    }
  }

 private:
  std::vector<std::int16_t> counts_;
};

// The name of the car at position as it is now, in whichever form the list
// holds its train.
std::string carName(CarPosition position) {
  TrainCars cars(position.train);
  const Car* car = cars.next();
  for (std::int16_t i = 0; i < position.index && car != nullptr; ++i) car = cars.next();
  return car != nullptr && car->name != nullptr ? std::string(car->name) : std::string();
}

}  // namespace

int ClockGenerator::draw() {
  state_ = state_ * 1103515245u + 12345u;
  return static_cast<int>((state_ >> 16) & 0x7FFFu);
}

std::uint16_t clockSeed() { return static_cast<std::uint16_t>(std::time(nullptr)); }

std::vector<Exchange> shuffleCars(DrawSource& draws, CarNames names) {
  const int swaps = draws.draw() % kSwapSpread + kFewestSwaps;
  std::vector<Exchange> made;
  if (!trainsAvailable()) return made;
  // Trains with cars but no eligible car would make every pick fail forever.
  if (!anyEligibleCar()) {
    std::fprintf(messageStream(), "No trains available\n");
    return made;
  }
  // No exchange changes a train's length.
  const CarPicker picker;
  for (int i = 0; i < swaps; ++i) {
    Exchange exchange{picker.pick(draws), {}};
    exchange.second = picker.pick(draws);
    if (names == CarNames::noted) {
      exchange.firstName = carName(exchange.first);
      exchange.secondName = carName(exchange.second);
    }
    exchangeIdentities(exchange.first, exchange.second);
    made.push_back(std::move(exchange));
  }
  return made;
}

namespace {

void appendCar(std::string& line, CarPosition car, const std::string& name) {
  line += "train=" + std::to_string(car.train) + " index=" + std::to_string(car.index) + " ";
  appendQuoted(line, name);
}

}  // namespace

std::string exchangeLine(const Exchange& exchange) {
  std::string line = "swap ";
  appendCar(line, exchange.first, exchange.firstName);
  line += " with ";
  appendCar(line, exchange.second, exchange.secondName);
  return line;
}
