#include "dump/rrdump_options.h"

#include <string_view>

namespace {

constexpr cli::Option kOptions[] = {
    {'\0', "json", "", "print one JSON document instead of text"},
    {'\0', "jsonl", "", "print JSON Lines: one record a line, each with its jq path"},
    {'\0', "svg", "", "print an SVG drawing of figures and pieces instead of text"},
    {'\0', "html", "", "print one HTML page to explore the drawing in a browser"},
    {'\0', "compare", "", "OLD NEW: print the cars whose identity differs"},
};

constexpr std::string_view kOperandFiles[] = {"rr"};

constexpr cli::Tool kTool{"rrdump",
                          "FILE",
                          "Print every field of the RR file FILE as the loader sees it, as text, as JSON\n"
                          "or drawn as SVG or an HTML page. FILE is only read; - reads standard input.\n",
                          kOptions,
                          2,
                          kOperandFiles};

constexpr RrdumpViews kViews{kOptions[0], kOptions[1], kOptions[2], kOptions[3], kOptions[4],
                             std::span(kOptions).first(4)};

}  // namespace

const cli::Tool& rrdumpTool() { return kTool; }

const RrdumpViews& rrdumpViews() { return kViews; }
