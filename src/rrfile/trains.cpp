#include "rrfile/trains.h"

namespace {

constexpr std::int16_t kTrainListSlots = 4;
constexpr std::int16_t kDefaultTrainSlots = 10;

ArrayHandle trainList = kNoArray;
// Every car name of the list; released with the list, never one by one.
StringPool carNames;

// Reads one car into a cleared record; false only when its name could not
// be allocated. A car cut short by the end of the data is left cleared.
bool readCar(ByteReader& in, Car& car) {
  car = Car{};
  return readRecord(in, car, kCarFields, &carNames);
}

// Frees the train's car array; its names go with the pool.
void releaseTrain(Train& train) {
  forEachCar(train, [](Car& car) { car.name = nullptr; });
  if (train.cars != kNoArray) arrayFree(train.cars);
  train.cars = kNoArray;
}

// Reads one train. A car count that the data does not hold counts as 0. False
// when the car array could not be created, or a name not allocated; what was
// read of the train is then released.
bool readTrain(ByteReader& in, Train& train) {
  train = Train{kNoArray, 0, 0, 0};
  std::int16_t n = 0;
  in.read(n);
  if (in.metEnd() || n == 0) return true;
  readRecord(in, train, kTrainFields);
  if (in.metEnd()) return true;
  if (n > 0 && !in.require(static_cast<std::size_t>(n) * kStoredCarMinimum)) return true;

  // A negative count gives an array without slots, and the train stays empty.
  train.cars = arrayCreateOf<Car>(n);
  if (train.cars == kNoArray) return false;
  if (n < 1) return true;
  // The array has exactly n slots: the cars are read straight into them.
  Car* cars = arrayAt<Car>(train.cars, 0);
  std::int16_t read = 0;
  bool named = true;
  while (read < n && !in.metEnd() && named) named = readCar(in, cars[read++]);
  arraySetCount(train.cars, read);
  if (!named) releaseTrain(train);
  return named;
}

void writeTrain(ByteWriter& out, const Train& train) {
  const std::int16_t n = isEmptyTrain(&train) ? std::int16_t{0} : arrayCount(train.cars);
  out.write(n);
  if (n == 0) return;
  writeRecord(out, train, kTrainFields);
  forEachCar(train, [&out](const Car& car) { writeRecord(out, car, kCarFields); });
}

}  // namespace

void createTrainList() {
  const Train train{arrayCreateOf<Car>(kDefaultTrainSlots), 0, 0, 0};
  trainList = arrayCreateOf<Train>(kTrainListSlots);
  arrayAppendOf(trainList, train);
}

std::int16_t trainCount() { return arrayCount(trainList); }

Train* trainAt(std::int16_t index) { return arrayAt<Train>(trainList, index); }

bool isEmptyTrain(const Train* train) {
  return train == nullptr || train->cars == kNoArray || arrayCount(train->cars) == 0;
}

bool loadTrains(ByteReader& in, std::int16_t count) {
  if (count > 0 && !in.require(static_cast<std::size_t>(count) * kStoredTrainMinimum)) return true;
  releaseTrainList();
  trainList = arrayCreateOf<Train>(kTrainListSlots);
  if (trainList == kNoArray) return false;
  for (std::int16_t i = 0; i < count && !in.metEnd(); ++i) {
    Train train{};
    if (!readTrain(in, train)) return false;
    // A train cut short by the end of the data is not kept: the load fails.
    if (in.metEnd()) {
      releaseTrain(train);
      break;
    }
    if (arrayAppendOf(trainList, train) < 0) {
      releaseTrain(train);
      return false;
    }
  }
  return true;
}

void saveTrains(ByteWriter& out) {
  forEachTrain([&out](const Train& train) { writeTrain(out, train); });
}

void releaseTrainList() {
  forEachTrain(releaseTrain);
  arrayFree(trainList);
  trainList = kNoArray;
  carNames.clear();
}
