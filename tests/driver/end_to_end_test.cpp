// Whole runs of the built carshufl on files that hold every record variety.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "capture.h"
#include "platform/posix/linux_calls.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "rrfile/trains.h"
#include "samples.h"
#include "sanitized.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

using Identity = std::tuple<int, int, int, int, int, std::string, int>;
using Kept = std::tuple<int, int, int, int>;

// The cars of one file flattened across its trains, in file order, so that two files can be
// compared part by part. Position i in kept is the i-th car whatever its kind, while eligible and
// fixed each hold only their own kinds.
struct Cars {
  std::vector<Identity> eligible;
  std::vector<Identity> fixed;  // kind 0, 1 or 2, with position
  std::vector<Kept> kept;
  std::vector<int> carsPerTrain;
};

// Cuts the name at its first zero byte, because the loader's side builds its string from a C
// string: "cut\0off" counts as "cut" in both. The fields stand in the same order as in the
// Identity built from a loaded Car, or equal cars would compare as different.
Identity identityOf(const fixture::CarSpec& c) {
  return {c.idByte1, c.idByte2, c.kind, c.idByte3, c.idWord1, c.name.substr(0, c.name.find('\0')), c.idWord2};
}

Cars carsOf(const RrSpec& spec) {
  Cars cars;
  for (const auto& t : spec.trains) {
    cars.carsPerTrain.push_back(static_cast<int>(t.cars.size()));
    for (const auto& c : t.cars) {
      (c.kind > 2 ? cars.eligible : cars.fixed).push_back(identityOf(c));
      // Pushed for every car, eligible or not, since these values must stay with their place in
      // the train while identities move past them.
      cars.kept.emplace_back(c.keptWord1, c.keptWord2, c.keptByte, c.keptWord3);
    }
  }
  return cars;
}

// Reads the cars of a saved file back through the loader.
Cars carsOf(const std::vector<std::byte>& bytes) {
  // The loader fills state that forEachTrain then walks without being handed it, so the state is
  // reset before the load and again once the cars are copied out.
  fixture::resetState();
  bool loaded = false;
  fixture::captureStdout([&] { loaded = loadRrImage(bytes, "OUT", CarStorage::decoded).loaded; });
  EXPECT_TRUE(loaded);
  Cars cars;
  forEachTrain([&](const Train& train) {
    // An empty train is counted as 0 without looking at its cars, which matches the size 0 of an
    // empty car list in a spec.
    cars.carsPerTrain.push_back(isEmptyTrain(&train) ? 0 : arrayCount(train.cars));
    forEachCar(train, [&](const Car& c) {
      // A null name becomes an empty string: std::string must not be built from a null pointer,
      // and a spec writes a car without a name as "".
      const Identity id{c.idByte1, c.idByte2, c.kind, c.idByte3, c.idWord1, c.name ? c.name : "", c.idWord2};
      (c.kind > 2 ? cars.eligible : cars.fixed).push_back(id);
      cars.kept.emplace_back(c.keptWord1, c.keptWord2, c.keptByte, c.keptWord3);
    });
  });
  fixture::resetState(false);
  return cars;
}

// Generated files of all four data types: the every-variety files and
// seeded random ones.
std::vector<RrSpec> generatedFiles(bool eligible) {
  std::vector<RrSpec> specs{fixture::everyVarietySpec(eligible)};
  RrSpec noTrains = fixture::everyVarietySpec(eligible);
  noTrains.trains.clear();
  specs.push_back(noTrains);
  // Seeds 1000 to 1011 follow the two fixed files, so trace number n from 2 up stands for seed 998
  // + n: a failure traced as 5 comes from randomSpec(1003).
  for (unsigned seed = 0; seed < 12; ++seed) {
    RrSpec spec = fixture::randomSpec(1000 + seed);
    if (!eligible) {
      for (auto& train : spec.trains) {
        // The remainder is 0, 1 or 2, so no car stays eligible; kind 7, for example, becomes 1.
        for (auto& car : train.cars) car.kind = static_cast<std::uint8_t>(car.kind % 3);
      }
    }
    specs.push_back(spec);
  }
  return specs;
}

TEST(EndToEnd, WithoutEligibleCarsEveryFileComesBackInItsSavedForm) {
  int n = 0;
  for (const auto& spec : generatedFiles(false)) {
    SCOPED_TRACE(n++);
    ScratchDir dir;
    writeBytes(dir / "ALL.RR", fixture::writeRr(spec));
    // Typed in lower case on purpose: the tool upper-cases the file name and so finds ALL.RR.
    const auto result = runTool(CARSHUFL_PATH, {"all.rr"}, dir.path());
    const RrSpec expected = fixture::savedForm(spec);
    // A list without any train (a negative count) gets no message.
    EXPECT_EQ(result.out,
              expected.trains.empty() ? "Randomizing ALL.RR\n" : "Randomizing ALL.RR\nNo trains available\n");
    EXPECT_EQ(result.exitCode, 0);
    // With nothing to exchange the result does not depend on the seed, so the whole file can be
    // compared byte for byte although the run is given none.
    EXPECT_EQ(readBytes(dir / "ALL.RR"), fixture::writeRr(expected));
  }
}

// Runs carshufl on spec and checks that only car identities moved; returns
// whether any did.
bool onlyIdentitiesMove(const RrSpec& spec) {
  // The comparison is with the saved form of spec, not with spec itself, because a save may write
  // some values differently from the input even where no car moves.
  const RrSpec expected = fixture::savedForm(spec);
  const auto expectedBytes = fixture::writeRr(expected);
  const std::size_t trainsAt = fixture::layoutOf(expected).sectionAt[3];
  const Cars before = carsOf(expected);

  ScratchDir dir;
  writeBytes(dir / "MOVE.RR", fixture::writeRr(spec));
  const auto result = runTool(CARSHUFL_PATH, {"MOVE.RR"}, dir.path());
  // Only the start of the output is fixed, as a file without exchanges may add a line of its own.
  EXPECT_EQ(result.out.rfind("Randomizing MOVE.RR\n", 0), 0u);
  EXPECT_EQ(result.exitCode, 0);
  const auto saved = readBytes(dir / "MOVE.RR");

  // Header, figures, pieces and the trailer are byte for byte as expected.
  EXPECT_GE(saved.size(), trainsAt + 22);
  // EXPECT_GE reports a short file but lets the function go on, and the ranges below would then
  // reach outside the buffer. ASSERT_GE cannot be used here because the function returns a value.
  if (saved.size() < trainsAt + 22) return false;
  EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + static_cast<long>(trainsAt), expectedBytes.begin()));
  EXPECT_TRUE(std::equal(saved.end() - 22, saved.end(), expectedBytes.end() - 22));
  // Names of different lengths may move between cars; their total stays.
  EXPECT_EQ(saved.size(), expectedBytes.size());

  Cars after = carsOf(saved);
  EXPECT_EQ(after.carsPerTrain, before.carsPerTrain);
  EXPECT_EQ(after.kept, before.kept);
  EXPECT_EQ(after.fixed, before.fixed);
  // Has to be taken before the sorting below, which throws away the order that tells whether an
  // identity changed place.
  const bool moved = after.eligible != before.eligible;
  auto sortedBefore = before.eligible;
  std::sort(sortedBefore.begin(), sortedBefore.end());
  std::sort(after.eligible.begin(), after.eligible.end());
  // Equal sorted lists mean that every identity is still there as often as before, duplicates
  // included: none lost, none copied over another.
  EXPECT_EQ(after.eligible, sortedBefore);
  return moved;
}

TEST(EndToEnd, WithEligibleCarsOnlyCarIdentitiesMove) {
  int n = 0;
  for (const auto& spec : generatedFiles(true)) {
    SCOPED_TRACE(n++);
    // The result is left unused: a file may hold no eligible cars, and a shuffle may also put each
    // identity back where it was.
    onlyIdentitiesMove(spec);
  }
}

TEST(EndToEnd, ManyEligibleCarsDoMove) {
  RrSpec spec = fixture::everyVarietySpec(true);
  // With 200 more eligible cars, even the fewest exchanges (2) leave every
  // identity in place only about once in 20,000 runs.
  fixture::TrainSpec many{.storedWord1 = 77};
  for (std::uint16_t i = 0; i < 200; ++i) {
    // Kinds run from 3 to 202, so each car is eligible and the value fits a byte. Number and name
    // differ from car to car, which makes each exchange of two of them visible, and the kept word
    // of i * 3 shows whether it stayed behind.
    many.cars.push_back(fixture::CarSpec{.kind = static_cast<std::uint8_t>(3 + i % 200),
                                         .keptWord1 = static_cast<std::uint16_t>(i * 3),
                                         .idWord1 = i,
                                         .name = "car " + std::to_string(i)});
  }
  spec.trains.push_back(many);
  EXPECT_TRUE(onlyIdentitiesMove(spec)) << "no identity moved";
}

// The run takes no seed, so either outcome is right. What is ruled out is a mixture, such as one
// identity in both places or a name parted from its kind, and any move of the engine, whose kind 0
// is not eligible.
TEST(EndToEnd, TwoEligibleCarsEndWithTheirOwnOrEachOthersIdentity) {
  RrSpec spec;
  spec.trains = {fixture::TrainSpec{.cars = {fixture::CarSpec{.kind = 0, .name = "engine"},
                                             fixture::CarSpec{.kind = 7, .idWord1 = 1, .name = "first"},
                                             fixture::CarSpec{.kind = 8, .idWord1 = 2, .name = "second"}}}};
  ScratchDir dir;
  writeBytes(dir / "TWO.RR", fixture::writeRr(spec));
  const auto result = runTool(CARSHUFL_PATH, {"TWO.RR"}, dir.path());
  EXPECT_EQ(result.exitCode, 0);
  const auto saved = readBytes(dir / "TWO.RR");
  RrSpec swapped = spec;
  // Swapping the whole cars amounts to swapping their identities, because both leave their kept
  // values at the same defaults.
  std::swap(swapped.trains[0].cars[1], swapped.trains[0].cars[2]);
  const auto same = fixture::writeRr(fixture::savedForm(spec));
  const auto other = fixture::writeRr(fixture::savedForm(swapped));
  EXPECT_TRUE(saved == same || saved == other);
}

#if !defined(CARSHUFL_SANITIZED) && !defined(_WIN32)
// A run of carshufl under GNU time, which starts it from a small process of
// its own, so that its peak memory is the tool's alone; -1 KB without time.
struct MeasuredRun {
  fixture::RunResult run;
  long peakKb = -1;
};

MeasuredRun measuredRun(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  MeasuredRun measured;
  // %M is the peak resident size in KB. It goes to a file with -o so that the tool's own output
  // and error text stay as they are.
  std::vector<std::string> timed{"-f", "%M", "-o", (dir / "peak.txt").string(), CARSHUFL_PATH};
  timed.insert(timed.end(), args.begin(), args.end());
  measured.run = runTool("/usr/bin/time", timed, dir);
  if (std::filesystem::exists(dir / "peak.txt")) {
    const std::vector<std::byte> peak = readBytes(dir / "peak.txt");
    // The bytes read have no terminating zero, which atol needs, so they are copied into a string
    // first.
    const std::string text(reinterpret_cast<const char*>(peak.data()), peak.size());
    measured.peakKb = std::atol(text.c_str());
    std::filesystem::remove(dir / "peak.txt");
  }
  return measured;
}

// What a save of the loaded bytes writes, for the same seed as a run.
std::vector<std::byte> savedByARun(const std::vector<std::byte>& bytes, const std::string& seed) {
  // The reference run has a folder of its own, so it cannot touch the file that the caller
  // measures.
  ScratchDir dir;
  writeBytes(dir / "REF.RR", bytes);
  const auto run = runTool(CARSHUFL_PATH, {"--seed", seed, "REF.RR"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  return readBytes(dir / "REF.RR");
}
#endif

TEST(EndToEnd, BytesAfterTheTrailerAreNeverRead) {
#if defined(CARSHUFL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory hides what a run holds";
#elif defined(_WIN32)
  GTEST_SKIP() << "the tool's own peak memory is measured with GNU time, a POSIX program";
#else
  // A gigabyte of zeros after a valid trailer: a hole, so it costs no disk.
  const std::vector<std::byte> bytes = fixture::writeRr(fixture::sampleSpec());
  const std::vector<std::byte> expected = savedByARun(bytes, "9");
  ScratchDir dir;
  writeBytes(dir / "TAIL.RR", bytes);
  // Growing the file fills it with zeros, here 1,073,741,824 of them after the trailer.
  std::filesystem::resize_file(dir / "TAIL.RR", bytes.size() + (std::size_t{1} << 30));
  if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
  const auto [run, peakKb] = measuredRun({"--seed", "9", "TAIL.RR"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // The save ends at the trailer, so it equals that of the same bytes without the tail, and the
  // gigabyte is gone from the file.
  EXPECT_EQ(readBytes(dir / "TAIL.RR"), expected);
  EXPECT_GT(peakKb, 0);
  // The bound is 32 MB, far below the gigabyte: a run that read the tail into memory would exceed
  // it many times over.
  EXPECT_LT(peakKb, 32 * 1024);
#endif
}

TEST(EndToEnd, ALargeFileIsShuffledInMemoryThatDoesNotGrowWithIt) {
#if defined(CARSHUFL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory hides what a run holds";
#elif defined(_WIN32)
  GTEST_SKIP() << "the tool's own peak memory is measured with GNU time, a POSIX program";
#elif !CARSHUFL_LINUX_CALLS
  GTEST_SKIP() << "without the memory hints the mapped file's pages, clean and free to reclaim, count as the run's";
#else
  if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
  ScratchDir dir;
  const std::vector<std::byte> bytes = fixture::writeRr(fixture::largeSpec(2000, 1000));
  writeBytes(dir / "LARGE.RR", bytes);
  const auto [run, peakKb] = measuredRun({"--seed", "5", "LARGE.RR"}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_GT(peakKb, 0);
  // The peak must stay below a quarter of the file's size, so holding even one full copy fails. A
  // peak of -1 fails too, since the cast turns it into a huge number.
  EXPECT_LT(static_cast<std::size_t>(peakKb) * 1024, bytes.size() / 4) << peakKb << " KB for " << bytes.size();
#endif
}

}  // namespace
