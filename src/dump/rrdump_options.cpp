/*
 * Describes rrdump's command line as constant tables and finds the charset the arguments ask for.
 * One option table serves both the tool description used for parsing and the named references
 * callers query with, so both speak of the same elements. The charset's check sits in that table,
 * and charsetOf looks the name up again afterwards.
 */
#include "dump/rrdump_options.h"

#include <string_view>

#include "cli/shown_name.h"
#include "rrfile/code_pages.h"

namespace {

std::string checkCharset(const std::string& value) {
  // An empty text means the value is accepted.
  if (charsetNamed(value)) return "";
  std::string mistake = "invalid charset " + cli::shownName(value, cli::Quotes::always) + ": it must be ";
  for (std::size_t i = 0; i < kCharsets.size(); ++i) {
    // With three charsets the separators are none, then a comma, then "or" before the last.
    if (i > 0) mistake += i + 1 == kCharsets.size() ? " or " : ", ";
    mistake += charsetName(kCharsets[i]);
  }
  return mistake;
}

// The order matters: kViews picks entries by position, and the first four must stay the views that
// exclude one another.
constexpr cli::Option kOptions[] = {
    {'\0', "json", "", "print one JSON document instead of text"},
    {'\0', "jsonl", "", "print JSON Lines: one record a line, each with its jq path"},
    {'\0', "svg", "", "print an SVG drawing of figures and pieces instead of text"},
    {'\0', "html", "", "print one HTML page to explore the drawing in a browser"},
    {'\0', "compare", "", "OLD NEW: print the cars whose identity differs"},
    {'\0', "charset", "SET",
     "show texts in SET: cp437 (the IBM PC's code page 437),\n"
     "latin1 or escapes (ASCII, any other byte as \\xhh);\n"
     "control bytes are always \\xhh. Unless SET is given, the\n"
     "text is in escapes, the drawing and the page in cp437.\n"
     "Not with --json or --jsonl, which keep each byte as its\n"
     "code point",
     checkCharset},
};

constexpr std::string_view kOperandFiles[] = {"rr"};

constexpr cli::Tool kTool{"rrdump",
                          "FILE",
                          "Print every field of the RR file FILE as the loader sees it, as text, as JSON\n"
                          "or drawn as SVG or an HTML page. FILE is only read; - reads standard input.\n",
                          kOptions,
                          2,
                          kOperandFiles};

constexpr RrdumpViews kViews{kOptions[0], kOptions[1], kOptions[2], kOptions[3],
                             kOptions[4], kOptions[5], std::span(kOptions).first(4)};

}  // namespace

const cli::Tool& rrdumpTool() { return kTool; }

const RrdumpViews& rrdumpViews() { return kViews; }

std::optional<Charset> charsetOf(const cli::Arguments& arguments) {
  const std::string* given = arguments.valueOf(kViews.charset);
  // None also results from an unknown name, so callers can apply their own default only because
  // checkCharset refuses such names.
  return given != nullptr ? charsetNamed(*given) : std::nullopt;
}
