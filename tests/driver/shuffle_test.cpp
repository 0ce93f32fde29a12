/*
 * Checks how the shuffle spends its draws, which exchanges it reports and which car fields an
 * exchange moves. Most tests build a layout as an RrSpec, write it to bytes and load it into state
 * shared by the whole process, then run shuffleCars on a draw source and look at the cars through
 * trainAt and arrayAt. Scripted draws pin short runs by hand, while ClockGenerator with fixed
 * seeds drives the longer ones. Since the loaded layout is shared, the fixture resets it around
 * each test, and a test must load its own before it reads a car.
 */
#include "driver/shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/container.h"

namespace {

using fixture::captureStdout;
using fixture::CarSpec;
using fixture::RrSpec;
using fixture::TrainSpec;

// Hands out a fixed sequence of draws and counts them; running out fails the test.
class ScriptedDraws final : public DrawSource {
 public:
  explicit ScriptedDraws(std::vector<int> script) : script_(script.begin(), script.end()) {}
  int draw() override {
    ++used;
    if (script_.empty()) {
      // Counting up still lets the pick loop find an eligible car and end.
      ADD_FAILURE() << "the shuffle drew more often than scripted";
      return used;
    }
    const int value = script_.front();
    script_.pop_front();
    return value;
  }
  // Zero means that the whole script was used; as running out is a failure, the two together fix
  // the exact number of draws.
  std::size_t left() const { return script_.size(); }
  int used = 0;

 private:
  std::deque<int> script_;
};

class ShuffleTest : public ::testing::Test {
 protected:
  void SetUp() override { fixture::resetState(); }
  void TearDown() override { fixture::resetState(false); }

  static void load(const RrSpec& spec) {
    const auto bytes = fixture::writeRr(spec);
    captureStdout([&] { ASSERT_TRUE(loadRrImage(bytes, "T.RR", CarStorage::decoded)); });
  }

  static const Car& car(std::int16_t train, std::int16_t index) { return *arrayAt<Car>(trainAt(train)->cars, index); }
  // A car without a name gives "", since a std::string must not be built from a null pointer.
  static std::string nameAt(std::int16_t train, std::int16_t index) {
    const char* name = car(train, index).name;
    return name == nullptr ? "" : name;
  }
};

// Spreads id over fields that move and one that stays: id 3 gives idWord1 3 and keptWord1 103, so
// after an exchange a test can tell whose identity sits in which car.
CarSpec named(std::uint8_t kind, std::string name, std::uint16_t id = 0) {
  return CarSpec{.kind = kind,
                 .idByte1 = static_cast<std::uint8_t>(id),
                 .keptWord1 = static_cast<std::uint16_t>(id + 100),
                 .idWord1 = id,
                 .name = std::move(name)};
}

TEST_F(ShuffleTest, SwapCountComesFirstEvenWithoutAvailableTrains) {
  ScriptedDraws draws({57});
  // Starts with one element, so that finding it empty shows the shuffle returned an empty list.
  // The draw 57 asks for 57 % 29 + 2 = 30 exchanges, none of which may draw.
  std::vector<Exchange> made{{}};
  std::string printed = captureStdout([&] { made = shuffleCars(draws); });
  EXPECT_EQ(printed, "No trains available\n");
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(draws.used, 1);
}

TEST_F(ShuffleTest, NoTrainsAtAllPrintsNothing) {
  RrSpec spec;
  // With this count at -1 the swap count is still drawn, but the message of the test above is not
  // printed.
  spec.counts[3] = -1;
  load(spec);
  ScriptedDraws draws({0});
  EXPECT_EQ(captureStdout([&] { shuffleCars(draws); }), "");
  EXPECT_EQ(draws.used, 1);
}

TEST_F(ShuffleTest, TrainsWithOnlyIneligibleCarsEndWithTheMessage) {
  RrSpec spec;
  // Kinds 0, 1 and 2 are not eligible. The single draw shows that this is noticed before the first
  // pick, which could otherwise go on drawing forever.
  spec.trains = {TrainSpec{.cars = {named(0, "a"), named(1, "b"), named(2, "c")}}};
  load(spec);
  ScriptedDraws draws({0});
  EXPECT_EQ(captureStdout([&] { shuffleCars(draws); }), "No trains available\n");
  EXPECT_EQ(draws.used, 1);
  EXPECT_EQ(nameAt(0, 0), "a");
}

TEST_F(ShuffleTest, DrawsGoTrainThenCarAndAFailedAttemptRedrawsTheTrain) {
  RrSpec spec;
  spec.trains = {TrainSpec{}, TrainSpec{.cars = {named(1, "engine"), named(3, "box", 3), named(4, "tank", 4)}},
                 TrainSpec{.cars = {named(5, "hopper", 5)}}};
  load(spec);
  // swap count 0 % 29 + 2 = 2.
  // exchange 1: a = train 0 (empty, 1 draw), train 1 car 0 (kind 1, 2 draws), train 1 car 1;
  //             b = train 2 car 0.
  // exchange 2: a = train 1 car 2; b = train 1 car 2 (itself).
  ScriptedDraws draws({29, 3, 4, 0, 1, 1, 5, 0, 4, 2, 7, 5});
  std::vector<Exchange> made;
  EXPECT_EQ(captureStdout([&] { made = shuffleCars(draws); }), "");
  EXPECT_EQ(draws.left(), 0u);
  // Draws wrap by the counts: 4 % 3 is train 1, 5 % 3 is train 2. In the second exchange 4, 2 and
  // 7, 5 both give train 1, car 2; a car exchanged with itself is still reported.
  EXPECT_EQ(made, (std::vector<Exchange>{{{1, 1}, {2, 0}}, {{1, 2}, {1, 2}}}));
  EXPECT_EQ(nameAt(1, 0), "engine");
  EXPECT_EQ(nameAt(1, 1), "hopper");
  EXPECT_EQ(car(1, 1).kind, 5);
  EXPECT_EQ(car(1, 1).idWord1, 5);
  EXPECT_EQ(car(1, 1).keptWord1, 103);  // kept fields stay with the car
  EXPECT_EQ(nameAt(2, 0), "box");
  EXPECT_EQ(car(2, 0).kind, 3);
  EXPECT_EQ(car(2, 0).keptWord1, 105);
  EXPECT_EQ(nameAt(1, 2), "tank");
}

TEST_F(ShuffleTest, SwapIdentityMovesTheSevenIdentityFieldsAndNothingElse) {
  // Each number in b is ten above its counterpart in a, so a result shows at once which car a
  // field came from.
  Car a{1, 2, 3, 4, 5, 6, 7, 8, {nullptr}, 9, 10};
  Car b{11, 12, 13, 14, 15, 16, 17, 18, {nullptr}, 19, 20};
  char nameA[] = "A";
  char nameB[] = "B";
  a.name = nameA;
  b.name = nameB;
  swapIdentity(a, b);
  const auto fields = [](const Car& c) {
    return std::tuple(c.idByte1, c.idByte2, c.kind, c.keptWord1, c.keptWord2, c.keptByte, c.idByte3, c.idWord1,
                      std::string(c.name), c.idWord2, c.keptWord3);
  };
  EXPECT_EQ(fields(a), std::tuple(11, 12, 13, 4, 5, 6, 17, 18, std::string("B"), 19, 10));
  EXPECT_EQ(fields(b), std::tuple(1, 2, 3, 14, 15, 16, 7, 8, std::string("A"), 9, 20));
  // A pick can meet the same car twice, so an exchange with itself must leave the car as it was.
  swapIdentity(a, a);
  EXPECT_EQ(fields(a), std::tuple(11, 12, 13, 4, 5, 6, 17, 18, std::string("B"), 19, 10));
}

TEST_F(ShuffleTest, TheClockGeneratorStaysInRangeAndRepeatsForASeed) {
  ClockGenerator one(1234);
  ClockGenerator two(1234);
  for (int i = 0; i < 1000; ++i) {
    const int value = one.draw();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
    ASSERT_EQ(value, two.draw());
  }
  // The C standard's example generator, seeded with 1, starts with 16838.
  ClockGenerator standard(1);
  EXPECT_EQ(standard.draw(), 16838);
}

TEST_F(ShuffleTest, AFullShuffleOnlyPermutesIdentitiesOfEligibleCars) {
  RrSpec spec;
  std::vector<CarSpec> cars;
  for (std::uint16_t i = 0; i < 40; ++i) {
    // Every fifth car gets kind 0, 1 or 2 and is not eligible; the rest get 3 + i. So car 10 has
    // kind 1 and car 11 has kind 14, leaving 32 of 40 eligible.
    cars.push_back(named(static_cast<std::uint8_t>(i % 5 == 0 ? i % 3 : 3 + i), "car" + std::to_string(i), i));
  }
  spec.trains = {TrainSpec{.cars = {cars.begin(), cars.begin() + 25}}, TrainSpec{},
                 TrainSpec{.cars = {cars.begin() + 25, cars.end()}}};
  load(spec);
  using Identity = std::tuple<int, int, int, int, int, std::string, int>;
  // Names are copied into strings, so a snapshot taken before the shuffle does not change with the
  // cars.
  const auto snapshot = [] {
    std::vector<Identity> eligible;
    std::vector<std::tuple<int, int, int, int>> kept;
    std::vector<std::string> fixed;
    forEachTrain([&](const Train& train) {
      forEachCar(train, [&](const Car& c) {
        kept.emplace_back(c.keptWord1, c.keptWord2, c.keptByte, c.keptWord3);
        if (isEligibleKind(c.kind)) {
          eligible.emplace_back(c.idByte1, c.idByte2, c.kind, c.idByte3, c.idWord1, c.name, c.idWord2);
        } else {
          fixed.emplace_back(c.name);
        }
      });
    });
    return std::tuple(eligible, kept, fixed);
  };
  auto [before, keptBefore, fixedBefore] = snapshot();
  ClockGenerator generator(4242);
  captureStdout([&] { shuffleCars(generator); });
  auto [after, keptAfter, fixedAfter] = snapshot();
  EXPECT_EQ(keptAfter, keptBefore);
  EXPECT_EQ(fixedAfter, fixedBefore);
  // Compared in car order first, to show that something moved; sorted below, equal lists show that
  // no identity was lost or doubled.
  EXPECT_NE(after, before);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
}

TEST_F(ShuffleTest, ASingleEligibleCarChangesNothing) {
  RrSpec spec;
  spec.trains = {TrainSpec{.cars = {named(0, "x"), named(9, "only", 9)}}};
  load(spec);
  ClockGenerator generator(7);
  captureStdout([&] { shuffleCars(generator); });
  EXPECT_EQ(nameAt(0, 1), "only");
  EXPECT_EQ(car(0, 1).idWord1, 9);
}

}  // namespace

namespace {

// The picks as the draws define them, one draw at a time: a train by draw
// mod the train count, then (unless it is empty) a car by draw mod its cars,
// until the car's kind is eligible. The reference that the shuffle's picks,
// which skip many attempts at once, must agree with draw for draw.
CarPosition referencePick(DrawSource& draws) {
  // An empty train costs one draw, an ineligible car two, and both go back to drawing a train.
  // With no eligible car loaded this never ends.
  for (;;) {
    const auto t = static_cast<std::int16_t>(draws.draw() % trainCount());
    const Train* train = trainAt(t);
    if (isEmptyTrain(train)) continue;
    const CarPosition position{t, static_cast<std::int16_t>(draws.draw() % arrayCount(train->cars))};
    if (isEligibleKind(carKind(position))) return position;
  }
}

// Trains of 0 to most cars (some empty unless noEmpty), each car eligible
// with the given chance in a thousand, and at least one eligible car.
RrSpec randomLayout(unsigned seed, int perMille, int trains, int most, bool noEmpty) {
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&state](int below) {
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(below));
  };
  RrSpec spec;
  for (int t = 0; t < trains; ++t) {
    TrainSpec train;
    const int cars = noEmpty ? 1 + next(most) : next(most + 1);
    for (int c = 0; c < cars; ++c) {
      const bool eligible = next(1000) < perMille;
      train.cars.push_back(
          named(static_cast<std::uint8_t>(eligible ? 3 + next(250) : next(3)), "c" + std::to_string(c)));
    }
    spec.trains.push_back(std::move(train));
  }
  // At a chance of 0 this is the only eligible car; without it referencePick would not return. Its
  // train may thus hold one car more than most.
  std::vector<CarSpec>& somewhere = spec.trains[static_cast<std::size_t>(next(trains))].cars;
  somewhere.push_back(named(9, "sure"));
  return spec;
}

TEST_F(ShuffleTest, PicksAreTheDrawsOneAtATimeForEverySeedAndLayout) {
  struct Shape {
    int perMille, trains, most;
    bool noEmpty;
  };
  // The sparse shapes force long searches: with 200 trains and the sure car in a train of 26, an
  // attempt succeeds once in 200 * 26 = 5200.
  const Shape shapes[] = {{1000, 7, 5, false}, {500, 30, 20, false}, {20, 40, 30, false}, {20, 40, 30, true},
                          {1, 60, 40, true},   {0, 200, 50, true},   {0, 200, 50, false}, {0, 1, 300, true}};
  unsigned layout = 0;
  for (const Shape& shape : shapes) {
    for (int variant = 0; variant < 3; ++variant) {
      const RrSpec spec = randomLayout(++layout, shape.perMille, shape.trains, shape.most, shape.noEmpty);
      for (const CarStorage storage : {CarStorage::decoded, CarStorage::inPlace}) {
        fixture::resetState();
        const auto bytes = fixture::writeRr(spec);
        captureStdout([&] { ASSERT_TRUE(loadRrImage(bytes, "T.RR", storage)); });
        // The layout is not loaded again between seeds, so each seed starts from the cars as the
        // one before left them.
        for (const std::uint16_t seed : std::vector<std::uint16_t>{0, 1, 77, 4711, 65535}) {
          SCOPED_TRACE(testing::Message() << "layout " << layout << ", seed " << seed);
          ClockGenerator reference(seed);
          const int swaps = reference.draw() % 29 + 2;
          std::vector<Exchange> expected;
          // All picks can be worked out before any exchange is made: exchanges pass kinds only
          // between eligible cars, so the eligible positions stay the same.
          for (int i = 0; i < swaps; ++i) {
            const CarPosition first = referencePick(reference);
            expected.push_back({first, referencePick(reference)});
          }
          ClockGenerator generator(seed);
          std::vector<Exchange> made;
          captureStdout([&] { made = shuffleCars(generator); });
          ASSERT_EQ(made, expected);
          // Equal states show that the shuffle also took no draw beyond its last pick, which the
          // exchanges alone would not reveal.
          EXPECT_EQ(generator.state(), reference.state());
        }
      }
    }
  }
}

}  // namespace
