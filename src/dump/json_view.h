// rrdump's JSON view: one document holding everything a save needs, so that
// rrpack can turn it back into the same bytes. Records are objects whose keys
// are the field names in disk order; points are [x, y], rectangles
// [x0, y0, x1, y1], carried bytes and word lists arrays of numbers, byte
// strings JSON strings of code points (rrfile/quoting.h). The document is
// written a record per line and never held whole in memory:
//
//   {"file", "header" {… "directory" [...]}, "firstFigures" [...],
//    "pieces" [...], "globals" {…} or null, "secondFigures" [...],
//    "trains" [{… "cars" [...]}], "trailer" [words]}
//
// The members of each record are written here once, for this view and for
// the views that show the same records in another frame (dump/jsonl_view.h,
// the page's data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "dump/output.h"
#include "dump/walk.h"
#include "rrfile/quoting.h"

// Writes JSON piece by piece straight into an output: objects, arrays, keys
// and values, with the commas between them, no spaces.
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
  // JSON text written as it is, up to end in room the output gave: the
  // start of an object and its first members; what follows takes a comma.
  void wrote(char* end) {
    out_.advance(end);
    fresh_ = false;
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

// A view that writes the JSON form to out.
std::unique_ptr<DumpView> makeJsonView(Output& out);

// The members of the records whose JSON object is more than their
// description's fields, written into the object w has open: the header's
// fields and then the key of its directory with the list opened, for its
// entries; an entry's whole object; a train's own fields (none for a train
// that stores none: they are there only with cars); the trailer's words, the
// value of its key.
void writeHeaderMembers(JsonWriter& w, const FileHeader& header);
void writeDirectoryEntry(JsonWriter& w, int dataType, const DirectoryEntry& entry, std::size_t sectionAt,
                         bool offsetMatches);
void writeTrainMembers(JsonWriter& w, const Train& train, std::int16_t carCount);
void writeTrailerWords(JsonWriter& w, const TrailerBlock& trailer);

// One figure or piece as the JSON view writes it, on its own.
void writeFigureJson(Output& out, const Figure& figure);
void writePieceJson(Output& out, const Piece& piece);
// A train's own fields as the JSON view writes them, as one object without
// its "cars" (empty for a train that stores none).
void writeTrainFieldsJson(Output& out, const Train& train, std::int16_t carCount);
