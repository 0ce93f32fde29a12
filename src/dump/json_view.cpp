#include "dump/json_view.h"

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "rrfile/decimal.h"
#include "dump/output.h"
#include "rrfile/quoting.h"
#include "dump/record_room.h"

namespace {

std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

// Writes the document piece by piece straight into the output: objects,
// arrays, keys and values, with the commas between them, no spaces.
class JsonWriter {
 public:
  explicit JsonWriter(Output& out) : out_(out) {}

  void key(std::string_view name) {
    char* at = out_.room(name.size() + 4);
    if (!fresh_) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, name.data(), name.size());
    at += name.size();
    *at++ = '"';
    *at++ = ':';
    out_.advance(at);
    fresh_ = true;
  }
  template <typename Number>
  void number(Number value) {
    separate();
    out_.number(value);
  }
  void boolean(bool value) {
    separate();
    out_.append(value ? "true" : "false");
  }
  void null() {
    separate();
    out_.append("null");
  }
  // A byte string, each byte as the code point of its value.
  void bytes(std::string_view value) {
    separate();
    out_.advance(putJsonString(out_.room(jsonStringRoom(value.size())), value));
  }
  void point(const Point& p) {
    open('[');
    number(p.x);
    number(p.y);
    close(']');
  }
  void open(char bracket) {
    separate();
    out_.put(bracket);
    fresh_ = true;
  }
  void close(char bracket) {
    out_.put(bracket);
    fresh_ = false;
  }
  // Starts a record on a line of its own.
  void newRecord() {
    separate();
    out_.endLine();
    fresh_ = true;
  }

  // Every shown field of record, keyed by its name, in disk order.
  template <typename Record, typename Fields>
  void fields(const Record& record, const Fields& description) {
    char* at = out_.room(recordRoom(description));
    forEachField(description, [&](const auto& field) { put(at, field, record); });
    out_.advance(at);
  }
  template <typename Record, typename Fields>
  void object(const Record& record, const Fields& description) {
    open('{');
    fields(record, description);
    close('}');
  }

 private:
  void separate() {
    if (!fresh_) out_.put(',');
    fresh_ = false;
  }

  template <typename Number>
  static void putNumber(char*& at, Number value) {
    at = decimal::putDecimal(at, value);
  }
  // Numbers between brackets, separated by commas.
  template <typename Numbers>
  static void putArray(char*& at, const Numbers& values) {
    *at++ = '[';
    bool first = true;
    for (const auto v : values) {
      if (!first) *at++ = ',';
      first = false;
      putNumber(at, v);
    }
    *at++ = ']';
  }

  template <typename F, typename Record>
  void put(char*& at, const F& field, const Record& record) {
    using E = EncodingOf<F>;
    if constexpr (!kIsReserved<E> && !kIsTable<E>) {
      const auto& value = field.of(record);
      if (!fresh_) *at++ = ',';
      fresh_ = false;
      *at++ = '"';
      std::memcpy(at, field.name.data(), field.name.size());
      at += field.name.size();
      *at++ = '"';
      *at++ = ':';
      if constexpr (std::is_same_v<E, encoding::Point>) {
        putArray(at, std::array<std::int16_t, 2>{value.x, value.y});
      } else if constexpr (std::is_same_v<E, encoding::Rect>) {
        putArray(at, std::array<std::int16_t, 4>{value.x0, value.y0, value.x1, value.y1});
      } else if constexpr (kIsString<E>) {
        at = putJsonString(at, textOf(value));
      } else if constexpr (kIsByteString<E>) {
        at = putJsonString(at, {reinterpret_cast<const char*>(value.data()), value.size()});
      } else if constexpr (kIsRawBytes<E>) {
        std::array<int, std::tuple_size_v<std::remove_cvref_t<decltype(value)>>> numbers{};
        for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = std::to_integer<int>(value[i]);
        putArray(at, numbers);
      } else if constexpr (kIsWordArray<E>) {
        putArray(at, value);
      } else {
        putNumber(at, value);
      }
    }
  }

  Output& out_;
  bool fresh_ = true;
};

void writeFigure(JsonWriter& w, const Figure& f, bool withPoints = true) {
  w.open('{');
  w.fields(f, kFigureFields);
  if (const PointListPayload* points = pointListOf(f)) {
    w.key("pointCount");
    w.number(arrayCount(points->points));
    if (!withPoints) {
      w.close('}');
      return;
    }
    w.key("points");
    w.open('[');
    for (std::int16_t i = 0; i < arrayCount(points->points); ++i) w.point(*arrayAt<Point>(points->points, i));
    w.close(']');
  } else if (hasPointList(f)) {
    w.key("pointCount");
    w.number(f.storedPointCount);
  } else if (const StringPayload* text = stringPayloadOf(f)) {
    w.fields(*text, kStringPayloadFields);
  } else if (const TwoStringPayload* pair = twoStringPayloadOf(f)) {
    w.fields(*pair, kTwoStringPayloadFields);
  }
  w.close('}');
}

void writePiece(JsonWriter& w, const Piece& p) {
  w.open('{');
  w.fields(p, kPieceFields);
  if (p.extension != nullptr) w.fields(*p.extension, kPieceExtensionFields);
  w.close('}');
}

class JsonView final : public DumpView {
 public:
  explicit JsonView(Output& out) : out_(out), w_(out_) {}

  void file(const std::string& name) override {
    w_.open('{');
    w_.key("file");
    w_.bytes(name);
  }
  void header(const FileHeader& header) override {
    w_.key("header");
    w_.open('{');
    w_.fields(header, kHeaderFields);
    w_.key("directory");
    w_.open('[');
  }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    w_.open('{');
    w_.key("dataType");
    w_.number(dataType);
    w_.fields(entry, kDirectoryEntryFields);
    w_.key("sectionAt");
    w_.number(sectionAt);
    w_.key("offsetMatches");
    w_.boolean(offsetMatches);
    w_.close('}');
  }
  void begin(DumpList list) override {
    if (list == DumpList::firstFigures) {
      w_.close(']');
      w_.close('}');
    }
    w_.key(listKey(list));
    w_.open('[');
  }
  void end(DumpList) override { w_.close(']'); }

  void figure(DumpList, std::int16_t, const Figure& f) override {
    w_.newRecord();
    writeFigure(w_, f);
  }
  void piece(std::int16_t, const Piece& p) override {
    w_.newRecord();
    writePiece(w_, p);
  }
  void globals(const GlobalsBlock* g) override {
    w_.key("globals");
    if (g != nullptr) {
      w_.object(*g, kGlobalsFields);
    } else {
      w_.null();
    }
  }
  void train(std::int16_t, const Train& t, std::int16_t) override {
    w_.newRecord();
    w_.open('{');
    if (storesTrainFields(t)) w_.fields(t, kTrainFields);
    w_.key("cars");
    w_.open('[');
  }
  // The one record there are millions of: written with every call inlined.
  [[gnu::flatten]] void car(std::int16_t, std::int16_t, const Car& c) override {
    w_.newRecord();
    w_.object(c, kCarFields);
  }
  void endTrain() override {
    w_.close(']');
    w_.close('}');
  }
  void trailer(const TrailerBlock& t) override {
    w_.key("trailer");
    w_.open('[');
    for (const std::uint16_t word : t.words) w_.number(word);
    w_.close(']');
  }
  void finish() override {
    w_.close('}');
    out_.endLine();
    out_.flush();
  }

 private:
  Output& out_;
  JsonWriter w_;
};

}  // namespace

std::unique_ptr<DumpView> makeJsonView(Output& out) { return std::make_unique<JsonView>(out); }

void writeFigureJson(Output& out, const Figure& figure, bool withPoints) {
  JsonWriter w(out);
  writeFigure(w, figure, withPoints);
}

void writeTrainFieldsJson(Output& out, const Train& train) {
  JsonWriter w(out);
  w.open('{');
  if (storesTrainFields(train)) w.fields(train, kTrainFields);
  w.close('}');
}

void writePieceJson(Output& out, const Piece& piece) {
  JsonWriter w(out);
  writePiece(w, piece);
}

std::unique_ptr<DumpView> makeJsonView(std::FILE* stream) {
  return withOwnOutput(stream, [](Output& out) { return makeJsonView(out); });
}
