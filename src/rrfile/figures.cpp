#include "rrfile/figures.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <span>

#include "rrfile/input_check.h"
#include "rrfile/record_list.h"

namespace {

constexpr std::int16_t kFirstListSlots = 5;
constexpr std::int16_t kSecondListSlots = 2;

ArrayHandle firstFigureList = kNoArray;
ArrayHandle secondFigureList = kNoArray;

// While an InPlace loader runs: the points are left in the loaded bytes.
bool pointsLeftInPlace = false;
// The pages of the loaded bytes, and where those that views were done with
// were last given back.
const platform::InputPages* pointPages = nullptr;
std::span<const std::byte> pointBytes;
std::size_t pointsDoneBegin = 0;
std::size_t pointsDoneEnd = 0;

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

// Maps x, then y, of point from the rectangle from into the rectangle to;
// extents are 16-bit wrapped differences of the corners.
void mapPoint(Point& point, const Rect& from, const Rect& to) {
  point.x = mapCoordinate(point.x, from.x0, to.x0, wrap16(from.x1 - from.x0), wrap16(to.x1 - to.x0));
  point.y = mapCoordinate(point.y, from.y0, to.y0, wrap16(from.y1 - from.y0), wrap16(to.y1 - to.y0));
}

// A figure's point list for n points, their array made but empty; none when
// memory ran out (what was made is then attached, for releaseFigure).
PointListPayload* newPointList(Figure& figure, std::int16_t n) {
  auto* list = new (std::nothrow) PointListPayload{kNoArray, kNoArray, {}};
  if (list == nullptr) return nullptr;
  figure.payload = list;
  list->points = arrayCreateOf<Point>(n);
  return list->points == kNoArray ? nullptr : list;
}

// Reads one figure into a cleared record; false when its payload could not
// be allocated (what was allocated stays attached, for releaseFigure).
bool readFigure(ByteReader& in, Figure& figure) { return readRecord(in, figure, kFigureFields); }

// Releases every figure of the list, then frees the array; -1 does nothing.
void freeFigureList(ArrayHandle list) {
  if (list == kNoArray) return;
  // The payload pointers live in the array's records, so they must be released before the array is
  // freed.
  for (std::int16_t i = 0; i < arrayCount(list); ++i) releaseFigure(*arrayAt<Figure>(list, i));
  arrayFree(list);
}

bool loadFigureList(ArrayHandle& list, ByteReader& in, std::int16_t count) {
  ArrayHandle fresh = kNoArray;
  if (!readNewList<Figure>(in, count, fresh, readFigure, releaseFigure)) return false;
  freeFigureList(list);
  list = fresh;
  return true;
}

bool loadFigureListInPlace(ArrayHandle& list, ByteReader& in, std::int16_t count) {
  pointsLeftInPlace = true;
  pointPages = in.pages();
  pointBytes = in.bytes();
  pointsDoneBegin = pointsDoneEnd = 0;
  const bool loaded = loadFigureList(list, in, count);
  pointsLeftInPlace = false;
  return loaded;
}

// The points of a list left in place, n of them at the reader's position:
// their array booked, the reader moved past them, their blocks digested
// (the load reads no point: every value is sound) and the pages behind
// given back; false when the registry refused.
bool leavePointsInPlace(ByteReader& in, PointListPayload& list, std::int16_t n) {
  list.points = arrayBook(n, static_cast<std::int16_t>(sizeof(Point)));
  if (list.points == kNoArray) return false;
  arraySetCount(list.points, n);
  const std::size_t at = in.position();
  const std::size_t size = static_cast<std::size_t>(n) * sizeof(Point);
  loadedInput().reach(at, at + size);
  list.stored = in.take(size);
  list.storedAt = at;
  in.releaseBehind();
  return true;
}

void saveFigureList(ByteWriter& out, ArrayHandle list) {
  for (std::int16_t i = 0; i < arrayCount(list); ++i) writeRecord(out, *arrayAt<Figure>(list, i), kFigureFields);
}

}  // namespace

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

bool PointListPoints::read(ByteReader& in, Figure& figure, StringPool*) const {
  // The count is the field just read, before the points.
  const std::int16_t n = figure.storedPointCount;
  if (n < 1 || !in.requireCount(n, sizeof(Point), in.position() - encoding::SignedWord::kStored)) return true;
  if (pointsLeftInPlace) {
    auto* list = new (std::nothrow) PointListPayload{kNoArray, kNoArray, {}};
    if (list == nullptr) return false;
    figure.payload = list;
    return leavePointsInPlace(in, *list, n);
  }
  PointListPayload* list = newPointList(figure, n);
  if (list == nullptr) return false;
  // The points are stored exactly as Point records on a little-endian host.
  in.readBytes({arrayData(list->points), static_cast<std::size_t>(n) * sizeof(Point)});
  arraySetCount(list->points, n);
  wordsFromLittleEndian(pointWords(list->points));
  return true;
}

std::size_t PointListPoints::stored(const Figure& figure) const {
  const PointListPayload* list = listOf(figure);
  return list != nullptr ? static_cast<std::size_t>(arrayCount(list->points)) * sizeof(Point) : 0;
}

void PointListPoints::encode(std::byte*& p, const Figure& figure) const {
  const PointListPayload* list = listOf(figure);
  if (list == nullptr) return;
  if (list->stored != nullptr) {
    // As the load saw them; when they are no longer, the save fails
    // (rrfile/input_check.h) and what p holds is never kept.
    const std::size_t size = static_cast<std::size_t>(pointCount(*list)) * sizeof(Point);
    loadedInput().copyInto(list->storedAt, list->storedAt + size, p);
    p += size;
    return;
  }
  const std::span<const std::uint16_t> words = pointWords(list->points);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, words.data(), words.size_bytes());
    p += words.size_bytes();
  } else {
    for (const std::uint16_t word : words) {
      storeLittleEndian(p, word);
      p += 2;
    }
  }
}

std::size_t PointListPoints::textRoom(const Figure& figure) const {
  const PointListPayload* list = listOf(figure);
  if (list == nullptr) return 0;
  return name.size() + 4 + static_cast<std::size_t>(arrayCount(list->points)) * (encoding::Point::kTextRoom + 1);
}

void PointListPoints::putText(char*& at, const Figure& figure) const {
  const PointListPayload* list = listOf(figure);
  if (list == nullptr) return;
  putTextKey(at, name);
  *at++ = '[';
  const std::int16_t n = pointCount(*list);
  for (std::int16_t i = 0; i < n; ++i) {
    if (i > 0) *at++ = ' ';
    encoding::Point::putText(at, pointAt(*list, i));
  }
  *at++ = ']';
}

std::size_t PointListPoints::jsonRoom(const Figure& figure) const {
  const PointListPayload* list = listOf(figure);
  if (list == nullptr) return 0;
  return name.size() + 6 + static_cast<std::size_t>(arrayCount(list->points)) * (encoding::Point::kJsonRoom + 1);
}

void PointListPoints::putJson(char*& at, bool& first, const Figure& figure) const {
  const PointListPayload* list = listOf(figure);
  if (list == nullptr) return;
  putJsonKey(at, first, name);
  *at++ = '[';
  const std::int16_t n = pointCount(*list);
  for (std::int16_t i = 0; i < n; ++i) {
    if (i > 0) *at++ = ',';
    encoding::Point::putJson(at, pointAt(*list, i));
  }
  *at++ = ']';
}

void PointListPoints::release(Figure& figure) const {
  if (PointListPayload* list = listOf(figure)) {
    arrayFree(list->mappedPoints);
    arrayFree(list->points);
    delete list;
  }
  figure.payload = nullptr;
}

void PointListPoints::setPoints(void* target, std::span<const std::int64_t> numbers) {
  auto& figure = *static_cast<Figure*>(target);
  const auto n = static_cast<std::int16_t>(numbers.size() / 2);
  PointListPayload* list = n > 0 ? newPointList(figure, n) : nullptr;
  if (n > 0 && list == nullptr) throw std::bad_alloc();
  for (std::int16_t i = 0; i < n; ++i) {
    const auto at = static_cast<std::size_t>(i) * 2;
    const Point point{static_cast<std::int16_t>(numbers[at]), static_cast<std::int16_t>(numbers[at + 1])};
    arrayAppendOf(list->points, point);
  }
}

bool MapsPoints::loaded(Figure& figure) {
  PointListPayload* list = pointListOf(figure);
  if (list == nullptr) return true;
  const std::int16_t n = arrayCount(list->points);
  if (list->stored != nullptr) {
    // Booked as the copy would be made (arrayClone).
    list->mappedPoints = arrayBook(n, static_cast<std::int16_t>(sizeof(Point)));
    if (list->mappedPoints == kNoArray) return false;
    arraySetCount(list->mappedPoints, n);
    return true;
  }
  const Point* points = arrayAt<Point>(list->points, 0);
  list->pointBounds = pointRect(points[0]);
  for (std::int16_t i = 0; i < n; ++i) unionRect(list->pointBounds, pointRect(points[i]), list->pointBounds);

  list->mappedPoints = arrayClone(list->points);
  if (list->mappedPoints == kNoArray) return false;
  for (std::int16_t i = 0; i < n; ++i) {
    mapPoint(*arrayAt<Point>(list->mappedPoints, i), list->pointBounds, figure.bounds);
  }
  return true;
}

void MappedPoints::Axis::prepare(std::int16_t from0, std::int16_t from1, std::int16_t to0, std::int16_t to1,
                                 std::int16_t points) {
  fromStart = from0;
  toStart = to0;
  fromExtent = wrap16(from1 - from0);
  toExtent = wrap16(to1 - to0);
  // Without a wrap every point lies between the near and the far edge, and
  // so maps between them.
  const bool fromWhole = from1 - from0 == fromExtent;
  within = fromExtent == 0 || (fromWhole && to1 - to0 == toExtent);
  if (!fromWhole || fromExtent <= 0 || fromExtent >= points) return;
  table.resize(static_cast<std::size_t>(fromExtent) + 1);
  for (std::int32_t d = 0; d <= fromExtent; ++d) {
    table[static_cast<std::size_t>(d)] = mapCoordinate(wrap16(from0 + d), fromStart, toStart, fromExtent, toExtent);
  }
}

MappedPoints::MappedPoints(const Figure& figure, const PointListPayload& list)
    : list_(list), count_(pointCount(list)), made_(list.stored == nullptr) {
  Rect from = list.pointBounds;
  if (!made_ && count_ > 0) {
    from = pointRect(pointAt(list, 0));
    for (std::int16_t i = 1; i < count_; ++i) {
      const Point p = pointAt(list, i);
      from = {std::min(from.x0, p.x), std::min(from.y0, p.y), std::max(from.x1, p.x), std::max(from.y1, p.y)};
    }
  }
  // From the load's copy, only whether the points are within the bounds is asked.
  const std::int16_t tabled = made_ ? std::int16_t{0} : count_;
  const Rect& to = figure.bounds;
  x_.prepare(from.x0, from.x1, to.x0, to.x1, tabled);
  y_.prepare(from.y0, from.y1, to.y0, to.y1, tabled);
}

void doneWithFigure(const Figure& figure) {
  const PointListPayload* list = pointListOf(figure);
  if (list == nullptr || list->stored == nullptr || pointPages == nullptr) return;
  const std::size_t begin = list->storedAt;
  const std::size_t end = begin + static_cast<std::size_t>(pointCount(*list)) * sizeof(Point);
  // The points of figures done with one after the other are given back
  // together; a walk that begins again gives back what it gathered first.
  if (begin < pointsDoneEnd || end - pointsDoneBegin > 2 * ByteReader::kReleaseStep) {
    if (pointsDoneEnd > pointsDoneBegin) {
      pointPages->doneWith(pointBytes.subspan(pointsDoneBegin, pointsDoneEnd - pointsDoneBegin));
    }
    pointsDoneBegin = begin;
  }
  pointsDoneEnd = end;
  if (pointsDoneEnd - pointsDoneBegin >= ByteReader::kReleaseStep) {
    pointPages->doneWith(pointBytes.subspan(pointsDoneBegin, pointsDoneEnd - pointsDoneBegin));
    pointsDoneBegin = pointsDoneEnd;
  }
}

void createFirstFigureList() { firstFigureList = arrayCreateOf<Figure>(kFirstListSlots); }
void createSecondFigureList() { secondFigureList = arrayCreateOf<Figure>(kSecondListSlots); }
std::int16_t firstFigureCount() { return arrayCount(firstFigureList); }
std::int16_t secondFigureCount() { return arrayCount(secondFigureList); }
Figure* firstFigureAt(std::int16_t index) { return arrayAt<Figure>(firstFigureList, index); }
Figure* secondFigureAt(std::int16_t index) { return arrayAt<Figure>(secondFigureList, index); }

bool loadFirstFigures(ByteReader& in, std::int16_t count) { return loadFigureList(firstFigureList, in, count); }
bool loadSecondFigures(ByteReader& in, std::int16_t count) { return loadFigureList(secondFigureList, in, count); }
bool loadFirstFiguresInPlace(ByteReader& in, std::int16_t count) {
  return loadFigureListInPlace(firstFigureList, in, count);
}
bool loadSecondFiguresInPlace(ByteReader& in, std::int16_t count) {
  return loadFigureListInPlace(secondFigureList, in, count);
}
void saveFirstFigures(ByteWriter& out) { saveFigureList(out, firstFigureList); }
void saveSecondFigures(ByteWriter& out) { saveFigureList(out, secondFigureList); }

void releaseFigure(Figure& figure) { releaseRecord(figure, kFigureFields); }

void releaseFigureLists() {
  freeFigureList(firstFigureList);
  freeFigureList(secondFigureList);
  // Without this reset the handles would name freed arrays, and the next load would free them
  // again.
  firstFigureList = kNoArray;
  secondFigureList = kNoArray;
}
