/*
 * Turns the records a walk hands over into lines of text. Each handler of TextView makes a
 * temporary Line, which writes the record's kind at once, chains the fields onto it and ends the
 * line when it is destroyed at the end of the statement. Everything goes straight into the one
 * shared Output, so a second Line must not begin while another is alive. Cars bypass Line and are
 * put together in a single reserved stretch.
 */
#include "dump/text_view.h"

#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "dump/output.h"
#include "rrfile/quoting.h"

namespace {

// One line: the record's kind, then " key=value" for each field, written
// straight into the output.
class Line {
 public:
  Line(Output& out, std::string_view kind, Charset charset) : out_(out), charset_(charset) { out_.append(kind); }
  // A copy would end the same line a second time when destroyed. TextView::line can still return a
  // Line by value, as the temporary is built in place.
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
  // A byte string, in escapes.
  Line& escaped(std::string_view key, std::string_view value) {
    start(key);
    // The room is worked out from the length alone, before the content is looked at; advance then
    // takes only what putQuoted really wrote.
    out_.advance(putQuoted(out_.room(quotedRoom(value.size())), value));
    return *this;
  }

  // Every shown field of record, as description describes it.
  template <typename Record, typename Fields>
  Line& fields(const Record& record, const Fields& description) {
    char* at = out_.room(textRoom(record, description));
    // putText moves at past what it writes, and advance needs that new position.
    putText(at, record, description, charset_);
    out_.advance(at);
    return *this;
  }

 private:
  void start(std::string_view key) {
    // Two more bytes than the key, for the space and the equals sign: "index" takes 7.
    char* at = out_.room(key.size() + 2);
    *at++ = ' ';
    std::memcpy(at, key.data(), key.size());
    at += key.size();
    *at++ = '=';
    out_.advance(at);
  }

  Output& out_;
  Charset charset_;
};

class TextView final : public DumpView {
 public:
  TextView(Output& out, Charset charset) : out_(out), charset_(charset) {}

  void file(const std::string& name) override { line("file").escaped("name", name); }
  void header(const FileHeader& header) override { line("header").fields(header, kHeaderFields); }
  void directory(int dataType, const DirectoryEntry& entry, std::size_t sectionAt, bool offsetMatches) override {
    line("directory")
        .number("dataType", dataType)
        .fields(entry, kDirectoryEntryFields)
        .number("sectionAt", sectionAt)
        .flag("offsetMatches", offsetMatches);
  }
  void begin(DumpList) override {}
  void end(DumpList) override {}

  void figure(DumpList list, std::int16_t index, const Figure& f) override {
    line("figure")
        .word("list", list == DumpList::firstFigures ? "first" : "second")
        .number("index", index)
        .fields(f, kFigureFields);
  }
  void piece(std::int16_t index, const Piece& p) override { line("piece").number("index", index).fields(p, kPieceFields); }
  void globals(const GlobalsBlock* g) override {
    // Without a globals block there is no line at all, not an empty one.
    if (g != nullptr) line("globals").fields(*g, kGlobalsFields);
  }
  void train(std::int16_t index, const Train& t, std::int16_t carCount) override {
    // The count is not part of Train, so the two are joined for kTrainFields to describe them
    // together.
    line("train").number("index", index).fields(StoredTrain{carCount, t}, kTrainFields);
  }
  // The one record there are millions of: written with every call inlined
  // and with one check for room for the whole line.
  [[gnu::flatten]] void car(std::int16_t train, std::int16_t index, const Car& c) override {
    constexpr std::string_view kTrain = "car train=";
    constexpr std::string_view kIndex = " index=";
    // One reservation must cover the whole line, since nothing below checks again: the two labels,
    // two numbers at their widest, the fields, and one byte for the line end. A field added to the
    // line by hand needs its room added here.
    char* at = out_.room(kTrain.size() + kIndex.size() + 2 * encoding::kNumberRoom + textRoom(c, kCarFields) + 1);
    std::memcpy(at, kTrain.data(), kTrain.size());
    at += kTrain.size();
    encoding::putNumber(at, train);
    std::memcpy(at, kIndex.data(), kIndex.size());
    at += kIndex.size();
    encoding::putNumber(at, index);
    putText(at, c, kCarFields, charset_);
    out_.endLine(at);
  }
  void endTrain() override {}
  void trailer(const TrailerBlock& t) override { line("trailer").fields(t, kTrailerFields); }
  void finish() override { out_.flush(); }

 private:
  Line line(std::string_view kind) { return Line(out_, kind, charset_); }

  // Held by reference, so the output must outlive the view.
  Output& out_;
  Charset charset_;
};

}  // namespace

std::unique_ptr<DumpView> makeTextView(Output& out, Charset charset) {
  return std::make_unique<TextView>(out, charset);
}
