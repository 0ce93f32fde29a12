// The command-line dialect that carshufl, rrdump and rrpack share, as GNU
// programs speak it:
//
//   PROGRAM [OPTION]... OPERAND...
//
// Options are recognised anywhere before "--"; every other argument, "-"
// among them (a standard stream), is an operand. A short option stands
// alone ("-vn" is no option); a value follows its option as the next
// argument, or after '=' in the long form; it may not be empty, and an
// option may check it further.
// -h and --help print the help on standard output, --version prints
// "PROGRAM VERSION"; a mistake is one line naming it and
// "Try 'PROGRAM --help'." on standard error, with nothing on standard output.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One option besides -h, --help and --version, which every tool has.
struct Option {
  char letter = '\0';      // -x; '\0' when the option has no short form
  std::string_view name;   // --name; empty when it has no long form
  std::string_view value;  // the value's name in the help ("N"); empty when it takes none
  std::string_view help;   // its lines in the help, '\n' between them
  // For an option that takes a value: the mistake in a value, or empty when
  // the value is sound; none takes every value.
  std::string (*check)(const std::string& value) = nullptr;
};

struct Tool {
  std::string_view program;         // the name it is called by, as in its messages
  std::string_view operands;        // the usage after "[OPTION]...", such as "FILE"
  std::string_view about;           // two lines on what the tool does, each ending in '\n'
  std::span<const Option> options;  // in the order the help lists them
  int mistakeStatus = 1;            // the exit status of a wrong command line
};

struct Arguments {
  enum class Action {
    run,      // the options and operands are in the fields below
    help,     // -h or --help
    version,  // --version
    mistake,  // the command line is wrong; mistake says how
  };
  struct Given {
    const Option* option = nullptr;  // one of the tool's options
    std::string value;               // its value, when it takes one
  };
  Action action = Action::run;
  std::vector<Given> options;         // in the order given
  std::vector<std::string> operands;  // as typed, in order
  std::string mistake;

  bool has(const Option& option) const;
  // The value given last for option; none when it was not given.
  const std::string* valueOf(const Option& option) const;
};

// Reads the arguments that follow the program's name. The first request for
// help or the version, or the first mistake, decides the action at once.
Arguments parseArguments(const Tool& tool, std::span<const std::string> args);

// What --help prints: the usage, the two lines on the tool, then every
// option with its help, no line above 79 columns when each help line fits
// the 58 columns after the options.
std::string helpText(const Tool& tool);

// The version of the three tools, from the build.
const char* version();

// Prints the answer to a command line that asks for help, the version or has
// a mistake, and gives its exit status; none for a command line to run.
std::optional<int> answer(const Tool& tool, const Arguments& arguments);

// A mistake that the tool finds in its operands or values: its line and
// the hint on standard error. Gives the tool's status for a wrong command line.
int reportMistake(const Tool& tool, std::string_view mistake);

// At the end of a run: flushes and closes standard output and checks that
// everything written reached it. When not, "PROGRAM: write error: CAUSE" on
// standard error and status 1; otherwise status as given.
int finishOutput(std::string_view program, int status);

}  // namespace cli
