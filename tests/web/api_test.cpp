// The calls the browser page makes (src/web/api.h), as the page makes them:
// bytes in, results out, one file at a time.
#include "web/api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "rr_writer.h"
#include "samples.h"
#include "state_test.h"

namespace {

using fixture::CarSpec;
using fixture::RrSpec;
using fixture::TrainSpec;

// The length comes from rrweb_result_size(), so a result with zero bytes in it is copied whole.
// The copy lets a test keep one result while later calls replace it.
std::string resultText() { return {reinterpret_cast<const char*>(rrweb_result()), rrweb_result_size()}; }

// Takes the same result as resultText(), as bytes, so that it compares directly with what
// fixture::writeRr returns.
std::vector<std::byte> resultBytes() {
  const auto* at = reinterpret_cast<const std::byte*>(rrweb_result());
  return {at, at + rrweb_result_size()};
}

void give(std::string_view bytes) {
  unsigned char* room = rrweb_input(bytes.size());
  // A fatal assertion needs a function that returns void, and a failure leaves this function
  // alone: the calling test goes on.
  ASSERT_NE(room, nullptr);
  // Room is asked for even when there are no bytes, which is how a test hands over an empty file.
  // The copy is skipped then, because data() of an empty view may be null and memcpy must not be
  // given a null pointer, even for zero bytes.
  if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
}

void give(const std::vector<std::byte>& bytes) {
  give(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::byte> saved() {
  // EXPECT, not ASSERT, as this function returns a value. After a failed save the bytes returned
  // are the failure's message, so the comparison that follows fails too.
  EXPECT_EQ(rrweb_save(), 0);
  return resultBytes();
}

// Two trains of cars that may all move, each with a name of its own.
RrSpec namedCars() {
  // Several tests compare saved() with writeRr(namedCars()) itself, without fixture::savedForm, so
  // this spec has to be one that a save gives back byte for byte.
  RrSpec spec;
  spec.measureOffsets = true;
  spec.version = 101;
  for (int t = 0; t < 2; ++t) {
    TrainSpec train;
    for (int c = 0; c < 3; ++c) {
      CarSpec car;
      car.kind = static_cast<std::uint8_t>(3 + c);
      car.idWord1 = static_cast<std::uint16_t>(100 * t + c);
      // The names run from "CAR 0-0" to "CAR 1-2", seven characters each. Tests work out a car's
      // first place from its name and replace exactly seven characters to rename one.
      car.name = "CAR " + std::to_string(t) + "-" + std::to_string(c);
      train.cars.push_back(car);
    }
    spec.trains.push_back(train);
  }
  return spec;
}

class WebApiTest : public fixture::StateTest {
 protected:
  void loadSpec(const RrSpec& spec) {
    give(fixture::writeRr(spec));
    ASSERT_EQ(rrweb_load("T.RR"), 0) << resultText();
  }
};

TEST_F(WebApiTest, TheRunNameIsTheFileNameUpperCased) {
  // Only the last part of the path changes case; the folder "games/" stays as given.
  EXPECT_EQ(rrweb_run_name("games/layout.rr"), 0);
  EXPECT_EQ(resultText(), "games/LAYOUT.RR");
}

TEST_F(WebApiTest, ADamagedFileGetsTheMessagesOfTheCommandLine) {
  std::vector<std::byte> truncated = fixture::writeRr(namedCars());
  // The cut falls inside the trailer, so the expected message names .trailer and the shortened
  // size as the byte where the data ends.
  truncated.resize(truncated.size() - 3);
  std::vector<std::byte> wrongMagic = fixture::writeRr(namedCars());
  wrongMagic[0] = std::byte{'k'};
  const std::pair<std::vector<std::byte>, std::string> cases[] = {
      {{}, "Error reading file T.RR\ncarshufl: T.RR: the data ends at byte 0, in .header\nCannot open input file T.RR\n"},
      {truncated, "Error reading file T.RR\ncarshufl: T.RR: the data ends at byte " +
                      std::to_string(truncated.size()) + ", in .trailer\nCannot open input file T.RR\n"},
      {wrongMagic, "Invalid RR file T.RR\nCannot open input file T.RR\n"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(message);
    // A good file is loaded before each damaged one, so that the checks below show the failed load
    // dropping it, not merely that nothing had been loaded yet.
    loadSpec(namedCars());
    give(bytes);
    EXPECT_EQ(rrweb_load("T.RR"), 1);
    EXPECT_EQ(resultText(), message);
    EXPECT_EQ(rrweb_loaded(), 0);
    EXPECT_EQ(rrweb_save(), 1);
    EXPECT_EQ(resultText(), "No file is loaded\n");
  }
}

TEST_F(WebApiTest, AFileSavesAsTheToolSavesIt) {
  const RrSpec spec = fixture::sampleSpec();
  loadSpec(spec);
  EXPECT_EQ(saved(), fixture::writeRr(fixture::savedForm(spec)));
}

TEST_F(WebApiTest, AShuffleTellsWhatCarshuflVerboseTellsAndIsRepeatable) {
  loadSpec(namedCars());
  ASSERT_EQ(rrweb_shuffle("7"), 0);
  // Copied before saved() runs, since the save puts its bytes in the same result.
  const std::string told = resultText();
  const std::vector<std::byte> once = saved();
  EXPECT_TRUE(told.starts_with("Randomizing T.RR\nseed 7\nswap train=")) << told;
  // Guards the comparison at the end: a shuffle that moved nothing would be repeatable as well.
  EXPECT_NE(once, fixture::writeRr(namedCars()));

  // Loading again goes back to the unshuffled cars; a second shuffle without it would start from
  // the order the first one left.
  loadSpec(namedCars());
  ASSERT_EQ(rrweb_shuffle("7"), 0);
  EXPECT_EQ(resultText(), told);
  EXPECT_EQ(saved(), once);
}

TEST_F(WebApiTest, AnExchangeNamesBothCarsAsTheyWereJustBeforeIt) {
  loadSpec(namedCars());
  ASSERT_EQ(rrweb_shuffle("7"), 0);
  // Replaying the exchanges on the names as told must come back to the
  // names the file holds now.
  std::map<std::string, std::string> names;
  for (int t = 0; t < 2; ++t) {
    for (int c = 0; c < 3; ++c) {
      // The keys are spelled as a swap line spells a place and the values keep their quotes, for
      // example train=0 index=1 gives "CAR 0-1", so pieces cut from a line compare without further
      // parsing.
      names["train=" + std::to_string(t) + " index=" + std::to_string(c)] =
          "\"CAR " + std::to_string(t) + "-" + std::to_string(c) + "\"";
    }
  }
  std::istringstream lines(resultText());
  int exchanges = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("swap ")) continue;
    ++exchanges;
    const std::size_t with = line.find(" with ");
    ASSERT_NE(with, std::string::npos) << line;
    // From a line such as: swap train=0 index=1 "CAR 0-1" with train=1 index=2 "CAR 1-2", the 5
    // skips "swap " and the 6 below skips " with ". Each half is then cut at the space before its
    // quote into a place and a quoted name.
    const std::string first = line.substr(5, with - 5);
    const std::string second = line.substr(with + 6);
    const std::string firstPlace = first.substr(0, first.find(" \""));
    const std::string secondPlace = second.substr(0, second.find(" \""));
    EXPECT_EQ(first.substr(firstPlace.size() + 1), names[firstPlace]) << line;
    EXPECT_EQ(second.substr(secondPlace.size() + 1), names[secondPlace]) << line;
    // Comes after both checks, because a line tells the names as they stood before its own
    // exchange. Later lines are checked against the exchanged names.
    std::swap(names[firstPlace], names[secondPlace]);
  }
  // Without a least count, a text with no swap lines would pass the loop unchecked.
  EXPECT_GE(exchanges, 2);
  for (const auto& [place, name] : names) {
    // In "train=1 index=2" the train's digit is at 6 and the index starts at 14, which gives
    // .trains[1].cars[2]. The fixed positions hold for a train number of one digit.
    const std::string path = ".trains[" + place.substr(6, 1) + "].cars[" + place.substr(14) + "]";
    ASSERT_EQ(rrweb_record(path.c_str()), 0) << path;
    EXPECT_NE(resultText().find("\"name\":" + name), std::string::npos) << path << " " << resultText();
  }
}

TEST_F(WebApiTest, ASeedIsCheckedAsTheCommandLineChecksIt) {
  loadSpec(namedCars());
  // One past the largest seed, a sign, a trailing letter and a leading space.
  for (const char* seed : {"65536", "-1", "7x", " 7"}) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(rrweb_shuffle(seed), 1);
    EXPECT_EQ(resultText(),
              "carshufl: invalid seed '" + std::string(seed) + "': it must be a decimal number from 0 to 65535\n");
  }
  // None of the refused seeds may have moved a car.
  EXPECT_EQ(saved(), fixture::writeRr(namedCars()));
}

TEST_F(WebApiTest, ARecordIsFoundByItsJqPath) {
  loadSpec(namedCars());
  ASSERT_EQ(rrweb_record(".trains[1].cars[2]"), 0);
  const std::string car = resultText();
  EXPECT_TRUE(car.starts_with("{") && car.ends_with("}")) << car;
  EXPECT_NE(car.find("\"CAR 1-2\""), std::string::npos) << car;
  // With two trains of three cars, .trains[2] and .cars[3] are each one past the end. Others are
  // wrong in form: a car without its train, an index that is no number, a path with no leading
  // dot.
  for (const char* path : {".trains[2]", ".trains[1].cars[3]", ".pieces[0]", ".cars[0]", ".trains[x]", "trains[1]x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(rrweb_record(path), 1);
    EXPECT_EQ(resultText(), "No record at " + std::string(path) + "\n");
  }
}

TEST_F(WebApiTest, EveryRecordAppliedAsItIsLeavesTheBytes) {
  const RrSpec spec = fixture::everyVarietySpec(true);
  loadSpec(spec);
  // The baseline is a save, not writeRr(spec), so the loop compares one save with another and
  // shows what applying a record changes.
  const std::vector<std::byte> before = saved();
  std::vector<std::string> paths = {".globals"};
  for (std::size_t t = 0; t < spec.trains.size(); ++t) {
    const std::string train = ".trains[" + std::to_string(t) + "]";
    paths.push_back(train);
    for (std::size_t c = 0; c < spec.trains[t].cars.size(); ++c)
      paths.push_back(train + ".cars[" + std::to_string(c) + "]");
  }
  for (std::size_t i = 0; i < spec.firstFigures.size(); ++i)
    paths.push_back(".firstFigures[" + std::to_string(i) + "]");
  for (std::size_t i = 0; i < spec.pieces.size(); ++i) paths.push_back(".pieces[" + std::to_string(i) + "]");
  for (std::size_t i = 0; i < spec.secondFigures.size(); ++i)
    paths.push_back(".secondFigures[" + std::to_string(i) + "]");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ASSERT_EQ(rrweb_record(path.c_str()), 0) << resultText();
    give(resultText());
    EXPECT_EQ(rrweb_apply(path.c_str()), 0) << resultText();
    // The file is not loaded again between paths, so a change made by one record would also show
    // in every later pass.
    EXPECT_EQ(saved(), before);
  }
}

TEST_F(WebApiTest, AnEditedRecordIsPackedAndLoaded) {
  loadSpec(namedCars());
  ASSERT_EQ(rrweb_record(".trains[0].cars[1]"), 0);
  std::string car = resultText();
  // If the name were not found, replace would throw on the position npos and the test would fail
  // here.
  car.replace(car.find("CAR 0-1"), 7, "RENAMED");
  give(car);
  ASSERT_EQ(rrweb_apply(".trains[0].cars[1]"), 0) << resultText();

  RrSpec renamed = namedCars();
  renamed.trains[0].cars[1].name = "RENAMED";
  EXPECT_EQ(saved(), fixture::writeRr(renamed));
}

TEST_F(WebApiTest, AFaultyRecordIsToldByItsPlaceAndChangesNothing) {
  loadSpec(namedCars());
  // Shuffling first makes the current state differ from the file as loaded, so a refused record
  // that fell back to that file would be noticed.
  ASSERT_EQ(rrweb_shuffle("3"), 0);
  const std::vector<std::byte> before = saved();
  ASSERT_EQ(rrweb_record(".trains[1].cars[0]"), 0);
  std::string car = resultText();
  const std::size_t kind = car.find("\"kind\":");
  ASSERT_NE(kind, std::string::npos) << car;
  // Replaces the key and its value up to the comma, which stays, so the text is still valid JSON.
  // The value 300 does not fit the eight bits that namedCars() gives a kind.
  car.replace(kind, car.find(',', kind) - kind, "\"kind\":300");
  give(car);
  EXPECT_EQ(rrweb_apply(".trains[1].cars[0]"), 1);
  EXPECT_TRUE(resultText().starts_with(".trains[1].cars[0].kind: ")) << resultText();
  EXPECT_EQ(saved(), before);

  // The object is not closed, so the fault is in the text itself and the message begins without a
  // record's path.
  give("{\"kind\":3");
  EXPECT_EQ(rrweb_apply(".trains[1].cars[0]"), 1);
  EXPECT_TRUE(resultText().starts_with("not valid JSON: ")) << resultText();
  EXPECT_EQ(saved(), before);
}

TEST_F(WebApiTest, TheJsonOfAFilePacksBackToItsBytes) {
  loadSpec(fixture::sampleSpec());
  ASSERT_EQ(rrweb_shuffle("11"), 0);
  // Kept before the dump, which replaces the result; the document is then handed back as input for
  // the pack.
  const std::vector<std::byte> shuffled = saved();
  ASSERT_EQ(rrweb_dump_json(), 0);
  give(resultText());
  ASSERT_EQ(rrweb_pack("T.json"), 0) << resultText();
  EXPECT_EQ(saved(), shuffled);
}

TEST_F(WebApiTest, NothingIsDoneWithoutAFile) {
  give(std::string_view{});
  // The loaded file outlives a single call, so a failed load of no bytes is used to reach the
  // state without a file, whatever ran before.
  ASSERT_EQ(rrweb_load("T.RR"), 1);
  for (int (*call)() : {rrweb_save, rrweb_dump_json, rrweb_dump_html, rrweb_dump_text}) {
    EXPECT_EQ(call(), 1);
    EXPECT_EQ(resultText(), "No file is loaded\n");
  }
  EXPECT_EQ(rrweb_shuffle("7"), 1);
  EXPECT_EQ(rrweb_record(".globals"), 1);
  EXPECT_EQ(resultText(), "No file is loaded\n");
}

}  // namespace
