#include "driver/options.h"

#include <charconv>
#include <string_view>

namespace {

using Action = CommandLine::Action;

CommandLine mistake(std::string text) {
  CommandLine line;
  line.action = Action::mistake;
  line.mistake = std::move(text);
  return line;
}

// A seed is a decimal number from 0 to 65535, digits only.
std::optional<std::uint16_t> seedFrom(std::string_view text) {
  std::uint16_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || text.front() < '0' || text.front() > '9' || error != std::errc{} ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  return seed;
}

}  // namespace

const char* helpText() {
  return "Usage: carshufl [OPTION]... FILE\n"
         "Exchange the identities of randomly chosen railway cars in the RR file FILE,\n"
         "then write it back under the same name, with its file name upper-cased.\n"
         "\n"
         "  -h, --help         print this help and exit\n"
         "      --version      print the version and exit\n"
         "      --seed N       seed the random generator with N (0 to 65535) instead of\n"
         "                     the clock, so that a run can be repeated exactly\n"
         "  -v, --verbose      show the seed used, then every exchange made\n"
         "  -n, --dry-run      show what a run would do; nothing is written\n"
         "  -o, --output OUT   save the result to OUT (as typed), leaving FILE untouched\n"
         "      --             end of the options: what follows is not an option\n";
}

CommandLine parseCommandLine(std::span<const std::string> args) {
  CommandLine line;
  bool haveFile = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (!haveFile) {
        line.file = arg;
      } else {
        line.ignored.push_back(arg);
      }
      haveFile = true;
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The option's name and, in the long form, a value after '='.
    const auto equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string option = arg.substr(0, equals);
    const std::optional<std::string> attached =
        equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1));
    const bool takesValue = option == "--seed" || option == "--output" || option == "-o";
    if (!takesValue && attached) return mistake("option '" + option + "' takes no value");

    if (option == "-h" || option == "--help") {
      line.action = Action::help;
      return line;
    }
    if (option == "--version") {
      line.action = Action::version;
      return line;
    }
    if (option == "-v" || option == "--verbose") {
      line.verbose = true;
    } else if (option == "-n" || option == "--dry-run") {
      line.dryRun = true;
    } else if (takesValue) {
      if (!attached && i + 1 == args.size()) return mistake("option '" + option + "' needs a value");
      const std::string value = attached ? *attached : args[++i];
      if (value.empty()) return mistake("option '" + option + "' has an empty value");
      if (option == "--seed") {
        line.seed = seedFrom(value);
        if (!line.seed) return mistake("invalid seed '" + value + "': it must be a decimal number from 0 to 65535");
      } else {
        line.output = value;
      }
    } else {
      return mistake("unknown option '" + option + "'");
    }
  }
  line.action = haveFile ? Action::run : Action::usage;
  return line;
}
