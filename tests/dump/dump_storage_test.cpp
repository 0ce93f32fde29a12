// rrdump's walk over cars left where the load found them: every view the
// same as over decoded cars, memory that does not grow with the file, and
// output that cannot be written reported as a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "dump/output.h"
#include "dump_checks.h"
#include "files.h"
#include "fuzz_checks.h"
#include "platform/posix/linux_calls.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "rrfile/trains.h"
#include "samples.h"
#include "sanitized.h"
#include "tool_runner.h"

namespace {

using fixture::runTool;
using fixture::ScratchDir;

// The same bytes with a few of them changed, drawn from seed: mostly files
// that still load, with odd values, zeros in names and counts that do not
// match, and some that do not.
std::vector<std::byte> mutated(std::vector<std::byte> bytes, unsigned seed) {
  unsigned state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  const unsigned changes = 1 + next() % 6;
  for (unsigned i = 0; i < changes && bytes.size() > 44; ++i) {
    bytes[44 + next() % (bytes.size() - 44)] = static_cast<std::byte>(next() & 0xFF);
  }
  return bytes;
}

TEST(DumpStorages, EveryViewIsTheSameForCarsDecodedOrLeftInPlace) {
  std::vector<std::vector<std::byte>> inputs = fixture::loadSaveSeeds();
  for (unsigned seed = 300; seed < 340; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  const std::size_t whole = inputs.size();
  for (std::size_t i = 0; i < whole; ++i) {
    for (unsigned m = 0; m < 4; ++m) inputs.push_back(mutated(inputs[i], static_cast<unsigned>(i) * 4 + m));
  }
  std::size_t loaded = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i));
    EXPECT_EQ(fixture::checkDumpStoragesAgree(inputs[i]), "");
    fixture::captureStdout([&] {
      fixture::resetState();
      loaded += loadRrImage(inputs[i], "T.RR", CarStorage::decoded).loaded ? 1 : 0;
    });
  }
  fixture::resetState(false);
  // Most of the changed files still load, so that their views are compared.
  EXPECT_GT(loaded, inputs.size() / 2);
}

TEST(DumpStorages, KeptFuzzRegressionsDumpAlike) {
  const std::filesystem::path dir = REGRESSIONS_DIR;
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no regression inputs kept";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(fixture::checkDumpStoragesAgree(fixture::readBytes(entry.path())), "");
  }
}

// The names of train t's cars as the walk gives them; "(none)" for a car
// without one.
std::vector<std::string> carNames(std::int16_t t) {
  std::vector<std::string> names;
  TrainCars cars(t);
  for (const Car* car = cars.next(); car != nullptr; car = cars.next()) {
    names.emplace_back(car->name != nullptr ? car->name : "(none)");
  }
  return names;
}

TEST(DumpStorages, TheWalkShowsCarsAsTheyAreAfterAnExchange) {
  fixture::RrSpec spec = fixture::sampleSpec();
  spec.trains[0].cars[1].name = std::string("Box\0car", 7);
  const std::vector<std::byte> bytes = fixture::writeRr(spec);
  for (const CarStorage storage : {CarStorage::decoded, CarStorage::inPlace}) {
    SCOPED_TRACE(storage == CarStorage::decoded ? "decoded" : "in place");
    fixture::captureStdout([&] {
      fixture::resetState();
      ASSERT_TRUE(loadRrImage(bytes, "T.RR", storage).loaded);
    });
    EXPECT_EQ(carNames(0), (std::vector<std::string>{"Engine 4-6-2", "Box", "Tank car", "Caboose"}));
    EXPECT_EQ(carNames(1), std::vector<std::string>{});
    exchangeIdentities({0, 1}, {2, 4});
    EXPECT_EQ(carNames(0), (std::vector<std::string>{"Engine 4-6-2", "Reefer", "Tank car", "Caboose"}));
    EXPECT_EQ(carNames(2).back(), "Box");
    EXPECT_EQ(carNames(2)[3], "(none)");
    EXPECT_EQ(carNames(3).size(), 2u);
  }
  fixture::resetState(false);
}

TEST(DumpOutput, CollectsWhatIsWrittenAndGrowsForALargeRecord) {
  std::string collected;
  {
    Output out(collected);
    out.append("a=");
    out.number(-32768);
    out.endLine();
    // A record larger than the buffer is given room all the same.
    const std::size_t large = std::size_t{3} << 20;
    char* at = out.room(large);
    std::fill(at, at + large, 'x');
    out.advance(at + large);
    out.put('!');
    EXPECT_TRUE(out.flush());
  }
  ASSERT_EQ(collected.size(), 9 + (std::size_t{3} << 20) + 1);
  EXPECT_EQ(collected.substr(0, 9), "a=-32768\n");
  EXPECT_EQ(collected.back(), '!');
}

TEST(DumpOutput, AStreamThatRefusesTheBytesIsReportedAndStaysFailed) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    Output out(full);
    out.append("lost");
    EXPECT_FALSE(out.flush());
    out.append("also lost");
    EXPECT_FALSE(out.flush());
  }
  std::fclose(full);
#endif
}

// The three views, as rrdump's options choose them.
const std::vector<std::vector<std::string>> kViews{{}, {"--json"}, {"--svg"}};

TEST(RrDumpRuns, OutputThatCannotBeWrittenIsAnErrorInEveryView) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  // Many megabytes of output, so that the writer meets the error itself,
  // and the bundled sample, whose output the stream holds until the end.
  ScratchDir dir;
  fixture::writeBytes(dir / "big.rr", fixture::writeRr(fixture::largeSpec(100, 1000)));
  fixture::writeBytes(dir / "small.rr", fixture::writeRr(fixture::sampleSpec()));
  for (const std::string file : {"big.rr", "small.rr"}) {
    for (const auto& view : kViews) {
      const std::string command = std::string(RRDUMP_PATH) + (view.empty() ? "" : " " + view[0]) + " " + file;
      SCOPED_TRACE(command);
      const auto result = runTool("/bin/sh", {"-c", command + " > /dev/full"}, dir.path());
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err, "rrdump: write error: No space left on device\n");
    }
  }
#endif
}

// Where the system gives rrdump no thread of its own, every view is written
// all the same, and a write that fails is still told.
TEST(RrDumpRuns, WithoutAThreadOfItsOwnEveryViewIsWrittenAllTheSame) {
#if defined(CARSHUFL_SANITIZED)
  GTEST_SKIP() << "the sanitizers start threads of their own";
#elif !defined(__linux__)
  GTEST_SKIP() << "only Linux counts threads against the process limit";
#else
  ScratchDir dir;
  fixture::writeBytes(dir / "big.rr", fixture::writeRr(fixture::largeSpec(100, 1000)));
  const fixture::RunAs noThread{.nobody = true, .processLimit = 1};
  for (const auto& view : kViews) {
    std::vector<std::string> args = view;
    args.push_back("big.rr");
    SCOPED_TRACE(args.front());
    const auto usual = runTool(RRDUMP_PATH, args, dir.path());
    ASSERT_EQ(usual.exitCode, 0) << usual.err;
    if (view.empty() || view[0] == "--json") {
      ASSERT_GT(usual.out.size(), std::size_t{4} << 20);  // many pieces
    }
    const auto alone = runTool(RRDUMP_PATH, args, dir.path(), noThread);
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_EQ(alone.err, "");
    EXPECT_TRUE(alone.out == usual.out) << "the output differs";
    fixture::RunAs intoFullDisk = noThread;
    intoFullDisk.output = "/dev/full";
    const auto full = runTool(RRDUMP_PATH, args, dir.path(), intoFullDisk);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "rrdump: write error: No space left on device\n");
  }
#endif
}

TEST(RrDumpRuns, AFileLargerThanTheMemoryBoundIsDumpedWithinItInEveryView) {
#if defined(CARSHUFL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory hides what a run holds";
#elif defined(_WIN32)
  GTEST_SKIP() << "the tool's own peak memory is measured with GNU time, a POSIX program";
#elif !CARSHUFL_LINUX_CALLS
  GTEST_SKIP() << "without the memory hints the mapped file's pages, clean and free to reclaim, count as the run's";
#else
  if (!std::filesystem::exists("/usr/bin/time")) GTEST_SKIP() << "GNU time is not installed";
  constexpr long kBoundKb = 64 * 1024;
  ScratchDir dir;
  const std::vector<std::byte> bytes = fixture::writeRr(fixture::largeSpec(2400, 1000));
  ASSERT_GT(bytes.size(), static_cast<std::size_t>(kBoundKb) * 1024);
  fixture::writeBytes(dir / "LARGE.RR", bytes);
  for (const auto& view : kViews) {
    const std::string options = view.empty() ? "" : view[0] + " ";
    SCOPED_TRACE(options);
    // exec: the shell becomes rrdump, so that the peak is the tool's own.
    const auto run = runTool("/usr/bin/time",
                             {"-f", "%M", "-o", "peak.txt", "/bin/sh", "-c",
                              "exec " + std::string(RRDUMP_PATH) + " " + options + "LARGE.RR | wc -l > lines.txt"},
                             dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::byte> peak = fixture::readBytes(dir / "peak.txt");
    const long peakKb = std::atol(std::string(reinterpret_cast<const char*>(peak.data()), peak.size()).c_str());
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, kBoundKb);
    const std::vector<std::byte> lines = fixture::readBytes(dir / "lines.txt");
    const long count = std::atol(std::string(reinterpret_cast<const char*>(lines.data()), lines.size()).c_str());
    // Text and JSON: a line for each of the 2,400,000 cars at least.
    if (view.empty() || view[0] == "--json") {
      EXPECT_GT(count, 2400000);
    }
  }
#endif
}

}  // namespace
