/*
 * Builds RrSpec values for writeRr to turn into files, from a small fixed sample to random input.
 * The helpers at the top fill one car, figure or piece with recognisable values, and the spec
 * functions combine them. sampleSpec is the base: realisticSpec and largeSpec copy it and replace
 * the trains and first figures, and largeSpec the pieces too. everyVarietySpec gathers edge cases
 * by hand, while randomSpec draws its fields from a seeded generator. Nothing is shared between
 * calls, so a caller may change its spec freely.
 */
#include "samples.h"

#include <random>

namespace fixture {
namespace {

// Derives each field from number with a different offset or modulus, so swapped or misplaced
// fields show up. Number 258 gives idByte1 2, idByte2 1, keptWord1 1258, keptByte 6 and idByte3
// 11. The sums wrap at 16 bits for large numbers.
CarSpec car(std::uint8_t kind, std::uint16_t number, std::string name) {
  return CarSpec{.kind = kind,
                 .idByte1 = static_cast<std::uint8_t>(number & 0xFF),
                 .idByte2 = static_cast<std::uint8_t>(number >> 8),
                 .keptWord1 = static_cast<std::uint16_t>(1000 + number),
                 .keptWord2 = static_cast<std::uint16_t>(2000 + number),
                 .keptByte = static_cast<std::uint8_t>(number % 7),
                 .idByte3 = static_cast<std::uint8_t>(number % 13),
                 .idWord1 = static_cast<std::uint16_t>(3000 + number),
                 .idWord2 = static_cast<std::uint16_t>(4000 + number),
                 .keptWord3 = static_cast<std::uint16_t>(5000 + number),
                 .name = std::move(name)};
}

FigureSpec pointFigure(std::uint8_t kind, std::array<std::int16_t, 4> bounds, std::vector<XY> points) {
  return FigureSpec{.kind = kind,
                    .attribute1 = 1,
                    .attribute2 = 2,
                    .attribute3 = 3,
                    .attributeWord = 0x1234,
                    .bounds = bounds,
                    .points = std::move(points)};
}

// attribute3 stays 0 because savedForm zeroes it for kind 4, so this figure comes through
// unchanged. Words such as 0x0102 have two different bytes, which makes a byte-order mistake
// visible.
FigureSpec textFigure(std::string text) {
  return FigureSpec{.kind = 4,
                    .attribute1 = 5,
                    .attribute2 = 6,
                    .attributeWord = 0xBEEF,
                    .bounds = {10, 10, 90, 20},
                    .textBytes12 = {7, 8},
                    .textWord1 = 0x0102,
                    .textWord2 = 0xFFFE,
                    .textBytes345 = {9, 10, 255},
                    .text = std::move(text)};
}

FigureSpec twoTextFigure(std::string a, std::string b) {
  return FigureSpec{.kind = 7,
                    .attributeWord = 0x0007,
                    .bounds = {-50, -50, 50, 50},
                    .pairWord1 = 0x1111,
                    .pairWord2 = 0x2222,
                    .pairWord3 = 0x8333,
                    .text1 = std::move(a),
                    .text2 = std::move(b)};
}

// The flag is 0 or 4, the two values savedForm leaves alone. With at = 10, pointA is (10, 11) and
// pointB is (-10, 40).
PieceSpec plainPiece(std::uint8_t kind, std::int16_t at) {
  return PieceSpec{.kind = kind,
                   .pointA = {at, static_cast<std::int16_t>(at + 1)},
                   .pointB = {static_cast<std::int16_t>(-at), 40},
                   .wordsA = {1, 2, 3},
                   .wordsB = {4, 5, 0xFFFF},
                   .flag = static_cast<std::uint8_t>(kind == 0 ? 0 : 4)};
}

// Kind 1 is the one kind for which writePiece stores these additional fields. The A and B values
// differ, so an exchange of the two would show.
PieceSpec extendedPiece(std::int16_t at) {
  PieceSpec p = plainPiece(1, at);
  p.pointC = {100, 200};
  p.extraPointA = {-1, -2};
  p.extraPointB = {300, 400};
  p.pointD = {8, 0};
  p.pointE = {5, 7};
  p.extraWordA = 0xAAAA;
  p.extraWordB = 0x5555;
  p.byteValue = 200;
  return p;
}

}  // namespace

// Already in saved form: version 101, measured offsets, piece flags of 0 or 4, zero reserved bytes
// in figures and pieces, and no zero characters in strings. savedForm therefore returns it
// unchanged. reserved5 and reservedTail are nonzero on purpose, as savedForm keeps both.
RrSpec sampleSpec() {
  RrSpec spec;
  spec.version = 101;
  spec.measureOffsets = true;
  spec.reserved5 = 0x11;
  spec.reservedTail = {'S', 'A', 'M', 'P', 'L', 'E', 0, 0, 0, 0, 0, 1};
  spec.trailer = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFFFF};
  spec.firstFigures = {
      pointFigure(2, {0, 0, 640, 480}, {{0, 0}, {320, 240}, {640, 0}}),
      textFigure("Main Street Station"),
      FigureSpec{.kind = 0, .attribute1 = 9, .bounds = {1, 2, 3, 4}},
      pointFigure(6, {100, 100, 200, 300}, {{0, 0}, {10, 0}, {10, 20}}),
  };
  spec.pieces = {plainPiece(0, 10), extendedPiece(20), plainPiece(3, 30), extendedPiece(-40)};
  spec.globals = {.words1to5 = {1, 2, 3, 4, 5},
                  .bytes6 = {'G', 'L', 'O', 'B', 'A', 'L', 0, 6},
                  .words7to14 = {7, 8, 9, 10, 11, 12, 13, 14}};
  spec.secondFigures = {twoTextFigure("North", "South"), FigureSpec{.kind = 5, .bounds = {-1, -1, 1, 1}}};
  spec.trains = {
      TrainSpec{
          .storedWord1 = 1,
          .storedByte = 1,
          .storedWord2 = 100,
          .cars = {car(0, 1, "Engine 4-6-2"), car(3, 2, "Boxcar 1021"), car(4, 3, "Tank car"), car(5, 4, "Caboose")}},
      TrainSpec{},
      TrainSpec{.storedWord1 = 2,
                .storedByte = 0,
                .storedWord2 = 200,
                .cars = {car(1, 5, "Switcher"), car(6, 6, "Hopper 77"), car(7, 7, "Flatcar"), car(8, 8, ""),
                         car(3, 9, "Reefer")}},
      TrainSpec{.storedWord1 = 3,
                .storedByte = 9,
                .storedWord2 = 300,
                .cars = {car(2, 10, "Tender"), car(9, 11, "Gondola with a rather long descriptive name")}},
  };
  return spec;
}

// Collects values at the edges of their ranges and forms that savedForm changes. With eligible
// false the car kinds are 0, 1 and 2; with true, kinds 3 and 200 appear as well, while the rest of
// the spec is the same.
RrSpec everyVarietySpec(bool eligible) {
  const std::uint8_t movable = eligible ? 3 : 2;
  RrSpec spec;
  spec.reserved5 = 0xA5;
  // measureOffsets stays false, so these wrong offsets reach the header exactly as given.
  spec.offsets = {999, -1, 0, 123456};
  spec.reservedTail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  spec.trailer = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, 0x0808, 0x0909, 0x0A0A, 0x8000};

  FigureSpec reservedNoise{.kind = 3, .attribute3 = 44, .bounds = {5, 6, 7, 8}, .reserved = {1, 2, 3, 4}};
  // 255 characters is the longest string the single length byte can describe.
  FigureSpec text = textFigure(std::string(255, 'T'));
  // Nonzero here and in payloadReserved, so that the zeroing done on saving can be seen.
  text.attribute3 = 9;
  text.payloadReserved = {0xEE, 0xFF};
  // The explicit length 8 keeps the characters after the zero, which a plain literal would lose.
  // savedForm expects "cut".
  FigureSpec zeroInText = textFigure(std::string("cut\0here", 8));
  FigureSpec newlines = twoTextFigure("line one\nline two", "");
  newlines.payloadReserved = {1, 1};
  FigureSpec negativePoints = pointFigure(6, {0, 0, 1, 1}, {});
  // Stored as -3 with no points after it; savedForm leaves this count as it is.
  negativePoints.pointCount = -3;
  FigureSpec zeroPoints = pointFigure(2, {0, 0, 1, 1}, {});
  FigureSpec onePoint = pointFigure(2, {0, 0, 9, 9}, {{4, 4}});
  std::vector<XY> many;
  // 300 points need both bytes of the count (0x012C). x runs from -15000 to 14003, so nothing
  // wraps in the cast.
  for (std::int16_t i = 0; i < 300; ++i)
    many.push_back({static_cast<std::int16_t>(i * 97 - 15000), static_cast<std::int16_t>(-i)});
  FigureSpec manyPoints = pointFigure(6, {-100, 100, 100, -100}, many);
  spec.firstFigures = {FigureSpec{.kind = 0},
                       FigureSpec{.kind = 1, .attribute1 = 255},
                       reservedNoise,
                       text,
                       zeroInText,
                       FigureSpec{.kind = 200, .attributeWord = 0xFFFF},
                       manyPoints};
  spec.secondFigures = {
      newlines, negativePoints, zeroPoints, onePoint, twoTextFigure(std::string(255, 'x'), "y"), FigureSpec{.kind = 5}};

  PieceSpec oddFlag = plainPiece(2, 7);
  // Neither 0 nor 4, so savedForm turns it into 4; the reserved bytes set next are expected back
  // as zero.
  oddFlag.flag = 0x81;
  oddFlag.reservedAfterFlag = {9, 9};
  oddFlag.reservedAtEnd = {8, 8};
  PieceSpec wrapped = extendedPiece(3);
  // The two x values lie 60000 apart, more than a signed 16-bit difference can hold.
  wrapped.pointD = {-30000, 0};
  wrapped.pointE = {30000, 0};
  wrapped.reservedAtEnd = {0xFF, 0xFF};
  spec.pieces = {plainPiece(0, 1), extendedPiece(2), oddFlag, wrapped, plainPiece(255, 4)};
  spec.globals = {.words1to5 = {0xFFFF, 0, 1, 0x8000, 0x7FFF},
                  .bytes6 = {0, 1, 2, 3, 0xFC, 0xFD, 0xFE, 0xFF},
                  .words7to14 = {7, 8, 9, 10, 11, 12, 13, 0xABCD}};

  // The trains cover an empty name, a 255-character name, names with a newline and with a zero
  // character, a train without cars and a negative count. The train with count -2 still stores its
  // two words and its byte, but is expected back as a bare 0.
  spec.trains = {
      TrainSpec{.storedWord1 = 0xFFFF,
                .storedByte = 255,
                .storedWord2 = 1,
                .cars = {car(0, 1, ""), car(movable, 2, "A"), car(1, 3, std::string(255, 'N')),
                         car(movable, 4, "two\nlines")}},
      TrainSpec{},
      TrainSpec{.storedCount = -2, .storedWord1 = 5, .storedByte = 6, .storedWord2 = 7},
      TrainSpec{.storedWord1 = 9, .cars = {car(2, 5, "lone"), car(eligible ? 200 : 0, 6, "Last car")}},
      TrainSpec{.storedWord1 = 10, .cars = {car(movable, 7, std::string("nul\0inside", 10))}},
  };
  return spec;
}

namespace {

std::string carName(int i) {
  // The name, number and run of stars follow from i alone, so a car can be recognised by its name:
  // 7919 gives "Tank 7919****".
  static const char* const kinds[] = {"Boxcar", "Hopper", "Tank", "Flat", "Reefer", "Gondola", "Caboose"};
  return std::string(kinds[i % 7]) + " " + std::to_string(i % 100000) +
         std::string(static_cast<std::size_t>(i % 5), '*');
}

std::vector<CarSpec> carsFor(int train, int count) {
  std::vector<CarSpec> cars;
  cars.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Trains start 7919 apart, so numbers do not repeat between trains of up to 7919 cars. The
    // name is made from the full n, but car() gets it cut to 16 bits: train 9 starts at 71271,
    // which becomes 5735 there.
    const int n = train * 7919 + i;
    cars.push_back(car(static_cast<std::uint8_t>(n % 11), static_cast<std::uint16_t>(n), carName(n)));
  }
  return cars;
}

}  // namespace

RrSpec realisticSpec() {
  RrSpec spec = sampleSpec();
  spec.trains.clear();
  // Trains 0, 9, 18, 27 and 36 have no cars, and writeTrain then stores just their count, not the
  // words set here. The others have 5 to 21 cars; train 16 has 21.
  for (int t = 0; t < 40; ++t) {
    spec.trains.push_back(TrainSpec{.storedWord1 = static_cast<std::uint16_t>(t),
                                    .storedByte = 1,
                                    .storedWord2 = 7,
                                    .cars = carsFor(t, t % 9 == 0 ? 0 : 5 + t % 17)});
  }
  spec.firstFigures.clear();
  // Gives 100 figures of each of three sorts: four-point lists, texts and plain kind 3. The
  // largest coordinate is 947, well within 16 bits.
  for (std::int16_t f = 0; f < 300; ++f) {
    const std::int16_t at = static_cast<std::int16_t>(f * 3);
    if (f % 3 == 0) {
      spec.firstFigures.push_back(pointFigure(2, {at, at, static_cast<std::int16_t>(at + 50), 90},
                                              {{0, 0}, {at, 5}, {7, at}, {static_cast<std::int16_t>(-at), 1}}));
    } else if (f % 3 == 1) {
      spec.firstFigures.push_back(textFigure("Signal " + std::to_string(f)));
    } else {
      spec.firstFigures.push_back(FigureSpec{.kind = 3, .bounds = {at, at, at, at}});
    }
  }
  return spec;
}

// Both arguments must stay at or below 32767, because the section count and each train's car count
// are stored as signed 16-bit values.
RrSpec largeSpec(int trains, int carsPerTrain) {
  RrSpec spec = sampleSpec();
  spec.trains.clear();
  spec.trains.reserve(static_cast<std::size_t>(trains));
  for (int t = 0; t < trains; ++t) {
    spec.trains.push_back(TrainSpec{.storedWord1 = static_cast<std::uint16_t>(t),
                                    .storedByte = 2,
                                    .storedWord2 = static_cast<std::uint16_t>(t * 3),
                                    .cars = carsFor(t, carsPerTrain)});
  }
  spec.firstFigures.clear();
  // Every point list takes two registry arrays and every train with cars one,
  // from a table of at most 4095: a few long point lists, many text figures.
  for (int f = 0; f < 2000; ++f) {
    // Leaves 40 point lists among 1960 text figures. By the reckoning above they take 80 arrays,
    // so 4015 remain for trains with cars.
    if (f % 50 != 0) {
      spec.firstFigures.push_back(textFigure("Label " + std::to_string(f)));
      continue;
    }
    std::vector<XY> points;
    // The product is meant to be cut to 16 bits: f = 50 and p = 700 give 35000, stored as -30536.
    // For f = 0, x is 0 throughout.
    for (std::int16_t p = 0; p < 1000; ++p) points.push_back({static_cast<std::int16_t>(p * f), p});
    spec.firstFigures.push_back(pointFigure(f % 100 == 0 ? 2 : 6, {0, 0, 1000, 1000}, std::move(points)));
  }
  spec.pieces.clear();
  // Alternates kind 1 with kind 3, so long and short piece records follow each other, 800 of each.
  for (int p = 0; p < 1600; ++p) {
    spec.pieces.push_back(p % 2 == 0 ? extendedPiece(static_cast<std::int16_t>(p))
                                     : plainPiece(3, static_cast<std::int16_t>(p)));
  }
  return spec;
}

// The same seed gives the same spec with the same standard library; std::uniform_int_distribution
// may map the engine's output differently in another one. Draws happen in a fixed order, since
// braced initialisers are evaluated left to right, so adding or moving a draw changes what follows
// it for every seed.
RrSpec randomSpec(unsigned seed) {
  std::mt19937 rng(seed);
  const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  const auto u8 = [&] { return static_cast<std::uint8_t>(pick(0, 255)); };
  const auto u16 = [&] { return static_cast<std::uint16_t>(pick(0, 65535)); };
  const auto s16 = [&] { return static_cast<std::int16_t>(pick(-32768, 32767)); };
  const auto text = [&] {
    // Half the strings have at most 12 characters and the rest up to 255, the limit of the length
    // byte.
    std::string s(static_cast<std::size_t>(pick(0, pick(0, 1) ? 12 : 255)), ' ');
    // About one character in ten may be any byte value, zero included, so some names and texts are
    // cut by savedForm.
    for (char& c : s) c = static_cast<char>(pick(0, 9) == 0 ? pick(0, 255) : pick('a', 'z'));
    return s;
  };
  const auto figure = [&] {
    static const std::uint8_t kinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 200};
    FigureSpec f{.kind = kinds[pick(0, 8)],
                 .attribute1 = u8(),
                 .attribute2 = u8(),
                 .attribute3 = u8(),
                 .attributeWord = u16(),
                 .bounds = {s16(), s16(), s16(), s16()},
                 .reserved = {u8(), 0, 0, u8()}};
    if (f.kind == 2 || f.kind == 6) {
      // One list in six gets a stored count from -20000 to 0. The points added below then stay in
      // the spec, but writeFigure does not write them.
      if (pick(0, 5) == 0) f.pointCount = static_cast<std::int16_t>(pick(-40000, 0) / 2);
      for (int i = pick(0, 40); i > 0; --i) f.points.push_back({s16(), s16()});
    }
    // Filled for every kind; writeFigure picks out the fields that belong to the figure's kind.
    f.textBytes12 = {u8(), u8()};
    f.textWord1 = u16();
    f.textWord2 = u16();
    f.textBytes345 = {u8(), u8(), u8()};
    f.payloadReserved = {u8(), u8()};
    f.text = text();
    f.pairWord1 = u16();
    f.pairWord2 = u16();
    f.pairWord3 = u16();
    f.text1 = text();
    f.text2 = text();
    return f;
  };

  RrSpec spec;
  spec.reserved5 = u8();
  spec.version = static_cast<std::int16_t>(pick(100, 32767));
  // Stored as they are, because measureOffsets is left false; they need not match the real section
  // positions.
  spec.offsets = {pick(-5, 5000), pick(-5, 5000), pick(-5, 5000), pick(-5, 5000)};
  for (auto& b : spec.reservedTail) b = u8();
  for (auto& w : spec.trailer) w = u16();
  for (int i = pick(0, 12); i > 0; --i) spec.firstFigures.push_back(figure());
  for (int i = pick(0, 12); i > 0; --i) spec.secondFigures.push_back(figure());
  for (int i = pick(0, 10); i > 0; --i) {
    // Kind 1 is favoured, at about one piece in three, because it alone has the longer record. The
    // flag is 0 at least half the time and otherwise any byte.
    PieceSpec p{.kind = static_cast<std::uint8_t>(pick(0, 2) == 0 ? 1 : u8()),
                .pointA = {s16(), s16()},
                .pointB = {s16(), s16()},
                .wordsA = {u16(), u16(), u16()},
                .wordsB = {u16(), u16(), u16()},
                .flag = static_cast<std::uint8_t>(pick(0, 1) ? 0 : u8()),
                .reservedAfterFlag = {u8(), u8()},
                .reservedAtEnd = {u8(), u8()},
                .pointC = {s16(), s16()},
                .extraPointA = {s16(), s16()},
                .extraPointB = {s16(), s16()},
                .pointD = {s16(), s16()},
                .pointE = {s16(), s16()},
                .extraWordA = u16(),
                .extraWordB = u16(),
                .byteValue = u8()};
    spec.pieces.push_back(p);
  }
  spec.globals = {.words1to5 = {u16(), u16(), u16(), u16(), u16()},
                  .bytes6 = {u8(), u8(), u8(), u8(), u8(), u8(), u8(), u8()},
                  .words7to14 = {u16(), u16(), u16(), u16(), u16(), u16(), u16(), u16()}};
  for (int t = pick(0, 8); t > 0; --t) {
    TrainSpec train{.storedWord1 = u16(), .storedByte = u8(), .storedWord2 = u16()};
    // One train in six stores an explicit 0, one in six a negative count, and the remaining four
    // have 1 to 12 cars with the count taken from the list.
    const int shape = pick(0, 5);
    if (shape == 0) train.storedCount = 0;
    if (shape == 1) train.storedCount = static_cast<std::int16_t>(pick(-32768, -1));
    if (shape > 1) {
      for (int c = pick(1, 12); c > 0; --c) {
        // Roughly five cars in six get a kind from 0 to 5; the rest may get any byte value.
        train.cars.push_back(CarSpec{.kind = u8() % 6 == 0 ? u8() : static_cast<std::uint8_t>(pick(0, 5)),
                                     .idByte1 = u8(),
                                     .idByte2 = u8(),
                                     .keptWord1 = u16(),
                                     .keptWord2 = u16(),
                                     .keptByte = u8(),
                                     .idByte3 = u8(),
                                     .idWord1 = u16(),
                                     .idWord2 = u16(),
                                     .keptWord3 = u16(),
                                     .name = text()});
      }
    }
    spec.trains.push_back(train);
  }
  if (pick(0, 9) == 0) {
    // A negative count: the section holds no records (data type 1 keeps its globals block).
    const auto type = static_cast<std::size_t>(pick(0, 3));
    spec.counts[type] = static_cast<std::int16_t>(pick(-32768, -1));
    // writeSections goes by the lists, not by the counts, so the list has to be emptied for the
    // section to hold no records.
    if (type == 0) spec.firstFigures.clear();
    if (type == 1) spec.pieces.clear();
    if (type == 1) spec.writeGlobals = true;
    if (type == 2) spec.secondFigures.clear();
    if (type == 3) spec.trains.clear();
  }
  return spec;
}

}  // namespace fixture
