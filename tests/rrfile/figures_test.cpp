/*
 * Checks the rectangle and mapping arithmetic directly, then the figure lists by building a file
 * from a specification, loading it and looking at the figures in memory. Several tests also save
 * the image again and compare it with the form the fixture expects, which can differ from what was
 * loaded. Loaded figures live in lists shared by the whole run, so a test that loads repeatedly
 * resets that state before each load. Mapped points are derived on loading, by scaling the points
 * from their own bounds to the figure's bounds.
 */
#include "rrfile/figures.h"

#include <gtest/gtest.h>

#include <vector>

#include "capture.h"
#include "rr_writer.h"
#include "rrfile/container.h"
#include "state_test.h"

namespace {

using fixture::captureStdout;
using fixture::FigureSpec;
using fixture::RrSpec;
using fixture::XY;

std::vector<Point> pointsOf(ArrayHandle h) {
  std::vector<Point> out;
  for (std::int16_t i = 0; i < arrayCount(h); ++i) out.push_back(*arrayAt<Point>(h, i));
  return out;
}

class FiguresTest : public fixture::StateTest {
 protected:
  // Loads one point figure into the first list and returns its payload.
  static const PointListPayload& loadPoints(std::array<std::int16_t, 4> bounds, std::vector<XY> points) {
    RrSpec spec;
    spec.firstFigures = {FigureSpec{.kind = 2, .bounds = bounds, .points = std::move(points)}};
    load(spec, true);
    // The reference points into the loaded figure, so it holds only until that figure is released
    // or the state is reset.
    return *pointListOf(*firstFigureAt(0));
  }
};

TEST(PointAndRect, UnionTakesTheOuterCornersAndMayWriteIntoAnArgument) {
  Rect a{-5, 2, 3, 4};
  const Rect b{0, -7, 10, 1};
  // The corners are min(-5, 0), min(2, -7), max(3, 10) and max(4, 1). Since the result is also an
  // argument, no old value may be overwritten before it is used.
  unionRect(a, b, a);
  EXPECT_EQ(a, (Rect{-5, -7, 10, 4}));
}

TEST(PointAndRect, MapCoordinateTruncatesTowardZeroAndSurvivesAZeroExtent) {
  // The product is formed before the division: 1 * 10 / 3 is 3, where 1 / 3 first would give 0.
  EXPECT_EQ(mapCoordinate(1, 0, 0, 3, 10), 3);
  EXPECT_EQ(mapCoordinate(1, 0, 0, 3, -10), -3);
  // -20 / 3 is -6.67 and becomes -6; rounding down would give -7.
  EXPECT_EQ(mapCoordinate(2, 0, 0, 3, -10), -6);
  // With a source extent of 0 nothing is divided, and the result is the target's start, 55.
  EXPECT_EQ(mapCoordinate(7, 7, 55, 0, 100), 55);
  // The difference wraps to 16 bits before it is scaled.
  EXPECT_EQ(mapCoordinate(32767, -32768, 0, -1, 1), 1);
}

TEST_F(FiguresTest, PointBoundsAndMappedPointsOfTheRightAngleExample) {
  const auto& list = loadPoints({100, 100, 200, 300}, {{0, 0}, {10, 0}, {10, 20}});
  EXPECT_EQ(list.pointBounds, (Rect{0, 0, 10, 20}));
  // x 10 becomes 100 + 10 * 100 / 10 = 200, and y 20 becomes 100 + 20 * 200 / 20 = 300.
  EXPECT_EQ(pointsOf(list.mappedPoints), (std::vector<Point>{{100, 100}, {200, 100}, {200, 300}}));
  EXPECT_EQ(pointsOf(list.points), (std::vector<Point>{{0, 0}, {10, 0}, {10, 20}}));
  EXPECT_EQ(registryDescriptor(list.points)->nslots, 3);
}

TEST_F(FiguresTest, PointBoundsAndMappedPointsOfTheNegativeExample) {
  const auto& list = loadPoints({10, 20, 30, 40}, {{-5, 7}, {5, -3}, {0, 2}});
  EXPECT_EQ(list.pointBounds, (Rect{-5, -3, 5, 7}));
  // Offsets count from the bounds' low corner (-5, -3): the last point is 5 in from each, so x is
  // 10 + 5 * 20 / 10 = 20 and y is 20 + 5 * 20 / 10 = 30.
  EXPECT_EQ(pointsOf(list.mappedPoints), (std::vector<Point>{{10, 40}, {30, 20}, {20, 30}}));
}

TEST_F(FiguresTest, ASinglePointMapsOntoTheNearCorner) {
  const auto& list = loadPoints({10, 20, 30, 40}, {{4, 4}});
  EXPECT_EQ(list.pointBounds, (Rect{4, 4, 4, 4}));
  EXPECT_EQ(pointsOf(list.mappedPoints), (std::vector<Point>{{10, 20}}));
}

TEST_F(FiguresTest, AWrappedExtentStillMapsTheFarEdgeOntoTheFarEdge) {
  // x spans 60000, which wraps to -5536 in 16 bits.
  const auto& list = loadPoints({0, 0, 100, 100}, {{-30000, 0}, {30000, 100}});
  const auto mapped = pointsOf(list.mappedPoints);
  EXPECT_EQ(mapped[0], (Point{0, 0}));
  // The point's offset wraps to -5536 just as the extent does, so the quotient is still 1 and the
  // far edge comes out at 100.
  EXPECT_EQ(mapped[1], (Point{100, 100}));
}

TEST_F(FiguresTest, KindFourLosesAttribute3OtherKindsKeepIt) {
  RrSpec spec;
  spec.secondFigures = {FigureSpec{.kind = 4, .attribute3 = 9, .text = "hi"}, FigureSpec{.kind = 5, .attribute3 = 9}};
  load(spec, true);
  EXPECT_EQ(secondFigureAt(0)->attribute3, 0);
  EXPECT_STREQ(partOf<StringPayload>(*secondFigureAt(0), kFigureFields)->text, "hi");
  EXPECT_EQ(secondFigureAt(1)->attribute3, 9);
  EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
}

TEST_F(FiguresTest, PointCountsBelowOneHaveNoPayloadAndComeBackAsRead) {
  for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(count);
    // Every round loads into the same lists, so the figures of the round before have to go first.
    fixture::resetState();
    RrSpec spec;
    spec.firstFigures = {FigureSpec{.kind = 6, .pointCount = count}, FigureSpec{.kind = 0, .attribute1 = 7}};
    load(spec, true);
    EXPECT_EQ(firstFigureAt(0)->payload, nullptr);
    // The second figure is read correctly only if the first took no point bytes after its count.
    EXPECT_EQ(firstFigureAt(1)->attribute1, 7);
    EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
  }
}

TEST_F(FiguresTest, PayloadlessKindsTakeEighteenBytes) {
  RrSpec spec;
  for (const std::uint8_t kind : std::initializer_list<std::uint8_t>{0, 1, 3, 5, 200})
    spec.firstFigures.push_back(FigureSpec{.kind = kind});
  const auto layout = fixture::layoutOf(spec);
  EXPECT_EQ(layout.sectionAt[1] - layout.sectionAt[0], 5u * 18u);
  load(spec, true);
  EXPECT_EQ(firstFigureCount(), 5);
}

TEST_F(FiguresTest, ListsStartWithTheirSlotsAndANegativeCountEmptiesOne) {
  EXPECT_EQ(firstFigureCount(), 0);
  RrSpec spec;
  spec.counts[0] = -1;
  spec.secondFigures = {FigureSpec{.kind = 1}};
  load(spec, true);
  EXPECT_EQ(firstFigureCount(), 0);
  EXPECT_EQ(secondFigureCount(), 1);
  EXPECT_EQ(saveRrImage(), fixture::writeRr(fixture::savedForm(spec)));
}

TEST_F(FiguresTest, APointArrayThatReaches64KFailsTheLoad) {
  RrSpec spec;
  spec.firstFigures = {FigureSpec{.kind = 2, .points = std::vector<XY>(20000)}};
  // 20000 * 4 is 80000 bytes, more than 16 bits can count.
  EXPECT_EQ(load(spec, false), "UNABLE TO AALLOC 20000 items of size 4\n");
}

TEST_F(FiguresTest, TheLargestPointArrayLoads) {
  RrSpec spec;
  // 16383 * 4 is 65532 bytes; one point more would make exactly 65536.
  spec.firstFigures = {FigureSpec{.kind = 2, .points = std::vector<XY>(16383)}};
  EXPECT_EQ(load(spec, true), "");
  EXPECT_EQ(arrayCount(pointListOf(*firstFigureAt(0))->points), 16383);
}

TEST_F(FiguresTest, ReleaseFreesThePointArraysOfAFigure) {
  loadPoints({0, 0, 1, 1}, {{1, 1}, {2, 2}});
  Figure& figure = *firstFigureAt(0);
  // A copy, because the payload is freed with the figure and its two handles are still needed to
  // look up their descriptors.
  const PointListPayload list = *pointListOf(figure);
  releaseFigure(figure);
  EXPECT_EQ(figure.payload, nullptr);
  EXPECT_EQ(registryDescriptor(list.points)->size, 0);
  EXPECT_EQ(registryDescriptor(list.mappedPoints)->size, 0);
}

}  // namespace
