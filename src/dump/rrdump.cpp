// rrdump: prints every field of an RR file as the loader sees it.
//   rrdump [--json | --svg | --html] FILE     (FILE "-": standard input)
// The file is only read. Problems with it are reported on standard error
// with the loader's messages (exit 1); a wrong command line is exit 2.
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "dump/html_view.h"
#include "dump/json_view.h"
#include "dump/output.h"
#include "dump/svg_view.h"
#include "dump/text_view.h"
#include "dump/walk.h"
#include "platform/console.h"
#include "registry/messages.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "rrdump";

constexpr cli::Option kOptions[] = {
    {'\0', "json", "", "print one JSON document instead of text"},
    {'\0', "svg", "", "print an SVG drawing of figures and pieces instead of text"},
    {'\0', "html", "", "print one HTML page to explore the drawing in a browser"},
};
const cli::Option& kJson = kOptions[0];
const cli::Option& kSvg = kOptions[1];
const cli::Option& kHtml = kOptions[2];

constexpr cli::Tool kTool{kProgram, "FILE",
                          "Print every field of the RR file FILE as the loader sees it, as text, as JSON\n"
                          "or drawn as SVG or an HTML page. FILE is only read; - reads standard input.\n",
                          kOptions, 2};

// Loads name, or standard input for "-", for reading only; the load's
// messages are lines "rrdump: NAME: message" on standard error.
LoadResult load(const std::string& name, platform::InputFile& input) {
  setMessageStream(stderr);
  setMessagePrefix(std::string(kProgram) + ": " + name + ": ");
  LoadResult loaded;
  if (name == "-") {
    platform::SysError error = platform::InputFile::openStandardInput(input);
    if (!error) error = input.loadContents(kRrStreamLimits);
    if (error) {
      printMessage("Cannot open file " + name + "\n");
      loaded.cause = error;
    } else {
      loaded = loadRrImage(input.contents(), name, CarStorage::inPlace, &input);
    }
  } else {
    loaded = loadRrFile(name, platform::Access::read, platform::Lock::shared, input, CarStorage::inPlace);
  }
  setMessagePrefix("");
  return loaded;
}

int run(std::span<const std::string> args) {
  const cli::Arguments arguments = cli::parseArguments(kTool, args.subspan(args.empty() ? 0 : 1));
  if (const std::optional<int> status = cli::answer(kTool, arguments)) return *status;
  if (arguments.operands.empty()) return cli::reportMistake(kTool, "missing the file name");
  if (arguments.operands.size() > 1) {
    return cli::reportMistake(kTool, "extra argument '" + arguments.operands[1] + "': one file at a time");
  }
  // One view at a time: the first two of them named in the table's order.
  std::vector<std::string_view> views;
  for (const cli::Option& option : kOptions) {
    if (arguments.has(option)) views.push_back(option.name);
  }
  if (views.size() > 1) {
    return cli::reportMistake(kTool, "options '--" + std::string(views[0]) + "' and '--" + std::string(views[1]) +
                                         "' do not go together");
  }
  const bool asJson = arguments.has(kJson);
  const bool asSvg = arguments.has(kSvg);
  const bool asHtml = arguments.has(kHtml);
  const std::string& file = arguments.operands.front();

  createLists();
  platform::InputFile input;
  const LoadResult loaded = load(file, input);
  reportLoad(kProgram, file, loaded, input);
  if (!loaded.loaded) return 1;
  Output out(stdout);
  const std::unique_ptr<DumpView> view = asJson   ? makeJsonView(out)
                                         : asSvg  ? makeSvgView(out)
                                         : asHtml ? makeHtmlView(out)
                                                  : makeTextView(out);
  walkLoadedFile(file, *view);
  // Output that cannot be written is told, with its cause, at exit.
  out.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = run(platform::startConsole(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return cli::finishOutput(kProgram, status);
}
