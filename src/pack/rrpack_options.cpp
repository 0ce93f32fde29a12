/*
 * Declares rrpack's command line as one static table and answers questions about arguments parsed
 * against it. The two query functions look their options up in that same table.
 */
#include "pack/rrpack_options.h"

#include <string_view>

namespace {

// The functions below pick entries by position: 0 and 1 make the backup suffix, 2 is --jsonl.
// Reordering the entries silently changes what they ask for.
constexpr cli::Option kOptions[] = {
    cli::kBackup,
    cli::kSuffix,
    {'\0', "jsonl", "", "read JSON Lines, as rrdump --jsonl prints them; without\nit, lines are known by their first member, \"path\""},
};

constexpr std::string_view kOperandFiles[] = {"json", "rr"};

constexpr cli::Tool kTool{"rrpack",
                          "FILE.json OUT",
                          "Turn the JSON that rrdump --json or --jsonl prints back into the RR file OUT,\n"
                          "written safely; FILE.json - reads standard input, OUT - standard output.\n",
                          kOptions,
                          2,
                          kOperandFiles};

}  // namespace

const cli::Tool& rrpackTool() { return kTool; }

std::optional<std::string> rrpackBackupSuffix(const cli::Arguments& arguments) {
  return cli::backupSuffix(arguments, kOptions[0], kOptions[1]);
}

bool rrpackReadsLines(const cli::Arguments& arguments) { return arguments.has(kOptions[2]); }
