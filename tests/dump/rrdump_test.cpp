// rrdump on real files: its text and JSON views against what the fixture
// writer put in, its errors, and its byte-string mapping.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "rrfile/quoting.h"
#include "rr_writer.h"
#include "samples.h"
#include "system_texts.h"
#include "tool_runner.h"

namespace {

using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;
using fixture::writeBytes;
using nlohmann::json;

// Keeps the bytes before the first zero byte: "ab\0cd" gives "ab". With no zero byte find returns
// npos, and substr then keeps the whole string.
std::string cut(const std::string& s) { return s.substr(0, s.find('\0')); }

// Two numbers in braces make a JSON array such as [3,-4]. Pairs that start with a string, as in
// the functions below, make an object instead.
json xy(const fixture::XY& p) { return {p.x, p.y}; }

// Builds the members shared by the figure kinds, then adds those that depend on the kind: points
// for 2 and 6, one text for 4, two texts for 7. Another kind keeps the shared six alone.
json expectedFigure(const fixture::FigureSpec& f) {
  json j = {{"kind", f.kind},
            {"attribute1", f.attribute1},
            {"attribute2", f.attribute2},
            {"attribute3", f.attribute3},
            {"attributeWord", f.attributeWord},
            {"bounds", f.bounds}};
  if (f.kind == 2 || f.kind == 6) {
    // A spec can store a count of its own choosing; without one the count is the number of points.
    // Three points and no stored count give 3.
    const std::int16_t n = f.pointCount.value_or(static_cast<std::int16_t>(f.points.size()));
    j["pointCount"] = n;
    // A count of zero or less leaves the "points" member out altogether, rather than giving an
    // empty array. From 1 up, the points of the spec are listed.
    if (n >= 1) {
      j["points"] = json::array();
      for (const auto& p : f.points) j["points"].push_back(xy(p));
    }
  } else if (f.kind == 4) {
    // The spec groups the text bytes in arrays of two and three, while the dump numbers them 1 to
    // 5, so textBytes345[0] belongs under textByte3.
    j.update({{"textByte1", f.textBytes12[0]},
              {"textByte2", f.textBytes12[1]},
              {"textWord1", f.textWord1},
              {"textWord2", f.textWord2},
              {"textByte3", f.textBytes345[0]},
              {"textByte4", f.textBytes345[1]},
              {"textByte5", f.textBytes345[2]},
              {"text", bytesAsCodePoints(f.text)}});
  } else if (f.kind == 7) {
    j.update({{"pairWord1", f.pairWord1},
              {"pairWord2", f.pairWord2},
              {"pairWord3", f.pairWord3},
              {"text1", bytesAsCodePoints(f.text1)},
              {"text2", bytesAsCodePoints(f.text2)}});
  }
  return j;
}

// Only a piece of kind 1 has the second group of members. For another kind their absence is part
// of what is expected, because whole objects are compared.
json expectedPiece(const fixture::PieceSpec& p) {
  json j = {{"kind", p.kind},     {"pointA", xy(p.pointA)}, {"pointB", xy(p.pointB)},
            {"wordsA", p.wordsA}, {"wordsB", p.wordsB},     {"flag", p.flag}};
  if (p.kind == 1) {
    j.update({{"pointC", xy(p.pointC)},
              {"extraPointA", xy(p.extraPointA)},
              {"extraWordA", p.extraWordA},
              {"extraPointB", xy(p.extraPointB)},
              {"extraWordB", p.extraWordB},
              {"pointD", xy(p.pointD)},
              {"pointE", xy(p.pointE)},
              {"byteValue", p.byteValue}});
  }
  return j;
}

// The name goes in whole here, including anything after a zero byte. The text form's expectation,
// expectedCarLine, cuts it at that byte.
json expectedCar(const fixture::CarSpec& c) {
  return {{"kind", c.kind},
          {"idByte1", c.idByte1},
          {"idByte2", c.idByte2},
          {"keptWord1", c.keptWord1},
          {"keptWord2", c.keptWord2},
          {"keptByte", c.keptByte},
          {"idByte3", c.idByte3},
          {"idWord1", c.idWord1},
          {"idWord2", c.idWord2},
          {"keptWord3", c.keptWord3},
          {"name", bytesAsCodePoints(c.name)}};
}

// The file as the loader sees it, built from what the writer put in (byte
// strings in JSON as bytesAsCodePoints maps them, checked byte by byte below).
json expectedDump(const RrSpec& input, const std::string& name) {
  // Figures, pieces and trains are expected in the saved form. The header, its directory, the
  // globals and the trailer are taken from the input, as the writer was given them.
  const RrSpec seen = fixture::savedForm(input);  // the loader's normalisations
  const fixture::Layout layout = fixture::layoutOf(input);
  // The order must be that of the directory entries, since the index doubles as dataType: 0 first
  // figures, 1 pieces, 2 second figures, 3 trains.
  const std::array<std::size_t, 4> sizes{input.firstFigures.size(), input.pieces.size(), input.secondFigures.size(),
                                         input.trains.size()};
  json directory = json::array();
  for (std::size_t t = 0; t < 4; ++t) {
    // With measureOffsets the stored offset is where the section really starts. Otherwise it is
    // whatever the spec says, which may be stale.
    const std::int32_t offset =
        input.measureOffsets ? static_cast<std::int32_t>(layout.sectionAt[t]) : input.offsets[t];
    // The negative check comes before the cast, since a negative offset cast to size_t would
    // become a huge position. A stored 999 for a section at 44 gives offsetMatches false.
    directory.push_back({{"dataType", t},
                         {"count", input.counts[t].value_or(static_cast<std::int16_t>(sizes[t]))},
                         {"offset", offset},
                         {"sectionAt", layout.sectionAt[t]},
                         {"offsetMatches", offset >= 0 && static_cast<std::size_t>(offset) == layout.sectionAt[t]}});
  }
  // The magic is built with its length of 5, because a plain literal would stop at the zero byte
  // and lose it. "globals" starts as null and stays so unless the block below fills it.
  json j = {{"file", bytesAsCodePoints(name)},
            {"header",
             {{"magic", bytesAsCodePoints(std::string("KRLV\0", 5))},
              {"reserved5", input.reserved5},
              {"version", input.version},
              {"directory", directory},
              {"reserved32", input.reservedTail}}},
            {"firstFigures", json::array()},
            {"pieces", json::array()},
            {"secondFigures", json::array()},
            {"trains", json::array()},
            {"globals", nullptr},
            {"trailer", input.trailer}};
  for (const auto& f : seen.firstFigures) j["firstFigures"].push_back(expectedFigure(f));
  for (const auto& f : seen.secondFigures) j["secondFigures"].push_back(expectedFigure(f));
  for (const auto& p : seen.pieces) j["pieces"].push_back(expectedPiece(p));
  for (const auto& t : seen.trains) {
    json train = {{"cars", json::array()}};
    // A train without cars is expected as just {"cars":[]}; its stored words and byte must not
    // appear in the dump.
    if (!t.cars.empty())
      train.update({{"storedWord1", t.storedWord1}, {"storedByte", t.storedByte}, {"storedWord2", t.storedWord2}});
    for (const auto& c : t.cars) train["cars"].push_back(expectedCar(c));
    j["trains"].push_back(train);
  }
  // The file has a globals block when it has pieces or when the spec forces one. The text test
  // counts its globals line by the same condition.
  if (!input.pieces.empty() || input.writeGlobals) {
    const auto& g = input.globals;
    // The words are held in two arrays around bytes6, so word7 is words7to14[0] and word14 is
    // words7to14[7].
    j["globals"] = {{"word1", g.words1to5[0]},   {"word2", g.words1to5[1]},   {"word3", g.words1to5[2]},
                    {"word4", g.words1to5[3]},   {"word5", g.words1to5[4]},   {"bytes6", g.bytes6},
                    {"word7", g.words7to14[0]},  {"word8", g.words7to14[1]},  {"word9", g.words7to14[2]},
                    {"word10", g.words7to14[3]}, {"word11", g.words7to14[4]}, {"word12", g.words7to14[5]},
                    {"word13", g.words7to14[6]}, {"word14", g.words7to14[7]}};
  }
  return j;
}

// Gives sixteen labelled specs: four fixed ones and twelve from the seeds 0 to 11. The label goes
// into the trace, so a failure names its input.
std::vector<std::pair<std::string, RrSpec>> fixtures() {
  std::vector<std::pair<std::string, RrSpec>> all{{"sample", fixture::sampleSpec()},
                                                  {"every variety, eligible", fixture::everyVarietySpec(true)},
                                                  {"every variety", fixture::everyVarietySpec(false)},
                                                  {"realistic", fixture::realisticSpec()}};
  for (unsigned seed = 0; seed < 12; ++seed)
    all.emplace_back("random " + std::to_string(seed), fixture::randomSpec(seed));
  return all;
}

// A line feed at the end adds no empty last line, and a last line without one is still returned,
// so this does not tell the two apart.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string expectedCarLine(int train, int index, const fixture::CarSpec& c) {
  std::ostringstream line;
  // The byte fields go through int{} because a stream would print a uint8_t as a character: a kind
  // of 65 would come out as A.
  line << "car train=" << train << " index=" << index << " kind=" << int{c.kind} << " idByte1=" << int{c.idByte1}
       << " idByte2=" << int{c.idByte2} << " keptWord1=" << c.keptWord1 << " keptWord2=" << c.keptWord2
       << " keptByte=" << int{c.keptByte} << " idByte3=" << int{c.idByte3} << " idWord1=" << c.idWord1
       << " idWord2=" << c.idWord2 << " keptWord3=" << c.keptWord3 << " name=" << quotedBytes(cut(c.name));
  return line.str();
}

// Writes each fixture, dumps it as JSON and compares the parsed result with expectedDump. These
// objects are sorted by key, so the order of members is not checked here.
TEST(RrDump, JsonShowsEveryFieldTheFixtureWriterPutIn) {
  for (const auto& [label, spec] : fixtures()) {
    SCOPED_TRACE(label);
    ScratchDir dir;
    writeBytes(dir / "in.rr", fixture::writeRr(spec));
    const auto result = runTool(RRDUMP_PATH, {"--json", "in.rr"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const json actual = json::parse(result.out);
    const json expected = expectedDump(spec, "in.rr");
    // Comparing key by key makes a failure name the part that differs, instead of printing two
    // whole documents.
    for (const char* key :
         {"file", "header", "firstFigures", "pieces", "secondFigures", "trains", "globals", "trailer"}) {
      EXPECT_EQ(actual.at(key), expected.at(key)) << key;
    }
    // The loop sees only the keys it lists. Equal sizes rule out a further top-level member that
    // it would pass over.
    EXPECT_EQ(actual.size(), expected.size());
  }
}

// A piece's words alternate on disk; the text form shows them so, element
// by element, and the JSON form as two arrays, in the place of its first.
TEST(RrDump, APiecesWordsAreTwoArraysInJsonAndElementsInText) {
  // The flag goes in as 9 and is expected as 4 in both forms, so the dump must show the normalised
  // value and not the one given here. The values differ from field to field, so that two swapped
  // fields would show.
  RrSpec spec;
  spec.pieces = {fixture::PieceSpec{.kind = 1,
                                    .pointA = {1, 2},
                                    .pointB = {3, -4},
                                    .wordsA = {10, 11, 12},
                                    .wordsB = {20, 21, 65535},
                                    .flag = 9,
                                    .pointC = {5, 6},
                                    .extraPointA = {7, 8},
                                    .extraPointB = {9, 10},
                                    .pointD = {11, 12},
                                    .pointE = {13, 14},
                                    .extraWordA = 15,
                                    .extraWordB = 16,
                                    .byteValue = 17},
                 fixture::PieceSpec{.kind = 0, .wordsA = {1, 2, 3}}};
  ScratchDir dir;
  writeBytes(dir / "in.rr", fixture::writeRr(spec));
  const auto asJson = runTool(RRDUMP_PATH, {"--json", "in.rr"}, dir.path());
  ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
  // The raw output is searched, not the parsed document, because parsing would lose what matters
  // here: B comes before A, and each piece stands on its own line.
  EXPECT_NE(asJson.out.find("\"pieces\":[\n"
                          "{\"kind\":1,\"pointB\":[3,-4],\"pointA\":[1,2],\"wordsB\":[20,21,65535],"
                          "\"wordsA\":[10,11,12],\"flag\":4,\"pointC\":[5,6],\"extraPointB\":[9,10],"
                          "\"extraPointA\":[7,8],\"pointD\":[11,12],\"pointE\":[13,14],\"extraWordB\":16,"
                          "\"extraWordA\":15,\"byteValue\":17},\n"
                          "{\"kind\":0,\"pointB\":[0,0],\"pointA\":[0,0],\"wordsB\":[0,0,0],\"wordsA\":[1,2,3],"
                          "\"flag\":0}]"),
            std::string::npos)
      << asJson.out;
  const auto text = runTool(RRDUMP_PATH, {"in.rr"}, dir.path());
  // The line feeds at both ends tie the match to a whole line, so an extra field after byteValue
  // would make it fail.
  EXPECT_NE(text.out.find("\npiece index=0 kind=1 pointB=(3,-4) pointA=(1,2) wordsB[0]=20 wordsA[0]=10 wordsB[1]=21 "
                          "wordsA[1]=11 wordsB[2]=65535 wordsA[2]=12 flag=4 pointC=(5,6) extraPointB=(9,10) "
                          "extraPointA=(7,8) pointD=(11,12) pointE=(13,14) extraWordB=16 extraWordA=15 byteValue=17\n"),
            std::string::npos)
      << text.out;
}

// Compares the file, car and trailer lines word for word and in their order. The other record
// types are only counted.
TEST(RrDump, TextShowsOneLinePerRecordInFileOrder) {
  for (const auto& [label, spec] : fixtures()) {
    SCOPED_TRACE(label);
    ScratchDir dir;
    writeBytes(dir / "in.rr", fixture::writeRr(spec));
    const auto result = runTool(RRDUMP_PATH, {"in.rr"}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = linesOf(result.out);
    const RrSpec seen = fixture::savedForm(spec);

    // The expected list is built in the order the file has it: the name first, then the cars train
    // by train, then the trailer.
    std::vector<std::string> expected{"file name=\"in.rr\""};
    std::vector<std::string> actual;
    std::map<std::string, int> kinds;
    for (const auto& line : lines) {
      // The first word of a line is its record type. A line without a space would count as a type
      // of its own, since substr then takes it whole.
      const std::string kind = line.substr(0, line.find(' '));
      ++kinds[kind];
      if (kind == "file" || kind == "car" || kind == "trailer") actual.push_back(line);
    }
    for (std::size_t t = 0; t < seen.trains.size(); ++t) {
      for (std::size_t c = 0; c < seen.trains[t].cars.size(); ++c) {
        expected.push_back(expectedCarLine(static_cast<int>(t), static_cast<int>(c), seen.trains[t].cars[c]));
      }
    }
    std::ostringstream trailer;
    trailer << "trailer words=[";
    // A space goes before each word but the first, so 1, 2 and 3 give [1 2 3].
    for (std::size_t i = 0; i < spec.trailer.size(); ++i) trailer << (i ? " " : "") << spec.trailer[i];
    expected.push_back(trailer.str() + "]");
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(kinds["header"], 1);
    EXPECT_EQ(kinds["directory"], 4);
    // Both figure lists print lines that start with "figure", so their sizes are added.
    EXPECT_EQ(kinds["figure"], static_cast<int>(seen.firstFigures.size() + seen.secondFigures.size()));
    EXPECT_EQ(kinds["piece"], static_cast<int>(seen.pieces.size()));
    EXPECT_EQ(kinds["train"], static_cast<int>(seen.trains.size()));
    // The || binds tighter than the ?:, so this reads as (pieces or writeGlobals) ? 1 : 0. Where
    // no such line was seen, the map's operator[] gives the 0 to compare with.
    EXPECT_EQ(kinds["globals"], !spec.pieces.empty() || spec.writeGlobals ? 1 : 0);
  }
}

TEST(RrDump, TextShowsTheHeaderAndAStaleDirectory) {
  ScratchDir dir;
  RrSpec spec = fixture::everyVarietySpec(true);
  writeBytes(dir / "in.rr", fixture::writeRr(spec));
  const auto lines = linesOf(runTool(RRDUMP_PATH, {"in.rr"}, dir.path()).out);
  // Six lines are the file line, the header and four directory entries. The check must stop the
  // test before lines[1] and lines[2] are read.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[1],
            "header magic=\"KRLV\\x00\" reserved5=165 version=100 reserved32=[01 02 03 04 05 06 07 08 09 0a 0b 0c]");
  EXPECT_EQ(lines[2], "directory dataType=0 count=7 offset=999 sectionAt=44 offsetMatches=no");
}

// Splits a car line into its fields.
std::map<std::string, std::string> fieldsOf(const std::string& line) {
  std::map<std::string, std::string> fields;
  // The name is split off first because it can hold spaces and equals signs, which would break the
  // splitting by tokens. It is the last field, and the fields before it are numbers.
  const auto nameAt = line.find(" name=");
  std::istringstream in(line.substr(0, nameAt));
  for (std::string token; in >> token;) {
    const auto eq = token.find('=');
    // The leading word "car" has no equals sign and is passed over.
    if (eq != std::string::npos) fields[token.substr(0, eq)] = token.substr(eq + 1);
  }
  // 6 is the length of " name=". The line must contain it, so the caller checks that it has a car
  // line before it calls this.
  fields["name"] = line.substr(nameAt + 6);
  return fields;
}

TEST(RrDump, DumpsBeforeAndAfterARunDifferOnlyInCarIdentities) {
  // The test starts from the saved form because the loop below accepts no changed line other than
  // a car's.
  RrSpec spec = fixture::savedForm(fixture::everyVarietySpec(true));
  fixture::TrainSpec many{.storedWord1 = 5};
  for (std::uint16_t i = 0; i < 100; ++i) {
    // keptWord1 and idWord1 start out equal and differ from car to car. After the run idWord1 may
    // have moved to another place, while keptWord1 must still be the car's index.
    many.cars.push_back(fixture::CarSpec{
        .kind = static_cast<std::uint8_t>(3 + i), .keptWord1 = i, .idWord1 = i, .name = "c" + std::to_string(i)});
  }
  spec.trains.push_back(many);
  ScratchDir dir;
  writeBytes(dir / "RUN.RR", fixture::writeRr(spec));
  const fixture::RunResult first = runTool(RRDUMP_PATH, {"RUN.RR"}, dir.path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // carshufl changes RUN.RR itself, so the first dump has to be taken before this and the second
  // after it.
  ASSERT_EQ(runTool(CARSHUFL_PATH, {"RUN.RR"}, dir.path()).exitCode, 0);
  const fixture::RunResult second = runTool(RRDUMP_PATH, {"RUN.RR"}, dir.path());
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const auto before = linesOf(first.out);
  const auto after = linesOf(second.out);
  ASSERT_FALSE(before.empty());
  // Lines are paired by index below, which only makes sense while both dumps have the same number
  // of them.
  ASSERT_EQ(before.size(), after.size());
  // These seven fields may move between cars. A field outside the set has to stay at its place.
  const std::set<std::string> identity{"idByte1", "idByte2", "kind", "idByte3", "idWord1", "name", "idWord2"};
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    // A change in the header, a directory entry or another record that is not a car ends the test
    // here, before fieldsOf gets a line it cannot split.
    ASSERT_EQ(before[i].rfind("car ", 0), 0u) << "not a car line: " << before[i];
    const auto was = fieldsOf(before[i]);
    const auto now = fieldsOf(after[i]);
    for (const auto& [key, value] : was) {
      if (!identity.contains(key)) {
        EXPECT_EQ(now.at(key), value) << key << " moved in " << before[i];
      }
    }
  }
  // Without this the test would also pass if the run had changed nothing.
  EXPECT_GT(changed, 0);
}

// carshufl -v lists its exchanges; made on the dump from before the run, they
// give the dump from after it.
TEST(RrDump, TheExchangesThatCarshuflListsAreWhatTheDumpsShowMoved) {
  ScratchDir dir;
  RrSpec spec = fixture::sampleSpec();
  // The sixty cars go in turn to trains 0 and 1, so exchanges can cross trains. Names are 0 to 8
  // letters long and repeat, so a car is told by its train and index, not by its name. They hold
  // no quotes, which the pattern below relies on.
  for (std::uint16_t i = 0; i < 60; ++i) {
    spec.trains[i % 2].cars.push_back(
        fixture::CarSpec{.kind = static_cast<std::uint8_t>(3 + i), .idWord1 = i, .name = std::string(i % 9, 'x')});
  }
  writeBytes(dir / "V.RR", fixture::writeRr(spec));
  const auto before = runTool(RRDUMP_PATH, {"--json", "V.RR"}, dir.path());
  const auto run = runTool(CARSHUFL_PATH, {"-v", "--seed", "321", "V.RR"}, dir.path());
  const auto after = runTool(RRDUMP_PATH, {"--json", "V.RR"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  // Starts as the dump from before the run and has the listed exchanges applied to it one by one.
  // Their order matters, since a later exchange can move what an earlier one put there.
  json expected = json::parse(before.out);
  std::istringstream lines(run.out);
  std::string line;
  // The two heading lines must be taken off first, because the loop accepts nothing but swap
  // lines.
  std::getline(lines, line);
  EXPECT_EQ(line, "Randomizing V.RR");
  std::getline(lines, line);
  EXPECT_EQ(line, "seed 321");
  int exchanges = 0;
  while (std::getline(lines, line)) {
    // The four groups are the train and index of both places. The names are matched but not
    // captured.
    static const std::regex swap(R"(swap train=(\d+) index=(\d+) "[^"]*" with train=(\d+) index=(\d+) "[^"]*")");
    std::smatch place;
    ASSERT_TRUE(std::regex_match(line, place, swap)) << line;
    const std::size_t t1 = std::stoul(place[1]), c1 = std::stoul(place[2]);
    const std::size_t t2 = std::stoul(place[3]), c2 = std::stoul(place[4]);
    json& a = expected["trains"][t1]["cars"][c1];
    json& b = expected["trains"][t2]["cars"][c2];
    // Only the identity fields change places. Swapping whole cars would also move the kept words,
    // which must stay where they are.
    for (const char* field : {"idByte1", "idByte2", "kind", "idByte3", "idWord1", "name", "idWord2"}) {
      std::swap(a[field], b[field]);
    }
    ++exchanges;
  }
  EXPECT_GE(exchanges, 2);
  EXPECT_LE(exchanges, 30);
  // Shows that the run had an effect, so the equality below cannot be met by a file left as it
  // was.
  EXPECT_NE(json::parse(after.out), json::parse(before.out));
  EXPECT_EQ(json::parse(after.out), expected);
}

// Covers a file cut short, a wrong magic and a missing file in three output forms. A file that
// cannot be loaded gives exit code 1, while usage errors give 2.
TEST(RrDump, BadFilesGiveTheLoadersMessageOnStandardError) {
  ScratchDir dir;
  auto bytes = fixture::writeRr(fixture::sampleSpec());
  // The cut at 300 bytes falls inside the fourth piece, which is why the message names byte 300
  // and .pieces[3].
  bytes.resize(300);
  writeBytes(dir / "cut.rr", bytes);
  auto wrong = fixture::writeRr(fixture::sampleSpec());
  wrong[0] = std::byte{'X'};
  writeBytes(dir / "wrong.rr", wrong);
  // These are the complete texts of standard error. The system's own wording for a missing file
  // differs by platform, so it comes from the fixture.
  const std::pair<std::string, std::string> cases[] = {
      {"cut.rr", "rrdump: cut.rr: Error reading file cut.rr\nrrdump: cut.rr: the data ends at byte 300, in .pieces[3]\n"},
      {"wrong.rr", "rrdump: wrong.rr: Invalid RR file wrong.rr\n"},
      {"missing.rr", "rrdump: missing.rr: Cannot open file missing.rr\nrrdump: missing.rr: " + fixture::kNoSuchFile + "\n"},
  };
  for (const auto& [name, message] : cases) {
    for (const char* form : {"--json", "--svg", ""}) {
      SCOPED_TRACE(name + " " + form);
      std::vector<std::string> args{name};
      // The empty form stands for the plain text dump. It must add no argument, since an empty
      // string would itself be passed to the tool.
      if (*form != '\0') args.insert(args.begin(), form);
      const auto result = runTool(RRDUMP_PATH, args, dir.path());
      EXPECT_EQ(result.exitCode, 1);
      EXPECT_EQ(result.err, message);
      // A failed load must not leave part of a dump on standard output, in any of the forms.
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(RrDump, AReadOnlyFileIsDumpedAndLeftAlone) {
  ScratchDir dir;
  const auto bytes = fixture::writeRr(fixture::sampleSpec());
  writeBytes(dir / "ro.rr", bytes);
  fixture::makeReadOnly(dir / "ro.rr");
  const auto result = runTool(RRDUMP_PATH, {"ro.rr"}, dir.path(), {.nobody = true});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(linesOf(result.out).front(), "file name=\"ro.rr\"");
  EXPECT_EQ(fixture::readBytes(dir / "ro.rr"), bytes);
  // The directory must hold just this one file, so a temporary or backup file left behind would
  // fail the test.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"ro.rr"});
}

TEST(RrDump, OutputThatCannotBeWrittenIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "no /dev/full on Windows";
#else
  ScratchDir dir;
  writeBytes(dir / "s.rr", fixture::writeRr(fixture::sampleSpec()));
  // The redirection needs a shell. Writes to /dev/full fail for lack of space, and the shell exits
  // with the status of its last command, so the 1 is rrdump's own.
  const auto result = runTool("/bin/sh", {"-c", std::string(RRDUMP_PATH) + " s.rr > /dev/full"}, dir.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "rrdump: write error: No space left on device\n");
#endif
}

TEST(RrDump, UsageErrorsAndHelp) {
  ScratchDir dir;
  const auto help = runTool(RRDUMP_PATH, {"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--json"), std::string::npos);
  EXPECT_NE(help.out.find("--svg"), std::string::npos);
  // The three mistakes are no arguments at all, an unknown option, and a form without a file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--bogus", "a.rr"}, std::vector<std::string>{"--json"}}) {
    const auto result = runTool(RRDUMP_PATH, args, dir.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("rrdump:"), std::string::npos);
  }
}

// A file whose texts hold bytes of code page 437's upper half, controls,
// quotes and a backslash.
RrSpec textsOfEveryKind() {
  RrSpec spec = fixture::sampleSpec();
  spec.trains[0].cars[1].name = "Z\x81rich \x9a\x94 \"q\" \\ \x01\x1b[31m\x7f\xfc\xe1";
  // The e is written as \x65 because a hex escape takes in all the hex digits that follow, so
  // \xe1e would be read as a single escape.
  spec.firstFigures[1].text = "Stra\xe1\x65 \xc9\xcd\xbb\t\xa0";
  return spec;
}

// A token of a line: from " key=" to the next " " that follows a value's end
// (the rest of the line for the last).
std::string tokenOf(const std::string& line, const std::string& key) {
  // Returns the rest of the line whatever the key is, so a caller that asks for a field in the
  // middle, such as magic, compares only the start. The 2 counts the space and the equals sign.
  const std::size_t at = line.find(" " + key + "=");
  // A missing field gives a readable text that fails the comparison and names the key.
  if (at == std::string::npos) return "(no " + key + ")";
  return line.substr(at + key.size() + 2);
}

std::string lineStarting(const std::string& text, const std::string& start) {
  for (const std::string& line : linesOf(text)) {
    // rfind from position 0 matches only at the start of the line. Callers end the start with a
    // space, so that "index=1 " does not also find index=10.
    if (line.rfind(start, 0) == 0) return line;
  }
  return "(no line " + start + ")";
}

TEST(RrDumpCharset, TheTextShowsTextsInTheCharsetAskedFor) {
  ScratchDir dir;
  writeBytes(dir / "in.rr", fixture::writeRr(textsOfEveryKind()));
  struct Case {
    std::vector<std::string> options;
    std::string name;   // the car's, the last field of its line
    std::string label;  // the figure's text, the last of its line
  };
  const std::string escapedName = R"("Z\x81rich \x9a\x94 \"q\" \\ \x01\x1b[31m\x7f\xfc\xe1")";
  const std::string escapedLabel = R"("Stra\xe1e \xc9\xcd\xbb\x09\xa0")";
  // Byte 0xe1 shows the difference: \xe1 as an escape, ß in cp437, á in latin1. Control bytes and
  // 0x7f stay escapes in each charset, and latin1 also keeps 0x81, 0x94 and 0x9a as escapes.
  const Case cases[] = {
      {{}, escapedName, escapedLabel},
      {{"--charset=escapes"}, escapedName, escapedLabel},
      {{"--charset", "cp437"},
       "\"Z\u00fcrich \u00dc\u00f6 \\\"q\\\" \\\\ \\x01\\x1b[31m\\x7f\u207f\u00df\"",
       "\"Stra\u00dfe \u2554\u2550\u2557\\x09\u00e1\""},
      {{"--charset=latin1"},
       "\"Z\\x81rich \\x9a\\x94 \\\"q\\\" \\\\ \\x01\\x1b[31m\\x7f\u00fc\u00e1\"",
       "\"Stra\u00e1e \u00c9\u00cd\u00bb\\x09\u00a0\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back("in.rr");
    SCOPED_TRACE(args.front());
    const auto result = runTool(RRDUMP_PATH, args, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(tokenOf(lineStarting(result.out, "car train=0 index=1 "), "name"), c.name);
    EXPECT_EQ(tokenOf(lineStarting(result.out, "figure list=first index=1 "), "text"), c.label);
    // The header's magic, a byte string too, ends in a zero byte.
    const std::string magic = R"("KRLV\x00" reserved5=)";
    EXPECT_EQ(tokenOf(lineStarting(result.out, "header "), "magic").substr(0, magic.size()), magic);
    // Still one line per record, none with a control character.
    EXPECT_EQ(linesOf(result.out).size(), linesOf(runTool(RRDUMP_PATH, {"in.rr"}, dir.path()).out).size());
    for (const char ch : result.out) {
      // A plain char may be signed, and then the bytes of a UTF-8 sequence would be negative and
      // fail the test against 0x20.
      const auto b = static_cast<unsigned char>(ch);
      EXPECT_TRUE(ch == '\n' || (b >= 0x20 && b != 0x7F)) << static_cast<int>(b);
    }
  }
}

// Without --charset, and with --charset=escapes, the text is what it was
// before there was a charset to ask for, byte for byte.
TEST(RrDumpCharset, TheTextIsInEscapesUnlessAskedOtherwise) {
  for (const auto& [label, spec] : fixtures()) {
    SCOPED_TRACE(label);
    ScratchDir dir;
    writeBytes(dir / "in.rr", fixture::writeRr(spec));
    const auto plain = runTool(RRDUMP_PATH, {"in.rr"}, dir.path());
    const auto escapes = runTool(RRDUMP_PATH, {"--charset", "escapes", "in.rr"}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(escapes.out, plain.out);
    // The escaped form is pure ASCII, so no byte reaches 0x80.
    for (const char c : plain.out) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  }
  ScratchDir dir;
  writeBytes(dir / "in.rr", fixture::writeRr(textsOfEveryKind()));
  const auto result = runTool(RRDUMP_PATH, {"in.rr"}, dir.path());
  EXPECT_EQ(lineStarting(result.out, "car train=0 index=1 "),
            R"(car train=0 index=1 kind=3 idByte1=2 idByte2=0 keptWord1=1002 keptWord2=2002 keptByte=2 idByte3=2 )"
            R"(idWord1=3002 idWord2=4002 keptWord3=5002 )"
            R"(name="Z\x81rich \x9a\x94 \"q\" \\ \x01\x1b[31m\x7f\xfc\xe1")");
}

// The file's own name is the system's, not a text of the file: escapes in
// every charset.
TEST(RrDumpCharset, TheFilesNameIsShownInEscapes) {
  ScratchDir dir;
  // The bytes c3 bc are ü in UTF-8. Read as latin1 they would show as two other characters, so the
  // escapes expected below prove that the charset is not applied to the name.
  const std::string name = "Z\xc3\xbcrich.rr";
  writeBytes(dir / name, fixture::writeRr(fixture::sampleSpec()));
  for (const char* charset : {"cp437", "latin1", "escapes"}) {
    const auto result = runTool(RRDUMP_PATH, {std::string("--charset=") + charset, name}, dir.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(linesOf(result.out).front(), R"(file name="Z\xc3\xbcrich.rr")") << charset;
  }
}

TEST(RrDumpCharset, AWrongCharsetOrOneWithTheJsonIsAMistake) {
  ScratchDir dir;
  writeBytes(dir / "in.rr", fixture::writeRr(fixture::sampleSpec()));
  // Charset names are case-sensitive, and an empty value and a missing one have different
  // messages. Together with --json the option is refused in either order, even when it asks for
  // the default, escapes.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--charset=utf8", "in.rr"}, "rrdump: invalid charset 'utf8': it must be cp437, latin1 or escapes\n"},
      {{"--charset", "CP437", "in.rr"}, "rrdump: invalid charset 'CP437': it must be cp437, latin1 or escapes\n"},
      {{"--charset=", "in.rr"}, "rrdump: option '--charset' has an empty value\n"},
      {{"in.rr", "--charset"}, "rrdump: option '--charset' needs a value\n"},
      {{"--json", "--charset=latin1", "in.rr"},
       "rrdump: option '--charset' does not go with '--json', which keeps each byte as its code point\n"},
      {{"--charset=escapes", "--json", "in.rr"},
       "rrdump: option '--charset' does not go with '--json', which keeps each byte as its code point\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.front());
    const auto result = runTool(RRDUMP_PATH, args, dir.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, message + "Try 'rrdump --help'.\n");
  }
  // The last charset given is the one used.
  const auto twice = runTool(RRDUMP_PATH, {"--charset=latin1", "--charset=escapes", "in.rr"}, dir.path());
  EXPECT_EQ(twice.exitCode, 0);
  // Had the first charset won, this would be the latin1 form; the result must equal the dump
  // without the option.
  EXPECT_EQ(twice.out, runTool(RRDUMP_PATH, {"in.rr"}, dir.path()).out);
}

TEST(ByteStrings, TextAndJsonFormsAreLosslessForEveryByte) {
  // The length of 8 keeps the final zero byte in the string. A line feed comes out as \x0a, not
  // \n; only the quote and the backslash get a plain backslash.
  EXPECT_EQ(quotedBytes(std::string("a \"\\\n\x7f\xe9\0", 8)), "\"a \\\"\\\\\\x0a\\x7f\\xe9\\x00\"");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Back from code points to bytes: the JSON form decodes to the same bytes.
  const std::string utf8 = bytesAsCodePoints(all);
  // Decodes one-byte and two-byte UTF-8 sequences, which is enough because no code point here is
  // above 0xFF.
  const std::u32string decoded = [&] {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out += c;
      } else {
        // Takes five bits from the first byte and six from the second, which ++i steps over. For
        // 0xE9, stored as C3 A9, that is 0xC0 | 0x29 = 0xE9.
        out += static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
      }
    }
    return out;
  }();
  ASSERT_EQ(decoded.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(decoded[static_cast<std::size_t>(b)], static_cast<char32_t>(b));
  // The mapped text must also survive being written as JSON and read back, with its control
  // characters, quote and backslash.
  EXPECT_EQ(json::parse(json(utf8).dump()).get<std::string>(), utf8);
}

}  // namespace
