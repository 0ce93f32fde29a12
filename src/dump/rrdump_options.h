// The command line of rrdump, in the dialect of the three tools
// (cli/command_line.h):
//
//   rrdump [-h] [--version] [--json | --jsonl | --svg | --html] [--charset SET] [--] FILE
//   rrdump [--html] [--charset SET] --compare [--] OLD NEW
#pragma once

#include <optional>
#include <span>

#include "cli/command_line.h"
#include "rrfile/code_pages.h"

const cli::Tool& rrdumpTool();

// The views other than the text, in the order the help lists them; one at
// a time. And the charset the views show texts in, which --json does not take.
struct RrdumpViews {
  const cli::Option& json;
  const cli::Option& jsonLines;
  const cli::Option& svg;
  const cli::Option& html;
  const cli::Option& compare;    // two files: what a shuffle changed from OLD to NEW
  const cli::Option& charset;    // SET: a charset's name (rrfile/code_pages.h), checked
  std::span<const cli::Option> all;  // json, jsonLines, svg and html
};
const RrdumpViews& rrdumpViews();

// The charset that arguments (parsed with rrdumpTool) ask for; none when they
// name none.
std::optional<Charset> charsetOf(const cli::Arguments& arguments);
