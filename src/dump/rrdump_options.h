// The command line of rrdump, in the dialect of the three tools
// (cli/command_line.h):
//
//   rrdump [-h] [--version] [--json | --jsonl | --svg | --html] [--] FILE
//   rrdump [--html] --compare [--] OLD NEW
#pragma once

#include <span>

#include "cli/command_line.h"

const cli::Tool& rrdumpTool();

// The views other than the text, in the order the help lists them; one at
// a time.
struct RrdumpViews {
  const cli::Option& json;
  const cli::Option& jsonLines;
  const cli::Option& svg;
  const cli::Option& html;
  const cli::Option& compare;    // two files: what a shuffle changed from OLD to NEW
  std::span<const cli::Option> all;  // json, jsonLines, svg and html
};
const RrdumpViews& rrdumpViews();
