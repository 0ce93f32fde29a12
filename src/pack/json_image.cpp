#include "pack/json_image.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <utility>

#include "rrfile/quoting.h"
#include "registry/registry.h"
#include "rrfile/codec.h"
#include "rrfile/container.h"
#include "rrfile/fields.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/trains.h"

ImageBytes::ImageBytes(ImageBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ImageBytes& ImageBytes::operator=(ImageBytes&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ImageBytes::~ImageBytes() { std::free(data_); }

bool ImageBytes::append(std::span<const std::byte> more) {
  if (more.size() > capacity_ - size_) {
    // A first block large enough to be mapped on its own, so that every
    // later growth moves pages instead of bytes.
    const std::size_t wanted = std::max({capacity_ * 2, size_ + more.size(), std::size_t{1} << 20});
    void* grown = std::realloc(data_, wanted);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<std::byte*>(grown);
    capacity_ = wanted;
  }
  if (!more.empty()) std::memcpy(data_ + size_, more.data(), more.size());
  size_ += more.size();
  return true;
}

bool ImageBytes::overwrite(std::size_t offset, std::span<const std::byte> replacement) {
  if (offset > size_ || replacement.size() > size_ - offset) return false;
  if (!replacement.empty()) std::memcpy(data_ + offset, replacement.data(), replacement.size());
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// The input, a buffer at a time, as RapidJSON's reader takes it.

constexpr std::size_t kInputBuffer = std::size_t{1} << 16;

class InputStream {
 public:
  using Ch = char;

  explicit InputStream(const JsonSource& source) : source_(source) {
    fill();
    // A byte order mark before the document is not part of it.
    if (read_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) current_ += 3;
  }

  // The reader calls these for every byte: they stay small enough to be
  // inlined, and the refill is out of line.
  RAPIDJSON_FORCEINLINE Ch Peek() const { return *current_; }
  RAPIDJSON_FORCEINLINE Ch Take() {
    const Ch c = *current_;
    if (current_ < last_) {
      ++current_;
    } else if (!atEnd_) {
      fill();
    }
    return c;
  }
  std::size_t Tell() const { return consumed_ + static_cast<std::size_t>(current_ - buffer_.get()); }

  // Only for reading; the reader asks for none of these.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  // True once every byte of the input has been taken: the reader sees a zero
  // byte as the end, so a document followed by one has not reached it.
  bool atEnd() const { return atEnd_; }

  // Takes the plain bytes (neither a quote, a backslash nor a control byte)
  // of a string among the next eight into word, in their order from its low
  // byte, and gives how many: 8 when all are, 0 when fewer than eight bytes
  // were read before the last byte read, which Take alone passes (it reads
  // on).
  RAPIDJSON_FORCEINLINE std::size_t takePlain(std::uint64_t& word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighs = 0x8080808080808080U;
    if (last_ - current_ < 8) return 0;
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&w, current_, sizeof w);
    } else {
      for (std::size_t i = 0; i < sizeof w; ++i) w |= std::uint64_t{static_cast<unsigned char>(current_[i])} << (8 * i);
    }
    const std::uint64_t quote = w ^ (kOnes * 0x22U);
    const std::uint64_t backslash = w ^ (kOnes * 0x5CU);
    // The high bit of every byte that is 0 in quote or in backslash, or below
    // 0x20 in w; bytes above the first such byte may be marked wrongly.
    const std::uint64_t hit = ((quote - kOnes) & ~quote & kHighs) | ((backslash - kOnes) & ~backslash & kHighs) |
                              ((w - kOnes * 0x20U) & ~w & kHighs);
    const auto plain = static_cast<std::size_t>(std::countr_zero(hit) / 8);
    word = w;
    current_ += plain;
    return plain;
  }

 private:
  void fill();

  const JsonSource& source_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kInputBuffer);
  char* current_ = nullptr;
  char* last_ = nullptr;
  std::size_t read_ = 0;
  std::size_t consumed_ = 0;
  bool atEnd_ = false;
};

void InputStream::fill() {
  consumed_ += read_;
  read_ = source_(std::span<char>(buffer_.get(), kInputBuffer));
  current_ = buffer_.get();
  if (read_ == 0) {
    atEnd_ = true;
    buffer_[0] = '\0';
    last_ = current_;
  } else {
    last_ = current_ + read_ - 1;
  }
}

}  // namespace

// The reader copies the plain bytes of a string from this stream up to eight
// at a time rather than one at a time; what ends them goes the usual way.
template <>
template <>
RAPIDJSON_FORCEINLINE inline void rapidjson::Reader::ScanCopyUnescapedString(InputStream& is, StackStream<char>& os) {
  for (;;) {
    std::uint64_t word = 0;
    const std::size_t plain = is.takePlain(word);
    if (plain == 0) return;
    char* to = static_cast<char*>(os.Push(static_cast<rapidjson::SizeType>(plain)));
    for (std::size_t i = 0; i < plain; ++i) to[i] = static_cast<char>(word >> (8 * i));
    if (plain < 8) return;
  }
}

namespace {

// True when text is well-formed UTF-8 (the reader copies the bytes of a
// string as they are; the document must be UTF-8 all the same).
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The bytes of a byte string: each character U+0000 to U+00FF is one byte.
// False when a character is above U+00FF (text is well-formed UTF-8).
// zero tells whether a byte is 0.
bool bytesOfText(std::string_view text, std::string& bytes, bool& zero) {
  unsigned high = 0;
  bool anyZero = false;
  for (const char c : text) {
    high |= static_cast<unsigned char>(c);
    anyZero = anyZero || c == '\0';
  }
  if (high < 0x80) {
    bytes.assign(text);
    zero = anyZero;
    return true;
  }
  if (!codePointsAsBytes(text, bytes)) return false;
  zero = bytes.find('\0') != std::string::npos;
  return true;
}

// ---------------------------------------------------------------------------
// Values, as far as a check needs them.

// A value met where a field is read: a whole number, or anything else as the
// JSON library writes it.
struct Value {
  enum class Type : std::uint8_t { integer, unsignedInteger, other };
  Type type = Type::other;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  std::string_view shown;  // for other
};

// An element of a short list of numbers, kept until the list closes.
struct Element {
  Value::Type type = Value::Type::other;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  std::string shown;
};

std::string shownOf(Value::Type type, std::int64_t integer, std::uint64_t unsignedInteger, std::string_view shown) {
  if (type == Value::Type::integer) return std::to_string(integer);
  if (type == Value::Type::unsignedInteger) return std::to_string(unsignedInteger);
  return std::string(shown);
}

// The value as a whole number, where it is one; a number beyond 32 bits is
// the largest, so that it fits nothing.
bool wholeOf(Value::Type type, std::int64_t integer, std::uint64_t unsignedInteger, std::int64_t& n) {
  if (type == Value::Type::integer) {
    n = integer;
    return true;
  }
  if (type == Value::Type::unsignedInteger) {
    n = unsignedInteger > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                                      : static_cast<std::int64_t>(unsignedInteger);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The records of the document and their fields.

enum class RecordKind : std::uint8_t { root, header, entry, figure, piece, globals, train, car, point };

enum class Kind : std::uint8_t {
  byteField,
  word,
  signedWord,
  dword,
  flagBit,
  point,
  rect,
  rawBytes,
  wordArray,
  byteString,
  countedString,
  text,        // any string: the file's name
  dataType,    // a directory entry's data type
  position,    // a directory entry's sectionAt
  truth,       // a directory entry's offsetMatches
  pointCount,  // a figure's point count
  record,      // an object of another record
  recordOrNull,
  list,     // a list of records
  entries,  // the directory: a list of 4 entries
  points,   // a figure's points
};

bool isWholeKind(Kind kind) {
  return kind <= Kind::flagBit || kind == Kind::dataType || kind == Kind::position || kind == Kind::pointCount;
}
bool isNumberList(Kind kind) { return kind >= Kind::point && kind <= Kind::wordArray; }
bool isByteText(Kind kind) { return kind == Kind::byteString || kind == Kind::countedString; }

// One field as the reader knows it: its name and how its value is checked
// and kept. Fields of a record's field list keep their values through the
// list's own access to the record.
struct Spec {
  std::string_view name;
  std::array<char, 24> key{};  // the name again, beside what is read with it
  Kind kind = Kind::word;
  std::uint8_t group = 0;   // which part of the record holds it
  std::uint8_t size = 0;    // numbers of a list kind, bytes of a byte string
  std::uint16_t flag = 0;   // the bit of a flag
  std::uint8_t text = 0;    // which string a counted string is kept in
  bool plain = false;       // a number kept as it is, when from least to most, in
  std::int64_t least = 0;   // the 16 bits at offset in its record
  std::int64_t most = 0;
  std::size_t offset = 0;
  RecordKind element = RecordKind::root;  // of a record or list kind
  void (*set)(void* record, std::span<const std::int64_t> values) = nullptr;
  void (*setText)(void* record, std::string& bytes) = nullptr;
};

// The check a member's form asks for.
Kind kindOf(const JsonForm& form) {
  switch (form.shape) {
    case JsonShape::whole:
      if (form.eitherEnd) return Kind::flagBit;
      if (form.least < -32768) return Kind::dword;
      if (form.least < 0) return Kind::signedWord;
      return form.most == 255 ? Kind::byteField : Kind::word;
    case JsonShape::wholes:
      if (!form.list.empty()) return form.count == 2 ? Kind::point : Kind::rect;
      return form.most == 255 ? Kind::rawBytes : Kind::wordArray;
    case JsonShape::byteString:
      return Kind::byteString;
    case JsonShape::countedString:
      return Kind::countedString;
    case JsonShape::points:
      return Kind::points;
    case JsonShape::none:
      break;
  }
  return Kind::text;
}

// The members of one part of a record's JSON form (rrfile/fields.h), as
// specs of one group.
template <typename Record, typename Fields>
void appendFields(std::vector<Spec>& specs, const Fields& fields, std::uint8_t group, std::uint8_t& texts,
                  int part = 0) {
  for (const JsonMember& member : jsonFormOf<Record>(fields).members) {
    if (member.part != part) continue;
    const JsonForm& form = *member.form;
    Spec spec;
    spec.name = member.name;
    spec.kind = kindOf(form);
    spec.group = group;
    spec.size = static_cast<std::uint8_t>(form.count);
    if (form.eitherEnd) spec.flag = static_cast<std::uint16_t>(form.most);
    if (spec.kind == Kind::countedString) spec.text = texts++;
    if (member.offset >= 0) {
      spec.plain = true;
      spec.offset = static_cast<std::size_t>(member.offset);
      spec.least = form.least;
      spec.most = form.most;
    }
    spec.set = member.set;
    spec.setText = member.setBytes;
    specs.push_back(spec);
  }
}

Spec special(std::string_view name, Kind kind, std::uint8_t group = 0, RecordKind element = RecordKind::root) {
  Spec spec;
  spec.name = name;
  spec.kind = kind;
  spec.group = group;
  spec.element = element;
  return spec;
}

struct Table {
  std::vector<Spec> specs;
  std::string_view what;  // the record, in a fault
  std::uint64_t all = 0;
};

// The parts of a figure and a piece, as spec groups.
enum : std::uint8_t { kFigureBase, kTextPayload, kTwoTextPayload, kPointPayload };
enum : std::uint8_t { kPieceBase, kPieceExtension };
// The fields the reader refers to by place in its tables.
enum : std::uint8_t { kRootHeader = 1, kRootFirstFigures, kRootPieces, kRootGlobals, kRootSecondFigures, kRootTrains, kRootTrailer };
enum : std::uint8_t { kTrainCars = 0 };

Table makeTable(RecordKind kind) {
  Table table;
  std::uint8_t texts = 0;
  auto& specs = table.specs;
  switch (kind) {
    case RecordKind::root:
      table.what = "the file";
      specs.push_back(special("file", Kind::text));
      specs.push_back(special("header", Kind::record, 0, RecordKind::header));
      specs.push_back(special("firstFigures", Kind::list, 0, RecordKind::figure));
      specs.push_back(special("pieces", Kind::list, 0, RecordKind::piece));
      specs.push_back(special("globals", Kind::recordOrNull, 0, RecordKind::globals));
      specs.push_back(special("secondFigures", Kind::list, 0, RecordKind::figure));
      specs.push_back(special("trains", Kind::list, 0, RecordKind::train));
      appendFields<TrailerBlock>(specs, kTrailerFields, 0, texts);
      specs.back().name = "trailer";
      break;
    case RecordKind::header:
      table.what = "the header";
      appendFields<FileHeader>(specs, kHeaderFields, 0, texts);
      specs.push_back(special("directory", Kind::entries, 0, RecordKind::entry));
      break;
    case RecordKind::entry:
      table.what = "a directory entry";
      specs.push_back(special("dataType", Kind::dataType));
      appendFields<DirectoryEntry>(specs, kDirectoryEntryFields, 0, texts);
      specs.push_back(special("sectionAt", Kind::position));
      specs.push_back(special("offsetMatches", Kind::truth));
      break;
    case RecordKind::figure:
      table.what = "a figure";
      appendFields<Figure>(specs, kFigureFields, kFigureBase, texts);
      appendFields<StringPayload>(specs, kStringPayloadFields, kTextPayload, texts);
      appendFields<TwoStringPayload>(specs, kTwoStringPayloadFields, kTwoTextPayload, texts);
      specs.push_back(special("pointCount", Kind::pointCount, kPointPayload));
      specs.push_back(special("points", Kind::points, kPointPayload, RecordKind::point));
      break;
    case RecordKind::piece:
      table.what = "a piece";
      appendFields<Piece>(specs, kPieceFields, kPieceBase, texts);
      appendFields<PieceExtension>(specs, kPieceExtensionFields, kPieceExtension, texts);
      break;
    case RecordKind::globals:
      table.what = "the globals block";
      appendFields<GlobalsBlock>(specs, kGlobalsFields, 0, texts);
      break;
    case RecordKind::train:
      table.what = "a train";
      specs.push_back(special("cars", Kind::list, 1, RecordKind::car));
      appendFields<StoredTrain>(specs, kTrainFields, 0, texts, 1);
      break;
    case RecordKind::car:
      table.what = "a car";
      appendFields<Car>(specs, kCarFields, 0, texts);
      break;
    case RecordKind::point:
      break;
  }
  for (Spec& spec : specs) std::copy_n(spec.name.data(), std::min(spec.name.size(), spec.key.size()), spec.key.data());
  table.all = specs.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << specs.size()) - 1;
  return table;
}

const Table& tableOf(RecordKind kind) {
  static const std::array<Table, 9> tables = {
      makeTable(RecordKind::root),    makeTable(RecordKind::header), makeTable(RecordKind::entry),
      makeTable(RecordKind::figure),  makeTable(RecordKind::piece),  makeTable(RecordKind::globals),
      makeTable(RecordKind::train),   makeTable(RecordKind::car),    makeTable(RecordKind::point),
  };
  return tables[static_cast<std::size_t>(kind)];
}

std::size_t fieldIndex(const Table& table, std::string_view name) {
  for (std::size_t i = 0; i < table.specs.size(); ++i) {
    if (table.specs[i].name == name) return i;
  }
  return table.specs.size();
}

// What is needed where a value of kind is not of its form.
std::string neededFor(const Spec& spec) {
  switch (spec.kind) {
    case Kind::point:
      return "an [x, y] point is needed";
    case Kind::rect:
      return "an [x0, y0, x1, y1] rectangle is needed";
    case Kind::rawBytes:
      return "a list of " + std::to_string(spec.size) + " bytes is needed";
    case Kind::wordArray:
      return "a list of " + std::to_string(spec.size) + " words is needed";
    case Kind::byteString:
    case Kind::countedString:
    case Kind::text:
      return "a string is needed";
    case Kind::truth:
      return "true or false is needed";
    case Kind::record:
    case Kind::recordOrNull:
      return std::string(tableOf(spec.element).what) + " (an object) is needed";
    case Kind::list:
    case Kind::points:
      return "a list is needed";
    case Kind::entries:
      return "a list of 4 entries is needed";
    default:
      return "";
  }
}

// Checks a whole number for a field of kind; the fault's text, or empty.
std::string wholeFault(Kind kind, std::uint16_t flag, const Value::Type type, std::int64_t integer,
                       std::uint64_t unsignedInteger, std::string_view shown, std::int64_t& n) {
  if (!wholeOf(type, integer, unsignedInteger, n)) return shownOf(type, integer, unsignedInteger, shown) + " is not a whole number";
  std::int64_t least = 0;
  std::int64_t most = 0;
  const char* what = "";
  switch (kind) {
    case Kind::byteField:
      most = 255;
      what = "a byte";
      break;
    case Kind::word:
      most = 65535;
      what = "a word";
      break;
    case Kind::signedWord:
    case Kind::pointCount:
    case Kind::point:
    case Kind::rect:
      least = -32768;
      most = 32767;
      what = "a signed word";
      break;
    case Kind::dword:
      least = std::numeric_limits<std::int32_t>::min();
      most = std::numeric_limits<std::int32_t>::max();
      what = "a dword";
      break;
    case Kind::flagBit:
      if (n != 0 && n != flag) {
        return shownOf(type, integer, unsignedInteger, shown) + " is not 0 or " + std::to_string(flag);
      }
      return {};
    case Kind::rawBytes:
      most = 255;
      what = "a byte";
      break;
    case Kind::wordArray:
      most = 65535;
      what = "a word";
      break;
    default:  // any whole number
      return {};
  }
  if (n < least || n > most) return shownOf(type, integer, unsignedInteger, shown) + " does not fit " + what;
  return {};
}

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

// ---------------------------------------------------------------------------
// Faults.

struct Fault {
  std::uint64_t record;  // the order in which records begin
  std::uint64_t order;   // within the record
  std::string text;
  bool operator<(const Fault& other) const {
    return record != other.record ? record < other.record : order < other.order;
  }
};

// A fault of a record that is still open, kept until it closes.
struct PendingFault {
  std::size_t depth;  // of the record
  std::uint8_t field;
  std::uint64_t order;
  std::string text;  // for an unknown key, the key
};

constexpr std::uint8_t kNoField = 0xFF;
constexpr std::uint8_t kUnknownKey = 0xFE;
constexpr std::uint64_t kUnknownOrder = std::uint64_t{1} << 62;
constexpr std::uint64_t kLateOrder = std::uint64_t{1} << 63;
constexpr std::size_t kMostDepth = 1000;
constexpr std::uint64_t kGivenTwice = 0xFFFFFFF0;  // within its field's faults, after its value's

std::uint64_t orderOf(std::uint8_t field, std::uint64_t element = 0) { return (std::uint64_t{field} << 32) | element; }

// ---------------------------------------------------------------------------
// The reader's handler: the document's events, checked and encoded.

enum class FrameKind : std::uint8_t { record, list, numbers, skip, capture };

struct Frame {
  FrameKind kind = FrameKind::record;
  RecordKind record = RecordKind::root;  // a record's kind, or a list's elements'
  std::uint8_t field = kNoField;         // a record's field being read
  std::uint8_t next = 0;                 // the field a record expects next
  std::uint32_t count = 0;               // a list's or a number list's elements; a skip's depth
  std::uint64_t seen = 0;                // a record's fields met
  std::uint64_t valid = 0;               // a record's fields whose values were accepted
  std::uint64_t order = 0;               // when a record began, among all records
  bool unknown = false;                  // a record met a key that is not its field's
  const Table* table = nullptr;
  const Spec* specs = nullptr;  // the table's, at hand
  std::size_t specCount = 0;
  std::array<void*, 3> targets{};  // a record's values, by the group of its fields
  std::string_view key;  // how the frame below names it: a key, or else
  std::int64_t index = -1;  // an index
};

struct PointValue {
  bool pair = false;  // an array of two values
  std::array<Element, 2> xy;
};

// The parts of the file after the header, in file order; where each was
// written in the image.
enum Part : std::uint8_t { kFirstFigures, kPieces, kGlobals, kSecondFigures, kTrains, kTrailer, kParts };

struct PartSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool written = false;
};

class Packer {
 public:
  explicit Packer(InputStream& in) : in_(in) {
    stack_.reserve(16);
    out_.writeZeros(kHeaderSize);
    for (std::size_t kind = 0; kind < targets_.size(); ++kind) {
      Frame f;
      f.record = static_cast<RecordKind>(kind);
      for (std::size_t group = 0; group < f.targets.size(); ++group) targets_[kind][group] = targetOfGroup(f, group);
    }
  }

  // The reader's events.
  bool Null() { return other(nlohmann::json(nullptr), ScalarKind::null); }
  bool Bool(bool b) { return other(nlohmann::json(b), ScalarKind::boolean); }
  bool Int(int i) { return plainWhole(i) || wholeSlow(Value{Value::Type::integer, i, 0, {}}); }
  bool Uint(unsigned u) { return plainWhole(u) || wholeSlow(Value{Value::Type::unsignedInteger, 0, u, {}}); }
  bool Int64(std::int64_t i) { return plainWhole(i) || wholeSlow(Value{Value::Type::integer, i, 0, {}}); }
  bool Uint64(std::uint64_t u) {
    return (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
            plainWhole(static_cast<std::int64_t>(u))) ||
           wholeSlow(Value{Value::Type::unsignedInteger, 0, u, {}});
  }
  bool Double(double d) { return other(nlohmann::json(d), ScalarKind::number); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return true; }
  bool String(const char* text, rapidjson::SizeType length, bool);
  // A key: the field a record expects next at once, every other in keySlow.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    Frame& f = top();
    const std::size_t i = f.next;
    if (f.kind == FrameKind::record && i < f.specCount && sameKey(f.specs[i], {text, length}) &&
        (f.seen & (std::uint64_t{1} << i)) == 0) {
      f.field = static_cast<std::uint8_t>(i);
      f.next = static_cast<std::uint8_t>(i + 1);
      f.seen |= std::uint64_t{1} << i;
      return true;
    }
    return keySlow({text, length});
  }
  [[gnu::noinline]] bool keySlow(std::string_view key);
  bool StartObject() { return start(true); }
  bool StartArray() { return start(false); }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool EndArray(rapidjson::SizeType) { return end(); }

  // Why the handler stopped the reader, if it did.
  const std::string& stopped() const { return stop_; }

  // After a whole document: the faults, or else the image.
  JsonImage finish();

 private:
  enum class ScalarKind : std::uint8_t { null, boolean, number, string, composite };

  Frame& top() { return *top_; }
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
  bool validText(std::string_view text) {
    return isUtf8(text) || stop(rapidjson::GetParseError_En(rapidjson::kParseErrorStringInvalidEncoding));
  }

  // --- places, built only for a fault ---
  std::string placeOf(std::size_t upTo) const {
    std::string place;
    for (std::size_t i = 1; i <= upTo && i < stack_.size(); ++i) {
      const Frame& f = stack_[i];
      if (f.index >= 0) {
        place += '[';
        place += std::to_string(f.index);
        place += ']';
      } else {
        if (!place.empty()) place += '.';
        place += f.key;
      }
    }
    return place;
  }
  std::string recordPlace(std::size_t at) const {
    std::string place = placeOf(at);
    return place.empty() ? "document" : place;
  }
  std::string fieldPlace(std::size_t at, std::string_view field) const {
    std::string place = placeOf(at);
    if (!place.empty()) place += '.';
    place += field;
    return place;
  }

  // --- faults ---
  void addFault(Fault fault) {
    ++faultCount_;
    if (deferring_ > 0) {
      deferred_.push_back(std::move(fault));
      --faultCount_;
      return;
    }
    if (kept_.size() == kMostFaultsShown && !(fault < kept_.back())) return;
    kept_.insert(std::upper_bound(kept_.begin(), kept_.end(), fault), std::move(fault));
    if (kept_.size() > kMostFaultsShown) kept_.pop_back();
  }
  // A fault of its own, where no record holds it.
  void looseFault(std::string text) { addFault({nextOrder_++, 0, std::move(text)}); }
  // A fault of the open record at depth at, in its field.
  void fieldFault(std::size_t at, std::uint8_t field, std::string text, std::uint64_t element = 0) {
    pending_.push_back({at, field, orderOf(field, element), std::move(text)});
  }

  // --- values ---
  // A whole number: the common case, a number kept as it is in its
  // record, at once and inlined into the reader; false for every other,
  // which wholeSlow takes.
  RAPIDJSON_FORCEINLINE bool plainWhole(std::int64_t n) {
    Frame* f = top_;
    if (f == nullptr || f->kind != FrameKind::record || f->field >= kUnknownKey) return false;
    const std::uint8_t field = f->field;
    const Spec& spec = f->specs[field];
    if (!spec.plain || n < spec.least || n > spec.most) return false;
    const auto bits = static_cast<std::uint16_t>(n);
    std::memcpy(static_cast<char*>(f->targets[spec.group]) + spec.offset, &bits, sizeof bits);
    f->valid |= std::uint64_t{1} << field;
    return true;
  }
  [[gnu::noinline]] bool wholeSlow(const Value& v);
  bool acceptWhole(Frame& f, const Spec& spec, std::int64_t n);
  bool other(const nlohmann::json& value, ScalarKind kind);
  bool start(bool object);
  bool end();
  void listElementFault(Frame& list);
  void pushRecord(RecordKind kind, std::string_view key, std::int64_t index);
  void pushList(const Spec& spec);
  void pushNumbers(std::string_view key, std::int64_t index);
  void pushSkip() {
    Frame skip;
    skip.kind = FrameKind::skip;
    skip.count = 1;
    push(skip);
  }
  void beginCapture(bool object);
  void addCaptured(nlohmann::json value);
  void closeRecord();
  void flushFaults(std::size_t at, const Frame& f, std::uint64_t allowed, std::uint64_t required, std::uint64_t decided);
  void closeList();
  void closeNumbers();
  void closeCapture();

  // --- what each record does when it closes ---
  void writeFigure(std::size_t at, const Frame& f);
  void checkPoints(std::size_t at, const Frame& f);
  void checkPointValues(std::size_t at, const Frame& f);
  void writeTrain(const Frame& f);
  void closeRoot(const Frame& f);
  void assemble(JsonImage& image);
  void* target(const Frame& f, const Spec& spec);
  void* targetOfGroup(const Frame& f, std::size_t group);
  std::string& textOf(const Frame& f, const Spec& spec);

  InputStream& in_;
  std::array<std::array<void*, 3>, 9> targets_{};  // each kind of record's values, by group
  std::vector<Frame> stack_;
  Frame* top_ = nullptr;  // the last of stack_
  std::string stop_;
  std::size_t depth_ = 0;

  std::vector<Fault> kept_;
  std::size_t faultCount_ = 0;
  std::vector<PendingFault> pending_;
  std::vector<Fault> deferred_;
  int deferring_ = 0;
  std::uint64_t nextOrder_ = 0;

  // A value being captured whole, for a fault that shows it.
  nlohmann::json captured_;
  std::vector<nlohmann::json*> capture_;
  std::string captureKey_;

  // The elements of the open list of numbers.
  std::vector<Element> elements_;

  // The open records' values (no kind of record holds another of its kind).
  FileHeader header_{};
  DirectoryEntry spareEntry_{};
  std::array<bool, kDataTypes> countKnown_{};
  std::array<bool, kDataTypes> countLeftOut_{};
  bool directoryWhole_ = false;
  Figure figure_{};
  StringPayload text_{};
  TwoStringPayload texts_{};
  std::array<std::string, 3> figureTexts_;
  std::int16_t pointCount_ = 0;
  bool pointCountDerived_ = false;  // from the list, the count being left out
  std::vector<PointValue> points_;
  Piece piece_{};
  PieceExtension extension_{};
  GlobalsBlock globals_{};
  StoredTrain train_{};
  std::int64_t cars_ = -1;  // the open train's cars, -1 until its list closes
  std::size_t trainAt_ = 0;
  bool trainStarted_ = false;  // its count and values are written
  Car car_{};
  std::array<std::string, 1> carTexts_;
  std::string magic_;
  TrailerBlock trailer_{};

  // The top-level lists and the globals block.
  std::array<bool, 4> listSeen_{};
  std::array<std::size_t, 4> listLength_{};
  enum class Globals : std::uint8_t { absent, null, object, other };
  Globals globalsForm_ = Globals::absent;
  bool firstTrainBare_ = false;
  std::array<PartSpan, kParts> parts_{};

  ImageBytes sink_;
  ByteWriter out_{sink_};
};

// Which top-level list a root field is, and its part of the file.
int listOfRootField(std::uint8_t field) {
  switch (field) {
    case kRootFirstFigures:
      return 0;
    case kRootPieces:
      return 1;
    case kRootSecondFigures:
      return 2;
    case kRootTrains:
      return 3;
    default:
      return -1;
  }
}
constexpr std::array<Part, 4> kListParts = {kFirstFigures, kPieces, kSecondFigures, kTrains};

constexpr std::uint64_t bit(std::size_t field) { return std::uint64_t{1} << field; }

// The fields of a table in one group.
std::uint64_t groupMask(const Table& table, std::uint8_t group) {
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < table.specs.size(); ++i) {
    if (table.specs[i].group == group) mask |= bit(i);
  }
  return mask;
}

void* Packer::target(const Frame& f, const Spec& spec) {
  return f.targets[spec.group < f.targets.size() ? spec.group : 0];
}

void* Packer::targetOfGroup(const Frame& f, std::size_t group) {
  switch (f.record) {
    case RecordKind::root:
      return &trailer_;
    case RecordKind::header:
      return &header_;
    case RecordKind::entry:
      return f.index >= 0 && f.index < kDataTypes ? &header_.directory[static_cast<std::size_t>(f.index)]
                                                   : &spareEntry_;
    case RecordKind::figure:
      if (group == kTextPayload) return &text_;
      if (group == kTwoTextPayload) return &texts_;
      return &figure_;
    case RecordKind::piece:
      return group == kPieceExtension ? static_cast<void*>(&extension_) : static_cast<void*>(&piece_);
    case RecordKind::globals:
      return &globals_;
    case RecordKind::train:
      return &train_;
    case RecordKind::car:
    case RecordKind::point:
      break;
  }
  return &car_;
}

std::string& Packer::textOf(const Frame& f, const Spec& spec) {
  if (spec.kind == Kind::byteString) return magic_;
  if (f.record == RecordKind::figure) return figureTexts_[spec.text];
  return carTexts_[0];
}

bool Packer::wholeSlow(const Value& v) {
  if (!stack_.empty()) {
    Frame& f = top();
    if (f.kind == FrameKind::record && f.field < kUnknownKey) {
      const Spec& spec = f.table->specs[f.field];
      if (isWholeKind(spec.kind)) {
        std::int64_t n = 0;
        std::string fault = wholeFault(spec.kind, spec.flag, v.type, v.integer, v.unsignedInteger, v.shown, n);
        if (!fault.empty()) {
          fieldFault(depth(), f.field, fieldPlace(depth(), spec.name) + ": " + fault);
          return true;
        }
        return acceptWhole(f, spec, n);
      }
    } else if (f.kind == FrameKind::numbers) {
      if (elements_.size() < 64) elements_.push_back(Element{v.type, v.integer, v.unsignedInteger, {}});
      ++f.count;
      return true;
    }
  }
  return other(v.type == Value::Type::integer ? nlohmann::json(v.integer) : nlohmann::json(v.unsignedInteger),
               ScalarKind::number);
}

bool Packer::acceptWhole(Frame& f, const Spec& spec, std::int64_t n) {
  switch (spec.kind) {
    case Kind::dataType:
      if (n != f.index) {
        const std::string type = std::to_string(f.index);
        fieldFault(depth(), f.field, fieldPlace(depth(), spec.name) + ": entry " + type + " is for data type " + type);
        return true;
      }
      break;
    case Kind::position:
      if (n < 0) {
        fieldFault(depth(), f.field, fieldPlace(depth(), spec.name) + ": a position cannot be negative");
        return true;
      }
      break;
    case Kind::pointCount:
      pointCount_ = static_cast<std::int16_t>(n);
      break;
    default:
      spec.set(target(f, spec), {&n, 1});
      break;
  }
  f.valid |= bit(f.field);
  return true;
}

bool Packer::other(const nlohmann::json& value, ScalarKind kind) {
  if (stack_.empty()) {
    looseFault("document: the file (an object) is needed");
    return true;
  }
  Frame& f = top();
  switch (f.kind) {
    case FrameKind::skip:
      return true;
    case FrameKind::capture:
      addCaptured(value);
      return true;
    case FrameKind::numbers:
      if (elements_.size() < 64) elements_.push_back(Element{Value::Type::other, 0, 0, value.dump()});
      ++f.count;
      return true;
    case FrameKind::list:
      if (f.record == RecordKind::point) {
        points_.push_back(PointValue{});
        ++f.count;
      } else {
        listElementFault(f);
      }
      return true;
    case FrameKind::record:
      break;
  }
  if (f.field >= kUnknownKey) return true;
  const Spec& spec = f.table->specs[f.field];
  if (isWholeKind(spec.kind)) {
    fieldFault(depth(), f.field, fieldPlace(depth(), spec.name) + ": " + value.dump() + " is not a whole number");
  } else if (spec.kind == Kind::truth && kind == ScalarKind::boolean) {
    f.valid |= bit(f.field);
  } else if (spec.kind == Kind::recordOrNull) {
    // Whether a block or null belongs here depends on the piece count.
    globalsForm_ = kind == ScalarKind::null ? Globals::null : Globals::other;
    if (kind == ScalarKind::null) f.valid |= bit(f.field);
  } else {
    fieldFault(depth(), f.field, fieldPlace(depth(), spec.name) + ": " + neededFor(spec));
  }
  return true;
}

bool Packer::String(const char* text, rapidjson::SizeType length, bool) {
  const std::string_view value(text, length);
  if (!stack_.empty()) {
    Frame& f = top();
    if (f.kind == FrameKind::record && f.field < kUnknownKey) {
      const Spec& spec = f.table->specs[f.field];
      if (isByteText(spec.kind)) {
        std::string& bytes = textOf(f, spec);
        const std::size_t at = depth();
        bool zero = false;
        if (!bytesOfText(value, bytes, zero)) {
          if (!validText(value)) return false;
          fieldFault(at, f.field, fieldPlace(at, spec.name) + ": a character above U+00FF is not a byte");
          return true;
        }
        if (spec.kind == Kind::byteString && bytes.size() != spec.size) {
          fieldFault(at, f.field,
                     fieldPlace(at, spec.name) + ": a string of " + std::to_string(spec.size) + " bytes is needed");
          return true;
        }
        if (spec.kind == Kind::countedString) {
          if (bytes.size() > 255) {
            fieldFault(at, f.field,
                       fieldPlace(at, spec.name) + ": " + std::to_string(bytes.size()) +
                           " bytes do not fit a counted string (at most 255)");
            return true;
          }
          if (zero) {
            fieldFault(at, f.field, fieldPlace(at, spec.name) + ": a counted string cannot hold U+0000");
            return true;
          }
        }
        spec.setText(target(f, spec), bytes);
        f.valid |= bit(f.field);
        return true;
      }
      if (!validText(value)) return false;
      if (spec.kind == Kind::text) {
        f.valid |= bit(f.field);
        return true;
      }
    } else if (!validText(value)) {
      return false;
    }
  } else if (!validText(value)) {
    return false;
  }
  return other(nlohmann::json(std::string(value)), ScalarKind::string);
}

bool Packer::keySlow(std::string_view key) {
  Frame& f = top();
  if (f.kind == FrameKind::capture) {
    if (!validText(key)) return false;
    captureKey_.assign(key);
    return true;
  }
  if (f.kind != FrameKind::record) return validText(key);
  const auto& specs = f.table->specs;
  std::size_t i = f.next;
  if (i >= specs.size() || !sameKey(f.specs[i], key)) {
    i = fieldIndex(*f.table, key);
    if (i == specs.size()) {
      if (!validText(key)) return false;
      pending_.push_back({depth(), kUnknownKey, 0, std::string(key)});
      f.unknown = true;
      f.field = kUnknownKey;
      return true;
    }
  }
  f.next = static_cast<std::uint8_t>(i + 1);
  if ((f.seen & bit(i)) != 0) {
    // A key given twice is refused; the first value is the one read.
    const auto field = static_cast<std::uint8_t>(i);
    fieldFault(depth(), field, recordPlace(depth()) + ": \"" + std::string(specs[i].name) + "\" is given twice",
               kGivenTwice);
    f.field = kUnknownKey;
    return true;
  }
  f.field = static_cast<std::uint8_t>(i);
  f.seen |= bit(i);
  return true;
}

bool Packer::start(bool object) {
  if (++depth_ > kMostDepth) return stop("values are nested more than " + std::to_string(kMostDepth) + " deep", false);
  if (stack_.empty()) {
    if (object) {
      pushRecord(RecordKind::root, {}, -1);
    } else {
      looseFault("document: the file (an object) is needed");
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
      if (f.record == RecordKind::point) {
        const auto index = static_cast<std::int64_t>(f.count++);
        if (object) {
          points_.push_back(PointValue{});
          pushSkip();
        } else {
          pushNumbers({}, index);
        }
      } else if (object) {
        const auto index = static_cast<std::int64_t>(f.count++);
        pushRecord(f.record, {}, index);
      } else {
        listElementFault(f);
        pushSkip();
      }
      return true;
    case FrameKind::record:
      break;
  }
  if (f.field >= kUnknownKey) {
    pushSkip();
    return true;
  }
  const Spec& spec = f.table->specs[f.field];
  if (isWholeKind(spec.kind)) {
    beginCapture(object);
  } else if (object && (spec.kind == Kind::record || spec.kind == Kind::recordOrNull)) {
    pushRecord(spec.element, spec.name, -1);
  } else if (!object && (spec.kind == Kind::list || spec.kind == Kind::entries || spec.kind == Kind::points)) {
    pushList(spec);
  } else if (!object && isNumberList(spec.kind)) {
    pushNumbers(spec.name, -1);
  } else if (spec.kind == Kind::recordOrNull) {
    globalsForm_ = Globals::other;
    pushSkip();
  } else {
    fieldFault(depth(), f.field, fieldPlace(depth(), spec.name) + ": " + neededFor(spec));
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

void Packer::listElementFault(Frame& list) {
  const std::string place = placeOf(depth()) + "[" + std::to_string(list.count++) + "]";
  looseFault(place + ": " + std::string(tableOf(list.record).what) + " (an object) is needed");
}

void Packer::pushRecord(RecordKind kind, std::string_view key, std::int64_t index) {
  Frame f;
  f.kind = FrameKind::record;
  f.record = kind;
  f.table = &tableOf(kind);
  f.specs = f.table->specs.data();
  f.specCount = f.table->specs.size();
  f.order = nextOrder_++;
  f.key = key;
  f.index = index;
  switch (kind) {
    case RecordKind::header:
      header_ = {};
      countKnown_ = {};
      countLeftOut_ = {};
      directoryWhole_ = false;
      break;
    case RecordKind::figure:
      figure_ = {};
      text_ = {};
      texts_ = {};
      pointCount_ = 0;
      pointCountDerived_ = false;
      points_.clear();
      break;
    case RecordKind::piece:
      piece_ = {};
      extension_ = {};
      break;
    case RecordKind::globals:
      globals_ = {};
      globalsForm_ = Globals::object;
      parts_[kGlobals].begin = out_.position();
      break;
    case RecordKind::train:
      train_ = {};
      cars_ = -1;
      trainStarted_ = false;
      break;
    case RecordKind::car:
      car_ = {};
      break;
    default:
      break;
  }
  if (kind == RecordKind::entry) {
    for (std::size_t group = 0; group < f.targets.size(); ++group) f.targets[group] = targetOfGroup(f, group);
  } else {
    f.targets = targets_[static_cast<std::size_t>(kind)];
  }
  push(f);
}

void Packer::pushList(const Spec& spec) {
  const Frame& parent = top();
  if (parent.record == RecordKind::root) {
    const int list = listOfRootField(parent.field);
    if (list >= 0) parts_[kListParts[static_cast<std::size_t>(list)]].begin = out_.position();
  }
  if (spec.kind == Kind::entries) ++deferring_;
  if (spec.kind == Kind::points) points_.clear();
  Frame f;
  f.kind = FrameKind::list;
  f.record = spec.element;
  f.key = spec.name;
  push(f);
}

void Packer::pushNumbers(std::string_view key, std::int64_t index) {
  elements_.clear();
  Frame f;
  f.kind = FrameKind::numbers;
  f.key = key;
  f.index = index;
  push(f);
}

void Packer::beginCapture(bool object) {
  nlohmann::json fresh = object ? nlohmann::json::object() : nlohmann::json::array();
  if (top().kind != FrameKind::capture) {
    captured_ = std::move(fresh);
    capture_.assign(1, &captured_);
    Frame f;
    f.kind = FrameKind::capture;
    push(f);
    return;
  }
  nlohmann::json& into = *capture_.back();
  if (into.is_array()) {
    into.push_back(std::move(fresh));
    capture_.push_back(&into.back());
  } else {
    nlohmann::json& slot = into[captureKey_];
    slot = std::move(fresh);
    capture_.push_back(&slot);
  }
}

void Packer::addCaptured(nlohmann::json value) {
  nlohmann::json& into = *capture_.back();
  if (into.is_array()) {
    into.push_back(std::move(value));
  } else {
    into[captureKey_] = std::move(value);
  }
}

void Packer::closeCapture() {
  capture_.pop_back();
  if (!capture_.empty()) return;
  pop();
  const nlohmann::json value = std::move(captured_);
  other(value, ScalarKind::composite);
}

void Packer::closeNumbers() {
  const Frame numbers = top();
  pop();
  Frame& parent = top();
  if (parent.kind == FrameKind::list) {  // a point of a figure's list
    PointValue point;
    point.pair = numbers.count == 2;
    if (point.pair) point.xy = {elements_[0], elements_[1]};
    points_.push_back(std::move(point));
    return;
  }
  const std::size_t at = depth();
  const Spec& spec = parent.table->specs[parent.field];
  if (numbers.count != spec.size) {
    fieldFault(at, parent.field, fieldPlace(at, spec.name) + ": " + neededFor(spec));
    return;
  }
  std::array<std::int64_t, 16> values{};
  bool sound = true;
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Element& e = elements_[i];
    const std::string fault = wholeFault(spec.kind, 0, e.type, e.integer, e.unsignedInteger, e.shown, values[i]);
    if (!fault.empty()) {
      fieldFault(at, parent.field, fieldPlace(at, spec.name) + "[" + std::to_string(i) + "]: " + fault, i + 1);
      sound = false;
    }
  }
  if (!sound) return;
  spec.set(target(parent, spec), {values.data(), spec.size});
  parent.valid |= bit(parent.field);
  if (parent.record == RecordKind::root) {
    parts_[kTrailer].begin = out_.position();
    writeRecord(out_, trailer_, kTrailerFields);
    parts_[kTrailer].end = out_.position();
    parts_[kTrailer].written = true;
  }
}

void Packer::closeList() {
  const Frame list = top();
  pop();
  Frame& parent = top();
  const std::size_t at = depth();
  const Spec& spec = parent.table->specs[parent.field];
  parent.valid |= bit(parent.field);
  if (spec.kind == Kind::entries) {
    --deferring_;
    if (list.count != kDataTypes) {
      deferred_.clear();
      countKnown_ = {};
      parent.valid &= ~bit(parent.field);
      fieldFault(at, parent.field, fieldPlace(at, spec.name) + ": " + neededFor(spec));
    } else {
      directoryWhole_ = true;
      std::vector<Fault> deferred = std::move(deferred_);
      deferred_.clear();
      for (Fault& fault : deferred) addFault(std::move(fault));
    }
  } else if (parent.record == RecordKind::root) {
    const int index = listOfRootField(parent.field);
    if (index >= 0) {
      const auto k = static_cast<std::size_t>(index);
      listSeen_[k] = true;
      listLength_[k] = list.count;
      PartSpan& part = parts_[kListParts[k]];
      part.end = out_.position();
      part.written = true;
    }
  } else if (parent.record == RecordKind::train) {
    cars_ = list.count;
    const auto most = static_cast<std::size_t>(mostSlotsOf<Car>());
    if (list.count > most) {
      fieldFault(at, parent.field,
                 fieldPlace(at, spec.name) + ": " + std::to_string(list.count) + " cars do not fit one list (at most " +
                     std::to_string(most) + ", within 64 KB)");
    }
  }
}

void Packer::flushFaults(std::size_t at, const Frame& f, std::uint64_t allowed, std::uint64_t required,
                         std::uint64_t decided) {
  const Table& table = *f.table;
  std::size_t first = pending_.size();
  while (first > 0 && pending_[first - 1].depth == at) --first;
  if (first == pending_.size() && (f.seen & allowed) == f.seen && (allowed & required & ~f.seen) == 0) return;

  std::vector<std::string> unknown;
  for (std::size_t i = first; i < pending_.size(); ++i) {
    PendingFault& p = pending_[i];
    if (p.field == kUnknownKey) {
      unknown.push_back(std::move(p.text));
    } else if ((allowed & bit(p.field)) != 0) {
      addFault({f.order, p.order, std::move(p.text)});
    }
  }
  pending_.resize(first);
  const std::string place = recordPlace(at);
  for (std::size_t i = 0; i < table.specs.size(); ++i) {
    const std::uint64_t b = bit(i);
    if ((allowed & b) != 0) {
      if ((required & b) != 0 && (f.seen & b) == 0) {
        addFault({f.order, orderOf(static_cast<std::uint8_t>(i)), place + ": \"" + std::string(table.specs[i].name) + "\" is missing"});
      }
    } else if ((decided & b) != 0 && (f.seen & b) != 0) {
      unknown.emplace_back(table.specs[i].name);
    }
  }
  // As the JSON library lists an object's keys: sorted, each once.
  std::sort(unknown.begin(), unknown.end());
  unknown.erase(std::unique(unknown.begin(), unknown.end()), unknown.end());
  for (std::size_t i = 0; i < unknown.size(); ++i) {
    addFault({f.order, kUnknownOrder + i, place + ": \"" + unknown[i] + "\" is not a field of " + std::string(table.what)});
  }
}

void Packer::closeRecord() {
  const std::size_t at = depth();
  const Frame& f = top();
  const Table& table = *f.table;
  std::uint64_t allowed = table.all;
  std::uint64_t required = table.all;
  std::uint64_t decided = table.all;
  if (f.record == RecordKind::entry) {
    required &= ~bit(fieldIndex(table, "count"));  // left out, it is its list's length
  } else if (f.record == RecordKind::figure) {
    // The payload follows the kind; without a sound kind, nothing is said
    // of the payload's fields.
    allowed = groupMask(table, kFigureBase);
    decided = allowed;
    if ((f.valid & bit(0)) != 0) {
      decided = table.all;
      if (figure_.kind == kText) {
        allowed |= groupMask(table, kTextPayload);
      } else if (figure_.kind == kTwoTexts) {
        allowed |= groupMask(table, kTwoTextPayload);
      } else if (hasPointList(figure_)) {
        const std::size_t count = fieldIndex(table, "pointCount");
        const std::size_t points = count + 1;
        allowed |= bit(count);
        if ((f.seen & bit(count)) == 0 && (f.seen & bit(points)) != 0) {
          // A point count left out is the length of the list.
          required &= ~bit(count);
          allowed |= bit(points);
          if ((f.valid & bit(points)) != 0) {
            pointCount_ = static_cast<std::int16_t>(std::min<std::size_t>(points_.size(), 32767));
            pointCountDerived_ = true;
          }
        } else if ((f.valid & bit(count)) == 0) {
          decided &= ~bit(points);
        } else if (pointCount_ >= 1) {
          allowed |= bit(points);
        }
      }
    }
  } else if (f.record == RecordKind::piece) {
    allowed = groupMask(table, kPieceBase);
    decided = allowed;
    if ((f.valid & bit(0)) != 0) {
      decided = table.all;
      if (piece_.kind == 1) allowed |= groupMask(table, kPieceExtension);
    }
  } else if (f.record == RecordKind::train) {
    // A train's stored values come with its cars.
    allowed = bit(kTrainCars);
    decided = allowed;
    if ((f.valid & bit(kTrainCars)) != 0) {
      decided = table.all;
      if (cars_ > 0) allowed = table.all;
    }
  }
  flushFaults(at, f, allowed, required, decided);

  switch (f.record) {
    case RecordKind::root:
      closeRoot(f);
      break;
    case RecordKind::header: {
      const std::size_t magic = fieldIndex(table, "magic");
      if ((f.valid & bit(magic)) != 0 && !header_.hasMagic()) {
        addFault({f.order, orderOf(static_cast<std::uint8_t>(fieldIndex(table, "reserved32")), 0xFFFFFFFF),
                  fieldPlace(at, "magic") + ": the magic is \"KRLV\\u0000\""});
      }
      break;
    }
    case RecordKind::entry:
      if (f.index >= 0 && f.index < kDataTypes) {
        const std::uint64_t count = bit(fieldIndex(table, "count"));
        const auto type = static_cast<std::size_t>(f.index);
        countKnown_[type] = (f.valid & count) != 0;
        countLeftOut_[type] = (f.seen & count) == 0;
      }
      break;
    case RecordKind::figure:
      writeFigure(at, f);
      break;
    case RecordKind::piece:
      // The extension is written where the piece's kind has one.
      piece_.extension = &extension_;
      writeRecord(out_, piece_, kPieceFields);
      piece_.extension = nullptr;
      break;
    case RecordKind::globals:
      writeRecord(out_, globals_, kGlobalsFields);
      parts_[kGlobals].end = out_.position();
      parts_[kGlobals].written = true;
      break;
    case RecordKind::train:
      writeTrain(f);
      break;
    case RecordKind::car:
      if (!trainStarted_) {
        // The train's count and values go before its first car; they are
        // filled in when the train closes.
        trainAt_ = out_.position();
        out_.writeZeros(storedSize(StoredTrain{1, {}}, kTrainFields));
        trainStarted_ = true;
      }
      writeRecord(out_, car_, kCarFields);
      break;
    case RecordKind::point:
      break;
  }
  pop();
}

void Packer::checkPoints(std::size_t at, const Frame& f) {
  const std::size_t count = fieldIndex(*f.table, "pointCount");
  const std::size_t points = count + 1;
  if ((f.valid & bit(points)) == 0) return;
  const auto field = static_cast<std::uint8_t>(points);
  const std::string place = fieldPlace(at, "points");
  const auto most = static_cast<std::size_t>(mostSlotsOf<Point>());
  if (points_.size() > most) {
    addFault({f.order, orderOf(field), place + ": " + std::to_string(points_.size()) +
                                           " points do not fit one list (at most " + std::to_string(most) +
                                           ", within 64 KB)"});
  }
  if (!pointCountDerived_ && points_.size() != static_cast<std::size_t>(pointCount_)) {
    addFault({f.order, orderOf(field), fieldPlace(at, "pointCount") + ": " + std::to_string(pointCount_) +
                                           " does not match the " + std::to_string(points_.size()) + " points listed"});
  }
  checkPointValues(at, f);
}

void Packer::checkPointValues(std::size_t at, const Frame& f) {
  const auto field = static_cast<std::uint8_t>(fieldIndex(*f.table, "points"));
  const std::string place = fieldPlace(at, "points");
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const PointValue& p = points_[i];
    const std::string at_i = place + "[" + std::to_string(i) + "]";
    if (!p.pair) {
      addFault({f.order, orderOf(field, 1 + 3 * i), at_i + ": an [x, y] point is needed"});
      continue;
    }
    for (std::size_t j = 0; j < 2; ++j) {
      const Element& e = p.xy[j];
      std::int64_t n = 0;
      const std::string fault = wholeFault(Kind::point, 0, e.type, e.integer, e.unsignedInteger, e.shown, n);
      if (!fault.empty()) {
        std::string text = at_i;
        text += "[" + std::to_string(j) + "]: ";
        text += fault;
        addFault({f.order, orderOf(field, 2 + 3 * i + j), std::move(text)});
      }
    }
  }
}

void Packer::writeFigure(std::size_t at, const Frame& f) {
  // A point list's count is written with the figure; its points follow.
  figure_.storedPointCount = pointCount_;
  writeRecord(out_, figure_, kFigureFields);
  if (figure_.kind == kText) {
    writeRecord(out_, text_, kStringPayloadFields);
  } else if (figure_.kind == kTwoTexts) {
    writeRecord(out_, texts_, kTwoStringPayloadFields);
  } else if (hasPointList(figure_)) {
    if (pointCount_ < 1) return;
    checkPoints(at, f);
    for (const PointValue& p : points_) {
      for (const Element& e : p.xy) {
        std::int64_t n = 0;
        wholeOf(e.type, e.integer, e.unsignedInteger, n);
        out_.write(static_cast<std::int16_t>(n));
      }
    }
  }
}

void Packer::writeTrain(const Frame& f) {
  if (trainStarted_) {
    train_.carCount = static_cast<std::int16_t>(cars_);
    std::array<std::byte, 16> stored{};
    std::byte* end = stored.data();
    encodeParts(end, train_, kTrainFields);
    out_.finish();  // so that the train's first bytes are in the image, to be filled in
    sink_.overwrite(trainAt_, {stored.data(), end});
  } else {
    out_.write(std::int16_t{0});
  }
  // The one empty train a load starts with, as a train count of 0 needs it.
  if (f.index == 0) {
    firstTrainBare_ = f.seen == bit(kTrainCars) && !f.unknown && (f.valid & bit(kTrainCars)) != 0 && cars_ == 0;
  }
}

void Packer::closeRoot(const Frame& f) {
  constexpr std::array<std::string_view, 4> kNames = {"firstFigures", "pieces", "secondFigures", "trains"};
  constexpr std::array<std::string_view, 4> kWhat = {"figures", "pieces", "figures", "trains"};
  const std::array<std::size_t, 4> most = {
      static_cast<std::size_t>(mostSlotsOf<Figure>()), static_cast<std::size_t>(mostSlotsOf<Piece>()),
      static_cast<std::size_t>(mostSlotsOf<Figure>()), static_cast<std::size_t>(mostSlotsOf<Train>())};
  for (std::size_t k = 0; k < 4; ++k) {
    if (listSeen_[k] && listLength_[k] > most[k]) {
      addFault({f.order, kLateOrder + k,
                std::string(kNames[k]) + ": " + std::to_string(listLength_[k]) + " " + std::string(kWhat[k]) +
                    " do not fit one list (at most " + std::to_string(most[k]) + ", within 64 KB)"});
    }
  }
  if (!directoryWhole_) return;
  for (std::size_t t = 0; t < 4; ++t) {
    if (countLeftOut_[t] && listSeen_[t] && listLength_[t] <= most[t]) {
      // A count left out is its list's length. An empty list is what a
      // negative count leaves, where 0 would say otherwise: a piece count of
      // 0 stores no globals block, a train count of 0 one empty train.
      std::int16_t count = static_cast<std::int16_t>(listLength_[t]);
      if (count == 0 && ((t == 1 && globalsForm_ == Globals::object) || t == 3)) count = -1;
      header_.directory[t].count = count;
      countKnown_[t] = true;
    }
    if (!countKnown_[t] || !listSeen_[t]) continue;
    const std::int16_t count = header_.count(static_cast<int>(t));
    const std::size_t length = listLength_[t];
    if (t == 3 && count == 0) {
      if (length != 1 || !firstTrainBare_) {
        addFault({f.order, kLateOrder + 4 + t,
                  "trains: a train count of 0 leaves the one empty train a load starts with: [{\"cars\": []}]"});
      }
      continue;
    }
    const bool agrees = count > 0 ? length == static_cast<std::size_t>(count) : length == 0;
    if (!agrees) {
      addFault({f.order, kLateOrder + 4 + t,
                "header.directory[" + std::to_string(t) + "].count: " + std::to_string(count) + " does not match the " +
                    std::to_string(length) + " " + std::string(kWhat[t]) + " listed"});
    }
  }
  if (countKnown_[1] && globalsForm_ != Globals::absent) {
    const std::int16_t pieces = header_.count(1);
    if (pieces != 0 && globalsForm_ == Globals::null) {
      addFault({f.order, kLateOrder + 8, "globals: the block is stored with a piece count that is not 0"});
    } else if (pieces == 0 && globalsForm_ != Globals::null) {
      addFault({f.order, kLateOrder + 8, "globals: null is needed: no pieces, no block"});
    } else if (globalsForm_ == Globals::other) {
      addFault({f.order, kLateOrder + 8, "globals: the globals block (an object) is needed"});
    }
  }
}

void Packer::assemble(JsonImage& image) {
  out_.finish();
  // A train count of 0 stores no trains: the one empty train listed is the
  // one a load starts with.
  const bool noTrains = header_.count(3) == 0;
  bool inOrder = true;
  std::size_t at = kHeaderSize;
  for (std::size_t p = 0; p < kParts; ++p) {
    const PartSpan& part = parts_[p];
    if (!part.written || (p == kTrains && noTrains)) continue;
    if (part.begin != at) inOrder = false;
    at = part.end;
  }
  if (at != sink_.size()) inOrder = false;
  std::array<std::byte, kHeaderSize> stored{};
  encodeFixed(stored.data(), header_, kHeaderFields);
  if (inOrder) {
    sink_.overwrite(0, stored);
    image.bytes = std::move(sink_);
    return;
  }
  // The parts came in another order: put them in the file's.
  ImageBytes ordered;
  ordered.append(stored);
  for (std::size_t p = 0; p < kParts; ++p) {
    const PartSpan& part = parts_[p];
    if (!part.written || (p == kTrains && noTrains)) continue;
    ordered.append({sink_.data() + part.begin, part.end - part.begin});
  }
  image.bytes = std::move(ordered);
}

JsonImage Packer::finish() {
  JsonImage image;
  if (faultCount_ > 0) {
    image.faultCount = faultCount_;
    for (Fault& fault : kept_) image.faults.push_back(std::move(fault.text));
    image.error = image.faults.front();
    return image;
  }
  assemble(image);
  return image;
}

}  // namespace

JsonImage rrImageFromJson(const JsonSource& source) {
  InputStream in(source);
  Packer packer(in);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse(in, packer);
  if (result.IsError() || !in.atEnd()) {
    JsonImage image;
    if (result.Code() == rapidjson::kParseErrorTermination && !packer.stopped().empty()) {
      image.error = packer.stopped();
    } else {
      const rapidjson::ParseErrorCode code =
          result.IsError() ? result.Code() : rapidjson::kParseErrorDocumentRootNotSingular;
      const std::size_t at = result.IsError() ? result.Offset() : in.Tell();
      image.error = "not valid JSON: at byte " + std::to_string(at) + ": " + rapidjson::GetParseError_En(code);
    }
    image.faults.push_back(image.error);
    image.faultCount = 1;
    return image;
  }
  return packer.finish();
}

std::string faultSummary(const JsonImage& image) {
  if (image.faultCount < 2) return {};
  std::string line = std::to_string(image.faultCount) + " faults found";
  if (image.faultCount > image.faults.size()) line += "; the first " + std::to_string(image.faults.size()) + " are shown";
  return line;
}

JsonImage rrImageFromJson(std::string_view document) {
  std::size_t at = 0;
  const JsonSource source = [&document, &at](std::span<char> buffer) {
    const std::size_t n = std::min(buffer.size(), document.size() - at);
    if (n > 0) std::memcpy(buffer.data(), document.data() + at, n);
    at += n;
    return n;
  };
  return rrImageFromJson(source);
}
