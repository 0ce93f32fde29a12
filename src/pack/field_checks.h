// The records of rrdump's JSON document as rrpack checks them: for each, a
// table of its fields, made of its record's members as the description
// gives them (jsonFormOf, rrfile/fields.h: each with its JsonForm, the shape,
// range and fault texts of its value, its variant part and its setter) and
// of the fields the document adds of its own (the top-level lists, the
// directory and its entries' data types and sections, a figure's points, a
// train's cars); and the check of a value against a field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/json_input.h"
#include "rrfile/fields.h"
#include "rrfile/json_form.h"

// The records of the document.
enum class DocRecord : std::uint8_t { root, header, entry, figure, piece, globals, train, car, point };
inline constexpr std::size_t kDocRecords = 9;

// What a field is: a member of its record's description, checked by its
// form, or one of the document's own.
enum class Kind : std::uint8_t {
  member,
  text,          // any string: the file's name
  dataType,      // a directory entry's data type
  position,      // a directory entry's sectionAt
  truth,         // a directory entry's offsetMatches
  record,        // an object of another record
  recordOrNull,  // the globals block, or null
  list,          // a list of records
  entries,       // the directory: a list of its entries
  points,        // a figure's points, read one at a time
};

// The fields a reader of the document finds by what they are rather than
// by their place in a table.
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
  pointCount,
  points,
  cars,
};
inline constexpr std::size_t kDocFields = 18;

inline constexpr std::uint8_t kNoField = 0xFF;
// No list of numbers that a field holds has more.
inline constexpr std::size_t kMostListed = 16;
// A record has at most this many fields, and parts of its description.
inline constexpr std::size_t kMostFields = 64;
inline constexpr std::size_t kMostParts = 4;
// A record has at most this many strings of bytes.
inline constexpr std::size_t kMostTexts = 4;

// One field as the reader knows it: its name and how its value is checked
// and kept.
struct Spec {
  std::string_view name;
  std::array<char, 24> key{};  // the name again, beside what is read with it
  Kind kind = Kind::member;
  const JsonForm* form = nullptr;  // of a member
  DocField role = DocField::none;
  std::uint8_t part = 0;    // 0: always there; k: in part k of the record's description
  std::uint8_t holder = 0;  // which of the record's values keeps it: 0, or its own part's
  std::uint8_t text = 0;    // which of its record's strings of bytes it is
  bool plain = false;       // a number kept as it is, when from least to most (its
  std::int64_t least = 0;   // form's range), in the 16 bits at offset in its holder
  std::int64_t most = 0;
  std::size_t offset = 0;
  DocRecord element = DocRecord::root;  // of a record or list kind
  // A list of words that the last version's dump gave one key each, as the
  // text form still shows them ("wordsB" as "wordsB[0]" to "wordsB[2]"):
  // the fields of those keys, in order. For such a key, its list's field.
  std::uint8_t elementCount = 0;
  std::array<std::uint8_t, kMostListed> elements{};
  std::uint8_t listField = kNoField;
  void (*set)(void* holder, std::span<const std::int64_t> numbers) = nullptr;
  void (*setBytes)(void* holder, std::string& bytes) = nullptr;

  JsonShape shape() const { return form != nullptr ? form->shape : JsonShape::none; }
};

// The record of its own that a variant part of a description keeps its
// values in (a figure's text, a piece's extension), where it has one.
struct PartRecord {
  std::shared_ptr<void> (*make)() = nullptr;  // a new one, zeroed; none where the part has none
  void (*reset)(void* object) = nullptr;      // zeroes it again
  // Makes the record's pointer to its part hold object (or none), as
  // writeRecord needs it to write the part.
  void (*attach)(void* record, void* object) = nullptr;
};

struct Table {
  std::vector<Spec> specs;
  std::string_view what;  // the record, in a fault
  std::uint64_t all = 0;  // a bit for each field
  // The variant parts of the record's description: part k (from 1) is
  // parts[k - 1], there when the value of its selector, the field
  // selectors[k - 1], is one it selects; the fields of each part (those of
  // part 0 are always there).
  std::vector<JsonPart> parts;
  std::array<std::uint8_t, kMostParts> selectors{};
  std::array<std::uint64_t, kMostParts + 1> partFields{};
  std::array<PartRecord, kMostParts + 1> partRecords{};
  bool ownsParts = false;  // a part has a record of its own
  std::array<std::uint8_t, kDocFields> fieldOf{};  // kNoField where the record has none
  std::uint64_t byElement = 0;                     // the lists also given one key a word

  std::uint8_t field(DocField role) const { return fieldOf[static_cast<std::size_t>(role)]; }
  // The field of a name, or specs.size().
  std::size_t indexOf(std::string_view name) const;
};

const Table& tableOf(DocRecord record);

// The most records (or points) of a kind one list can hold: what one array
// of the registry holds.
std::uint64_t mostInOneList(DocRecord record);

constexpr std::uint64_t bit(std::size_t field) { return std::uint64_t{1} << field; }

// A value met where a field is read, as far as a check needs it.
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

// True when the field's value is a whole number (a directory entry's data
// type and section are any), a list of them, a string of bytes.
bool isWhole(const Spec& spec);
bool isNumberList(const Spec& spec);
bool isByteText(const Spec& spec);
// The form a whole number of the field has, or none for any.
const JsonForm* wholeForm(const Spec& spec);

// How a fault shows the value.
std::string shownOf(const Scalar& value);

// What is needed where a value is not of the field's form, as in "a list of
// 3 words is needed"; empty for a whole number.
std::string neededFor(const Spec& spec);

// Checks a value where a whole number of form is needed (none: any whole
// number); the fault's text, or empty, with the number in n.
std::string wholeFault(const JsonForm* form, const Scalar& value, std::int64_t& n);

// Checks a string for a member of a byte string or counted string form and
// gives its bytes; the fault's text, or empty. Text that is not UTF-8 is
// told apart (utf8 false, no fault): it is not JSON.
std::string byteTextFault(const Spec& spec, const JsonText& text, std::string& bytes, bool& utf8);
