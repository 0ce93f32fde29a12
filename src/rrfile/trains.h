// Trains and cars: data type 3 of the RR file.
//
// A list's cars are held in one of two forms, chosen by the load. Decoded,
// each train's array holds its Car records. Left in place, the cars stay in
// the loaded bytes, which must outlive the list: the load walks over every
// car exactly as a decoding load reads it (the same checks, the same arrays
// created in the registry, only booked), and keeps one offset per train and
// each car's kind (a byte per car), so that asking for a kind never reads the
// data; a train is decoded only when an exchange touches it, and a save
// writes every other train's stored bytes as they are where they are already
// in the form a save gives them, and otherwise encodes it anew from them,
// car by car, holding none of its names. Both forms load, shuffle and save
// byte for byte alike.
//
// The train list is a registry array of Train records; each train owns a
// registry array of Car records (its `cars`, or -1). Car names are held for
// the list in one pool of strings: a car's name is its own, it moves only by
// exchange (never copied), and all names are released with the list. On disk
// a train is a StoredTrain (kTrainFields: its car count, then its stored
// values when the count is not 0) and then its cars, each as kCarFields
// describes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "registry/registry.h"
#include "rrfile/codec.h"
#include "rrfile/fields.h"

struct Car {
  std::uint16_t idByte1;
  std::uint16_t idByte2;
  std::uint16_t kind;
  std::uint16_t keptWord1;
  std::uint16_t keptWord2;
  std::uint16_t keptByte;
  std::uint16_t idByte3;
  std::uint16_t idWord1;
  // NUL-terminated, from the train list's name pool; none for a car without a name
  union {
    char* name;
    std::uint64_t nameRoom;  // 8 bytes on every system (registry/registry.h)
  };
  std::uint16_t idWord2;
  std::uint16_t keptWord3;
};
static_assert(RegistryRecord<Car>);
static_assert(sizeof(Car) == 32);  // on every system

struct Train {
  ArrayHandle cars;  // the train's Car array, or -1
  std::uint16_t storedWord1;
  std::uint16_t storedByte;
  std::uint16_t storedWord2;
};
static_assert(RegistryRecord<Train>);

// A car on disk. The identity fields are what an exchange moves between two
// cars; the kept ones stay with the car's place in its train.
inline constexpr auto kCarFields = std::tuple{
    byteField<&Car::kind>("kind", Role::identity),
    byteField<&Car::idByte1>("idByte1", Role::identity),
    byteField<&Car::idByte2>("idByte2", Role::identity),
    word<&Car::keptWord1>("keptWord1"),
    word<&Car::keptWord2>("keptWord2"),
    byteField<&Car::keptByte>("keptByte"),
    byteField<&Car::idByte3>("idByte3", Role::identity),
    word<&Car::idWord1>("idWord1", Role::identity),
    word<&Car::idWord2>("idWord2", Role::identity),
    word<&Car::keptWord3>("keptWord3"),
    countedString<&Car::name>("name", Role::identity),
};
// The walk over cars left in place reads a car as one block of fixed
// fields and then its strings.
static_assert(isBlockThenStrings(kCarFields));

// A train as its record stores it: its car count, then, when the count is
// not 0, its stored values. Its cars (kCarFields each) follow when the count
// is above 0. A load keeps the train; a save writes the count of its cars.
struct StoredTrain {
  std::int16_t carCount;
  Train train;
};

inline constexpr auto kTrainFields = std::tuple{
    count<&StoredTrain::carCount>("cars"),
    when<&StoredTrain::carCount, NotZero>("cars", word<&StoredTrain::train, &Train::storedWord1>("storedWord1"),
                                          byteField<&StoredTrain::train, &Train::storedByte>("storedByte"),
                                          word<&StoredTrain::train, &Train::storedWord2>("storedWord2")),
};

// The smallest stored sizes, used to refuse counts the data cannot hold.
inline constexpr std::size_t kStoredCarMinimum = leastSize(kCarFields);
inline constexpr std::size_t kStoredTrainMinimum = leastSize(kTrainFields);
static_assert(kStoredCarMinimum == 16 && kStoredTrainMinimum == 2);

// Starts the train list (4 slots) holding one empty default train whose car
// array has 10 slots and no cars.
void createTrainList();

std::int16_t trainCount();  // 0 when there is no list

// The train at index (0..trainCount()-1); valid until the list changes.
Train* trainAt(std::int16_t index);

// A train is empty when there is none, its cars is -1 or it has no car.
bool isEmptyTrain(const Train* train);

template <typename Visit>
void forEachTrain(Visit&& visit) {
  for (std::int16_t i = 0; i < trainCount(); ++i) visit(*trainAt(i));
}

// Every car of the train; only for a list whose cars are decoded.
template <typename Visit>
void forEachCar(const Train& train, Visit&& visit) {
  if (isEmptyTrain(&train)) return;
  for (std::int16_t i = 0; i < arrayCount(train.cars); ++i) visit(*arrayAt<Car>(train.cars, i));
}

// The cars of one train, one at a time, as a load that decodes them gives
// them, in whichever form the list holds them; nothing is kept, so a walk
// over every car takes no memory that grows with the list. A car left in
// place is decoded into the walk's own record (its strings cut at a zero
// character, and none when they have no characters, as a load has them), valid
// until the next call. Trains left in
// place and walked in order give back the memory of the pages behind them,
// a few megabytes at a time.
class TrainCars {
 public:
  explicit TrainCars(std::int16_t train);
  TrainCars(const TrainCars&) = delete;
  TrainCars& operator=(const TrainCars&) = delete;

  // The next car, or none after the last.
  const Car* next();

 private:
  std::int16_t train_;
  std::int16_t left_ = 0;
  const Car* decoded_ = nullptr;
  const std::byte* stored_ = nullptr;
  Car car_{};
  std::array<std::array<char, 256>, stringCount(kCarFields)> texts_{};
};

// The data type 3 loader: frees the old list with all its cars and names,
// then reads count trains into a new list (4 slots, grown one slot per train
// beyond them). A count below 1 leaves a list without trains. Returns false
// when the registry could not create or grow an array (it says why); the rest
// of the section is then not read.
bool loadTrains(ByteReader& in, std::int16_t count);

// The same, leaving the cars in the bytes in's reads from (see above); in's
// pages, if any, are told which bytes the load and the save are done with.
// Also false when there is no memory for what the walk notes (a byte for
// every 16 bytes of data, at most).
bool loadTrainsInPlace(ByteReader& in, std::int16_t count);

// Where a car is: its train's index in the train list and its own index in the
// train, both from 0.
struct CarPosition {
  std::int16_t train;
  std::int16_t index;
  bool operator==(const CarPosition&) const = default;
};

// The kind of the car at position, which must hold a car; with the cars
// left in place, from what the load noted (the data is not read).
std::uint16_t carKind(CarPosition position);

// Whether a car of this kind takes part in a shuffle, when its train has
// cars: every kind but 0, 1 and 2.
bool isEligibleKind(std::uint16_t kind);

// Whether some car of a non-empty train has a kind that wanted accepts.
bool anyCarOfKind(bool (*wanted)(std::uint16_t kind));

// The same for each train in turn (false for an empty one), a flag per
// train; with the cars left in place, from what the load noted.
std::vector<bool> trainsWithCarOfKind(bool (*wanted)(std::uint16_t kind));

// Exchanges the identity fields (kCarFields' identity role) of a and b;
// nothing changes when they are the same car.
void swapIdentity(Car& a, Car& b);

// The same for the cars at two positions, in whichever form they are held.
// Throws std::bad_alloc when a train left in place cannot be decoded for
// want of memory.
void exchangeIdentities(CarPosition a, CarPosition b);

// The data type 3 writer: every train in order; an empty train is written as
// a bare zero count.
void saveTrains(ByteWriter& out);

// Frees every car name, every car array and the train list itself.
void releaseTrainList();
