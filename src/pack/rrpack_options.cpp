#include "pack/rrpack_options.h"

#include <string_view>

namespace {

constexpr cli::Option kOptions[] = {cli::kBackup, cli::kSuffix};

constexpr std::string_view kOperandFiles[] = {"json", "rr"};

constexpr cli::Tool kTool{"rrpack",
                          "FILE.json OUT",
                          "Turn the JSON that rrdump --json prints back into the RR file OUT, written\n"
                          "safely; FILE.json - reads standard input, OUT - writes to standard output.\n",
                          kOptions,
                          2,
                          kOperandFiles};

}  // namespace

const cli::Tool& rrpackTool() { return kTool; }

std::optional<std::string> rrpackBackupSuffix(const cli::Arguments& arguments) {
  return cli::backupSuffix(arguments, kOptions[0], kOptions[1]);
}
