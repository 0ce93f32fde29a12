// Runs of the built carshufl that meet other runs, signals and limits.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::RunningTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// A file large enough that a run takes a while.
const std::vector<std::byte>& largeFile() {
  // Built on the first call and kept, since several tests use the same bytes and making them takes
  // time.
  static const auto bytes = fixture::writeRr(fixture::largeSpec(600, 1000));
  return bytes;
}

// What a run with seed makes of bytes.
std::vector<std::byte> shuffled(const ScratchDir& dir, const std::vector<std::byte>& bytes, int seed) {
  // Overwrites what an earlier call left in REF.RR and leaves its own result there. Callers that
  // list the directory remove it first.
  writeBytes(dir / "REF.RR", bytes);
  EXPECT_EQ(runTool(CARSHUFL_PATH, {"--seed", std::to_string(seed), "REF.RR"}, dir.path()).exitCode, 0);
  return readBytes(dir / "REF.RR");
}

TEST(Concurrency, TwoRunsOnOneFileAtOnceBothKeepTheirExchanges) {
  ScratchDir dir;
  const auto& original = largeFile();
  // The result depends on which run comes first, so both orders are worked out by runs made one
  // after the other. In the nested call the inner run has ended before its result is written back
  // to REF.RR.
  const auto first = shuffled(dir, original, 11);
  const auto firstThenSecond = shuffled(dir, first, 22);
  const auto secondThenFirst = shuffled(dir, shuffled(dir, original, 22), 11);
  // Had one run's result simply replaced the other's, the file would hold
  // one run's exchanges only.
  ASSERT_NE(firstThenSecond, shuffled(dir, original, 22));
  std::filesystem::remove(dir / "REF.RR");

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    writeBytes(dir / "F.RR", original);
    // Both runs are started before either is waited for, so they can overlap. Which one gets the
    // file first is left to chance.
    RunningTool one(CARSHUFL_PATH, {"--seed", "11", "F.RR"}, dir.path());
    RunningTool two(CARSHUFL_PATH, {"--seed", "22", "F.RR"}, dir.path());
    const auto a = one.wait();
    const auto b = two.wait();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(a.err + b.err, "");
    const auto result = readBytes(dir / "F.RR");
    // The second run must have read what the first one saved. Either order is right, but a file
    // with only one seed's exchanges is not.
    EXPECT_TRUE(result == firstThenSecond || result == secondThenFirst) << "one run's exchanges were lost";
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
  }
}

TEST(Concurrency, ASignalDuringARunLeavesTheFileWholeAndNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no SIGINT, SIGTERM or SIGHUP to send on Windows";
#else
  ScratchDir dir;
  const auto& original = largeFile();
  const auto saved = shuffled(dir, original, 5);
  std::filesystem::remove(dir / "REF.RR");
  int interrupted = 0;
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    // The delays spread the signals over the run, so that some may arrive while loading and others
    // while saving.
    for (const int delayMs : {2, 10, 20, 40}) {
      SCOPED_TRACE(testing::Message() << "signal " << number << " after " << delayMs << " ms");
      writeBytes(dir / "F.RR", original);
      RunningTool run(CARSHUFL_PATH, {"--seed", "5", "F.RR"}, dir.path());
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      run.signal(number);
      const auto result = run.wait();
      // On a fast machine the run may be over before the signal arrives, and then it must have
      // succeeded.
      if (run.termSignal() == number) {
        ++interrupted;
      } else {
        EXPECT_EQ(result.exitCode, 0) << "neither finished nor ended by the signal";
      }
      const auto after = readBytes(dir / "F.RR");
      // The file is replaced as a whole or not at all; a mixture or a shortened file would match
      // neither.
      EXPECT_TRUE(after == original || after == saved) << "the file is damaged";
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
    }
  }
  // If each run had finished before its signal, the test would have shown nothing about
  // interruption.
  EXPECT_GT(interrupted, 0);
#endif
}

TEST(Concurrency, AFileSizeLimitFailsTheSaveLikeAFullDisk) {
#ifdef _WIN32
  GTEST_SKIP() << "no limit on the size of a process's files on Windows";
#else
  ScratchDir dir;
  const auto& original = largeFile();
  writeBytes(dir / "F.RR", original);
  // The result is about as long as the original, so half of that stops the save midway. The system
  // also sends SIGXFSZ, which by default ends a process; the exit code of 1 shows that the tool
  // outlives it and reports the error.
  const auto result = runTool(CARSHUFL_PATH, {"F.RR"}, dir.path(), {.fileSizeLimit = original.size() / 2});
  EXPECT_EQ(result.out, "Randomizing F.RR\nError writing file F.RR\n");
  EXPECT_EQ(result.err, "carshufl: F.RR: File too large\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(readBytes(dir / "F.RR"), original);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
#endif
}

}  // namespace
