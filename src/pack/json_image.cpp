#include "pack/json_image.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unordered_set>

#include "dump/quoting.h"
#include "registry/registry.h"
#include "rrfile/codec.h"
#include "rrfile/container.h"
#include "rrfile/fields.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

namespace {

using json = nlohmann::json;

// A fault in the document: "PLACE: what is wrong".
class DocumentError : public std::runtime_error {
 public:
  DocumentError(const std::string& place, const std::string& what) : std::runtime_error(place + ": " + what) {}
};

std::string indexed(const std::string& place, std::size_t index) {
  return place + "[" + std::to_string(index) + "]";
}

// An object whose fields are taken one by one; what is left at the end is
// not a field of its record.
class ObjectReader {
 public:
  ObjectReader(const json& value, std::string place, std::string_view record)
      : value_(value), place_(std::move(place)), record_(record) {
    if (!value_.is_object()) throw DocumentError(place_, std::string(record_) + " (an object) is needed");
  }

  const std::string& place() const { return place_; }
  std::string placeOf(std::string_view key) const { return place_ + "." + std::string(key); }

  bool has(std::string_view key) const { return value_.contains(key); }

  const json& take(std::string_view key) {
    const auto found = value_.find(key);
    if (found == value_.end()) throw DocumentError(place_, "\"" + std::string(key) + "\" is missing");
    taken_.insert(std::string(key));
    return *found;
  }

  // Every field must have been taken.
  void finish() const {
    for (const auto& [key, value] : value_.items()) {
      if (taken_.count(key) == 0) {
        throw DocumentError(place_, "\"" + key + "\" is not a field of " + std::string(record_));
      }
    }
  }

 private:
  const json& value_;
  std::string place_;
  std::string_view record_;
  std::unordered_set<std::string> taken_;
};

long long wholeNumber(const json& value, const std::string& place) {
  if (!value.is_number_integer()) throw DocumentError(place, value.dump() + " is not a whole number");
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return std::numeric_limits<long long>::max();
  }
  return value.get<long long>();
}

template <typename T>
T ranged(const json& value, const std::string& place, long long least, long long most, std::string_view what) {
  const long long n = wholeNumber(value, place);
  if (n < least || n > most) throw DocumentError(place, value.dump() + " does not fit " + std::string(what));
  return static_cast<T>(n);
}

std::int16_t signedWordOf(const json& value, const std::string& place) {
  return ranged<std::int16_t>(value, place, -32768, 32767, "a signed word");
}

std::uint16_t wordOf(const json& value, const std::string& place) {
  return ranged<std::uint16_t>(value, place, 0, 65535, "a word");
}

// An array of exactly n values.
const json& arrayOf(const json& value, const std::string& place, std::size_t n, std::string_view what) {
  if (!value.is_array() || value.size() != n) throw DocumentError(place, std::string(what) + " is needed");
  return value;
}

const json& listOf(const json& value, const std::string& place) {
  if (!value.is_array()) throw DocumentError(place, "a list is needed");
  return value;
}

// A byte string: each character a byte, U+0000 to U+00FF.
std::string bytesOf(const json& value, const std::string& place) {
  if (!value.is_string()) throw DocumentError(place, "a string is needed");
  std::string bytes;
  if (!codePointsAsBytes(value.get_ref<const std::string&>(), bytes)) {
    throw DocumentError(place, "a character above U+00FF is not a byte");
  }
  return bytes;
}

// Strings that a record's char* fields point into until it is written.
using StringStore = std::deque<std::string>;

// Reads value, found at place, into the field of record.
template <typename F, typename Record>
void readValue(const F& field, const json& value, const std::string& place, Record& record, StringStore& strings) {
  using E = EncodingOf<F>;
  if constexpr (!kIsReserved<E> && !kIsTable<E>) {
    auto& slot = field.of(record);
    if constexpr (std::is_same_v<E, encoding::ByteField>) {
      slot = ranged<std::remove_reference_t<decltype(slot)>>(value, place, 0, 255, "a byte");
    } else if constexpr (std::is_same_v<E, encoding::Word>) {
      slot = wordOf(value, place);
    } else if constexpr (std::is_same_v<E, encoding::SignedWord>) {
      slot = signedWordOf(value, place);
    } else if constexpr (std::is_same_v<E, encoding::Dword>) {
      slot = ranged<std::int32_t>(value, place, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max(), "a dword");
    } else if constexpr (std::is_same_v<E, encoding::Point>) {
      const json& xy = arrayOf(value, place, 2, "an [x, y] point");
      slot.x = signedWordOf(xy[0], place + "[0]");
      slot.y = signedWordOf(xy[1], place + "[1]");
    } else if constexpr (std::is_same_v<E, encoding::Rect>) {
      const json& r = arrayOf(value, place, 4, "an [x0, y0, x1, y1] rectangle");
      slot = {signedWordOf(r[0], place + "[0]"), signedWordOf(r[1], place + "[1]"), signedWordOf(r[2], place + "[2]"),
              signedWordOf(r[3], place + "[3]")};
    } else if constexpr (kIsFlagBit<E>) {
      const long long n = wholeNumber(value, place);
      if (n != 0 && n != E::kValue) {
        throw DocumentError(place, value.dump() + " is not 0 or " + std::to_string(E::kValue));
      }
      slot = static_cast<std::uint16_t>(n);
    } else if constexpr (kIsByteString<E>) {
      const std::string bytes = bytesOf(value, place);
      if (bytes.size() != E::kStored) {
        throw DocumentError(place, "a string of " + std::to_string(E::kStored) + " bytes is needed");
      }
      for (std::size_t i = 0; i < E::kStored; ++i) slot[i] = static_cast<std::byte>(bytes[i]);
    } else if constexpr (kIsRawBytes<E>) {
      const json& list = arrayOf(value, place, E::kStored, "a list of " + std::to_string(E::kStored) + " bytes");
      for (std::size_t i = 0; i < E::kStored; ++i) {
        slot[i] = ranged<std::byte>(list[i], indexed(place, i), 0, 255, "a byte");
      }
    } else if constexpr (kIsWordArray<E>) {
      const json& list = arrayOf(value, place, slot.size(), "a list of " + std::to_string(slot.size()) + " words");
      for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = wordOf(list[i], indexed(place, i));
    } else if constexpr (kIsString<E>) {
      std::string& bytes = strings.emplace_back(bytesOf(value, place));
      if (bytes.size() > 255) {
        throw DocumentError(place, std::to_string(bytes.size()) + " bytes do not fit a counted string (at most 255)");
      }
      if (bytes.find('\0') != std::string::npos) throw DocumentError(place, "a counted string cannot hold U+0000");
      slot = bytes.empty() ? nullptr : bytes.data();
    }
  }
}

template <typename Record, typename Fields>
void readFields(ObjectReader& in, Record& record, const Fields& fields, StringStore& strings) {
  forEachField(fields, [&](const auto& field) {
    if constexpr (!kIsReserved<EncodingOf<decltype(field)>> && !kIsTable<EncodingOf<decltype(field)>>) {
      readValue(field, in.take(field.name), in.placeOf(field.name), record, strings);
    }
  });
}

// A list no longer than an array of Record can be.
template <typename Record>
void checkCapacity(const json& list, const std::string& place, std::string_view what) {
  const auto most = static_cast<std::size_t>(mostSlotsOf<Record>());
  if (list.size() > most) {
    throw DocumentError(place, std::to_string(list.size()) + " " + std::string(what) + " do not fit one list (at most " +
                                   std::to_string(most) + ", within 64 KB)");
  }
}

// A directory count against the list it counts: a positive count is the
// list's length; 0 or a negative one leaves the list empty.
void checkCount(std::int16_t count, const json& list, const std::string& place, std::string_view what) {
  const bool agrees = count > 0 ? list.size() == static_cast<std::size_t>(count) : list.empty();
  if (!agrees) {
    throw DocumentError(place, std::to_string(count) + " does not match the " + std::to_string(list.size()) + " " +
                                   std::string(what) + " listed");
  }
}

class ImageWriter {
 public:
  explicit ImageWriter(const json& document) : top_(document, "document", "the file") {}

  std::vector<std::byte> write() {
    const json& file = top_.take("file");
    if (!file.is_string()) throw DocumentError("file", "a string is needed");
    readHeader(top_.take("header"));
    const json& first = listOf(top_.take("firstFigures"), "firstFigures");
    const json& pieces = listOf(top_.take("pieces"), "pieces");
    const json& globals = top_.take("globals");
    const json& second = listOf(top_.take("secondFigures"), "secondFigures");
    const json& trains = listOf(top_.take("trains"), "trains");
    const json& trailer = top_.take("trailer");
    top_.finish();

    checkCounts(first, pieces, globals, second, trains);
    // The trailer is shown as its one field, the list of words.
    TrailerBlock trailerBlock;
    readValue(std::get<0>(kTrailerFields), trailer, "trailer", trailerBlock, strings_);

    out_.writeZeros(kHeaderSize);
    if (count(0) > 0) writeFigures(first, "firstFigures");
    if (count(1) != 0) {
      if (count(1) > 0) writePieces(pieces);
      writeGlobals(globals);
    }
    if (count(2) > 0) writeFigures(second, "secondFigures");
    if (count(3) > 0) writeTrains(trains);
    writeRecord(out_, trailerBlock, kTrailerFields);
    std::array<std::byte, kHeaderSize> stored{};
    encodeFixed(stored.data(), header_, kHeaderFields);
    out_.finish();
    sink_.overwrite(0, stored);
    return std::move(sink_.bytes);
  }

 private:
  std::int16_t count(int type) const { return header_.count(type); }

  void readHeader(const json& value) {
    ObjectReader in(value, "header", "the header");
    readFields(in, header_, kHeaderFields, strings_);
    if (!header_.hasMagic()) throw DocumentError("header.magic", "the magic is \"KRLV\\u0000\"");
    const json& directory = arrayOf(in.take("directory"), "header.directory", kDataTypes, "a list of 4 entries");
    for (std::size_t type = 0; type < header_.directory.size(); ++type) {
      ObjectReader entry(directory[type], indexed("header.directory", type), "a directory entry");
      const json& dataType = entry.take("dataType");
      if (wholeNumber(dataType, entry.placeOf("dataType")) != static_cast<long long>(type)) {
        throw DocumentError(entry.placeOf("dataType"), "entry " + std::to_string(type) + " is for data type " +
                                                           std::to_string(type));
      }
      readFields(entry, header_.directory[type], kDirectoryEntryFields, strings_);
      const long long sectionAt = wholeNumber(entry.take("sectionAt"), entry.placeOf("sectionAt"));
      if (sectionAt < 0) throw DocumentError(entry.placeOf("sectionAt"), "a position cannot be negative");
      if (!entry.take("offsetMatches").is_boolean()) throw DocumentError(entry.placeOf("offsetMatches"), "true or false is needed");
      entry.finish();
    }
    in.finish();
  }

  void checkCounts(const json& first, const json& pieces, const json& globals, const json& second,
                   const json& trains) const {
    checkCapacity<Figure>(first, "firstFigures", "figures");
    checkCapacity<Piece>(pieces, "pieces", "pieces");
    checkCapacity<Figure>(second, "secondFigures", "figures");
    checkCapacity<Train>(trains, "trains", "trains");
    checkCount(count(0), first, "header.directory[0].count", "figures");
    checkCount(count(1), pieces, "header.directory[1].count", "pieces");
    checkCount(count(2), second, "header.directory[2].count", "figures");
    if (count(3) != 0) {
      checkCount(count(3), trains, "header.directory[3].count", "trains");
    } else if (trains.size() != 1 || trains[0] != json{{"cars", json::array()}}) {
      throw DocumentError("trains", "a train count of 0 leaves the one empty train a load starts with: [{\"cars\": []}]");
    }
    if (count(1) != 0 && globals.is_null()) {
      throw DocumentError("globals", "the block is stored with a piece count that is not 0");
    }
    if (count(1) == 0 && !globals.is_null()) throw DocumentError("globals", "null is needed: no pieces, no block");
  }

  void writeFigures(const json& list, const std::string& place) {
    for (std::size_t i = 0; i < list.size(); ++i) writeFigure(list[i], indexed(place, i));
  }

  void writeFigure(const json& value, const std::string& place) {
    ObjectReader in(value, place, "a figure");
    Figure figure{};
    readFields(in, figure, kFigureFields, strings_);
    writeRecord(out_, figure, kFigureFields);
    if (figure.kind == kText) {
      StringPayload text{};
      readFields(in, text, kStringPayloadFields, strings_);
      writeRecord(out_, text, kStringPayloadFields);
    } else if (figure.kind == kTwoTexts) {
      TwoStringPayload texts{};
      readFields(in, texts, kTwoStringPayloadFields, strings_);
      writeRecord(out_, texts, kTwoStringPayloadFields);
    } else if (hasPointList(figure)) {
      writePoints(in);
    }
    in.finish();
    strings_.clear();
  }

  // A point count and, when it is above 0, exactly that many points.
  void writePoints(ObjectReader& in) {
    const std::int16_t n = signedWordOf(in.take("pointCount"), in.placeOf("pointCount"));
    out_.write(n);
    if (n < 1) return;
    const std::string place = in.placeOf("points");
    const json& points = listOf(in.take("points"), place);
    checkCapacity<Point>(points, place, "points");
    checkCount(n, points, in.placeOf("pointCount"), "points");
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::string at = indexed(place, i);
      const json& xy = arrayOf(points[i], at, 2, "an [x, y] point");
      out_.write(signedWordOf(xy[0], at + "[0]"));
      out_.write(signedWordOf(xy[1], at + "[1]"));
    }
  }

  void writePieces(const json& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      ObjectReader in(list[i], indexed("pieces", i), "a piece");
      Piece piece{};
      readFields(in, piece, kPieceFields, strings_);
      writeRecord(out_, piece, kPieceFields);
      if (piece.kind == 1) {
        PieceExtension extension{};
        readFields(in, extension, kPieceExtensionFields, strings_);
        writeRecord(out_, extension, kPieceExtensionFields);
      }
      writeRecord(out_, piece, kPieceEndFields);
      in.finish();
    }
  }

  void writeGlobals(const json& value) {
    ObjectReader in(value, "globals", "the globals block");
    GlobalsBlock globals{};
    readFields(in, globals, kGlobalsFields, strings_);
    writeRecord(out_, globals, kGlobalsFields);
    in.finish();
  }

  // A train with cars stores its values and its cars; one without is a bare
  // count of 0.
  void writeTrains(const json& list) {
    for (std::size_t t = 0; t < list.size(); ++t) {
      ObjectReader in(list[t], indexed("trains", t), "a train");
      const json& cars = listOf(in.take("cars"), in.placeOf("cars"));
      checkCapacity<Car>(cars, in.placeOf("cars"), "cars");
      const auto n = static_cast<std::int16_t>(cars.size());
      out_.write(n);
      if (n > 0) {
        Train train{};
        readFields(in, train, kTrainFields, strings_);
        writeRecord(out_, train, kTrainFields);
      }
      in.finish();
      for (std::size_t i = 0; i < cars.size(); ++i) {
        ObjectReader car(cars[i], indexed(in.placeOf("cars"), i), "a car");
        Car record{};
        readFields(car, record, kCarFields, strings_);
        car.finish();
        writeRecord(out_, record, kCarFields);
        strings_.clear();
      }
    }
  }

  ObjectReader top_;
  FileHeader header_{};
  StringStore strings_;
  VectorSink sink_;
  ByteWriter out_{sink_};
};

}  // namespace

JsonImage rrImageFromJson(std::string_view document) {
  JsonImage image;
  json parsed;
  try {
    parsed = json::parse(document);
  } catch (const json::parse_error& error) {
    image.error = std::string("not valid JSON: ") + error.what();
    return image;
  }
  try {
    image.bytes = ImageWriter(parsed).write();
  } catch (const DocumentError& error) {
    image.error = error.what();
  }
  return image;
}
