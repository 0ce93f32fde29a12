// Cars left in the loaded bytes behave exactly as cars decoded into records:
// the same messages, the same outcome, the same exchanges and the same saved
// bytes, for the same draws, over every kind of file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "fuzz_checks.h"
#include "rr_writer.h"
#include "samples.h"
#include "capture.h"
#include "rrfile/container.h"
#include "rrfile/trains.h"

namespace {

using fixture::CarSpec;
using fixture::RrSpec;
using fixture::TrainSpec;

// The draws' script, then the image.
std::vector<std::byte> scripted(const std::vector<std::byte>& image, int seed) {
  // Byte i of the script is seed * 53 + i * 7 modulo 256, so seed 1 gives 53, 60, 67. The image
  // has to start right after kDrawBytes bytes.
  std::vector<std::byte> input;
  for (std::size_t i = 0; i < fixture::kDrawBytes; ++i) {
    input.push_back(static_cast<std::byte>(seed * 53 + static_cast<int>(i) * 7));
  }
  input.insert(input.end(), image.begin(), image.end());
  return input;
}

RrSpec trainsOf(std::vector<TrainSpec> trains) {
  RrSpec spec;
  spec.trains = std::move(trains);
  return spec;
}

RrSpec withTrains(std::size_t trains, std::size_t carsEach) {
  RrSpec spec;
  spec.trains.resize(trains);
  for (auto& t : spec.trains) {
    // Kind 7 takes part in exchanges; in the specs below, kinds 0 to 2 stand for cars that do not.
    t.cars.resize(carsEach, CarSpec{.kind = 7, .name = "car"});
    if (carsEach == 0) t.storedCount = 0;
  }
  return spec;
}

// Files that reach every path of the two loads and saves.
std::vector<std::pair<std::string, RrSpec>> edgeSpecs() {
  std::vector<std::pair<std::string, RrSpec>> specs;
  TrainSpec everyLength;
  // Car n has a name of n letters, so n = 27 gives 27 times 'b'. The kinds run through 0 to 5,
  // which mixes cars that take part with cars that don't in one train.
  for (int n = 0; n <= 255; ++n) {
    everyLength.cars.push_back(CarSpec{.kind = static_cast<std::uint8_t>(n % 6), .name = std::string(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26))});
  }
  specs.emplace_back("names of every length", trainsOf({everyLength}));
  // A train of cars that never take part keeps its stored bytes in place.
  specs.emplace_back("zero bytes in the names of a train no exchange touches",
                     trainsOf({TrainSpec{.cars = {CarSpec{.kind = 1, .name = std::string("ab\0cd", 5)}}},
                               TrainSpec{.cars = {CarSpec{.kind = 4, .name = "plain"}, CarSpec{.kind = 5}}}}));
  // The length is passed along with the literal because a string built from the literal alone
  // would end at its zero byte. Kind 9 makes this train take part, unlike the one above.
  specs.emplace_back("zero bytes in names",
                     trainsOf({TrainSpec{.cars = {CarSpec{.name = std::string("ab\0cd", 5)}, CarSpec{.kind = 9},
                                                  CarSpec{.name = std::string(1, '\0')}}},
                               TrainSpec{.cars = {CarSpec{.kind = 4, .name = "plain"}, CarSpec{.kind = 5}}}}));
  specs.emplace_back("a negative car count",
                     trainsOf({TrainSpec{.storedCount = -3, .storedWord1 = 9},
                               TrainSpec{.cars = {CarSpec{.kind = 8}, CarSpec{.kind = 3}}}}));
  RrSpec negativeTrains = withTrains(3, 2);
  // Only the stored count becomes negative; the three trains remain in the spec.
  negativeTrains.counts[3] = -1;
  specs.emplace_back("a negative train count", negativeTrains);
  RrSpec noTrains = withTrains(0, 0);
  specs.emplace_back("no trains", noTrains);
  specs.emplace_back("only empty trains", withTrains(5, 0));
  specs.emplace_back("no eligible car",
                     trainsOf({TrainSpec{.cars = {CarSpec{.kind = 0}, CarSpec{.kind = 1}, CarSpec{.kind = 2}}}}));
  // Each limit is tried at its last accepted value and one past it. The 4092 trains further down
  // are far fewer than 8191, so what they exceed is not the number of trains but the number of
  // arrays.
  specs.emplace_back("cars per train at the limit", withTrains(1, 2047));
  specs.emplace_back("cars per train past the limit", withTrains(1, 2048));
  specs.emplace_back("trains at the limit", withTrains(8191, 0));
  specs.emplace_back("trains past the limit", withTrains(8192, 0));
  specs.emplace_back("arrays in all at the limit", withTrains(4091, 1));
  specs.emplace_back("arrays in all past the limit", withTrains(4092, 1));
  // Eligible cars far apart: most picks land on a car that does not take
  // part and draw again.
  RrSpec lastOfEveryTenth = withTrains(40, 30);
  // Kinds t % 3 never take part. Only trains 0, 10, 20 and 30 get a last car that does, with kinds
  // 3, 13, 23 and 33, so 4 of 1200 cars are eligible.
  for (std::size_t t = 0; t < lastOfEveryTenth.trains.size(); ++t) {
    for (auto& car : lastOfEveryTenth.trains[t].cars) car.kind = static_cast<std::uint8_t>(t % 3);
    if (t % 10 == 0) lastOfEveryTenth.trains[t].cars.back().kind = static_cast<std::uint8_t>(3 + t);
  }
  specs.emplace_back("only the last car of every tenth train eligible", lastOfEveryTenth);
  RrSpec zerosEverywhere = withTrains(30, 12);
  for (std::size_t t = 0; t < zerosEverywhere.trains.size(); ++t) {
    auto& cars = zerosEverywhere.trains[t].cars;
    // The zero bytes fall at the start, in the middle or at the end of a name: car 0 has a single
    // zero, car 3 has "xxx" and two zeros, and car 5 has "x", two zeros and "yy". The ids differ
    // from car to car, so a mix-up shows.
    for (std::size_t i = 0; i < cars.size(); ++i) {
      cars[i].idWord1 = static_cast<std::uint16_t>(t * 100 + i);
      cars[i].name = std::string(i % 4, 'x') + std::string(1 + i % 2, '\0') + std::string(i % 3, 'y');
    }
  }
  zerosEverywhere.trains[4].cars[0].name = std::string(255, '\0');
  specs.emplace_back("zero bytes in every name", zerosEverywhere);
  RrSpec cutTrain = withTrains(8192, 0);
  // The last train announces 5 cars but has none, so the file is both over the train limit and cut
  // short. Both storages must deal with the two conditions in the same way.
  cutTrain.trains.back().storedCount = 5;
  specs.emplace_back("data that ends in the train past the limit", cutTrain);
  return specs;
}

TEST(CarStorage, EdgeFilesAgree) {
  for (const auto& [label, spec] : edgeSpecs()) {
    SCOPED_TRACE(label);
    // The check returns an empty string for agreement, so any difference appears as text in the
    // failure. Three seeds give three different series of draws for the same file.
    for (const int seed : {1, 2, 3}) EXPECT_EQ(fixture::checkCarStoragesAgree(scripted(fixture::writeRr(spec), seed)), "");
  }
}

TEST(CarStorage, RandomFilesTheCorpusAndEveryTruncationAgree) {
  std::vector<std::vector<std::byte>> images = fixture::loadSaveSeeds();
  for (unsigned seed = 0; seed < 300; ++seed) images.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  // The order of the directory's entries is not specified, so the number in a trace, and the
  // script seeded from it, may belong to another file on another system.
  for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR)) {
    images.push_back(fixture::readBytes(entry.path()));
  }
  const std::vector<std::byte> sample = fixture::writeRr(fixture::everyVarietySpec(true));
  // Takes each proper prefix, from no bytes at all up to one byte short, so the data ends once at
  // every possible place.
  for (std::size_t size = 0; size < sample.size(); ++size) {
    images.emplace_back(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(size));
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "image " << i);
    EXPECT_EQ(fixture::checkCarStoragesAgree(scripted(images[i], static_cast<int>(i))), "");
  }
  // These inputs are passed as they are, without a script put in front.
  for (const auto& seed : fixture::shuffleSeeds()) EXPECT_EQ(fixture::checkCarStoragesAgree(seed), "");
}

// The kind is an identity field: after exchanges, each place reports the
// kind of the car that moved there, in either storage.
TEST(CarStorage, KindsFollowTheirCarsThroughExchanges) {
  RrSpec spec = trainsOf({TrainSpec{.cars = {CarSpec{.kind = 3}, CarSpec{.kind = 0, .name = std::string("a\0b", 3)}}},
                          TrainSpec{.storedCount = -1},
                          TrainSpec{.cars = {CarSpec{.kind = 4}, CarSpec{.kind = 5}, CarSpec{.kind = 6}}}});
  const std::vector<std::byte> image = fixture::writeRr(spec);
  // Starting from kinds 3, 0, 4, 5, 6, the first exchange swaps the outer two, the second swaps 3
  // and 4 within train 2, the third swaps a car with itself and changes nothing, and the last
  // swaps 5 and 0. Train 1 has no cars and so no places.
  const std::vector<std::pair<CarPosition, CarPosition>> exchanges = {
      {{0, 0}, {2, 2}}, {{2, 2}, {2, 0}}, {{0, 1}, {0, 1}}, {{2, 1}, {0, 1}}};
  // Kinds at (0,0) (0,1) (2,0) (2,1) (2,2) after each exchange.
  const std::vector<std::vector<std::uint16_t>> expected = {
      {6, 0, 4, 5, 3}, {6, 0, 3, 5, 4}, {6, 0, 3, 5, 4}, {6, 5, 3, 0, 4}};
  const std::vector<CarPosition> places = {{0, 0}, {0, 1}, {2, 0}, {2, 1}, {2, 2}};
  for (const CarStorage storage : {CarStorage::decoded, CarStorage::inPlace}) {
    SCOPED_TRACE(storage == CarStorage::inPlace ? "in place" : "decoded");
    fixture::resetState();
    std::vector<std::byte> saved;
    fixture::captureStdout([&] {
      // A failed assertion leaves only the lambda. The saved bytes then stay empty and the
      // comparison after it fails as well.
      ASSERT_TRUE(loadRrImage(image, "T.RR", storage).loaded);
      for (std::size_t e = 0; e < exchanges.size(); ++e) {
        exchangeIdentities(exchanges[e].first, exchanges[e].second);
        std::vector<std::uint16_t> kinds;
        for (const CarPosition place : places) kinds.push_back(carKind(place));
        EXPECT_EQ(kinds, expected[e]) << "after exchange " << e;
      }
      saved = saveRrImage();
    });
    // The names went with their cars, cut at their zero as any save cuts them.
    RrSpec moved = spec;
    // The final order written out by hand: 6, 5 in train 0 and 3, 0, 4 in train 2. The name "a\0b"
    // arrives with kind 0 as "a", and the negative car count of train 1 is saved as 0.
    moved.trains[0].cars[0].kind = 6;
    moved.trains[0].cars[1] = CarSpec{.kind = 5};
    moved.trains[1] = TrainSpec{.storedCount = 0};
    moved.trains[2].cars = {CarSpec{.kind = 3}, CarSpec{.kind = 0, .name = "a"}, CarSpec{.kind = 4}};
    EXPECT_EQ(saved, fixture::writeRr(fixture::savedForm(moved)));
    fixture::resetState(false);
  }
}

TEST(CarStorage, TheLargeFileAgrees) {
  // A single script is used here; with seed 7 its first byte is 371 modulo 256, which is 115.
  EXPECT_EQ(fixture::checkCarStoragesAgree(scripted(fixture::writeRr(fixture::largeSpec(2000, 1000)), 7)), "");
}

}  // namespace
