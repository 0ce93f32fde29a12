// The command line of rrpack, in the dialect of the three tools
// (cli/command_line.h):
//
//   rrpack [-h] [--version] [-b] [-S SUF] [--jsonl] [--] FILE.json OUT
#pragma once

#include "cli/command_line.h"

const cli::Tool& rrpackTool();

// The suffix of the backup of OUT the command line asks for, as
// cli::backupSuffix gives it.
std::optional<std::string> rrpackBackupSuffix(const cli::Arguments& arguments);

// Whether the command line says that the input is JSON Lines (--jsonl);
// without it the input's first member tells.
bool rrpackReadsLines(const cli::Arguments& arguments);
