/*
 * Turns the arguments into a CommandLine in two stages: cli::parseArguments sorts them by the
 * option table, then parseCommandLine turns its answer into plain fields. The same tool
 * description also goes to cli::helpText. Values are tested by the check functions named in the
 * table.
 */
#include "driver/options.h"

#include <charconv>
#include <string_view>

#include "cli/command_line.h"
#include "platform/paths.h"

namespace {

using Action = CommandLine::Action;
using platform::kPathSeparators;

// A seed is a decimal number from 0 to 65535, digits only.
std::optional<std::uint16_t> seedFrom(std::string_view text) {
  std::uint16_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  // from_chars stops at the first character it cannot use, so "12x" gives 12 and only the end test
  // refuses it; 65536 is refused through error. The empty test comes first because front() needs a
  // character.
  if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return seed;
}

// An empty result means that the value is accepted; otherwise the result is the message.
std::string checkSeed(const std::string& value) {
  return seedFrom(value) ? "" : "invalid seed '" + value + "': it must be a decimal number from 0 to 65535";
}

// The backup stays beside the file it keeps.
std::string checkSuffix(const std::string& value) {
  return value.find_first_of(kPathSeparators) == std::string::npos
             ? ""
             : "invalid suffix '" + value + "': it must not name a folder";
}

constexpr cli::Option kOptions[] = {
    {'\0', "seed", "N",
     "seed the random generator with N (0 to 65535) instead of\n"
     "the clock, so that a run can be repeated exactly",
     checkSeed},
    {'v', "verbose", "", "show the seed used, then every exchange made"},
    {'n', "dry-run", "", "show what a run would do; nothing is written"},
    {'o', "output", "OUT", "save the result to OUT (as typed), leaving FILE untouched"},
    {'b', "backup", "", "keep the replaced file as NAME~ (to undo: mv NAME~ NAME)"},
    {'S', "suffix", "SUF", "keep it as NAME followed by SUF instead of ~; implies -b", checkSuffix},
};
// These names are bound by position: inserting or moving a row of kOptions without renumbering
// them would make parseCommandLine ask for the wrong option.
const cli::Option& kSeed = kOptions[0];
const cli::Option& kVerbose = kOptions[1];
const cli::Option& kDryRun = kOptions[2];
const cli::Option& kOutput = kOptions[3];
const cli::Option& kBackup = kOptions[4];
const cli::Option& kSuffix = kOptions[5];

CommandLine mistake(std::string text) {
  CommandLine line;
  line.action = Action::mistake;
  line.mistake = std::move(text);
  return line;
}

}  // namespace

const cli::Tool& carshuflTool() {
  static const cli::Tool tool{"carshufl", "FILE",
                              "Exchange the identities of randomly chosen railway cars in the RR file FILE,\n"
                              "then write it back under the same name, with its file name upper-cased.\n",
                              kOptions, 1};
  return tool;
}

std::string helpText() { return cli::helpText(carshuflTool()); }

CommandLine parseCommandLine(std::span<const std::string> args) {
  const cli::Arguments arguments = cli::parseArguments(carshuflTool(), args);
  CommandLine line;
  switch (arguments.action) {
    case cli::Arguments::Action::help:
      line.action = Action::help;
      return line;
    case cli::Arguments::Action::version:
      line.action = Action::version;
      return line;
    case cli::Arguments::Action::mistake:
      return mistake(arguments.mistake);
    case cli::Arguments::Action::run:
      break;
  }
  if (const std::string* seed = arguments.valueOf(kSeed)) line.seed = seedFrom(*seed);
  if (const std::string* output = arguments.valueOf(kOutput)) line.output = *output;
  line.verbose = arguments.has(kVerbose);
  line.dryRun = arguments.has(kDryRun);
  // A given suffix outranks plain -b, in whichever order they were typed: -S .bak -b gives ".bak".
  if (const std::string* suffix = arguments.valueOf(kSuffix)) {
    line.backupSuffix = *suffix;
  } else if (arguments.has(kBackup)) {
    line.backupSuffix = "~";
  }
  // Options alone do not make a run. This return also guarantees the first operand that front()
  // and begin() + 1 below rely on.
  if (arguments.operands.empty()) {
    line.action = Action::usage;
    return line;
  }
  line.action = Action::run;
  line.file = arguments.operands.front();
  line.ignored.assign(arguments.operands.begin() + 1, arguments.operands.end());
  return line;
}
