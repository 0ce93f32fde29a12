// rrpack: rrdump's JSON back to the bytes a save of the dumped file writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "documents.h"
#include "files.h"
#include "fuzz_checks.h"
#include "pack/json_image.h"
#include "rrfile/container.h"
#include "samples.h"
#include "system_texts.h"
#include "tool_runner.h"

namespace {

using fixture::RrSpec;
using fixture::ScratchDir;
using nlohmann::json;

using fixture::jsonDumpOf;
using fixture::packed;
using fixture::PackRun;
using fixture::packWithTool;
using fixture::savedForm;

// Compares two routes to the same bytes: savedForm works on the file itself, while packed starts
// from the JSON that jsonDumpOf makes of it. An input for which savedForm gives no value is
// skipped, so a file that does not load is no failure here.
TEST(RrPack, TheJsonOfEveryFileThatLoadsPacksToItsSavedForm) {
  std::vector<std::vector<std::byte>> inputs = fixture::loadSaveSeeds();
  // A directory iterator promises no order, so the index shown by the trace for a file from this
  // folder can differ between machines. The generated inputs come after these and shift with the
  // number of files found.
  for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR)) {
    inputs.push_back(fixture::readBytes(entry.path()));
  }
  for (unsigned seed = 0; seed < 200; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  for (const bool eligible : {false, true}) inputs.push_back(fixture::writeRr(fixture::everyVarietySpec(eligible)));
  inputs.push_back(fixture::writeRr(fixture::sampleSpec()));
  inputs.push_back(fixture::writeRr(RrSpec{}));

  std::size_t loading = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const std::optional<std::vector<std::byte>> expected = savedForm(inputs[i]);
    if (!expected) continue;
    ++loading;
    std::string error;
    const std::vector<std::byte> bytes = packed(jsonDumpOf(inputs[i]), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(bytes, *expected);
  }
  // The specs above give 204 inputs (200 random, two of every variety, the sample and the empty
  // one). Asking for more than 200 keeps the test from passing when nearly everything was skipped.
  EXPECT_GT(loading, 200u);
  fixture::resetState(false);
}

// Gives a document in pieces of the sizes listed, in turn.
JsonSource inPieces(const std::string& document, std::vector<std::size_t> sizes, std::size_t& at) {
  // The document and at are held by reference, so both must outlive the source. The sizes are a
  // copy, and turn lives in the closure, which is why the lambda is mutable.
  return [&document, sizes, &at, turn = std::size_t{0}](std::span<char> buffer) mutable {
    // The least of the listed size, the room in the buffer and what is left of the document. With
    // sizes 1, 7, 4096 and 70000 a long document comes as 1 byte, then 7, then 4096, then at most
    // 70000, then 1 again. At the end the last term is 0, so the call returns 0. The list must not
    // be empty, because its size is the divisor, and a listed 0 would look like the end of the
    // document.
    const std::size_t want = std::min({sizes[turn++ % sizes.size()], buffer.size(), document.size() - at});
    std::copy_n(document.data() + at, want, buffer.data());
    at += want;
    return want;
  };
}

TEST(RrPack, MoreFilesPackToTheirSavedFormHoweverTheDocumentArrives) {
  std::vector<std::vector<std::byte>> inputs;
  // These seeds lie apart from the 0 to 199 used by the other tests, so they add new specs and do
  // not repeat old ones.
  for (unsigned seed = 1000; seed < 1300; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  inputs.push_back(fixture::writeRr(fixture::largeSpec(40, 2047)));  // a few MB: many input buffers
  std::size_t loading = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const std::optional<std::vector<std::byte>> expected = savedForm(inputs[i]);
    if (!expected) continue;
    ++loading;
    const std::string document = jsonDumpOf(inputs[i]);
    std::string error;
    EXPECT_EQ(packed(document, error), *expected);
    EXPECT_EQ(error, "");
    // The same document a byte, then a few bytes, at a time.
    if (i % 50 == 0 || i + 1 == inputs.size()) {
      // Reached for the indices 0, 50, 100 and so on to 300, if that input loads. Index 300 is the
      // last of the 301 inputs, the large one, whose document is long enough to use the big pieces
      // many times over. The position starts from 0 for each document.
      std::size_t at = 0;
      const JsonImage image = rrImageFromJson(inPieces(document, {1, 7, 4096, 70000}, at));
      EXPECT_EQ(image.error, "");
      // The image from rrImageFromJson is the encoded document before any load and save, so it
      // goes through savedForm before it is compared. An image that does not load gives an empty
      // optional and fails here too.
      EXPECT_EQ(savedForm(image.bytes), expected);
    }
  }
  // At least 251 of the 301 inputs must have been compared, not skipped.
  EXPECT_GT(loading, 250u);
  fixture::resetState(false);
}

// Every object's keys in the reverse order: the parts of the file come in
// another order than the file's, and each record's fields too.
TEST(RrPack, KeysInAnyOrderPackToTheSameBytes) {
  // The default RrSpec brings in a document with little in its lists, beside the two fuller ones.
  for (const auto& spec : {fixture::sampleSpec(), fixture::everyVarietySpec(true), RrSpec{}}) {
    const std::vector<std::byte> bytes = fixture::writeRr(spec);
    const std::optional<std::vector<std::byte>> expected = savedForm(bytes);
    ASSERT_TRUE(expected);
    const std::string document = jsonDumpOf(bytes);
    std::string reversed;
    {
      // ordered_json keeps the keys as rrdump wrote them. Plain json would sort them by name, and
      // the text written below would then be the reverse of the alphabet, not of the dump.
      const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(document);
      // A std::function, because the lambda calls itself by name for nested values. The text is
      // put together by hand so that the order of the keys is decided here.
      std::function<std::string(const nlohmann::ordered_json&)> write = [&](const nlohmann::ordered_json& v) {
        // Arrays keep their order: the position of an item is part of its meaning, and only the
        // keys of objects may move.
        if (v.is_array()) {
          std::string text = "[";
          // The text is longer than its opening bracket only after the first item, so that item
          // gets no comma before it.
          for (const auto& item : v) text += (text.size() > 1 ? "," : "") + write(item);
          return text + "]";
        }
        if (!v.is_object()) return v.dump();
        // The pointers lead into the parsed document, which outlives the writing, so nested values
        // are not copied at each level.
        std::vector<std::pair<std::string, const nlohmann::ordered_json*>> items;
        for (const auto& [key, item] : v.items()) items.emplace_back(key, &item);
        std::string text = "{";
        // For example {"a":1,"b":[2,3]} comes out as {"b":[2,3],"a":1}.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
          // The key goes through dump as a JSON string of its own, which gives it its quotes and
          // any escapes it needs.
          text += (text.size() > 1 ? "," : "") + nlohmann::ordered_json(it->first).dump() + ":" + write(*it->second);
        }
        return text + "}";
      };
      reversed = write(ordered);
    }
    // Without these two checks a writer that reversed nothing would let the test pass. The trailer
    // is the last top-level key of the dump, so it must now be the first; rfind with position 0
    // looks only at the start of the text.
    ASSERT_NE(reversed, document);
    ASSERT_EQ(reversed.rfind("{\"trailer\":", 0), 0u);
    std::string error;
    EXPECT_EQ(packed(reversed, error), *expected);
    EXPECT_EQ(error, "");
  }
  fixture::resetState(false);
}

TEST(RrPack, TextThatIsNotAJsonDocumentIsRefusedWithWhereItStops) {
  const std::vector<std::byte> sample = fixture::writeRr(fixture::sampleSpec());
  const std::string good = jsonDumpOf(sample);
  fixture::resetState(false);
  // The offset of the opening quote, so the name's first character is at name + 1. The expected
  // positions below are counted from here.
  const std::size_t name = good.find("\"Tank car\"");
  // The offset of the comma before the key. A text cut here ends after a complete member with its
  // object still open, so the error lies at the very end of the text.
  const std::size_t header = good.find(",\"header\"");
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(header, std::string::npos);
  struct Case {
    std::string label;
    std::string text;
    std::string error;
  };
  // Where an error is placed depends on its kind. Bad UTF-8 is reported just past the closing
  // quote: two bytes of the name are replaced by two others, its 8 bytes fill name + 1 to name +
  // 8, the quote is at name + 9, and the error is at name + 10. A control character or a bad
  // escape is reported at its own place. In the nested case 8 bytes come before the brackets, so
  // byte 1008 is the 1001st bracket; that text is well formed, and its message does not call it
  // invalid JSON.
  const Case cases[] = {
      {"empty", "", "not valid JSON: at byte 0: The document is empty."},
      {"cut short", good.substr(0, header),
       "not valid JSON: at byte " + std::to_string(header) + ": Missing a comma or '}' after an object member."},
      {"a zero byte after the document", good + std::string(1, '\0'),
       "not valid JSON: at byte " + std::to_string(good.size()) +
           ": The document root must not be followed by other values."},
      {"more after the document", good + "{}",
       "not valid JSON: at byte " + std::to_string(good.size()) +
           ": The document root must not be followed by other values."},
      {"a name that is not UTF-8", good.substr(0, name + 1) + "\xC3(" + good.substr(name + 3),
       "not valid JSON: at byte " + std::to_string(name + 10) + ": Invalid encoding in string."},
      {"a key that is not UTF-8", "{\"\xFF\":1}", "not valid JSON: at byte 4: Invalid encoding in string."},
      {"a control character in a string", good.substr(0, name + 5) + "\t" + good.substr(name + 5),
       "not valid JSON: at byte " + std::to_string(name + 5) +
           ": a control character (U+0009) must be escaped in a JSON string"},
      {"a zero byte in a string", good.substr(0, name + 1) + std::string(1, '\0') + good.substr(name + 1),
       "not valid JSON: at byte " + std::to_string(name + 1) +
           ": a control character (U+0000) must be escaped in a JSON string"},
      {"an escape that is none", good.substr(0, name + 1) + "\\q" + good.substr(name + 1),
       "not valid JSON: at byte " + std::to_string(name + 1) + ": Invalid escape character in string."},
      {"nested beyond reading", "{\"file\":" + std::string(1001, '[') + std::string(1001, ']') + "}",
       "at byte 1008: values are nested more than 1000 deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const JsonImage image = rrImageFromJson(c.text);
    EXPECT_EQ(image.error, c.error);
    // Text that cannot be read on gives exactly one fault, the same message as in error, and no
    // bytes at all.
    EXPECT_EQ(image.faults, std::vector<std::string>{c.error});
    EXPECT_EQ(image.faultCount, 1u);
    EXPECT_TRUE(image.bytes.empty());
  }
  // A byte order mark before the document is not part of it.
  std::string error;
  EXPECT_EQ(packed("\xEF\xBB\xBF" + good, error), savedForm(sample));
  EXPECT_EQ(error, "");
  fixture::resetState(false);
}

// The sample's JSON with one change, and what rrpack says of it.
struct BadDocument {
  std::string label;
  // Applied to a fresh copy of the parsed sample, so no case sees the change of another.
  std::function<void(json&)> change;
  // What follows "rrpack: IN.json: " on standard error. Empty marks the case whose text is cut
  // until it is no longer JSON.
  std::string message;
};

TEST(RrPack, AnUnsoundDocumentIsRefusedNamingThePlaceAndLeavesOutAlone) {
  const std::vector<std::byte> sample = fixture::writeRr(fixture::sampleSpec());
  const json good = json::parse(jsonDumpOf(sample));
  fixture::resetState(false);
  // The changes below reach trains[2].cars[1], and one message counts 4 trains. On a smaller
  // sample, json's operator[] would fill a list with nulls up to the index asked for, and the
  // cases would test something else.
  ASSERT_EQ(good["trains"].size(), 4u);
  ASSERT_GE(good["trains"][2]["cars"].size(), 2u);

  // Each case must hold a single fault, since the whole of standard error is compared. Limits are
  // tried one step beyond: 256 bytes where 255 fit, 2048 cars where 2047 fit. Strings with a zero
  // byte are built with their length, as a plain literal would end at it. The fields a record may
  // have depend on its content: storedWord1 is accepted on trains[0] but unknown on trains[1],
  // which has no cars.
  const BadDocument cases[] = {
      {"a byte field of 300", [](json& j) { j["trains"][2]["cars"][1]["kind"] = 300; },
       ".trains[2].cars[1].kind: 300 does not fit a byte"},
      {"a word of 70000", [](json& j) { j["trains"][0]["cars"][0]["keptWord1"] = 70000; },
       ".trains[0].cars[0].keptWord1: 70000 does not fit a word"},
      {"a negative word", [](json& j) { j["globals"]["word3"] = -1; }, ".globals.word3: -1 does not fit a word"},
      {"a signed word out of range", [](json& j) { j["firstFigures"][0]["bounds"][2] = 40000; },
       ".firstFigures[0].bounds[2]: 40000 does not fit a signed word"},
      {"a fraction", [](json& j) { j["trains"][0]["storedWord1"] = 1.5; },
       ".trains[0].storedWord1: 1.5 is not a whole number"},
      {"a string for a number", [](json& j) { j["pieces"][0]["kind"] = "1"; },
       ".pieces[0].kind: \"1\" is not a whole number"},
      {"a name of 256 bytes", [](json& j) { j["trains"][0]["cars"][0]["name"] = std::string(256, 'n'); },
       ".trains[0].cars[0].name: 256 bytes do not fit a counted string (at most 255)"},
      {"a character above U+00FF", [](json& j) { j["trains"][0]["cars"][0]["name"] = "\xc4\x80"; },
       ".trains[0].cars[0].name: a character above U+00FF is not a byte"},
      {"a zero character", [](json& j) { j["trains"][0]["cars"][0]["name"] = std::string("a\0b", 3); },
       ".trains[0].cars[0].name: a counted string cannot hold U+0000"},
      {"a missing field", [](json& j) { j["trains"][0]["cars"][0].erase("idWord2"); },
       ".trains[0].cars[0]: \"idWord2\" is missing"},
      {"an unknown field", [](json& j) { j["pieces"][0]["colour"] = 1; },
       ".pieces[0]: \"colour\" is not a field of a piece"},
      {"a flag that is not the bit", [](json& j) { j["pieces"][0]["flag"] = 1; }, ".pieces[0].flag: 1 is not 0 or 4"},
      {"a count that disagrees", [](json& j) { j["header"]["directory"][3]["count"] = 7; },
       ".header.directory[3].count: 7 does not match the 4 trains listed"},
      {"a point count that disagrees", [](json& j) {
         for (auto& f : j["firstFigures"]) {
           if (f["kind"] == 2) {
             f["pointCount"] = 1;
             break;
           }
         }
       }, ".firstFigures[0].pointCount: 1 does not match the 3 points listed"},
      {"globals without pieces", [](json& j) {
         j["pieces"] = json::array();
         // The directory count is brought down with the list; otherwise its disagreement would be
         // a second fault beside the one about globals.
         j["header"]["directory"][1]["count"] = 0;
       }, ".globals: null is needed: no pieces, no block"},
      {"too many cars for one train", [](json& j) {
         auto& cars = j["trains"][0]["cars"];
         while (cars.size() < 2048) cars.push_back(cars[0]);
       }, ".trains[0].cars: 2048 cars do not fit one list (at most 2047, within 64 KB)"},
      {"a point that is not a pair", [](json& j) { j["pieces"][0]["pointA"] = json::array({1}); },
       ".pieces[0].pointA: an [x, y] point is needed"},
      {"another magic", [](json& j) { j["header"]["magic"] = std::string("KRLW\0", 5); },
       ".header.magic: the magic is \"KRLV\\u0000\""},
      {"stored values on a train without cars", [](json& j) { j["trains"][1]["storedWord1"] = 0; },
       ".trains[1]: \"storedWord1\" is not a field of a train"},
      {"a trailer of ten words", [](json& j) { j["trailer"].erase(0); }, ".trailer: a list of 11 words is needed"},
      {"not JSON", [](json& j) { j = "cut"; }, ""},
  };
  ScratchDir dir;
  const auto out = dir / "OUT.RR";
  // Bytes that are plainly no RR file, so any write to OUT shows.
  const std::vector<std::byte> before{std::byte{1}, std::byte{2}, std::byte{3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    json doc = good;
    c.change(doc);
    std::string text = doc.dump();
    // The case's own change is dropped here and the unchanged sample is cut to its first 100
    // bytes.
    if (c.message.empty()) text = good.dump().substr(0, 100);  // cut short: no longer JSON
    fixture::writeText(dir / "IN.json", text);
    fixture::writeBytes(out, before);
    const auto run = fixture::runTool(RRPACK_PATH, {"IN.json", "OUT.RR"}, dir.path());
    if (c.message.empty()) {
      // Only the start is compared, because the rest of the message depends on where the cut falls
      // in the sample.
      EXPECT_EQ(run.err.rfind("rrpack: IN.json: not valid JSON: ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, "rrpack: IN.json: " + c.message + "\n");
    }
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(fixture::readBytes(out), before);
    // Just IN.json and OUT.RR may remain: a refused run leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
  }
}

TEST(RrPack, TheBuiltToolPacksFromAFileOrStandardInputAndCreatesNothingOnFailure) {
  ScratchDir dir;
  const std::vector<std::byte> sample = fixture::writeRr(fixture::sampleSpec());
  fixture::writeBytes(dir / "SAMPLE.RR", sample);
  // The dump comes from the built rrdump here, so both programs are tried end to end, while the
  // expected bytes are still made in this process by savedForm.
  const auto dump = fixture::runTool(RRDUMP_PATH, {"--json", "SAMPLE.RR"}, dir.path());
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  fixture::writeText(dir / "s.json", dump.out);
  const std::optional<std::vector<std::byte>> expected = savedForm(sample);
  fixture::resetState(false);
  ASSERT_TRUE(expected);

  const auto fromFile = fixture::runTool(RRPACK_PATH, {"s.json", "A.RR"}, dir.path());
  EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
  // Success is silent on both streams; joining them checks the two at once.
  EXPECT_EQ(fromFile.out + fromFile.err, "");
  EXPECT_EQ(fixture::readBytes(dir / "A.RR"), *expected);

#ifndef _WIN32  // the runner gives a program no standard input but an empty one there
  // The shell makes the redirection, and "-" in place of the input name tells rrpack to read
  // standard input.
  const auto fromInput = fixture::runTool("/bin/sh", {"-c", std::string(RRPACK_PATH) + " - B.RR < s.json"}, dir.path());
  EXPECT_EQ(fromInput.exitCode, 0) << fromInput.err;
  EXPECT_EQ(fixture::readBytes(dir / "B.RR"), *expected);
#endif

  // A missing input, and a document beyond the program's capacity for
  // arrays in all: a message, exit 1, and no OUT.
  const auto missing = fixture::runTool(RRPACK_PATH, {"none.json", "C.RR"}, dir.path());
  EXPECT_EQ(missing.err, "rrpack: none.json: " + fixture::kNoSuchFile + "\n");
  EXPECT_EQ(missing.exitCode, 1);
  json many = json::parse(dump.out);
  // Copied out before the list is emptied, which would destroy it.
  json train = many["trains"][0];
  many["trains"] = json::array();
  for (int i = 0; i < 4092; ++i) many["trains"].push_back(train);
  // The count follows the new length, and 4092 trains are within the 8191 that one list may hold.
  // The document itself is therefore sound, and the refusal comes only from the capacity.
  many["header"]["directory"][3]["count"] = 4092;
  fixture::writeText(dir / "many.json", many.dump());
  const auto beyond = fixture::runTool(RRPACK_PATH, {"many.json", "C.RR"}, dir.path());
  // Two lines are expected: the program's own message about the array, then rrpack's line that
  // points back to it.
  EXPECT_EQ(beyond.err,
            "rrpack: many.json: UNABLE TO REALLOC 4095 items of size 16\n"
            "rrpack: many.json: the file it describes goes beyond a capacity of the program (above)\n");
  EXPECT_EQ(beyond.exitCode, 1);
  // Neither the missing input nor the document beyond capacity may have created the output both
  // runs were given.
  EXPECT_FALSE(std::filesystem::exists(dir / "C.RR"));

  // With the output name left out the command line itself is wrong, which is told apart from a
  // failed pack by exit code 2 in place of 1.
  const auto usage = fixture::runTool(RRPACK_PATH, {"s.json"}, dir.path());
  EXPECT_EQ(usage.exitCode, 2);
}

// The document without the counts that its lists give: every directory count
// and every pointCount beside a list of points.
json withoutCounts(json document) {
  for (json& entry : document["header"]["directory"]) entry.erase("count");
  for (const char* list : {"firstFigures", "secondFigures"}) {
    for (json& figure : document[list]) {
      // A figure without a list of points keeps its pointCount, because nothing else in the
      // document would give it.
      if (figure.contains("points")) figure.erase("pointCount");
    }
  }
  return document;
}

TEST(RrPack, CountsLeftOutAreTheirListsLengths) {
  std::vector<std::vector<std::byte>> inputs = fixture::loadSaveSeeds();
  for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR)) {
    inputs.push_back(fixture::readBytes(entry.path()));
  }
  for (unsigned seed = 0; seed < 200; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  inputs.push_back(fixture::writeRr(fixture::everyVarietySpec(true)));
  inputs.push_back(fixture::writeRr(RrSpec{}));
  std::size_t loading = 0;
  std::size_t negative = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    const std::optional<std::vector<std::byte>> expected = savedForm(inputs[i]);
    if (!expected) continue;
    ++loading;
    const json document = json::parse(jsonDumpOf(inputs[i]));
    // Counted only for inputs that load, so the check after the loop speaks of documents that were
    // really packed.
    for (const json& entry : document["header"]["directory"]) negative += entry["count"] < 0 ? 1 : 0;
    std::string error;
    // The parameter is taken by value, so the parsed document stays whole while its copy loses the
    // counts.
    EXPECT_EQ(packed(withoutCounts(document).dump(), error), *expected);
    EXPECT_EQ(error, "");
  }
  EXPECT_GT(loading, 200u);
  EXPECT_GT(negative, 0u);  // the inputs hold counts below 0, which an empty list gives back
  fixture::resetState(false);
}

TEST(RrPack, EveryFaultOfADocumentIsToldInOneRunInDocumentOrder) {
  const std::vector<std::byte> sample = fixture::writeRr(fixture::sampleSpec());
  const std::string raw = jsonDumpOf(sample);  // keys in rrdump's order
  // Parsing sorts the keys by name, so texts dumped from this value list header before pieces
  // before trains. Only raw keeps the order of rrdump.
  const json good = json::parse(raw);
  fixture::resetState(false);
  const std::vector<std::byte> before{std::byte{1}, std::byte{2}, std::byte{3}};
  ScratchDir dir;

  struct Case {
    std::string label;
    // A function, so each text is built when its case runs; the large ones are not all held at
    // once.
    std::function<std::string()> document;
    std::string err;
  };
  // Cutting the last byte removes the closing brace, so that a second trailer can be added inside
  // the top object. Its empty list would be refused as a trailer of its own, yet only the repeated
  // key is to be told.
  const std::string dumped = good.dump();
  const auto changed = [&good](const std::function<void(json&)>& change) {
    json doc = good;
    change(doc);
    return doc.dump();
  };
  const Case cases[] = {
      {"a key given twice",
       [&] {
         std::string text = raw;
         // Edited as text, since a parsed json object cannot hold a key twice. The search needs
         // kind directly before idByte1, which holds in raw but not in the sorted dump. The added
         // 250 fits a byte, so the repetition is the only fault.
         return text.insert(text.find("\"kind\":6,\"idByte1\":6,"), "\"kind\":250,");
       },
       "rrpack: IN.json: .trains[2].cars[1]: \"kind\" is given twice\n"},
      {"a top-level key given twice", [&] { return dumped.substr(0, dumped.size() - 1) + ",\"trailer\":[]}"; },
       "rrpack: IN.json: .: \"trailer\" is given twice\n"},
      {"three faults in three records",
       [&] {
         // Changed in the order trains, pieces, header, while the messages are expected as header,
         // pieces, trains: the order follows the document, not the edits.
         return changed([](json& j) {
           j["trains"][2]["cars"][1]["kind"] = 300;
           j["pieces"][0]["colour"] = 1;
           j["header"]["directory"][3]["count"] = 7;
         });
       },
       "rrpack: IN.json: .header.directory[3].count: 7 does not match the 4 trains listed\n"
       "rrpack: IN.json: .pieces[0]: \"colour\" is not a field of a piece\n"
       "rrpack: IN.json: .trains[2].cars[1].kind: 300 does not fit a byte\n"
       "rrpack: IN.json: 3 faults found\n"},
      {"a new car with five fields left out",
       [&] {
         return changed([](json& j) {
           json car = j["trains"][0]["cars"][0];
           // The list follows the order in which the missing fields are expected to be told, which
           // is not alphabetical: keptWord2 comes before idWord1. The bad idByte1 is told first,
           // and 1 + 5 gives the 6 faults.
           for (const char* field : {"idByte2", "keptWord2", "idWord1", "keptWord3", "name"}) car.erase(field);
           car["idByte1"] = -4;
           // The train has 4 cars already, so the new one is cars[4].
           j["trains"][0]["cars"].push_back(car);
         });
       },
       "rrpack: IN.json: .trains[0].cars[4].idByte1: -4 does not fit a byte\n"
       "rrpack: IN.json: .trains[0].cars[4]: \"idByte2\" is missing\n"
       "rrpack: IN.json: .trains[0].cars[4]: \"keptWord2\" is missing\n"
       "rrpack: IN.json: .trains[0].cars[4]: \"idWord1\" is missing\n"
       "rrpack: IN.json: .trains[0].cars[4]: \"keptWord3\" is missing\n"
       "rrpack: IN.json: .trains[0].cars[4]: \"name\" is missing\n"
       "rrpack: IN.json: 6 faults found\n"},
      {"more faults than are shown",
       [&] {
         return changed([](json& j) {
           json& cars = j["trains"][0]["cars"];
           const json car = cars[0];
           // The 4 cars and these 21 make 25, each with one fault, as 256 is one more than a byte
           // holds. The first 20 are shown, and the closing line still gives the full 25.
           for (int i = 0; i < 21; ++i) cars.push_back(car);
           for (json& c : cars) c["kind"] = 256;
         });
       },
       [] {
         std::string err;
         for (int i = 0; i < 20; ++i) {
           err += "rrpack: IN.json: .trains[0].cars[" + std::to_string(i) + "].kind: 256 does not fit a byte\n";
         }
         return err + "rrpack: IN.json: 25 faults found; the first 20 are shown\n";
       }()},
      {"every count left out but one that is wrong",
       [&] {
         json doc = withoutCounts(good);
         // Put back after all counts were removed: a count that is given is checked against its
         // list even when the others are absent.
         doc["firstFigures"][3]["pointCount"] = 4;
         return doc.dump();
       },
       "rrpack: IN.json: .firstFigures[3].pointCount: 4 does not match the 3 points listed\n"},
      {"a count left out beside a list that cannot hold its records",
       [&] {
         json doc = withoutCounts(good);
         // Filled up to 8192 trains, one more than fits. With no count in the directory to
         // disagree, the fault must be found from the list alone.
         json& trains = doc["trains"];
         while (trains.size() < 8192) trains.push_back(json{{"cars", json::array()}});
         return doc.dump();
       },
       "rrpack: IN.json: .trains: 8192 trains do not fit one list (at most 8191, within 64 KB)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PackRun packed = packWithTool(dir, c.document());
    EXPECT_EQ(packed.run.err, c.err);
    EXPECT_EQ(packed.run.out, "");
    EXPECT_EQ(packed.run.exitCode, 1);
    // The helper is not handed these bytes, so they have to match what it leaves in OUT when a
    // pack is refused.
    EXPECT_EQ(packed.out, before);
  }

  // Left out, every count is made from its list: the same file as with them.
  const PackRun whole = packWithTool(dir, withoutCounts(good).dump());
  EXPECT_EQ(whole.run.out + whole.run.err, "");
  EXPECT_EQ(whole.run.exitCode, 0);
  EXPECT_EQ(whole.out, savedForm(sample));
  fixture::resetState(false);
}

}  // namespace
