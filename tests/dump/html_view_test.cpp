// rrdump --html on real files: one page that holds the drawing and the
// records it shows, as the other forms give them, and nothing from outside.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using nlohmann::json;

// The outputs of three runs of rrdump on the same file: the HTML page under test, and the SVG and
// JSON forms it is compared with.
struct Dumped {
  std::string page;
  std::string svg;
  json document;
};

// Only the HTML run has its exit code and error output checked. The other two are references;
// json::parse throws on a malformed JSON form, which ends the test.
Dumped dumped(const RrSpec& spec) {
  ScratchDir dir;
  fixture::writeBytes(dir / "in.rr", fixture::writeRr(spec));
  Dumped d;
  const auto page = runTool(RRDUMP_PATH, {"--html", "in.rr"}, dir.path());
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(page.err, "");
  d.page = page.out;
  d.svg = runTool(RRDUMP_PATH, {"--svg", "in.rr"}, dir.path()).out;
  d.document = json::parse(runTool(RRDUMP_PATH, {"--json", "in.rr"}, dir.path()).out);
  return d;
}

// What stands between the first open and the close after it.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t begin = text.find(open);
  if (begin == std::string::npos) return {};
  // The search starts behind the opening marker, so a closing marker earlier in the page is not
  // taken. A missing marker and an empty content both give an empty string, which is why the
  // caller asserts that it got something.
  const std::size_t end = text.find(close, begin + open.size());
  return end == std::string::npos ? std::string{} : text.substr(begin + open.size(), end - begin - open.size());
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
  // "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::pair<std::string, RrSpec>> files() {
  std::vector<std::pair<std::string, RrSpec>> all{
      {"sample", fixture::sampleSpec()}, {"every variety", fixture::everyVarietySpec(true)}, {"empty", RrSpec{}}};
  RrSpec markup = fixture::sampleSpec();
  // Copied into the page unescaped, this text would close the records' script element early:
  // between() would stop here, the JSON would be cut short and the script counts below would rise.
  markup.firstFigures[1].text = "</script><script>alert(1)</script><!--";
  markup.secondFigures[0].text1 = "\xe9<b>&amp;";
  all.emplace_back("texts that look like markup", markup);
  for (unsigned seed = 0; seed < 6; ++seed)
    all.emplace_back("random " + std::to_string(seed), fixture::randomSpec(seed));
  return all;
}

TEST(RrDumpHtml, ThePageHoldsTheRecordsAsTheJsonFormGivesThem) {
  for (const auto& [label, spec] : files()) {
    SCOPED_TRACE(label);
    const Dumped d = dumped(spec);
    const std::string records = between(d.page, "<script type=\"application/json\" id=\"records\">", "</script>");
    ASSERT_FALSE(records.empty());
    const json held = json::parse(records);
    // Parsed values are compared, so spacing and key order do not matter, but a further key beside
    // these three lists would fail.
    EXPECT_EQ(held, (json{{"firstFigures", d.document["firstFigures"]},
                          {"pieces", d.document["pieces"]},
                          {"secondFigures", d.document["secondFigures"]}}));
    // The only script besides the records is the page's own.
    EXPECT_EQ(occurrences(d.page, "<script"), 2u);
    EXPECT_EQ(occurrences(d.page, "</script>"), 2u);
  }
}

TEST(RrDumpHtml, ThePageHoldsTheDrawingAndNothingFromOutside) {
  for (const auto& [label, spec] : files()) {
    SCOPED_TRACE(label);
    const Dumped d = dumped(spec);
    // The drawing as the SVG form gives it, less its XML declaration.
    const std::string drawing = d.svg.substr(d.svg.find('\n') + 1);
    // The drawing must be in the page byte for byte, its last newline included.
    EXPECT_NE(d.page.find(drawing), std::string::npos);
    EXPECT_EQ(occurrences(d.page, "<svg"), 1u);
    for (const std::string key : {"firstFigures", "pieces", "secondFigures"}) {
      EXPECT_EQ(occurrences(d.page, "<g id=\"" + key + "-"), d.document[key].size()) << key;
    }
    // These are looked for in the whole page, so the records' texts and the page's own script may
    // not contain them either.
    for (const char* outside : {"src=", "href=", "url(", "@import", "https:", "<link", "<iframe", "<object"}) {
      EXPECT_EQ(d.page.find(outside), std::string::npos) << outside;
    }
    // The one address is the SVG namespace's name, which is never fetched.
    EXPECT_EQ(occurrences(d.page, "http:"), 1u);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(d.page.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_EQ(d.page.substr(d.page.size() - 8), "</html>\n");
  }
}

TEST(RrDumpHtml, OnlyOneFormAtATime) {
  ScratchDir dir;
  fixture::writeBytes(dir / "in.rr", fixture::writeRr(fixture::sampleSpec()));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--html", "--json", "in.rr"}, std::vector<std::string>{"--svg", "--html", "in.rr"}}) {
    const auto result = runTool(RRDUMP_PATH, args, dir.path());
    EXPECT_EQ(result.exitCode, 2) << args[0] << " " << args[1];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("rrdump:"), std::string::npos);
  }
}

}  // namespace
