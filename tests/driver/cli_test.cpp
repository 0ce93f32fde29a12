// Runs the built carshufl on real files in scratch directories.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "capture.h"
#include "driver/file_name.h"
#include "driver/options.h"
#include "driver/shuffle.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "samples.h"
#include "system_texts.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;
using fixture::kIsAFolder;
using fixture::kNoSuchFile;
using fixture::kNoSuchFolder;
using fixture::kNotWritable;

// Checks the built tool from the outside: files made by the fixture writer go into a scratch
// folder, the tool runs there, and its output, its exit code, the file's bytes and the folder's
// listing are compared with what is expected. emptySpec gives a file without trains whose other
// fields hold telling values, so that one lost or moved by a save shows in the bytes; a run that
// loads it prints "No trains available" and still saves. shuffledHere makes the same shuffle in
// this process, as the measure for the seeded runs.
RrSpec emptySpec() {
  RrSpec spec;
  spec.reserved5 = 0x77;
  spec.offsets = {5, 6, 7, 8};
  spec.reservedTail = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  spec.trailer = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0x1234};
  spec.counts[3] = 0;
  return spec;
}

struct FailureCase {
  std::string label;
  std::vector<std::byte> bytes;
  // Only what comes before the line "Cannot open input file F.RR", which the loop adds to every
  // row.
  std::string out;
};

TEST(Cli, WithoutAnArgumentPrintsTheUsage) {
  ScratchDir dir;
  const auto result = runTool(CARSHUFL_PATH, {}, dir.path());
  EXPECT_EQ(result.out, "\nUsage:    CARSHUFL <filename>\n\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Cli, EveryOpenerFailureLeavesTheFileAndExitsOne) {
  const auto valid = fixture::writeRr(fixture::everyVarietySpec(true));
  auto shortFile = valid;
  // One byte short of the 44 that the header takes, the longest file that must fail for this
  // reason.
  shortFile.resize(43);
  auto wrongMagic = valid;
  wrongMagic[1] = std::byte{'X'};
  auto noZero = valid;
  noZero[4] = std::byte{1};
  auto version99 = valid;
  version99[6] = std::byte{99};
  auto versionMinus1 = valid;
  // The version is a 16-bit word with its low byte first, at bytes 6 and 7. With both set it is
  // 0xFFFF, which read as a signed number is the -1 in the message. For 99 the low byte alone is
  // enough.
  versionMinus1[6] = versionMinus1[7] = std::byte{0xFF};
  auto cutShort = valid;
  // Past the 44-byte header, so the magic and version checks pass and the records are what cannot
  // be read. The whole file has to be longer than 200 bytes, since resize would otherwise pad it
  // with zeros.
  cutShort.resize(200);

  const FailureCase cases[] = {
      {"fewer than 44 bytes", shortFile, "Error reading file F.RR\n"},
      {"wrong magic", wrongMagic, "Invalid RR file F.RR\n"},
      {"byte 4 not zero", noZero, "Invalid RR file F.RR\n"},
      {"version 99", version99, "Invalid file version 99\n"},
      {"version word 0xFFFF", versionMinus1, "Invalid file version -1\n"},
      {"cut short after the header", cutShort, "Error reading file F.RR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writeBytes(dir / "F.RR", c.bytes);
    const auto result = runTool(CARSHUFL_PATH, {"f.rr"}, dir.path());
    EXPECT_EQ(result.out, c.out + "Cannot open input file F.RR\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readBytes(dir / "F.RR"), c.bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
  }
}

TEST(Cli, AFileThatCannotBeOpenedNamesTheSystemsReason) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "FOLDER.RR");
  // A file that would load, so that being read-only is the one thing that can make its row fail.
  writeBytes(dir / "LOCKED.RR", fixture::writeRr(emptySpec()));
  fixture::makeReadOnly(dir / "LOCKED.RR");
  const std::pair<std::string, std::string> cases[] = {
      {"missing.rr", kNoSuchFile},
      {"folder.rr", kIsAFolder},
      {"nothing/here.rr", kNoSuchFolder},
      {"locked.rr", kNotWritable},
  };
  for (const auto& [typed, reason] : cases) {
    SCOPED_TRACE(typed);
#ifdef _WIN32
    // Runs as nobody need no privilege to be dropped there; Wine run as root
    // opens read-only files for writing (tools/wine-env avoids that).
    if (typed == "locked.rr" && !fixture::readOnlyFilesRefuseWrites()) continue;
#endif
    // The expected name comes from the tool's own rule, not from the table: folder.rr, for one,
    // has to become FOLDER.RR to match the folder made above.
    const std::string name = runFileName(typed);
    // As nobody, so that the read-only file really refuses to be written.
    const auto result = runTool(CARSHUFL_PATH, {typed}, dir.path(), {.nobody = true});
    EXPECT_EQ(result.out, "Cannot open file " + name + "\nCannot open input file " + name + "\n");
    EXPECT_EQ(result.err, "carshufl: " + name + ": " + reason + "\n");
    EXPECT_EQ(result.exitCode, 1);
  }
  // No MISSING.RR and no new folder: an open that fails creates nothing.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"FOLDER.RR", "LOCKED.RR"}));
}

TEST(Cli, AFileWithoutWritePermissionCannotBeOpened) {
  ScratchDir dir;
  const auto bytes = fixture::writeRr(emptySpec());
  writeBytes(dir / "RO.RR", bytes);
  fixture::makeReadOnly(dir / "RO.RR");
#ifdef _WIN32
  if (!fixture::readOnlyFilesRefuseWrites()) GTEST_SKIP() << "read-only files can be written here (Wine run as root)";
#endif
  // The file could still be read, yet the run stops at the open, before any "Randomizing" line:
  // write access is asked for at the start, not first at the save.
  const auto result = runTool(CARSHUFL_PATH, {"RO.RR"}, dir.path(), {.nobody = true});
  EXPECT_EQ(result.out, "Cannot open file RO.RR\nCannot open input file RO.RR\n");
  EXPECT_EQ(result.err, "carshufl: RO.RR: " + kNotWritable + "\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(readBytes(dir / "RO.RR"), bytes);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"RO.RR"});
}

TEST(Cli, NamesWithLettersBeyondAsciiAreOpenedShownAndSaved) {
  // Only a to z are upper-cased; every other letter stays as typed.
  const std::pair<std::string, std::string> cases[] = {
      {"zÜg.rr", "ZÜG.RR"},
      {"列車.rr", "列車.RR"},
      {"straße.rr", "STRAßE.RR"},
  };
  for (const auto& [typed, name] : cases) {
    SCOPED_TRACE(name);
    ScratchDir dir;
    writeBytes(dir / name, fixture::writeRr(emptySpec()));
    const auto result = runTool(CARSHUFL_PATH, {typed}, dir.path());
    EXPECT_EQ(result.out, "Randomizing " + name + "\nNo trains available\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readBytes(dir / name), fixture::writeRr(fixture::savedForm(emptySpec())));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
    // With another letter in front the name does not exist, so the error lines are checked with
    // such letters too. The ü stays in lower case while the ASCII letters after it change.
    const auto missing = runTool(CARSHUFL_PATH, {"ü" + typed}, dir.path());
    EXPECT_EQ(missing.out, "Cannot open file ü" + name + "\nCannot open input file ü" + name + "\n");
    EXPECT_EQ(missing.err, "carshufl: ü" + name + ": " + kNoSuchFile + "\n");
  }
}

TEST(Cli, AnEmptyFileIsRewrittenWithAFreshHeaderAndOneEmptyTrain) {
  ScratchDir dir;
  const RrSpec spec = emptySpec();
  writeBytes(dir / "E.RR", fixture::writeRr(spec));
  const auto result = runTool(CARSHUFL_PATH, {"E.RR"}, dir.path());
  EXPECT_EQ(result.out, "Randomizing E.RR\nNo trains available\n");
  EXPECT_EQ(result.exitCode, 0);
  const auto saved = readBytes(dir / "E.RR");
  EXPECT_EQ(saved, fixture::writeRr(fixture::savedForm(spec)));
  // The header takes 44 bytes, the one empty train a 2-byte car count, and the trailer 22: 44 + 2
  // + 22 = 68.
  ASSERT_EQ(saved.size(), 68u);
  EXPECT_EQ(std::to_integer<int>(saved[6]), 101);
  // Byte 5 is carried over from the input, here the 0x77 set by emptySpec; the fresh header does
  // not clear it.
  EXPECT_EQ(std::to_integer<int>(saved[5]), 0x77);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"E.RR"});
}

TEST(Cli, ALowerCaseNameOpensShowsAndRewritesTheUpperCaseFile) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case are one file on Windows";
#endif
  ScratchDir dir;
  const auto bytes = fixture::writeRr(emptySpec());
  writeBytes(dir / "MIXED.RR", bytes);
  writeBytes(dir / "mixed.rr", bytes);
  const auto result = runTool(CARSHUFL_PATH, {"mIxEd.rr"}, dir.path());
  EXPECT_EQ(result.out, "Randomizing MIXED.RR\nNo trains available\n");
  EXPECT_EQ(result.exitCode, 0);
  // Being different is enough to show that the save took place: a file without trains gains an
  // empty one, so its bytes change even with nothing to shuffle.
  EXPECT_NE(readBytes(dir / "MIXED.RR"), bytes);
  EXPECT_EQ(readBytes(dir / "mixed.rr"), bytes);
}

TEST(Cli, ASecondArgumentChangesNothing) {
  ScratchDir dir;
  const auto bytes = fixture::writeRr(emptySpec());
  writeBytes(dir / "A.RR", bytes);
  writeBytes(dir / "B.RR", bytes);
  const auto one = runTool(CARSHUFL_PATH, {"A.RR"}, dir.path());
  // C.RR does not exist, so a run that tried to open it would show an error. No seed is needed for
  // the comparison below, as files without trains leave nothing to chance.
  const auto two = runTool(CARSHUFL_PATH, {"B.RR", "A.RR", "C.RR"}, dir.path());
  EXPECT_EQ(two.out, "Randomizing B.RR\nNo trains available\n");
  EXPECT_EQ(two.exitCode, one.exitCode);
  EXPECT_EQ(readBytes(dir / "B.RR"), readBytes(dir / "A.RR"));
}

TEST(Cli, ANameOfTheLongestLengthIsHeldShownAndSaved) {
  ScratchDir dir;
  // 252 + 3 = 255 bytes, the longest file name that common file systems take. A save that first
  // wrote a file under this name with something added would be refused.
  const std::string name = std::string(252, 'N') + ".RR";
  writeBytes(dir / name, fixture::writeRr(emptySpec()));
  const auto result = runTool(CARSHUFL_PATH, {name}, dir.path());
  EXPECT_EQ(result.out, "Randomizing " + name + "\nNo trains available\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(readBytes(dir / name), fixture::writeRr(fixture::savedForm(emptySpec())));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
  // One letter more makes 256 bytes, too long to exist, and the message must still show the name
  // uncut.
  const auto missing = runTool(CARSHUFL_PATH, {"M" + name}, dir.path());
  EXPECT_EQ(missing.out, "Cannot open file M" + name + "\nCannot open input file M" + name + "\n");
}

TEST(Cli, ADirectoryThatCannotBeWrittenFailsTheSaveAndKeepsTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "folders have no permission bits on Windows";
#else
  ScratchDir dir;
  std::filesystem::create_directory(dir / "locked");
  const auto file = dir / "locked" / "L.RR";
  const auto bytes = fixture::writeRr(fixture::everyVarietySpec(true));
  writeBytes(file, bytes);
  ::chmod(file.c_str(), 0666);
  ::chmod((dir / "locked").c_str(), 0555);
  // Everyone may write the file, but no entry can be added to its folder. So the load succeeds and
  // the run gets as far as "Randomizing"; the save then fails because it needs a new file beside
  // the old one, where writing in place would have worked.
  const auto result = runTool(CARSHUFL_PATH, {"L.RR"}, dir / "locked", {.nobody = true});
  EXPECT_EQ(result.out, "Randomizing L.RR\nCannot open file L.RR\n");
  EXPECT_EQ(result.err, "carshufl: L.RR: Permission denied\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(readBytes(file), bytes);
  // The file lies one level down, where dir.entries() for the scratch folder would not show a
  // leftover.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "locked"), {}), 1);
#endif
}

TEST(Cli, RegistryFailuresWhileLoadingFailTheRunAndKeepTheFile) {
  RrSpec cars;
  cars.trains = {fixture::TrainSpec{.cars = std::vector<fixture::CarSpec>(2048)}};
  RrSpec points;
  points.firstFigures = {fixture::FigureSpec{.kind = 2, .points = std::vector<fixture::XY>(20000)}};
  // 2048 items of size 32 come to 65536, while 2047 (65504) still load; 20000 items of size 4 come
  // to 80000, far past the 16383 points a figure can have.
  const std::pair<RrSpec, std::string> cases[] = {
      {cars, "UNABLE TO AALLOC 2048 items of size 32\n"},
      {points, "UNABLE TO AALLOC 20000 items of size 4\n"},
  };
  for (const auto& [spec, message] : cases) {
    SCOPED_TRACE(message);
    ScratchDir dir;
    const auto bytes = fixture::writeRr(spec);
    writeBytes(dir / "BIG.RR", bytes);
    const auto result = runTool(CARSHUFL_PATH, {"BIG.RR"}, dir.path());
    EXPECT_EQ(result.out, message + "Cannot open input file BIG.RR\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readBytes(dir / "BIG.RR"), bytes);
  }
}

// What a run with seed makes of bytes, done by the library in this process:
// the file's bytes and the lines a verbose run prints.
std::pair<std::vector<std::byte>, std::string> shuffledHere(const std::vector<std::byte>& bytes, std::uint16_t seed) {
  // The library keeps the loaded file in state shared by the whole process: the shuffle and the
  // save below are not handed any file. Without this reset, a case could start from what the one
  // before it left.
  fixture::resetState();
  std::string exchanges;
  // Catches only what the library itself prints. The swap lines are gathered apart, because a
  // verbose run prints them after the seed line.
  const std::string printed = fixture::captureStdout([&] {
    EXPECT_TRUE(loadRrImage(bytes, "F.RR", CarStorage::decoded).loaded);
    ClockGenerator generator(seed);
    for (const auto& [a, b] : shuffleCars(generator)) {
      exchanges += "swap train=" + std::to_string(a.train) + " index=" + std::to_string(a.index) +
                   " with train=" + std::to_string(b.train) + " index=" + std::to_string(b.index) + "\n";
    }
  });
  // Must come before the reset below, which drops the state that the save reads.
  auto saved = saveRrImage();
  fixture::resetState(false);
  return {saved, "Randomizing F.RR\n" + printed + "seed " + std::to_string(seed) + "\n" + exchanges};
}

TEST(Cli, ASeededRunWritesTheSameBytesAsTheLibraryOnEveryMachine) {
  const std::vector<std::byte> files[] = {
      fixture::writeRr(fixture::sampleSpec()),
      fixture::writeRr(fixture::everyVarietySpec(true)),
      fixture::writeRr(fixture::largeSpec(300, 200)),
  };
  for (std::size_t f = 0; f < std::size(files); ++f) {
    // 0 and 65535 are the ends of the 16-bit range; 0 would also expose a tool that took it for no
    // seed given.
    for (const std::uint16_t seed : {std::uint16_t{0}, std::uint16_t{4711}, std::uint16_t{65535}}) {
      SCOPED_TRACE(testing::Message() << "file " << f << " seed " << seed);
      const auto [expected, lines] = shuffledHere(files[f], seed);
      // If the shuffle changed nothing, a run that left the file alone would pass as well.
      ASSERT_NE(expected, files[f]);
      ScratchDir dir;
      writeBytes(dir / "F.RR", files[f]);
      const auto result = runTool(CARSHUFL_PATH, {"--seed", std::to_string(seed), "-v", "f.rr"}, dir.path());
      EXPECT_EQ(result.out, lines);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_EQ(readBytes(dir / "F.RR"), expected);
    }
  }
}

TEST(Cli, TheBundledSampleIsWhatTheFixtureWriterMakes) {
  // The sample is a stored copy of the writer's output, so a change to sampleSpec or to the writer
  // fails here until the file is made again.
  EXPECT_EQ(readBytes(SAMPLE_PATH), fixture::writeRr(fixture::sampleSpec()))
      << "regenerate it with: make_sample samples/SAMPLE.RR";
}

}  // namespace
