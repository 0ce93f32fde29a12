/*
 * Keeps two figure lists behind file-level registry handles and moves them between those lists and
 * the byte stream. A section load builds a fresh list, handing readFigure and releaseFigure to
 * readNewList, and swaps it in once complete. readFigure decodes the fixed record first, because
 * its kind selects the payload reader. Writing and releasing choose by that same kind through the
 * payload accessors, so kind and payload must stay in step. The rectangle helpers serve the
 * point-list reader, which derives bounds and mapped points from the stored ones.
 */
#include "rrfile/figures.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>

#include "rrfile/record_list.h"

namespace {

constexpr std::int16_t kFirstListSlots = 5;
constexpr std::int16_t kSecondListSlots = 2;

ArrayHandle firstFigureList = kNoArray;
ArrayHandle secondFigureList = kNoArray;

// Keeps the low 16 bits, read as signed: 40000 becomes -25536.
std::int16_t wrap16(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

// Two words per point. The length comes from the array's count, so the count must be set before
// this is called.
std::span<std::uint16_t> pointWords(ArrayHandle points) {
  return {reinterpret_cast<std::uint16_t*>(arrayData(points)), static_cast<std::size_t>(arrayCount(points)) * 2};
}

// Turns point words copied straight from the data (little-endian) into the
// host's order, in place; nothing to do on a little-endian host.
void wordsFromLittleEndian(std::span<std::uint16_t> words) {
  if constexpr (std::endian::native == std::endian::big) {
    for (auto& w : words) w = static_cast<std::uint16_t>((w >> 8) | (w << 8));
  }
}

// A rectangle of no extent at p, which lets unionRect grow bounds point by point.
Rect pointRect(const Point& p) { return {p.x, p.y, p.x, p.y}; }

// Reads a point list payload; see readFigure.
bool readPointList(ByteReader& in, Figure& figure) {
  std::int16_t n = 0;
  in.read(n);
  if (in.metEnd()) return true;
  // A count such as -3 has no points to follow it; it is kept so that writePointList can put the
  // same value back.
  if (n < 1) {
    figure.storedPointCount = n;
    return true;
  }
  // Checked before anything is allocated: a count of 1000 asks for 4000 bytes.
  if (!in.require(static_cast<std::size_t>(n) * sizeof(Point))) return true;

  auto* list = new (std::nothrow) PointListPayload{kNoArray, kNoArray, {}};
  if (list == nullptr) return false;
  // Attached before the arrays exist, so that after a failed return releaseFigure can still reach
  // what was allocated.
  figure.payload = list;
  list->points = arrayCreateOf<Point>(n);
  if (list->points == kNoArray) return false;
  // The points are stored exactly as Point records on a little-endian host.
  in.readBytes({arrayData(list->points), static_cast<std::size_t>(n) * sizeof(Point)});
  // Must precede the conversion below, which sizes its view by this count.
  arraySetCount(list->points, n);
  wordsFromLittleEndian(pointWords(list->points));

  const Point* points = arrayAt<Point>(list->points, 0);
  // Seeding from the first point relies on n being at least 1, ensured above. Starting from a zero
  // rectangle would wrongly pull the origin into the bounds.
  list->pointBounds = pointRect(points[0]);
  for (std::int16_t i = 0; i < n; ++i) unionRect(list->pointBounds, pointRect(points[i]), list->pointBounds);

  // Cloned only after the words are in host order. The mapping changes the clone alone, since
  // writePointList saves the original points.
  list->mappedPoints = arrayClone(list->points);
  if (list->mappedPoints == kNoArray) return false;
  for (std::int16_t i = 0; i < n; ++i) {
    mapPoint(*arrayAt<Point>(list->mappedPoints, i), list->pointBounds, figure.bounds);
  }
  return true;
}

bool readStringPayload(ByteReader& in, Figure& figure) {
  StringPayload* const payload = new (std::nothrow) StringPayload();
  if (payload == nullptr) return false;
  figure.payload = payload;
  // Replaces the value just decoded from the record, so a text figure is saved with 0 here.
  figure.attribute3 = 0;
  return readRecord(in, *payload, kStringPayloadFields);
}

bool readTwoStringPayload(ByteReader& in, Figure& figure) {
  TwoStringPayload* const payload = new (std::nothrow) TwoStringPayload();
  if (payload == nullptr) return false;
  figure.payload = payload;
  return readRecord(in, *payload, kTwoStringPayloadFields);
}

void writePointList(ByteWriter& out, const Figure& figure) {
  const PointListPayload* list = pointListOf(figure);
  // No payload means the stored count was below 1 or the points were not read; only the count is
  // written.
  if (list == nullptr) {
    out.write(figure.storedPointCount);
    return;
  }
  out.write(arrayCount(list->points));
  const std::span<const std::uint16_t> words = pointWords(list->points);
  if constexpr (std::endian::native == std::endian::little) {
    out.writeBytes(std::as_bytes(words));
  } else {
    for (const std::uint16_t word : words) out.write(word);
  }
}

bool loadFigureList(ArrayHandle& list, ByteReader& in, std::int16_t count) {
  ArrayHandle fresh = kNoArray;
  // On failure the current list is untouched, as its handle is replaced only after the new list is
  // complete.
  if (!readNewList<Figure>(in, count, kStoredFigureMinimum, fresh, readFigure, releaseFigure)) return false;
  if (fresh == kNoArray) return true;
  freeFigureList(list);
  list = fresh;
  return true;
}

void saveFigureList(ByteWriter& out, ArrayHandle list) {
  for (std::int16_t i = 0; i < arrayCount(list); ++i) writeFigure(out, *arrayAt<Figure>(list, i));
}

}  // namespace

void rectFromPoints(Rect& rect, const Point& a, const Point& b) { rect = {a.x, a.y, b.x, b.y}; }
void setPoint(Point& point, std::int16_t x, std::int16_t y) { point = {x, y}; }
bool pointsEqual(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }
void copyPoint(const Point& source, Point& destination) { destination = source; }
void copyRect(const Rect& source, Rect& destination) { destination = source; }

void unionRect(const Rect& a, const Rect& b, Rect& out) {
  // The whole result is built before it is assigned, which is why out may be a or b.
  out = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::int16_t mapCoordinate(std::int16_t v, std::int16_t fromStart, std::int16_t toStart, std::int32_t fromExtent,
                           std::int32_t toExtent) {
  // Avoids dividing by zero: points that all share one x land on the target's starting x.
  if (fromExtent == 0) return toStart;
  // Extents within 16 bits keep the product exact in 32 bits; 64 bits keep it
  // exact for any extent a caller passes.
  const std::int64_t d = wrap16(v - fromStart);
  // Multiplying before dividing keeps the fraction until the end. With d = 10, toExtent 40 and
  // fromExtent 20 the offset is 20; with -3, 5 and 2 it is -7, not -8.
  const auto quotient = static_cast<std::int32_t>(d * toExtent / fromExtent);
  return wrap16(toStart + wrap16(quotient));
}

// Corners need not be ordered: mapping x = 10 from 0..10 into 50..30 uses an extent of -20 and
// gives 30, so a reversed target mirrors the points.
void mapPoint(Point& point, const Rect& from, const Rect& to) {
  point.x = mapCoordinate(point.x, from.x0, to.x0, wrap16(from.x1 - from.x0), wrap16(to.x1 - to.x0));
  point.y = mapCoordinate(point.y, from.y0, to.y0, wrap16(from.y1 - from.y0), wrap16(to.y1 - to.y0));
}

bool hasPointList(const Figure& figure) { return figure.kind == kPointList || figure.kind == kPointListAlso; }

// The kind alone justifies the cast. Changing kind while a payload is attached would make these
// accessors treat it as another type or lose it.
PointListPayload* pointListOf(const Figure& figure) {
  return hasPointList(figure) ? static_cast<PointListPayload*>(figure.payload) : nullptr;
}

StringPayload* stringPayloadOf(const Figure& figure) {
  return figure.kind == kText ? static_cast<StringPayload*>(figure.payload) : nullptr;
}

TwoStringPayload* twoStringPayloadOf(const Figure& figure) {
  return figure.kind == kTwoTexts ? static_cast<TwoStringPayload*>(figure.payload) : nullptr;
}

void createFirstFigureList() { firstFigureList = arrayCreateOf<Figure>(kFirstListSlots); }
void createSecondFigureList() { secondFigureList = arrayCreateOf<Figure>(kSecondListSlots); }
std::int16_t firstFigureCount() { return arrayCount(firstFigureList); }
std::int16_t secondFigureCount() { return arrayCount(secondFigureList); }
Figure* firstFigureAt(std::int16_t index) { return arrayAt<Figure>(firstFigureList, index); }
Figure* secondFigureAt(std::int16_t index) { return arrayAt<Figure>(secondFigureList, index); }

bool loadFirstFigures(ByteReader& in, std::int16_t count) { return loadFigureList(firstFigureList, in, count); }
bool loadSecondFigures(ByteReader& in, std::int16_t count) { return loadFigureList(secondFigureList, in, count); }
void saveFirstFigures(ByteWriter& out) { saveFigureList(out, firstFigureList); }
void saveSecondFigures(ByteWriter& out) { saveFigureList(out, secondFigureList); }

bool readFigure(ByteReader& in, Figure& figure) {
  // The result can be ignored because these fields include no string, the one thing whose
  // allocation could fail.
  readRecord(in, figure, kFigureFields);
  if (in.metEnd()) return true;
  switch (figure.kind) {
    case kText:
      return readStringPayload(in, figure);
    case kTwoTexts:
      return readTwoStringPayload(in, figure);
    case kPointList:
    case kPointListAlso:
      return readPointList(in, figure);
    default:
      return true;
  }
}

// Tests hasPointList rather than pointListOf at the end, because a point-list figure without a
// payload must still write its count.
void writeFigure(ByteWriter& out, const Figure& figure) {
  writeRecord(out, figure, kFigureFields);
  if (const StringPayload* text = stringPayloadOf(figure)) {
    writeRecord(out, *text, kStringPayloadFields);
  } else if (const TwoStringPayload* texts = twoStringPayloadOf(figure)) {
    writeRecord(out, *texts, kTwoStringPayloadFields);
  } else if (hasPointList(figure)) {
    writePointList(out, figure);
  }
}

void releaseFigure(Figure& figure) {
  if (PointListPayload* list = pointListOf(figure)) {
    arrayFree(list->mappedPoints);
    arrayFree(list->points);
    delete list;
  } else if (StringPayload* text = stringPayloadOf(figure)) {
    releaseString(text->text);
    delete text;
  } else if (TwoStringPayload* texts = twoStringPayloadOf(figure)) {
    releaseString(texts->text1);
    releaseString(texts->text2);
    delete texts;
  }
  // With payload cleared the accessors return none, so releasing the same figure again frees
  // nothing.
  figure.payload = nullptr;
}

void freeFigureList(ArrayHandle list) {
  if (list == kNoArray) return;
  // The payload pointers live in the array's records, so they must be released before the array is
  // freed.
  for (std::int16_t i = 0; i < arrayCount(list); ++i) releaseFigure(*arrayAt<Figure>(list, i));
  arrayFree(list);
}

void releaseFigureLists() {
  freeFigureList(firstFigureList);
  freeFigureList(secondFigureList);
  // Without this reset the handles would name freed arrays, and the next load would free them
  // again.
  firstFigureList = kNoArray;
  secondFigureList = kNoArray;
}
