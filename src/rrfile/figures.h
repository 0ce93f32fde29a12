// Figures: data types 0 and 2 of the RR file, and the shared Point and Rect.
//
// Both figure lists are registry arrays of Figure records. A figure is an
// 18-byte record followed by the payload its kind selects: a point list
// (kinds 2 and 6), one string (kind 4) or two strings (kind 7). Each figure
// owns its payload; a point list owns its two registry arrays, a string
// payload its strings. For a point list the load also builds, in memory only,
// the rectangle around the points and a copy of the points mapped from that
// rectangle into the figure's bounds.
#pragma once

#include <cstdint>

#include "registry/registry.h"
#include "rrfile/codec.h"
#include "rrfile/fields.h"

struct Point {
  std::int16_t x;
  std::int16_t y;
  bool operator==(const Point&) const = default;
};
static_assert(RegistryRecord<Point> && sizeof(Point) == 4);

struct Rect {
  std::int16_t x0;
  std::int16_t y0;
  std::int16_t x1;
  std::int16_t y1;
  bool operator==(const Rect&) const = default;
};

void rectFromPoints(Rect& rect, const Point& a, const Point& b);  // (a.x, a.y, b.x, b.y)
void setPoint(Point& point, std::int16_t x, std::int16_t y);
bool pointsEqual(const Point& a, const Point& b);
void copyPoint(const Point& source, Point& destination);
void copyRect(const Rect& source, Rect& destination);

// out = (min x0, min y0, max x1, max y1); out may be a or b.
void unionRect(const Rect& a, const Rect& b, Rect& out);

// toStart + (v - fromStart) * toExtent / fromExtent: the difference wraps to
// 16 bits, the product is exact in 32 bits, the quotient truncates toward
// zero and its low 16 bits are added to toStart, wrapping. A fromExtent of 0
// yields toStart.
std::int16_t mapCoordinate(std::int16_t v, std::int16_t fromStart, std::int16_t toStart, std::int32_t fromExtent,
                           std::int32_t toExtent);

// Maps x, then y, of point from the rectangle from into the rectangle to;
// extents are 16-bit wrapped differences of the corners.
void mapPoint(Point& point, const Rect& from, const Rect& to);

// The kinds with a payload; kind 6 is a second point-list kind, read and
// written exactly as kind 2.
enum FigureKind : std::uint16_t { kPointList = 2, kText = 4, kPointListAlso = 6, kTwoTexts = 7 };

struct Figure {
  std::uint16_t kind;
  Rect bounds;
  std::uint16_t attribute1;
  std::uint16_t attribute2;
  std::uint16_t attribute3;
  std::uint16_t attributeWord;
  // For a point-list kind whose stored count was below 1 (and so has no
  // payload): that count, written back as it was read.
  std::int16_t storedPointCount;
  // owned; its type follows kind, see the accessors below
  union {
    void* payload;
    std::uint64_t payloadRoom;  // 8 bytes on every system (registry/registry.h)
  };
};
static_assert(RegistryRecord<Figure>);
static_assert(sizeof(Figure) == 32);  // on every system

struct PointListPayload {
  ArrayHandle mappedPoints;  // in memory only
  ArrayHandle points;
  Rect pointBounds;  // in memory only
};

struct StringPayload {
  std::uint16_t textByte1;
  std::uint16_t textByte2;
  std::uint16_t textWord1;
  std::uint16_t textWord2;
  std::uint16_t textByte3;
  std::uint16_t textByte4;
  std::uint16_t textByte5;
  char* text;
};

struct TwoStringPayload {
  std::uint16_t pairWord1;
  char* text1;
  char* text2;
  std::uint16_t pairWord2;
  std::uint16_t pairWord3;
};

bool hasPointList(const Figure& figure);  // kind 2 or 6
// The payload as its kind has it, or none.
PointListPayload* pointListOf(const Figure& figure);
StringPayload* stringPayloadOf(const Figure& figure);
TwoStringPayload* twoStringPayloadOf(const Figure& figure);

// A figure on disk: these fields, then the payload of its kind.
inline constexpr auto kFigureFields = std::tuple{
    byteField("kind", &Figure::kind),
    byteField("attribute1", &Figure::attribute1),
    byteField("attribute2", &Figure::attribute2),
    byteField("attribute3", &Figure::attribute3),
    word("attributeWord", &Figure::attributeWord),
    rect("bounds", &Figure::bounds),
    reserved<4>(),
};

// The payload of a kind-4 figure.
inline constexpr auto kStringPayloadFields = std::tuple{
    byteField("textByte1", &StringPayload::textByte1),
    byteField("textByte2", &StringPayload::textByte2),
    word("textWord1", &StringPayload::textWord1),
    word("textWord2", &StringPayload::textWord2),
    byteField("textByte3", &StringPayload::textByte3),
    byteField("textByte4", &StringPayload::textByte4),
    byteField("textByte5", &StringPayload::textByte5),
    reserved<2>(),
    countedString("text", &StringPayload::text),
};

// The payload of a kind-7 figure.
inline constexpr auto kTwoStringPayloadFields = std::tuple{
    word("pairWord1", &TwoStringPayload::pairWord1),
    word("pairWord2", &TwoStringPayload::pairWord2),
    word("pairWord3", &TwoStringPayload::pairWord3),
    reserved<2>(),
    countedString("text1", &TwoStringPayload::text1),
    countedString("text2", &TwoStringPayload::text2),
};

// A point-list payload is a signed point count and, when it is above 0, that
// many points (x, y words).

// Smallest stored size of a figure, used to refuse counts the data cannot hold.
inline constexpr std::size_t kStoredFigureMinimum = fixedSize(kFigureFields);
static_assert(kStoredFigureMinimum == 18 && fixedSize(kStringPayloadFields) == 11 &&
              fixedSize(kTwoStringPayloadFields) == 8);

void createFirstFigureList();   // 5 slots, no figures
void createSecondFigureList();  // 2 slots, no figures
std::int16_t firstFigureCount();
std::int16_t secondFigureCount();
Figure* firstFigureAt(std::int16_t index);
Figure* secondFigureAt(std::int16_t index);

// Section loaders: build a new list of count figures and only then free the
// old one with its payloads. A count below 1 gives an empty list. False when
// the list, a payload or a point array cannot be created; the old list stays.
bool loadFirstFigures(ByteReader& in, std::int16_t count);
bool loadSecondFigures(ByteReader& in, std::int16_t count);

void saveFirstFigures(ByteWriter& out);
void saveSecondFigures(ByteWriter& out);

// Reads one figure into a cleared record; false when its payload could not
// be allocated (what was allocated stays attached, for releaseFigure).
bool readFigure(ByteReader& in, Figure& figure);
void writeFigure(ByteWriter& out, const Figure& figure);

// Frees what the figure owns and sets payload to none.
void releaseFigure(Figure& figure);

// Releases every figure of the list, then frees the array; -1 does nothing.
void freeFigureList(ArrayHandle list);

// Frees both lists with their payloads.
void releaseFigureLists();
