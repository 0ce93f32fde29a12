#include "driver/shuffle.h"

#include <algorithm>
#include <array>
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

// Steps of the generator taken at once: k steps from state s give
// multiplier * s + increment (modulo 2^32), for the multiplier and increment
// of k steps.
struct Steps {
  std::uint32_t multiplier = 1;
  std::uint32_t increment = 0;
  constexpr std::uint32_t from(std::uint32_t state) const { return multiplier * state + increment; }
  // These steps, then next.
  constexpr Steps then(Steps next) const {
    return {next.multiplier * multiplier, next.multiplier * increment + next.increment};
  }
};

constexpr Steps stepsOf(unsigned k) {
  Steps steps;
  for (unsigned i = 0; i < k; ++i) steps = steps.then({ClockGenerator::kMultiplier, ClockGenerator::kIncrement});
  return steps;
}

constexpr Steps kOneStep = stepsOf(1);
// The tries looked at together, each two draws where no train is empty.
constexpr unsigned kTriesAtOnce = 8;
constexpr auto kTrainDraws = [] {
  std::array<Steps, kTriesAtOnce> steps{};
  for (unsigned j = 0; j < kTriesAtOnce; ++j) steps[j] = stepsOf(2 * j + 1);
  return steps;
}();
constexpr auto kTryStarts = [] {
  std::array<Steps, kTriesAtOnce> steps{};
  for (unsigned j = 0; j < kTriesAtOnce; ++j) steps[j] = stepsOf(2 * j);
  return steps;
}();
constexpr Steps kTriesStep = stepsOf(2 * kTriesAtOnce);
constexpr std::size_t kDraws = 0x8000;

// Picks an eligible car: a train by draw mod trainCount, then (unless it is
// empty) a car by draw mod its car count, until the car is eligible; the
// caller makes sure that an eligible car exists. The trains' car counts are
// taken once (0 for an empty train), and so is which trains hold an eligible
// car at all: an attempt that draws a train without one fails without a look
// at its car. From the tool's own generator, whose draws are known ahead,
// the attempts whose train draw cannot lead to an eligible car are skipped
// many at a time, their draws taken by stepping the state as many steps at
// once: the same draws, the same picks, the generator left where drawing one
// at a time leaves it.
class CarPicker {
 public:
  CarPicker() : eligible_(trainsWithCarOfKind(isEligibleKind)) {
    counts_.reserve(static_cast<std::size_t>(std::max<std::int16_t>(trainCount(), 0)));
    for (std::int16_t t = 0; t < trainCount(); ++t) {
      const Train* train = trainAt(t);
      counts_.push_back(isEmptyTrain(train) ? std::int16_t{0} : arrayCount(train->cars));
      noneEmpty_ = noneEmpty_ && counts_.back() != 0;
    }
    // The train each draw picks, draw mod the train count, counted up.
    const std::size_t trains = counts_.size();
    for (std::size_t v = 0, t = 0; v < kDraws && trains > 0; ++v, t = t + 1 == trains ? 0 : t + 1) {
      if (eligible_[t]) mayPick_[v / 64] |= std::uint64_t{1} << (v % 64);
    }
  }

  CarPosition pick(DrawSource& draws) const {
    if (auto* generator = dynamic_cast<ClockGenerator*>(&draws)) return pickAhead(generator->state());
    const auto trains = static_cast<int>(counts_.size());
    for (;;) {
      const auto t = static_cast<std::int16_t>(draws.draw() % trains);
      const std::int16_t cars = counts_[static_cast<std::size_t>(t)];
      if (cars == 0) continue;
      const CarPosition position{t, static_cast<std::int16_t>(draws.draw() % cars)};
      if (eligible_[static_cast<std::size_t>(t)] && isEligibleKind(carKind(position))) return position;
    }
  }

 private:
  // Whether the train a draw picks holds an eligible car.
  bool mayPick(int draw) const {
    const auto v = static_cast<std::size_t>(draw);
    return ((mayPick_[v / 64] >> (v % 64)) & 1u) != 0;
  }

  CarPosition pickAhead(std::uint32_t& state) const {
    const auto trains = static_cast<int>(counts_.size());
    for (;;) {
      if (noneEmpty_) state = nextTryThatMayPick(state);
      const std::uint32_t trainDrawn = kOneStep.from(state);
      const auto t = static_cast<std::int16_t>(ClockGenerator::drawOf(trainDrawn) % trains);
      const std::int16_t cars = counts_[static_cast<std::size_t>(t)];
      state = trainDrawn;
      if (cars == 0) continue;
      state = kOneStep.from(state);
      if (!eligible_[static_cast<std::size_t>(t)]) continue;
      const CarPosition position{t, static_cast<std::int16_t>(ClockGenerator::drawOf(state) % cars)};
      if (isEligibleKind(carKind(position))) return position;
    }
  }

  // Where no train is empty every attempt takes two draws, so the train draw
  // of each is known ahead: the state before the first attempt from state
  // whose train holds an eligible car (state itself when that one does).
  std::uint32_t nextTryThatMayPick(std::uint32_t state) const {
    for (;;) {
      bool any = false;
      for (const Steps& trainDraw : kTrainDraws) any |= mayPick(ClockGenerator::drawOf(trainDraw.from(state)));
      if (any) {
        for (unsigned j = 0; j < kTriesAtOnce; ++j) {
          if (mayPick(ClockGenerator::drawOf(kTrainDraws[j].from(state)))) return kTryStarts[j].from(state);
        }
      }
      state = kTriesStep.from(state);
    }
  }

  std::vector<std::int16_t> counts_;
  std::vector<bool> eligible_;  // per train: it holds an eligible car
  bool noneEmpty_ = true;
  std::array<std::uint64_t, kDraws / 64> mayPick_{};  // per draw: the train it picks holds an eligible car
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
  state_ = state_ * kMultiplier + kIncrement;
  return drawOf(state_);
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
