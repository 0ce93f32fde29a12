/*
 * Turns the calls of a walk over a loaded file into one JSON document, and offers its record
 * writers to other views. The callbacks share one JsonWriter, whose memory of whether a comma is
 * due carries over between calls, and a bracket opened in one callback may be closed in a later
 * one. The calls must therefore come in document order, from file through header, directory
 * entries and lists to trailer and finish.
 */
#include "dump/json_view.h"

#include <string_view>

#include "dump/output.h"

namespace {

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
    writeHeaderMembers(w_, header);
  }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    writeDirectoryEntry(w_, dataType, entry, sectionAt, offsetMatches);
  }
  void begin(DumpList list) override {
    // The first list also ends the header: the directory array and the header object, both left
    // open by header, are closed here before the new key.
    if (list == DumpList::firstFigures) {
      w_.close(']');
      w_.close('}');
    }
    w_.key(listKey(list));
    w_.open('[');
  }
  void end(DumpList) override { w_.close(']'); }

  void figure(DumpList, std::int16_t, const Figure& f) override {
    // Puts out the comma and line break, then leaves the writer fresh, so the object's opening
    // brace adds no second comma.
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
    writeTrainMembers(w_, t, carCount);
    // Stays open for the car calls until endTrain. If the train wrote no members, the writer is
    // still fresh and this key takes no comma.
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
    writeTrailerWords(w_, t);
  }
  void finish() override {
    // Matches the brace opened in file.
    w_.close('}');
    out_.endLine();
    out_.flush();
  }

 private:
  // Must stay declared before w_, which is initialized from it.
  Output& out_;
  JsonWriter w_;
};

}  // namespace

std::unique_ptr<DumpView> makeJsonView(Output& out) { return std::make_unique<JsonView>(out); }

void writeHeaderMembers(JsonWriter& w, const FileHeader& header) {
  w.fields(header, kHeaderFields);
  w.key("directory");
  w.open('[');
}

void writeDirectoryEntry(JsonWriter& w, int dataType, const DirectoryEntry& entry, std::size_t sectionAt,
                         bool offsetMatches) {
  w.open('{');
  w.key("dataType");
  w.number(dataType);
  w.fields(entry, kDirectoryEntryFields);
  w.key("sectionAt");
  w.number(sectionAt);
  w.key("offsetMatches");
  w.boolean(offsetMatches);
  w.close('}');
}

void writeTrainMembers(JsonWriter& w, const Train& train, std::int16_t carCount) {
  // The count arrives apart from the train, so both are joined into the one record kTrainFields
  // describes.
  w.fields(StoredTrain{carCount, train}, kTrainFields);
}

void writeTrailerWords(JsonWriter& w, const TrailerBlock& trailer) {
  w.open('[');
  for (const std::uint16_t word : trailer.words) w.number(word);
  w.close(']');
}

void writeFigureJson(Output& out, const Figure& figure) {
  // A new writer starts fresh, so no comma or line break precedes the record; the caller frames
  // it.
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
  writeTrainMembers(w, train, carCount);
  w.close('}');
}
