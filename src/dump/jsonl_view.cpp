/*
 * Turns the callbacks of a walk over a loaded file into JSON Lines, written straight into the
 * shared Output. Outside the header, a callback opens, fills and closes its line itself. The
 * header's line stays open while directory entries are appended to it, and the start of the first
 * figure list closes it, so these calls must come in that order with nothing between them. A
 * train's callback also prepares the path prefix that the car callbacks after it copy.
 */
#include "dump/jsonl_view.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dump/json_view.h"
#include "rrfile/decimal.h"
#include "rrfile/record_path.h"

namespace {

class JsonLinesView final : public DumpView {
 public:
  explicit JsonLinesView(Output& out)
      : out_(out), w_(out_), lineStart_("{\"" + std::string(kLinePathKey) + "\":\"") {}

  void file(const std::string& name) override {
    beginLine({DocumentPart::file});
    w_.key(documentKey(DocumentPart::file));
    w_.bytes(name);
    endLine();
  }
  void header(const FileHeader& header) override {
    beginLine({DocumentPart::header});
    writeHeaderMembers(w_, header);
  }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    writeDirectoryEntry(w_, dataType, entry, sectionAt, offsetMatches);
  }
  void begin(DumpList list) override {
    // The directory has no closing callback, so this start ends its array and the header's line;
    // the other lists start with no line open.
    if (list == DumpList::firstFigures) {
      w_.close(']');
      endLine();
    }
  }
  void end(DumpList) override {}

  void figure(DumpList list, std::int16_t index, const Figure& f) override {
    beginLine({list == DumpList::firstFigures ? DocumentPart::firstFigures : DocumentPart::secondFigures,
               static_cast<std::uint64_t>(index)});
    w_.fields(f, kFigureFields);
    endLine();
  }
  void piece(std::int16_t index, const Piece& p) override {
    beginLine({DocumentPart::pieces, static_cast<std::uint64_t>(index)});
    w_.fields(p, kPieceFields);
    endLine();
  }
  void globals(const GlobalsBlock* g) override {
    if (g == nullptr) return;
    beginLine({DocumentPart::globals});
    w_.fields(*g, kGlobalsFields);
    endLine();
  }
  void train(std::int16_t index, const Train& t, std::int16_t carCount) override {
    const RecordPath path{DocumentPart::trains, static_cast<std::uint64_t>(index)};
    beginLine(path);
    writeTrainMembers(w_, t, carCount);
    endLine();
    // Every car's line begins as its first car's does, up to the index
    // "0]".
    carLine_ = lineStart_ + pathText({DocumentPart::trains, path.index, true, 0});
    // For train 3 the path ends in .trains[3].cars[0], and dropping two characters leaves
    // .trains[3].cars[ for car() to complete.
    carLine_.resize(carLine_.size() - 2);
  }
  // The one record there are millions of: written with every call inlined.
  [[gnu::flatten]] void car(std::int16_t, std::int16_t index, const Car& c) override {
    // One claim covers the prefix, the digits and the two closing characters, because the writes
    // below check nothing themselves.
    char* at = out_.room(carLine_.size() + decimal::kRoom + 2);
    std::memcpy(at, carLine_.data(), carLine_.size());
    at = decimal::putDecimal(at + carLine_.size(), static_cast<std::uint16_t>(index));
    *at++ = ']';
    *at++ = '"';
    w_.wrote(at);
    w_.fields(c, kCarFields);
    endLine();
  }
  void endTrain() override {}
  void trailer(const TrailerBlock& t) override {
    beginLine({DocumentPart::trailer});
    w_.key(documentKey(DocumentPart::trailer));
    writeTrailerWords(w_, t);
    endLine();
  }
  void finish() override { out_.flush(); }

 private:
  // {"path":"PATH", for the record's members to follow.
  void beginLine(const RecordPath& path) {
    // car() builds this same opening by hand, so a change to its form has to be made there too.
    const std::string text = lineStart_ + pathText(path) + "\"";
    w_.wrote(std::copy(text.begin(), text.end(), out_.room(text.size())));
  }
  void endLine() {
    w_.close('}');
    out_.endLine();
  }

  Output& out_;
  // Declared after out_, which its construction uses.
  JsonWriter w_;
  const std::string lineStart_;  // {"path":"
  std::string carLine_;
};

}  // namespace

std::unique_ptr<DumpView> makeJsonLinesView(Output& out) { return std::make_unique<JsonLinesView>(out); }
