// rrpack on JSON Lines, as rrdump --jsonl prints them: back to the bytes a
// save of the dumped file writes, the same faults as the JSON document's
// with their lines, and lines out of rrdump's order refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "capture.h"
#include "documents.h"
#include "files.h"
#include "fuzz_checks.h"
#include "pack/json_image.h"
#include "pack/json_lines.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::jsonDumpOf;
using fixture::jsonLinesDumpOf;
using fixture::packed;
using fixture::RrSpec;
using fixture::savedForm;
using fixture::ScratchDir;
using Line = nlohmann::ordered_json;

// The lines of a dump, each parsed with its members in their order.
std::vector<Line> parsedLines(const std::string& text) {
  // The text must end its last line with "\n" too: at moves to the byte after the "\n" found, and
  // the loop ends when that is the end of the text. An empty text gives no lines.
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(Line::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

// Written without indentation, one record to a line. ordered_json keeps the members as they were
// read or added, so "path" stays first in a line whose other members a test changes; rrpack
// refuses a line where it comes later.
std::string textOf(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) text += line.dump() + "\n";
  return text;
}

// Where the line of the record at path is.
std::size_t lineOf(const std::vector<Line>& lines, const std::string& path) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i]["path"] == path) return i;
  }
  // Not a fatal failure: the caller goes on with the first line, so the test is marked failed but
  // later checks may fail only as a result of this.
  ADD_FAILURE() << "no line " << path;
  return 0;
}

// A source that gives the text in pieces of the sizes listed, in turn.
JsonSource inPieces(const std::string& text, std::vector<std::size_t> sizes, std::size_t& at) {
  // text and at are held by reference and must outlive the source; sizes and turn belong to the
  // lambda, which is why it is mutable. The smallest of the three numbers keeps a piece inside
  // both the buffer and the text, and once at reaches the end of the text each call gives 0. sizes
  // must not be empty, as turn is taken modulo its length.
  return [&text, sizes, &at, turn = std::size_t{0}](std::span<char> buffer) mutable {
    const std::size_t want = std::min({sizes[turn++ % sizes.size()], buffer.size(), text.size() - at});
    std::copy_n(text.data() + at, want, buffer.data());
    at += want;
    return want;
  };
}

// Saved files and regression inputs come first, then 206 files made here. Some of the inputs need
// not load. The large file must stay last, because the test below picks the last input by its
// position for reading in pieces.
std::vector<std::vector<std::byte>> corpus() {
  std::vector<std::vector<std::byte>> inputs = fixture::loadSaveSeeds();
  for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR)) {
    inputs.push_back(fixture::readBytes(entry.path()));
  }
  for (unsigned seed = 0; seed < 200; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  for (const bool eligible : {false, true}) inputs.push_back(fixture::writeRr(fixture::everyVarietySpec(eligible)));
  inputs.push_back(fixture::writeRr(fixture::sampleSpec()));
  inputs.push_back(fixture::writeRr(fixture::realisticSpec()));
  inputs.push_back(fixture::writeRr(RrSpec{}));
  inputs.push_back(fixture::writeRr(fixture::largeSpec(40, 2047)));  // a few MB: many buffers, lines across them
  return inputs;
}

// The saved form of each input is the reference, and three ways must reach it: lines with their
// form found out, lines with their form given, and the single JSON document. error is shared by
// the calls and checked after each one, so a message left by one is not taken for another's.
TEST(RrPackLines, TheLinesOfEveryFileThatLoadsPackToItsSavedFormAsItsJsonDoes) {
  const std::vector<std::vector<std::byte>> inputs = corpus();
  std::size_t loading = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const std::optional<std::vector<std::byte>> expected = savedForm(inputs[i]);
    // An input that does not load has no saved form and nothing to compare with. It is passed
    // over, and loading counts the rest so that the test cannot pass by skipping nearly
    // everything.
    if (!expected) continue;
    ++loading;
    const std::string lines = jsonLinesDumpOf(inputs[i]);
    std::string error;
    EXPECT_EQ(packed(lines, error), *expected);  // known by its first member
    EXPECT_EQ(error, "");
    EXPECT_EQ(packed(lines, error, InputForm::lines), *expected);
    EXPECT_EQ(error, "");
    EXPECT_EQ(packed(jsonDumpOf(inputs[i]), error), *expected);
    EXPECT_EQ(error, "");
    // The same lines a byte, then a few, at a time; and cut into other lines
    // by "\r\n" and without the last "\n".
    if (i % 40 == 0 || i + 1 == inputs.size()) {
      std::size_t at = 0;
      // The sizes take turns, so the reader gets 1 byte, then 7, then up to 4096, then up to
      // 70000, and starts again. Breaks thus fall inside keys, numbers and line ends. at starts
      // from 0 for each input, as the source reads on from wherever it stands.
      const JsonImage image = rrImageFromJson(inPieces(lines, {1, 7, 4096, 70000}, at));
      EXPECT_EQ(image.error, "");
      // The packed image goes through savedForm as the input did, so two saves are compared here,
      // not an image with a save.
      EXPECT_EQ(savedForm(image.bytes), expected);
      std::string crlf;
      // JSON writes a line break inside a string as an escape, so each raw "\n" in the dump ends a
      // record and may become "\r\n" without changing a value.
      for (const char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      EXPECT_EQ(packed(crlf, error), *expected);
      EXPECT_EQ(packed(lines.substr(0, lines.size() - 1), error), *expected);
      EXPECT_EQ(error, "");
    }
  }
  // The 206 generated files alone can pass this bound; it fails if loading breaks for more than a
  // few of them and nothing else makes up the number.
  EXPECT_GT(loading, 200u);
  fixture::resetState(false);
}

// The order of the lines, car after car as the common case takes them: the
// same as every other line's, across every number of digits.
TEST(LineOrder, ACarFollowsTheCarBeforeItWhateverTheDigitsOfItsIndex) {
  LineOrder order;
  LineOrder::Steps steps;
  // next gives an empty text when a record may stand at this place, or else the fault, and fills
  // steps with what must be opened or closed before it. A train straight after .file is accepted:
  // whole sections may be absent as far as the order goes.
  EXPECT_EQ(order.next({DocumentPart::file}, 1, steps), "");
  EXPECT_EQ(order.next({DocumentPart::trains, 0}, 2, steps), "");
  EXPECT_TRUE(steps.openList);
  EXPECT_FALSE(order.nextCar(".trains[0].cars[0]", 3));  // the first car opens the train's list
  EXPECT_EQ(order.next({DocumentPart::trains, 0, true, 0}, 3, steps), "");
  EXPECT_TRUE(steps.openCars);
  for (std::uint64_t car = 1; car <= 1000; ++car) {
    const std::size_t line = 3 + car;
    SCOPED_TRACE(car);
    EXPECT_FALSE(order.nextCar(pathText({DocumentPart::trains, 0, true, car + 1}), line));
    EXPECT_FALSE(order.nextCar(pathText({DocumentPart::trains, 1, true, car}), line));
    EXPECT_FALSE(order.nextCar(pathText({DocumentPart::trains, 0, true, car - 1}), line));
    // Fatal, because after one car is turned down each later one would fail as well.
    ASSERT_TRUE(order.nextCar(pathText({DocumentPart::trains, 0, true, car}), line));
  }
  EXPECT_EQ(order.next({DocumentPart::trains, 0, true, 1002}, 1004, steps),
            ".trains[0].cars[1002] cannot follow .trains[0].cars[1000] (line 1003): .trains[0].cars[1001] is missing");
  // Leaving a train that has cars closes its car list and the train itself, but not the list of
  // trains, since another train follows.
  EXPECT_EQ(order.next({DocumentPart::trains, 1}, 1004, steps), "");
  EXPECT_TRUE(steps.closeTrain && steps.carsOpen && !steps.closeList);
  // The quick way takes only a car that follows a car. The first car of train 1 has a list to open
  // and must go through next, and a car of train 0 is too late once train 1 has begun.
  EXPECT_FALSE(order.nextCar(".trains[1].cars[0]", 1005));
  EXPECT_FALSE(order.nextCar(".trains[0].cars[1001]", 1005));
}

// The built tools, both ways: the lines of a file, packed from a file and
// from standard input, give the bytes of its save, as its JSON does.
TEST(RrPackLines, TheBuiltToolsTurnAFileIntoLinesAndBackByteForByte) {
  // The tools run with this directory as their working directory, so the short names on their
  // command lines are files in it. The dump carries the name it was given, IN.RR, which matters
  // for the comparison at the end.
  ScratchDir dir;
  for (const RrSpec& spec : {fixture::sampleSpec(), fixture::realisticSpec(), fixture::everyVarietySpec(true)}) {
    const std::vector<std::byte> bytes = fixture::writeRr(spec);
    fixture::writeBytes(dir / "IN.RR", bytes);
    const std::optional<std::vector<std::byte>> expected = savedForm(bytes);
    fixture::resetState(false);
    ASSERT_TRUE(expected);
    const auto dump = fixture::runTool(RRDUMP_PATH, {"--jsonl", "IN.RR"}, dir.path());
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.err, "");
    fixture::writeText(dir / "in.jsonl", dump.out);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"in.jsonl", "A.RR"}, std::vector<std::string>{"--jsonl", "in.jsonl", "A.RR"}}) {
      // Both argument lists write to A.RR. Without the removal, a second run that wrote nothing
      // would be checked against the first run's output.
      std::filesystem::remove(dir / "A.RR");
      const auto pack = fixture::runTool(RRPACK_PATH, args, dir.path());
      EXPECT_EQ(pack.exitCode, 0) << pack.err;
      EXPECT_EQ(pack.out + pack.err, "");
      EXPECT_EQ(fixture::readBytes(dir / "A.RR"), *expected);
    }
#ifndef _WIN32  // the runner gives a program no standard input but an empty one there
    // The shell gives the exit code of the last program in the pipe, so this one is rrpack's; a
    // failure of rrdump shows in the bytes compared below.
    const auto piped = fixture::runTool(
        "/bin/sh", {"-c", std::string(RRDUMP_PATH) + " --jsonl IN.RR | " + RRPACK_PATH + " --jsonl - B.RR"}, dir.path());
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(fixture::readBytes(dir / "B.RR"), *expected);
#endif
    // A file that is as a save writes it gives the lines it was packed from.
    if (bytes == *expected) {
      const auto again = fixture::runTool(RRDUMP_PATH, {"--jsonl", "A.RR"}, dir.path());
      std::string named = dump.out;
      // The two dumps differ in the name of the dumped file, so the first IN.RR, five characters,
      // is replaced by A.RR before they are compared.
      EXPECT_EQ(again.out, named.replace(named.find("IN.RR"), 5, "A.RR"));
    }
  }
}

// Runs the built rrpack on lines (fixture::packWithTool).
fixture::PackRun packLines(const ScratchDir& dir, const std::string& text) {
  return fixture::packWithTool(dir, text, "IN.jsonl");
}

// The sample's lines, as rrdump --jsonl prints them: line 1 .file, 2 the
// header, 3 to 6 the first figures, 7 to 10 the pieces, 11 the globals block,
// 12 and 13 the second figures, then the trains: .trains[0] on line 14, its
// cars on 15 to 18, .trains[1] (no cars) on 19, .trains[2] on 20, its cars
// on 21 to 25, .trains[3] on 26, its cars on 27 and 28; .trailer on 29.
class SampleLines : public testing::Test {
 protected:
  void SetUp() override {
    sample_ = fixture::writeRr(fixture::sampleSpec());
    text_ = jsonLinesDumpOf(sample_);
    lines_ = parsedLines(text_);
    fixture::resetState(false);
    ASSERT_EQ(lines_.size(), 29u);
    ASSERT_EQ(lines_[18]["path"], ".trains[1]");
    ASSERT_EQ(lines_[21]["path"], ".trains[2].cars[1]");
  }

  // The sample's lines with a change.
  std::string changed(const std::function<void(std::vector<Line>&)>& change) const {
    // The change works on a copy, so each case starts from the untouched sample.
    std::vector<Line> lines = lines_;
    change(lines);
    return textOf(lines);
  }
  // The reference points into the vector passed in and is no longer good after a line is inserted
  // or erased. Cases that add a line copy the record first.
  Line& at(std::vector<Line>& lines, const std::string& path) const { return lines[lineOf(lines, path)]; }

  std::vector<std::byte> sample_;
  std::string text_;
  std::vector<Line> lines_;
  ScratchDir dir_;
};

// Faults within a record do not stop the reading. They are gathered and told in the order of the
// lines, with a closing count when there is more than one. Faults between records, such as a count
// that disagrees with its list, are told by place alone, without a line.
TEST_F(SampleLines, EveryFaultOfALinesRecordNamesTheLineAndThePlace) {
  // text is a function so that the input is made inside the loop, under the trace that names the
  // case.
  struct Case {
    std::string label;
    std::function<std::string()> text;
    std::string err;
  };
  const Case cases[] = {
      {"a byte field of 300", [&] { return changed([&](auto& l) { at(l, ".trains[2].cars[1]")["kind"] = 300; }); },
       "rrpack: IN.jsonl: line 22: .trains[2].cars[1].kind: 300 does not fit a byte\n"},
      {"a field left out", [&] { return changed([&](auto& l) { at(l, ".trains[0].cars[0]").erase("idWord2"); }); },
       "rrpack: IN.jsonl: line 15: .trains[0].cars[0]: \"idWord2\" is missing\n"},
      {"a key that is no field", [&] { return changed([&](auto& l) { at(l, ".pieces[0]")["colour"] = 1; }); },
       "rrpack: IN.jsonl: line 7: .pieces[0]: \"colour\" is not a field of a piece\n"},
      {"a key given twice",
       [&] {
         std::string text = text_;
         return text.insert(text.find("\"kind\":6,\"idByte1\":6,"), "\"kind\":250,");
       },
       "rrpack: IN.jsonl: line 22: .trains[2].cars[1]: \"kind\" is given twice\n"},
      {"a directory entry's count out of range",
       [&] { return changed([&](auto& l) { at(l, ".header")["directory"][2]["count"] = 40000; }); },
       "rrpack: IN.jsonl: line 2: .header.directory[2].count: 40000 does not fit a signed word\n"},
      {"a point that is no pair",
       [&] { return changed([&](auto& l) { at(l, ".firstFigures[3]")["points"][1] = Line::array({1}); }); },
       "rrpack: IN.jsonl: line 6: .firstFigures[3].points[1]: an [x, y] point is needed\n"},
      // Found when its cars end, told at the train's line, before its cars'.
      {"stored values of a train without cars",
       [&] { return changed([&](auto& l) { at(l, ".trains[1]")["storedWord1"] = 0; }); },
       "rrpack: IN.jsonl: line 19: .trains[1]: \"storedWord1\" is not a field of a train\n"},
      {"a train with cars without its stored values",
       [&] {
         return changed([&](auto& l) {
           at(l, ".trains[3]").erase("storedByte");
           // This fault is in the train's last line, after the line with the missing field, so the
           // expected report also fixes the order of the two.
           at(l, ".trains[3].cars[1]")["idByte1"] = -1;
         });
       },
       "rrpack: IN.jsonl: line 26: .trains[3]: \"storedByte\" is missing\n"
       "rrpack: IN.jsonl: line 28: .trains[3].cars[1].idByte1: -1 does not fit a byte\n"
       "rrpack: IN.jsonl: 2 faults found\n"},
      {"a train's cars on its own line",
       [&] { return changed([&](auto& l) { at(l, ".trains[1]")["cars"] = Line::array(); }); },
       "rrpack: IN.jsonl: line 19: .trains[1]: \"cars\" is not a member of this line\n"},
      {"another member on the file's line", [&] { return changed([&](auto& l) { l[0]["header"] = Line::object(); }); },
       "rrpack: IN.jsonl: line 1: .file: \"header\" is not a member of this line\n"},
      {"a file name that is no string", [&] { return changed([&](auto& l) { l[0]["file"] = 3; }); },
       "rrpack: IN.jsonl: line 1: .file: a string is needed\n"},
      {"a trailer of ten words", [&] { return changed([&](auto& l) { l[28]["trailer"].erase(0); }); },
       "rrpack: IN.jsonl: line 29: .trailer: a list of 11 words is needed\n"},
      // What the lists and the directory say of each other is the document's.
      {"a count that disagrees",
       [&] { return changed([&](auto& l) { at(l, ".header")["directory"][1]["count"] = 3; }); },
       "rrpack: IN.jsonl: .header.directory[1].count: 3 does not match the 4 pieces listed\n"},
      {"the globals block's line left out",
       [&] { return changed([&](auto& l) { l.erase(l.begin() + static_cast<long>(lineOf(l, ".globals"))); }); },
       "rrpack: IN.jsonl: .globals: the block is stored with a piece count that is not 0\n"},
      {"faults in three lines",
       [&] {
         return changed([&](auto& l) {
           at(l, ".trains[2].cars[4]")["name"] = std::string(256, 'n');
           at(l, ".pieces[3]")["flag"] = 1;
           at(l, ".secondFigures[0]")["text1"] = "\u0100";
         });
       },
       "rrpack: IN.jsonl: line 10: .pieces[3].flag: 1 is not 0 or 4\n"
       "rrpack: IN.jsonl: line 12: .secondFigures[0].text1: a character above U+00FF is not a byte\n"
       "rrpack: IN.jsonl: line 25: .trains[2].cars[4].name: 256 bytes do not fit a counted string (at most 255)\n"
       "rrpack: IN.jsonl: 3 faults found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fixture::PackRun packed = packLines(dir_, c.text());
    EXPECT_EQ(packed.run.err, c.err);
    EXPECT_EQ(packed.run.out, "");
    EXPECT_EQ(packed.run.exitCode, 1);
    // No case supplies these three bytes; they come from the helper. A refused run must leave them
    // as the result, so an image written in part, or an emptied file, would show here.
    EXPECT_EQ(packed.out, (std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}}));
  }
}

// Unlike a fault in a field, a line out of place or unreadable ends the work: each case expects
// one message and no count of faults, even where later lines are wrong too.
TEST_F(SampleLines, LinesOutOfOrderOrLeftOutInAListAreRefusedAtTheLineThatShowsIt) {
  const auto without = [&](const std::string& path) {
    return changed([&](auto& l) { l.erase(l.begin() + static_cast<long>(lineOf(l, path))); });
  };
  const auto moved = [&](std::size_t from, std::size_t to) {
    return changed([&](auto& l) {
      const Line line = l[from];
      l.erase(l.begin() + static_cast<long>(from));
      l.insert(l.begin() + static_cast<long>(to), line);
    });
  };
  // Puts in raw text, which need not be JSON or a single line, where changed can only write valid
  // records.
  const auto withText = [&](std::size_t index, const std::string& text) {
    std::string all;
    for (std::size_t i = 0; i < lines_.size(); ++i) all += (i == index ? text : lines_[i].dump()) + "\n";
    return all;
  };
  // Giving a new value to a member that exists keeps its position, so "path" is still first and
  // only its value is at fault.
  const auto withPath = [&](std::size_t index, const Line& path) {
    return changed([&](auto& l) { l[index]["path"] = path; });
  };
  struct Case {
    std::string label;
    std::string text;
    std::string fault;
  };
  // Byte positions count from the start of the whole input, so text_.find gives the bytes before
  // the line. In the nested cases 28 bytes precede the first bracket. The record is at level 3, so
  // 997 brackets reach level 1000 and the 998th is one too many: hence 28 + 998. This holds only
  // while dump() writes the earlier lines at the length rrdump does.
  const Case cases[] = {
      {"a car left out", without(".trains[2].cars[1]"),
       "line 22: .trains[2].cars[2] cannot follow .trains[2].cars[0] (line 21): .trains[2].cars[1] is missing"},
      {"the first car left out", without(".trains[3].cars[0]"),
       "line 27: .trains[3].cars[1] cannot follow .trains[3] (line 26): .trains[3].cars[0] is missing"},
      {"a train's line left out", without(".trains[2]"),
       "line 20: .trains[2].cars[0] cannot follow .trains[1] (line 19): .trains[2] is missing"},
      {"a piece left out", without(".pieces[1]"),
       "line 8: .pieces[2] cannot follow .pieces[0] (line 7): .pieces[1] is missing"},
      {"the first figure left out", without(".firstFigures[0]"),
       "line 3: .firstFigures[1] cannot follow .header (line 2): .firstFigures[0] is missing"},
      {"the lines before a piece left out",
       changed([&](auto& l) { l.erase(l.begin(), l.begin() + static_cast<long>(lineOf(l, ".pieces[1]"))); }),
       "line 1: .pieces[1] cannot come first: .pieces[0] is missing"},
      {"two cars exchanged", moved(14, 15),
       "line 15: .trains[0].cars[1] cannot follow .trains[0] (line 14): .trains[0].cars[0] is missing"},
      {"a car given again", changed([&](auto& l) { l.insert(l.begin() + 16, l[15]); }),
       "line 17: .trains[0].cars[1] cannot follow .trains[0].cars[1] (line 16)"},
      {"a car in an earlier train's place", withPath(20, ".trains[1].cars[0]"),
       "line 21: .trains[1].cars[0] cannot follow .trains[2] (line 20)"},
      {"the header after the figures", moved(1, 5), "line 6: .header cannot follow .firstFigures[3] (line 5)"},
      {"the file's name last", moved(0, 28), "line 29: .file cannot follow .trailer (line 28)"},
      {"the lines sorted", [&] {
         std::vector<std::string> sorted;
         for (const Line& line : lines_) sorted.push_back(line.dump());
         std::sort(sorted.begin(), sorted.end());
         std::string text;
         for (const std::string& line : sorted) text += line + "\n";
         return text;
       }(), "line 7: .header cannot follow .globals (line 6)"},
      {"a leading zero", withPath(20, ".trains[2].cars[00]"),
       "line 21: \".trains[2].cars[00]\" is not the path of a record"},
      {"a negative index", withPath(6, ".pieces[-1]"), "line 7: \".pieces[-1]\" is not the path of a record"},
      {"a field's path", withPath(14, ".trains[0].cars[0].name"),
       "line 15: \".trains[0].cars[0].name\" is not the path of a record"},
      {"a list's path", withPath(13, ".trains"), "line 14: \".trains\" is not the path of a record"},
      {"cars without their train", withPath(14, ".cars[0]"), "line 15: \".cars[0]\" is not the path of a record"},
      {"no leading dot", withPath(1, "header"), "line 2: \"header\" is not the path of a record"},
      {"a directory entry's path", withPath(1, ".header.directory[0]"),
       "line 2: \".header.directory[0]\" is not the path of a record"},
      {"a path that is no string", withPath(2, 3), "line 3: \"path\" is not a string"},
      {"a path after the members", withText(2, "{\"kind\":0,\"path\":\".firstFigures[0]\"}"),
       "line 3: \"path\" must come first"},
      {"a line without a path", withText(18, "{}"), "line 19: \"path\" is missing"},
      {"a line that is no object", withText(18, "[\".trains[1]\"]"), "line 19: a record (an object) is needed"},
      {"a line that is a string", withText(18, "\".trains[1]\""), "line 19: a record (an object) is needed"},
      {"an empty line", withText(18, ""), "line 19: the line is empty: each line holds one record"},
      {"two records on a line", withText(18, "{\"path\":\".trains[1]\"} {\"path\":\".trains[2]\"}"),
       "line 19: not valid JSON: at byte " + std::to_string(text_.find("{\"path\":\".trains[1]\"}") + 22) +
           ": The document root must not be followed by other values."},
      // Counted in the document the lines stand for, where a piece and a
      // train are at the third level.
      {"values nested beyond reading",
       withText(6, R"({"path":".pieces[0]","kind":)" + std::string(1001, '[') + std::string(1001, ']') + "}"),
       "line 7: at byte " + std::to_string(text_.find("{\"path\":\".pieces[0]\"") + 28 + 998) +
           ": values are nested more than 1000 deep"},
      {"values nested beyond reading where they are not read",
       withText(18, R"({"path":".trains[1]","cars":)" + std::string(1001, '[') + std::string(1001, ']') + "}"),
       "line 19: at byte " + std::to_string(text_.find("{\"path\":\".trains[1]\"") + 28 + 998) +
           ": values are nested more than 1000 deep"},
      {"a record over two lines", withText(18, "{\"path\":\n\".trains[1]\"}"),
       "line 19: not valid JSON: at byte " + std::to_string(text_.find("{\"path\":\".trains[1]\"}") + 8) +
           ": Invalid value."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fixture::PackRun packed = packLines(dir_, c.text);
    EXPECT_EQ(packed.run.err, "rrpack: IN.jsonl: " + c.fault + "\n");
    EXPECT_EQ(packed.run.exitCode, 1);
    EXPECT_EQ(packed.out, (std::vector<std::byte>{std::byte{1}, std::byte{2}, std::byte{3}}));
  }
}

// A whole record added or left out at the end of its list is the file with
// that record or without it, where the directory's counts agree: a car is
// counted by its train's lines, a figure, piece or train by the header.
TEST_F(SampleLines, AWholeRecordAddedOrLeftOutAtTheEndOfItsListIsPackedWhereTheCountsAgree) {
  // The same change is made twice, to the lines and to the spec. Saving the changed spec gives the
  // bytes that packing the changed lines must produce.
  struct Case {
    std::string label;
    std::function<void(std::vector<Line>&)> lines;
    std::function<void(RrSpec&)> file;  // the same change, in the file
  };
  const Case cases[] = {
      {"a car added",
       [&](auto& l) {
         Line car = at(l, ".trains[0].cars[3]");
         car["path"] = ".trains[0].cars[4]";
         car["name"] = "Boxcar 1022";
         // The new car goes right after car 3 and before the next train's line; anywhere else it
         // would be refused for its order. No count needs changing, as none is given for cars.
         l.insert(l.begin() + static_cast<long>(lineOf(l, ".trains[0].cars[3]")) + 1, car);
       },
       [](RrSpec& s) {
         fixture::CarSpec car = s.trains[0].cars[3];
         car.name = "Boxcar 1022";
         s.trains[0].cars.push_back(car);
       }},
      {"a train's last car left out",
       [&](auto& l) { l.erase(l.begin() + static_cast<long>(lineOf(l, ".trains[2].cars[4]"))); },
       [](RrSpec& s) { s.trains[2].cars.pop_back(); }},
      {"the last train and its count left out",
       [&](auto& l) {
         // With the count left out there is nothing for the shorter list to disagree with. The
         // range erased below runs from the train's line up to, but not including, the last line,
         // so its two cars go with it and the trailer stays.
         at(l, ".header")["directory"][3].erase("count");
         l.erase(l.begin() + static_cast<long>(lineOf(l, ".trains[3]")), l.end() - 1);
       },
       [](RrSpec& s) { s.trains.pop_back(); }},
      {"a piece added, its count left out",
       [&](auto& l) {
         at(l, ".header")["directory"][1].erase("count");
         Line piece = at(l, ".pieces[0]");
         // The index must be the next one in the list, 4 after .pieces[3], or the line would be
         // refused as a gap or a repeat.
         piece["path"] = ".pieces[4]";
         l.insert(l.begin() + static_cast<long>(lineOf(l, ".pieces[3]")) + 1, piece);
       },
       [](RrSpec& s) { s.pieces.push_back(s.pieces[0]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RrSpec spec = fixture::sampleSpec();
    c.file(spec);
    const std::optional<std::vector<std::byte>> expected = savedForm(fixture::writeRr(spec));
    fixture::resetState(false);
    ASSERT_TRUE(expected);
    const fixture::PackRun packed = packLines(dir_, changed(c.lines));
    EXPECT_EQ(packed.run.out + packed.run.err, "");
    EXPECT_EQ(packed.run.exitCode, 0);
    EXPECT_EQ(packed.out, *expected);
  }
  // The same without the counts' leave: the header says otherwise.
  const fixture::PackRun lastTrain = packLines(dir_, changed([&](auto& l) {
    // The same lines are erased as in the case above, but the count of 4 stays in the header and
    // is now at odds with three trains.
    l.erase(l.begin() + static_cast<long>(lineOf(l, ".trains[3]")), l.end() - 1);
  }));
  EXPECT_EQ(lastTrain.run.err, "rrpack: IN.jsonl: .header.directory[3].count: 4 does not match the 3 trains listed\n");
  EXPECT_EQ(lastTrain.run.exitCode, 1);
  // Indexes 2 to 5 are the four first figures. A list left out whole leaves no gap for the order
  // to notice, so it is the count that gives it away.
  const fixture::PackRun noFigures = packLines(dir_, changed([&](auto& l) { l.erase(l.begin() + 2, l.begin() + 6); }));
  EXPECT_EQ(noFigures.run.err,
            "rrpack: IN.jsonl: .header.directory[0].count: 4 does not match the 0 figures listed\n");
  // Lines that end before the trailer's.
  const fixture::PackRun cut = packLines(dir_, text_.substr(0, text_.find("{\"path\":\".trains[2]\"")));
  // The cut leaves 19 lines with two whole trains. The order has no objection to an early end, so
  // both faults come from the document as a whole, and neither has a line.
  EXPECT_EQ(cut.run.err,
            "rrpack: IN.jsonl: .: \"trailer\" is missing\n"
            "rrpack: IN.jsonl: .header.directory[3].count: 4 does not match the 2 trains listed\n"
            "rrpack: IN.jsonl: 2 faults found\n");
  EXPECT_EQ(cut.run.exitCode, 1);
}

TEST_F(SampleLines, TheFormIsKnownByItsFirstMemberOrGivenByTheCommandLine) {
  // The first check swaps the dump's opening 8 characters, the brace, "path" and the colon, for
  // the same with a byte order mark and spaces. The form must still be recognised as lines.
  std::string error;
  const std::string json = jsonDumpOf(sample_);
  const std::optional<std::vector<std::byte>> expected = savedForm(sample_);
  // Spaces, and a byte order mark, before the first member.
  EXPECT_EQ(packed("\xEF\xBB\xBF{ \"path\" :" + text_.substr(8), error), expected);
  EXPECT_EQ(error, "");
  // Lines read as one document, and a document read as lines.
  EXPECT_EQ(rrImageFromJson(text_, InputForm::document).error,
            "not valid JSON: at byte " + std::to_string(text_.find('\n') + 1) +
                ": The document root must not be followed by other values.");
  // A form that is given is not second-guessed: the JSON document is read as lines and fails on
  // its first member, which is not "path".
  EXPECT_EQ(rrImageFromJson(json, InputForm::lines).error, "line 1: \"path\" must come first");
  fixture::resetState(false);

  fixture::writeText(dir_ / "in.json", json);
  // The option overrides what the first member would tell, so a document that packs without it is
  // refused here, and no output file may be created.
  const auto forced = fixture::runTool(RRPACK_PATH, {"--jsonl", "in.json", "OUT.RR"}, dir_.path());
  EXPECT_EQ(forced.err, "rrpack: in.json: line 1: \"path\" must come first\n");
  EXPECT_EQ(forced.exitCode, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "OUT.RR"));
}

}  // namespace
