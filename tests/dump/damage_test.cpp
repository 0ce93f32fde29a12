// A damaged file names where it is damaged: carshufl and rrdump, on files the
// fixture writer cut short or gave a count their data cannot hold, keep their
// messages and add one line on standard error with the byte and the jq path
// of the record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/causes.h"
#include "rrfile/container.h"
#include "tool_runner.h"

namespace {

using fixture::RrSpec;
using fixture::runTool;
using fixture::ScratchDir;

// Builds one table of broken files, each paired with the exact place text expected for it, and
// runs that table through two routes. The first starts the installed tools on a file in a scratch
// directory and compares exit code, both output streams and, for carshufl, the file afterwards.
// The second calls the loader in this process and checks the result object as well as the printed
// line. Expected offsets are computed from the fixture layout and record sizes, so a change to
// either the record format or the wording has to be matched in the table.
struct Damaged {
  std::string label;
  std::vector<std::byte> bytes;
  std::string place;  // the line after "PROGRAM: F.RR: "
};

// The size must be below the full length, since resize would otherwise pad the file with zero
// bytes instead of cutting it.
std::vector<std::byte> cutAt(const RrSpec& spec, std::size_t size) {
  auto bytes = fixture::writeRr(spec);
  bytes.resize(size);
  return bytes;
}

std::string at(std::size_t byte) { return std::to_string(byte); }

// Four trains of 20 cars named "car" (19 bytes each), so that every place
// is simple to work out.
RrSpec trainsOfCars() {
  RrSpec spec;
  spec.trains.resize(4);
  for (auto& train : spec.trains) train.cars.resize(20, fixture::CarSpec{.kind = 5, .name = "car"});
  return spec;
}
// A train's own values take 7 bytes and its cars 20 * 19, so trains start 387 bytes apart.
constexpr std::size_t kTrainBytes = 7 + 20 * 19;

// Each cut or count is chosen so that one particular check is the first to fail. The sections lie
// in the order firstFigures, pieces, secondFigures, trains, which are the indexes 0 to 3 of
// sectionAt.
std::vector<Damaged> damagedFiles() {
  std::vector<Damaged> files;
  files.push_back({"shorter than a header", cutAt(RrSpec{}, 10), "the data ends at byte 10, in .header"});

  const RrSpec trains = trainsOfCars();
  const std::size_t trainsAt = fixture::layoutOf(trains).sectionAt[3];
  // Far enough into the train that the bytes left could still hold its 20
  // cars at their least (16 bytes each).
  const std::size_t inCar = trainsAt + 3 * kTrainBytes + 7 + 17 * 19 + 5;
  files.push_back({"cut in a car", cutAt(trains, inCar), "the data ends at byte " + at(inCar) + ", in .trains[3].cars[17]"});
  // Here only 12 * 19 + 5 = 233 bytes are left, under the 320 that 20 cars need, so the count is
  // refused before a car is read and the path stops at the train.
  const std::size_t earlyInCar = trainsAt + 3 * kTrainBytes + 7 + 12 * 19 + 5;
  files.push_back({"cut where the train's cars cannot fit", cutAt(trains, earlyInCar),
                   "the count at byte " + at(trainsAt + 3 * kTrainBytes) + ", in .trains[3], is 20, more than the " +
                       at(12 * 19 + 5) + " bytes left can hold"});
  // Four bytes into the 7 of train 2's own values, before its cars, hence a path without a car.
  const std::size_t inTrain = trainsAt + 2 * kTrainBytes + 4;
  files.push_back(
      {"cut in a train's values", cutAt(trains, inTrain), "the data ends at byte " + at(inTrain) + ", in .trains[2]"});
  const std::size_t inTrailer = fixture::layoutOf(trains).trailerAt + 5;
  files.push_back({"cut in the trailer", cutAt(trains, inTrailer), "the data ends at byte " + at(inTrailer) + ", in .trailer"});

  RrSpec tooManyTrains = trains;
  tooManyTrains.counts[3] = 5000;
  // This size serves the next case too: both specs change only the value of a stored count, not
  // the length of the file.
  const std::size_t size = fixture::writeRr(tooManyTrains).size();
  files.push_back({"more trains than the data can hold", fixture::writeRr(tooManyTrains),
                   "the count at byte 26, in .header.directory[3], is 5000, more than the " + at(size - trainsAt) +
                       " bytes left can hold"});

  RrSpec tooManyCars = trains;
  // Only the stored number changes; the train still has its 20 cars, followed by the later trains
  // and the trailer. The bytes left are counted after the train's 7 bytes of values, hence the 7
  // taken off below.
  tooManyCars.trains[1].storedCount = 400;
  const std::size_t carsAt = trainsAt + kTrainBytes;
  files.push_back({"more cars than the data can hold", fixture::writeRr(tooManyCars),
                   "the count at byte " + at(carsAt) + ", in .trains[1], is 400, more than the " +
                       at(size - carsAt - 7) + " bytes left can hold"});

  RrSpec figures;
  figures.firstFigures = {fixture::FigureSpec{.kind = 0}, fixture::FigureSpec{.kind = 4, .text = "abc"},
                          fixture::FigureSpec{.kind = 2, .pointCount = 1000, .points = {{1, 2}, {3, 4}}}};
  figures.secondFigures = {fixture::FigureSpec{.kind = 7, .text1 = "one", .text2 = "two"}};
  // The 44 byte header, 18 bytes for the first figure, 33 for the second with its text, then 18
  // into the third: byte 113. The count itself takes 2 bytes, which the expected number of bytes
  // left leaves out.
  const std::size_t pointsAt = 44 + 18 + (18 + 11 + 4) + 18;
  const std::size_t figuresSize = fixture::writeRr(figures).size();
  files.push_back({"more points than the data can hold", fixture::writeRr(figures),
                   "the count at byte " + at(pointsAt) + ", in .firstFigures[2], is 1000, more than the " +
                       at(figuresSize - pointsAt - 2) + " bytes left can hold"});
  // With the count matching its two points again, firstFigures loads whole and the cut in the
  // later section is what gets reported.
  figures.firstFigures[2].pointCount.reset();
  const std::size_t inText = fixture::layoutOf(figures).sectionAt[2] + 18 + 8 + 3;
  files.push_back({"cut in a text", cutAt(figures, inText), "the data ends at byte " + at(inText) + ", in .secondFigures[0]"});

  RrSpec pieces;
  pieces.pieces = {fixture::PieceSpec{.kind = 1}};
  const std::size_t piecesAt = fixture::layoutOf(pieces).sectionAt[1];
  // The piece takes 51 bytes with its extension, so byte 30 is inside it, while 51 + 10 in the
  // next case falls in the globals block that follows.
  files.push_back({"cut in a piece's extension", cutAt(pieces, piecesAt + 30),
                   "the data ends at byte " + at(piecesAt + 30) + ", in .pieces[0]"});
  files.push_back({"cut in the globals block", cutAt(pieces, piecesAt + 51 + 10),
                   "the data ends at byte " + at(piecesAt + 51 + 10) + ", in .globals"});
  return files;
}

TEST(DamagedFiles, CarshuflAndRrdumpKeepTheirMessagesAndNameThePlace) {
  for (const Damaged& file : damagedFiles()) {
    SCOPED_TRACE(file.label);
    ScratchDir dir;
    fixture::writeBytes(dir / "F.RR", file.bytes);
    // The name is given in lower case, but the file on disk and the expected messages have it in
    // upper case.
    const auto shuffled = runTool(CARSHUFL_PATH, {"f.rr"}, dir.path());
    EXPECT_EQ(shuffled.exitCode, 1);
    EXPECT_EQ(shuffled.out, "Error reading file F.RR\nCannot open input file F.RR\n");
    EXPECT_EQ(shuffled.err, "carshufl: F.RR: " + file.place + "\n");
    // A failed load must leave the input as it was.
    EXPECT_EQ(fixture::readBytes(dir / "F.RR"), file.bytes);
    for (const char* form : {"", "--json", "--svg", "--html"}) {
      std::vector<std::string> args{"F.RR"};
      // The empty form stands for the text view and adds no argument, as an empty string would
      // reach the tool as one.
      if (*form != '\0') args.insert(args.begin(), form);
      const auto dumped = runTool(RRDUMP_PATH, args, dir.path());
      EXPECT_EQ(dumped.exitCode, 1) << form;
      // No part of a view may be written before the damage is found.
      EXPECT_EQ(dumped.out, "") << form;
      EXPECT_EQ(dumped.err, "rrdump: F.RR: Error reading file F.RR\nrrdump: F.RR: " + file.place + "\n") << form;
    }
  }
}

// The line comes from the load's result, through the code every tool prints
// it with; a file that is invalid, not damaged, has none.
TEST(DamagedFiles, TheLoadSaysWhereAndAnInvalidFileHasNoPlace) {
  for (const Damaged& file : damagedFiles()) {
    SCOPED_TRACE(file.label);
    fixture::resetState();
    // Declared outside the lambda so that the result outlives the capture.
    LoadResult loaded;
    const auto printed = fixture::captureOutput([&] {
      loaded = loadRrImage(file.bytes, "IN.json", CarStorage::inPlace);
      reportDamage("rrpack", "IN.json", loaded);
    });
    EXPECT_FALSE(loaded.loaded);
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(loaded.damage.has_value());
    EXPECT_EQ(loaded.damage->describe(), file.place);
    EXPECT_EQ(printed.out, "Error reading file IN.json\n");
    EXPECT_EQ(printed.err, "rrpack: IN.json: " + file.place + "\n");
  }
  auto wrongMagic = fixture::writeRr(RrSpec{});
  // The file keeps its full length and only its first byte is wrong, so the load fails without a
  // place to name.
  wrongMagic[0] = std::byte{'X'};
  fixture::resetState();
  LoadResult loaded;
  const auto printed = fixture::captureOutput([&] {
    loaded = loadRrImage(wrongMagic, "W.RR", CarStorage::inPlace);
    reportDamage("rrpack", "W.RR", loaded);
  });
  EXPECT_FALSE(loaded.loaded);
  EXPECT_FALSE(loaded.damage.has_value());
  EXPECT_EQ(printed.err, "");
}

}  // namespace
