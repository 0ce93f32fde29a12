// rrdump: prints every field of an RR file as the loader sees it.
//   rrdump [--json | --svg | --html] FILE
// The file is only read. Problems with it are reported on standard error
// with the loader's messages (exit 1); a wrong command line is exit 2.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

int run(const std::vector<std::string>& args) {
  CLI::App app(
      "Print every field of an RR file: the header and its directory, each figure, piece, train and "
      "car, the globals block and the trailer.",
      "rrdump");
  bool asJson = false;
  bool asSvg = false;
  bool asHtml = false;
  std::string file;
  CLI::Option* json = app.add_flag("--json", asJson, "print one JSON document instead of text");
  CLI::Option* svg =
      app.add_flag("--svg", asSvg, "print an SVG drawing of the figures and pieces instead of text")->excludes(json);
  app.add_flag("--html", asHtml,
               "print one self-contained HTML page to explore the drawing in a browser (zoom, pan, the record under "
               "the pointer, search)")
      ->excludes(json)
      ->excludes(svg);
  app.add_option("FILE", file, "the RR file (only read)")->required();
  try {
    // CLI11 takes the arguments after the program's name, last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - (args.empty() ? 0 : 1));
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "rrdump: %s\n%s", error.what(), app.help().c_str());
    return 2;
  }

  setMessageStream(stderr);
  createLists();
  platform::InputFile input;
  const LoadResult loaded =
      loadRrFile(file, platform::Access::read, platform::Lock::shared, input, CarStorage::inPlace);
  reportLoad("rrdump", file, loaded, input);
  if (!loaded.loaded) return 1;
  Output out(stdout);
  const std::unique_ptr<DumpView> view = asJson   ? makeJsonView(out)
                                         : asSvg  ? makeSvgView(out)
                                         : asHtml ? makeHtmlView(out)
                                                  : makeTextView(out);
  walkLoadedFile(file, *view);
  if (!out.flush() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "rrdump: cannot write the output\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(platform::startConsole(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "rrdump: %s\n", error.what());
    return 1;
  }
}
