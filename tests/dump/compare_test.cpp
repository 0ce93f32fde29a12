// rrdump --compare OLD NEW on real files: after a seeded carshufl run, the
// cars that its exchanges moved, each with its old and new identity; nothing
// for an unchanged file; a refusal naming what differs for files that no
// shuffle makes one of the other; and the page of NEW with the moved cars.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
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
using fixture::writeBytes;
using nlohmann::json;

const char* const kIdentity[] = {"kind", "idByte1", "idByte2", "idByte3", "idWord1", "idWord2", "name"};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using Place = std::pair<std::size_t, std::size_t>;

// A field's value as the compare shows it: a number, or a name as the text
// form quotes it.
std::string shownValue(const json& value) {
  if (value.is_number()) return std::to_string(value.get<int>());
  std::string bytes;
  EXPECT_TRUE(codePointsAsBytes(value.get<std::string>(), bytes));
  return quotedBytes(bytes);
}

// The changed fields of each line of the compare's text, by the car's place:
// field, old value, new value.
std::map<Place, std::vector<std::array<std::string, 3>>> parseChanges(const std::string& out) {
  static const std::regex line(R"(^\.trains\[(\d+)\]\.cars\[(\d+)\]: (.*)$)");
  static const std::regex field(R"re((\w+) ("(?:[^"\\]|\\.)*"|\d+) -> ("(?:[^"\\]|\\.)*"|\d+)(, |$))re");
  std::map<Place, std::vector<std::array<std::string, 3>>> changes;
  for (const std::string& text : linesOf(out)) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(text, m, line)) << text;
    if (m.empty()) continue;
    auto& fields = changes[{std::stoul(m[1]), std::stoul(m[2])}];
    const std::string rest = m[3];
    std::size_t taken = 0;
    for (std::sregex_iterator it(rest.begin(), rest.end(), field), end; it != end; ++it) {
      EXPECT_EQ(static_cast<std::size_t>(it->position()), taken) << text;
      taken += static_cast<std::size_t>(it->length());
      fields.push_back({(*it)[1], (*it)[2], (*it)[3]});
    }
    EXPECT_EQ(taken, rest.size()) << text;
  }
  return changes;
}

json dumpJson(const ScratchDir& dir, const std::string& name) {
  const auto run = runTool(RRDUMP_PATH, {"--json", name}, dir.path());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return json::parse(run.out);
}

// After a seeded run with a backup, the compare lists exactly the cars of
// the run's exchanges whose identity ended up another, each identity field
// that differs with its values before and after.
TEST(RrDumpCompare, AfterAShuffleListsTheCarsItsExchangesMoved) {
  for (const unsigned seed : {1u, 4711u, 65535u}) {
    SCOPED_TRACE(seed);
    ScratchDir dir;
    writeBytes(dir / "LAYOUT.RR", fixture::writeRr(fixture::realisticSpec()));
    const auto run = runTool(CARSHUFL_PATH, {"-b", "-v", "--seed", std::to_string(seed), "LAYOUT.RR"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const json before = dumpJson(dir, "LAYOUT.RR~");
    const json after = dumpJson(dir, "LAYOUT.RR");

    // Every car an exchange names: the start of each swap line names one,
    // and the line names the other the same way.
    static const std::regex car(R"(train=(\d+) index=(\d+))");
    std::set<Place> exchanged;
    for (const std::string& line : linesOf(run.out)) {
      if (line.rfind("swap train=", 0) != 0) continue;
      for (std::sregex_iterator it(line.begin(), line.end(), car), end; it != end; ++it) {
        exchanged.insert({std::stoul((*it)[1]), std::stoul((*it)[2])});
      }
    }
    ASSERT_FALSE(exchanged.empty()) << run.out;

    const auto compared = runTool(RRDUMP_PATH, {"--compare", "LAYOUT.RR~", "LAYOUT.RR"}, dir.path());
    EXPECT_EQ(compared.exitCode, 0) << compared.err;
    EXPECT_EQ(compared.err, "");
    const auto changes = parseChanges(compared.out);
    EXPECT_EQ(changes.size(), linesOf(compared.out).size()) << "one line per car";
    std::set<Place> moved;
    for (const Place& at : exchanged) {
      const json& was = before["trains"][at.first]["cars"][at.second];
      const json& now = after["trains"][at.first]["cars"][at.second];
      if (was != now) moved.insert(at);
    }
    std::set<Place> listed;
    for (const auto& [at, fields] : changes) {
      listed.insert(at);
      const json& was = before["trains"][at.first]["cars"][at.second];
      const json& now = after["trains"][at.first]["cars"][at.second];
      std::map<std::string, std::array<std::string, 3>> byName;
      for (const auto& f : fields) byName[f[0]] = f;
      for (const char* name : kIdentity) {
        if (was[name] == now[name]) {
          EXPECT_FALSE(byName.contains(name)) << name;
        } else {
          ASSERT_TRUE(byName.contains(name)) << name;
          EXPECT_EQ(byName[name][1], shownValue(was[name])) << name;
          EXPECT_EQ(byName[name][2], shownValue(now[name])) << name;
        }
      }
      EXPECT_EQ(byName.size(), fields.size()) << "each field once";
    }
    EXPECT_EQ(listed, moved);
  }
}

TEST(RrDumpCompare, AFileComparedWithItselfOrItsSavedFormShowsNothing) {
  ScratchDir dir;
  RrSpec old = fixture::everyVarietySpec(true);
  writeBytes(dir / "OLD.RR", fixture::writeRr(old));
  // What a save writes anew (the version, the directory's offsets, reserved
  // bytes, a text figure's third attribute, a name cut at a zero) is no
  // difference: a run that moves no car gives its saved form.
  old.trains.clear();
  writeBytes(dir / "NOCARS.RR", fixture::writeRr(old));
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"-o", "SAVED.RR", "NOCARS.RR"}, dir.path()).exitCode, 0);
  for (const auto& [a, b] : {std::pair{"OLD.RR", "OLD.RR"}, std::pair{"NOCARS.RR", "SAVED.RR"}}) {
    SCOPED_TRACE(std::string(a) + " " + b);
    const auto compared = runTool(RRDUMP_PATH, {"--compare", a, b}, dir.path());
    EXPECT_EQ(compared.exitCode, 0) << compared.err;
    EXPECT_EQ(compared.out, "");
    EXPECT_EQ(compared.err, "");
  }
  // And a shuffle of such a file lists only cars.
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"--seed", "9", "-o", "NEW.RR", "OLD.RR"}, dir.path()).exitCode, 0);
  const auto compared = runTool(RRDUMP_PATH, {"--compare", "OLD.RR", "NEW.RR"}, dir.path());
  EXPECT_EQ(compared.exitCode, 0) << compared.err;
  EXPECT_FALSE(parseChanges(compared.out).empty()) << compared.out;
}

struct Refusal {
  const char* what;
  void (*change)(RrSpec&);
  std::vector<std::string> told;  // after "rrdump: NEW.RR: not a shuffle of OLD.RR: "
};

// Files that differ in what no shuffle changes: exit 1, nothing on standard
// output, and each difference named.
TEST(RrDumpCompare, RefusesFilesThatNoShuffleMakesOneOfTheOther) {
  const Refusal refusals[] = {
      {"a kept field", [](RrSpec& s) { s.trains[0].cars[1].keptWord1 = 7; },
       {".trains[0].cars[1].keptWord1 is 7, 1002 in OLD.RR"}},
      {"a train's own field", [](RrSpec& s) { s.trains[2].storedWord2 = 9; },
       {".trains[2].storedWord2 is 9, 200 in OLD.RR"}},
      {"a figure", [](RrSpec& s) { s.firstFigures[1].text = "Elm Street"; }, {".firstFigures[1] differs"}},
      {"a point", [](RrSpec& s) { s.firstFigures[0].points[1].x = 5; }, {".firstFigures[0] differs"}},
      {"a piece", [](RrSpec& s) { s.pieces[2].pointA.x = 1; }, {".pieces[2] differs"}},
      {"the globals", [](RrSpec& s) { s.globals.words1to5[0] = 9; }, {".globals.word1 differs"}},
      {"the trailer", [](RrSpec& s) { s.trailer[10] = 0; }, {".trailer differs"}},
      {"the header's carried byte", [](RrSpec& s) { s.reserved5 = 0; }, {".header.reserved5 differs"}},
      {"a car more", [](RrSpec& s) { s.trains[3].cars.push_back({}); }, {".trains[3] has 3 cars, 2 in OLD.RR"}},
      {"a figure more", [](RrSpec& s) { s.secondFigures.push_back({}); },
       {".secondFigures holds 3 records, 2 in OLD.RR"}},
      {"an identity that OLD does not hold", [](RrSpec& s) { s.trains[2].cars[4].name = "Tanker"; },
       {"the changed cars do not hold the identities they held in OLD.RR, exchanged among them"}},
      {"a car of kind 0 exchanged",
       [](RrSpec& s) {
         auto& a = s.trains[0].cars[0];
         auto& b = s.trains[0].cars[1];
         std::swap(a.kind, b.kind);
         std::swap(a.idByte1, b.idByte1);
         std::swap(a.idByte2, b.idByte2);
         std::swap(a.idByte3, b.idByte3);
         std::swap(a.idWord1, b.idWord1);
         std::swap(a.idWord2, b.idWord2);
         std::swap(a.name, b.name);
       },
       {".trains[0].cars[0] holds another identity, but a car of kind 0 takes no part in a shuffle",
        ".trains[0].cars[1] holds another identity, but a car of kind 0 takes no part in a shuffle",
        "2 differences found"}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    ScratchDir dir;
    RrSpec spec = fixture::sampleSpec();
    writeBytes(dir / "OLD.RR", fixture::writeRr(spec));
    r.change(spec);
    writeBytes(dir / "NEW.RR", fixture::writeRr(spec));
    for (const char* form : {"", "--html"}) {
      std::vector<std::string> args{"--compare", "OLD.RR", "NEW.RR"};
      if (*form != '\0') args.insert(args.begin(), form);
      const auto compared = runTool(RRDUMP_PATH, args, dir.path());
      EXPECT_EQ(compared.exitCode, 1) << form;
      EXPECT_EQ(compared.out, "") << form;
      std::string told;
      for (const std::string& line : r.told) told += "rrdump: NEW.RR: not a shuffle of OLD.RR: " + line + "\n";
      EXPECT_EQ(compared.err, told) << form;
    }
  }
}

#ifndef _WIN32
// Names with control bytes never reach the terminal raw, OLD's in the lines
// that name it too.
TEST(RrDumpCompare, RefusalsQuoteTheNamesTheyShow) {
  ScratchDir dir;
  RrSpec spec = fixture::sampleSpec();
  const std::string oldName = "O\x1b[31mLD.RR";
  const std::string newName = "N\nEW.RR";
  writeBytes(dir / oldName, fixture::writeRr(spec));
  spec.trains[0].cars[1].keptWord1 = 7;
  writeBytes(dir / newName, fixture::writeRr(spec));
  const auto compared = runTool(RRDUMP_PATH, {"--compare", oldName, newName}, dir.path());
  EXPECT_EQ(compared.exitCode, 1);
  EXPECT_EQ(compared.err,
            "rrdump: 'N'$'\\n''EW.RR': not a shuffle of 'O'$'\\033''[31mLD.RR': .trains[0].cars[1].keptWord1 is 7, 1002 in "
            "'O'$'\\033''[31mLD.RR'\n");
}
#endif

TEST(RrDumpCompare, TellsOfAFileThatDoesNotLoadAndOfAWrongCommandLine) {
  ScratchDir dir;
  writeBytes(dir / "OLD.RR", fixture::writeRr(fixture::sampleSpec()));
  const auto missing = runTool(RRDUMP_PATH, {"--compare", "OLD.RR", "NONE.RR"}, dir.path());
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err.rfind("rrdump: NONE.RR: Cannot open file NONE.RR\n", 0), 0u) << missing.err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--compare", "OLD.RR"}, std::vector<std::string>{"--compare", "OLD.RR", "OLD.RR", "OLD.RR"},
        std::vector<std::string>{"--json", "--compare", "OLD.RR", "OLD.RR"},
        std::vector<std::string>{"--svg", "--compare", "OLD.RR", "OLD.RR"}}) {
    const auto result = runTool(RRDUMP_PATH, args, dir.path());
    EXPECT_EQ(result.exitCode, 2) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Try 'rrdump --help'."), std::string::npos) << result.err;
  }
}

// The names of the moved cars are quoted in the charset asked for, escapes
// unless another is; the page's, in code page 437 unless another is.
TEST(RrDumpCompare, NamesAreShownInTheCharsetAskedFor) {
  ScratchDir dir;
  RrSpec spec = fixture::sampleSpec();
  spec.trains[0].cars[2].name = "Z\x81rich";
  spec.trains[0].cars[3].name = "Stra\xe1\x65";
  writeBytes(dir / "OLD.RR", fixture::writeRr(spec));
  auto& a = spec.trains[0].cars[2];
  auto& b = spec.trains[0].cars[3];
  for (auto field : {&fixture::CarSpec::kind, &fixture::CarSpec::idByte1, &fixture::CarSpec::idByte2,
                     &fixture::CarSpec::idByte3}) {
    std::swap(a.*field, b.*field);
  }
  std::swap(a.idWord1, b.idWord1);
  std::swap(a.idWord2, b.idWord2);
  std::swap(a.name, b.name);
  writeBytes(dir / "NEW.RR", fixture::writeRr(spec));
  const std::pair<std::vector<std::string>, std::string> texts[] = {
      {{}, R"(name "Z\x81rich" -> "Stra\xe1e")"},
      {{"--charset=escapes"}, R"(name "Z\x81rich" -> "Stra\xe1e")"},
      {{"--charset=cp437"}, "name \"Z\u00fcrich\" -> \"Stra\u00dfe\""},
      {{"--charset=latin1"}, "name \"Z\\x81rich\" -> \"Stra\u00e1e\""},
  };
  for (const auto& [options, name] : texts) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--compare", "OLD.RR", "NEW.RR"});
    SCOPED_TRACE(args.front());
    const auto compared = runTool(RRDUMP_PATH, args, dir.path());
    EXPECT_EQ(compared.exitCode, 0) << compared.err;
    const auto lines = linesOf(compared.out);
    ASSERT_EQ(lines.size(), 2u) << compared.out;
    EXPECT_EQ(lines[0].substr(lines[0].size() - name.size()), name) << lines[0];
  }
  const std::pair<std::vector<std::string>, std::string> pages[] = {
      {{}, "\u00fc"}, {{"--charset=latin1"}, "\\x81"}, {{"--charset=escapes"}, "\\x81"}};
  for (const auto& [options, shown] : pages) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--html", "--compare", "OLD.RR", "NEW.RR"});
    SCOPED_TRACE(args.front());
    const auto page = runTool(RRDUMP_PATH, args, dir.path());
    ASSERT_EQ(page.exitCode, 0) << page.err;
    const std::string open = "<script type=\"application/json\" id=\"data-file\">";
    const std::size_t at = page.out.find(open) + open.size();
    const json file = json::parse(page.out.substr(at, page.out.find("</script>", at) - at));
    EXPECT_EQ(file["shows"][0x81], shown);
  }
}

// The page of NEW holds, for each car the text form lists, the fields it
// held in OLD, and how many there are.
TEST(RrDumpCompare, ThePageMarksTheCarsThatTheTextLists) {
  ScratchDir dir;
  writeBytes(dir / "LAYOUT.RR", fixture::writeRr(fixture::realisticSpec()));
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"-b", "--seed", "77", "LAYOUT.RR"}, dir.path()).exitCode, 0);
  const auto text = runTool(RRDUMP_PATH, {"--compare", "LAYOUT.RR~", "LAYOUT.RR"}, dir.path());
  const auto page = runTool(RRDUMP_PATH, {"--html", "--compare", "LAYOUT.RR~", "LAYOUT.RR"}, dir.path());
  ASSERT_EQ(page.exitCode, 0) << page.err;
  const auto changes = parseChanges(text.out);
  ASSERT_FALSE(changes.empty());
  const auto data = [&](const std::string& name) {
    const std::string open = "<script type=\"application/json\" id=\"data-" + name + "\">";
    const std::size_t at = page.out.find(open) + open.size();
    return json::parse(page.out.substr(at, page.out.find("</script>", at) - at));
  };
  const json file = data("file");
  EXPECT_EQ(file["name"], "LAYOUT.RR");
  EXPECT_EQ(file["old"], "LAYOUT.RR~");
  EXPECT_EQ(file["changed"], changes.size());
  const json before = dumpJson(dir, "LAYOUT.RR~");
  const json trains = data("trains");
  std::set<Place> marked;
  for (std::size_t t = 0; t < trains["trains"].size(); ++t) {
    for (const json& change : trains["trains"][t][3]) {
      const Place at{t, change[0].get<std::size_t>()};
      marked.insert(at);
      // The old name in the text form, as the rows show names.
      const json& was = before["trains"][at.first]["cars"][at.second];
      const std::string quoted = shownValue(was["name"]);
      EXPECT_EQ(change[2], quoted.substr(1, quoted.size() - 2));
      EXPECT_EQ(change[1].get<std::string>().size(), 20u);
    }
  }
  std::set<Place> listed;
  for (const auto& entry : changes) listed.insert(entry.first);
  EXPECT_EQ(marked, listed);
}

}  // namespace
