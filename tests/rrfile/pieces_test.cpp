/*
 * Checks the piece list and the block of globals stored after it. Tests build pieces in a spec,
 * load them, look at the fields in memory, including those derived from others, and then compare
 * the saved bytes with the expected saved form. Several loads in one test are separated by
 * resetState, because the list and the globals are shared.
 */
#include "rrfile/pieces.h"

#include <gtest/gtest.h>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "state_test.h"

namespace {

using fixture::captureStdout;
using fixture::PieceSpec;
using fixture::RrSpec;

using PiecesTest = fixture::StateTest;

// The fixed fields hold different numbers, so two fields swapped by the loader would show. The x
// values of pointD and pointE are left to the caller because halfDeltaX is derived from them.
PieceSpec extended(std::int16_t dx, std::int16_t ex) {
  return PieceSpec{.kind = 1,
                   .pointA = {1, 2},
                   .pointB = {3, 4},
                   .pointC = {5, 6},
                   .extraPointA = {7, 8},
                   .extraPointB = {9, 10},
                   .pointD = {dx, 11},
                   .pointE = {ex, 12},
                   .extraWordA = 13,
                   .extraWordB = 14,
                   .byteValue = 15};
}

TEST_F(PiecesTest, AKindOnePieceTakes51BytesAndKeepsItsExtension) {
  RrSpec spec;
  spec.pieces = {extended(8, 5), PieceSpec{.kind = 2}};
  const auto layout = fixture::layoutOf(spec);
  // Every piece has 26 bytes; kind 1 adds five points, two words and a byte, 20 + 4 + 1 = 25. The
  // globals add 13 words and 8 bytes, 34 in all.
  EXPECT_EQ(layout.sectionAt[2] - layout.sectionAt[1], 51u + 26u + 34u);
  load(spec, true);
  ASSERT_EQ(pieceCount(), 2);
  const PieceExtension* ext = pieceAt(0)->extension;
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->pointC.x, 5);
  EXPECT_EQ(ext->extraPointA.y, 8);
  EXPECT_EQ(ext->extraPointB.x, 9);
  EXPECT_EQ(ext->extraWordA, 13);
  EXPECT_EQ(ext->extraWordB, 14);
  EXPECT_EQ(ext->byteValue, 15);
  EXPECT_EQ(ext->copyOfPointA.x, 1);
  EXPECT_EQ(ext->copyOfPointB.y, 4);
  // (5 - 8) / 2 is -1.5, cut toward zero to -1.
  EXPECT_EQ(ext->halfDeltaX, -1);
  EXPECT_EQ(pieceAt(1)->extension, nullptr);
  EXPECT_EQ(pieceAt(-1), nullptr);
  EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
}

// The difference e - d wraps to 16 bits before it is halved: 30000 - (-30000) is 60000, which
// becomes -5536 and gives -2768.
TEST_F(PiecesTest, HalfDeltaXFollowsTheWrappedDifference) {
  const std::tuple<std::int16_t, std::int16_t, std::int16_t> cases[] = {
      {8, 5, -1}, {0, 9, 4}, {-30000, 30000, -2768}, {30000, -30000, 2768}};
  for (const auto& [d, e, half] : cases) {
    SCOPED_TRACE(testing::Message() << d << " " << e);
    fixture::resetState();
    RrSpec spec;
    spec.pieces = {extended(d, e)};
    load(spec, true);
    EXPECT_EQ(pieceAt(0)->extension->halfDeltaX, half);
  }
}

TEST_F(PiecesTest, FlagBytesBecomeZeroOrFourAndReservedBytesZero) {
  RrSpec spec;
  for (const std::uint8_t flag : std::initializer_list<std::uint8_t>{0, 1, 4, 0x80, 0xFF}) {
    spec.pieces.push_back(PieceSpec{.kind = 3, .flag = flag, .reservedAfterFlag = {1, 2}, .reservedAtEnd = {3, 4}});
  }
  load(spec, true);
  EXPECT_EQ(pieceAt(0)->flags, 0);
  EXPECT_EQ(pieceAt(1)->flags, kPieceFlagBit);
  const auto saved = saveRrImage();
  const RrSpec expected = fixture::savedForm(spec);
  // Checks the fixture's own expectation for the flag 0x80, so that the byte comparison below
  // really demands a 4.
  EXPECT_EQ(expected.pieces[3].flag, 4);
  EXPECT_EQ(saved, fixture::writeRr(expected));
}

TEST_F(PiecesTest, AllFourteenGlobalsComeBack) {
  RrSpec spec;
  spec.pieces = {PieceSpec{}};
  // 0xFFFF and 0x8000 would reveal a wrong sign or width, and the zeros inside bytes6 would reveal
  // handling as a C string.
  spec.globals = {.words1to5 = {1, 0xFFFF, 3, 0x8000, 5},
                  .bytes6 = {0, 0xFF, 'a', 0, 'b', 1, 2, 3},
                  .words7to14 = {7, 8, 9, 10, 11, 12, 13, 14}};
  load(spec, true);
  EXPECT_EQ(globalsBlock().word2, 0xFFFF);
  EXPECT_EQ(globalsBlock().word14, 14);
  EXPECT_EQ(std::to_integer<int>(globalsBlock().bytes6[1]), 0xFF);
  EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
}

TEST_F(PiecesTest, NegativeCountReadsTheGlobalsAndWritesNothingOfTheSection) {
  RrSpec spec;
  spec.counts[1] = -2;
  // Makes the writer put the globals into the input despite the negative count; the loader expects
  // them there, and the figure after them would otherwise be misread.
  spec.writeGlobals = true;
  spec.globals.words1to5 = {9, 9, 9, 9, 9};
  spec.secondFigures = {fixture::FigureSpec{.kind = 3}};
  load(spec, true);
  EXPECT_EQ(pieceCount(), 0);
  EXPECT_EQ(globalsBlock().word1, 9);
  EXPECT_EQ(secondFigureCount(), 1);
  const auto saved = saveRrImage();
  EXPECT_EQ(saved, fixture::writeRr(fixture::savedForm(spec)));
  // Equal offsets show that the saved section has no length, so the globals just read are left out
  // too.
  EXPECT_EQ(rrHeader().offset(1), rrHeader().offset(2));
}

TEST_F(PiecesTest, AListThatReaches64KFailsTheLoad) {
  RrSpec spec;
  spec.pieces.resize(1639);
  // 1639 * 40 is 65560 bytes and fails, while 1638 * 40 is 65520 and fits.
  EXPECT_EQ(load(spec, false), "UNABLE TO AALLOC 1639 items of size 40\n");
  fixture::resetState();
  spec.pieces.resize(1638);
  EXPECT_EQ(load(spec, true), "");
}

}  // namespace
