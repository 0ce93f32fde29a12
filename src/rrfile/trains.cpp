#include "rrfile/trains.h"

#include <cstring>

namespace {

constexpr std::int16_t kTrainListSlots = 4;
constexpr std::int16_t kDefaultTrainSlots = 10;

ArrayHandle trainList = kNoArray;
// Every car name of the list; released with the list, never one by one.
StringPool carNames;

// Car fields on disk, by offset: kind, idByte1, idByte2 (bytes), keptWord1,
// keptWord2 (words), keptByte, idByte3 (bytes), idWord1, idWord2, keptWord3
// (words), then the name.
std::uint16_t byteAt(const std::byte* p, std::size_t at) { return std::to_integer<std::uint16_t>(p[at]); }
std::uint16_t wordAt(const std::byte* p, std::size_t at) { return loadLittleEndian<std::uint16_t>(p + at); }

// Reads one car into a cleared record; false only when its name could not
// be allocated. A car cut short by the end of the data is left cleared.
bool readCar(ByteReader& in, Car& car) {
  car = Car{};
  const std::byte* p = in.take(kStoredCarFields);
  if (p == nullptr) return true;
  car.kind = byteAt(p, 0);
  car.idByte1 = byteAt(p, 1);
  car.idByte2 = byteAt(p, 2);
  car.keptWord1 = wordAt(p, 3);
  car.keptWord2 = wordAt(p, 5);
  car.keptByte = byteAt(p, 7);
  car.idByte3 = byteAt(p, 8);
  car.idWord1 = wordAt(p, 9);
  car.idWord2 = wordAt(p, 11);
  car.keptWord3 = wordAt(p, 13);
  return in.readCountedString(car.name, &carNames);
}

void writeCar(ByteWriter& out, const Car& car) {
  const std::size_t length = car.name == nullptr ? 0 : strnlen(car.name, 255);
  std::byte* p = out.claim(kStoredCarFields + 1 + length);
  const auto byteField = [p](std::size_t at, std::uint16_t value) { p[at] = static_cast<std::byte>(value & 0xFFu); };
  byteField(0, car.kind);
  byteField(1, car.idByte1);
  byteField(2, car.idByte2);
  storeLittleEndian(p + 3, car.keptWord1);
  storeLittleEndian(p + 5, car.keptWord2);
  byteField(7, car.keptByte);
  byteField(8, car.idByte3);
  storeLittleEndian(p + 9, car.idWord1);
  storeLittleEndian(p + 11, car.idWord2);
  storeLittleEndian(p + 13, car.keptWord3);
  p[kStoredCarFields] = static_cast<std::byte>(length);
  if (length > 0) std::memcpy(p + kStoredCarFields + 1, car.name, length);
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
  in.read(train.storedWord1);
  in.readByteField(train.storedByte);
  in.read(train.storedWord2);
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
  carNames.clear();
}
