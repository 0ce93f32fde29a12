/*
 * Checks which outcome each command line leads to: a run with its settings, help, version, or a
 * mistake with its exact text. A table pairs argument lists with expected values put together by
 * small builder functions. A loop sends each list through the shared parser and then the
 * conversion to run options, and compares the result with the expected one. The comparison stops
 * early where the remaining fields have no bearing on the outcome. The argument lists leave out
 * the program's name, so their first element is already an option or a file.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = cli::Arguments::Action;

// What a command line comes to: the shared dialect's action and mistake,
// and for a run what it asks the run to do (no file: the usage lines).
struct CommandLine {
  Action action = Action::run;
  // Compared for every action, so a help, version or run outcome must leave it empty.
  std::string mistake;
  RunOptions run;
};

// The options are converted whatever the action is, even after a mistake; expectSame looks at them
// only when a run is expected.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
  const cli::Arguments arguments = cli::parseArguments(carshuflTool(), args);
  return {arguments.action, arguments.mistake, runOptions(arguments)};
}

struct Case {
  std::vector<std::string> args;
  CommandLine expected;
};

// Leaves every other setting at its RunOptions default, so a row built from this alone also checks
// that parsing changed nothing else.
CommandLine runOn(std::string file) {
  CommandLine line;
  line.run.file = std::move(file);
  return line;
}

// Works on its own copy of the line and hands that back, so calls can be nested around runOn. The
// auto parameter is needed because every lambda passed in has a type of its own.
CommandLine with(CommandLine line, auto change) {
  change(line.run);
  return line;
}

CommandLine mistake(std::string text) {
  CommandLine line;
  line.action = Action::mistake;
  line.mistake = std::move(text);
  return line;
}

CommandLine only(Action action) {
  CommandLine line;
  line.action = action;
  return line;
}

// A run without a file name: the three usage lines.
CommandLine usage() { return runOn(""); }

// Failed expectations here don't stop the test, so one pass reports every field and row that
// differs.
void expectSame(const CommandLine& got, const CommandLine& expected) {
  EXPECT_EQ(got.action, expected.action);
  EXPECT_EQ(got.mistake, expected.mistake);
  // After help, version or a mistake the run's settings carry no meaning, so a row need not say
  // what they hold.
  if (expected.action != Action::run) return;
  EXPECT_EQ(got.run.file, expected.run.file);
  // Without a file only the missing name counts: "-v -n" is expected to equal usage() although
  // usage() sets neither flag.
  if (expected.run.file.empty()) return;
  EXPECT_EQ(got.run.seed, expected.run.seed);
  EXPECT_EQ(got.run.verbose, expected.run.verbose);
  EXPECT_EQ(got.run.dryRun, expected.run.dryRun);
  EXPECT_EQ(got.run.output, expected.run.output);
  EXPECT_EQ(got.run.ignored, expected.run.ignored);
  EXPECT_EQ(got.run.backupSuffix, expected.run.backupSuffix);
}

TEST(CommandLine, EveryFormHasItsOutcome) {
  // The inner lambda captures the seed by value because it is called after the outer one has
  // returned. The type's largest value, 65535, is also the largest seed the table accepts; 65536
  // has to be a mistake.
  const auto seeded = [](std::uint16_t seed) { return [seed](RunOptions& l) { l.seed = seed; }; };
  const auto verbose = [](RunOptions& l) { l.verbose = true; };
  const auto dry = [](RunOptions& l) { l.dryRun = true; };
  const auto out = [](std::string o) { return [o](RunOptions& l) { l.output = o; }; };
  // Expects a suffix to be enough to ask for a backup, and "-b" alone to mean "~". With both, the
  // given suffix wins in either order: "-S .bak -b" and "-b -S .bak" both give ".bak".
  const auto kept = [](std::string suffix) { return [suffix](RunOptions& l) { l.backupSuffix = suffix; }; };
  // A std::string rather than a literal, so that the rows can join it to their own text with +.
  const std::string badSeed = "it must be a decimal number from 0 to 65535";
  const Case cases[] = {
      {{}, usage()},
      {{"test.rr"}, runOn("test.rr")},
      {{"a.rr", "b.rr", "c"},
       with(runOn("a.rr"),
            [](RunOptions& l) {
              // The first name is the file to work on; later ones are kept in the order given.
              l.ignored = {"b.rr", "c"};
            })},
      {{"a.rr", "-v", "-", "--", "-n"},
       with(runOn("a.rr"),
            [](RunOptions& l) {
              l.verbose = true;
              // A lone "-" counts as a name, while "--" ends the options and is itself dropped.
              // The "-n" after it is therefore a name too, and dryRun stays false.
              l.ignored = {"-", "-n"};
            })},
      {{"-h"}, only(Action::help)},
      {{"--help", "x.rr"}, only(Action::help)},
      {{"x.rr", "--help"}, only(Action::help)},
      {{"--version"}, only(Action::version)},
      {{"--seed", "42", "x.rr"}, with(runOn("x.rr"), seeded(42))},
      {{"--seed=0", "x.rr"}, with(runOn("x.rr"), seeded(0))},
      {{"x.rr", "--seed=65535"}, with(runOn("x.rr"), seeded(65535))},
      {{"--seed", "007", "x.rr"}, with(runOn("x.rr"), seeded(7))},
      {{"-v", "x.rr"}, with(runOn("x.rr"), verbose)},
      {{"x.rr", "--verbose"}, with(runOn("x.rr"), verbose)},
      {{"-n", "x.rr"}, with(runOn("x.rr"), dry)},
      {{"--dry-run", "x.rr"}, with(runOn("x.rr"), dry)},
      {{"-o", "out.rr", "x.rr"}, with(runOn("x.rr"), out("out.rr"))},
      {{"x.rr", "--output", "Out.RR"}, with(runOn("x.rr"), out("Out.RR"))},
      {{"--output=o", "x.rr"}, with(runOn("x.rr"), out("o"))},
      {{"-o", "-x", "x.rr"}, with(runOn("x.rr"), out("-x"))},
      {{"-b", "x.rr"}, with(runOn("x.rr"), kept("~"))},
      {{"x.rr", "--backup"}, with(runOn("x.rr"), kept("~"))},
      {{"-S", ".bak", "x.rr"}, with(runOn("x.rr"), kept(".bak"))},
      {{"x.rr", "--suffix", ".old"}, with(runOn("x.rr"), kept(".old"))},
      {{"--suffix=~1", "x.rr"}, with(runOn("x.rr"), kept("~1"))},
      {{"-S", ".bak", "-b", "x.rr"}, with(runOn("x.rr"), kept(".bak"))},
      {{"-b", "-S", ".bak", "x.rr"}, with(runOn("x.rr"), kept(".bak"))},
      {{"-S", "-b", "x.rr"}, with(runOn("x.rr"), kept("-b"))},
      {{"--", "-x.rr"}, runOn("-x.rr")},
      {{"--", "--help"}, runOn("--help")},
      {{"x.rr", "--", "--frob"}, with(runOn("x.rr"), [](RunOptions& l) { l.ignored = {"--frob"}; })},
      {{"-"}, runOn("-")},
      {{"-v", "-n"}, usage()},
      {{"--seed", "1"}, usage()},
      {{"--frob", "x.rr"}, mistake("unknown option '--frob'")},
      {{"x.rr", "-x"}, mistake("unknown option '-x'")},
      {{"-vn", "x.rr"}, mistake("unknown option '-vn'")},
      {{"--frob", "--help"}, mistake("unknown option '--frob'")},
      {{"--help=yes"}, mistake("option '--help' takes no value")},
      {{"--verbose=1", "x.rr"}, mistake("option '--verbose' takes no value")},
      {{"x.rr", "--seed"}, mistake("option '--seed' needs a value")},
      {{"x.rr", "-o"}, mistake("option '-o' needs a value")},
      {{"x.rr", "--output"}, mistake("option '--output' needs a value")},
      {{"x.rr", "--output="}, mistake("option '--output' has an empty value")},
      {{"x.rr", "-o", ""}, mistake("option '-o' has an empty value")},
      {{"--seed=", "x.rr"}, mistake("option '--seed' has an empty value")},
      {{"--backup=yes", "x.rr"}, mistake("option '--backup' takes no value")},
      {{"x.rr", "-S"}, mistake("option '-S' needs a value")},
      {{"x.rr", "--suffix"}, mistake("option '--suffix' needs a value")},
      {{"--suffix=", "x.rr"}, mistake("option '--suffix' has an empty value")},
      {{"-S", "", "x.rr"}, mistake("option '-S' has an empty value")},
      {{"-S", "/x", "x.rr"}, mistake("invalid suffix '/x': it must not name a folder")},
      {{"-bv", "x.rr"}, mistake("unknown option '-bv'")},
      {{"--seed", "-1", "x.rr"}, mistake("invalid seed '-1': " + badSeed)},
      {{"--seed", "65536", "x.rr"}, mistake("invalid seed '65536': " + badSeed)},
      {{"--seed=0x10", "x.rr"}, mistake("invalid seed '0x10': " + badSeed)},
      {{"--seed", "12x", "x.rr"}, mistake("invalid seed '12x': " + badSeed)},
      {{"--seed", "+5", "x.rr"}, mistake("invalid seed '+5': " + badSeed)},
      {{"--seed", " 5", "x.rr"}, mistake("invalid seed ' 5': " + badSeed)},
      // The first mistake decides, in the order given.
      {{"--seed", "x", "--frob", "x.rr"}, mistake("invalid seed 'x': " + badSeed)},
      {{"--frob", "--seed", "x", "x.rr"}, mistake("unknown option '--frob'")},
      {{"--seed", "x", "--help"}, mistake("invalid seed 'x': " + badSeed)},
      {{"--seed", "1", "--seed", "2", "x.rr"}, with(runOn("x.rr"), seeded(2))},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The brackets make empty arguments and blanks visible in a failure: "-S" with an empty value
    // shows as "[-S] []", and a seed with a leading blank as "[ 5]".
    for (const auto& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    expectSame(parseCommandLine(c.args), c.expected);
  }
}

}  // namespace
