#include "dump/json_view.h"

#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "dump/output.h"
#include "rrfile/quoting.h"

namespace {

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

  // Every shown field of record, keyed by its name, as description
  // describes it.
  template <typename Record, typename Fields>
  void fields(const Record& record, const Fields& description) {
    char* at = out_.room(jsonRoom(record, description));
    putJson(at, fresh_, record, description);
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

  Output& out_;
  bool fresh_ = true;
};

void writeFigure(JsonWriter& w, const Figure& f) { w.object(f, kFigureFields); }

void writePiece(JsonWriter& w, const Piece& p) { w.object(p, kPieceFields); }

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
  void train(std::int16_t, const Train& t, std::int16_t carCount) override {
    w_.newRecord();
    w_.open('{');
    w_.fields(StoredTrain{carCount, t}, kTrainFields);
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

void writeFigureJson(Output& out, const Figure& figure) {
  JsonWriter w(out);
  writeFigure(w, figure);
}

void writePieceJson(Output& out, const Piece& piece) {
  JsonWriter w(out);
  writePiece(w, piece);
}

void writeTrainFieldsJson(Output& out, const Train& train, std::int16_t carCount) {
  JsonWriter w(out);
  w.open('{');
  w.fields(StoredTrain{carCount, train}, kTrainFields);
  w.close('}');
}
