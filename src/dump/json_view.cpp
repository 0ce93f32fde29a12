#include "dump/json_view.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "dump/output.h"
#include "dump/quoting.h"

namespace {

// Keys keep the order in which the records list them.
using json = nlohmann::ordered_json;

std::string_view textOf(const char* text) { return text == nullptr ? std::string_view{} : std::string_view{text}; }

json pointJson(const Point& p) { return json::array({p.x, p.y}); }

template <typename F, typename Record>
void addField(json& object, const F& field, const Record& record) {
  using E = EncodingOf<F>;
  if constexpr (!kIsReserved<E> && !kIsTable<E>) {
    const auto& value = field.of(record);
    json& slot = object[std::string(field.name)];
    if constexpr (std::is_same_v<E, encoding::Point>) {
      slot = pointJson(value);
    } else if constexpr (std::is_same_v<E, encoding::Rect>) {
      slot = json::array({value.x0, value.y0, value.x1, value.y1});
    } else if constexpr (kIsString<E>) {
      slot = bytesAsCodePoints(textOf(value));
    } else if constexpr (kIsByteString<E>) {
      slot = bytesAsCodePoints({reinterpret_cast<const char*>(value.data()), value.size()});
    } else if constexpr (kIsRawBytes<E>) {
      slot = json::array();
      for (const std::byte b : value) slot.push_back(std::to_integer<int>(b));
    } else if constexpr (kIsWordArray<E>) {
      slot = json(value);
    } else {
      slot = value;
    }
  }
}

// Adds every shown field of record to object.
template <typename Record, typename Fields>
void addFields(json& object, const Record& record, const Fields& description) {
  forEachField(description, [&](const auto& field) { addField(object, field, record); });
}

template <typename Record, typename Fields>
json objectOf(const Record& record, const Fields& description) {
  json object = json::object();
  addFields(object, record, description);
  return object;
}

// Writes the document's skeleton piece by piece; every value and string is
// made by the JSON library.
class JsonWriter {
 public:
  explicit JsonWriter(Output& out) : out_(out), text_(out.text()) {}

  void key(std::string_view name) {
    separate();
    text_ += json(name).dump();
    text_ += ':';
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
    fresh_ = false;
  }
  // Starts a record on a line of its own.
  void newRecord() {
    separate();
    out_.endLine();
    fresh_ = true;
  }

 private:
  void separate() {
    if (!fresh_) text_ += ',';
    fresh_ = false;
  }

  Output& out_;
  std::string& text_;
  bool fresh_ = true;
};

constexpr std::string_view keyOf(DumpList list) {
  switch (list) {
    case DumpList::firstFigures:
      return "firstFigures";
    case DumpList::pieces:
      return "pieces";
    case DumpList::secondFigures:
      return "secondFigures";
    case DumpList::trains:
      return "trains";
  }
  return "";
}

class JsonView final : public DumpView {
 public:
  explicit JsonView(std::FILE* stream) : out_(stream), w_(out_) {}

  void file(const std::string& name) override {
    w_.open('{');
    w_.key("file");
    w_.value(bytesAsCodePoints(name));
  }
  void header(const FileHeader& header) override {
    header_ = objectOf(header, kHeaderFields);
    header_["directory"] = json::array();
  }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    json object = {{"dataType", dataType}};
    addFields(object, entry, kDirectoryEntryFields);
    object["sectionAt"] = sectionAt;
    object["offsetMatches"] = offsetMatches;
    header_["directory"].push_back(std::move(object));
  }
  void begin(DumpList list) override {
    if (list == DumpList::firstFigures) {
      w_.key("header");
      w_.value(header_);
    }
    w_.key(keyOf(list));
    w_.open('[');
  }
  void end(DumpList) override { w_.close(']'); }

  void figure(DumpList, std::int16_t, const Figure& f) override {
    json object = objectOf(f, kFigureFields);
    if (const PointListPayload* points = pointListOf(f)) {
      object["pointCount"] = arrayCount(points->points);
      json list = json::array();
      for (std::int16_t i = 0; i < arrayCount(points->points); ++i) {
        list.push_back(pointJson(*arrayAt<Point>(points->points, i)));
      }
      object["points"] = std::move(list);
    } else if (hasPointList(f)) {
      object["pointCount"] = f.storedPointCount;
    } else if (const StringPayload* text = stringPayloadOf(f)) {
      addFields(object, *text, kStringPayloadFields);
    } else if (const TwoStringPayload* pair = twoStringPayloadOf(f)) {
      addFields(object, *pair, kTwoStringPayloadFields);
    }
    record(object);
  }
  void piece(std::int16_t, const Piece& p) override {
    json object = objectOf(p, kPieceFields);
    if (p.extension != nullptr) addFields(object, *p.extension, kPieceExtensionFields);
    record(object);
  }
  void globals(const GlobalsBlock* g) override {
    w_.key("globals");
    w_.value(g != nullptr ? objectOf(*g, kGlobalsFields) : json(nullptr));
  }
  void train(std::int16_t, const Train& t, std::int16_t) override {
    w_.newRecord();
    w_.open('{');
    if (storesTrainFields(t)) {
      forEachField(kTrainFields, [&](const auto& field) {
        w_.key(field.name);
        w_.value(field.of(t));
      });
    }
    w_.key("cars");
    w_.open('[');
  }
  void car(std::int16_t, std::int16_t, const Car& c) override { record(objectOf(c, kCarFields)); }
  void endTrain() override {
    w_.close(']');
    w_.close('}');
  }
  void trailer(const TrailerBlock& t) override {
    w_.key("trailer");
    w_.value(objectOf(t, kTrailerFields)["words"]);
  }
  void finish() override {
    w_.close('}');
    out_.endLine();
    out_.flush();
  }

 private:
  void record(const json& object) {
    w_.newRecord();
    w_.value(object);
  }

  Output out_;
  JsonWriter w_;
  json header_;
};

}  // namespace

std::unique_ptr<DumpView> makeJsonView(std::FILE* stream) { return std::make_unique<JsonView>(stream); }
