/*
 * Writes the loaded records to a stream as text lines or as one JSON document. One template per
 * kind of record lists its fields and calls a field writer: Line appends them to the current text
 * line, while JsonFields collects them in an object that JsonWriter then lays out. Both views
 * gather their text in an Output, which empties its buffer at line ends and on destruction. The
 * records come from accessors such as rrHeader and trainAt, not from parameters, so a dump shows
 * whatever those hold at the time of the call.
 */
#include "dump/dump.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

namespace {

// Fields keep the order in which the records list them.
using json = nlohmann::ordered_json;

// 1 MiB. The size is compared only when a line ends, so the buffer can exceed this by the length
// of the last line.
constexpr std::size_t kFlushAt = std::size_t{1} << 20;

// A null pointer and an empty string both give an empty view, so a dump shows them alike.
std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// The view points into the header's own bytes and holds five of them whatever their values, zeros
// included; it must not outlive the header.
std::string_view magicOf(const FileHeader& h) { return {reinterpret_cast<const char*>(h.bytes.data()), 5}; }

// The sign is tested before the cast: a negative offset turned into size_t would become a huge
// position instead of being recognised as no match.
bool offsetMatches(int type) {
  const std::int32_t offset = rrHeader().offset(type);
  return offset >= 0 && static_cast<std::size_t>(offset) == rrLoadLayout().sectionAt[static_cast<std::size_t>(type)];
}

// The count stored for data type 1 decides whether there is a globals block to show; both views
// ask here, so they agree.
bool globalsWereRead() { return rrHeader().count(1) != 0; }

// Appends the text form of a byte string, with its quotes.
void appendQuoted(std::string& quoted, std::string_view bytes);

// --- the fields of each record, listed once for both views ---------------
//
// Out is a field writer: number, flag, point, rect, numbers, hexBytes,
// points and bytes each add one named field.

template <typename Out>
void headerFields(Out& out) {
  const FileHeader& h = rrHeader();
  out.bytes("magic", magicOf(h))
      .number("reserved5", std::to_integer<int>(h.bytes[5]))
      .number("version", h.version())
      .hexBytes("reserved32", std::span(h.bytes).subspan(32));
}

// type must be from 0 to kDataTypes - 1, as in both callers' loops, because it indexes sectionAt
// directly.
template <typename Out>
void directoryFields(Out& out, int type) {
  out.number("dataType", type)
      .number("count", rrHeader().count(type))
      .number("offset", rrHeader().offset(type))
      .number("sectionAt", rrLoadLayout().sectionAt[static_cast<std::size_t>(type)])
      .flag("offsetMatches", offsetMatches(type));
}

template <typename Out>
void figureFields(Out& out, const Figure& f) {
  out.number("kind", f.kind)
      .number("attribute1", f.attribute1)
      .number("attribute2", f.attribute2)
      .number("attribute3", f.attribute3)
      .number("attributeWord", f.attributeWord)
      .rect("bounds", f.bounds);
  // The order of these tests matters: a figure whose kind has a point list but which holds no list
  // stops at the second branch and shows only its stored count, without points. The string
  // payloads are looked for only after that.
  if (const PointListPayload* list = pointListOf(f)) {
    out.number("pointCount", arrayCount(list->points)).points("points", list->points);
  } else if (hasPointList(f)) {
    out.number("pointCount", f.storedPointCount);
  } else if (const StringPayload* text = stringPayloadOf(f)) {
    out.number("textByte1", text->textByte1)
        .number("textByte2", text->textByte2)
        .number("textWord1", text->textWord1)
        .number("textWord2", text->textWord2)
        .number("textByte3", text->textByte3)
        .number("textByte4", text->textByte4)
        .number("textByte5", text->textByte5)
        .bytes("text", textOf(text->text));
  } else if (const TwoStringPayload* pair = twoStringPayloadOf(f)) {
    out.number("pairWord1", pair->pairWord1)
        .number("pairWord2", pair->pairWord2)
        .number("pairWord3", pair->pairWord3)
        .bytes("text1", textOf(pair->text1))
        .bytes("text2", textOf(pair->text2));
  }
}

template <typename Out>
void pieceFields(Out& out, const Piece& p) {
  // Only the bit kPieceFlagBit of flags is shown, as its masked value; the other bits do not
  // appear in the dump.
  out.number("kind", p.kind)
      .point("pointA", p.pointA)
      .numbers("wordsA", p.wordsA)
      .point("pointB", p.pointB)
      .numbers("wordsB", p.wordsB)
      .number("flag", p.flags & kPieceFlagBit);
  // A piece without an extension simply lacks these fields; no zeros or nulls stand in for them.
  if (const PieceExtension* e = p.extension) {
    out.point("pointC", e->pointC)
        .point("extraPointA", e->extraPointA)
        .number("extraWordA", e->extraWordA)
        .point("extraPointB", e->extraPointB)
        .number("extraWordB", e->extraWordB)
        .point("pointD", e->pointD)
        .point("pointE", e->pointE)
        .number("byteValue", e->byteValue);
  }
}

// A train's stored values are part of the file only when it has cars.
template <typename Out>
void trainFields(Out& out, const Train& t) {
  // Nothing is added for an empty train, so the text line ends after its car count and the JSON
  // object holds just an empty car list.
  if (isEmptyTrain(&t)) return;
  out.number("storedWord1", t.storedWord1).number("storedByte", t.storedByte).number("storedWord2", t.storedWord2);
}

template <typename Out>
void carFields(Out& out, const Car& c) {
  out.number("kind", c.kind)
      .number("idByte1", c.idByte1)
      .number("idByte2", c.idByte2)
      .number("keptWord1", c.keptWord1)
      .number("keptWord2", c.keptWord2)
      .number("keptByte", c.keptByte)
      .number("idByte3", c.idByte3)
      .number("idWord1", c.idWord1)
      .number("idWord2", c.idWord2)
      .number("keptWord3", c.keptWord3)
      .bytes("name", textOf(c.name));
}

template <typename Out>
void globalsFields(Out& out) {
  const GlobalsBlock& g = globalsBlock();
  out.number("word1", g.word1)
      .number("word2", g.word2)
      .number("word3", g.word3)
      .number("word4", g.word4)
      .number("word5", g.word5)
      .hexBytes("bytes6", g.bytes6)
      .number("word7", g.word7)
      .number("word8", g.word8)
      .number("word9", g.word9)
      .number("word10", g.word10)
      .number("word11", g.word11)
      .number("word12", g.word12)
      .number("word13", g.word13)
      .number("word14", g.word14);
}

// --- output ------------------------------------------------------------

// Collects output and hands it to the stream in large pieces.
class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}
  // Writes what is left below the threshold. An Output must therefore be destroyed before its
  // stream is closed. Copying is deleted because a copy would write the same pending text a second
  // time.
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Line and JsonWriter keep this reference for their whole life. It stays valid across a flush,
  // which clears the string but does not replace it.
  std::string& text() { return text_; }
  void endLine() {
    text_ += '\n';
    if (text_.size() >= kFlushAt) flush();
  }
  void flush() {
    std::fwrite(text_.data(), 1, text_.size(), out_);
    text_.clear();
  }

 private:
  std::FILE* out_;
  std::string text_;
};

// The text view's field writer: appends " key=value" to one line.
class Line {
 public:
  // Fields go straight into the shared buffer, so only one Line may be alive at a time; a second
  // one would land in the middle of the first. The destructor adds the line break.
  Line(Output& out, std::string_view kind) : out_(out), text_(out.text()) { text_ += kind; }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() { out_.endLine(); }

  template <typename Number>
  Line& number(std::string_view key, Number value) {
    start(key);
    appendNumber(value);
    return *this;
  }
  Line& flag(std::string_view key, bool value) {
    start(key);
    text_ += value ? "yes" : "no";
    return *this;
  }
  Line& point(std::string_view key, const Point& p) {
    start(key);
    appendPoint(p);
    return *this;
  }
  Line& rect(std::string_view key, const Rect& r) {
    start(key);
    text_ += '(';
    appendNumber(r.x0);
    for (const std::int16_t v : {r.y0, r.x1, r.y1}) {
      text_ += ',';
      appendNumber(v);
    }
    text_ += ')';
    return *this;
  }
  template <typename Range>
  Line& numbers(std::string_view key, const Range& values) {
    start(key);
    text_ += '[';
    bool first = true;
    for (const auto v : values) {
      if (!first) text_ += ' ';
      first = false;
      appendNumber(v);
    }
    text_ += ']';
    return *this;
  }
  // The high half of each byte comes first, always as two digits: 0x0a becomes "0a", and the bytes
  // 0x0a 0xff become "[0a ff]".
  Line& hexBytes(std::string_view key, std::span<const std::byte> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    start(key);
    text_ += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) text_ += ' ';
      const auto b = std::to_integer<unsigned>(bytes[i]);
      text_ += kHex[b >> 4];
      text_ += kHex[b & 15];
    }
    text_ += ']';
    return *this;
  }
  Line& points(std::string_view key, ArrayHandle points) {
    start(key);
    text_ += '[';
    for (std::int16_t i = 0; i < arrayCount(points); ++i) {
      if (i > 0) text_ += ' ';
      appendPoint(*arrayAt<Point>(points, i));
    }
    text_ += ']';
    return *this;
  }
  Line& bytes(std::string_view key, std::string_view value) {
    start(key);
    appendQuoted(text_, value);
    return *this;
  }
  // The value is neither quoted nor escaped, so it must hold no space or line break; the caller
  // passes the fixed words "first" and "second".
  Line& word(std::string_view key, std::string_view value) {
    start(key);
    text_ += value;
    return *this;
  }

 private:
  void start(std::string_view key) { text_.append(1, ' ').append(key).append(1, '='); }
  template <typename Number>
  void appendNumber(Number value) {
    // 24 characters hold any 64-bit integer, whose longest form has 20, so the error code of
    // to_chars is not consulted. Byte-sized fields come out as numbers too: a std::uint8_t of 65
    // gives "65", not "A".
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }
  void appendPoint(const Point& p) {
    text_ += '(';
    appendNumber(p.x);
    text_ += ',';
    appendNumber(p.y);
    text_ += ')';
  }

  Output& out_;
  std::string& text_;
};

// The JSON view's field writer: builds one object.
class JsonFields {
 public:
  template <typename Number>
  JsonFields& number(std::string_view key, Number value) {
    // A new key goes to the end of the ordered object, so the order of calls is the order in the
    // output; a repeated key would replace the earlier value.
    object[key] = value;
    return *this;
  }
  JsonFields& flag(std::string_view key, bool value) {
    object[key] = value;
    return *this;
  }
  JsonFields& point(std::string_view key, const Point& p) {
    object[key] = pointJson(p);
    return *this;
  }
  JsonFields& rect(std::string_view key, const Rect& r) {
    object[key] = {r.x0, r.y0, r.x1, r.y1};
    return *this;
  }
  template <typename Range>
  JsonFields& numbers(std::string_view key, const Range& values) {
    object[key] = json(values);
    return *this;
  }
  JsonFields& hexBytes(std::string_view key, std::span<const std::byte> bytes) {
    json list = json::array();
    for (const std::byte b : bytes) list.push_back(std::to_integer<int>(b));
    object[key] = std::move(list);
    return *this;
  }
  JsonFields& points(std::string_view key, ArrayHandle points) {
    json list = json::array();
    for (std::int16_t i = 0; i < arrayCount(points); ++i) list.push_back(pointJson(*arrayAt<Point>(points, i)));
    object[key] = std::move(list);
    return *this;
  }
  JsonFields& bytes(std::string_view key, std::string_view value) {
    object[key] = bytesAsCodePoints(value);
    return *this;
  }

  // Public because callers take the finished object out, and writeDumpJson adds the directory to
  // the header's.
  json object = json::object();

 private:
  static json pointJson(const Point& p) { return json::array({p.x, p.y}); }
};

template <typename Record, typename List>
json jsonOf(const Record& record, List fields) {
  JsonFields out;
  fields(out, record);
  // A member of a local is not moved implicitly on return; without std::move the whole object
  // would be copied for each record.
  return std::move(out.object);
}

// Writes a JSON document one record per line: the skeleton piece by piece,
// every value and string made by the JSON library.
class JsonWriter {
 public:
  explicit JsonWriter(Output& out) : out_(out), text_(out.text()) {}

  void key(std::string_view name) {
    separate();
    text_ += json(name).dump();
    text_ += ':';
    // The value that follows the colon must not get a comma, so the key counts as a fresh start.
    fresh_ = true;
  }
  void value(const json& v) {
    separate();
    text_ += v.dump();
  }
  void open(char bracket) {
    separate();
    text_ += bracket;
    fresh_ = true;
  }
  void close(char bracket) {
    text_ += bracket;
    // A closed list or object is itself an element, so whatever follows it at the outer level
    // needs a comma.
    fresh_ = false;
  }
  // Starts a record on a line of its own.
  void newRecord() {
    // The comma goes at the end of the previous record's line, and fresh_ is then set so that the
    // record itself adds no second one. Two records 1 and 2 in a list come out as "[", "1,", "2]"
    // on three lines.
    separate();
    out_.endLine();
    fresh_ = true;
  }

 private:
  // Called before each key, value and opening bracket: adds the comma unless nothing precedes at
  // this level, then marks the level as no longer fresh. One flag is enough for nested brackets
  // because open sets it and close clears it.
  void separate() {
    if (!fresh_) text_ += ',';
    fresh_ = false;
  }

  Output& out_;
  std::string& text_;
  bool fresh_ = true;
};

// at(i) is called once for each index from 0 to count - 1, and each record is written before the
// next is built, so the list is never held whole in memory. A count of 0 gives "[]" on the key's
// line.
template <typename Count, typename At>
void jsonList(JsonWriter& w, std::string_view name, Count count, At at) {
  w.key(name);
  w.open('[');
  for (Count i = 0; i < count; ++i) {
    w.newRecord();
    w.value(at(i));
  }
  w.close(']');
}

}  // namespace

std::string quotedBytes(std::string_view bytes) {
  std::string quoted;
  appendQuoted(quoted, bytes);
  return quoted;
}

namespace {

// Printable ASCII stays as it is, a quote or backslash gets a backslash before it, and any other
// byte becomes \x and two digits: a tab gives \x09, the byte 0xE9 gives \xe9. The result is thus
// pure ASCII on one line. The unsigned copy b keeps the shifts and table indexes non-negative
// where char is signed.
void appendQuoted(std::string& quoted, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  quoted += '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (b >= 0x20 && b <= 0x7E) {
      quoted += c;
    } else {
      quoted += "\\x";
      quoted += kHex[b >> 4];
      quoted += kHex[b & 15];
    }
  }
  quoted += '"';
}

}  // namespace

// Each byte becomes the code point of the same number, so any byte string turns into valid UTF-8,
// which the JSON library's dump() requires by default; it throws on invalid text. The byte 0xE9
// becomes 0xC3 0xA9: 0xC0 | 3, then 0x80 | 0x29. Bytes from 0x80 up take two bytes, so the result
// can outgrow the reserved size.
std::string bytesAsCodePoints(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

void writeDumpText(std::FILE* stream, const std::string& name) {
  Output out(stream);
  Line(out, "file").bytes("name", name);
  {
    // The inner block ends the header's line; without it the first directory line would be
    // appended before the line break.
    Line line(out, "header");
    headerFields(line);
  }
  for (int type = 0; type < kDataTypes; ++type) {
    Line line(out, "directory");
    directoryFields(line, type);
  }
  const auto figures = [&out](std::string_view list, std::int16_t count, Figure* (*at)(std::int16_t)) {
    for (std::int16_t i = 0; i < count; ++i) {
      Line line(out, "figure");
      line.word("list", list).number("index", i);
      figureFields(line, *at(i));
    }
  };
  figures("first", firstFigureCount(), firstFigureAt);
  for (std::int16_t i = 0; i < pieceCount(); ++i) {
    Line line(out, "piece");
    line.number("index", i);
    pieceFields(line, *pieceAt(i));
  }
  figures("second", secondFigureCount(), secondFigureAt);
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    const Train& train = *trainAt(t);
    {
      // The train's line must be finished before its cars start theirs, hence the block.
      Line line(out, "train");
      line.number("index", t).number("cars", isEmptyTrain(&train) ? 0 : arrayCount(train.cars));
      trainFields(line, train);
    }
    // forEachCar hands over the car but not its position, so the index is counted here, in the
    // order of the calls.
    std::int16_t index = 0;
    forEachCar(train, [&](const Car& car) {
      Line line(out, "car");
      line.number("train", t).number("index", index++);
      carFields(line, car);
    });
  }
  // Without a globals block the text view leaves the line out, whereas the JSON view writes the
  // key with null.
  if (globalsWereRead()) {
    Line line(out, "globals");
    globalsFields(line);
  }
  Line(out, "trailer").numbers("words", rrTrailer().words);
}

// Brackets and keys are written as the walk proceeds, and only single records are built as JSON
// values, so memory use does not grow with a whole document tree. Each open needs its matching
// close, as JsonWriter does not check them.
void writeDumpJson(std::FILE* stream, const std::string& name) {
  Output out(stream);
  JsonWriter w(out);
  w.open('{');
  w.key("file");
  w.value(bytesAsCodePoints(name));
  w.key("header");
  {
    JsonFields header;
    headerFields(header);
    json directory = json::array();
    for (int type = 0; type < kDataTypes; ++type) {
      JsonFields entry;
      directoryFields(entry, type);
      directory.push_back(std::move(entry.object));
    }
    header.object["directory"] = std::move(directory);
    w.value(header.object);
  }
  // The writer type is spelled out because a bare template name gives jsonOf nothing to deduce
  // List from.
  const auto figure = [](const Figure& f) { return jsonOf(f, figureFields<JsonFields>); };
  jsonList(w, "firstFigures", firstFigureCount(), [&](std::int16_t i) { return figure(*firstFigureAt(i)); });
  jsonList(w, "pieces", pieceCount(), [](std::int16_t i) { return jsonOf(*pieceAt(i), pieceFields<JsonFields>); });
  jsonList(w, "secondFigures", secondFigureCount(), [&](std::int16_t i) { return figure(*secondFigureAt(i)); });
  w.key("trains");
  w.open('[');
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    const Train& train = *trainAt(t);
    w.newRecord();
    w.open('{');
    // The stored values are collected first and then copied key by key, so that they stand
    // directly in the train's object, before "cars".
    JsonFields stored;
    trainFields(stored, train);
    for (const auto& [key, value] : stored.object.items()) {
      w.key(key);
      w.value(value);
    }
    jsonList(w, "cars", isEmptyTrain(&train) ? std::int16_t{0} : arrayCount(train.cars),
             [&train](std::int16_t i) { return jsonOf(*arrayAt<Car>(train.cars, i), carFields<JsonFields>); });
    w.close('}');
  }
  w.close(']');
  w.key("globals");
  if (globalsWereRead()) {
    JsonFields globals;
    globalsFields(globals);
    w.value(globals.object);
  } else {
    w.value(nullptr);
  }
  w.key("trailer");
  w.value(rrTrailer().words);
  w.close('}');
  // Ends the document's last line; the remaining text reaches the stream when out is destroyed on
  // return.
  out.endLine();
}
