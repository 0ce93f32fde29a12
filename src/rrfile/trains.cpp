#include "rrfile/trains.h"

#include <bit>
#include <algorithm>
#include <bitset>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "rrfile/input_check.h"

namespace {

constexpr std::int16_t kTrainListSlots = 4;
constexpr std::int16_t kDefaultTrainSlots = 10;

// A car left in place is read from its stored bytes as kCarFields lays
// them out: a block of fixed fields, the kind among them, then its strings.
constexpr std::size_t kStoredCarFixed = fixedSize(kCarFields);
constexpr std::size_t kCarKindAt = fixedOffsetOf(kCarFields, "kind");
constexpr std::size_t kCarStrings = stringCount(kCarFields);
static_assert(kCarKindAt < kStoredCarFixed);
// The most bytes a car and a train's own fields take.
constexpr std::size_t kMostStoredCar = kStoredCarFixed + kCarStrings * 256;
constexpr std::size_t kMostStoredTrain = 8;

// Where the cars of a train with cars begin in its stored bytes.
std::size_t carsBegin() { return storedSize(StoredTrain{1, {}}, kTrainFields); }

ArrayHandle trainList = kNoArray;
// Every car name of the list; released with the list, never one by one.
StringPool carNames;

// The cars of a list loaded in place: where each train's bytes are in the
// loaded data, which trains are stored exactly as a save writes them, every
// car's kind (kept up to date by the exchanges, so that a pick never reads
// the data), and the trains an exchange has decoded since.
struct CarsInPlace {
  bool active = false;
  std::span<const std::byte> data;
  const platform::InputPages* pages = nullptr;
  std::vector<std::size_t> begins;  // one per train, then where the last one ends
  std::vector<bool> verbatim;
  std::vector<std::uint8_t> carKinds;    // every car's kind, train after train
  std::vector<std::size_t> firstKinds;  // one per train: where its cars' kinds begin
  std::bitset<256> kinds;  // the kinds of the cars of the list
  std::map<std::int16_t, std::vector<Car>> decoded;
  bool trainVerbatim = true;  // of the train being read
  std::size_t walkedUpTo = 0;  // where the pages an in-order walk read were last given back
};
CarsInPlace inPlace;

// Whether any of the n bytes at p is zero, eight at a time; end is where
// the data ends, so that a last short word may be read whole and masked.
bool hasZeroByte(const std::byte* p, std::size_t n, const std::byte* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  const auto zeroIn = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighs; };
  // The eight bytes as a little-endian word, whatever the host.
  const auto wordAt = [](const std::byte* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
  };
  std::uint64_t found = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) found |= zeroIn(wordAt(p + i));
  if (i == n) return found != 0;
  if (end - (p + i) >= 8) {
    // The bytes past the string count as not zero: in a little-endian word
    // they are the high ones.
    const unsigned kept = static_cast<unsigned>(n - i) * 8;
    found |= zeroIn(wordAt(p + i) | (~std::uint64_t{0} << kept));
    return found != 0;
  }
  for (; i < n; ++i) found |= p[i] == std::byte{0} ? 1u : 0u;
  return found != 0;
}

// Reads one car into a cleared record; false only when its name could not
// be allocated. A car cut short by the end of the data is left cleared.
bool readCar(ByteReader& in, Car& car) {
  car = Car{};
  return readRecord(in, car, kCarFields, &carNames);
}

// Where the reader met the end after read cars of a train, the last of them
// is the one cut short.
void nameCutCar(ByteReader& in, std::int16_t read) {
  if (in.metEnd()) in.nameWithin(".cars[" + std::to_string(read - 1) + "]");
}

// Frees the train's car array; its names go with the pool.
void releaseTrain(Train& train) {
  if (train.cars != kNoArray) arrayFree(train.cars);
  train.cars = kNoArray;
}

// How a load takes a train's cars from the data: decoded into the train's
// array...
struct DecodedCars {
  static ArrayHandle create(std::int16_t n) { return arrayCreateOf<Car>(n); }
  // Reads up to n cars into the array's n slots; false when a name could not
  // be allocated.
  static bool read(ByteReader& in, ArrayHandle cars, std::int16_t n) {
    Car* records = arrayAt<Car>(cars, 0);
    std::int16_t read = 0;
    bool named = true;
    while (read < n && !in.metEnd() && named) named = readCar(in, records[read++]);
    arraySetCount(cars, read);
    nameCutCar(in, read);
    return named;
  }
  static void beginList(const ByteReader&) {}
  static void reserve(const ByteReader&, std::int16_t) {}
  static void beginTrain(std::size_t) {}
  static void storedOtherwise() {}
  static void endTrain(ByteReader&) {}
  static void endList(std::size_t) {}
};

// ...or left in the data: each car is walked over exactly as a read would
// take it, and the array is only booked.
struct CarsLeftInPlace {
  static ArrayHandle create(std::int16_t n) { return arrayBook(n, static_cast<std::int16_t>(sizeof(Car))); }
  static bool read(ByteReader& in, ArrayHandle cars, std::int16_t n) {
    // Cars that are wholly there are walked over directly; the first that is
    // not is taken by the reader, which meets the end exactly as a decoding
    // load does.
    const std::span<const std::byte> data = in.bytes();
    std::size_t at = in.position();
    std::int16_t read = 0;
    bool zeros = false;
    std::bitset<256> kinds;
    // The train's kinds are written through a local pointer, so that the
    // loop keeps it in a register; n slots are within what was reserved.
    std::vector<std::uint8_t>& carKinds = inPlace.carKinds;
    const std::size_t firstKind = carKinds.size();
    carKinds.resize(firstKind + static_cast<std::size_t>(n));
    std::uint8_t* const trainKinds = carKinds.data() + firstKind;
    const std::byte* const end = data.data() + data.size();
    // The blocks the train's cars may lie in are digested before any of them
    // is read (rrfile/input_check.h): at most its n cars' most bytes.
    loadedInput().reach(at, at + static_cast<std::size_t>(n) * kMostStoredCar);
    while (read < n) {
      // Past the fixed fields, each string: its length byte and characters.
      std::size_t next = at + kStoredCarFixed;
      bool whole = true;
      for (std::size_t k = 0; k < kCarStrings; ++k) {
        const std::size_t length = next < data.size() ? std::to_integer<std::size_t>(data[next]) : 0;
        whole = next < data.size() && length < data.size() - next;
        if (!whole) break;
        zeros |= hasZeroByte(data.data() + next + 1, length, end);
        next += 1 + length;
      }
      if (!whole) break;
      const auto kind = std::to_integer<std::uint8_t>(data[at + kCarKindAt]);
      kinds.set(kind);
      trainKinds[read] = kind;
      at = next;
      ++read;
    }
    carKinds.resize(firstKind + static_cast<std::size_t>(read));
    inPlace.kinds |= kinds;
    if (zeros) inPlace.trainVerbatim = false;
    in.seek(at);
    while (read < n && !in.metEnd()) {
      ++read;
      const std::byte* fixed = in.take(kStoredCarFixed);
      // A car cut short ends the load, which then fails; its kind is never
      // asked for.
      if (fixed == nullptr) {
        inPlace.carKinds.push_back(0);
        break;
      }
      inPlace.kinds.set(std::to_integer<std::size_t>(fixed[kCarKindAt]));
      inPlace.carKinds.push_back(std::to_integer<std::uint8_t>(fixed[kCarKindAt]));
      for (std::size_t k = 0; k < kCarStrings; ++k) {
        if (!in.skipCountedString()) inPlace.trainVerbatim = false;
      }
    }
    arraySetCount(cars, read);
    nameCutCar(in, read);
    return true;
  }
  static void beginList(const ByteReader& in) {
    inPlace.active = true;
    inPlace.data = in.bytes();
    inPlace.pages = in.pages();
  }
  // Room for everything the walk notes, taken before the list is begun:
  // the walk itself then allocates nothing that could fail. Each car takes
  // at least kStoredCarMinimum bytes, but for one cut short that ends the
  // load; only the part the cars fill takes memory.
  static void reserve(const ByteReader& in, std::int16_t count) {
    const auto trains = static_cast<std::size_t>(std::max<std::int16_t>(count, 0)) + 1;
    inPlace.begins.reserve(trains + 1);
    inPlace.verbatim.reserve(trains);
    inPlace.firstKinds.reserve(trains);
    inPlace.carKinds.reserve(in.remaining() / kStoredCarMinimum + 1);
  }
  static void beginTrain(std::size_t at) {
    loadedInput().reach(at, at + kMostStoredTrain);
    inPlace.begins.push_back(at);
    inPlace.firstKinds.push_back(inPlace.carKinds.size());
    inPlace.trainVerbatim = true;
  }
  static void storedOtherwise() { inPlace.trainVerbatim = false; }
  static void endTrain(ByteReader& in) {
    inPlace.verbatim.push_back(inPlace.trainVerbatim);
    in.releaseBehind();
  }
  static void endList(std::size_t at) { inPlace.begins.push_back(at); }
};

// Reads one train. A car count that the data does not hold counts as 0. False
// when the car array could not be created, or a name not allocated; what was
// read of the train is then released.
template <typename Cars>
bool readTrain(ByteReader& in, Train& train) {
  const std::size_t begin = in.position();
  StoredTrain stored{0, Train{kNoArray, 0, 0, 0}};
  readRecord(in, stored, kTrainFields);
  train = stored.train;
  const std::int16_t n = stored.carCount;
  if (in.metEnd() || n == 0) return true;
  if (!in.requireCount(n, kStoredCarMinimum, begin)) return true;

  // A negative count gives an array without slots, and the train stays empty
  // (and is saved as a bare count of 0).
  train.cars = Cars::create(n);
  if (train.cars == kNoArray) return false;
  if (n < 1) {
    Cars::storedOtherwise();
    return true;
  }
  if (!Cars::read(in, train.cars, n)) {
    releaseTrain(train);
    return false;
  }
  return true;
}

template <typename Cars>
bool loadTrainList(ByteReader& in, std::int16_t count) {
  releaseTrainList();
  Cars::beginList(in);
  Cars::reserve(in, count);
  trainList = arrayCreateOf<Train>(kTrainListSlots);
  if (trainList == kNoArray) return false;
  for (std::int16_t i = 0; i < count && !in.metEnd(); ++i) {
    Cars::beginTrain(in.position());
    Train train{};
    if (!readTrain<Cars>(in, train)) return false;
    // A train cut short by the end of the data is not kept: the load fails.
    if (in.metEnd()) {
      releaseTrain(train);
      in.nameWithin("[" + std::to_string(i) + "]");
      break;
    }
    if (arrayAppendOf(trainList, train) < 0) {
      releaseTrain(train);
      return false;
    }
    Cars::endTrain(in);
  }
  Cars::endList(in.position());
  return true;
}

void writeTrain(ByteWriter& out, const Train& train, std::span<const Car> cars) {
  writeRecord(out, StoredTrain{static_cast<std::int16_t>(cars.size()), train}, kTrainFields);
  for (const Car& car : cars) writeRecord(out, car, kCarFields);
}

std::span<const Car> decodedCars(const Train& train) {
  if (isEmptyTrain(&train)) return {};
  return {arrayAt<Car>(train.cars, 0), static_cast<std::size_t>(arrayCount(train.cars))};
}

// The bytes of train t as stored, taken again from the input as the load
// saw them (rrfile/input_check.h); false, and none, when they are not.
bool checkedTrain(std::int16_t t, std::vector<std::byte>& into) {
  const auto i = static_cast<std::size_t>(t);
  return loadedInput().fetch(inPlace.begins[i], inPlace.begins[i + 1], into);
}

// The cars of a train left in place, decoded as a load would decode them
// (names cut at a zero character), from its bytes as the load saw them; cars
// left cleared when the input no longer holds them (the save then fails).
// Throws std::bad_alloc when a name cannot be allocated.
std::vector<Car> decodeInPlace(std::int16_t t) {
  const Train& train = *trainAt(t);
  std::vector<Car> cars(isEmptyTrain(&train) ? 0 : static_cast<std::size_t>(arrayCount(train.cars)));
  if (cars.empty()) return cars;
  std::vector<std::byte> stored;
  if (!checkedTrain(t, stored)) return cars;
  ByteReader in(std::span<const std::byte>(stored).subspan(carsBegin()));
  for (Car& car : cars) {
    if (!readCar(in, car)) throw std::bad_alloc();
  }
  return cars;
}

// Where the kind of the car at position is in inPlace.carKinds.
std::size_t kindIndex(CarPosition position) {
  return inPlace.firstKinds[static_cast<std::size_t>(position.train)] + static_cast<std::size_t>(position.index);
}

// Writes train t, left in place and not decoded, as writeTrain writes what
// decodeInPlace gives, straight from its stored bytes as the load saw them
// (into stored, which is reused): each car's fixed fields as they are, each
// string cut at its first zero character. Nothing is kept of the names.
// False, and out stopped, when the input no longer holds them.
bool writeStoredTrainAnew(ByteWriter& out, std::int16_t t, std::vector<std::byte>& stored) {
  if (!checkedTrain(t, stored)) {
    out.stop();
    return false;
  }
  const Train& train = *trainAt(t);
  const std::int16_t n = isEmptyTrain(&train) ? std::int16_t{0} : arrayCount(train.cars);
  writeRecord(out, StoredTrain{n, train}, kTrainFields);
  const std::byte* at = stored.data() + carsBegin();
  for (std::int16_t i = 0; i < n; ++i) {
    // Each string's characters and how many of them are kept.
    std::array<const std::byte*, kCarStrings> chars{};
    std::array<std::size_t, kCarStrings> kept{};
    const std::byte* next = at + kStoredCarFixed;
    std::size_t size = kStoredCarFixed;
    for (std::size_t k = 0; k < kCarStrings; ++k) {
      const std::size_t length = std::to_integer<std::size_t>(*next);
      chars[k] = next + 1;
      const void* zero = std::memchr(chars[k], 0, length);
      kept[k] = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::byte*>(zero) - chars[k]) : length;
      size += 1 + kept[k];
      next = chars[k] + length;
    }
    std::byte* to = out.claim(size);
    std::memcpy(to, at, kStoredCarFixed);
    to += kStoredCarFixed;
    for (std::size_t k = 0; k < kCarStrings; ++k) {
      *to++ = static_cast<std::byte>(kept[k]);
      std::memcpy(to, chars[k], kept[k]);
      to += kept[k];
    }
    at = next;
  }
  return true;
}

std::vector<Car>& decodedInPlace(std::int16_t t) {
  const auto found = inPlace.decoded.find(t);
  if (found != inPlace.decoded.end()) return found->second;
  return inPlace.decoded.emplace(t, decodeInPlace(t)).first->second;
}

void saveTrainsInPlace(ByteWriter& out) {
  const InputCheck& input = loadedInput();
  // Runs of trains stored as a save writes them go out as they are, as the
  // load saw them.
  std::size_t runBegin = 0;
  std::size_t runEnd = 0;
  bool taken = input.intact();
  const auto flushRun = [&] {
    if (taken && runEnd > runBegin) taken = input.copyTo(out, runBegin, runEnd);
    runBegin = runEnd = 0;
  };
  // Every byte taken again is read from the file, or from pages a small file
  // keeps: the mapping is not touched again, and nothing is given back here.
  std::vector<std::byte> stored;
  for (std::int16_t t = 0; t < trainCount() && taken; ++t) {
    const auto i = static_cast<std::size_t>(t);
    const auto decoded = inPlace.decoded.find(t);
    if (inPlace.verbatim[i] && decoded == inPlace.decoded.end()) {
      if (runEnd != inPlace.begins[i]) {
        flushRun();
        runBegin = inPlace.begins[i];
      }
      runEnd = inPlace.begins[i + 1];
      continue;
    }
    flushRun();
    if (decoded != inPlace.decoded.end()) {
      writeTrain(out, *trainAt(t), decoded->second);
      continue;
    }
    taken = writeStoredTrainAnew(out, t, stored);
  }
  flushRun();
  // A train decoded from bytes that the input no longer held.
  if (!input.intact()) out.stop();
}

// A walk in order has read every car of train t: the pages behind it are
// given back once a few megabytes have gathered.
void walkedInPlace(std::int16_t t) {
  constexpr std::size_t kStep = ByteReader::kReleaseStep;
  const std::size_t end = inPlace.begins[static_cast<std::size_t>(t) + 1];
  if (inPlace.pages == nullptr || end < inPlace.walkedUpTo || end - inPlace.walkedUpTo < kStep) return;
  inPlace.pages->doneWith(inPlace.data.subspan(inPlace.walkedUpTo, end - inPlace.walkedUpTo));
  inPlace.walkedUpTo = end;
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

bool loadTrains(ByteReader& in, std::int16_t count) { return loadTrainList<DecodedCars>(in, count); }

bool loadTrainsInPlace(ByteReader& in, std::int16_t count) {
  try {
    return loadTrainList<CarsLeftInPlace>(in, count);
  } catch (const std::bad_alloc&) {
    // Only the reservation can fail, before any array is created: the load
    // fails for want of memory, as when the registry finds none.
    return false;
  }
}

std::uint16_t carKind(CarPosition position) {
  if (!inPlace.active) return arrayAt<Car>(trainAt(position.train)->cars, position.index)->kind;
  return inPlace.carKinds[kindIndex(position)];
}

bool anyCarOfKind(bool (*wanted)(std::uint16_t kind)) {
  if (inPlace.active) {
    for (std::size_t kind = 0; kind < inPlace.kinds.size(); ++kind) {
      if (inPlace.kinds[kind] && wanted(static_cast<std::uint16_t>(kind))) return true;
    }
    return false;
  }
  bool found = false;
  forEachTrain([&](const Train& train) {
    forEachCar(train, [&](const Car& car) { found = found || wanted(car.kind); });
  });
  return found;
}

std::vector<bool> trainsWithCarOfKind(bool (*wanted)(std::uint16_t kind)) {
  std::vector<bool> found(static_cast<std::size_t>(std::max<std::int16_t>(trainCount(), 0)));
  // A stored kind is a byte: each is asked once.
  std::array<bool, 256> wantedKind{};
  for (std::size_t kind = 0; kind < wantedKind.size(); ++kind)
    wantedKind[kind] = wanted(static_cast<std::uint16_t>(kind));
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    const Train* train = trainAt(t);
    if (isEmptyTrain(train)) continue;
    bool any = false;
    if (inPlace.active) {
      const auto first = inPlace.carKinds.begin() + static_cast<std::ptrdiff_t>(kindIndex({t, 0}));
      any = std::any_of(first, first + arrayCount(train->cars), [&](std::uint8_t kind) { return wantedKind[kind]; });
    } else {
      forEachCar(*train, [&](const Car& car) { any = any || wanted(car.kind); });
    }
    found[static_cast<std::size_t>(t)] = any;
  }
  return found;
}

void swapIdentity(Car& a, Car& b) { swapFields(a, b, kCarFields, Role::identity); }

void exchangeIdentities(CarPosition a, CarPosition b) {
  if (!inPlace.active) {
    swapIdentity(*arrayAt<Car>(trainAt(a.train)->cars, a.index), *arrayAt<Car>(trainAt(b.train)->cars, b.index));
    return;
  }
  std::vector<Car>& first = decodedInPlace(a.train);
  std::vector<Car>& second = decodedInPlace(b.train);
  swapIdentity(first[static_cast<std::size_t>(a.index)], second[static_cast<std::size_t>(b.index)]);
  // The kind is an identity field: it moved with the rest.
  std::swap(inPlace.carKinds[kindIndex(a)], inPlace.carKinds[kindIndex(b)]);
}

void saveTrains(ByteWriter& out) {
  if (inPlace.active) {
    saveTrainsInPlace(out);
    return;
  }
  forEachTrain([&out](const Train& train) { writeTrain(out, train, decodedCars(train)); });
}

void releaseTrainList() {
  forEachTrain(releaseTrain);
  arrayFree(trainList);
  trainList = kNoArray;
  carNames.clear();
  inPlace = CarsInPlace{};
}

bool isEligibleKind(std::uint16_t kind) { return kind != 0 && kind != 1 && kind != 2; }

TrainCars::TrainCars(std::int16_t train) : train_(train) {
  const Train& t = *trainAt(train);
  if (isEmptyTrain(&t)) return;
  left_ = arrayCount(t.cars);
  if (!inPlace.active) {
    decoded_ = arrayAt<Car>(t.cars, 0);
    return;
  }
  const auto decoded = inPlace.decoded.find(train);
  if (decoded != inPlace.decoded.end()) {
    decoded_ = decoded->second.data();
    return;
  }
  stored_ = inPlace.data.data() + inPlace.begins[static_cast<std::size_t>(train)] + carsBegin();
}

const Car* TrainCars::next() {
  if (left_ == 0) {
    if (stored_ != nullptr) walkedInPlace(train_);
    stored_ = nullptr;
    return nullptr;
  }
  --left_;
  if (decoded_ != nullptr) return decoded_++;
  // A loaded train holds every one of its cars whole.
  decodeFixed(stored_, car_, kCarFields);
  stored_ += kStoredCarFixed;
  std::size_t k = 0;
  forEachField(kCarFields, [&](const auto& field) {
    if constexpr (!std::remove_cvref_t<decltype(field)>::kFixed) {
      const std::size_t length = std::to_integer<std::size_t>(*stored_++);
      char*& text = field.of(car_);
      text = nullptr;
      if (length != 0) {
        const char* chars = reinterpret_cast<const char*>(stored_);
        const std::size_t kept = strnlen(chars, length);
        std::memcpy(texts_[k].data(), chars, kept);
        texts_[k][kept] = '\0';
        text = texts_[k].data();
      }
      stored_ += length;
      ++k;
    }
  });
  return &car_;
}
