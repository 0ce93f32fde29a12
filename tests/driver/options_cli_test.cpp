// The options of the built carshufl, on real files in scratch directories.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "driver/options.h"
#include "rr_writer.h"
#include "samples.h"
#include "sanitized.h"
#include "system_texts.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// A file whose cars surely move: many eligible cars in a few trains.
RrSpec manyCars() {
  // Starts from the sample and adds one train of 120 cars with kinds 3 to 52. Kinds repeat after
  // 50 cars, but number and name are unique, so an exchange of two of these cars changes the file.
  RrSpec spec = fixture::sampleSpec();
  fixture::TrainSpec train{.storedWord1 = 9};
  for (std::uint16_t i = 0; i < 120; ++i) {
    // The stars vary the length of the names: car 13 gets 13 % 7 = 6 of them, car 14 none. Moved
    // names therefore also shift the bytes that follow them.
    train.cars.push_back(fixture::CarSpec{.kind = static_cast<std::uint8_t>(3 + i % 50),
                                          .idWord1 = i,
                                          .name = "car " + std::to_string(i) + std::string(i % 7, '*')});
  }
  spec.trains.push_back(train);
  return spec;
}

#ifndef _WIN32
mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  // The mask keeps the permission bits and drops the file type, so a regular file of st_mode
  // 0100640 gives 0640. A path that cannot be read gives 0, which none of the expected modes
  // equals.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t currentUmask() {
  // The mask can only be read by setting a new one, so it is 0 for a moment and then put back. It
  // belongs to the whole process: a file created in between would get its mode unmasked.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}
#endif

bool isReadOnly(const std::filesystem::path& path) {
  using std::filesystem::perms;
  // Looks at the owner's write bit alone and goes through std::filesystem, so unlike modeOf it is
  // there on Windows too.
  return (std::filesystem::status(path).permissions() & perms::owner_write) == perms::none;
}

TEST(Options, CommandLinesThatAskForNoRunTouchNothing) {
  const std::string hint = "Try 'carshufl --help'.\n";
  const std::string usage = "\nUsage:    CARSHUFL <filename>\n\n";
  // Built from the same option table that the tool uses, so the cases check where and when the
  // help appears, not its wording.
  const std::string help = cli::helpText(carshuflTool());
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitCode;
  };
  // Help and version go to standard output with exit code 0, even after a complete command line. A
  // command line without a file name prints the usage there but exits with 1, and a faulty option
  // is reported on standard error only.
  const Case cases[] = {
      {{"-h"}, help, "", 0},
      {{"--help"}, help, "", 0},
      {{"f.rr", "--seed", "3", "--help"}, help, "", 0},
      {{"--version"}, "carshufl " CARSHUFL_VERSION "\n", "", 0},
      {{"-v"}, usage, "", 1},
      {{"--seed", "5", "-n"}, usage, "", 1},
      {{"--frob", "f.rr"}, "", "carshufl: unknown option '--frob'\n" + hint, 1},
      {{"f.rr", "--seed"}, "", "carshufl: option '--seed' needs a value\n" + hint, 1},
      {{"f.rr", "--output="}, "", "carshufl: option '--output' has an empty value\n" + hint, 1},
      {{"f.rr", "--seed=0x10"},
       "",
       "carshufl: invalid seed '0x10': it must be a decimal number from 0 to 65535\n" + hint,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    ScratchDir dir;
    const auto bytes = fixture::writeRr(fixture::sampleSpec());
    // A valid file under the very name the cases use, so that a run started by mistake would find
    // it and leave traces.
    writeBytes(dir / "F.RR", bytes);
    const auto result = runTool(CARSHUFL_PATH, c.args, dir.path());
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
  }
}

TEST(Options, FoldersAreUsedAsTypedAndOnlyTheFileNameIsUpperCased) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "games" / "rr");
  const auto bytes = fixture::writeRr(fixture::sampleSpec());
  writeBytes(dir / "games" / "rr" / "TEST.RR", bytes);
  writeBytes(dir / "-DASH.RR", bytes);
  const std::string absolute = (dir / "games" / "rr").string();
  // Each case pairs the arguments with the name the tool must announce: folders as typed, the last
  // part in upper case. The "--" is needed before -dash.rr, which would otherwise be taken for
  // options.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{absolute + "/test.rr"}, absolute + "/TEST.RR"},
      {{"games/rr/test.rr", "--seed", "1"}, "games/rr/TEST.RR"},
      {{"./games/../games/rr/Test.rr"}, "./games/../games/rr/TEST.RR"},
      {{"--", "-dash.rr"}, "-DASH.RR"},
#ifdef _WIN32
      // Backslashes separate folders too, and a drive's colon ends its name.
      {{"games\\rr\\test.rr"}, "games\\rr\\TEST.RR"},
      {{absolute + "\\test.rr"}, absolute + "\\TEST.RR"},
      {{"games/rr\\..\\rr/test.rr"}, "games/rr\\..\\rr/TEST.RR"},
#endif
  };
  for (const auto& [args, name] : cases) {
    SCOPED_TRACE(name);
    const auto result = runTool(CARSHUFL_PATH, args, dir.path());
    EXPECT_EQ(result.out, "Randomizing " + name + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exitCode, 0);
  }
  // Several cases save to this one file in turn, so the check is only that it no longer holds the
  // input.
  EXPECT_NE(readBytes(dir / "games" / "rr" / "TEST.RR"), bytes);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"-DASH.RR", "games"}));
  // One entry means that no lower-case twin and no temporary file was left beside TEST.RR.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "games" / "rr"), {}), 1);
}

TEST(Options, ASeedRepeatsARunExactly) {
  ScratchDir dir;
  const auto bytes = fixture::writeRr(manyCars());
  // Three copies of the same bytes under different names, so that only the seed can make the
  // results differ.
  for (const char* name : {"ONE.RR", "TWO.RR", "OTHER.RR"}) writeBytes(dir / name, bytes);
  const auto one = runTool(CARSHUFL_PATH, {"one.rr", "--seed", "4711"}, dir.path());
  // The same seed in the other spelling and before the file name, which must make no difference.
  const auto two = runTool(CARSHUFL_PATH, {"--seed=4711", "two.rr"}, dir.path());
  const auto other = runTool(CARSHUFL_PATH, {"--seed=4712", "other.rr"}, dir.path());
  EXPECT_EQ(one.exitCode, 0);
  EXPECT_EQ(two.exitCode, 0);
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_NE(readBytes(dir / "ONE.RR"), bytes);
  EXPECT_EQ(readBytes(dir / "ONE.RR"), readBytes(dir / "TWO.RR"));
  // Without this check, a tool that ignored the seed and shuffled the same way each time would
  // pass.
  EXPECT_NE(readBytes(dir / "ONE.RR"), readBytes(dir / "OTHER.RR"));
}

TEST(Options, ADryRunPreviewsTheRunExactlyAndWritesNothing) {
  ScratchDir dir;
  const auto bytes = fixture::writeRr(manyCars());
  writeBytes(dir / "F.RR", bytes);
  std::filesystem::permissions(dir / "F.RR", std::filesystem::perms(0640));
  // The time of the last write would also give away a save that put back the same bytes.
  const auto before = std::filesystem::last_write_time(dir / "F.RR");
  const auto preview = runTool(CARSHUFL_PATH, {"-n", "--seed", "99", "-v", "f.rr"}, dir.path());
  EXPECT_EQ(preview.exitCode, 0);
  EXPECT_EQ(preview.err, "");
  EXPECT_EQ(readBytes(dir / "F.RR"), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(dir / "F.RR"), before);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"F.RR"});
  // The leading line break ties the match to the start of a line and shows that there are
  // exchanges to preview.
  EXPECT_NE(preview.out.find("\nswap train="), std::string::npos) << preview.out;

  const auto real = runTool(CARSHUFL_PATH, {"--seed", "99", "-v", "f.rr"}, dir.path());
  EXPECT_EQ(real.exitCode, 0);
  // Apart from -n the arguments are the same, so the seed line and each exchange must match to the
  // letter.
  EXPECT_EQ(real.out, preview.out);
  EXPECT_NE(readBytes(dir / "F.RR"), bytes);

  // A dry run of a file that cannot be loaded fails as the run would.
  const auto missing = runTool(CARSHUFL_PATH, {"--dry-run", "none.rr"}, dir.path());
  EXPECT_EQ(missing.out, "Cannot open file NONE.RR\nCannot open input file NONE.RR\n");
  EXPECT_EQ(missing.exitCode, 1);
}

TEST(Options, OutputGoesToOutAndTheInputIsOnlyRead) {
  ScratchDir dir;
  const auto bytes = fixture::writeRr(manyCars());
  writeBytes(dir / "IN.RR", bytes);
  fixture::makeReadOnly(dir / "IN.RR");  // only read, even by root
  writeBytes(dir / "REF.RR", bytes);
  const auto reference = runTool(CARSHUFL_PATH, {"--seed", "7", "ref.rr"}, dir.path());
  ASSERT_EQ(reference.exitCode, 0);
  // The result of an ordinary run in place with seed 7. Each later run uses that seed on the same
  // input, so each output must equal these bytes wherever it goes.
  const auto expected = readBytes(dir / "REF.RR");

  // A new OUT, named as typed.
  const auto fresh = runTool(CARSHUFL_PATH, {"--seed", "7", "in.rr", "-o", "new/out.rr"}, dir.path());
  // The input is loaded and announced before the output fails on its missing folder. The name is
  // shown in lower case because only the input's name is upper-cased.
  EXPECT_EQ(fresh.out, "Randomizing IN.RR\nCannot open file new/out.rr\n");
  EXPECT_EQ(fresh.err, "carshufl: new/out.rr: " + fixture::kNoSuchFolder + "\n");
  EXPECT_EQ(fresh.exitCode, 1);
  const auto made = runTool(CARSHUFL_PATH, {"--seed", "7", "in.rr", "--output", "out.rr"}, dir.path());
  EXPECT_EQ(made.out, "Randomizing IN.RR\n");
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(made.exitCode, 0);
  EXPECT_EQ(readBytes(dir / "out.rr"), expected);
#ifndef _WIN32
  // The mode of any newly created file, 0644 under a umask of 022, and not the 0444 of the input.
  EXPECT_EQ(modeOf(dir / "out.rr"), 0666 & ~currentUmask());
#endif
  EXPECT_FALSE(isReadOnly(dir / "out.rr"));

  // An existing OUT keeps its mode.
  writeBytes(dir / "KEPT.RR", {});
  // An unusual mode, which a newly created file would not get under the common umask of 022, so a
  // replaced file would show.
  std::filesystem::permissions(dir / "KEPT.RR", std::filesystem::perms(0604));
  const auto kept = runTool(CARSHUFL_PATH, {"--seed", "7", "in.rr", "--output=KEPT.RR"}, dir.path());
  EXPECT_EQ(kept.exitCode, 0);
  EXPECT_EQ(readBytes(dir / "KEPT.RR"), expected);
#ifndef _WIN32
  EXPECT_EQ(modeOf(dir / "KEPT.RR"), 0604u);
#endif
  EXPECT_EQ(readBytes(dir / "IN.RR"), bytes);
#ifndef _WIN32
  EXPECT_EQ(modeOf(dir / "IN.RR"), 0444u);
#endif
  EXPECT_TRUE(isReadOnly(dir / "IN.RR"));

  // OUT may be the input itself.
  writeBytes(dir / "SELF.RR", bytes);
  // The input's typed name becomes SELF.RR, the same file as the output, so the data must be fully
  // used before it is overwritten.
  const auto self = runTool(CARSHUFL_PATH, {"--seed", "7", "self.rr", "-o", "SELF.RR"}, dir.path());
  EXPECT_EQ(self.exitCode, 0);
  EXPECT_EQ(readBytes(dir / "SELF.RR"), expected);
  // Upper case sorts before lower case, hence out.rr comes last. The list also shows that the
  // failed run made no folder and that no temporary file remains.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"IN.RR", "KEPT.RR", "REF.RR", "SELF.RR", "out.rr"}));
}


TEST(Options, RunningOutOfMemoryIsToldApartFromTheCapacityLimit) {
#if defined(CARSHUFL_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit a small address space";
#elif defined(_WIN32)
  GTEST_SKIP() << "no limit on a process's address space on Windows";
#else
  // 2,000 figures of 8,000 points each, a file of 64 MB whose figures' arrays
  // are each well within the 64 KB limit. carshufl leaves the points in the
  // file and holds no copy of them, so the memory that runs out is the
  // file's own: the run is given less room than the file takes.
  RrSpec spec;
  // Each point takes 4 bytes: 8,000 make an array of 32,000 bytes, and 2,000 such arrays make
  // 64,000,000.
  spec.firstFigures.assign(2000, fixture::FigureSpec{.kind = 2, .bounds = {0, 0, 10, 10},
                                                     .points = std::vector<fixture::XY>(8000, {1, 2})});
  ScratchDir dir;
  const auto bytes = fixture::writeRr(spec);
  writeBytes(dir / "BIG.RR", bytes);
  // Three quarters of the file's size, about 48 MB.
  const auto result = runTool(CARSHUFL_PATH, {"BIG.RR"}, dir.path(), {.memoryLimit = bytes.size() * 3 / 4});
  // The searched line is 30 characters long with its line break, so it must be the last thing
  // printed; whatever comes before it is left open.
  EXPECT_EQ(result.out.find("Cannot open input file BIG.RR\n"), result.out.size() - 30) << result.out;
  EXPECT_EQ(result.err, "carshufl: BIG.RR: Cannot allocate memory\n");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(readBytes(dir / "BIG.RR"), bytes);

  // Past the limit, the registry's message says why; the system had no part.
  spec.firstFigures.assign(1, fixture::FigureSpec{.kind = 2, .points = std::vector<fixture::XY>(16384)});
  writeBytes(dir / "BIG.RR", fixture::writeRr(spec));
  const auto limit = runTool(CARSHUFL_PATH, {"BIG.RR"}, dir.path());
  // The spelling is part of the message and has to match exactly.
  EXPECT_EQ(limit.out, "UNABLE TO AALLOC 16384 items of size 4\nCannot open input file BIG.RR\n");
  EXPECT_EQ(limit.err, "");
#endif
}

}  // namespace
