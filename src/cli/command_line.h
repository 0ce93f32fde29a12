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
// Every name or argument that a message shows is shown as cli::shownName
// shows it.
//
// The tables below are the one description of each tool's command line: its
// help, its parsing and its shell completions (tools/make_completions.cpp)
// are all made from them.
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
  // For an option whose value names a file: the ending of the files it
  // names, without its dot and in any case ("rr" for FILE.RR); empty for any
  // other value.
  std::string_view files = {};
};

struct Tool {
  std::string_view program;         // the name it is called by, as in its messages
  std::string_view operands;        // the usage after "[OPTION]...", such as "FILE"
  std::string_view about;           // two lines on what the tool does, each ending in '\n'
  std::span<const Option> options;  // in the order the help lists them
  int mistakeStatus = 1;            // the exit status of a wrong command line
  // The ending of the files that each operand names, in order, as
  // Option::files; operands beyond them name nothing to offer.
  std::span<const std::string_view> operandFiles = {};
};

// -h, --help and --version, which every tool has, in the order the help
// lists them.
std::span<const Option> commonOptions();

// -b and -S, for a tool that replaces a file it writes: the same in every
// tool that has them. The suffix may not name a folder.
std::string checkSuffix(const std::string& value);
#ifdef _WIN32
inline constexpr Option kBackup{'b', "backup", "", "keep the replaced file as NAME~ (to undo: move NAME~ NAME)"};
#else
inline constexpr Option kBackup{'b', "backup", "", "keep the replaced file as NAME~ (to undo: mv NAME~ NAME)"};
#endif
inline constexpr Option kSuffix{'S', "suffix", "SUF", "keep it as NAME followed by SUF instead of ~; implies -b",
                                checkSuffix};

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

// The suffix of the backup that the options ask for: SUF of the last -S, or
// "~" for -b alone; none without either. backup and suffix are the tool's
// own copies of kBackup and kSuffix.
std::optional<std::string> backupSuffix(const Arguments& arguments, const Option& backup, const Option& suffix);

// Reads the arguments that follow the program's name. The first request for
// help or the version, or the first mistake, decides the action at once.
Arguments parseArguments(const Tool& tool, std::span<const std::string> args);

// What --help prints: the usage, the two lines on the tool, then every
// option with its help, no line above 79 columns when each help line fits
// the 58 columns after the options.
std::string helpText(const Tool& tool);

// Prints the answer to a command line that asks for help, the version or has
// a mistake, and gives its exit status; none for a command line to run.
std::optional<int> answer(const Tool& tool, const Arguments& arguments);

// A mistake that the tool finds in its operands or values: its line and
// the hint on standard error. Gives the tool's status for a wrong command line.
int reportMistake(const Tool& tool, std::string_view mistake);

// Binary data is not written to a terminal, as gzip refuses to: the mistake
// "refusing to write binary data to a terminal", as reportMistake tells it.
int refuseTerminal(const Tool& tool);

// At the end of a run: flushes and closes standard output and checks that
// everything written reached it. When not, "PROGRAM: write error: CAUSE" on
// standard error and status 1; otherwise status as given.
int finishOutput(std::string_view program, int status);

// The whole of a tool's main: the command line from the console
// (platform/console.h), the run, and finishOutput with the run's status.
// What the run throws ends it with status 1 and one line on standard error:
// "PROGRAM: Cannot allocate memory" (in the system's words) for memory that
// ran out, "PROGRAM: WHAT" for anything else.
int runMain(std::string_view program, int (*run)(std::span<const std::string> args), int argc, char** argv);

}  // namespace cli
