// Bad input, capacity limits and save faults, on real runs of the built tool.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <filesystem>
#include <optional>
#include <random>
#include <regex>

#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// Runs carshufl on bytes saved as F.RR in a fresh directory.
struct Outcome {
  fixture::RunResult run;
  // The bytes of F.RR once the run has ended, to compare with what was put there.
  std::vector<std::byte> after;
  // The names in the directory after the run; a name other than F.RR would be a leftover of the
  // save.
  std::vector<std::string> entries;
};

Outcome runOn(const std::vector<std::byte>& bytes) {
  ScratchDir dir;
  writeBytes(dir / "F.RR", bytes);
  // Braces evaluate their items from left to right, so the tool has finished before the file and
  // the directory are read. With the order changed, the checks would see the state before the run.
  Outcome outcome{runTool(CARSHUFL_PATH, {"F.RR"}, dir.path()), readBytes(dir / "F.RR"), dir.entries()};
  return outcome;
}

void expectRefused(const Outcome& o, const std::vector<std::byte>& bytes, const std::string& message,
                   const std::string& err = "") {
  EXPECT_EQ(o.run.out, message + "Cannot open input file F.RR\n");
  EXPECT_EQ(o.run.err, err);
  EXPECT_EQ(o.run.exitCode, 1);
  EXPECT_EQ(o.after, bytes);
  EXPECT_EQ(o.entries, std::vector<std::string>{"F.RR"});
}

// Whether err is the one line that says where F.RR is damaged: where its
// data ends (at byte end, where given), or a count it cannot hold, and in
// which record, by its jq path.
bool namesTheDamage(const std::string& err, std::optional<std::size_t> end = std::nullopt) {
  const std::string path =
      "in \\.(header(\\.directory\\[[0-3]\\])?|(firstFigures|pieces|secondFigures|trains)\\[\\d+\\](\\.cars\\[\\d+\\])?|"
      "globals|trailer)";
  const std::string ends = "the data ends at byte " + (end ? std::to_string(*end) : std::string("\\d+"));
  const std::regex line("carshufl: F\\.RR: (" + ends + ", " + path + "|the count at byte \\d+, " + path +
                        ", is \\d+, more than the \\d+ bytes left can hold)\n");
  return std::regex_match(err, line);
}

// Every length below which a cut is tried: all of them, but on Windows
// (where each run starts Wine) those through the header and the first
// records, and then every 7th.
bool cutTried(std::size_t size) {
#ifdef _WIN32
  // For example, sizes 0 to 127 are all tried, then 133, 140 and so on.
  return size < 128 || size % 7 == 0;
#else
  (void)size;
  return true;
#endif
}

TEST(BadInput, EveryTruncationIsRefusedAndLeavesTheFile) {
  const auto whole = fixture::writeRr(fixture::sampleSpec());
  for (std::size_t size = 0; size < whole.size(); ++size) {
    if (!cutTried(size) && size + 1 != whole.size()) continue;
    SCOPED_TRACE(size);
    const std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    const Outcome o = runOn(cut);
    expectRefused(o, cut, "Error reading file F.RR\n", o.run.err);
    EXPECT_TRUE(namesTheDamage(o.run.err, size)) << o.run.err;
  }
}

TEST(BadInput, RandomCorruptionsNeverCrashAndNeverDamageTheFile) {
  std::mt19937 rng(20261222);
  const auto pick = [&rng](std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(rng);
  };
  int refused = 0;
  int saved = 0;
  const std::regex afterTrailer(
      "(carshufl: F\\.RR: note: (1 byte after the trailer is|([2-9]|[1-9][0-9]+) bytes after the trailer are) left "
      "out\n)?");
  for (unsigned round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    auto bytes = fixture::writeRr(round % 3 == 0 ? fixture::sampleSpec() : fixture::randomSpec(round));
    switch (round % 3) {
      case 0:  // bytes flipped anywhere after the magic
        for (std::size_t n = pick(1, 4); n > 0; --n) bytes[pick(5, bytes.size() - 1)] ^= std::byte{0xFF};
        break;
      case 1: {  // a count enlarged
        const std::size_t at = 8 + 6 * pick(0, 3);
        const auto count = static_cast<unsigned>(std::to_integer<unsigned>(bytes[at]) + pick(1, 300));
        bytes[at] = static_cast<std::byte>(count & 0xFF);
        bytes[at + 1] = static_cast<std::byte>(std::to_integer<unsigned>(bytes[at + 1]) + (count >> 8));
        break;
      }
      default:  // a byte, perhaps a length, made larger
        for (std::size_t n = pick(1, 3); n > 0; --n) {
          const std::size_t at = pick(44, bytes.size() - 1);
          bytes[at] = static_cast<std::byte>(std::to_integer<unsigned>(bytes[at]) + pick(1, 200));
        }
    }
    ScratchDir dir;
    writeBytes(dir / "F.RR", bytes);
    const auto result = runTool(CARSHUFL_PATH, {"F.RR"}, dir.path());
    ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << "exit " << result.exitCode << "\n" << result.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
    if (result.exitCode == 1) {
      ++refused;
      EXPECT_TRUE(result.err.empty() || namesTheDamage(result.err)) << result.err;
      EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
    } else {
      ++saved;
      // A count made smaller ends the file before its last bytes: the save
      // leaves them out, and says so; the saved file has none.
      EXPECT_TRUE(std::regex_match(result.err, afterTrailer)) << result.err;
      const auto again = runTool(CARSHUFL_PATH, {"F.RR"}, dir.path());
      EXPECT_EQ(again.exitCode, 0) << again.out;
      EXPECT_EQ(again.err, "");
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(saved, 0);
}

TEST(BadInput, NegativeCountsLoadAsEmptyListsInEveryDataType) {
  for (int type = 0; type < 4; ++type) {
    // The two ends of the negative 16-bit range.
    for (const std::int16_t count : {std::int16_t{-32768}, std::int16_t{-1}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " count " << count);
      RrSpec spec = fixture::everyVarietySpec(false);
      spec.counts[static_cast<std::size_t>(type)] = count;
      // The list of the chosen type is emptied along with its count, so no records follow that a
      // reader taking the count as zero would mistake for the next list.
      if (type == 0) spec.firstFigures.clear();
      if (type == 1) spec.pieces.clear(), spec.writeGlobals = true;
      if (type == 2) spec.secondFigures.clear();
      if (type == 3) spec.trains.clear();
      const auto o = runOn(fixture::writeRr(spec));
      EXPECT_EQ(o.run.exitCode, 0) << o.run.out;
      EXPECT_EQ(o.after, fixture::writeRr(fixture::savedForm(spec)));
    }
  }
}

// Two files that differ by one item around a capacity, and the line printed for the larger one.
struct LimitCase {
  std::string label;
  RrSpec atLimit;
  RrSpec pastLimit;
  std::string message;
};

RrSpec withTrains(std::size_t trains, std::size_t carsEach) {
  RrSpec spec;
  spec.trains.resize(trains);
  for (auto& t : spec.trains) t.cars.resize(carsEach);
  if (carsEach == 0) {
    // For trains without cars the stored count is set to 0 outright. Such trains let the train
    // list reach its limit without using up the limit on arrays.
    for (auto& t : spec.trains) t.storedCount = 0;
  }
  return spec;
}

RrSpec withFigures(std::size_t figures, std::size_t points) {
  RrSpec spec;
  spec.secondFigures.resize(figures);
  // With points given, the list becomes one figure that holds them all and the first argument no
  // longer matters. Without points, the figures are plain default ones.
  if (points > 0) spec.secondFigures = {fixture::FigureSpec{.kind = 6, .points = std::vector<fixture::XY>(points)}};
  return spec;
}

RrSpec withPieces(std::size_t pieces) {
  RrSpec spec;
  spec.pieces.resize(pieces);
  return spec;
}

TEST(Limits, EachCapacityHoldsAtItsLimitAndFailsOnePast) {
  // The item limits are the last counts that stay below 65536 bytes: 2047 cars of 32 bytes take
  // 65504, while 2048 take 65536. Likewise 1638 pieces of 40 bytes take 65520 and 1639 take 65560.
  // The REALLOC message for trains names 8191 items although the file holds 8192.
  const LimitCase cases[] = {
      {"cars per train", withTrains(1, 2047), withTrains(1, 2048), "UNABLE TO AALLOC 2048 items of size 32\n"},
      {"trains", withTrains(8191, 0), withTrains(8192, 0), "UNABLE TO REALLOC 8191 items of size 8\n"},
      {"arrays in all (trains with cars)", withTrains(4091, 1), withTrains(4092, 1),
       "UNABLE TO REALLOC 4095 items of size 16\n"},
      {"points per figure", withFigures(1, 16383), withFigures(1, 16384), "UNABLE TO AALLOC 16384 items of size 4\n"},
      {"figures per list", withFigures(2047, 0), withFigures(2048, 0), "UNABLE TO AALLOC 2048 items of size 32\n"},
      {"pieces per list", withPieces(1638), withPieces(1639), "UNABLE TO AALLOC 1639 items of size 40\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto fits = runOn(fixture::writeRr(c.atLimit));
    EXPECT_EQ(fits.run.exitCode, 0) << fits.run.out;
    // Loading at the limit is not enough: the full list must also be saved whole.
    EXPECT_EQ(fits.after, fixture::writeRr(fixture::savedForm(c.atLimit)));
    const auto bytes = fixture::writeRr(c.pastLimit);
    expectRefused(runOn(bytes), bytes, c.message);
  }
}

TEST(Limits, DataThatEndsInTheTrainPastTheLimitSaysOnlyThatItEnded) {
  // The last train's cars are not there: the load stops at the end of the
  // data and keeps no partial train, so the full train list never grows.
  RrSpec spec = withTrains(8192, 0);
  spec.trains.back().storedCount = 5;
  const auto bytes = fixture::writeRr(spec);
  expectRefused(runOn(bytes), bytes, "Error reading file F.RR\n",
                "carshufl: F.RR: the count at byte 16426, in .trains[8191], is 5, more than the 22 bytes left can hold\n");
}

#ifndef _WIN32
// A small file system of its own, where the machine lets the test mount one.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directory(at_);
    mounted_ = fixture::runningAsRoot() && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount(at_.c_str());
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

#endif

TEST(SaveFaults, AFileSystemThatFillsUpDuringTheSaveKeepsTheOriginal) {
#ifdef _WIN32
  GTEST_SKIP() << "no small file system to mount on Windows";
#else
  ScratchDir dir;
  // Declared after dir, so it is destroyed first and the file system is unmounted before the
  // scratch directory goes.
  SmallFileSystem small(dir / "small");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a small file system here";
  // 150 KB: it fits once, but not a second time beside itself.
  RrSpec spec = withTrains(1, 2000);
  // The names alone take 2000 times 60, or 120000 bytes.
  for (auto& car : spec.trains[0].cars) car.name = std::string(60, 'n');
  const auto bytes = fixture::writeRr(spec);
  // Two copies of more than 140000 bytes exceed the 262144 bytes of the file system, so the save
  // must run out of space while the original is still there.
  ASSERT_GT(bytes.size(), 140000u);
  const auto file = dir / "small" / "FULL.RR";
  writeBytes(file, bytes);
  const auto result = runTool(CARSHUFL_PATH, {"FULL.RR"}, dir / "small");
  EXPECT_EQ(result.out, "Randomizing FULL.RR\nError writing file FULL.RR\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(readBytes(file), bytes);
  // The part that was written before the space ran out must not stay behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "small"), {}), 1);
#endif
}

}  // namespace
