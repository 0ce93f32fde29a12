/*
 * Checks loading and saving of whole RR images, from header refusals to replacing a file on disk.
 * Most tests build bytes from a spec, load them into the shared program state, then compare the
 * printed message or the saved bytes with those of an expected spec. The flag passed to load is
 * true where no message is expected and false where an error is. Because loads fill shared state,
 * a test that loads repeatedly resets it wherever leftovers could affect the outcome.
 */
#include "rrfile/container.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "rrfile/lists.h"
#include "rr_writer.h"
#include "samples.h"
#include "state_test.h"
#include "tool_runner.h"

#include <filesystem>

namespace {

using fixture::captureStdout;
using fixture::RrSpec;

using ContainerTest = fixture::StateTest;

std::vector<std::byte> emptyFile() {
  RrSpec spec;
  spec.reserved5 = 0x5A;
  // These offsets do not match the contents, yet the full load accepts them; saving computes new
  // ones.
  spec.offsets = {1000, 2000, -3, 0};
  spec.reservedTail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  spec.trailer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFF};
  spec.counts[3] = 0;
  return fixture::writeRr(spec);
}

TEST_F(ContainerTest, OpenerRefusesBadHeadersInOrder) {
  auto shortFile = emptyFile();
  // One byte short of the 44-byte header, which gives the same message as no data at all.
  shortFile.resize(43);
  auto wrongMagic = emptyFile();
  wrongMagic[0] = std::byte{'k'};
  auto noZero = emptyFile();
  noZero[4] = std::byte{' '};
  auto version99 = emptyFile();
  version99[6] = std::byte{99};
  auto versionMinus1 = emptyFile();
  // The version is a signed 16-bit field at bytes 6 and 7, so FF FF reads as -1.
  versionMinus1[6] = versionMinus1[7] = std::byte{0xFF};
  // Both faults at once: the message about the magic must win, which fixes the order of the
  // checks.
  auto badMagicAndVersion = version99;
  badMagicAndVersion[3] = std::byte{'X'};

  const std::pair<std::vector<std::byte>, std::string> cases[] = {
      {{}, "Error reading file T.RR\n"},
      {shortFile, "Error reading file T.RR\n"},
      {wrongMagic, "Invalid RR file T.RR\n"},
      {noZero, "Invalid RR file T.RR\n"},
      {badMagicAndVersion, "Invalid RR file T.RR\n"},
      {version99, "Invalid file version 99\n"},
      {versionMinus1, "Invalid file version -1\n"},
  };
  for (const auto& [bytes, message] : cases) {
    SCOPED_TRACE(message);
    EXPECT_EQ(load(bytes, false), message);
  }
}

TEST_F(ContainerTest, OpenerPositionsAtADataTypeOrSaysItCannot) {
  RrSpec spec;
  spec.offsets = {0, 50, -1, 7};
  const auto bytes = fixture::writeRr(spec);
  std::optional<ByteReader> in;
  EXPECT_EQ(captureStdout([&] { in = openRrImage(bytes, "T.RR", 1); }), "");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->position(), 50u);
  // Index -1 selects no data type and leaves the reader just past the header, at 44.
  EXPECT_EQ(captureStdout([&] { in = openRrImage(bytes, "T.RR", -1); }), "");
  EXPECT_EQ(in->position(), 44u);
  // Entry 2 holds offset -1, so there is nowhere to go: the message is printed and the reader from
  // the previous call is replaced by an empty result.
  EXPECT_EQ(captureStdout([&] { in = openRrImage(bytes, "T.RR", 2); }), "Error accessing data type 2\n\n");
  EXPECT_FALSE(in);
}

TEST_F(ContainerTest, EmptyFileKeepsReservedBytesAndTrailerAndGetsAFreshDirectory) {
  const auto input = emptyFile();
  EXPECT_EQ(load(input, true), "");
  releaseLists();  // save with four empty lists
  const auto saved = saveRrImage();
  // 44 header bytes plus the trailer's 11 words of 2 bytes make 66.
  ASSERT_EQ(saved.size(), 66u);

  RrSpec expected;
  expected.version = 101;
  expected.reserved5 = 0x5A;
  // Empty lists take no room, so all four start at the first byte after the header.
  expected.offsets = {44, 44, 44, 44};
  expected.reservedTail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  expected.trailer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFF};
  EXPECT_EQ(saved, fixture::writeRr(expected));
}

TEST_F(ContainerTest, SaveWithoutLoadWritesZeroReservedBytesAndOneEmptyTrain) {
  RrSpec expected = fixture::savedForm(RrSpec{});
  EXPECT_EQ(saveRrImage(), fixture::writeRr(expected));
}

TEST_F(ContainerTest, EveryVarietyComesBackInItsSavedFormAndTheSaveIsAFixedPoint) {
  const RrSpec spec = fixture::everyVarietySpec(true);
  EXPECT_EQ(load(fixture::writeRr(spec), true), "");
  const auto saved = saveRrImage();
  // A save may differ from its input, so the first pass is compared with the saved form; only the
  // second pass must reproduce its input byte for byte.
  EXPECT_EQ(saved, fixture::writeRr(fixture::savedForm(spec)));

  // Clears what the first load left, so the second save can draw only on the saved bytes.
  fixture::resetState();
  EXPECT_EQ(load(saved, true), "");
  EXPECT_EQ(saveRrImage(), saved);
}

TEST_F(ContainerTest, EveryTruncationFailsWithTheEndOfDataMessageOnly) {
  const auto whole = fixture::writeRr(fixture::everyVarietySpec(true));
  // Starts at a complete header with nothing after it and tries each length up to one byte less
  // than the whole.
  for (std::size_t size = 44; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    fixture::resetState();
    const std::vector<std::byte> cut(whole.begin(), whole.begin() + static_cast<long>(size));
    EXPECT_EQ(load(cut, false), "Error reading file T.RR\n");
  }
}

TEST_F(ContainerTest, BytesAfterTheTrailerAreIgnored) {
  RrSpec spec = fixture::everyVarietySpec(false);
  auto bytes = fixture::writeRr(spec);
  bytes.push_back(std::byte{0x99});
  EXPECT_EQ(load(bytes, true), "");
  EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
}

TEST_F(ContainerTest, AFileReplacedByADirectoryBetweenLoadAndSaveIsLeftAlone) {
  fixture::ScratchDir dir;
  const std::string path = (dir / "GONE.RR").string();
  fixture::writeBytes(path, fixture::writeRr(fixture::sampleSpec()));
  platform::InputFile file;
  bool loaded = false;
  captureStdout([&] {
    // The file stays open after loading, and the same handle goes to the save, which can then tell
    // that the path no longer names what was loaded.
    loaded = loadRrFile(path, platform::Access::update, platform::Lock::exclusive, file, CarStorage::decoded).loaded;
  });
  ASSERT_TRUE(loaded);
  std::filesystem::remove(path);
  // Where removing an open file does not free its name at once, the directory could not be
  // created, so the case cannot be set up.
  if (std::filesystem::exists(path)) GTEST_SKIP() << "an open file keeps its name until it is closed here";
  std::filesystem::create_directory(path);
  SaveResult saved;
  EXPECT_EQ(captureStdout([&] { saved = saveRrFile(path, &file); }), "Error writing file " + path + "\n");
  EXPECT_FALSE(saved.saved);
  EXPECT_EQ(saved.replace.outcome, platform::ReplaceResult::Outcome::changedMeanwhile);
  EXPECT_TRUE(std::filesystem::is_directory(path));
  // The directory must be the only entry: a failed save may leave no extra file beside it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"GONE.RR"});
}

TEST_F(ContainerTest, ASectionLoaderThatFailsFailsTheLoad) {
  RrSpec spec;
  // 2048 items of 32 bytes are 65536 bytes, one more than an unsigned 16-bit size can express.
  spec.firstFigures.resize(2048);  // 2048 figures need a 64 KB list
  const auto bytes = fixture::writeRr(spec);
  EXPECT_EQ(load(bytes, false), "UNABLE TO AALLOC 2048 items of size 32\n");
}

}  // namespace
