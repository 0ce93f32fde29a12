// rrdump --svg on real files: the document parses as XML and is standalone,
// each record is drawn once in its list's group at the coordinates the loader
// gives it, and the sample renders to a picture that is not blank.
#include <expat.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::FigureSpec;
using fixture::PieceSpec;
using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;

// A parsed XML element.
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // the character data directly inside it
  // A vector of the type still being defined is allowed since C++17, so an element owns its whole
  // subtree by value and copying one copies everything below it.
  std::vector<Element> children;

  // Gives an empty string both for a missing attribute and for one that is present but empty. Code
  // that must tell the two apart looks in attributes directly, as countByName does.
  std::string attribute(const std::string& key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::string{} : found->second;
  }
  // Every text of its tspans, one per line.
  std::string lines() const {
    std::string all;
    // The newline goes in front of a span only once there is text before it, so two spans "North"
    // and "]]>" give "North\n]]>" with no newline at the end.
    for (const Element& span : children) all += (all.empty() ? "" : "\n") + span.text;
    return all;
  }
};

// The document's root element, or the parser's complaint.
struct Parsed {
  // Stays empty when parsing fails, since parseXml then returns before it moves the tree over.
  std::optional<Element> root;
  std::string error;
  bool declaresDoctype = false;
};

// Builds the tree with a stack of the elements still open: a start tag pushes one, an end tag pops
// it and hands it to its parent, and the element that leaves the stack empty becomes the root. On
// malformed input the partial tree is dropped and error holds the message and line.
Parsed parseXml(const std::string& xml) {
  // Expat takes plain function pointers, so the handlers below cannot capture anything and reach
  // this state through the user data pointer instead.
  struct State {
    std::vector<Element> open;
    std::optional<Element> root;
    bool doctype = false;
  } state;
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate("UTF-8"), &XML_ParserFree);
  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        Element e{.name = name, .attributes = {}, .text = {}, .children = {}};
        // Expat passes attributes as one array of alternating names and values that ends in a null
        // pointer, hence the step of two.
        for (int i = 0; attributes[i] != nullptr; i += 2) e.attributes[attributes[i]] = attributes[i + 1];
        s.open.push_back(std::move(e));
      },
      [](void* data, const XML_Char*) {
        auto& s = *static_cast<State*>(data);
        // The element has to be moved out before pop_back destroys it. Expat reports a mismatched
        // end tag as an error instead of calling this handler, so the stack holds at least one
        // element here.
        Element done = std::move(s.open.back());
        s.open.pop_back();
        if (s.open.empty()) {
          s.root = std::move(done);
        } else {
          s.open.back().children.push_back(std::move(done));
        }
      });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<State*>(data);
    // Expat may deliver one run of text in several pieces, without a terminating zero, so each
    // piece is appended by its length. Text before and after a child ends up joined in the
    // parent's one string.
    if (!s.open.empty()) s.open.back().text.append(text, static_cast<std::size_t>(length));
  });
  XML_SetStartDoctypeDeclHandler(parser.get(), [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<State*>(data)->doctype = true;
  });
  Parsed parsed;
  // The final 1 says that no more data follows, so a document that stops before its root is closed
  // counts as an error too.
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
    parsed.error = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                   std::to_string(XML_GetCurrentLineNumber(parser.get()));
    return parsed;
  }
  parsed.root = std::move(state.root);
  parsed.declaresDoctype = state.doctype;
  return parsed;
}

// Reads SVG number lists, where commas and blanks both separate: "0,0 50,50 100,0" gives six
// numbers. Reading stops at the first thing that is not a number, so callers check the count or
// walk only the pairs they got.
std::vector<double> numbersIn(const std::string& text) {
  std::vector<double> numbers;
  std::string spaced = text;
  for (char& c : spaced) {
    if (c == ',') c = ' ';
  }
  std::istringstream in(spaced);
  for (double v = 0; in >> v;) numbers.push_back(v);
  return numbers;
}

// A missing attribute fails the test but does not stop it, and the value is then 0. A unit after
// the digits is ignored, because strtod stops there: "12px" reads as 12.
double number(const Element& e, const std::string& key) {
  const std::string text = e.attribute(key);
  EXPECT_FALSE(text.empty()) << e.name << " has no " << key;
  return std::strtod(text.c_str(), nullptr);
}

struct Drawing {
  Element root;
  // A list's group as drawn: a group of each record, its title first.
  const Element* records(const std::string& name) const {
    // Looks only at the root's direct children. The pointer returned points into root, so the
    // Drawing must outlive it.
    for (const Element& child : root.children) {
      if (child.name == "g" && child.attribute("class") == name) return &child;
    }
    return nullptr;
  }
  // The same group with the shapes of its records in their place, titles
  // left out; the legend as it is.
  const Element* group(const std::string& name) const {
    const Element* drawn = records(name);
    if (drawn == nullptr || name == "legend") return drawn;
    // Rebuilt on each call, so a second call for the same name replaces the children and
    // invalidates references into the earlier result. Results for other names stay valid, because
    // map entries do not move.
    Element& shapes = flattened[name];
    shapes = Element{.name = drawn->name, .attributes = drawn->attributes, .text = {}, .children = {}};
    // Removes the level of the record groups: records holding title, rect, text and title, rect
    // become rect, text, rect. Tests can then index shapes by position without counting titles.
    for (const Element& record : drawn->children) {
      for (const Element& shape : record.children) {
        if (shape.name != "title") shapes.children.push_back(shape);
      }
    }
    return &shapes;
  }
  // Mutable so that the const group() can keep the flattened copies it returns pointers to.
  mutable std::map<std::string, Element> flattened{};
};

// rrdump --svg of spec, parsed, with options besides; fails the test when it
// does not parse.
std::optional<Drawing> drawingOf(const RrSpec& spec, const std::string& name = "in.rr",
                                 const std::vector<std::string>& options = {}) {
  // The tool runs inside the scratch directory and gets the bare file name, so the drawing's title
  // shows that name without a path that changes from run to run.
  ScratchDir dir;
  writeBytes(dir / name, fixture::writeRr(spec));
  std::vector<std::string> args = options;
  args.insert(args.end(), {"--svg", name});
  const auto result = runTool(RRDUMP_PATH, args, dir.path());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  Parsed parsed = parseXml(result.out);
  EXPECT_EQ(parsed.error, "") << result.out;
  // The checks above do not end the calling test, so a caller must assert that it got a drawing
  // before using it.
  if (!parsed.root) return std::nullopt;
  return Drawing{std::move(*parsed.root)};
}

// Element names a drawing of this kind may hold: nothing that runs or loads.
const std::set<std::string> kDrawingElements{"svg",     "title", "style", "g",    "rect", "polyline",
                                             "polygon", "line",  "path",  "text", "tspan"};

// Walks the whole tree, so the names, attributes and style text of nested elements are checked as
// well.
void expectStandalone(const Element& e) {
  EXPECT_TRUE(kDrawingElements.contains(e.name)) << e.name;
  for (const auto& [key, value] : e.attributes) {
    // Searching within the key also catches a prefixed name such as xlink:href, which arrives
    // whole because the parser is created without namespace handling.
    EXPECT_EQ(key.find("href"), std::string::npos) << e.name << " " << key;
    EXPECT_EQ(value.find("url("), std::string::npos) << e.name << " " << key;
    // With start position 0, rfind tries only the beginning of the key, so the result is 0 exactly
    // when the name starts with "on".
    EXPECT_NE(key.rfind("on", 0), 0u) << e.name << " " << key;  // no event handlers
  }
  EXPECT_EQ(e.text.find("url("), std::string::npos) << e.name;
  EXPECT_EQ(e.text.find("@import"), std::string::npos) << e.name;
  for (const Element& child : e.children) expectStandalone(child);
}

// Every coordinate drawn lies inside the view box.
void expectInsideViewBox(const Element& root) {
  // The four numbers are the left edge, top edge, width and height. The edges may be negative, so
  // the far sides are found by adding: -50 with a width of 100 reaches 50.
  const auto box = numbersIn(root.attribute("viewBox"));
  // Must hold before box is indexed. A failure here returns from this function only, and the
  // calling test goes on.
  ASSERT_EQ(box.size(), 4u);
  EXPECT_GT(box[2], 0);
  EXPECT_GT(box[3], 0);
  const auto inside = [&](double x, double y, const std::string& what) {
    EXPECT_TRUE(x >= box[0] && x <= box[0] + box[2] && y >= box[1] && y <= box[1] + box[3])
        << what << " (" << x << "," << y << ") outside " << root.attribute("viewBox");
  };
  // A std::function rather than a plain lambda, since the body calls itself by name for the
  // children. It walks the tree as drawn, through the record groups that Drawing::group flattens.
  const std::function<void(const Element&)> visit = [&](const Element& e) {
    if (e.name == "rect") {
      inside(number(e, "x"), number(e, "y"), "rect");
      inside(number(e, "x") + number(e, "width"), number(e, "y") + number(e, "height"), "rect");
    } else if (e.name == "polyline" || e.name == "polygon") {
      const auto xy = numbersIn(e.attribute("points"));
      // Writing the limit as i + 1 < size keeps an empty list and an odd last number from being
      // read past the end.
      for (std::size_t i = 0; i + 1 < xy.size(); i += 2) inside(xy[i], xy[i + 1], e.name);
    } else if (e.name == "line") {
      inside(number(e, "x1"), number(e, "y1"), "line");
      inside(number(e, "x2"), number(e, "y2"), "line");
    } else if (e.name == "tspan") {
      // The text element carries no position of its own here; its tspans do, one for each line,
      // and what is checked is the point where a line starts.
      inside(number(e, "x"), number(e, "y"), "text");
    }
    for (const Element& child : e.children) visit(child);
  };
  visit(root);
}

// Each text stands inside the bounds drawn just before it.
void expectTextsInTheirBounds(const Element& group) {
  // Expects a group from Drawing::group, where a figure's rectangle directly precedes its text. In
  // the unflattened form the children are record groups and no text would be found.
  for (std::size_t i = 0; i < group.children.size(); ++i) {
    const Element& text = group.children[i];
    if (text.name != "text") continue;
    ASSERT_GT(i, 0u);
    const Element& bounds = group.children[i - 1];
    ASSERT_EQ(bounds.attribute("class"), "bounds");
    const double x = number(bounds, "x"), y = number(bounds, "y"), height = number(bounds, "height");
    if (!text.attribute("font-size").empty()) {
      // The size times the number of lines must fit the height: two lines in a box 100 high allow
      // at most 50 each. The 0.01 leaves room for rounding in the printed numbers.
      EXPECT_LE(number(text, "font-size") * static_cast<double>(text.children.size()), height + 0.01);
    }
    for (const Element& span : text.children) {
      EXPECT_EQ(span.name, "tspan");
      EXPECT_EQ(number(span, "x"), x);
      EXPECT_GE(number(span, "y"), y);
      EXPECT_LE(number(span, "y"), y + height + 0.01);
    }
  }
}

// Keys are the element name plus its class if it has one, such as "rect.bounds" or "polyline". The
// result is compared as a whole map, so an element nobody expected fails the test just as a
// missing one does. No group gives an empty map.
std::map<std::string, int> countByName(const Element* group) {
  std::map<std::string, int> counts;
  if (group == nullptr) return counts;
  for (const Element& e : group->children)
    ++counts[e.name + (e.attributes.contains("class") ? "." + e.attribute("class") : "")];
  return counts;
}

// The elements a figure list draws: a bounds rectangle for each figure, a
// point list for each that has points, a text for each text kind.
std::map<std::string, int> expectedFigureElements(const std::vector<FigureSpec>& figures) {
  std::map<std::string, int> counts;
  for (const FigureSpec& f : figures) {
    ++counts["rect.bounds"];
    // A point count set explicitly in the spec takes precedence over the number of points listed,
    // so a figure with points but a count of 0 is expected to draw no point list.
    const bool hasPoints = f.pointCount.value_or(static_cast<std::int16_t>(f.points.size())) >= 1;
    if (f.kind == 2 && hasPoints) ++counts["polyline"];
    if (f.kind == 6 && hasPoints) ++counts["polygon"];
    if (f.kind == 4 || f.kind == 7) ++counts["text"];
  }
  return counts;
}

// Pieces of kinds 3 and 1 together give two "line" entries and one "path.extension". Names that do
// not occur must stay out of the map, as an entry of zero would not compare equal to a missing
// one.
std::map<std::string, int> expectedPieceElements(const std::vector<PieceSpec>& pieces) {
  std::map<std::string, int> counts;
  for (const PieceSpec& p : pieces) {
    ++counts["line"];
    if (p.kind == 1) ++counts["path.extension"];
  }
  return counts;
}

std::string expectedTitle(const std::string& name, const RrSpec& spec) {
  return name + ": " + std::to_string(spec.firstFigures.size()) + " figures in the first list, " +
         std::to_string(spec.pieces.size()) + " pieces, " + std::to_string(spec.secondFigures.size()) +
         " figures in the second list";
}

TEST(RrDumpSvg, EveryFileGivesAStandaloneDrawingOfEachRecordOnce) {
  std::vector<std::pair<std::string, RrSpec>> files{{"sample", fixture::sampleSpec()},
                                                    {"every variety", fixture::everyVarietySpec(true)},
                                                    {"realistic", fixture::realisticSpec()}};
  // The seed is part of the label and the label is part of the trace, so a failing random file can
  // be built again from the message alone.
  for (unsigned seed = 0; seed < 12; ++seed)
    files.emplace_back("random " + std::to_string(seed), fixture::randomSpec(seed));
  for (const auto& [label, spec] : files) {
    SCOPED_TRACE(label);
    const auto drawing = drawingOf(spec);
    ASSERT_TRUE(drawing);
    const Element& svg = drawing->root;
    EXPECT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.attribute("xmlns"), "http://www.w3.org/2000/svg");
    EXPECT_EQ(svg.attribute("version"), "1.1");
    expectStandalone(svg);
    expectInsideViewBox(svg);
    ASSERT_FALSE(svg.children.empty());
    EXPECT_EQ(svg.children.front().name, "title");

    // The expected counts come from savedForm(spec), not from the spec as it was built, so all
    // four comparisons below have to use seen.
    const RrSpec seen = fixture::savedForm(spec);
    EXPECT_EQ(svg.children.front().text, expectedTitle("in.rr", seen));
    EXPECT_EQ(countByName(drawing->group("first")), expectedFigureElements(seen.firstFigures));
    EXPECT_EQ(countByName(drawing->group("pieces")), expectedPieceElements(seen.pieces));
    EXPECT_EQ(countByName(drawing->group("second")), expectedFigureElements(seen.secondFigures));
    for (const char* group : {"first", "second"}) {
      ASSERT_NE(drawing->group(group), nullptr);
      expectTextsInTheirBounds(*drawing->group(group));
    }
    ASSERT_NE(drawing->group("legend"), nullptr);
  }
}

// One element a small file should draw: its name, class, some attributes,
// and for a text the lines it shows.
struct Drawn {
  std::string element;
  // Only the attributes listed are compared; others on the drawn element are ignored.
  std::map<std::string, std::string> attributes{};
  std::string lines{};
};

struct Case {
  std::string label;
  RrSpec spec;
  // A group left out here is expected to be present in the drawing but empty.
  std::map<std::string, std::vector<Drawn>> groups;  // every element of each group, in order
};

// The bounds are two opposite corners as x, y, x, y, in any order; the case with inverted bounds
// gives the far corner first.
FigureSpec figure(std::uint8_t kind, std::array<std::int16_t, 4> bounds, std::vector<fixture::XY> points = {}) {
  return FigureSpec{.kind = kind, .bounds = bounds, .points = std::move(points)};
}

// Takes strings because attributes are compared as text: a width printed as "100.0" would not
// match "100". Unlike the figure's bounds, these are a corner with a width and height.
Drawn bounds(const char* x, const char* y, const char* width, const char* height) {
  return {"rect", {{"class", "bounds"}, {"x", x}, {"y", y}, {"width", width}, {"height", height}}};
}

std::vector<Case> smallFiles() {
  std::vector<Case> cases;
  {
    RrSpec spec;  // points (0,0)-(20,10) mapped into (0,0)-(100,50): five times as far
    spec.firstFigures = {figure(2, {0, 0, 100, 50}, {{0, 0}, {10, 10}, {20, 0}})};
    cases.push_back({"a polyline of three points",
                     spec,
                     {{"first", {bounds("0", "0", "100", "50"), {"polyline", {{"points", "0,0 50,50 100,0"}}}}}}});
  }
  {
    RrSpec spec;  // (0,0)-(4,8) into (10,20)-(30,60)
    spec.secondFigures = {figure(6, {10, 20, 30, 60}, {{0, 0}, {4, 0}, {4, 8}})};
    // Five units for each one, offset by the corner: (4,8) becomes 10+4*5, 20+8*5, which is 30,60.
    // The first point is not repeated at the end, since a polygon closes itself.
    cases.push_back({"a closed figure",
                     spec,
                     {{"second", {bounds("10", "20", "20", "40"), {"polygon", {{"points", "10,20 30,20 30,60"}}}}}}});
  }
  {
    RrSpec spec;
    FigureSpec text = figure(4, {0, 0, 400, 20});
    // The byte e9 is a Greek theta in code page 437, and the newline has no character to show, so
    // it is expected as \x0a. The comparison runs on parsed text, where the markup characters are
    // back to themselves.
    text.text = "a<b & \"c\"\xe9\n";
    spec.firstFigures = {text};
    cases.push_back({"a text with markup characters and other bytes",
                     spec,
                     {{"first", {bounds("0", "0", "400", "20"), {"text", {}, "a<b & \"c\"\u0398\\x0a"}}}}});
  }
  {
    RrSpec spec;
    FigureSpec pair = figure(7, {-50, -50, 50, 50});
    pair.text1 = "North";
    // This sequence may not stand unescaped in XML text, so a writer that escaped only < and &
    // would give a document that does not parse.
    pair.text2 = "]]>";
    spec.secondFigures = {pair};
    cases.push_back(
        {"two texts", spec, {{"second", {bounds("-50", "-50", "100", "100"), {"text", {}, "North\n]]>"}}}}});
  }
  {
    RrSpec spec;
    PieceSpec plain{.kind = 3, .pointA = {11, 22}, .pointB = {1, 2}};
    PieceSpec extended{
        .kind = 1, .pointA = {10, 0}, .pointB = {0, 5}, .pointC = {5, 5}, .pointD = {7, 9}, .pointE = {-3, 4}};
    spec.pieces = {plain, extended};
    // The line runs from point B to point A, so B supplies x1 and y1. For the extension only the
    // class is compared here; its path data has a test of its own below.
    cases.push_back({"a piece and a piece with an extension",
                     spec,
                     {{"pieces",
                       {{"line", {{"x1", "1"}, {"y1", "2"}, {"x2", "11"}, {"y2", "22"}}},
                        {"line", {{"x1", "0"}, {"y1", "5"}, {"x2", "10"}, {"y2", "0"}}},
                        {"path", {{"class", "extension"}}}}}}});
  }
  {
    RrSpec spec;  // corners given right to left and bottom to top
    // Corners 90,80 and 10,20 draw as a rectangle at 10,20 of 80 by 60, yet the points follow the
    // corners as given and are mirrored: (10,10) lands at 100-10*5, 50-10*5, which is 50,0.
    spec.firstFigures = {figure(0, {90, 80, 10, 20}), figure(2, {100, 50, 0, 0}, {{0, 0}, {10, 10}, {20, 0}})};
    cases.push_back({"inverted bounds",
                     spec,
                     {{"first",
                       {bounds("10", "20", "80", "60"),
                        bounds("0", "0", "100", "50"),
                        {"polyline", {{"points", "100,50 50,0 0,50"}}}}}}});
  }
  // Even with no records the three groups must exist and the view box must have a size above zero.
  cases.push_back({"an empty file", RrSpec{}, {}});
  return cases;
}

TEST(RrDumpSvg, SmallFilesDrawTheirRecordsAtTheLoadersCoordinates) {
  for (const Case& c : smallFiles()) {
    SCOPED_TRACE(c.label);
    const auto drawing = drawingOf(c.spec);
    ASSERT_TRUE(drawing);
    expectInsideViewBox(drawing->root);
    EXPECT_EQ(drawing->root.children.front().text, expectedTitle("in.rr", c.spec));
    for (const char* name : {"first", "pieces", "second"}) {
      SCOPED_TRACE(name);
      const Element* group = drawing->group(name);
      ASSERT_NE(group, nullptr);
      const auto expected = c.groups.contains(name) ? c.groups.at(name) : std::vector<Drawn>{};
      // Asserted, not just expected, because the loop below indexes both lists with the same i.
      ASSERT_EQ(group->children.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const Element& actual = group->children[i];
        EXPECT_EQ(actual.name, expected[i].element);
        for (const auto& [key, value] : expected[i].attributes) EXPECT_EQ(actual.attribute(key), value) << key;
        if (actual.name == "text") {
          EXPECT_EQ(actual.lines(), expected[i].lines);
        }
      }
      expectTextsInTheirBounds(*group);
    }
  }
}

// Each record is a group named for its place in the JSON form, whose title
// says which record it is and how jq reaches it.
TEST(RrDumpSvg, EveryRecordIsAGroupWhoseTitleNamesItAndItsJqPath) {
  // Uses records() rather than group(), since the ids and titles checked here are what the
  // flattened form leaves out.
  const auto drawing = drawingOf(fixture::sampleSpec());
  ASSERT_TRUE(drawing);
  const std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected{
      {"first",
       {{"firstFigures-0", "first figure list, index 0: kind 2; jq path .firstFigures[0]"},
        {"firstFigures-1",
         "first figure list, index 1: kind 4, text \"Main Street Station\"; jq path .firstFigures[1]"},
        {"firstFigures-2", "first figure list, index 2: kind 0; jq path .firstFigures[2]"},
        {"firstFigures-3", "first figure list, index 3: kind 6; jq path .firstFigures[3]"}}},
      {"pieces",
       {{"pieces-0", "pieces, index 0: kind 0; jq path .pieces[0]"},
        {"pieces-1", "pieces, index 1: kind 1; jq path .pieces[1]"},
        {"pieces-2", "pieces, index 2: kind 3; jq path .pieces[2]"},
        {"pieces-3", "pieces, index 3: kind 1; jq path .pieces[3]"}}},
      {"second",
       {{"secondFigures-0",
         "second figure list, index 0: kind 7, texts \"North\" and \"South\"; jq path "
         ".secondFigures[0]"},
        {"secondFigures-1", "second figure list, index 1: kind 5; jq path .secondFigures[1]"}}}};
  for (const auto& [list, records] : expected) {
    SCOPED_TRACE(list);
    const Element* group = drawing->records(list);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->children.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Element& record = group->children[i];
      EXPECT_EQ(record.name, "g");
      EXPECT_EQ(record.attribute("id"), records[i].first);
      ASSERT_FALSE(record.children.empty());
      EXPECT_EQ(record.children.front().name, "title");
      EXPECT_EQ(record.children.front().text, records[i].second);
    }
  }
}

// Every length the style sheet and the elements give has a unit, which
// every viewer reads alike; strokes keep their width at any zoom where the
// viewer can, and the drawing's own widths elsewhere.
TEST(RrDumpSvg, EveryLengthHasAUnitAndStrokesDoNotScale) {
  ScratchDir dir;
  writeBytes(dir / "s.rr", fixture::writeRr(fixture::sampleSpec()));
  const auto result = runTool(RRDUMP_PATH, {"--svg", "s.rr"}, dir.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string& svg = result.out;
  for (const std::string property : {"font-size", "stroke-width", "stroke-dasharray"}) {
    // Scans the raw output rather than the parsed tree, so that style rules and attributes are
    // covered by one search.
    for (std::size_t at = svg.find(property); at != std::string::npos; at = svg.find(property, at + 1)) {
      std::size_t value = at + property.size();
      // Accepts the two ways a value can follow, "font-size:" in a style and font-size=" as an
      // attribute. Any other occurrence of the word is passed over.
      if (svg[value] != ':' && svg.compare(value, 2, "=\"") != 0) continue;
      value += svg[value] == ':' ? 1 : 2;
      // Marks the end of the first number, and the unit must follow at once: in "1.5px" it stops
      // at the p. In a dash list that is the first length.
      std::size_t end = value;
      while (end < svg.size() && (std::isdigit(static_cast<unsigned char>(svg[end])) != 0 || svg[end] == '.')) ++end;
      EXPECT_GT(end, value) << svg.substr(at, 40);
      EXPECT_EQ(svg.compare(end, 2, "px"), 0) << svg.substr(at, 40);
    }
  }
  const auto drawing = drawingOf(fixture::sampleSpec());
  ASSERT_TRUE(drawing);
  // The unit has to be the last two characters: in "800px" it is found at 3, which is the length 5
  // less 2.
  for (const char* key : {"width", "height"})
    EXPECT_EQ(drawing->root.attribute(key).find("px"), drawing->root.attribute(key).size() - 2);
  const std::size_t supports = svg.find("@supports (vector-effect:non-scaling-stroke){");
  ASSERT_NE(supports, std::string::npos);
  // The search starts at the @supports block, so a rule that stands only before it does not count.
  EXPECT_NE(svg.find("{vector-effect:non-scaling-stroke;stroke-width:1.5px}", supports), std::string::npos);
}

// Labels are fitted to their bounds however small they are at full view,
// so that they can be read when zoomed in: none is left without a size.
TEST(RrDumpSvg, TinyLabelsKeepASizeOfTheirOwn) {
  RrSpec spec;
  FigureSpec wide = figure(0, {0, 0, 30000, 30000});
  // Three units wide and one high in a drawing 30000 units across, with the width as the tighter
  // limit for a text of nine characters.
  FigureSpec tiny = figure(4, {100, 100, 103, 101});
  tiny.text = "Tiny halt";
  spec.firstFigures = {wide, tiny};
  const auto drawing = drawingOf(spec);
  ASSERT_TRUE(drawing);
  const Element* group = drawing->group("first");
  ASSERT_NE(group, nullptr);
  const Element& text = group->children.back();
  ASSERT_EQ(text.name, "text");
  const double size = number(text, "font-size");
  // 3 units for about 4.6 ems: a size of about 0.65, 0.02 px at full view.
  EXPECT_GT(size, 0.5);
  EXPECT_LT(size, 1);
  EXPECT_EQ(text.lines(), "Tiny halt");
}

// A piece's extension joins C, D and E to the middle of its line and marks each.
TEST(RrDumpSvg, AnExtensionJoinsItsPointsToThePiece) {
  RrSpec spec;
  spec.pieces = {
      PieceSpec{.kind = 1, .pointA = {10, 0}, .pointB = {0, 5}, .pointC = {5, 5}, .pointD = {7, 9}, .pointE = {-3, 4}}};
  const auto drawing = drawingOf(spec);
  ASSERT_TRUE(drawing);
  // The line comes first and the path second. Using at() turns a missing path into an exception
  // instead of a read past the end.
  const Element& path = drawing->group("pieces")->children.at(1);
  const std::string d = path.attribute("d");
  // The line runs between (10,0) and (0,5), so its middle is 5,2.5, and each join starts there.
  for (const char* join : {"M5,2.5L5,5", "M5,2.5L7,9", "M5,2.5L-3,4"}) EXPECT_NE(d.find(join), std::string::npos) << d;
  // Three closed squares, one around each mark.
  std::vector<std::string> squares;
  // Cuts the path data at each M. The joins are open and the squares end in z, so the last
  // character tells them apart.
  for (std::size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
    const std::size_t next = d.find('M', at + 1);
    const std::string subpath = d.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (subpath.back() == 'z') squares.push_back(subpath);
  }
  ASSERT_EQ(squares.size(), 3u);
  const fixture::XY marks[] = {{5, 5}, {7, 9}, {-3, 4}};
  for (std::size_t i = 0; i < 3; ++i) {
    // A square is read as a start corner up to the first h and its side after it. A start of 4,4
    // with a side of 2 would have its centre at 5,5, which must then match the point marked.
    const auto v = numbersIn(squares[i].substr(1, squares[i].find('h') - 1));
    const double side = std::strtod(squares[i].c_str() + squares[i].find('h') + 1, nullptr);
    ASSERT_EQ(v.size(), 2u) << squares[i];
    EXPECT_GT(side, 0);
    EXPECT_DOUBLE_EQ(v[0] + side / 2, marks[i].x) << squares[i];
    EXPECT_DOUBLE_EQ(v[1] + side / 2, marks[i].y) << squares[i];
  }
}

// A label is drawn in the charset asked for (code page 437 unless another
// is), sized to fit as that charset shows it; its record's title quotes it
// as the text form does in that charset; the legend says which.
TEST(RrDumpSvg, LabelsAreDrawnInTheCharsetAskedFor) {
  RrSpec spec;
  FigureSpec label = figure(4, {0, 0, 1000, 100});
  label.text = "Z\x81rich \"\xe1\" \\\xc9\xcd\xbb\x01\xfc";
  FigureSpec pair = figure(7, {0, 200, 1000, 400});
  // The final e is written as \x65 because a plain e after \xe1 would be read as another digit of
  // the same hex escape.
  pair.text1 = "Stra\xe1\x65";
  pair.text2 = "\x9a\xa0";
  spec.firstFigures = {label, pair};
  struct Shown {
    std::vector<std::string> options;
    std::string label;
    std::string pair;
    std::string title;
    std::string legend;
  };
  // In the first two charsets the label shows quotes and backslashes plainly while the title
  // escapes them. With escapes both use the same escaped form. The option is given once with an
  // equals sign and once as two arguments, so both spellings are covered.
  const Shown cases[] = {
      {{},
       "Z\u00fcrich \"\u00df\" \\\u2554\u2550\u2557\\x01\u207f",
       "Stra\u00dfe\n\u00dc\u00e1",
       "first figure list, index 0: kind 4, text \"Z\u00fcrich \\\"\u00df\\\" \\\\\u2554\u2550\u2557\\x01\u207f\"; "
       "jq path .firstFigures[0]",
       "texts in code page 437; bytes that show no character as \\xhh"},
      {{"--charset=latin1"},
       "Z\\x81rich \"\u00e1\" \\\u00c9\u00cd\u00bb\\x01\u00fc",
       "Stra\u00e1e\n\\x9a\u00a0",
       "first figure list, index 0: kind 4, text \"Z\\x81rich \\\"\u00e1\\\" \\\\\u00c9\u00cd\u00bb\\x01\u00fc\"; "
       "jq path .firstFigures[0]",
       "texts in Latin-1; bytes that show no character as \\xhh"},
      {{"--charset", "escapes"},
       "Z\\x81rich \\\"\\xe1\\\" \\\\\\xc9\\xcd\\xbb\\x01\\xfc",
       "Stra\\xe1e\n\\x9a\\xa0",
       "first figure list, index 0: kind 4, text \"Z\\x81rich \\\"\\xe1\\\" \\\\\\xc9\\xcd\\xbb\\x01\\xfc\"; "
       "jq path .firstFigures[0]",
       "texts in ASCII; bytes that show no character as \\xhh"},
  };
  std::vector<double> sizes;
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "cp437" : c.options.back());
    const auto drawing = drawingOf(spec, "in.rr", c.options);
    ASSERT_TRUE(drawing);
    const Element* group = drawing->group("first");
    ASSERT_NE(group, nullptr);
    // Rectangle, text, rectangle, text, so the two labels stand at 1 and 3.
    ASSERT_EQ(group->children.size(), 4u);
    EXPECT_EQ(group->children[1].lines(), c.label);
    EXPECT_EQ(group->children[3].lines(), c.pair);
    expectTextsInTheirBounds(*group);
    sizes.push_back(number(group->children[1], "font-size"));
    const Element& record = drawing->records("first")->children.front();
    EXPECT_EQ(record.children.front().text, c.title);
    const Element* legend = drawing->group("legend");
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->children.back().text, c.legend);
  }
  // The label fits its bounds' width as each charset shows it: the escapes
  // take more room, so their size is smaller.
  EXPECT_GT(sizes[0], sizes[2] * 1.3);
  // The label shows as 20 characters in code page 437, 23 in Latin-1 and 41 as escapes. The
  // factors 1.3 and 1.1 stay well below those ratios, as the characters differ in width.
  EXPECT_GT(sizes[1], sizes[2] * 1.1);
}

TEST(RrDumpSvg, TheTitleShowsTheNameAsTheTextFormDoes) {
  RrSpec spec;
  spec.firstFigures = {figure(0, {0, 0, 1, 1})};
  // The lone byte e9 is not valid UTF-8, so copying it into the title unchanged would keep the
  // document from parsing. Unlike a label, the name shows it as an escape and not as a code page
  // 437 character.
  const std::string name = "a&b<\xe9>.rr";
  const auto drawing = drawingOf(spec, name);
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->root.children.front().text, expectedTitle("a&b<\\xe9>.rr", spec));
}

TEST(RrDumpSvg, FilesThatDoNotLoadAndWrongCommandLinesGiveNoDrawing) {
  ScratchDir dir;
  auto bytes = fixture::writeRr(fixture::sampleSpec());
  // The cut falls inside the last of the sample's four pieces, which is the position the second
  // message line has to name.
  bytes.resize(300);
  writeBytes(dir / "cut.rr", bytes);
  const auto cut = runTool(RRDUMP_PATH, {"--svg", "cut.rr"}, dir.path());
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.err,
            "rrdump: cut.rr: Error reading file cut.rr\nrrdump: cut.rr: the data ends at byte 300, in .pieces[3]\n");
  EXPECT_EQ(cut.out, "");
  // A file that cannot be loaded ends with 1 and a wrong command line with 2. The first of these
  // names cut.rr, so its 2 also shows that the options are judged before the file's contents
  // matter.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--svg", "--json", "cut.rr"}, std::vector<std::string>{"--svg"}}) {
    const auto wrong = runTool(RRDUMP_PATH, args, dir.path());
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("rrdump:"), std::string::npos);
  }
}

// Where rsvg-convert is installed, the sample renders to a picture with
// something on it in more than one colour.
TEST(RrDumpSvg, TheSampleRendersToAPictureThatIsNotBlank) {
  ScratchDir dir;
  const auto found = runTool("/bin/sh", {"-c", "command -v rsvg-convert"}, dir.path());
  if (found.exitCode != 0) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  writeBytes(dir / "SAMPLE.RR", fixture::writeRr(fixture::sampleSpec()));
  // The shell is needed for the redirection, and && makes its exit code nonzero if either program
  // fails.
  const auto render = runTool(
      "/bin/sh",
      {"-c", std::string(RRDUMP_PATH) + " --svg SAMPLE.RR > sample.svg && rsvg-convert -o sample.png sample.svg"},
      dir.path());
  ASSERT_EQ(render.exitCode, 0) << render.err;

  png_image image{};
  // libpng's simplified reader wants the structure zeroed and the version set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, (dir / "sample.png").c_str()), 0) << image.message;
  // Has to be set between the two read calls: it selects the conversion, and PNG_IMAGE_SIZE below
  // depends on it for four bytes a pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  EXPECT_GE(image.width, 500u);
  std::size_t painted = 0;
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    // Pixels less than half opaque count as background, so a transparent page adds neither to the
    // painted count nor to the colours.
    if (pixels[i + 3] < 128) continue;
    ++painted;
    // Keeps the top three bits of each channel, so that slightly different shades from smoothed
    // edges mostly fall together: 200, 100, 50 becomes 6, 3, 1 and is stored as 409.
    colours.insert(static_cast<std::uint32_t>(pixels[i] >> 5 << 6 | pixels[i + 1] >> 5 << 3 | pixels[i + 2] >> 5));
  }
  const std::size_t all = pixels.size() / 4;
  // At least about half a percent of the picture must be painted: more than 1000 pixels of 200000.
  EXPECT_GT(painted, all / 200) << painted << " of " << all << " pixels painted";
  EXPECT_GE(colours.size(), 3u);
}

}  // namespace
