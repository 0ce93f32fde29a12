// rrdump --html on real files: one page that holds the records it shows as
// the other forms give them, what the drawing draws of them as the SVG form
// draws it, every car, and nothing from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "rr_writer.h"
#include "rrfile/quoting.h"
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

// The page, the drawing (both with options besides) and the JSON form of spec.
Dumped dumped(const RrSpec& spec, const std::vector<std::string>& options = {}) {
  ScratchDir dir;
  fixture::writeBytes(dir / "in.rr", fixture::writeRr(spec));
  Dumped d;
  auto args = [&](const char* form) {
    std::vector<std::string> all = options;
    all.insert(all.end(), {form, "in.rr"});
    return all;
  };
  const auto page = runTool(RRDUMP_PATH, args("--html"), dir.path());
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_EQ(page.err, "");
  d.page = page.out;
  d.svg = runTool(RRDUMP_PATH, args("--svg"), dir.path()).out;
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

// The data the page holds under a name.
json pageData(const std::string& page, const std::string& name) {
  const std::string text = between(page, "<script type=\"application/json\" id=\"data-" + name + "\">", "</script>");
  EXPECT_FALSE(text.empty()) << name;
  return text.empty() ? json{} : json::parse(text);
}

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int digit(char c) { return static_cast<int>(kDigits.find(c)); }

// Points as the page holds them: each coordinate the difference from the one
// before, zigzag-coded, five bits a base-64 digit, the sixth bit set on
// every digit but a number's last.
json decodePoints(const std::string& text) {
  json points = json::array();
  std::uint32_t value = 0;
  int shift = 0;
  std::int32_t at[2] = {0, 0};
  std::size_t k = 0;
  for (const char c : text) {
    const int d = digit(c);
    value |= static_cast<std::uint32_t>(d & 31) << shift;
    if ((d & 32) != 0) {
      shift += 5;
      continue;
    }
    const std::int32_t delta = (value & 1) != 0 ? -static_cast<std::int32_t>((value + 1) >> 1)
                                                : static_cast<std::int32_t>(value >> 1);
    at[k % 2] += delta;
    if (k % 2 == 1) points.push_back({at[0], at[1]});
    ++k;
    value = 0;
    shift = 0;
  }
  return points;
}

std::vector<std::uint8_t> decodeBase64(const std::string& text) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
    const std::uint32_t bits = static_cast<std::uint32_t>(digit(text[i])) << 18 |
                               static_cast<std::uint32_t>(digit(text[i + 1])) << 12 |
                               static_cast<std::uint32_t>(digit(text[i + 2])) << 6 |
                               static_cast<std::uint32_t>(digit(text[i + 3]));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 16));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
    bytes.push_back(static_cast<std::uint8_t>(bits));
  }
  return bytes;
}

// The points of the SVG form's point list in the group of id, as [x, y].
json svgPoints(const std::string& svg, const std::string& id) {
  const std::string group = between(svg, "<g id=\"" + id + "\">", "</g>");
  const std::string list = between(group, " points=\"", "\"");
  json points = json::array();
  std::size_t at = 0;
  while (at < list.size()) {
    const std::size_t comma = list.find(',', at);
    std::size_t end = list.find(' ', comma);
    if (end == std::string::npos) end = list.size();
    points.push_back({std::stoi(list.substr(at, comma - at)), std::stoi(list.substr(comma + 1, end - comma - 1))});
    at = end + 1;
  }
  return points;
}

// A byte string of the JSON form as the text form shows it, without quotes.
std::string shown(const json& codePoints) {
  std::string bytes;
  EXPECT_TRUE(codePointsAsBytes(codePoints.get<std::string>(), bytes));
  std::string text;
  appendEscaped(text, bytes);
  return text;
}

// A text the page holds in the text form, as the page shows it: each escape
// (\xhh, \" or \\) stands for a byte, shown as the data's table says.
std::string shownByPage(const std::string& text, const json& shows) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
    } else if (text[i + 1] == 'x') {
      out += shows.at(std::stoul(text.substr(i + 2, 2), nullptr, 16)).get<std::string>();
      i += 3;
    } else {
      out += shows.at(static_cast<unsigned char>(text[++i])).get<std::string>();
    }
  }
  return out;
}

std::vector<std::pair<std::string, RrSpec>> files() {
  std::vector<std::pair<std::string, RrSpec>> all{
      {"sample", fixture::sampleSpec()}, {"every variety", fixture::everyVarietySpec(true)}, {"empty", RrSpec{}}};
  RrSpec markup = fixture::sampleSpec();
  markup.firstFigures[1].text = "</script><script>alert(1)</script><!--";
  markup.secondFigures[0].text1 = "\xe9<b>&amp;";
  markup.trains[0].cars[1].name = "</script><b>\"quoted\" \\ and \xff";
  all.emplace_back("texts that look like markup", markup);
  for (unsigned seed = 0; seed < 6; ++seed)
    all.emplace_back("random " + std::to_string(seed), fixture::randomSpec(seed));
  return all;
}

TEST(RrDumpHtml, ThePageHoldsEveryFigureAndPieceAsTheJsonFormGivesThem) {
  for (const auto& [label, spec] : files()) {
    SCOPED_TRACE(label);
    const Dumped d = dumped(spec);
    for (const std::string key : {"firstFigures", "pieces", "secondFigures"}) {
      SCOPED_TRACE(key);
      const json held = pageData(d.page, key);
      ASSERT_EQ(held.size(), d.document[key].size());
      for (std::size_t i = 0; i < held.size(); ++i) {
        json record = held[i][0];
        const json& shape = held[i][1];
        // A point list's stored points are held apart from its record.
        if (shape.contains("s")) {
          EXPECT_FALSE(record.contains("points"));
          record["points"] = decodePoints(shape["s"]);
          EXPECT_EQ(shape["n"], record["pointCount"]);
        }
        EXPECT_EQ(record, d.document[key][i]) << i;
      }
    }
  }
}

const std::vector<std::string> kCharsetOptions[] = {{}, {"--charset=latin1"}, {"--charset", "escapes"}};

TEST(RrDumpHtml, TheDrawingDrawsWhatTheSvgFormDraws) {
  for (const auto& options : kCharsetOptions) {
    for (const auto& [label, spec] : files()) {
      SCOPED_TRACE(label + (options.empty() ? "" : " " + options.back()));
      const Dumped d = dumped(spec, options);
      const json shows = pageData(d.page, "file")["shows"];
      for (const std::string key : {"firstFigures", "secondFigures"}) {
        const json held = pageData(d.page, key);
        for (std::size_t i = 0; i < held.size(); ++i) {
          const std::string id = key + "-" + std::to_string(i);
          SCOPED_TRACE(id);
          const json& shape = held[i][1];
          const std::string group = between(d.svg, "<g id=\"" + id + "\">", "</g>");
          // The bounds, from its smallest corner.
          const std::string rect = between(group, "<rect class=\"bounds\"", "/>");
          EXPECT_EQ(rect, " x=\"" + std::to_string(shape["b"][0].get<int>()) + "\" y=\"" +
                              std::to_string(shape["b"][1].get<int>()) + "\" width=\"" +
                              std::to_string(shape["b"][2].get<int>()) + "\" height=\"" +
                              std::to_string(shape["b"][3].get<int>()) + "\"");
          // The mapped points, closed for kind 6.
          if (shape.contains("m")) {
            EXPECT_EQ(decodePoints(shape["m"]), svgPoints(d.svg, id));
            EXPECT_EQ(shape.contains("c"), group.find("<polygon") != std::string::npos);
          }
          // Each text at the size the SVG form gives it, shown as it is there.
          if (shape.contains("t")) {
            const double size = shape["t"][0];
            const std::string svgSize = between(group, "<text font-size=\"", "px\"");
            if (size > 0) {
              EXPECT_NEAR(std::stod(svgSize), size, size * 1e-3);
            }
            for (std::size_t line = 1; line < shape["t"].size(); ++line) {
              std::string xml;
              appendXmlEscaped(xml, shownByPage(shape["t"][line].get<std::string>(), shows));
              EXPECT_NE(group.find(">" + xml + "</tspan>"), std::string::npos) << xml;
            }
          }
        }
      }
      const json pieces = pageData(d.page, "pieces");
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const json& l = pieces[i][1]["l"];
        const std::string group = between(d.svg, "<g id=\"pieces-" + std::to_string(i) + "\">", "</g>");
        EXPECT_NE(group.find("<line x1=\"" + std::to_string(l[0].get<int>()) + "\" y1=\"" +
                             std::to_string(l[1].get<int>()) + "\" x2=\"" + std::to_string(l[2].get<int>()) +
                             "\" y2=\"" + std::to_string(l[3].get<int>()) + "\"/>"),
                  std::string::npos)
            << i;
        EXPECT_EQ(pieces[i][1].contains("e"), group.find("class=\"extension\"") != std::string::npos) << i;
      }
    }
  }
}

// The page holds every text in the text form, which keeps its bytes, and
// says how it shows each byte in the charset asked for, and which that is.
TEST(RrDumpHtml, ThePageSaysHowItShowsItsTexts) {
  RrSpec spec = fixture::sampleSpec();
  spec.trains[0].cars[1].name = "Z\x81rich \"\\\x01";
  spec.firstFigures[1].text = "\xfc";
  struct Shows {
    std::vector<std::string> options;
    std::string legend;
    std::vector<std::pair<std::size_t, std::string>> bytes;  // bytes the text form escapes, as the page shows them
  };
  const Shows cases[] = {
      {{},
       "texts in code page 437; bytes that show no character as \\xhh",
       {{0x81, "\u00fc"},
        {0xfc, "\u207f"},
        {0x9a, "\u00dc"},
        {'"', "\""},
        {'\\', "\\"},
        {0x01, "\\x01"},
        {0x7f, "\\x7f"},
        {0xff, "\u00a0"}}},
      {{"--charset=latin1"},
       "texts in Latin-1; bytes that show no character as \\xhh",
       {{0x81, "\\x81"}, {0xfc, "\u00fc"}, {'"', "\""}, {'\\', "\\"}, {0x01, "\\x01"}, {0xad, "\\xad"}}},
      {{"--charset=escapes"},
       "texts in ASCII; bytes that show no character as \\xhh",
       {{0x81, "\\x81"}, {0xfc, "\\xfc"}, {'"', "\\\""}, {'\\', "\\\\"}, {0x01, "\\x01"}}},
  };
  for (const Shows& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "cp437" : c.options.back());
    const Dumped d = dumped(spec, c.options);
    const json file = pageData(d.page, "file");
    EXPECT_EQ(file["texts"], c.legend);
    ASSERT_EQ(file["shows"].size(), 256u);
    for (const auto& [byte, shown] : c.bytes) EXPECT_EQ(file["shows"][byte], shown) << byte;
    // The texts themselves in the text form, whatever the charset.
    const json trains = pageData(d.page, "trains");
    const std::string names = trains["trains"][0][2];
    EXPECT_EQ(names.substr(0, names.find('\n', names.find('\n') + 1)), "Engine 4-6-2\nZ\\x81rich \\\"\\\\\\x01");
    EXPECT_EQ(pageData(d.page, "firstFigures")[1][1]["t"][1], "\\xfc");
    EXPECT_EQ(pageData(d.page, "firstFigures")[1][0]["text"], "\u00fc");
  }
}

TEST(RrDumpHtml, ThePageHoldsEveryTrainAndCar) {
  for (const auto& [label, spec] : files()) {
    SCOPED_TRACE(label);
    const Dumped d = dumped(spec);
    const json held = pageData(d.page, "trains");
    const json& fields = held["carFields"];
    std::size_t block = 0;  // the stored fixed-size fields of a car
    for (const json& f : fields) block = std::max(block, f[1].get<int>() < 0 ? 0 : f[1].get<std::size_t>() + f[2].get<std::size_t>());
    EXPECT_EQ(block, 15u);
    ASSERT_EQ(held["trains"].size(), d.document["trains"].size());
    for (std::size_t t = 0; t < held["trains"].size(); ++t) {
      const json& train = held["trains"][t];
      json expected = d.document["trains"][t];
      const json cars = expected["cars"];
      expected.erase("cars");
      EXPECT_EQ(train[0], expected) << t;
      const std::vector<std::uint8_t> blocks = decodeBase64(train[1]);
      std::vector<std::string> names;
      const std::string all = train[2];
      for (std::size_t at = 0, end = 0; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
        names.push_back(all.substr(at, end - at));
      }
      ASSERT_EQ(names.size(), cars.size()) << t;
      ASSERT_EQ(blocks.size(), block * cars.size()) << t;
      for (std::size_t c = 0; c < cars.size(); ++c) {
        SCOPED_TRACE(".trains[" + std::to_string(t) + "].cars[" + std::to_string(c) + "]");
        json car;
        for (const json& f : fields) {
          if (f[1] < 0) {
            car[f[0].get<std::string>()] = names[c];
            continue;
          }
          unsigned value = 0;
          for (std::size_t b = f[2].get<std::size_t>(); b-- > 0;) {
            value = value * 256 + blocks[block * c + f[1].get<std::size_t>() + b];
          }
          car[f[0].get<std::string>()] = value;
        }
        json want = cars[c];
        want["name"] = shown(want["name"]);
        EXPECT_EQ(car, want);
      }
    }
    // The kinds that take part in a shuffle: all but 0, 1 and 2.
    EXPECT_EQ(held["movable"], "000" + std::string(253, '1'));
  }
}

TEST(RrDumpHtml, ThePageHoldsNothingFromOutsideAndNoScriptButItsOwn) {
  for (const auto& [label, spec] : files()) {
    SCOPED_TRACE(label);
    const Dumped d = dumped(spec);
    // The five lists of data and the page's own script.
    EXPECT_EQ(occurrences(d.page, "<script"), 6u);
    EXPECT_EQ(occurrences(d.page, "</script>"), 6u);
    EXPECT_EQ(occurrences(d.page, "<script type=\"application/json\""), 5u);
    for (const char* outside : {"src=", "href=", "url(", "@import", "https:", "<link", "<iframe", "<object"}) {
      EXPECT_EQ(d.page.find(outside), std::string::npos) << outside;
    }
    // The one address is the SVG namespace's name, which is never fetched.
    EXPECT_EQ(occurrences(d.page, "http:"), 1u);
    EXPECT_NE(d.page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
              std::string::npos);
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
