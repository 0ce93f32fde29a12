// Figures: data types 0 and 2 of the RR file, and the shared Point and Rect.
//
// Both figure lists are registry arrays of Figure records. A figure is an
// 18-byte record followed by the payload its kind selects, as kFigureFields
// describes: a point list (kinds 2 and 6), one string (kind 4), two strings
// (kind 7), nothing for any other kind. Each figure owns its payload; a
// point list owns its two registry arrays, a string payload its strings.
// For a point list the load also builds, in memory only, the rectangle
// around the points and a copy of the points mapped from that rectangle into
// the figure's bounds.
//
// A load may instead leave a list's points where they are in the loaded
// bytes (the InPlace loaders), as it leaves cars: their arrays are then only
// booked in the registry, exactly as the decoding load creates them (the
// same limits and messages), the mapped copy is not made (MappedPoints
// computes it when asked) and a save takes the points again from the input
// as the load saw them (rrfile/input_check.h). The loaded bytes must then
// outlive the lists, up to the save.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// out = (min x0, min y0, max x1, max y1); out may be a or b.
void unionRect(const Rect& a, const Rect& b, Rect& out);

// toStart + (v - fromStart) * toExtent / fromExtent: the difference wraps to
// 16 bits, the product is exact in 32 bits, the quotient truncates toward
// zero and its low 16 bits are added to toStart, wrapping. A fromExtent of 0
// yields toStart.
std::int16_t mapCoordinate(std::int16_t v, std::int16_t fromStart, std::int16_t toStart, std::int32_t fromExtent,
                           std::int32_t toExtent);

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
  // Of a point-list kind: its point count as stored. Only a count above 0
  // has points, and a payload.
  std::int16_t storedPointCount;
  // owned; its type follows kind (kFigureFields)
  union {
    void* payload;
    std::uint64_t payloadRoom;  // 8 bytes on every system (registry/registry.h)
  };
};
static_assert(RegistryRecord<Figure>);
static_assert(sizeof(Figure) == 32);  // on every system

struct PointListPayload {
  ArrayHandle mappedPoints;  // in memory only; only booked with the points left in place
  ArrayHandle points;        // only booked with the points left in place
  Rect pointBounds;          // in memory only; not made with the points left in place
  // The points as stored, little-endian, where the load left them in the
  // loaded bytes, and where they are there; none when points holds them.
  const std::byte* stored = nullptr;
  std::size_t storedAt = 0;
};

// The number of points of a list, and point i of them (0 to the number - 1),
// wherever the load put them.
inline std::int16_t pointCount(const PointListPayload& list) { return arrayCount(list.points); }
inline Point pointAt(const PointListPayload& list, std::int16_t i) {
  if (list.stored == nullptr) return *arrayAt<Point>(list.points, i);
  const std::byte* at = list.stored + static_cast<std::size_t>(i) * sizeof(Point);
  return {loadLittleEndian<std::int16_t>(at), loadLittleEndian<std::int16_t>(at + 2)};
}

// The points of a figure's list mapped from the rectangle around them into
// the figure's bounds, as the load's mapped copy holds them: from that copy
// where the load made it, otherwise each mapped when asked for (the
// rectangle is found once, when this is made; an axis along which the
// points take fewer values than there are points is mapped through a table
// made then, value by value, rather than point by point). Valid while the
// figure is.
class MappedPoints {
 public:
  MappedPoints(const Figure& figure, const PointListPayload& list);
  std::int16_t count() const { return count_; }
  Point at(std::int16_t i) const {
    if (made_) return *arrayAt<Point>(list_.mappedPoints, i);
    const Point point = pointAt(list_, i);
    return {x_.map(point.x), y_.map(point.y)};
  }
  // Whether every mapped point lies between the corners of the figure's
  // bounds, as it does unless a difference of coordinates wraps at 16 bits.
  bool withinBounds() const { return x_.within && y_.within; }

 private:
  struct Axis {
    std::int16_t fromStart = 0;
    std::int16_t toStart = 0;
    std::int32_t fromExtent = 0;
    std::int32_t toExtent = 0;
    bool within = true;
    std::vector<std::int16_t> table;  // the mapped value of fromStart + d at d
    void prepare(std::int16_t from0, std::int16_t from1, std::int16_t to0, std::int16_t to1, std::int16_t points);
    std::int16_t map(std::int16_t v) const {
      // A coordinate of the points lies within the rectangle around them.
      const auto d = static_cast<std::size_t>(static_cast<std::int32_t>(v) - fromStart);
      if (d < table.size()) return table[d];
      return mapCoordinate(v, fromStart, toStart, fromExtent, toExtent);
    }
  };

  const PointListPayload& list_;
  std::int16_t count_ = 0;
  bool made_ = false;
  Axis x_;
  Axis y_;
};

// Once a view is done with a figure: the memory of the pages its points left
// in place lie in is given back, a few megabytes at a time.
void doneWithFigure(const Figure& figure);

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

// The payload of a kind-4 figure.
inline constexpr auto kStringPayloadFields = std::tuple{
    byteField<&StringPayload::textByte1>("textByte1"),
    byteField<&StringPayload::textByte2>("textByte2"),
    word<&StringPayload::textWord1>("textWord1"),
    word<&StringPayload::textWord2>("textWord2"),
    byteField<&StringPayload::textByte3>("textByte3"),
    byteField<&StringPayload::textByte4>("textByte4"),
    byteField<&StringPayload::textByte5>("textByte5"),
    reserved<2>(),
    countedString<&StringPayload::text>("text"),
};

// The payload of a kind-7 figure.
inline constexpr auto kTwoStringPayloadFields = std::tuple{
    word<&TwoStringPayload::pairWord1>("pairWord1"),
    word<&TwoStringPayload::pairWord2>("pairWord2"),
    word<&TwoStringPayload::pairWord3>("pairWord3"),
    reserved<2>(),
    countedString<&TwoStringPayload::text1>("text1"),
    countedString<&TwoStringPayload::text2>("text2"),
};

inline constexpr JsonForm kPointsForm = JsonForm::points(encoding::kPointForm);

// The points of a point-list figure, after its count: when the count is
// above 0, that many points (x, y words) in a registry array of their own,
// with what the load derives from them (a PointListPayload); as text
// " points=[(x,y) ...]", in JSON "points":[[x,y],...]; nothing for a count
// below 1.
struct PointListPoints {
  static constexpr bool kFixed = false;
  static constexpr std::size_t kSize = 0;
  static constexpr std::size_t kLeast = 0;
  static constexpr std::size_t kMost = 0x7FFF * sizeof(Point);  // the points of the largest count
  std::string_view name = "points";

  static PointListPayload* listOf(const Figure& figure) { return static_cast<PointListPayload*>(figure.payload); }

  bool read(ByteReader& in, Figure& figure, StringPool* pool) const;
  std::size_t stored(const Figure& figure) const;
  void encode(std::byte*& p, const Figure& figure) const;
  std::size_t textRoom(const Figure& figure) const;
  void putText(char*& at, const Figure& figure) const;
  std::size_t jsonRoom(const Figure& figure) const;
  void putJson(char*& at, bool& first, const Figure& figure) const;
  void release(Figure& figure) const;
  void swap(Figure&, Figure&, Role) const {}
  template <typename R>
  void form(JsonRecordForm& out, int part, bool payload) const {
    out.members.push_back({name, &kPointsForm, part, payload, -1, &setPoints, nullptr});
  }
  template <typename Wanted, typename R, typename Visit>
  void values(const R&, Visit&) const {}
  template <typename Wanted, typename R>
  Wanted* part(const R& figure) const {
    if constexpr (std::is_same_v<Wanted, PointListPayload>) {
      return listOf(figure);
    } else {
      return nullptr;
    }
  }

  // The figure's point list from x0, y0, x1, y1, ...; throws std::bad_alloc
  // when it cannot be made.
  static void setPoints(void* target, std::span<const std::int64_t> numbers);
};

// What the load derives from a point list: the rectangle around its points
// and the points mapped from it into the figure's bounds. False when the
// copy cannot be made.
struct MapsPoints {
  static bool loaded(Figure& figure);
};

// A kind-4 figure loads with attribute3 0.
struct ClearsAttribute3 {
  static bool loaded(Figure& figure) {
    figure.attribute3 = 0;
    return true;
  }
};

using PointListKinds = OneOf<kPointList, kPointListAlso>;

// A figure on disk: these fields, then the payload of its kind.
inline constexpr auto kFigureFields = std::tuple{
    byteField<&Figure::kind>("kind"),
    byteField<&Figure::attribute1>("attribute1"),
    byteField<&Figure::attribute2>("attribute2"),
    byteField<&Figure::attribute3>("attribute3"),
    word<&Figure::attributeWord>("attributeWord"),
    rect<&Figure::bounds>("bounds"),
    reserved<4>(),
    switchOn<&Figure::kind>(
        "kind", on<OneOf<kText>, ClearsAttribute3>(owned<StringPayload, &Figure::payload>(kStringPayloadFields)),
        on<OneOf<kTwoTexts>>(owned<TwoStringPayload, &Figure::payload>(kTwoStringPayloadFields)),
        on<PointListKinds, MapsPoints>(signedWord<&Figure::storedPointCount>("pointCount"), PointListPoints{})),
};

// Smallest stored size of a figure, used to refuse counts the data cannot hold.
inline constexpr std::size_t kStoredFigureMinimum = leastSize(kFigureFields);
static_assert(kStoredFigureMinimum == 18 && fixedSize(kStringPayloadFields) == 11 &&
              fixedSize(kTwoStringPayloadFields) == 8);

// The point list its kind gives it, or none.
inline PointListPayload* pointListOf(const Figure& figure) { return partOf<PointListPayload>(figure, kFigureFields); }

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
// The same, leaving the points of each point list in the bytes in reads
// from (see above).
bool loadFirstFiguresInPlace(ByteReader& in, std::int16_t count);
bool loadSecondFiguresInPlace(ByteReader& in, std::int16_t count);

void saveFirstFigures(ByteWriter& out);
void saveSecondFigures(ByteWriter& out);

// Frees what the figure owns and sets payload to none.
void releaseFigure(Figure& figure);

// Frees both lists with their payloads.
void releaseFigureLists();
