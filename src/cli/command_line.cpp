/*
 * Turns a tool's arguments into options and operands, answers help, version and mistakes with an
 * exit status, and checks at the end that standard output was delivered. A tool's run function is
 * called by runMain, parses its arguments, and passes them to answer, which gives a status to
 * return or nothing when the real work should go on. Options are recognised by address, not by
 * content: parsed arguments point into the tool's own option table, which must outlive them, and
 * lookups need the very same Option object.
 */
#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

#include "cli/shown_name.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/paths.h"

namespace cli {
namespace {

using Action = Arguments::Action;

// Where the help of each option begins.
constexpr std::size_t kHelpColumn = 21;

constexpr Option kCommon[] = {
    {'h', "help", "", "print this help and exit"},
    {'\0', "version", "", "print the version and exit"},
};
// These refer to entries by position, so a new order in kCommon needs new indices here.
// parseArguments compares addresses with them.
const Option& kHelp = kCommon[0];
const Option& kVersion = kCommon[1];
constexpr Option kEnd{'\0', "", "", "end of the options: what follows is not an option"};

// An argument as typed, between quotes, in a mistake's line.
std::string quoted(std::string_view typed) { return shownName(typed, Quotes::always); }

Arguments mistake(std::string text) {
  Arguments arguments;
  arguments.action = Action::mistake;
  arguments.mistake = std::move(text);
  return arguments;
}

// Expects at least two characters with a dash first, which parseArguments ensures. Names must
// match in full: neither a shortened "--hel" nor joined letters such as "-hx" are accepted.
bool isNamed(const Option& option, std::string_view written) {
  if (written.size() == 2 && written[1] == option.letter && option.letter != '\0') return true;
  return written.size() > 2 && written[1] == '-' && !option.name.empty() && written.substr(2) == option.name;
}

const Option* findOption(const Tool& tool, std::string_view written) {
  // The common options are searched first, so a tool's option with the same letter or name would
  // never be found.
  for (const Option* builtIn : {&kHelp, &kVersion}) {
    if (isNamed(*builtIn, written)) return builtIn;
  }
  for (const Option& option : tool.options) {
    if (isNamed(option, written)) return &option;
  }
  return nullptr;
}

// The help starts at column 21: "  -h, --help" is 12 characters and gets 9 spaces. A line that
// already has 21 or more puts its help on the next line. An option with neither letter nor name,
// as kEnd, shows as a bare "--".
void appendOption(std::string& text, const Option& option) {
  std::string line = "  ";
  line += option.letter != '\0' ? std::string{'-', option.letter} + (option.name.empty() ? "" : ", ") : "    ";
  if (!option.name.empty() || option.letter == '\0') line.append("--").append(option.name);
  if (!option.value.empty()) line.append(" ").append(option.value);
  std::string_view help = option.help;
  line +=
      line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ') : "\n" + std::string(kHelpColumn, ' ');
  for (;;) {
    const std::size_t end = help.find('\n');
    line.append(help.substr(0, end)).append("\n");
    if (end == std::string_view::npos) break;
    help.remove_prefix(end + 1);
    line.append(kHelpColumn, ' ');
  }
  text += line;
}

void printHint(std::string_view program) {
  std::string hint = "Try '";
  hint.append(program).append(" --help'.\n");
  std::fputs(hint.c_str(), stderr);
}

}  // namespace

std::span<const Option> commonOptions() { return kCommon; }

std::string checkSuffix(const std::string& value) {
  return value.find_first_of(platform::kPathSeparators) == std::string::npos
             ? ""
             : "invalid suffix " + quoted(value) + ": it must not name a folder";
}

std::optional<std::string> backupSuffix(const Arguments& arguments, const Option& backup, const Option& suffix) {
  // A given suffix asks for a backup by itself, even without the backup option. No value means no
  // backup.
  if (const std::string* given = arguments.valueOf(suffix)) return *given;
  if (arguments.has(backup)) return "~";
  return std::nullopt;
}

bool Arguments::has(const Option& option) const { return valueOf(option) != nullptr; }

const std::string* Arguments::valueOf(const Option& option) const {
  const std::string* found = nullptr;
  for (const Given& given : options) {
    // The loop runs to the end, so the last of several equal options wins.
    if (given.option == &option) found = &given.value;
  }
  return found;
}

Arguments parseArguments(const Tool& tool, std::span<const std::string> args) {
  Arguments arguments;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are operands. Operands and options may be mixed until "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      arguments.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // The option's name and, in the long form, a value after '='.
    const auto equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    // Without an equals sign this is the whole argument. The split is at the first one, so
    // "--name=a=b" gives the value "a=b". Short options are not split.
    const std::string written = arg.substr(0, equals);
    const Option* option = findOption(tool, written);
    if (option == nullptr) return mistake("unknown option " + quoted(written));
    const bool takesValue = !option->value.empty();
    if (!takesValue && equals != std::string::npos) return mistake("option " + quoted(written) + " takes no value");
    // Help and version end the parsing at once, so a mistake after them goes unnoticed while one
    // before them is reported.
    if (option == &kHelp || option == &kVersion) {
      arguments.action = option == &kHelp ? Action::help : Action::version;
      return arguments;
    }
    Arguments::Given given{option, {}};
    if (takesValue) {
      if (equals == std::string::npos && i + 1 == args.size())
        return mistake("option " + quoted(written) + " needs a value");
      // The next argument is taken as the value whatever it looks like, even "--", and the
      // increment keeps the loop from reading it again. The check above makes sure that there is
      // one.
      given.value = equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
      if (given.value.empty()) return mistake("option " + quoted(written) + " has an empty value");
      if (option->check != nullptr) {
        if (std::string wrong = option->check(given.value); !wrong.empty()) return mistake(std::move(wrong));
      }
    }
    arguments.options.push_back(std::move(given));
  }
  return arguments;
}

std::string helpText(const Tool& tool) {
  std::string text = "Usage: ";
  text.append(tool.program).append(" [OPTION]... ").append(tool.operands).append("\n");
  text.append(tool.about).append("\n");
  for (const Option& option : kCommon) appendOption(text, option);
  for (const Option& option : tool.options) appendOption(text, option);
  appendOption(text, kEnd);
  return text;
}

// No value tells the caller to carry on; a number is the exit status, with the text already
// written.
std::optional<int> answer(const Tool& tool, const Arguments& arguments) {
  switch (arguments.action) {
    case Action::run:
      return std::nullopt;
    case Action::help:
      std::fputs(helpText(tool).c_str(), stdout);
      return 0;
    case Action::version: {
      std::string line(tool.program);
      line.append(" ").append(CARSHUFL_VERSION).append("\n");
      std::fputs(line.c_str(), stdout);
      return 0;
    }
    case Action::mistake:
      return reportMistake(tool, arguments.mistake);
  }
  return tool.mistakeStatus;
}

int reportMistake(const Tool& tool, std::string_view mistake) {
  std::string line(tool.program);
  line.append(": ").append(mistake).append("\n");
  std::fputs(line.c_str(), stderr);
  printHint(tool.program);
  return tool.mistakeStatus;
}

int refuseTerminal(const Tool& tool) { return reportMistake(tool, "refusing to write binary data to a terminal"); }

int finishOutput(std::string_view program, int status) {
  // As the GNU tools check it: output that an earlier write could not
  // deliver, or that the last flush or the close cannot, is a failure; a
  // standard output that was closed from the start, with nothing written
  // to it, is none.
  // A write that failed before, its bytes dropped, left its cause as the
  // stream error (the system's own, platform/error.h), which nothing since
  // has needed to set.
  const bool failedBefore = std::ferror(stdout) != 0;
  // The old cause must be saved before the next line clears it. The clearing ensures that a cause
  // read after the flush belongs to the flush.
  const platform::SysError earlier = failedBefore ? platform::lastStreamError() : platform::SysError{};
  platform::setStreamError({});
  const bool flushFailed = std::fflush(stdout) != 0;
  // A failing flush names its own cause in preference to the earlier one.
  platform::SysError cause = flushFailed ? platform::lastStreamError() : earlier;
  if (!failedBefore && !flushFailed) {
    platform::setStreamError({});
    if (std::fclose(stdout) == 0 || errno == EBADF) return status;
    cause = platform::lastStreamError();
  }
  std::string line(program);
  line.append(": write error");
  if (cause) line.append(": ").append(platform::errorText(cause));
  line.append("\n");
  std::fputs(line.c_str(), stderr);
  // A write error replaces whatever status the tool had, success or not.
  return 1;
}

int runMain(std::string_view program, int (*run)(std::span<const std::string> args), int argc, char** argv) {
  // Stays 1 when run throws, even if the exception's text is empty and no line is printed.
  int status = 1;
  std::string failure;
  try {
    status = run(platform::startConsole(argc, argv));
  } catch (const std::bad_alloc&) {
    failure = platform::errorText(platform::outOfMemory());
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    std::string line(program);
    line.append(": ").append(failure).append("\n");
    // Pushes out buffered output first, so that it comes before the message when both streams go
    // to the same place.
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
  }
  return finishOutput(program, status);
}

}  // namespace cli
