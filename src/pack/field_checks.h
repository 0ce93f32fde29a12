// The records of rrdump's JSON document as rrpack checks them: for each, a
// table of its fields made from its record's description (rrfile/fields.h),
// with the fields the document adds of its own (the top-level lists, the
// directory's data types and sections, a figure's points, a train's cars),
// and the check of a value against a field's encoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pack/json_input.h"

// The records of the document.
enum class DocRecord : std::uint8_t { root, header, entry, figure, piece, globals, train, car, point };
inline constexpr std::size_t kDocRecords = 9;

// How a field's value is read and checked.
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
  entries,  // the directory: a list of its entries
  points,   // a figure's points
};

// The fields a reader of the document finds by what they are rather than
// by name.
enum class DocField : std::uint8_t {
  none,
  file,
  header,
  firstFigures,
  pieces,
  globals,
  secondFigures,
  trains,
  trailer,
  directory,
  dataType,
  entryCount,
  sectionAt,
  offsetMatches,
  magic,
  figureKind,
  pointCount,
  points,
  pieceKind,
  cars,
};
inline constexpr std::size_t kDocFields = 20;

// The part of its record a field is in: always there, or in one variant.
enum class Variant : std::uint8_t {
  always,
  textPayload,     // a figure of kind 4
  twoTextPayload,  // a figure of kind 7
  pointPayload,    // a figure of a point-list kind
  pieceExtension,  // a piece of kind 1
  trainValues,     // a train with cars
};
inline constexpr std::size_t kVariants = 6;

inline constexpr std::uint8_t kNoField = 0xFF;

// One field as the reader knows it: its name and how its value is checked
// and kept.
struct Spec {
  std::string_view name;
  std::array<char, 24> key{};  // the name again, beside what is read with it
  Kind kind = Kind::word;
  DocField role = DocField::none;
  Variant variant = Variant::always;
  std::uint8_t holder = 0;  // which of the record's values holds it
  std::uint8_t size = 0;    // numbers of a list kind, bytes of a byte string
  std::uint16_t flag = 0;   // the bit of a flag
  std::uint8_t text = 0;    // which string a counted string is kept in
  bool plain = false;       // a number kept as it is, when from least to most, in
  std::int64_t least = 0;   // the 16 bits at offset in its holder
  std::int64_t most = 0;
  std::size_t offset = 0;
  DocRecord element = DocRecord::root;  // of a record or list kind
  // A list of words that the last version's dump gave one key each
  // ("wordsB" as "wordsB[0]" to "wordsB[2]"): the fields of those keys, which
  // keep its values. For such a key, the list's field.
  std::uint8_t elementCount = 0;
  std::array<std::uint8_t, 4> elements{};
  std::uint8_t listField = kNoField;
  void (*set)(void* holder, const std::int64_t* values) = nullptr;
  void (*setText)(void* holder, std::string& bytes) = nullptr;
};

struct Table {
  std::vector<Spec> specs;
  std::string_view what;  // the record, in a fault
  std::uint64_t all = 0;  // a bit for each field
  std::array<std::uint64_t, kVariants> variants{};  // the fields of each
  std::array<std::uint8_t, kDocFields> fieldOf{};    // kNoField where the record has none
  std::uint64_t lists = 0;  // the lists also given by element

  std::uint8_t field(DocField role) const { return fieldOf[static_cast<std::size_t>(role)]; }
  // The field of a name, or specs.size().
  std::size_t indexOf(std::string_view name) const;
};

const Table& tableOf(DocRecord record);

constexpr std::uint64_t bit(std::size_t field) { return std::uint64_t{1} << field; }

// True when a field's value is a whole number, a list of them, a string.
bool isWholeKind(Kind kind);
bool isNumberList(Kind kind);
bool isByteText(Kind kind);

// A scalar value met where a field is read, as far as a check needs it.
struct Scalar {
  enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, real, string, composite };
  Type type = Type::null;
  bool truth = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double real = 0;
  std::string_view text;  // of a string: what is kept of it; of a composite: how it is shown
  std::size_t size = 0;   // of a string: its bytes in all
};

// How a fault shows the value.
std::string shownOf(const Scalar& value);

// What is needed where a value is not of the field's form, as in "a list of
// 3 words is needed"; empty for a whole number.
std::string neededFor(const Spec& spec);

// Checks a value for a field of a whole-number kind (or an element of a
// list kind); the fault's text, or empty, with the number in n.
std::string wholeFault(Kind kind, std::uint16_t flag, const Scalar& value, std::int64_t& n);

// Checks a string for a field of a byte text kind and gives its bytes; the
// fault's text, or empty. Text that is not UTF-8 is told apart (utf8 false,
// no fault), since it is not JSON.
std::string byteTextFault(const Spec& spec, const JsonText& text, std::string& bytes, bool& utf8);
