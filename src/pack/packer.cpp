#include "pack/packer.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pack/fault_text.h"
#include "pack/faults.h"
#include "pack/field_checks.h"
#include "pack/image_writer.h"
#include "pack/json_lines.h"
#include "pack/list_counts.h"
#include "pack/utf8.h"
#include "rrfile/container.h"
#include "rrfile/fields.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

// RapidJSON 1.1 (Debian's rapidjson-dev; the build asks for 1.1): the
// reader's string loop calls its private static member template
// GenericReader::ScanCopyUnescapedString(is, os) at the top of every round,
// an optional optimization whose generic version does nothing and which
// RapidJSON itself specializes for streams of its own. This is an explicit
// specialization of that member for JsonInput read in situ (the input is
// also the output), letting the stream move a run of plain bytes at once.
// It is safe because it takes only bytes that the loop would otherwise copy
// one at a time through Take and Put (neither a quote, a backslash nor a
// control byte) and stops before any other, so the reader goes on from the
// same byte in the same state; a RapidJSON that no longer called it would
// read every string all the same, a byte at a time.
template <>
template <>
RAPIDJSON_FORCEINLINE inline void rapidjson::Reader::ScanCopyUnescapedString(JsonInput& is, JsonInput& os) {
  (void)os;
  is.copyPlain();
}

namespace {

// Orders of faults within a record: a field's, by element, then given twice;
// then the keys that are not fields, by the order they come; then those
// found when the document ends.
constexpr unsigned kFieldShift = 40;
constexpr std::uint64_t kGivenTwice = (std::uint64_t{1} << kFieldShift) - 16;
constexpr std::uint64_t kUnknownOrder = std::uint64_t{1} << 62;
constexpr std::uint64_t kLateOrder = std::uint64_t{1} << 63;

constexpr std::uint64_t orderOf(std::size_t field, std::uint64_t element = 0) {
  return (std::uint64_t{field} << kFieldShift) | element;
}

// The field of a record whose value is not read: a key that is not one of
// its fields, or one given twice.
constexpr std::uint8_t kSkipValue = 0xFE;
constexpr std::size_t kMostDepth = 1000;
// Records nest at most this deep: the document, a record in it, one in that.
constexpr std::size_t kRecordLevels = 3;

// A short comparison, cheaper than a call for the few bytes of a key: keys
// of 4 to 16 bytes are compared as two words that may overlap.
template <typename Word>
RAPIDJSON_FORCEINLINE inline bool sameEnds(const char* a, const char* b, std::size_t n) {
  Word a0;
  Word a1;
  Word b0;
  Word b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

RAPIDJSON_FORCEINLINE inline bool sameKey(const Spec& spec, std::string_view key) {
  const std::size_t n = key.size();
  if (spec.name.size() != n) return false;
  if (n >= 8 && n <= 16) return sameEnds<std::uint64_t>(spec.key.data(), key.data(), n);
  if (n >= 4 && n < 8) return sameEnds<std::uint32_t>(spec.key.data(), key.data(), n);
  return spec.name == key;
}
static_assert(JsonInput::kKeptOfCut > sizeof(Spec::key), "no cut key can match a field's name");

bool wellFormed(const JsonText& text) { return text.cut ? text.wellFormed : utf8::wellFormed(text.kept); }

enum class FrameKind : std::uint8_t { record, list, numbers, skip, capture };

struct Frame {
  FrameKind kind = FrameKind::record;
  DocRecord record = DocRecord::root;  // a record's kind, or a list's elements'
  std::uint8_t field = kNoField;       // a record's field being read
  std::uint8_t next = 0;               // the field a record expects next
  std::uint8_t level = 0;              // a record's nesting level
  bool unknown = false;                // a record met a key that is not its field's
  std::uint32_t keys = 0;              // the keys a record met
  std::uint64_t count = 0;             // a list's or a number list's elements; a skip's or capture's depth
  std::uint64_t seen = 0;              // a record's fields met
  std::uint64_t valid = 0;             // a record's fields whose values were accepted
  std::uint64_t order = 0;             // when a record began, among all records
  const Table* table = nullptr;
  const Spec* specs = nullptr;  // the table's, at hand
  std::size_t specCount = 0;
  void* const* holders = nullptr;  // a record's values, by the holder of its fields (holders_)
  std::string_view key;                         // how the frame below names it: a key, or else
  std::int64_t index = -1;                      // an index
  std::size_t line = 0;                         // a record's line in JSON Lines, or 0
};

// An element of a short list of numbers, kept until the list closes.
struct Element {
  Scalar value;
  std::string shown;  // of anything but a number, how a fault shows it
};

class Packer {
 public:
  explicit Packer(JsonInput& in) : in_(in) {
    stack_.reserve(16);
    for (std::size_t record = 0; record < kDocRecords; ++record) {
      const Table& table = tableOf(static_cast<DocRecord>(record));
      for (std::size_t part = 0; part < holders_[record].size(); ++part) {
        if (const PartRecord& own = table.partRecords[part]; own.make != nullptr) {
          partObjects_[record][part] = own.make();
          holders_[record][part] = partObjects_[record][part].get();
        } else {
          holders_[record][part] = holderOf(static_cast<DocRecord>(record), -1);
        }
      }
    }
  }

  // The reader's events.
  bool Null() {
    unpackPoint();
    return other(Scalar{});
  }
  bool Bool(bool b) {
    unpackPoint();
    Scalar value;
    value.type = Scalar::Type::boolean;
    value.truth = b;
    return other(value);
  }
  bool Int(int i) { return pointWhole(i) || plainWhole(i) || wholeSlow(integer(i)); }
  bool Uint(unsigned u) { return pointWhole(u) || plainWhole(u) || wholeSlow(unsignedInteger(u)); }
  bool Int64(std::int64_t i) { return pointWhole(i) || plainWhole(i) || wholeSlow(integer(i)); }
  bool Uint64(std::uint64_t u) {
    return (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
            (pointWhole(static_cast<std::int64_t>(u)) || plainWhole(static_cast<std::int64_t>(u)))) ||
           (unpackPoint(), wholeSlow(unsignedInteger(u)));
  }
  bool Double(double d) {
    unpackPoint();
    Scalar value;
    value.type = Scalar::Type::real;
    value.real = d;
    return wholeSlow(value);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    unpackPoint();
    return string(text, length);
  }
  // A key: the field a record expects next at once, every other in keySlow.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    return expectedKey({text, length}) || keySlow(in_.text());
  }
  bool StartObject() {
    unpackPoint();
    return start(true);
  }
  bool StartArray() {
    unpackPoint();
    // A point of a figure's list, as listElement begins it.
    Frame* f = top_;
    if (f != nullptr && f->kind == FrameKind::list && f->record == DocRecord::point && depth_ < kMostDepth) {
      ++depth_;
      const std::uint64_t index = f->count++;
      if (index >= mostPoints_) beyondLimit_ = true;
      beginPoint(static_cast<std::int64_t>(index));
      return true;
    }
    return start(false);
  }
  bool EndObject(rapidjson::SizeType) {
    unpackPoint();
    return end();
  }
  bool EndArray(rapidjson::SizeType) { return pointEnds() || end(); }

  // Why the handler stopped the reader, if it did.
  const std::string& stopped() const { return stop_; }

  // For a reader that gives the events of a document it does not read as
  // text (pack/json_lines.h): a key of its own making, which is not the last
  // string read.
  bool givenKey(std::string_view name) {
    if (expectedKey(name)) return true;
    JsonText text;
    text.kept = name;
    text.size = name.size();
    return keySlow(text);
  }
  // A fault of its own, text whole: what the reader finds wrong in where a
  // value stands rather than in the value.
  void readerFault(std::string text) {
    looseFault([&text] { return std::move(text); });
  }
  // The value of the member whose key came last is not read (its key
  // belongs to no record there).
  void skipValue() { top().field = kSkipValue; }
  // The faults of the document's own members name line, that they are read
  // from (0: none).
  void documentMembersFrom(std::size_t line) { stack_.front().line = line; }

  // After a whole document: the faults, or else the image.
  JsonImage finish();

 private:
  static Scalar integer(std::int64_t i) {
    Scalar value;
    value.type = Scalar::Type::integer;
    value.integer = i;
    return value;
  }
  static Scalar unsignedInteger(std::uint64_t u) {
    Scalar value;
    value.type = Scalar::Type::unsignedInteger;
    value.unsignedInteger = u;
    return value;
  }

  Frame& top() { return *top_; }
  // The key when it is the field that the open record expects next, not
  // yet given: taken; false for every other key.
  RAPIDJSON_FORCEINLINE bool expectedKey(std::string_view key) {
    Frame& f = top();
    const std::size_t i = f.next;
    if (f.kind != FrameKind::record || i >= f.specCount || !sameKey(f.specs[i], key) || (f.seen & bit(i)) != 0) {
      return false;
    }
    f.field = static_cast<std::uint8_t>(i);
    f.next = static_cast<std::uint8_t>(i + 1);
    f.seen |= bit(i);
    keyAt_[f.level][i] = f.keys++;
    return true;
  }
  void push(const Frame& f) {
    stack_.push_back(f);
    top_ = &stack_.back();
  }
  void pop() {
    stack_.pop_back();
    top_ = stack_.empty() ? nullptr : &stack_.back();
  }
  std::size_t depth() const { return stack_.size() - 1; }

  // Stops the reader: the document is not JSON, or is beyond what is read.
  bool stop(const std::string& why, bool json = true) {
    stop_ = (json ? "not valid JSON: at byte " : "at byte ") + std::to_string(in_.Tell()) + ": " + why;
    return false;
  }
  bool stopNotUtf8() { return stop(rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding)); }

  // --- places, built only for a fault ---
  // The value at depth upTo, as a fault names it: its jq path, after
  // "line N: " when the innermost record that holds it was read from line N
  // of JSON Lines.
  std::string placeOf(std::size_t upTo) const { return lineOf(upTo) + pathOf(upTo); }
  std::string lineOf(std::size_t upTo) const {
    for (std::size_t i = std::min(upTo + 1, stack_.size()); i-- > 0;) {
      const Frame& f = stack_[i];
      if (f.kind != FrameKind::record) continue;
      return f.line == 0 ? std::string() : "line " + std::to_string(f.line) + ": ";
    }
    return {};
  }
  std::string pathOf(std::size_t upTo) const {
    std::string place;
    for (std::size_t i = 1; i <= upTo && i < stack_.size(); ++i) {
      const Frame& f = stack_[i];
      if (f.index >= 0) {
        fault::appendIndex(place, static_cast<std::size_t>(f.index));
      } else {
        fault::appendKey(place, f.key);
      }
    }
    return place;
  }
  std::string recordPlace(std::size_t at) const { return lineOf(at) + std::string(fault::pathOrDocument(pathOf(at))); }
  std::string fieldPlace(std::size_t at, std::string_view field) const {
    std::string place = placeOf(at);
    fault::appendKey(place, field);
    return place;
  }

  // --- faults ---
  // A fault of its own, where no record holds it.
  template <typename MakeText>
  void looseFault(MakeText&& text) {
    faultsNow().addLazily(nextOrder_++, 0, text);
  }
  // A fault of the record at depth at (the innermost open record), in its
  // field.
  template <typename MakeText>
  void fieldFault(std::size_t at, std::size_t field, MakeText&& text, std::uint64_t element = 0) {
    open_.add(stack_[at].level, field, orderOf(field, element), text);
  }
  // Where faults go now: those of the directory's entries wait until it is
  // known that it has its four.
  FaultList& faultsNow() { return inDirectory_ ? directoryFaults_ : faults_; }

  // --- values ---
  // A whole number: the common case, a number kept as it is in its
  // record, at once and inlined into the reader; false for every other,
  // which wholeSlow takes.
  RAPIDJSON_FORCEINLINE bool plainWhole(std::int64_t n) {
    Frame* f = top_;
    if (f == nullptr || f->kind != FrameKind::record || f->field >= kSkipValue) return false;
    const std::uint8_t field = f->field;
    const Spec& spec = f->specs[field];
    if (!spec.plain || n < spec.least || n > spec.most) return false;
    const auto bits = static_cast<std::uint16_t>(n);
    std::memcpy(static_cast<char*>(f->holders[spec.holder]) + spec.offset, &bits, sizeof bits);
    f->valid |= bit(field);
    return true;
  }
  // A point of a figure's list, two whole numbers within its range, the
  // common case: read without a frame of its own, its numbers kept here
  // until it closes. Anything else in it, or a third number, unpacks it:
  // the frame a list of numbers has, with what it held, so that the rest
  // goes as for any list of numbers, with the same faults.
  void beginPoint(std::int64_t index) {
    inPoint_ = true;
    pointIndex_ = index;
    pointNumbers_ = 0;
  }
  RAPIDJSON_FORCEINLINE bool pointWhole(std::int64_t n) {
    if (!inPoint_) return false;
    if (pointNumbers_ < 2 && n >= std::numeric_limits<std::int16_t>::min() &&
        n <= std::numeric_limits<std::int16_t>::max()) {
      pointXy_[pointNumbers_++] = static_cast<std::int16_t>(n);
      return true;
    }
    unpackPoint();
    return false;
  }
  RAPIDJSON_FORCEINLINE bool pointEnds() {
    if (!inPoint_) return false;
    if (pointNumbers_ != 2) {
      unpackPoint();
      return false;
    }
    inPoint_ = false;
    --depth_;
    if (points_.size() < mostPoints_) points_.push_back({pointXy_[0], pointXy_[1]});
    return true;
  }
  void unpackPoint() {
    if (!inPoint_) return;
    inPoint_ = false;
    pushNumbers({}, pointIndex_);
    for (std::size_t k = 0; k < pointNumbers_; ++k) addElement(top(), integer(pointXy_[k]));
  }
  bool string(const char* text, rapidjson::SizeType length);
  [[gnu::noinline]] bool wholeSlow(const Scalar& value);
  [[gnu::noinline]] bool keySlow(const JsonText& text);
  bool acceptWhole(Frame& f, const Spec& spec, std::int64_t n);
  bool other(const Scalar& value);
  void addElement(Frame& numbers, const Scalar& value);
  bool start(bool object);
  bool end();
  enum class Shape : std::uint8_t { object, array, scalar };
  void listElement(Frame& list, Shape shape);
  void pushRecord(DocRecord record, std::string_view key, std::int64_t index);
  void pushList(const Spec& spec);
  void pushNumbers(std::string_view key, std::int64_t index);
  void pushSkip() {
    Frame skip;
    skip.kind = FrameKind::skip;
    skip.count = 1;
    push(skip);
  }
  void beginCapture(bool object);
  void closeCapture();
  void closeRecord();
  void flushFaults(std::size_t at, const Frame& f, std::uint64_t allowed, std::uint64_t required,
                   std::uint64_t decided);
  void settleWordLists(std::size_t at, const Frame& f, std::uint64_t& required);
  void closeList();
  void closeNumbers();
  void closePoint(const Frame& numbers);

  // --- what each record does when it closes ---
  void checkPoints(std::size_t at, const Frame& f);
  void writeTrain(const Frame& f);
  void* holderOf(DocRecord record, std::int64_t index);
  std::int64_t selectorValue(const Frame& f, std::uint8_t selector) const;
  std::string& textOf(const Spec& spec);

  JsonInput& in_;
  // Each record's values, by holder: the record itself, or the record a
  // variant part owns (made once, zeroed for each record).
  std::array<std::array<void*, kMostParts + 1>, kDocRecords> holders_{};
  std::array<std::array<std::shared_ptr<void>, kMostParts + 1>, kDocRecords> partObjects_;
  std::vector<Frame> stack_;
  Frame* top_ = nullptr;  // the last of stack_
  std::string stop_;
  std::size_t depth_ = 0;
  std::size_t openRecords_ = 0;
  // Where the open records met each of their fields, among their keys.
  std::array<std::array<std::uint32_t, OpenFaults::kFields>, kRecordLevels> keyAt_{};

  FaultList faults_;
  FaultList directoryFaults_;
  bool inDirectory_ = false;
  OpenFaults open_;
  std::uint64_t nextOrder_ = 0;

  // A value being captured, as a fault shows it.
  fault::ShownComposite captured_;

  // The elements of the open list of numbers (no list of a field has more).
  static constexpr std::size_t kMostElements = 16;
  std::array<Element, kMostElements> elements_;

  // The open records' values (no kind of record holds another of its kind),
  // and the bytes of their strings, which they point to until they are
  // written (no record with strings holds another with strings).
  std::array<std::string, kMostTexts> texts_;
  FileHeader header_{};
  DirectoryEntry spareEntry_{};
  Figure figure_{};
  bool pointCountDerived_ = false;  // from the list, the count being left out
  std::vector<Point> points_;       // at most a list's worth
  // The most points a list holds, and the point being read without a frame
  // (beginPoint).
  const std::uint64_t mostPoints_ = mostInOneList(DocRecord::point);
  bool inPoint_ = false;
  std::int64_t pointIndex_ = 0;
  std::size_t pointNumbers_ = 0;
  std::array<std::int16_t, 2> pointXy_{};
  std::uint64_t pointsListed_ = 0;
  Piece piece_{};
  // A list given one key a word: the words, by the fields of their keys.
  std::array<std::int64_t, kMostFields> byKey_{};
  GlobalsBlock globals_{};
  StoredTrain train_{};
  std::int64_t cars_ = -1;  // the open train's cars, -1 until its list closes
  Car car_{};
  TrailerBlock trailer_{};

  // What the top-level lists and the directory say of each other.
  ListCounts counts_;
  using Globals = ListCounts::Globals;
  // A list is longer than it can be: the document is refused, and nothing
  // more is encoded.
  bool beyondLimit_ = false;

  ImageWriter image_;
};

void* Packer::holderOf(DocRecord record, std::int64_t index) {
  switch (record) {
    case DocRecord::root:
      return &trailer_;
    case DocRecord::header:
      return &header_;
    case DocRecord::entry:
      return index >= 0 && index < kDataTypes ? &header_.directory[static_cast<std::size_t>(index)] : &spareEntry_;
    case DocRecord::figure:
      return &figure_;
    case DocRecord::piece:
      return &piece_;
    case DocRecord::globals:
      return &globals_;
    case DocRecord::train:
      return &train_;
    case DocRecord::car:
    case DocRecord::point:
      break;
  }
  return &car_;
}

// The value of the field that chooses a variant part, which has one: a
// 16-bit number kept as it is, or a list's length.
std::int64_t Packer::selectorValue(const Frame& f, std::uint8_t selector) const {
  const Spec& spec = f.specs[selector];
  if (spec.kind == Kind::list) return cars_;  // a train's cars: no other record has a list
  std::uint16_t bits = 0;
  std::memcpy(&bits, static_cast<const char*>(f.holders[spec.holder]) + spec.offset, sizeof bits);
  return spec.least < 0 ? std::int64_t{static_cast<std::int16_t>(bits)} : std::int64_t{bits};
}

std::string& Packer::textOf(const Spec& spec) { return texts_[spec.text]; }

bool Packer::wholeSlow(const Scalar& value) {
  if (!stack_.empty()) {
    Frame& f = top();
    if (f.kind == FrameKind::record && f.field < kSkipValue) {
      const Spec& spec = f.specs[f.field];
      if (isWhole(spec)) {
        std::int64_t n = 0;
        std::string fault = wholeFault(wholeForm(spec), value, n);
        if (!fault.empty()) {
          fieldFault(depth(), f.field, [&] { return fieldPlace(depth(), spec.name) + ": " + fault; });
          return true;
        }
        return acceptWhole(f, spec, n);
      }
    } else if (f.kind == FrameKind::numbers) {
      addElement(f, value);
      return true;
    }
  }
  return other(value);
}

bool Packer::acceptWhole(Frame& f, const Spec& spec, std::int64_t n) {
  switch (spec.kind) {
    case Kind::dataType:
      if (n != f.index) {
        const std::string type = std::to_string(f.index);
        fieldFault(depth(), f.field,
                   [&] { return fieldPlace(depth(), spec.name) + ": entry " + type + " is for data type " + type; });
        return true;
      }
      break;
    case Kind::position:
      if (n < 0) {
        fieldFault(depth(), f.field,
                   [&] { return fieldPlace(depth(), spec.name) + ": a position cannot be negative"; });
        return true;
      }
      break;
    default:
      if (spec.listField != kNoField) {
        byKey_[f.field] = n;  // set with the rest of its list
      } else {
        spec.set(f.holders[spec.holder], {&n, 1});
      }
      break;
  }
  f.valid |= bit(f.field);
  return true;
}

void Packer::addElement(Frame& numbers, const Scalar& value) {
  if (numbers.count < kMostElements) {
    Element& e = elements_[static_cast<std::size_t>(numbers.count)];
    e.value = value;
    if (value.type != Scalar::Type::integer && value.type != Scalar::Type::unsignedInteger &&
        value.type != Scalar::Type::real) {
      e.shown = shownOf(value);
      e.value.type = Scalar::Type::composite;
      e.value.text = e.shown;
    }
  }
  ++numbers.count;
}

bool Packer::other(const Scalar& value) {
  if (stack_.empty()) {
    looseFault([] { return std::string(fault::kDocumentPath) + ": the file (an object) is needed"; });
    return true;
  }
  Frame& f = top();
  switch (f.kind) {
    case FrameKind::skip:
      return true;
    case FrameKind::capture:
      captured_.value(shownOf(value));
      return true;
    case FrameKind::numbers:
      addElement(f, value);
      return true;
    case FrameKind::list:
      listElement(f, Shape::scalar);
      return true;
    case FrameKind::record:
      break;
  }
  if (f.field >= kSkipValue) return true;
  const Spec& spec = f.specs[f.field];
  if (isWhole(spec)) {
    std::int64_t n = 0;
    const std::string fault = wholeFault(wholeForm(spec), value, n);
    fieldFault(depth(), f.field, [&] { return fieldPlace(depth(), spec.name) + ": " + fault; });
  } else if (spec.kind == Kind::truth && value.type == Scalar::Type::boolean) {
    f.valid |= bit(f.field);
  } else if (spec.kind == Kind::recordOrNull) {
    // Whether a block or null belongs here depends on the piece count.
    counts_.globals(value.type == Scalar::Type::null ? Globals::null : Globals::other);
    if (value.type == Scalar::Type::null) f.valid |= bit(f.field);
  } else {
    fieldFault(depth(), f.field, [&] { return fieldPlace(depth(), spec.name) + ": " + neededFor(spec); });
  }
  return true;
}

bool Packer::string(const char*, rapidjson::SizeType) {
  const JsonText& text = in_.text();
  if (!stack_.empty()) {
    Frame& f = top();
    if (f.kind == FrameKind::record && f.field < kSkipValue) {
      const Spec& spec = f.specs[f.field];
      if (isByteText(spec)) {
        std::string& bytes = textOf(spec);
        bool utf8 = true;
        const std::string fault = byteTextFault(spec, text, bytes, utf8);
        if (!utf8) return stopNotUtf8();
        if (!fault.empty()) {
          fieldFault(depth(), f.field, [&] { return fieldPlace(depth(), spec.name) + ": " + fault; });
          return true;
        }
        spec.setBytes(f.holders[spec.holder], bytes);
        f.valid |= bit(f.field);
        return true;
      }
      if (!wellFormed(text)) return stopNotUtf8();
      if (spec.kind == Kind::text) {
        f.valid |= bit(f.field);
        return true;
      }
    } else if (!wellFormed(text)) {
      return stopNotUtf8();
    }
  } else if (!wellFormed(text)) {
    return stopNotUtf8();
  }
  Scalar value;
  value.type = Scalar::Type::string;
  value.text = text.kept;
  value.size = text.size;
  return other(value);
}

bool Packer::keySlow(const JsonText& text) {
  const std::string_view key = text.kept;
  Frame& f = top();
  if (!wellFormed(text)) return stopNotUtf8();
  if (f.kind == FrameKind::capture) {
    captured_.key(fault::quoted(key, text.size));
    return true;
  }
  if (f.kind != FrameKind::record) return true;
  std::size_t i = f.next;
  if (text.cut || i >= f.specCount || !sameKey(f.specs[i], key)) {
    i = text.cut ? f.specCount : f.table->indexOf(key);
    if (i == f.specCount) {
      const std::uint64_t order = kUnknownOrder + f.keys++;
      open_.add(f.level, OpenFaults::kNotAField, order, [&] {
        return recordPlace(depth()) + ": " + fault::quoted(key, text.size) + " is not a field of " +
               std::string(f.table->what);
      });
      f.unknown = true;
      f.field = kSkipValue;
      return true;
    }
  }
  f.next = static_cast<std::uint8_t>(i + 1);
  if ((f.seen & bit(i)) != 0) {
    // A key given twice is refused; the first value is the one read.
    ++f.keys;
    fieldFault(
        depth(), i, [&] { return recordPlace(depth()) + ": " + fault::quoted(f.specs[i].name) + " is given twice"; },
        kGivenTwice);
    f.field = kSkipValue;
    return true;
  }
  f.field = static_cast<std::uint8_t>(i);
  f.seen |= bit(i);
  keyAt_[f.level][i] = f.keys++;
  return true;
}

bool Packer::start(bool object) {
  if (++depth_ > kMostDepth) return stop("values are nested more than " + std::to_string(kMostDepth) + " deep", false);
  if (stack_.empty()) {
    if (object) {
      pushRecord(DocRecord::root, {}, -1);
    } else {
      looseFault([] { return std::string(fault::kDocumentPath) + ": the file (an object) is needed"; });
      pushSkip();
    }
    return true;
  }
  Frame& f = top();
  switch (f.kind) {
    case FrameKind::skip:
      ++f.count;
      return true;
    case FrameKind::capture:
    case FrameKind::numbers:
      beginCapture(object);
      return true;
    case FrameKind::list:
      listElement(f, object ? Shape::object : Shape::array);
      return true;
    case FrameKind::record:
      break;
  }
  if (f.field >= kSkipValue) {
    pushSkip();
    return true;
  }
  const Spec& spec = f.specs[f.field];
  if (isWhole(spec)) {
    beginCapture(object);
  } else if (object && (spec.kind == Kind::record || spec.kind == Kind::recordOrNull)) {
    pushRecord(spec.element, spec.name, -1);
  } else if (!object && (spec.kind == Kind::list || spec.kind == Kind::entries || spec.kind == Kind::points)) {
    pushList(spec);
  } else if (!object && isNumberList(spec)) {
    pushNumbers(spec.name, -1);
  } else if (spec.kind == Kind::recordOrNull) {
    counts_.globals(Globals::other);
    pushSkip();
  } else {
    fieldFault(depth(), f.field, [&] { return fieldPlace(depth(), spec.name) + ": " + neededFor(spec); });
    pushSkip();
  }
  return true;
}

bool Packer::end() {
  --depth_;
  switch (top().kind) {
    case FrameKind::skip:
      if (--top().count == 0) pop();
      break;
    case FrameKind::capture:
      closeCapture();
      break;
    case FrameKind::numbers:
      closeNumbers();
      break;
    case FrameKind::list:
      closeList();
      break;
    case FrameKind::record:
      closeRecord();
      break;
  }
  return true;
}

void Packer::listElement(Frame& list, Shape shape) {
  const std::uint64_t index = list.count++;
  if (index >= mostInOneList(list.record)) beyondLimit_ = true;
  if (list.record == DocRecord::point) {
    if (shape == Shape::array) {
      beginPoint(static_cast<std::int64_t>(index));
      return;
    }
    const Frame& figure = stack_[depth() - 1];
    fieldFault(
        depth() - 1, figure.field,
        [&] {
          std::string place = placeOf(depth());
          fault::appendIndex(place, index);
          return place + ": " + figure.specs[figure.field].form->element->needed();
        },
        1 + 3 * index);
    if (shape == Shape::object) pushSkip();
    return;
  }
  if (shape == Shape::object) {
    pushRecord(list.record, {}, static_cast<std::int64_t>(index));
    return;
  }
  looseFault([&] {
    std::string place = placeOf(depth());
    fault::appendIndex(place, index);
    return place + ": " + std::string(tableOf(list.record).what) + " (an object) is needed";
  });
  if (shape == Shape::array) pushSkip();
}

void Packer::pushRecord(DocRecord record, std::string_view key, std::int64_t index) {
  if (openRecords_ >= kRecordLevels) {  // no record of the document nests deeper
    pushSkip();
    return;
  }
  Frame f;
  f.kind = FrameKind::record;
  f.record = record;
  f.level = static_cast<std::uint8_t>(openRecords_++);
  f.table = &tableOf(record);
  f.specs = f.table->specs.data();
  f.specCount = f.table->specs.size();
  f.order = nextOrder_++;
  f.key = key;
  f.index = index;
  f.line = record == DocRecord::root ? 0 : in_.line();
  open_.open(f.level);
  switch (record) {
    case DocRecord::header:
      header_ = {};
      counts_.headerBegins();
      break;
    case DocRecord::figure:
      figure_ = {};
      pointCountDerived_ = false;
      points_.clear();
      pointsListed_ = 0;
      break;
    case DocRecord::piece:
      piece_ = {};
      break;
    case DocRecord::globals:
      globals_ = {};
      counts_.globals(Globals::object);
      image_.begin(ImageWriter::globals);
      break;
    case DocRecord::train:
      train_ = {};
      cars_ = -1;
      image_.beginTrain();
      break;
    case DocRecord::car:
      car_ = {};
      break;
    default:
      break;
  }
  // One record of a kind is open at a time: the entry's holder is the
  // directory's own entry, each part's record is zeroed.
  auto& holders = holders_[static_cast<std::size_t>(record)];
  if (record == DocRecord::entry) holders[0] = holderOf(record, index);
  if (f.table->ownsParts) {
    for (std::size_t part = 1; part < holders.size(); ++part) {
      if (const PartRecord& own = f.table->partRecords[part]; own.reset != nullptr) own.reset(holders[part]);
    }
  }
  f.holders = holders.data();
  push(f);
}

void Packer::pushList(const Spec& spec) {
  if (const int t = ListCounts::dataTypeOf(spec.role); t >= 0)
    image_.begin(ImageWriter::kPartOf[static_cast<std::size_t>(t)]);
  if (spec.kind == Kind::entries) inDirectory_ = true;
  if (spec.kind == Kind::points) {
    points_.clear();
    pointsListed_ = 0;
  }
  Frame f;
  f.kind = FrameKind::list;
  f.record = spec.element;
  f.key = spec.name;
  push(f);
}

void Packer::pushNumbers(std::string_view key, std::int64_t index) {
  Frame f;
  f.kind = FrameKind::numbers;
  f.key = key;
  f.index = index;
  push(f);
}

void Packer::beginCapture(bool object) {
  if (top().kind != FrameKind::capture) {
    Frame f;
    f.kind = FrameKind::capture;
    push(f);
  }
  captured_.begin(object);
}

void Packer::closeCapture() {
  if (!captured_.end()) return;
  pop();
  Scalar value;
  value.type = Scalar::Type::composite;
  value.text = captured_.text();
  other(value);
}

void Packer::closePoint(const Frame& numbers) {
  const std::size_t figureAt = depth() - 2;
  const std::size_t field = stack_[figureAt].field;
  const JsonForm& point = *stack_[figureAt].specs[field].form->element;
  const auto index = static_cast<std::uint64_t>(numbers.index);
  if (numbers.count != point.count || point.count != 2) {
    fieldFault(
        figureAt, field, [&] { return placeOf(depth()) + ": " + point.needed(); }, 1 + 3 * index);
    return;
  }
  std::array<std::int64_t, 2> xy{};
  for (std::size_t j = 0; j < 2; ++j) {
    const std::string fault = wholeFault(&point, elements_[j].value, xy[j]);
    if (!fault.empty()) {
      fieldFault(
          figureAt, field,
          [&] {
            std::string place = placeOf(depth());
            fault::appendIndex(place, j);
            place += ": ";
            place += fault;
            return place;
          },
          2 + 3 * index + j);
    }
  }
  if (points_.size() < mostInOneList(DocRecord::point)) {
    points_.push_back({static_cast<std::int16_t>(xy[0]), static_cast<std::int16_t>(xy[1])});
  }
}

void Packer::closeNumbers() {
  if (stack_[depth() - 1].kind == FrameKind::list) {  // a point of a figure's list
    closePoint(top());
    pop();
    return;
  }
  const Frame numbers = top();
  pop();
  Frame& parent = top();
  const std::size_t at = depth();
  const Spec& spec = parent.specs[parent.field];
  if (numbers.count != spec.form->count || numbers.count > kMostElements) {
    fieldFault(at, parent.field, [&] { return fieldPlace(at, spec.name) + ": " + neededFor(spec); });
    return;
  }
  std::array<std::int64_t, kMostElements> values{};
  bool sound = true;
  for (std::size_t i = 0; i < numbers.count; ++i) {
    const std::string fault = wholeFault(spec.form, elements_[i].value, values[i]);
    if (!fault.empty()) {
      fieldFault(
          at, parent.field,
          [&] {
            std::string place = fieldPlace(at, spec.name);
            fault::appendIndex(place, i);
            place += ": ";
            place += fault;
            return place;
          },
          i + 1);
      sound = false;
    }
  }
  if (!sound) return;
  spec.set(parent.holders[spec.holder], {values.data(), static_cast<std::size_t>(numbers.count)});
  parent.valid |= bit(parent.field);
  if (spec.role == DocField::trailer) {
    image_.begin(ImageWriter::trailer);
    image_.trailerBlock(trailer_);
    image_.end(ImageWriter::trailer);
  }
}

void Packer::closeList() {
  const Frame list = top();
  pop();
  Frame& parent = top();
  const std::size_t at = depth();
  const Spec& spec = parent.specs[parent.field];
  parent.valid |= bit(parent.field);
  if (spec.kind == Kind::entries) {
    inDirectory_ = false;
    if (list.count != static_cast<std::uint64_t>(kDataTypes)) {
      directoryFaults_.clear();
      counts_.directory(false);
      parent.valid &= ~bit(parent.field);
      fieldFault(at, parent.field, [&] { return fieldPlace(at, spec.name) + ": " + neededFor(spec); });
    } else {
      counts_.directory(true);
      faults_.take(directoryFaults_);
    }
  } else if (spec.kind == Kind::points) {
    pointsListed_ = list.count;
  } else if (const int k = ListCounts::dataTypeOf(spec.role); k >= 0) {
    const auto list_ = static_cast<std::size_t>(k);
    counts_.listed(list_, list.count);
    image_.end(ImageWriter::kPartOf[list_]);
  } else if (spec.role == DocField::cars) {
    cars_ = static_cast<std::int64_t>(std::min<std::uint64_t>(list.count, std::numeric_limits<std::int64_t>::max()));
    const std::uint64_t most = mostInOneList(DocRecord::car);
    if (list.count > most) {
      fieldFault(at, parent.field, [&] {
        return fieldPlace(at, spec.name) + ": " + std::to_string(list.count) + " cars do not fit one list (at most " +
               std::to_string(most) + ", within 64 KB)";
      });
    }
  }
}

void Packer::flushFaults(std::size_t at, const Frame& f, std::uint64_t allowed, std::uint64_t required,
                         std::uint64_t decided) {
  FaultList& faults = faultsNow();
  open_.close(f.level, f.order, allowed, faults);
  const std::uint64_t missing = allowed & required & ~f.seen;
  const std::uint64_t strangers = f.seen & ~allowed & decided;
  if (missing == 0 && strangers == 0) return;
  const Table& table = *f.table;
  for (std::size_t i = 0; i < table.specs.size(); ++i) {
    const std::string_view name = table.specs[i].name;
    if ((missing & bit(i)) != 0) {
      faults.addLazily(f.order, orderOf(i),
                       [&] { return recordPlace(at) + ": " + fault::quoted(name) + " is missing"; });
    } else if ((strangers & bit(i)) != 0) {
      faults.addLazily(f.order, kUnknownOrder + keyAt_[f.level][i], [&] {
        return recordPlace(at) + ": " + fault::quoted(name) + " is not a field of " + std::string(table.what);
      });
    }
  }
}

// A list of words given also word by word (the last version's keys): either
// form does, and a word given both ways is given twice.
void Packer::settleWordLists(std::size_t at, const Frame& f, std::uint64_t& required) {
  const Table& table = *f.table;
  for (std::size_t l = 0; l < table.specs.size(); ++l) {
    if ((table.byElement & bit(l)) == 0) continue;
    const Spec& list = table.specs[l];
    std::uint64_t words = 0;
    for (std::size_t i = 0; i < list.elementCount; ++i) words |= bit(list.elements[i]);
    if ((f.seen & bit(l)) != 0) {
      required &= ~words;
      for (std::size_t i = 0; i < list.elementCount; ++i) {
        const std::size_t word = list.elements[i];
        if ((f.seen & bit(word)) == 0) continue;
        faultsNow().addLazily(f.order, orderOf(word, kGivenTwice), [&] {
          return recordPlace(at) + ": " + fault::quoted(table.specs[word].name) + " is given twice, also in " +
                 fault::quoted(list.name);
        });
      }
    } else if ((f.seen & words) != 0) {
      required &= ~bit(l);
      if ((f.valid & words) == words) {
        // Every word given, each sound: the list as a whole.
        std::array<std::int64_t, kMostListed> values{};
        for (std::size_t i = 0; i < list.elementCount; ++i) values[i] = byKey_[list.elements[i]];
        list.set(f.holders[list.holder], {values.data(), list.elementCount});
      }
    } else {
      required &= ~words;
    }
  }
}

void Packer::closeRecord() {
  const std::size_t at = depth();
  const Frame& f = top();
  const Table& table = *f.table;
  const auto has = [&f](std::uint8_t field) { return field != kNoField && (f.valid & bit(field)) != 0; };
  std::uint64_t required = table.all;
  // The variant parts of the record that are there: those whose selector's
  // value is known and chooses them. Without it, nothing is said of their
  // fields.
  std::uint64_t allowed = table.partFields[0];
  std::uint64_t decided = allowed;
  std::size_t chosen = 0;
  for (std::size_t k = 1; k <= table.parts.size(); ++k) {
    const std::uint8_t selector = table.selectors[k - 1];
    if (!has(selector)) continue;
    decided |= table.partFields[k];
    if (table.parts[k - 1].selects(selectorValue(f, selector))) {
      allowed |= table.partFields[k];
      if (chosen == 0) chosen = k;
    }
  }
  if (f.record == DocRecord::entry) {
    required &= ~bit(table.field(DocField::entryCount));  // left out, it is its list's length
  }
  const std::uint8_t count = table.field(DocField::pointCount);
  const std::uint8_t points = table.field(DocField::points);
  const bool pointList = points != kNoField && (allowed & bit(points)) != 0;
  if (pointList) {
    // The points are there when the count is above 0; a count left out
    // beside them is the length of their list.
    if ((f.seen & bit(count)) == 0 && (f.seen & bit(points)) != 0) {
      required &= ~bit(count);
      if (has(points)) {
        figure_.storedPointCount =
            static_cast<std::int16_t>(std::min<std::uint64_t>(pointsListed_, std::numeric_limits<std::int16_t>::max()));
        pointCountDerived_ = true;
      }
    } else if (!has(count)) {
      allowed &= ~bit(points);
      decided &= ~bit(points);
    } else if (figure_.storedPointCount < 1) {
      allowed &= ~bit(points);
    }
  }
  if (table.byElement != 0) settleWordLists(at, f, required);
  flushFaults(at, f, allowed, required, decided);

  // The record's pointer to the part it owns, while it is written.
  const PartRecord& owned = table.partRecords[chosen];
  void* const record = f.holders[0];
  if (owned.attach != nullptr) owned.attach(record, f.holders[chosen]);
  switch (f.record) {
    case DocRecord::root:
      counts_.settle(header_, f.order, kLateOrder, faults_);
      break;
    case DocRecord::header: {
      const std::uint8_t magic = table.field(DocField::magic);
      if (has(magic) && !header_.hasMagic()) {
        faultsNow().add(f.order, orderOf(magic, kGivenTwice - 1),
                        fieldPlace(at, table.specs[magic].name) + ": the magic is \"KRLV\\u0000\"");
      }
      break;
    }
    case DocRecord::entry:
      if (f.index >= 0 && f.index < kDataTypes) {
        const std::uint8_t entryCount = table.field(DocField::entryCount);
        const auto type = static_cast<std::size_t>(f.index);
        counts_.entry(type, has(entryCount), (f.seen & bit(entryCount)) == 0);
      }
      break;
    case DocRecord::figure: {
      const bool withPoints = pointList && (allowed & bit(points)) != 0;
      if (withPoints) checkPoints(at, f);
      if (!beyondLimit_)
        image_.figure(figure_, withPoints ? std::span<const Point>(points_) : std::span<const Point>());
      break;
    }
    case DocRecord::piece:
      if (!beyondLimit_) image_.piece(piece_);
      break;
    case DocRecord::globals:
      image_.globalsBlock(globals_);
      image_.end(ImageWriter::globals);
      break;
    case DocRecord::train:
      writeTrain(f);
      break;
    case DocRecord::car:
      if (!beyondLimit_) image_.car(car_);
      break;
    case DocRecord::point:
      break;
  }
  if (owned.attach != nullptr) owned.attach(record, nullptr);
  --openRecords_;
  pop();
}

void Packer::checkPoints(std::size_t at, const Frame& f) {
  const std::uint8_t points = f.table->field(DocField::points);
  if ((f.valid & bit(points)) == 0) return;
  const std::uint64_t most = mostInOneList(DocRecord::point);
  const std::string place = fieldPlace(at, f.specs[points].name);
  if (pointsListed_ > most) {
    faultsNow().add(f.order, orderOf(points),
                    place + ": " + std::to_string(pointsListed_) + " points do not fit one list (at most " +
                        std::to_string(most) + ", within 64 KB)");
  }
  const std::int16_t count = figure_.storedPointCount;
  if (!pointCountDerived_ && pointsListed_ != static_cast<std::uint64_t>(count)) {
    faultsNow().add(f.order, orderOf(points),
                    fieldPlace(at, f.specs[f.table->field(DocField::pointCount)].name) + ": " + std::to_string(count) +
                        " does not match the " + std::to_string(pointsListed_) + " points listed");
  }
}

void Packer::writeTrain(const Frame& f) {
  if (!beyondLimit_) image_.endTrain(train_, static_cast<std::int16_t>(cars_));
  // The one empty train a load starts with, as a train count of 0 needs it.
  if (f.index == 0) {
    const std::uint64_t cars = bit(f.table->field(DocField::cars));
    counts_.firstTrain(f.seen == cars && !f.unknown && (f.valid & cars) != 0 && cars_ == 0);
  }
}

JsonImage Packer::finish() {
  JsonImage image;
  if (faults_.count() > 0) {
    image.faultCount = faults_.count();
    image.faults = faults_.takeShown();
    image.error = image.faults.front();
    return image;
  }
  image.bytes = image_.finish(header_);
  return image;
}

// What stopped the reader, when the document is not JSON.
std::string notJson(const rapidjson::ParseResult& result, const JsonInput& in) {
  const rapidjson::ParseErrorCode code =
      result.IsError() ? result.Code() : rapidjson::kParseErrorDocumentRootNotSingular;
  const auto c = static_cast<unsigned char>(in.Peek());
  // The reader takes a control byte in a string for a bad escape, and a zero
  // byte for the end of the document.
  const bool control = (code == rapidjson::kParseErrorStringEscapeInvalid && c >= 0x01 && c < 0x20) ||
                       (code == rapidjson::kParseErrorStringMissQuotationMark && c == 0 && !in.atLineEnd());
  std::string text = "not valid JSON: at byte ";
  if (control) {
    constexpr char kHex[] = "0123456789ABCDEF";
    text += std::to_string(in.Tell()) + ": a control character (U+00";
    text += kHex[c >> 4];
    text += kHex[c & 15];
    return text + ") must be escaped in a JSON string";
  }
  const std::size_t at = result.IsError() ? result.Offset() : in.Tell();
  return text + std::to_string(at) + ": " + rapidjson::GetParseError_En(code);
}

// A document whose reading stopped with one fault.
JsonImage stoppedWith(std::string fault) {
  JsonImage image;
  image.error = std::move(fault);
  image.faults.push_back(image.error);
  image.faultCount = 1;
  return image;
}

}  // namespace

JsonImage readDocument(JsonInput& in) {
  Packer packer(in);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseInsituFlag>(in, packer);
  if (!result.IsError() && in.atEnd()) return packer.finish();
  if (result.Code() == rapidjson::kParseErrorTermination && !packer.stopped().empty()) {
    return stoppedWith(packer.stopped());
  }
  return stoppedWith(notJson(result, in));
}

JsonImage readLines(JsonInput& in) {
  Packer packer(in);
  LineEvents<Packer> lines(packer, in);
  rapidjson::Reader reader;
  in.readLines();
  lines.begin();
  do {
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseInsituFlag>(in, lines);
    if (result.IsError() || !in.atLineEnd()) {
      if (!lines.stopped().empty()) return stoppedWith(lines.stopped());
      const std::string line = "line " + std::to_string(in.line()) + ": ";
      if (result.Code() == rapidjson::kParseErrorTermination && !packer.stopped().empty()) {
        return stoppedWith(line + packer.stopped());
      }
      if (result.Code() == rapidjson::kParseErrorDocumentEmpty) {
        return stoppedWith(line + "the line is empty: each line holds one record");
      }
      return stoppedWith(line + notJson(result, in));
    }
  } while (in.nextLine());
  lines.end();
  return packer.finish();
}
