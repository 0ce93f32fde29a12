// rrpack's reading of JSON Lines (dump/jsonl_view.h): each line's record
// given to the handler of the JSON document (pack/packer.h) as the events of
// the one document that the lines stand for, so that every check, fault and
// encoding of that document holds for the lines as they are.
//
// A line is an object whose first member is "path", a string naming its
// record exactly as rrdump writes it (rrfile/record_path.h), followed by the
// record's own members, which go to the handler as they come: the members
// of the record at the path, or for a member of the document that is no
// record (.file, .trailer) that member alone. A train's line holds its own
// fields; its cars are the lines after it. The lists, the objects around the
// records and what the lines leave out are the reader's: a list without
// lines is empty, the globals block without a line is null, a train without
// car lines has none.
//
// The lines come in rrdump's order (LineOrder): each one's path follows the
// path of the line before, the next index in the same list, or the first of
// a later part (a list's record 0). A line that does not, and a line that is
// not an object beginning with a path of a record, stop the reading with one
// fault: "line 7: .trains[0].cars[2] cannot follow .trains[0].cars[0] (line
// 6): .trains[0].cars[1] is missing". A member that has lines of its own (a
// train's "cars"), or that another line holds, is a fault of its line and is
// not read.
#pragma once

#include <rapidjson/reader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pack/fault_text.h"
#include "pack/json_input.h"
#include "rrfile/record_path.h"

// Where the lines are in the document they stand for, and the steps that
// take the document from the last line's record to the next one's.
class LineOrder {
 public:
  struct Steps {
    bool closeTrain = false;   // the open train ends, and with it its list of cars
    bool carsOpen = false;     // the open train has a list of cars (else it gets an empty one)
    bool closeList = false;    // the open list of records ends
    std::size_t passFrom = 0;  // the members of the document from passFrom up to passTo
    std::size_t passTo = 0;    // (DocumentPart) have no lines: empty lists, no globals block
    bool openList = false;     // the record's list begins
    bool openCars = false;     // the train's list of cars begins
  };

  // The record at path, read from line, comes next: empty, with the steps
  // to it; or the fault, when it cannot follow the line before.
  std::string next(const RecordPath& path, std::size_t line, Steps& steps);
  // The same for the car that follows the last line's car, when text is
  // its path (there are no steps to it): true; false for any other text.
  bool nextCar(std::string_view text, std::size_t line) {
    if (text != nextCar_) return false;
    ++last_.car;
    lastLine_ = line;
    countUp(nextCar_);
    return true;
  }
  // After the last line: what the lines leave open.
  Steps end() const;

 private:
  // Adds one to the index that path ends in.
  static void countUp(std::string& path);

  bool started_ = false;
  RecordPath last_;
  std::size_t lastLine_ = 0;
  bool carsOpen_ = false;
  std::string nextCar_;  // the path of the car after the last line's, when that is a car
};

// The handler of RapidJSON's reader for the lines of one input, a line per
// Parse call, that gives Handler (pack/packer.h's) the events of the
// document: begin() before the first line, end() after the last, which open
// and close the document and what the lines leave open (events a handler of
// the document always takes).
template <typename Handler>
class LineEvents {
 public:
  LineEvents(Handler& handler, const JsonInput& in) : h_(handler), in_(in) {}

  void begin() { (void)h_.StartObject(); }
  void end() { (void)(apply(order_.end()) && h_.EndObject(0)); }
  // Why a line stopped the reading, "line N: ..."; empty when none did.
  const std::string& stopped() const { return stop_; }

  // The reader's events.
  bool Null() { return scalar([this] { return h_.Null(); }); }
  bool Bool(bool b) { return scalar([this, b] { return h_.Bool(b); }); }
  bool Int(int i) { return scalar([this, i] { return h_.Int(i); }); }
  bool Uint(unsigned u) { return scalar([this, u] { return h_.Uint(u); }); }
  bool Int64(std::int64_t i) { return scalar([this, i] { return h_.Int64(i); }); }
  bool Uint64(std::uint64_t u) { return scalar([this, u] { return h_.Uint64(u); }); }
  bool Double(double d) { return scalar([this, d] { return h_.Double(d); }); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
  bool String(const char* text, rapidjson::SizeType length, bool copy) {
    if (depth_ == 1 && stage_ == Stage::pathValue) return place();
    return scalar([&] { return h_.String(text, length, copy); });
  }
  // A key: the handler's at once, but for a line's first and those of a
  // line that holds only some members.
  RAPIDJSON_FORCEINLINE bool Key(const char* text, rapidjson::SizeType length, bool copy) {
    if (depth_ == 1 && (stage_ != Stage::members || line_ == Line::member || line_ == Line::train)) {
      return lineKey(text, length, copy);
    }
    return h_.Key(text, length, copy);
  }
  bool StartObject() { return start(true); }
  bool StartArray() { return start(false); }
  bool EndObject(rapidjson::SizeType members) {
    if (--depth_ > 0) return h_.EndObject(members);
    if (stage_ != Stage::members) return stopLine(fault::quoted(kLinePathKey) + " is missing");
    return endRecord();
  }
  bool EndArray(rapidjson::SizeType elements) {
    --depth_;
    return h_.EndArray(elements);
  }

 private:
  enum class Stage : std::uint8_t { pathKey, pathValue, members };
  // What the line's record is in the document: a member that is no record,
  // a record that is a member, one of a list, a train, a car.
  enum class Line : std::uint8_t { member, record, listed, train, car };

  std::string lineText() const { return "line " + std::to_string(in_.line()) + ": "; }
  std::string placeText() const { return pathText(path_); }
  bool stopLine(const std::string& why) {
    stop_ = lineText() + why;
    return false;
  }

  [[gnu::noinline]] bool lineKey(const char* text, rapidjson::SizeType length, bool copy) {
    const std::string_view key(text, length);
    if (stage_ == Stage::pathKey) {
      if (key != kLinePathKey || in_.text().cut) return stopLine(fault::quoted(kLinePathKey) + " must come first");
      stage_ = Stage::pathValue;
      return true;
    }
    if (!belongs(key)) {
      h_.readerFault(lineText() + placeText() + ": " + fault::quoted(in_.text().kept, in_.text().size) +
                     " is not a member of this line");
      h_.skipValue();
      return true;
    }
    return h_.Key(text, length, copy);
  }

  template <typename Forward>
  bool scalar(Forward&& forward) {
    if (depth_ == 0) return stopLine("a record (an object) is needed");
    if (stage_ != Stage::members) return stopLine(fault::quoted(kLinePathKey) + " is not a string");
    return forward();
  }
  bool start(bool object) {
    if (depth_ == 0) {
      if (!object) return stopLine("a record (an object) is needed");
      depth_ = 1;
      stage_ = Stage::pathKey;
      return true;
    }
    if (stage_ != Stage::members) return stopLine(fault::quoted(kLinePathKey) + " is not a string");
    ++depth_;
    return object ? h_.StartObject() : h_.StartArray();
  }

  // Whether a key of the line's object is the record's to read: a member
  // that is no record has the line to itself; a train's cars have lines.
  bool belongs(std::string_view key) const {
    if (line_ == Line::member) return key == documentKey(path_.part);
    if (line_ == Line::train) return key != kCarsKey;
    return true;
  }

  // The line's path: checked, then the document is taken to its record.
  bool place() {
    const JsonText& text = in_.text();
    if (order_.nextCar(text.kept, in_.line())) {  // the common line, at once
      ++path_.car;
      stage_ = Stage::members;
      return h_.StartObject();
    }
    const std::optional<RecordPath> path = text.cut ? std::nullopt : readRecordPath(text.kept);
    if (!path) return stopLine(fault::quoted(text.kept, text.size) + " is not the path of a record");
    LineOrder::Steps steps;
    const std::string fault = order_.next(*path, in_.line(), steps);
    if (!fault.empty()) return stopLine(fault);
    path_ = *path;
    stage_ = Stage::members;
    if (!apply(steps)) return false;
    const std::string_view key = documentKey(path_.part);
    switch (path_.part) {
      case DocumentPart::file:
      case DocumentPart::trailer:
        line_ = Line::member;
        h_.documentMembersFrom(in_.line());
        return true;
      case DocumentPart::header:
      case DocumentPart::globals:
        line_ = Line::record;
        return h_.givenKey(key) && h_.StartObject();
      case DocumentPart::trains:
        line_ = path_.isCar ? Line::car : Line::train;
        return h_.StartObject();
      case DocumentPart::firstFigures:
      case DocumentPart::pieces:
      case DocumentPart::secondFigures:
        line_ = Line::listed;
        return h_.StartObject();
    }
    return true;
  }
  bool endRecord() {
    switch (line_) {
      case Line::member:
        h_.documentMembersFrom(0);
        return true;
      case Line::train:
        return true;  // it ends with the line after its cars
      case Line::record:
      case Line::listed:
      case Line::car:
        break;
    }
    return h_.EndObject(0);
  }

  // Takes the document from the record before to the next.
  bool apply(const LineOrder::Steps& steps) {
    bool going = true;
    if (steps.closeTrain) {
      if (!steps.carsOpen) going = going && h_.givenKey(kCarsKey) && h_.StartArray();
      going = going && h_.EndArray(0) && h_.EndObject(0);
    }
    if (steps.closeList) going = going && h_.EndArray(0);
    for (std::size_t p = steps.passFrom; p < steps.passTo && going; ++p) {
      const auto part = static_cast<DocumentPart>(p);
      if (isRecordList(part)) {
        going = h_.givenKey(documentKey(part)) && h_.StartArray() && h_.EndArray(0);
      } else if (part == DocumentPart::globals) {
        going = h_.givenKey(documentKey(part)) && h_.Null();
      }
    }
    if (steps.openList) going = going && h_.givenKey(documentKey(path_.part)) && h_.StartArray();
    if (steps.openCars) going = going && h_.givenKey(kCarsKey) && h_.StartArray();
    return going;
  }

  Handler& h_;
  const JsonInput& in_;
  LineOrder order_;
  std::string stop_;
  std::size_t depth_ = 0;  // within the line
  Stage stage_ = Stage::pathKey;
  RecordPath path_;
  Line line_ = Line::member;
};
