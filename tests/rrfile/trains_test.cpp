/*
 * Builds track images in memory from an RrSpec, loads them into process-wide state and checks the
 * trains and cars that come out. Reading goes through trainAt for a train and then arrayAt or
 * arrayCount on its cars handle, which the registry resolves. The round-trip tests save that state
 * again and compare every byte with an image written from fixture::savedForm, so only the changes
 * savedForm makes are allowed. The remaining tests cover size limits, a truncated image and the
 * visitor functions.
 */
#include "rrfile/trains.h"

#include <gtest/gtest.h>

#include <cstring>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "state_test.h"

namespace {

using fixture::captureStdout;
using fixture::CarSpec;
using fixture::RrSpec;
using fixture::TrainSpec;

using TrainsTest = fixture::StateTest;

TEST_F(TrainsTest, StartsWithOneEmptyDefaultTrain) {
  ASSERT_EQ(trainCount(), 1);
  const Train* train = trainAt(0);
  EXPECT_TRUE(isEmptyTrain(train));
  EXPECT_NE(train->cars, kNoArray);
  // The start-up train counts as empty although it owns a real array with room for ten cars;
  // emptiness does not mean kNoArray.
  EXPECT_EQ(registryDescriptor(train->cars)->nslots, 10);
  EXPECT_TRUE(isEmptyTrain(nullptr));
}

TEST_F(TrainsTest, LoadsTrainsAndCarsFieldByFieldFromTheirDiskOrder) {
  RrSpec spec;
  // Nearly every field has its own value, so two swapped fields show up. 0xAB and 0x8001 have
  // their top bit set and would compare unequal if read as signed.
  spec.trains = {TrainSpec{.storedWord1 = 0x1234,
                           .storedByte = 0xAB,
                           .storedWord2 = 0x8001,
                           .cars = {CarSpec{.kind = 9,
                                            .idByte1 = 1,
                                            .idByte2 = 2,
                                            .keptWord1 = 3,
                                            .keptWord2 = 4,
                                            .keptByte = 5,
                                            .idByte3 = 6,
                                            .idWord1 = 7,
                                            .idWord2 = 8,
                                            .keptWord3 = 9,
                                            .name = "Hopper"}}},
                 TrainSpec{}, TrainSpec{.storedCount = -1, .storedWord1 = 5}};
  EXPECT_EQ(load(spec, true), "");
  ASSERT_EQ(trainCount(), 3);
  const Train& first = *trainAt(0);
  EXPECT_EQ(first.storedWord1, 0x1234);
  EXPECT_EQ(first.storedByte, 0xAB);
  EXPECT_EQ(first.storedWord2, 0x8001);
  ASSERT_EQ(arrayCount(first.cars), 1);
  EXPECT_EQ(registryDescriptor(first.cars)->nslots, 1);
  const Car& car = *arrayAt<Car>(first.cars, 0);
  EXPECT_EQ((std::array{car.kind, car.idByte1, car.idByte2, car.keptWord1, car.keptWord2, car.keptByte, car.idByte3,
                        car.idWord1, car.idWord2, car.keptWord3}),
            (std::array<std::uint16_t, 10>{9, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_STREQ(car.name, "Hopper");
  // Without cars there is no array at all, while a count of -1 leaves a registered array of no
  // slots. Both pass as empty, the second in spite of its storedWord1 of 5.
  EXPECT_EQ(trainAt(1)->cars, kNoArray);
  EXPECT_TRUE(isEmptyTrain(trainAt(1)));
  EXPECT_TRUE(isEmptyTrain(trainAt(2)));
  EXPECT_EQ(registryDescriptor(trainAt(2)->cars)->nslots, 0);
}

TEST_F(TrainsTest, SectionRoundTripsWithTheNormalisationsOnly) {
  RrSpec spec;
  spec.trains = {
      TrainSpec{.storedWord1 = 1,
                .cars = {CarSpec{.kind = 0, .name = ""}, CarSpec{.kind = 1, .name = "x"},
                         CarSpec{.kind = 2, .name = std::string(255, 'z')}, CarSpec{.kind = 0, .name = "two\nlines"}}},
      TrainSpec{.storedCount = 0},
      TrainSpec{.storedCount = -32768, .storedWord1 = 1, .storedByte = 2, .storedWord2 = 3},
      TrainSpec{.cars = {CarSpec{.kind = 1, .name = std::string("ab\0c", 4)}}}};
  load(spec, true);
  const auto saved = saveRrImage();
  const RrSpec expected = fixture::savedForm(spec);
  // A negative count is saved as 0 and the train's other fields are dropped with it.
  EXPECT_EQ(expected.trains[2], TrainSpec{.storedCount = 0});
  // The explicit length of 4 keeps the zero byte inside the name given; the saved name stops
  // there.
  EXPECT_EQ(expected.trains[3].cars[0].name, "ab");
  EXPECT_EQ(saved, fixture::writeRr(expected));
}

TEST_F(TrainsTest, NegativeSectionCountLeavesNoTrains) {
  RrSpec spec;
  spec.counts[3] = -4;
  load(spec, true);
  EXPECT_EQ(trainCount(), 0);
  EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
  // The count is read after the save, so this does not tell whether loading or saving turned -4
  // into 0.
  EXPECT_EQ(rrHeader().count(3), 0);
}

TEST_F(TrainsTest, CarArrayThatReaches64KFailsTheLoad) {
  RrSpec spec;
  // 2048 cars of 32 bytes make 65536, one more than 16 bits can hold; the 2047 of the next test
  // make 65504.
  spec.trains = {TrainSpec{.cars = std::vector<CarSpec>(2048)}};
  EXPECT_EQ(load(spec, false), "UNABLE TO AALLOC 2048 items of size 32\n");
}

TEST_F(TrainsTest, TheLargestCarArrayLoads) {
  RrSpec spec;
  spec.trains = {TrainSpec{.cars = std::vector<CarSpec>(2047)}};
  EXPECT_EQ(load(spec, true), "");
  EXPECT_EQ(arrayCount(trainAt(0)->cars), 2047);
}

TEST_F(TrainsTest, ATrainCutShortInItsCarCountIsNotKeptAndTheLoadFails) {
  RrSpec spec;
  spec.trains = {TrainSpec{.cars = {CarSpec{}}}, TrainSpec{.cars = {CarSpec{}}}};
  auto bytes = fixture::writeRr(spec);
  // The first train with its one car takes 7 + 16 = 23 bytes, and the resize below leaves a single
  // byte of the second.
  const std::size_t secondTrain = fixture::layoutOf(spec).sectionAt[3] + 7 + 16;
  bytes.resize(secondTrain + 1);
  bool loaded = true;
  EXPECT_EQ(captureStdout([&] { loaded = loadRrImage(bytes, "T.RR", CarStorage::decoded).loaded; }), "Error reading file T.RR\n");
  EXPECT_FALSE(loaded);
  // A failed load does not roll back: the train read whole stays.
  EXPECT_EQ(trainCount(), 1);
  EXPECT_EQ(arrayCount(trainAt(0)->cars), 1);
}

TEST_F(TrainsTest, VisitorsSkipEmptyTrainsAndGoInOrder) {
  RrSpec spec;
  spec.trains = {TrainSpec{.cars = {CarSpec{.name = "a"}, CarSpec{.name = "b"}}}, TrainSpec{},
                 TrainSpec{.cars = {CarSpec{.name = "c"}}}};
  load(spec, true);
  std::string seen;
  int trains = 0;
  forEachTrain([&](const Train& train) {
    ++trains;
    forEachCar(train, [&](const Car& car) { seen += car.name; });
  });
  // The empty train is visited too and merely adds no cars, so forEachCar has to accept a train
  // whose cars is kNoArray.
  EXPECT_EQ(trains, 3);
  EXPECT_EQ(seen, "abc");
}

}  // namespace
