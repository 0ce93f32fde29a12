#include "dump/text_view.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "rrfile/decimal.h"
#include "dump/output.h"
#include "rrfile/quoting.h"
#include "dump/record_room.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

template <typename Number>
void putNumber(char*& at, Number value) {
  at = decimal::putDecimal(at, value);
}
void putPoint(char*& at, const Point& p) {
  *at++ = '(';
  putNumber(at, p.x);
  *at++ = ',';
  putNumber(at, p.y);
  *at++ = ')';
}

template <typename F, typename Record>
void putField(char*& at, const F& field, const Record& record) {
  using E = EncodingOf<F>;
  if constexpr (kIsReserved<E> || kIsTable<E>) {
    return;
  } else {
    const auto& value = field.of(record);
    *at++ = ' ';
    std::memcpy(at, field.name.data(), field.name.size());
    at += field.name.size();
    *at++ = '=';
    if constexpr (std::is_same_v<E, encoding::Point>) {
      putPoint(at, value);
    } else if constexpr (std::is_same_v<E, encoding::Rect>) {
      *at++ = '(';
      putNumber(at, value.x0);
      for (const std::int16_t v : {value.y0, value.x1, value.y1}) {
        *at++ = ',';
        putNumber(at, v);
      }
      *at++ = ')';
    } else if constexpr (kIsString<E>) {
      at = putQuotedText(at, value);
    } else if constexpr (kIsByteString<E>) {
      at = putQuoted(at, {reinterpret_cast<const char*>(value.data()), value.size()});
    } else if constexpr (kIsRawBytes<E>) {
      *at++ = '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) *at++ = ' ';
        const auto b = std::to_integer<unsigned>(value[i]);
        *at++ = kHex[b >> 4];
        *at++ = kHex[b & 15];
      }
      *at++ = ']';
    } else if constexpr (kIsWordArray<E>) {
      *at++ = '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) *at++ = ' ';
        putNumber(at, value[i]);
      }
      *at++ = ']';
    } else {
      putNumber(at, value);
    }
  }
}

// Every shown field of record, as description describes it, written from at
// with room for recordRoom(description).
template <typename Record, typename Fields>
void putFields(char*& at, const Record& record, const Fields& description) {
  forEachField(description, [&](const auto& field) { putField(at, field, record); });
}

// One line: the record's kind, then " key=value" for each field, written
// straight into the output.
class Line {
 public:
  Line(Output& out, std::string_view kind) : out_(out) { out_.append(kind); }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line() { out_.endLine(); }

  template <typename Number>
  Line& number(std::string_view key, Number value) {
    start(key);
    out_.number(value);
    return *this;
  }
  Line& word(std::string_view key, std::string_view value) {
    start(key);
    out_.append(value);
    return *this;
  }
  Line& flag(std::string_view key, bool value) { return word(key, value ? "yes" : "no"); }
  Line& bytes(std::string_view key, std::string_view value) {
    start(key);
    quoted(value);
    return *this;
  }

  // Every shown field of record, as fields describes it.
  template <typename Record, typename Fields>
  Line& fields(const Record& record, const Fields& description) {
    char* at = out_.room(recordRoom(description));
    putFields(at, record, description);
    out_.advance(at);
    return *this;
  }

  Line& points(std::string_view key, ArrayHandle points) {
    start(key);
    out_.put('[');
    for (std::int16_t i = 0; i < arrayCount(points); ++i) {
      if (i > 0) out_.put(' ');
      appendPoint(*arrayAt<Point>(points, i));
    }
    out_.put(']');
    return *this;
  }

 private:
  void start(std::string_view key) {
    char* at = out_.room(key.size() + 2);
    *at++ = ' ';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '=';
    out_.advance(at);
  }
  void quoted(std::string_view bytes) { out_.advance(putQuoted(out_.room(quotedRoom(bytes.size())), bytes)); }
  void appendPoint(const Point& p) {
    char* at = out_.room(2 * room::kNumber + 3);
    putPoint(at, p);
    out_.advance(at);
  }

  Output& out_;
};

class TextView final : public DumpView {
 public:
  explicit TextView(Output& out) : out_(out) {}

  void file(const std::string& name) override { Line(out_, "file").bytes("name", name); }
  void header(const FileHeader& header) override { Line(out_, "header").fields(header, kHeaderFields); }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    Line(out_, "directory")
        .number("dataType", dataType)
        .fields(entry, kDirectoryEntryFields)
        .number("sectionAt", sectionAt)
        .flag("offsetMatches", offsetMatches);
  }
  void begin(DumpList) override {}
  void end(DumpList) override {}

  void figure(DumpList list, std::int16_t index, const Figure& f) override {
    Line line(out_, "figure");
    line.word("list", list == DumpList::firstFigures ? "first" : "second").number("index", index);
    line.fields(f, kFigureFields);
    if (const PointListPayload* points = pointListOf(f)) {
      line.number("pointCount", arrayCount(points->points)).points("points", points->points);
    } else if (hasPointList(f)) {
      line.number("pointCount", f.storedPointCount);
    } else if (const StringPayload* text = stringPayloadOf(f)) {
      line.fields(*text, kStringPayloadFields);
    } else if (const TwoStringPayload* pair = twoStringPayloadOf(f)) {
      line.fields(*pair, kTwoStringPayloadFields);
    }
  }
  void piece(std::int16_t index, const Piece& p) override {
    Line line(out_, "piece");
    line.number("index", index).fields(p, kPieceFields);
    if (p.extension != nullptr) line.fields(*p.extension, kPieceExtensionFields);
  }
  void globals(const GlobalsBlock* g) override {
    if (g != nullptr) Line(out_, "globals").fields(*g, kGlobalsFields);
  }
  void train(std::int16_t index, const Train& t, std::int16_t carCount) override {
    Line line(out_, "train");
    line.number("index", index).number("cars", carCount);
    if (storesTrainFields(t)) line.fields(t, kTrainFields);
  }
  // The one record there are millions of: written with every call inlined
  // and with one check for room for the whole line.
  [[gnu::flatten]] void car(std::int16_t train, std::int16_t index, const Car& c) override {
    constexpr std::string_view kTrain = "car train=";
    constexpr std::string_view kIndex = " index=";
    char* at = out_.room(kTrain.size() + kIndex.size() + 2 * room::kNumber + recordRoom(kCarFields) + 1);
    std::memcpy(at, kTrain.data(), kTrain.size());
    at += kTrain.size();
    putNumber(at, train);
    std::memcpy(at, kIndex.data(), kIndex.size());
    at += kIndex.size();
    putNumber(at, index);
    putFields(at, c, kCarFields);
    out_.endLine(at);
  }
  void endTrain() override {}
  void trailer(const TrailerBlock& t) override { Line(out_, "trailer").fields(t, kTrailerFields); }
  void finish() override { out_.flush(); }

 private:
  Output& out_;
};

}  // namespace

std::unique_ptr<DumpView> makeTextView(Output& out) { return std::make_unique<TextView>(out); }

std::unique_ptr<DumpView> makeTextView(std::FILE* stream) {
  return withOwnOutput(stream, [](Output& out) { return makeTextView(out); });
}
