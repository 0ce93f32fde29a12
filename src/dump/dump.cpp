#include "dump/dump.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>

#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

namespace {

using nlohmann::json;

constexpr std::size_t kFlushAt = std::size_t{1} << 20;

// Collects output and hands it to the stream in large pieces.
class Output {
 public:
  explicit Output(std::FILE* out) : out_(out) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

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

std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// --- text --------------------------------------------------------------

// Appends " key=value" pieces to one line.
class Line {
 public:
  Line(Output& out, std::string_view kind) : text_(out.text()) { text_ += kind; }

  template <typename Number>
  Line& number(std::string_view key, Number value) {
    start(key);
    appendNumber(value);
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
  Line& hexBytes(std::string_view key, std::span<const std::byte> bytes) {
    start(key);
    text_ += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) text_ += ' ';
      appendHex(std::to_integer<unsigned>(bytes[i]));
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
    text_ += quotedBytes(value);
    return *this;
  }
  Line& word(std::string_view key, std::string_view value) {
    start(key);
    text_ += value;
    return *this;
  }

 private:
  void start(std::string_view key) {
    text_ += ' ';
    text_ += key;
    text_ += '=';
  }
  template <typename Number>
  void appendNumber(Number value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text_.append(digits.data(), end);
  }
  void appendPoint(const Point& p) {
    text_ += '(';
    appendNumber(p.x);
    text_ += ',';
    appendNumber(p.y);
    text_ += ')';
  }
  void appendHex(unsigned byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    text_ += kHex[byte >> 4];
    text_ += kHex[byte & 15];
  }

  std::string& text_;
};

void figureLine(Output& out, std::string_view listName, std::int16_t index, const Figure& f) {
  Line line(out, "figure");
  line.word("list", listName)
      .number("index", index)
      .number("kind", f.kind)
      .number("attribute1", f.attribute1)
      .number("attribute2", f.attribute2)
      .number("attribute3", f.attribute3)
      .number("attributeWord", f.attributeWord)
      .rect("bounds", f.bounds);
  if (const PointListPayload* list = pointListOf(f)) {
    line.number("pointCount", arrayCount(list->points)).points("points", list->points);
  } else if (hasPointList(f)) {
    line.number("pointCount", f.storedPointCount);
  } else if (const StringPayload* t = stringPayloadOf(f)) {
    line.number("textByte1", t->textByte1)
        .number("textByte2", t->textByte2)
        .number("textWord1", t->textWord1)
        .number("textWord2", t->textWord2)
        .number("textByte3", t->textByte3)
        .number("textByte4", t->textByte4)
        .number("textByte5", t->textByte5)
        .bytes("text", textOf(t->text));
  } else if (const TwoStringPayload* pair = twoStringPayloadOf(f)) {
    line.number("pairWord1", pair->pairWord1)
        .number("pairWord2", pair->pairWord2)
        .number("pairWord3", pair->pairWord3)
        .bytes("text1", textOf(pair->text1))
        .bytes("text2", textOf(pair->text2));
  }
  out.endLine();
}

void pieceLine(Output& out, std::int16_t index, const Piece& p) {
  Line line(out, "piece");
  line.number("index", index)
      .number("kind", p.kind)
      .point("pointA", p.pointA)
      .numbers("wordsA", p.wordsA)
      .point("pointB", p.pointB)
      .numbers("wordsB", p.wordsB)
      .number("flag", p.flags & kPieceFlagBit);
  if (const PieceExtension* e = p.extension) {
    line.point("pointC", e->pointC)
        .point("extraPointA", e->extraPointA)
        .number("extraWordA", e->extraWordA)
        .point("extraPointB", e->extraPointB)
        .number("extraWordB", e->extraWordB)
        .point("pointD", e->pointD)
        .point("pointE", e->pointE)
        .number("byteValue", e->byteValue);
  }
  out.endLine();
}

std::array<std::uint16_t, 13> globalWords(const GlobalsBlock& g) {
  return {g.word1, g.word2,  g.word3,  g.word4,  g.word5,  g.word7, g.word8,
          g.word9, g.word10, g.word11, g.word12, g.word13, g.word14};
}

void carLine(Output& out, std::int16_t train, std::int16_t index, const Car& c) {
  Line(out, "car")
      .number("train", train)
      .number("index", index)
      .number("kind", c.kind)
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
  out.endLine();
}

// --- JSON --------------------------------------------------------------

json pointJson(const Point& p) { return json::array({p.x, p.y}); }

json figureJson(const Figure& f) {
  json j = {{"kind", f.kind},
            {"attribute1", f.attribute1},
            {"attribute2", f.attribute2},
            {"attribute3", f.attribute3},
            {"attributeWord", f.attributeWord},
            {"bounds", {f.bounds.x0, f.bounds.y0, f.bounds.x1, f.bounds.y1}}};
  if (const PointListPayload* list = pointListOf(f)) {
    json points = json::array();
    for (std::int16_t i = 0; i < arrayCount(list->points); ++i)
      points.push_back(pointJson(*arrayAt<Point>(list->points, i)));
    j["pointCount"] = arrayCount(list->points);
    j["points"] = std::move(points);
  } else if (hasPointList(f)) {
    j["pointCount"] = f.storedPointCount;
  } else if (const StringPayload* t = stringPayloadOf(f)) {
    j.update({{"textByte1", t->textByte1},
              {"textByte2", t->textByte2},
              {"textWord1", t->textWord1},
              {"textWord2", t->textWord2},
              {"textByte3", t->textByte3},
              {"textByte4", t->textByte4},
              {"textByte5", t->textByte5},
              {"text", bytesAsCodePoints(textOf(t->text))}});
  } else if (const TwoStringPayload* pair = twoStringPayloadOf(f)) {
    j.update({{"pairWord1", pair->pairWord1},
              {"pairWord2", pair->pairWord2},
              {"pairWord3", pair->pairWord3},
              {"text1", bytesAsCodePoints(textOf(pair->text1))},
              {"text2", bytesAsCodePoints(textOf(pair->text2))}});
  }
  return j;
}

json pieceJson(const Piece& p) {
  json j = {{"kind", p.kind},     {"pointA", pointJson(p.pointA)},
            {"wordsA", p.wordsA}, {"pointB", pointJson(p.pointB)},
            {"wordsB", p.wordsB}, {"flag", p.flags & kPieceFlagBit}};
  if (const PieceExtension* e = p.extension) {
    j["extension"] = {{"pointC", pointJson(e->pointC)}, {"extraPointA", pointJson(e->extraPointA)},
                      {"extraWordA", e->extraWordA},    {"extraPointB", pointJson(e->extraPointB)},
                      {"extraWordB", e->extraWordB},    {"pointD", pointJson(e->pointD)},
                      {"pointE", pointJson(e->pointE)}, {"byteValue", e->byteValue}};
  }
  return j;
}

json carJson(const Car& c) {
  return {{"kind", c.kind},
          {"idByte1", c.idByte1},
          {"idByte2", c.idByte2},
          {"keptWord1", c.keptWord1},
          {"keptWord2", c.keptWord2},
          {"keptByte", c.keptByte},
          {"idByte3", c.idByte3},
          {"idWord1", c.idWord1},
          {"idWord2", c.idWord2},
          {"keptWord3", c.keptWord3},
          {"name", bytesAsCodePoints(textOf(c.name))}};
}

json headerJson() {
  const FileHeader& h = rrHeader();
  json directory = json::array();
  for (int type = 0; type < kDataTypes; ++type) {
    const auto at = rrLoadLayout().sectionAt[static_cast<std::size_t>(type)];
    directory.push_back({{"dataType", type},
                         {"count", h.count(type)},
                         {"offset", h.offset(type)},
                         {"sectionAt", at},
                         {"offsetMatches", h.offset(type) >= 0 && static_cast<std::size_t>(h.offset(type)) == at}});
  }
  std::string magic(reinterpret_cast<const char*>(h.bytes.data()), 5);
  json reserved = json::array();
  for (std::size_t i = 32; i < kHeaderSize; ++i) reserved.push_back(std::to_integer<int>(h.bytes[i]));
  return {{"magic", bytesAsCodePoints(magic)},
          {"reserved5", std::to_integer<int>(h.bytes[5])},
          {"version", h.version()},
          {"directory", std::move(directory)},
          {"reserved32", std::move(reserved)}};
}

json globalsJson() {
  const GlobalsBlock& g = globalsBlock();
  json bytes6 = json::array();
  for (const std::byte b : g.bytes6) bytes6.push_back(std::to_integer<int>(b));
  json j = {{"bytes6", std::move(bytes6)}};
  const auto words = globalWords(g);
  static constexpr const char* kNames[] = {"word1", "word2",  "word3",  "word4",  "word5",  "word7", "word8",
                                           "word9", "word10", "word11", "word12", "word13", "word14"};
  for (std::size_t i = 0; i < words.size(); ++i) j[kNames[i]] = words[i];
  return j;
}

bool globalsWereRead() { return rrHeader().count(1) != 0; }

}  // namespace

std::string quotedBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted = "\"";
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
  return quoted;
}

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
  const FileHeader& h = rrHeader();
  Line(out, "file").bytes("name", name);
  out.endLine();
  Line(out, "header")
      .bytes("magic", {reinterpret_cast<const char*>(h.bytes.data()), 5})
      .number("reserved5", std::to_integer<int>(h.bytes[5]))
      .number("version", h.version())
      .hexBytes("reserved32", std::span(h.bytes).subspan(32));
  out.endLine();
  for (int type = 0; type < kDataTypes; ++type) {
    const auto at = rrLoadLayout().sectionAt[static_cast<std::size_t>(type)];
    const bool matches = h.offset(type) >= 0 && static_cast<std::size_t>(h.offset(type)) == at;
    Line(out, "directory")
        .number("dataType", type)
        .number("count", h.count(type))
        .number("offset", h.offset(type))
        .number("sectionAt", at)
        .word("offsetMatches", matches ? "yes" : "no");
    out.endLine();
  }
  for (std::int16_t i = 0; i < firstFigureCount(); ++i) figureLine(out, "first", i, *firstFigureAt(i));
  for (std::int16_t i = 0; i < pieceCount(); ++i) pieceLine(out, i, *pieceAt(i));
  for (std::int16_t i = 0; i < secondFigureCount(); ++i) figureLine(out, "second", i, *secondFigureAt(i));
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    const Train& train = *trainAt(t);
    Line line(out, "train");
    line.number("index", t).number("cars", isEmptyTrain(&train) ? 0 : arrayCount(train.cars));
    if (!isEmptyTrain(&train)) {
      line.number("storedWord1", train.storedWord1)
          .number("storedByte", train.storedByte)
          .number("storedWord2", train.storedWord2);
    }
    out.endLine();
    std::int16_t index = 0;
    forEachCar(train, [&](const Car& car) { carLine(out, t, index++, car); });
  }
  if (globalsWereRead()) {
    const GlobalsBlock& g = globalsBlock();
    const auto words = globalWords(g);
    Line(out, "globals")
        .numbers("words1to5", std::span(words).first(5))
        .hexBytes("bytes6", g.bytes6)
        .numbers("words7to14", std::span(words).subspan(5));
    out.endLine();
  }
  Line(out, "trailer").numbers("words", rrTrailer().words);
  out.endLine();
}

void writeDumpJson(std::FILE* stream, const std::string& name) {
  Output out(stream);
  std::string& text = out.text();
  // The skeleton is written piece by piece; every value and string is made
  // by the JSON library.
  const auto member = [&text](std::string_view key, const json& value) {
    text += json(key).dump();
    text += ':';
    text += value.dump();
  };
  const auto list = [&](std::string_view key, auto count, auto element) {
    text += json(key).dump();
    text += ":[";
    for (decltype(count) i = 0; i < count; ++i) {
      if (i > 0) text += ',';
      out.endLine();
      text += element(i).dump();
    }
    text += ']';
  };
  text += '{';
  member("file", bytesAsCodePoints(name));
  text += ',';
  member("header", headerJson());
  text += ',';
  list("firstFigures", firstFigureCount(), [](std::int16_t i) { return figureJson(*firstFigureAt(i)); });
  text += ',';
  list("pieces", pieceCount(), [](std::int16_t i) { return pieceJson(*pieceAt(i)); });
  text += ',';
  list("secondFigures", secondFigureCount(), [](std::int16_t i) { return figureJson(*secondFigureAt(i)); });
  text += ",";
  text += json("trains").dump();
  text += ":[";
  for (std::int16_t t = 0; t < trainCount(); ++t) {
    const Train& train = *trainAt(t);
    if (t > 0) text += ',';
    out.endLine();
    // A train's stored values are part of the file only when it has cars.
    json head = json::object();
    if (!isEmptyTrain(&train)) {
      head = {{"storedWord1", train.storedWord1}, {"storedByte", train.storedByte}, {"storedWord2", train.storedWord2}};
    }
    std::string opened = head.dump();  // "{...}": opened without its closing brace
    opened.pop_back();
    text += opened;
    if (!head.empty()) text += ',';
    list("cars", isEmptyTrain(&train) ? std::int16_t{0} : arrayCount(train.cars),
         [&train](std::int16_t i) { return carJson(*arrayAt<Car>(train.cars, i)); });
    text += '}';
  }
  text += "],";
  member("globals", globalsWereRead() ? globalsJson() : json(nullptr));
  text += ',';
  member("trailer", rrTrailer().words);
  text += '}';
  out.endLine();
}
