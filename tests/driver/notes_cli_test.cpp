// What the built carshufl tells beyond its messages: the seed a verbose run
// used, the arguments it ignores, and a name that the upper-casing made
// miss the file the user meant.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "rrfile/quoting.h"
#include "rrfile/trains.h"
#include "samples.h"
#include "system_texts.h"
#include "tool_runner.h"

namespace {

using fixture::readBytes;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// A file whose cars surely move: hundreds of eligible cars, each with its
// own identity.
std::vector<std::byte> manyCarsFile() { return fixture::writeRr(fixture::realisticSpec()); }

// getline drops the line ends, and a final one adds no empty line: "a" and a line end give one
// line, not two.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The lines after the second of a verbose run: the exchanges.
std::string exchangesOf(const std::string& out) {
  const auto first = out.find('\n');
  // The test for npos comes first because npos + 1 wraps to 0, and the search would then find the
  // first line end again. With fewer than two line ends the result is empty.
  const auto second = first == std::string::npos ? first : out.find('\n', first + 1);
  return second == std::string::npos ? std::string() : out.substr(second + 1);
}

TEST(Notes, AVerboseRunShowsTheGivenSeedBeforeTheExchanges) {
  ScratchDir dir;
  writeBytes(dir / "F.RR", manyCarsFile());
  const auto run = runTool(CARSHUFL_PATH, {"-v", "--seed", "4711", "f.rr"}, dir.path());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const auto lines = linesOf(run.out);
  // Two heading lines and at least two exchanges. It is an ASSERT because the lines are indexed
  // right after it.
  ASSERT_GE(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "Randomizing F.RR");
  EXPECT_EQ(lines[1], "seed 4711");
  // rfind with position 0 can only match at the start, so this is a test for a prefix.
  for (std::size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("swap train=", 0), 0u) << lines[i];

  // Without -v, only the announcement; the largest and smallest seeds are
  // shown as given.
  writeBytes(dir / "F.RR", manyCarsFile());
  // The verbose run has shuffled the file, so a new copy was written for this one.
  EXPECT_EQ(runTool(CARSHUFL_PATH, {"--seed", "4711", "f.rr"}, dir.path()).out, "Randomizing F.RR\n");
  for (const char* seed : {"0", "65535"}) {
    // The dry run leaves the file alone, so both seeds can use the same copy. The seed is given in
    // its joined form here, and at throws instead of reading past the end if the line is absent.
    const auto edge = runTool(CARSHUFL_PATH, {"-n", "-v", "--seed=" + std::string(seed), "f.rr"}, dir.path());
    EXPECT_EQ(linesOf(edge.out).at(1), "seed " + std::string(seed));
  }
}

// Each exchange names its two cars as they were just before it, so that an
// exchange that takes a car an earlier one moved shows the name it moved
// there; the names as rrdump's text shows a text.
TEST(Notes, AVerboseRunNamesEachCarAsItWasJustBeforeItsExchange) {
  // Few eligible cars, so that exchanges follow each other through them;
  // names with quotes, a backslash, bytes beyond ASCII, none, and one that a
  // zero byte ends.
  fixture::RrSpec spec;
  spec.trains = {
      fixture::TrainSpec{
          .cars = {{.kind = 3, .name = "Say \"hi\""}, {.kind = 1, .name = "Loco"}, {.kind = 4, .name = "back\\slash"}}},
      fixture::TrainSpec{},
      fixture::TrainSpec{.cars = {{.kind = 5, .name = "caf\xE9"},
                                  {.kind = 6, .name = ""},
                                  {.kind = 7, .name = std::string("cut\0off", 7)},
                                  {.kind = 0, .name = "Van"}}},
  };
  // The names as loaded, by train and car.
  std::vector<std::vector<std::string>> names = {
      {"Say \"hi\"", "Loco", "back\\slash"}, {}, {"caf\xE9", "", "cut", "Van"}};
  const auto bytes = fixture::writeRr(spec);
  ScratchDir dir;
  writeBytes(dir / "N.RR", bytes);
  const auto run = runTool(CARSHUFL_PATH, {"--seed", "3", "-v", "n.rr"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto lines = linesOf(run.out);
  ASSERT_GE(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0], "Randomizing N.RR");
  EXPECT_EQ(lines[1], "seed 3");
  const std::regex swap(R"(swap train=(\d+) index=(\d+) (".*") with train=(\d+) index=(\d+) (".*"))");
  std::set<std::pair<std::size_t, std::size_t>> moved;
  bool chained = false;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[i], parts, swap));
    const std::pair<std::size_t, std::size_t> a{std::stoul(parts[1]), std::stoul(parts[2])};
    const std::pair<std::size_t, std::size_t> b{std::stoul(parts[4]), std::stoul(parts[5])};
    std::string& first = names.at(a.first).at(a.second);
    std::string& second = names.at(b.first).at(b.second);
    EXPECT_EQ(parts[3], quotedBytes(first));
    EXPECT_EQ(parts[6], quotedBytes(second));
    chained = chained || (a != b && (moved.count(a) != 0 || moved.count(b) != 0));
    if (a != b) {
      moved.insert(a);
      moved.insert(b);
    }
    std::swap(first, second);
  }
  EXPECT_TRUE(chained) << "no exchange took a car that an earlier one moved: choose another seed";
  // The names replayed are those the file holds now.
  fixture::resetState();
  ASSERT_TRUE(loadRrImage(readBytes(dir / "N.RR"), "N.RR", CarStorage::decoded).loaded);
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    TrainCars cars(t);
    std::size_t c = 0;
    for (const Car* car = cars.next(); car != nullptr; car = cars.next(), ++c) {
      EXPECT_EQ(car->name == nullptr ? std::string() : std::string(car->name),
                names.at(static_cast<std::size_t>(t)).at(c));
    }
  }
  fixture::resetState(false);
}

// Bytes after the trailer are no part of the file: the save ends with the
// trailer, and standard error says how many it left out.
TEST(Notes, BytesAfterTheTrailerAreLeftOutAndCounted) {
  const auto sample = fixture::writeRr(fixture::sampleSpec());
  ScratchDir dir;
  writeBytes(dir / "REF.RR", sample);
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "5", "ref.rr"}, dir.path()).exitCode, 0);
  const auto expected = readBytes(dir / "REF.RR");
  struct Case {
    std::size_t extra;
    std::vector<std::string> args;
    std::string out;
    bool saved;
  };
  const std::string twelve = "carshufl: F.RR: note: 12 bytes after the trailer are left out\n";
  const Case cases[] = {
      {12, {"--seed", "5", "f.rr"}, "Randomizing F.RR\n", true},
      {1, {"--seed", "5", "f.rr"}, "Randomizing F.RR\n", true},
      {12, {"--seed", "5", "-n", "f.rr"}, "Randomizing F.RR\n", false},
      {12, {"--seed", "5", "-o", "-", "f.rr"}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2] + " " + std::to_string(c.extra));
    auto bytes = sample;
    bytes.insert(bytes.end(), c.extra, std::byte{0x5A});
    writeBytes(dir / "F.RR", bytes);
    const auto result = runTool(CARSHUFL_PATH, c.args, dir.path());
    EXPECT_EQ(result.exitCode, 0);
    const bool toOutput = c.args[2] == "-o";
    EXPECT_EQ(result.out,
              toOutput ? std::string(reinterpret_cast<const char*>(expected.data()), expected.size()) : c.out);
    EXPECT_EQ(result.err, (toOutput ? "Randomizing F.RR\n" : "") +
                              (c.extra == 1 ? "carshufl: F.RR: note: 1 byte after the trailer is left out\n" : twelve));
    EXPECT_EQ(readBytes(dir / "F.RR"), c.saved ? expected : bytes);
  }
  // What was saved ends with its trailer: nothing more to tell.
  writeBytes(dir / "F.RR", expected);
  const auto again = runTool(CARSHUFL_PATH, {"-n", "f.rr"}, dir.path());
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"F.RR", "REF.RR"}));
}

TEST(Notes, TheSeedFollowsTheShufflesOwnLine) {
  fixture::RrSpec spec;
  spec.counts[3] = 0;  // only the empty default train: nothing to exchange
  ScratchDir dir;
  writeBytes(dir / "E.RR", fixture::writeRr(spec));
  // With nothing to exchange, the shuffle's message comes before the seed, so the seed is the
  // third line here and not the second.
  const auto run = runTool(CARSHUFL_PATH, {"--verbose", "--seed", "12", "e.rr"}, dir.path());
  EXPECT_EQ(run.out, "Randomizing E.RR\nNo trains available\nseed 12\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST(Notes, TheClockSeedShownRepeatsTheRunOnACopy) {
  ScratchDir dir;
  const auto bytes = manyCarsFile();
  writeBytes(dir / "RUN.RR", bytes);
  writeBytes(dir / "COPY.RR", bytes);
  // The clock is read on both sides of the run, since the second in which the tool reads it is not
  // known exactly.
  const std::time_t before = std::time(nullptr);
  const auto run = runTool(CARSHUFL_PATH, {"-v", "run.rr"}, dir.path());
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  const auto lines = linesOf(run.out);
  ASSERT_GE(lines.size(), 2u);
  // The text after these five characters is converted below, so a line of another form has to stop
  // the test here.
  ASSERT_EQ(lines[1].rfind("seed ", 0), 0u) << run.out;
  const unsigned long seed = std::stoul(lines[1].substr(5));
  ASSERT_LE(seed, 65535u);
  // The low 16 bits of the clock in seconds during the run.
  const auto sinceBefore = (seed - static_cast<unsigned long>(before)) & 0xFFFFu;
  // The difference is taken modulo 65536, so it holds even when the low bits wrap during the run:
  // if they were 65534 before and the seed is 1, the result is 3. It may not exceed the seconds
  // that passed.
  EXPECT_LE(sinceBefore, static_cast<unsigned long>(after - before)) << seed;

  const auto again = runTool(CARSHUFL_PATH, {"-v", "--seed", std::to_string(seed), "copy.rr"}, dir.path());
  EXPECT_EQ(again.exitCode, 0);
  // Only the exchanges are compared, because the first lines differ in the file name.
  EXPECT_EQ(exchangesOf(again.out), exchangesOf(run.out));
  // Without a real change, the equality of the two files below would prove nothing.
  EXPECT_NE(readBytes(dir / "RUN.RR"), bytes);
  EXPECT_EQ(readBytes(dir / "COPY.RR"), readBytes(dir / "RUN.RR"));
}

TEST(Notes, EveryIgnoredArgumentIsToldAndTheRunIsUnchanged) {
  // The argument is shown before this text as it was typed, not upper-cased, since it is not used
  // as a file name.
  const std::string tail = ": ignored: one file is shuffled per run\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitCode;
    bool shuffled;  // B.RR holds the result of a run with seed 5
  };
  // The first file name is used wherever it stands among the options, and after -- even -x counts
  // as a name. Ignored names are told before the reason for a failure, and whether they exist
  // makes no difference.
  const Case cases[] = {
      {{"--seed", "5", "b.rr", "A.RR", "c.rr"},
       "Randomizing B.RR\n",
       "carshufl: A.RR" + tail + "carshufl: c.rr" + tail,
       0,
       true},
      {{"b.rr", "--seed", "5", "--", "-x", "a b.rr"},
       "Randomizing B.RR\n",
       "carshufl: -x" + tail + "carshufl: a b.rr" + tail,
       0,
       true},
      {{"none.rr", "b.rr"},
       "Cannot open file NONE.RR\nCannot open input file NONE.RR\n",
       "carshufl: b.rr" + tail + "carshufl: NONE.RR: " + fixture::kNoSuchFile + "\n",
       1,
       false},
      // No run, so nothing is ignored.
      {{"b.rr", "a.rr", "--version"}, "carshufl " CARSHUFL_VERSION "\n", "", 0, false},
      {{"b.rr", "a.rr", "--frob"}, "", "carshufl: unknown option '--frob'\nTry 'carshufl --help'.\n", 1, false},
  };
  // The expected result comes from a run of the same bytes and seed without extra arguments, so a
  // match means that the extra ones had no influence.
  const auto bytes = manyCarsFile();
  ScratchDir reference;
  writeBytes(reference / "B.RR", bytes);
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "5", "b.rr"}, reference.path()).exitCode, 0);
  const auto seeded = readBytes(reference / "B.RR");
  // If the seed left the file as it was, the shuffled flag could not tell the cases apart.
  ASSERT_NE(seeded, bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    ScratchDir dir;
    writeBytes(dir / "B.RR", bytes);
    // A.RR exists under the name an argument would convert to, so a run that shuffled it as well
    // would be caught below.
    writeBytes(dir / "A.RR", bytes);
    const auto result = runTool(CARSHUFL_PATH, c.args, dir.path());
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(readBytes(dir / "A.RR"), bytes);
    EXPECT_EQ(readBytes(dir / "B.RR"), c.shuffled ? seeded : bytes);
  }
}

TEST(Notes, ANameThatDiffersOnlyInCaseIsNamed) {
#ifdef _WIN32
  GTEST_SKIP() << "names that differ only in case are one file on Windows";
#else
  ScratchDir dir;
  std::filesystem::create_directories(dir / "sub");
  const auto bytes = fixture::writeRr(fixture::sampleSpec());
  writeBytes(dir / "sample.rr", bytes);
  writeBytes(dir / "sub" / "Layout.rr", bytes);
  writeBytes(dir / "sub" / "layout.RR", bytes);
  writeBytes(dir / "sub" / "lAYOUT.rr", bytes);
  // Two of the cases use an absolute folder, to show that it comes back unchanged in the messages.
  const std::string absolute = fixture::utf8Name(dir / "sub");
  // Each case pairs the arguments with the existing name and the upper-cased one. For
  // sub/LAYOUT.RR all three files in the folder fit; Layout.rr wins because a capital L comes
  // before a small l in byte order.
  const std::pair<std::vector<std::string>, std::pair<std::string, std::string>> cases[] = {
      // The name as typed exists.
      {{"sample.rr"}, {"sample.rr", "SAMPLE.RR"}},
      {{"sub/layout.RR"}, {"sub/layout.RR", "sub/LAYOUT.RR"}},
      {{"-n", "./sub/lAYOUT.rr"}, {"./sub/lAYOUT.rr", "./sub/LAYOUT.RR"}},
      {{absolute + "/Layout.rr", "-o", "out.rr"}, {absolute + "/Layout.rr", absolute + "/LAYOUT.RR"}},
      // Found in the folder: the first of them in byte order.
      {{"SAMPLE.RR"}, {"sample.rr", "SAMPLE.RR"}},
      {{"Sample.Rr"}, {"sample.rr", "SAMPLE.RR"}},
      {{"sub/LAYOUT.RR"}, {"sub/Layout.rr", "sub/LAYOUT.RR"}},
      {{"sub/../sub/layout.rr"}, {"sub/../sub/Layout.rr", "sub/../sub/LAYOUT.RR"}},
  };
  // These runs fail before they write, so the cases can share one folder.
  for (const auto& [args, names] : cases) {
    const auto& [found, name] = names;
    SCOPED_TRACE(args.front());
    const auto result = runTool(CARSHUFL_PATH, args, dir.path());
    EXPECT_EQ(result.out, "Cannot open file " + name + "\nCannot open input file " + name + "\n");
    EXPECT_EQ(result.err, "carshufl: " + name + ": " + fixture::kNoSuchFile +
                              "\ncarshufl: note: the file name is upper-cased; '" + found + "' exists, '" + name +
                              "' does not\n");
    EXPECT_EQ(result.exitCode, 1);
  }
  // The list names only the top level. That out.rr is absent shows that a failed load creates no
  // output file.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"sample.rr", "sub"}));
  EXPECT_EQ(readBytes(dir / "sample.rr"), bytes);
#endif
}

TEST(Notes, NoNoteWithoutAFileOfThatNameInAnotherCase) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "sub");
  const auto bytes = fixture::writeRr(fixture::sampleSpec());
  // Near misses: this name is one character longer than the one asked for, and the next has an
  // underscore in place of the dot. A match has to cover the whole name.
  writeBytes(dir / "sample.rrx", bytes);
  writeBytes(dir / "sample_rr", bytes);
  // The umlaut is stored in its small form, while one case below types the capital, which differs
  // in a byte that the upper-casing does not touch.
  writeBytes(dir / "sub" / "\xc3\xa4pfel.rr", bytes);
  // typed is the argument, name its upper-cased form as the messages show it, and cause the
  // system's text that ends the error line.
  struct Case {
    std::string typed;
    std::string name;
    std::string cause;
  };
  std::vector<Case> cases = {
      {"sample.rr", "SAMPLE.RR", fixture::kNoSuchFile},
      {"none.rr", "NONE.RR", fixture::kNoSuchFile},
      {"nosub/sample.rrx", "nosub/SAMPLE.RRX", fixture::kNoSuchFolder},
  };
#ifndef _WIN32
  // Only a to z are upper-cased, so only they may differ.
  cases.push_back({"sub/\xc3\x84pfel.rr", "sub/\xc3\x84PFEL.RR", fixture::kNoSuchFile});
  // The upper-cased name exists, but is no file: the other case is no
  // explanation.
  std::filesystem::create_directories(dir / "DIR.RR");
  // A file with the name as typed exists here, which would normally bring the note; the folder
  // DIR.RR has to suppress it.
  writeBytes(dir / "dir.rr", bytes);
  cases.push_back({"dir.rr", "DIR.RR", fixture::kIsAFolder});
  // A link that leads nowhere: the name exists.
  std::filesystem::create_symlink("gone", dir / "LINK.RR");
  // The link cannot be opened and gives the same cause as an absent file, so the cause alone
  // cannot decide about the note.
  writeBytes(dir / "link.rr", bytes);
  cases.push_back({"link.rr", "LINK.RR", fixture::kNoSuchFile});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto result = runTool(CARSHUFL_PATH, {c.typed}, dir.path());
    EXPECT_EQ(result.out, "Cannot open file " + c.name + "\nCannot open input file " + c.name + "\n");
    // The whole error output is compared, so a note after the cause would fail the test.
    EXPECT_EQ(result.err, "carshufl: " + c.name + ": " + c.cause + "\n");
    EXPECT_EQ(result.exitCode, 1);
  }
  EXPECT_EQ(readBytes(dir / "sample.rrx"), bytes);
}

}  // namespace
