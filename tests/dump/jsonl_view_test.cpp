// rrdump --jsonl on real files: one line per record of the JSON document,
// each the record at its path with the same members, in the same order.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "files.h"
#include "fuzz_checks.h"
#include "rr_writer.h"
#include "samples.h"
#include "tool_runner.h"

namespace {

using fixture::runTool;
using fixture::ScratchDir;
using Json = nlohmann::ordered_json;

// What each line must be, made from the JSON document: the path and the
// record there, its members in their order; a train without its "cars",
// whose cars follow it; the file's name and the trailer's words under their
// keys; no line for a globals block that is null.
std::vector<Json> linesOfDocument(const Json& document) {
  std::vector<Json> lines;
  const auto line = [&lines](const std::string& path, const Json& members) {
    Json record = Json::object();
    record["path"] = path;
    for (const auto& [key, value] : members.items()) record[key] = value;
    lines.push_back(record);
  };
  line(".file", {{"file", document["file"]}});
  line(".header", document["header"]);
  for (const char* list : {"firstFigures", "pieces", "globals", "secondFigures"}) {
    const Json& value = document[list];
    if (value.is_object()) line(std::string(".") + list, value);
    for (std::size_t i = 0; value.is_array() && i < value.size(); ++i) {
      line("." + std::string(list) + "[" + std::to_string(i) + "]", value[i]);
    }
  }
  const Json& trains = document["trains"];
  for (std::size_t t = 0; t < trains.size(); ++t) {
    const std::string path = ".trains[" + std::to_string(t) + "]";
    Json own = trains[t];
    own.erase("cars");
    line(path, own);
    const Json& cars = trains[t]["cars"];
    for (std::size_t c = 0; c < cars.size(); ++c) line(path + ".cars[" + std::to_string(c) + "]", cars[c]);
  }
  line(".trailer", {{"trailer", document["trailer"]}});
  return lines;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the last line does not end";
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(RrDumpJsonLines, EachLineIsARecordOfTheJsonDocumentAtItsPath) {
  std::vector<std::vector<std::byte>> inputs = fixture::loadSaveSeeds();
  for (unsigned seed = 0; seed < 12; ++seed) inputs.push_back(fixture::writeRr(fixture::randomSpec(seed)));
  for (const bool eligible : {false, true}) inputs.push_back(fixture::writeRr(fixture::everyVarietySpec(eligible)));
  inputs.push_back(fixture::writeRr(fixture::sampleSpec()));
  inputs.push_back(fixture::writeRr(fixture::realisticSpec()));
  inputs.push_back(fixture::writeRr(fixture::RrSpec{}));
  ScratchDir dir;
  std::size_t loading = 0;
  std::size_t withoutGlobals = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "input " << i);
    fixture::writeBytes(dir / "in.rr", inputs[i]);
    const auto json = runTool(RRDUMP_PATH, {"--json", "in.rr"}, dir.path());
    const auto lines = runTool(RRDUMP_PATH, {"--jsonl", "in.rr"}, dir.path());
    EXPECT_EQ(lines.exitCode, json.exitCode);
    EXPECT_EQ(lines.err, json.err);
    if (json.exitCode != 0) {
      EXPECT_EQ(lines.out, "");
      continue;
    }
    ++loading;
    const Json document = Json::parse(json.out);
    withoutGlobals += document["globals"].is_null() ? 1 : 0;
    const std::vector<Json> expected = linesOfDocument(document);
    const std::vector<std::string> given = linesOf(lines.out);
    ASSERT_EQ(given.size(), expected.size());
    for (std::size_t l = 0; l < given.size(); ++l) {
      // The path first, then the members, each in its order (an ordered
      // object compares its members in order).
      EXPECT_EQ(given[l].rfind("{\"path\":" + expected[l]["path"].dump() + ",", 0) == 0 ||
                    given[l] == "{\"path\":" + expected[l]["path"].dump() + "}",
                true)
          << given[l];
      EXPECT_EQ(Json::parse(given[l]), expected[l]) << given[l];
    }
  }
  EXPECT_GT(loading, 20u);
  EXPECT_GT(withoutGlobals, 0u);
}

TEST(RrDumpJsonLines, TheSampleStartsWithItsNameAndHeaderAndEndsWithItsTrailer) {
  ScratchDir dir;
  fixture::writeBytes(dir / "SAMPLE.RR", fixture::writeRr(fixture::sampleSpec()));
  const auto run = runTool(RRDUMP_PATH, {"--jsonl", "SAMPLE.RR"}, dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<std::string> lines = linesOf(run.out);
  ASSERT_EQ(lines.size(), 29u);
  EXPECT_EQ(lines[0], R"({"path":".file","file":"SAMPLE.RR"})");
  EXPECT_EQ(lines[1].rfind(R"({"path":".header","magic":"KRLV\u0000","reserved5":17,)", 0), 0u) << lines[1];
  EXPECT_EQ(lines[18], R"({"path":".trains[1]"})");
  EXPECT_EQ(lines[21],
            R"({"path":".trains[2].cars[1]","kind":6,"idByte1":6,"idByte2":0,"keptWord1":1006,"keptWord2":2006,)"
            R"("keptByte":6,"idByte3":6,"idWord1":3006,"idWord2":4006,"keptWord3":5006,"name":"Hopper 77"})");
  EXPECT_EQ(lines[28], R"({"path":".trailer","trailer":[1,2,3,4,5,6,7,8,9,10,65535]})");
  // One form at a time.
  const auto both = runTool(RRDUMP_PATH, {"--json", "--jsonl", "SAMPLE.RR"}, dir.path());
  EXPECT_EQ(both.err,
            "rrdump: options '--json' and '--jsonl' do not go together\nTry 'rrdump --help'.\n");
  EXPECT_EQ(both.exitCode, 2);
  // The lines keep every byte of a text as its code point, as the JSON does.
  const auto charset = runTool(RRDUMP_PATH, {"--jsonl", "--charset=cp437", "SAMPLE.RR"}, dir.path());
  EXPECT_EQ(charset.err,
            "rrdump: option '--charset' does not go with '--jsonl', which keeps each byte as its code point\n"
            "Try 'rrdump --help'.\n");
  EXPECT_EQ(charset.exitCode, 2);
  const auto compare = runTool(RRDUMP_PATH, {"--jsonl", "--compare", "SAMPLE.RR", "SAMPLE.RR"}, dir.path());
  EXPECT_EQ(compare.err,
            "rrdump: option '--compare' goes with '--html' or with neither form\nTry 'rrdump --help'.\n");
  EXPECT_EQ(compare.exitCode, 2);
}

}  // namespace
