// rrdump: prints every field of an RR file as the loader sees it.
//   rrdump [--json | --jsonl | --svg | --html] [--charset SET] FILE     (FILE "-": standard input)
//   rrdump [--html] [--charset SET] --compare OLD NEW
// The file is only read. Problems with it are reported on standard error
// with the loader's messages (exit 1); a wrong command line is exit 2.
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line.h"
#include "cli/shown_name.h"
#include "dump/compare.h"
#include "dump/html_view.h"
#include "dump/json_view.h"
#include "dump/jsonl_view.h"
#include "dump/output.h"
#include "dump/rrdump_options.h"
#include "dump/svg_view.h"
#include "dump/text_view.h"
#include "dump/walk.h"
#include "registry/messages.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "rrfile/lists.h"

namespace {

constexpr const char* kProgram = "rrdump";

// Loads name, or standard input for "-", for reading only; the load's
// messages are lines "rrdump: NAME: message" on standard error.
LoadResult load(const std::string& name, platform::InputFile& input) {
  setMessageStream(stderr);
  setMessagePrefix(std::string(kProgram) + ": " + cli::shownName(name) + ": ");
  LoadResult loaded;
  if (name == "-") {
    platform::SysError error = platform::InputFile::openStandardInput(input);
    if (!error) error = input.loadContents(kRrStreamLimits);
    if (error) {
      printMessage("Cannot open file " + cli::shownName(name) + "\n");
      loaded.cause = error;
    } else {
      loaded = loadRrImage(input.contents(), name, CarStorage::inPlaceForViews, &input);
    }
  } else {
    loaded = loadRrFile(name, platform::Access::read, platform::Lock::shared, input, CarStorage::inPlaceForViews);
  }
  setMessagePrefix("");
  return loaded;
}

// Loads a file for the compare, telling why where it cannot.
bool loadToCompare(const std::string& name, platform::InputFile& input) {
  const LoadResult loaded = load(name, input);
  reportLoad(kProgram, name, loaded, input);
  return loaded.loaded;
}

int run(std::span<const std::string> args) {
  const cli::Tool& tool = rrdumpTool();
  const RrdumpViews& forms = rrdumpViews();
  const cli::Arguments arguments = cli::parseArguments(tool, args.subspan(args.empty() ? 0 : 1));
  if (const std::optional<int> status = cli::answer(tool, arguments)) return *status;
  const std::optional<Charset> charset = charsetOf(arguments);
  const bool asHtml = arguments.has(forms.html);
  if (arguments.has(forms.compare)) {
    if (arguments.has(forms.json) || arguments.has(forms.jsonLines) || arguments.has(forms.svg)) {
      return cli::reportMistake(tool, "option '--compare' goes with '--html' or with neither form");
    }
    if (arguments.operands.size() != 2) return cli::reportMistake(tool, "'--compare' takes two files: OLD NEW");
    createLists();
    Output out(stdout);
    const int status = runCompare(kProgram, arguments.operands[0], arguments.operands[1], asHtml,
                                  charset.value_or(asHtml ? kPictureCharset : kTextViewCharset), out, loadToCompare);
    out.flush();
    return status;
  }
  if (arguments.operands.empty()) return cli::reportMistake(tool, "missing the file name");
  if (arguments.operands.size() > 1) {
    return cli::reportMistake(
        tool, "extra argument " + cli::shownName(arguments.operands[1], cli::Quotes::always) + ": one file at a time");
  }
  // One view at a time: the first two of them named in the table's order.
  std::vector<std::string_view> views;
  for (const cli::Option& option : forms.all) {
    if (arguments.has(option)) views.push_back(option.name);
  }
  if (views.size() > 1) {
    return cli::reportMistake(
        tool, "options '--" + std::string(views[0]) + "' and '--" + std::string(views[1]) + "' do not go together");
  }
  const bool asJson = arguments.has(forms.json);
  const bool asJsonLines = arguments.has(forms.jsonLines);
  const bool asSvg = arguments.has(forms.svg);
  // The JSON form (one document or lines) keeps every byte of a text as
  // its code point, so that rrpack gives the file back exactly: it has no
  // charset to show them in.
  if ((asJson || asJsonLines) && charset) {
    return cli::reportMistake(tool, "option '--charset' does not go with '--" +
                                        std::string(asJson ? forms.json.name : forms.jsonLines.name) +
                                        "', which keeps each byte as its code point");
  }
  const std::string& file = arguments.operands.front();

  createLists();
  platform::InputFile input;
  const LoadResult loaded = load(file, input);
  reportLoad(kProgram, file, loaded, input);
  if (!loaded.loaded) return 1;
  Output out(stdout);
  const std::unique_ptr<DumpView> view = asJson        ? makeJsonView(out)
                                         : asJsonLines ? makeJsonLinesView(out)
                                         : asSvg       ? makeSvgView(out, charset.value_or(kPictureCharset))
                                         : asHtml      ? makeHtmlView(out, charset.value_or(kPictureCharset))
                                                       : makeTextView(out, charset.value_or(kTextViewCharset));
  walkLoadedFile(file, *view);
  // Output that cannot be written is told, with its cause, at exit.
  out.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cli::runMain(kProgram, run, argc, argv); }
