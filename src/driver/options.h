// The command line of carshufl, in the dialect of the three tools
// (cli/command_line.h).
//
//   carshufl [-h] [--version] [--seed N] [-v] [-n] [-o OUT] [-b] [-S SUF] [--] FILE
//
// The first argument that is not an option is the file name, and further
// ones are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/command_line.h"

struct CommandLine {
  enum class Action {
    run,      // run on file
    help,     // -h or --help: print the help text
    version,  // --version
    usage,    // no file name: the three usage lines
    mistake,  // the command line is wrong; mistake says how
  };
  Action action = Action::usage;
  std::string file;  // as typed
  std::vector<std::string> ignored;  // the further non-option arguments, as typed
  std::optional<std::uint16_t> seed;
  bool verbose = false;
  bool dryRun = false;
  std::optional<std::string> output;  // as typed
  // The suffix of the backup of the replaced file ("~" for -b), or none.
  std::optional<std::string> backupSuffix;
  std::string mistake;
};

// Reads the arguments that follow the program's name. The first request for
// help or the version, or the first mistake, decides the action at once.
CommandLine parseCommandLine(std::span<const std::string> args);

// The tool as the shared dialect describes it: its options, its help.
const cli::Tool& carshuflTool();

// The text that --help prints.
std::string helpText();
