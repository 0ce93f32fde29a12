/*
 * Describes carshufl's command line as one static table and turns parsed arguments into the
 * settings of a run. The table carries checkSeed, so that a bad seed can be refused with a
 * message, and runOptions later reads the same text again through seedFrom.
 */
#include "driver/options.h"

#include <charconv>
#include <string_view>

#include "cli/shown_name.h"

namespace {

// A seed is a decimal number from 0 to 65535, digits only.
std::optional<std::uint16_t> seedFrom(std::string_view text) {
  std::uint16_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  // from_chars reports 65536 as out of range, and stops early at the x of "12x", which the
  // comparison with the end catches.
  if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return seed;
}

std::string checkSeed(const std::string& value) {
  return seedFrom(value) ? ""
                         : "invalid seed " + cli::shownName(value, cli::Quotes::always) +
                               ": it must be a decimal number from 0 to 65535";
}

constexpr cli::Option kOptions[] = {
    {'\0', "seed", "N",
     "seed the random generator with N (0 to 65535) instead of\n"
     "the clock, so that a run can be repeated exactly",
     checkSeed},
    {'v', "verbose", "", "show the seed used, then every exchange made"},
    {'n', "dry-run", "", "show what a run would do; nothing is written"},
    {'o', "output", "OUT",
     "save the result to OUT (as typed), leaving FILE untouched;\n"
     "- writes it to standard output",
     nullptr, "rr"},
    cli::kBackup,
    cli::kSuffix,
};
// These refer to the table's elements by position, so a change of order in kOptions must be
// repeated here. kBackup and kSuffix are this table's copies, as cli::backupSuffix expects.
const cli::Option& kSeed = kOptions[0];
const cli::Option& kVerbose = kOptions[1];
const cli::Option& kDryRun = kOptions[2];
const cli::Option& kOutput = kOptions[3];
const cli::Option& kBackup = kOptions[4];
const cli::Option& kSuffix = kOptions[5];

constexpr std::string_view kOperandFiles[] = {"rr"};

}  // namespace

const cli::Tool& carshuflTool() {
  static const cli::Tool tool{"carshufl",
                              "FILE",
                              "Exchange the identities of randomly chosen railway cars in the RR file FILE,\n"
                              "then write it back under the same name, with its file name upper-cased.\n",
                              kOptions,
                              1,
                              kOperandFiles};
  return tool;
}

RunOptions runOptions(const cli::Arguments& arguments) {
  RunOptions run;
  // Without --seed the field stays empty, and the run takes its seed from the clock.
  if (const std::string* seed = arguments.valueOf(kSeed)) run.seed = seedFrom(*seed);
  if (const std::string* output = arguments.valueOf(kOutput)) run.output = *output;
  run.verbose = arguments.has(kVerbose);
  run.dryRun = arguments.has(kDryRun);
  run.backupSuffix = cli::backupSuffix(arguments, kBackup, kSuffix);
  if (!arguments.operands.empty()) {
    run.file = arguments.operands.front();
    // For operands A B C, file is A and ignored holds B and C; begin() + 1 needs the check above.
    run.ignored.assign(arguments.operands.begin() + 1, arguments.operands.end());
  }
  return run;
}
