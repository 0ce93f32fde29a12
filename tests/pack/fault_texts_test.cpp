// What rrpack's faults say: each place is a jq path to the value it names,
// no byte of the document reaches the terminal raw, every text names the
// fault it is; and a piece's words in either of the forms dumps have had.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "capture.h"
#include "documents.h"
#include "files.h"
#include "pack/fault_text.h"
#include "pack/json_image.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::ScratchDir;
using json = nlohmann::ordered_json;

// A piece's words as two lists, "wordsB":[...] and "wordsA":[...] after
// pointA, or one key each ("wordsB[0]" ...) in the order they are stored.
json wordsAsLists(const json& piece) {
  // A piece that has lists already comes back as it is, so the caller need not know which form the
  // dump prints.
  if (piece.contains("wordsB")) return piece;
  json lists = json::object();
  for (const auto& [key, value] : piece.items()) {
    // The single keys are left out here because all six are gathered at pointA. Copied as well,
    // they would give each word twice, which is a fault of its own.
    if (key.rfind("words", 0) == 0) continue;
    lists[key] = value;
    if (key == "pointA") {
      for (const char* name : {"wordsB", "wordsA"}) {
        // The first push_back turns the new null value into a list. at throws when one of the six
        // keys is absent, so a piece with half its words ends the test instead of packing as
        // something else.
        for (int i = 0; i < 3; ++i) lists[name].push_back(piece.at(std::string(name) + "[" + std::to_string(i) + "]"));
      }
    }
  }
  return lists;
}
// The way back from wordsAsLists. The six keys take the place of wordsB in the order wordsB[0],
// wordsA[0], wordsB[1], wordsA[1], wordsB[2], wordsA[2], which the ordered JSON type keeps.
json wordsByKey(const json& piece) {
  if (!piece.contains("wordsB")) return piece;
  json keys = json::object();
  for (const auto& [key, value] : piece.items()) {
    // Nothing is lost by dropping this list: its words are written beside those of wordsB, below.
    if (key == "wordsA") continue;
    if (key != "wordsB") {
      keys[key] = value;
      continue;
    }
    for (std::size_t i = 0; i < 3; ++i) {
      keys["wordsB[" + std::to_string(i) + "]"] = piece.at("wordsB").at(i);
      keys["wordsA[" + std::to_string(i) + "]"] = piece.at("wordsA").at(i);
    }
  }
  return keys;
}
// The document is taken by value, so the caller's own keeps its form and can be passed again with
// the other one.
json withPieces(json document, const std::function<json(const json&)>& form) {
  for (json& piece : document["pieces"]) piece = form(piece);
  return document;
}

TEST(RrPackWords, APiecesWordsPackTheSameAsListsOrOneKeyEach) {
  std::vector<std::vector<std::byte>> inputs;
  for (unsigned seed = 0; seed < 60; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  inputs.push_back(fixture::writeRr(fixture::everyVarietySpec(true)));
  inputs.push_back(fixture::writeRr(fixture::sampleSpec()));
  std::size_t withPiece = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const auto expected = fixture::savedForm(inputs[i]);
    // A spec whose bytes do not load has no saved form to compare with, so it is passed over; the
    // count after the loop keeps the test from passing on too few.
    if (!expected) continue;
    const json document = json::parse(fixture::jsonDumpOf(inputs[i]));
    withPiece += document["pieces"].empty() ? 0 : 1;
    // The dump prints one of the two forms already, so one of these functions changes nothing and
    // the other rewrites the pieces. Both results must pack to the same bytes as a plain load and
    // save of the input.
    for (const auto& form : {&wordsAsLists, &wordsByKey}) {
      std::string error;
      EXPECT_EQ(fixture::packed(withPieces(document, *form).dump(), error), *expected);
      EXPECT_EQ(error, "");
    }
  }
  // Without pieces both forms are the same document and prove nothing, so more than 20 of the 62
  // inputs must have some.
  EXPECT_GT(withPiece, 20u);
  fixture::resetState(false);
}

// The sample's JSON, pieces' words as lists, with one change.
struct Changed {
  std::string label;
  // Edits a fresh copy of the sound sample, so no case sees the change of another.
  std::function<void(json&)> change;
  // The whole text of the fault, its place included, but without the program and file names that
  // rrpack prints before it.
  std::string fault;
};

json sampleDocument() {
  const json document = json::parse(fixture::jsonDumpOf(fixture::writeRr(fixture::sampleSpec())));
  fixture::resetState(false);
  // With lists in every piece, the cases can index wordsB and wordsA directly whichever form the
  // dump has.
  return withPieces(document, wordsAsLists);
}

// Gives the fault's text only when it is the sole one. Otherwise the count comes back, such as
// "faults: 0" or "faults: 2", which equals no expected text, so one comparison checks both the
// words and the number of faults.
std::string faultOf(const json& document) {
  const JsonImage image = rrImageFromJson(document.dump());
  return image.faultCount == 1 ? image.error : "faults: " + std::to_string(image.faultCount);
}

TEST(RrPackWords, AWordGivenBothWaysOrNeitherIsAFault) {
  const json good = sampleDocument();
  const Changed cases[] = {
      {"a list of two", [](json& d) { d["pieces"][0]["wordsB"].erase(2); },
       ".pieces[0].wordsB: a list of 3 words is needed"},
      {"a word beyond a word", [](json& d) { d["pieces"][0]["wordsA"][1] = 70000; },
       ".pieces[0].wordsA[1]: 70000 does not fit a word"},
      {"the same, one key each",
       [](json& d) {
         // Only this piece changes form, so the document mixes the two. The place has to quote the
         // key, since .wordsA[1] in jq means element 1 of a list named wordsA.
         d["pieces"][0] = wordsByKey(d["pieces"][0]);
         d["pieces"][0]["wordsA[1]"] = 70000;
       },
       ".pieces[0][\"wordsA[1]\"]: 70000 does not fit a word"},
      {"a word given both ways", [](json& d) { d["pieces"][0]["wordsB[1]"] = 5; },
       ".pieces[0]: \"wordsB[1]\" is given twice, also in \"wordsB\""},
      {"a word of one key each left out",
       [](json& d) {
         // Converting first leaves six separate keys, so erasing one makes the fault name that
         // word and not a whole list.
         d["pieces"][0] = wordsByKey(d["pieces"][0]);
         d["pieces"][0].erase("wordsA[2]");
       },
       ".pieces[0]: \"wordsA[2]\" is missing"},
      {"no words", [](json& d) { d["pieces"][0].erase("wordsB"); }, ".pieces[0]: \"wordsB\" is missing"},
  };
  for (const Changed& c : cases) {
    SCOPED_TRACE(c.label);
    json document = good;
    c.change(document);
    EXPECT_EQ(faultOf(document), c.fault);
  }
}

// A point of a figure's list that is not two whole numbers within a signed
// word, whatever comes where: each its one fault, and a point that is
// sound packs.
TEST(RrPackFaults, EveryWayAPointIsWrongHasItsFault) {
  const json good = sampleDocument();
  // Point 1 is replaced and never removed, so the list keeps its length and pointCount still
  // matches; a second fault would turn faultOf's answer into a count.
  const std::string place = ".firstFigures[0].points[1]";
  const Changed cases[] = {
      {"three numbers",
       [](json& d) {
         // A point of the wrong shape is told at the point itself. In a pair of two, as in the
         // cases further down, the fault is told at the number that is wrong, with [0] or [1]
         // added to the place.
         d["firstFigures"][0]["points"][1] = json::array({1, 2, 3});
       },
       place + ": an [x, y] point is needed"},
      {"one number", [](json& d) { d["firstFigures"][0]["points"][1] = json::array({5}); },
       place + ": an [x, y] point is needed"},
      {"none", [](json& d) { d["firstFigures"][0]["points"][1] = json::array(); },
       place + ": an [x, y] point is needed"},
      {"an object",
       [](json& d) {
         d["firstFigures"][0]["points"][1] = json::object({{"x", 1}});
       },
       place + ": an [x, y] point is needed"},
      {"a text",
       [](json& d) {
         d["firstFigures"][0]["points"][1] = json::array({1, "a"});
       },
       place + "[1]: \"a\" is not a whole number"},
      {"a fraction",
       [](json& d) {
         d["firstFigures"][0]["points"][1] = json::array({1.5, 2});
       },
       place + "[0]: 1.5 is not a whole number"},
      {"a whole number written as a fraction",
       [](json& d) { d["firstFigures"][0]["points"][1] = json::parse("[2.0, 3]"); },
       place + "[0]: 2.0 is not written as a whole number"},
      {"a list", [](json& d) { d["firstFigures"][0]["points"][1] = json::parse("[[1, 2], 3]"); },
       place + "[0]: [1,2] is not a whole number"},
      {"null", [](json& d) { d["firstFigures"][0]["points"][1] = json::parse("[1, null]"); },
       place + "[1]: null is not a whole number"},
      {"true", [](json& d) { d["firstFigures"][0]["points"][1] = json::parse("[true, 1]"); },
       place + "[0]: true is not a whole number"},
      {"below a signed word",
       [](json& d) {
         // One below the least signed word, -32768, which the check after the loop accepts.
         d["firstFigures"][0]["points"][1] = json::array({-32769, 0});
       },
       place + "[0]: -32769 does not fit a signed word"},
      {"far above", [](json& d) { d["firstFigures"][0]["points"][1] = json::parse("[18446744073709551615, 1]"); },
       place + "[0]: 18446744073709551615 does not fit a signed word"},
  };
  for (const Changed& c : cases) {
    SCOPED_TRACE(c.label);
    json document = good;
    c.change(document);
    EXPECT_EQ(faultOf(document), c.fault);
  }
  // Both ends of the range pack without a fault, which also shows that replacing the point is no
  // fault in itself.
  json edges = good;
  edges["firstFigures"][0]["points"][1] = json::array({-32768, 32767});
  EXPECT_EQ(rrImageFromJson(edges.dump()).faultCount, 0u);
}

// The place of a fault, pasted into jq, gives the value or the record the
// fault is about.
TEST(RrPackFaults, EveryPlaceIsAJqPathToWhatTheFaultNames) {
#ifdef _WIN32
  GTEST_SKIP() << "jq runs on the system that builds";
#else
  const std::string jq = "/usr/bin/jq";
  if (!std::filesystem::exists(jq)) GTEST_SKIP() << "no " << jq;
  struct Case {
    std::string label;
    std::function<void(json&)> change;
    std::string fault;
    // The same place written a second way, as a JSON pointer, so that jq's answer is checked
    // against something not taken from the fault's text. For a missing or unknown field it names
    // the record, since the field has no value to show or is itself the surprise.
    json::json_pointer what;
  };
  const Case cases[] = {
      {"a byte", [](json& d) { d["trains"][2]["cars"][1]["kind"] = 300; },
       ".trains[2].cars[1].kind: 300 does not fit a byte", json::json_pointer("/trains/2/cars/1/kind")},
      {"a corner", [](json& d) { d["firstFigures"][0]["bounds"][2] = 40000; },
       ".firstFigures[0].bounds[2]: 40000 does not fit a signed word", json::json_pointer("/firstFigures/0/bounds/2")},
      {"a point's y", [](json& d) { d["firstFigures"][0]["points"][1][1] = -40000; },
       ".firstFigures[0].points[1][1]: -40000 does not fit a signed word",
       json::json_pointer("/firstFigures/0/points/1/1")},
      {"a point", [](json& d) { d["firstFigures"][3]["points"][2] = json::array({1}); },
       ".firstFigures[3].points[2]: an [x, y] point is needed", json::json_pointer("/firstFigures/3/points/2")},
      {"a word of a list", [](json& d) { d["pieces"][0]["wordsB"][1] = -1; },
       ".pieces[0].wordsB[1]: -1 does not fit a word", json::json_pointer("/pieces/0/wordsB/1")},
      {"a word of its own key",
       [](json& d) {
         // The key holds brackets, so the jq path has to quote it, while a JSON pointer takes them
         // as plain characters.
         d["pieces"][1] = wordsByKey(d["pieces"][1]);
         d["pieces"][1]["wordsB[1]"] = -1;
       },
       ".pieces[1][\"wordsB[1]\"]: -1 does not fit a word", json::json_pointer("/pieces/1/wordsB[1]")},
      {"a count", [](json& d) { d["header"]["directory"][3]["count"] = 7; },
       ".header.directory[3].count: 7 does not match the 4 trains listed",
       json::json_pointer("/header/directory/3/count")},
      {"the magic", [](json& d) { d["header"]["magic"] = "KRLV!"; }, ".header.magic: the magic is \"KRLV\\u0000\"",
       json::json_pointer("/header/magic")},
      {"a field of a record", [](json& d) { d["trains"][0]["cars"][0].erase("idWord2"); },
       ".trains[0].cars[0]: \"idWord2\" is missing", json::json_pointer("/trains/0/cars/0")},
      {"a list", [](json& d) { d["trailer"].erase(0); }, ".trailer: a list of 11 words is needed",
       json::json_pointer("/trailer")},
      {"the globals", [](json& d) { d["globals"] = nullptr; },
       ".globals: the block is stored with a piece count that is not 0", json::json_pointer("/globals")},
      {"the document", [](json& d) { d["colour"] = 1; }, ".: \"colour\" is not a field of the file",
       json::json_pointer("")},
  };
  const json good = sampleDocument();
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    json document = good;
    c.change(document);
    // rrpack and jq read this one file, so the place is tried on the very document that was
    // refused, wrong value included.
    fixture::writeText(dir / "IN.json", document.dump());
    const auto packedRun = fixture::runTool(RRPACK_PATH, {"IN.json", "OUT.RR"}, dir.path());
    EXPECT_EQ(packedRun.err, "rrpack: IN.json: " + c.fault + "\n");
    // The place ends at the first colon and space: ".header.magic: the magic is ..." gives
    // ".header.magic". For a fault of the whole document it is ".", which is jq's path to its
    // whole input.
    const std::string place = c.fault.substr(0, c.fault.find(": "));
    const auto jqRun = fixture::runTool(jq, {"-c", place, "IN.json"}, dir.path());
    // Stops here when jq refuses the path, since parsing its empty output below would throw and
    // hide the message.
    ASSERT_EQ(jqRun.exitCode, 0) << place << ": " << jqRun.err;
    EXPECT_EQ(json::parse(jqRun.out), document.at(c.what)) << place;
  }
#endif
}

// What rrpack says of a document whose only fault is the value given for
// the kind of the sample's trains[2].cars[1], as written there.
TEST(RrPackFaults, ANumberThatIsNotWholeAsWrittenIsToldSo) {
  const std::string raw = fixture::jsonDumpOf(fixture::writeRr(fixture::sampleSpec()));
  fixture::resetState(false);
  // The search takes the first match, so these two keys and values must first occur together in
  // trains[2].cars[1]; the place in the expected fault checks that they do.
  const std::string kind = "\"kind\":6,\"idByte1\":6,";
  const std::size_t at = raw.find(kind);
  ASSERT_NE(at, std::string::npos);
  const struct {
    std::string written;
    std::string fault;
  } cases[] = {
      {"3.0", "3.0 is not written as a whole number"},
      {"6.0e0", "6.0 is not written as a whole number"},
      {"1e2", "100.0 is not written as a whole number"},
      {"-0.0", "-0.0 is not written as a whole number"},
      {"1.5", "1.5 is not a whole number"},
      {"1e20", "1e+20 does not fit a byte"},
      {"18446744073709551615", "18446744073709551615 does not fit a byte"},
      {"18446744073709551616", "18446744073709551616 does not fit a byte"},
      {"-9223372036854775809", "-9223372036854775808 does not fit a byte"},  // as a double holds it
      {"true", "true is not a whole number"},
      {"null", "null is not a whole number"},
      {"[6]", "[6] is not a whole number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    std::string document = raw;
    // The text is edited, not a parsed document, because a parse and dump would lose how the
    // number was written: 1e2 would reach rrpack as 100.0. Only the kind changes, and idByte1 is
    // put back as it was.
    document.replace(at, kind.size(), "\"kind\":" + c.written + ",\"idByte1\":6,");
    const JsonImage image = rrImageFromJson(document);
    EXPECT_EQ(image.faults, std::vector<std::string>{".trains[2].cars[1].kind: " + c.fault});
  }
}

// True when text holds a byte that a terminal takes for a control: one
// below 0x20 but the line ends, DEL, or the two bytes of U+0080 to U+009F.
bool holdsControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed, and then every byte from 0x80 up would count as below 0x20 and 0xC2
    // would never match.
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    // C2 9B is U+009B, a control, while C2 A0 is U+00A0 and passes; so does C3 A9, the é used in
    // the cases below.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
  }
  return false;
}

TEST(RrPackFaults, KeysAndValuesAreShownEscapedAndLongOnesCut) {
  const json good = sampleDocument();
  const std::string e = "\xC3\xA9";  // é
  std::string longName;
  // Two bytes each, so 200 bytes. A cut at 40 falls between characters; with an "a" in front it
  // would split the twentieth, so 39 bytes are shown.
  for (int i = 0; i < 100; ++i) longName += e;
  const Changed cases[] = {
      {"a key that sets a terminal's title", [](json& d) { d["pieces"][0]["\x1b]0;owned\x07"] = 1; },
       ".pieces[0]: \"\\u001b]0;owned\\u0007\" is not a field of a piece"},
      {"a key with DEL and a C1 control",
       [&](json& d) {
         // The literal is split because \x takes every hex digit that follows, and b and c are hex
         // digits.
         d["pieces"][0]
          ["a\x7f"
           "b\xC2\x9B"
           "c" +
           e] = 1;
       },
       ".pieces[0]: \"a\\u007fb\\u009bc" + e + "\" is not a field of a piece"},
      {"a string for a number", [](json& d) { d["pieces"][0]["kind"] = "\n\x1b[2J\"\\"; },
       ".pieces[0].kind: \"\\n\\u001b[2J\\\"\\\\\" is not a whole number"},
      {"a list for a number", [](json& d) { d["pieces"][0]["kind"] = json::parse(R"([1,{"a":"\u0007"}])"); },
       ".pieces[0].kind: [1,{\"a\":\"\\u0007\"}] is not a whole number"},
      {"a long list for a number",
       [](json& d) {
         d["pieces"][0]["kind"] = json::array();
         for (int i = 0; i < 1000; ++i) d["pieces"][0]["kind"].push_back(i);
       },
       ".pieces[0].kind: [0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16... is not a whole number"},
      {"a long key, cut where a character ends", [&](json& d) { d["pieces"][0][longName] = 1; },
       ".pieces[0]: \"" + longName.substr(0, 40) + "...\" (200 bytes) is not a field of a piece"},
      {"a long key, a character across the cut", [&](json& d) { d["pieces"][0]["a" + longName] = 1; },
       ".pieces[0]: \"a" + longName.substr(0, 38) + "...\" (201 bytes) is not a field of a piece"},
  };
  ScratchDir dir;
  for (const Changed& c : cases) {
    SCOPED_TRACE(c.label);
    json document = good;
    c.change(document);
    // dump escapes the bytes below 0x20 but writes DEL and the C1 control as they are, so rrpack
    // meets both kinds.
    fixture::writeText(dir / "IN.json", document.dump());
    const auto run = fixture::runTool(RRPACK_PATH, {"IN.json", "OUT.RR"}, dir.path());
    EXPECT_EQ(run.err, "rrpack: IN.json: " + c.fault + "\n");
    // The comparison above would accept a raw control byte that had slipped into an expected text;
    // this does not.
    EXPECT_FALSE(holdsControl(run.err));
    EXPECT_EQ(run.exitCode, 1);
  }
}

// fault::quoted on what a document cannot hold (it would not be JSON) too.
TEST(RrPackFaults, AQuotedStringShowsEveryByteThatIsNotUtf8AsHex) {
  // size is the string's full length and may be more than text holds: 10 bytes of 1000 are shown
  // whole, then the dots and the full count. A string of exactly 40 bytes is not cut, one of 41
  // is.
  const struct {
    std::string text;
    std::size_t size;
    std::string shown;
  } cases[] = {
      {"plain", 5, "\"plain\""},
      {"\xFF"
       "a\xC3",
       3, "\"\\xffa\\xc3\""},
      {"\xED\xA0\x80", 3, "\"\\xed\\xa0\\x80\""},  // a surrogate
      {std::string(40, 'x'), 40, "\"" + std::string(40, 'x') + "\""},
      {std::string(41, 'x'), 41, "\"" + std::string(40, 'x') + "...\" (41 bytes)"},
      {std::string(10, 'x'), 1000, "\"xxxxxxxxxx...\" (1000 bytes)"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault::quoted(c.text, c.size), c.shown);
}

}  // namespace
