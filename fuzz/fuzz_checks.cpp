/*
 * Drives the in-memory loader, the shuffle and the saver on arbitrary bytes and turns a broken
 * property into a short text. The checks follow one pattern: reset the state, load, work on the
 * loaded lists, then free them and look for arrays left in the registry. The loaded file is shared
 * state, not a value passed around, so a second load replaces the first and anything to be
 * compared later must be copied out before it. The seed functions at the end build valid images
 * for these checks.
 */
#include "fuzz_checks.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "capture.h"
#include "rrfile/code_pages.h"
#include "rrfile/lists.h"
#include "driver/shuffle.h"
#include "registry/registry.h"
#include "rrfile/container.h"
#include "rrfile/trains.h"
#include "samples.h"

namespace fixture {
namespace {

// The reset comes first because a check may load several images in a row, and each must start
// without the lists of the one before.
bool load(std::span<const std::byte> bytes) {
  resetState();
  return loadRrImage(bytes, "FUZZ.RR", CarStorage::decoded).loaded;
}

// Frees every list; names an array that is still in use, if any.
std::string releaseEverything() {
  releaseLists();
  std::string leaked;
  // A descriptor whose size is not 0 counts as an array in use. The scan must come before the
  // reset below, which prepares the state for the next input.
  for (ArrayHandle h = 0; h < registryDescriptorCount(); ++h) {
    if (registryDescriptor(h)->size != 0) leaked += " " + std::to_string(h);
  }
  resetState(false);
  return leaked.empty() ? "" : "arrays left after freeing every list:" + leaked;
}

// Draws from the script, mixed with a generator so that a pick always ends.
class MixedDraws final : public DrawSource {
 public:
  explicit MixedDraws(std::span<const std::byte> script) : script_(script), generator_(0x5EED) {}
  // The script is read in a circle, and an empty one counts as zeros. The generator has a fixed
  // seed, so the same script gives the same draws in every run. The mask keeps the result within 0
  // to 32767: a script byte of 255 with a generator draw of 100 gives 33405 + 100 = 33505, which
  // becomes 737.
  int draw() override {
    const int scripted = script_.empty() ? 0 : std::to_integer<int>(script_[next_++ % script_.size()]);
    return (scripted * 131 + generator_.draw()) & 0x7FFF;
  }

 private:
  std::span<const std::byte> script_;
  std::size_t next_ = 0;
  ClockGenerator generator_;
};

// The values of a car's fields of one role, in disk order.
using Values = std::vector<std::string>;

Values valuesOf(const Car& car, Role role) {
  Values values;
  forEachField(kCarFields, [&](const auto& field) {
    if (field.role != role) return;
    // Its text form, " name=value".
    std::string shown(field.textRoom(car), '\0');
    // The string is made as long as textRoom asks, putText moves the pointer past what it wrote,
    // and the resize cuts off the unused rest.
    char* at = shown.data();
    field.putText(at, car, Charset::escapes);
    shown.resize(static_cast<std::size_t>(at - shown.data()));
    values.push_back(std::move(shown));
  });
  return values;
}

// The lists are filled in train and car order, so comparing two snapshots also compares positions.
// Kept fields are recorded for every car, identities in one of the other two lists depending on
// the car's kind.
struct Snapshot {
  std::vector<int> carsPerTrain;
  std::vector<Values> kept;
  std::vector<std::pair<Values, Values>> ineligible;
  std::vector<Values> eligible;
};

Snapshot snapshot() {
  Snapshot s;
  forEachTrain([&s](const Train& train) {
    s.carsPerTrain.push_back(isEmptyTrain(&train) ? 0 : arrayCount(train.cars));
    forEachCar(train, [&s](const Car& c) {
      Values id = valuesOf(c, Role::identity);
      Values kept = valuesOf(c, Role::kept);
      if (isEligibleKind(c.kind)) {
        s.eligible.push_back(std::move(id));
      } else {
        // Copies the kept values, since the line after the branch still needs them and moves them
        // away.
        s.ineligible.emplace_back(std::move(id), kept);
      }
      s.kept.push_back(std::move(kept));
    });
  });
  return s;
}

// The draw bytes count up from seed * 37, cut to a byte: seed 1 gives 37 to 52, and seed 11 starts
// at 407 - 256 = 151.
std::vector<std::byte> withDraws(std::vector<std::byte> image, int seed) {
  std::vector<std::byte> input;
  for (std::size_t i = 0; i < kDrawBytes; ++i) input.push_back(static_cast<std::byte>(seed * 37 + static_cast<int>(i)));
  input.insert(input.end(), image.begin(), image.end());
  return input;
}

// Loads a saved image and saves it again; none when it does not load.
std::optional<std::vector<std::byte>> resave(const std::vector<std::byte>& saved) {
  if (!load(saved)) return std::nullopt;
  return saveRrImage();
}

// Reads two bytes at offset 26, so the image must hold at least 28. It is called only on images
// the saver has just made.
std::int16_t trainCountOf(const std::vector<std::byte>& image) {
  return loadLittleEndian<std::int16_t>(image.data() + 26);
}

}  // namespace

std::string checkLoadSaveFixedPoint(std::span<const std::byte> bytes) {
  std::string broken;
  captureStdout([&] {
    if (load(bytes)) {
      const std::vector<std::byte> first = saveRrImage();
      std::optional<std::vector<std::byte>> second = resave(first);
      // One step is allowed: a file saved without trains (its train count
      // was negative) loads the next time with the default empty train.
      if (second && *second != first && trainCountOf(first) == 0) {
        const std::optional<std::vector<std::byte>> third = resave(*second);
        // A third image that does not load is an empty optional, which also differs from the
        // second and so counts as broken.
        if (third != second) broken = "saving a saved image again gives other bytes";
      } else if (second && *second != first) {
        broken = "saving a saved image again gives other bytes";
      }
      if (!second) broken = "a saved image does not load again";
    }
    if (broken.empty()) broken = releaseEverything();
  });
  return broken;
}

std::string checkShuffleIsAPermutation(std::span<const std::byte> bytes) {
  // Input too short to hold the script says nothing about the property, so it passes.
  if (bytes.size() < kDrawBytes) return "";
  std::string broken;
  captureStdout([&] {
    if (load(bytes.subspan(kDrawBytes))) {
      Snapshot before = snapshot();
      MixedDraws draws(bytes.first(kDrawBytes));
      shuffleCars(draws);
      Snapshot after = snapshot();
      // Only the eligible identities are sorted: they may change places but none may be lost or
      // doubled, which equal sorted lists prove. The other lists stay in car order, because there
      // a change of place is itself an error.
      std::sort(before.eligible.begin(), before.eligible.end());
      std::sort(after.eligible.begin(), after.eligible.end());
      if (after.carsPerTrain != before.carsPerTrain) broken = "a train changed its number of cars";
      if (after.kept != before.kept) broken = "a kept field moved";
      if (after.ineligible != before.ineligible) broken = "a car of kind 0, 1 or 2 changed";
      if (after.eligible != before.eligible) broken = "the identities are not a permutation of the loaded ones";
    }
    const std::string leaked = releaseEverything();
    if (broken.empty()) broken = leaked;
  });
  return broken;
}

namespace {

// What a run of the load, the shuffle and the save gives.
struct RunOutcome {
  std::string printed;
  bool loaded = false;
  int cause = 0;
  std::string damage;  // where a damaged image is damaged
  std::vector<Exchange> exchanges;
  std::vector<std::byte> saved;
  bool operator==(const RunOutcome&) const = default;
};

// Both storages get the same script, and the draws start afresh in each run, so a difference in
// the outcome comes from the storage. The lists are freed after the capture ends, which keeps
// anything printed by the release out of the compared text.
RunOutcome runWith(CarStorage storage, std::span<const std::byte> image, std::span<const std::byte> script,
                   std::string& leaked) {
  RunOutcome outcome;
  outcome.printed = captureStdout([&] {
    resetState();
    const LoadResult result = loadRrImage(image, "FUZZ.RR", storage);
    outcome.loaded = result.loaded;
    outcome.cause = result.cause.code;
    if (result.damage) outcome.damage = result.damage->describe();
    if (outcome.loaded) {
      MixedDraws draws(script);
      outcome.exchanges = shuffleCars(draws);
      outcome.saved = saveRrImage();
    }
  });
  leaked = releaseEverything();
  return outcome;
}

}  // namespace

std::string checkCarStoragesAgree(std::span<const std::byte> bytes) {
  if (bytes.size() < kDrawBytes) return "";
  std::string leaked;
  // The leak text is looked at after each run, because the next run overwrites it.
  const RunOutcome decoded = runWith(CarStorage::decoded, bytes.subspan(kDrawBytes), bytes.first(kDrawBytes), leaked);
  if (!leaked.empty()) return leaked;
  const RunOutcome inPlace = runWith(CarStorage::inPlace, bytes.subspan(kDrawBytes), bytes.first(kDrawBytes), leaked);
  if (!leaked.empty()) return leaked;
  if (inPlace.printed != decoded.printed) return "the messages differ: \"" + inPlace.printed + "\" for \"" + decoded.printed + "\"";
  if (inPlace.loaded != decoded.loaded || inPlace.cause != decoded.cause) return "one loads and the other does not";
  if (inPlace.damage != decoded.damage) return "the damage is named \"" + inPlace.damage + "\" and \"" + decoded.damage + "\"";
  if (inPlace.exchanges != decoded.exchanges) return "the exchanges differ";
  if (inPlace.saved != decoded.saved) return "the saved bytes differ";
  return "";
}

std::vector<std::vector<std::byte>> loadSaveSeeds() {
  std::vector<std::vector<std::byte>> seeds{writeRr(sampleSpec()), writeRr(everyVarietySpec(true)),
                                            writeRr(everyVarietySpec(false)), writeRr(realisticSpec())};
  // Four fixed specs and 24 random ones make 28 seeds.
  for (unsigned seed = 0; seed < 24; ++seed) seeds.push_back(writeRr(randomSpec(seed)));
  return seeds;
}

std::vector<std::vector<std::byte>> shuffleSeeds() {
  std::vector<std::vector<std::byte>> seeds{withDraws(writeRr(sampleSpec()), 1),
                                            withDraws(writeRr(everyVarietySpec(true)), 2),
                                            withDraws(writeRr(realisticSpec()), 3)};
  // Random specs 100 to 111 are used here, apart from the 0 to 23 of loadSaveSeeds.
  for (int seed = 0; seed < 12; ++seed)
    seeds.push_back(withDraws(writeRr(randomSpec(100u + static_cast<unsigned>(seed))), seed));
  return seeds;
}

}  // namespace fixture
