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
#include <string>
#include <vector>

#include "cli/command_line.h"

// The tool as the shared dialect describes it: its options, its help.
const cli::Tool& carshuflTool();

// What a command line that asks for a run (cli::Arguments::Action::run,
// with a file name among its operands) asks the run to do.
struct RunOptions {
  std::string file;                  // as typed
  std::vector<std::string> ignored;  // the further non-option arguments, as typed
  std::optional<std::uint16_t> seed;
  bool verbose = false;
  bool dryRun = false;
  std::optional<std::string> output;  // as typed
  // The suffix of the backup of the replaced file ("~" for -b), or none.
  std::optional<std::string> backupSuffix;
};

RunOptions runOptions(const cli::Arguments& arguments);
