#include "rrfile/trains.h"

namespace {

constexpr std::int16_t kTrainListSlots = 4;
constexpr std::int16_t kDefaultTrainSlots = 10;

ArrayHandle trainList = kNoArray;

// Reads one car in disk order; false only when its name could not be allocated.
bool readCar(ByteReader& in, Car& car) {
  car = Car{};
  in.readByteField(car.kind);
  in.readByteField(car.idByte1);
  in.readByteField(car.idByte2);
  in.read(car.keptWord1);
  in.read(car.keptWord2);
  in.readByteField(car.keptByte);
  in.readByteField(car.idByte3);
  in.read(car.idWord1);
  in.read(car.idWord2);
  in.read(car.keptWord3);
  return in.readCountedString(car.name);
}

void writeCar(ByteWriter& out, const Car& car) {
  out.writeByteField(car.kind);
  out.writeByteField(car.idByte1);
  out.writeByteField(car.idByte2);
  out.write(car.keptWord1);
  out.write(car.keptWord2);
  out.writeByteField(car.keptByte);
  out.writeByteField(car.idByte3);
  out.write(car.idWord1);
  out.write(car.idWord2);
  out.write(car.keptWord3);
  out.writeCountedString(car.name);
}

void releaseTrain(Train& train) {
  forEachCar(train, [](Car& car) { releaseString(car.name); });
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
  in.read(train.storedWord1);
  in.readByteField(train.storedByte);
  in.read(train.storedWord2);
  if (in.metEnd()) return true;
  if (n > 0 && !in.require(static_cast<std::size_t>(n) * kStoredCarMinimum)) return true;

  train.cars = arrayCreateOf<Car>(n);
  if (train.cars == kNoArray) return false;
  for (std::int16_t i = 0; i < n && !in.metEnd(); ++i) {
    Car car{};
    const bool named = readCar(in, car);
    arrayAppendOf(train.cars, car);  // sized to n, so this never grows
    if (!named) {
      releaseTrain(train);
      return false;
    }
  }
  return true;
}

void writeTrain(ByteWriter& out, const Train& train) {
  const std::int16_t n = isEmptyTrain(&train) ? std::int16_t{0} : arrayCount(train.cars);
  out.write(n);
  if (n == 0) return;
  out.write(train.storedWord1);
  out.writeByteField(train.storedByte);
  out.write(train.storedWord2);
  forEachCar(train, [&out](const Car& car) { writeCar(out, car); });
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
}
