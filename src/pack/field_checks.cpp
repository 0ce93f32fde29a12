/*
 * Builds a table of fields for each kind of record in the JSON document, and checks values against
 * those fields. makeTable joins the members that jsonFormOf derives from a record's description
 * with the fields the document adds, and only then works out bit masks, roles and part selectors,
 * since these depend on the final places of the fields. tableOf hands out the tables, all built on
 * its first call. wholeFault and byteTextFault check a value met in the document, convert it for
 * storing and return the text of a fault.
 */
#include "pack/field_checks.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "pack/fault_text.h"
#include "pack/utf8.h"
#include "registry/registry.h"
#include "rrfile/container.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/quoting.h"
#include "rrfile/trains.h"

namespace {

template <typename P>
inline constexpr bool kIsInterleaved = false;
template <typename... F>
inline constexpr bool kIsInterleaved<Interleaved<F...>> = true;

// The names of the lists of a description's interleaved parts: the lists
// the last version's dump gave one key a word, as the text form still does.
template <typename Fields>
std::vector<std::string_view> interleavedLists(const Fields& fields) {
  std::vector<std::string_view> names;
  forEachField(fields, [&names](const auto& part) {
    if constexpr (kIsInterleaved<std::remove_cvref_t<decltype(part)>>) {
      part.eachWay([&names](const auto& list, std::size_t) { names.push_back(list.name); });
    }
  });
  return names;
}

template <typename T>
inline constexpr bool kIsSwitch = false;
template <typename Selector, typename... C>
inline constexpr bool kIsSwitch<Switch<Selector, C...>> = true;
// Tells an Owned part from the others at compile time, and wraps its record type P in functions on
// void pointers, so that a Table can hold them without knowing P. attach passes on a raw pointer
// and no share in the ownership that make gives, so the object has to be kept alive elsewhere.
template <typename T>
struct OwnedOf {
  static constexpr bool kOwned = false;
};
template <typename P, typename Access, typename Fields>
struct OwnedOf<Owned<P, Access, Fields>> {
  static constexpr bool kOwned = true;
  using Record = P;
  static std::shared_ptr<void> make() { return std::make_shared<P>(); }
  static void reset(void* object) { *static_cast<P*>(object) = P{}; }
  template <typename R>
  static void attach(void* record, void* object) {
    Access::of(*static_cast<R*>(record)) = static_cast<P*>(object);
  }
};

// Notes the record each variant part of a description owns, numbering the
// parts as jsonFormOf does: each case of a switch in turn, and the switches
// within it after it.
template <typename R, typename Fields>
void noteOwned(const Fields& fields, Table& table, std::size_t part, std::size_t& parts);

template <typename R, typename Part>
void noteOwnedPart(const Part& p, Table& table, std::size_t part, std::size_t& parts) {
  if constexpr (kIsSwitch<Part>) {
    // The comma fold runs the cases from left to right, and parts is shared by the whole walk. If
    // the first case holds a switch of two cases, it is part 1, the inner cases are 2 and 3, and
    // the second outer case is 4.
    std::apply([&](const auto&... c) { ((noteOwned<R>(c.parts, table, ++parts, parts)), ...); }, p.cases);
  } else if constexpr (OwnedOf<Part>::kOwned) {
    using Owner = OwnedOf<Part>;
    // Part 0 is the record itself, and partRecords ends at kMostParts, so the number is checked
    // before it serves as an index.
    if (part == 0 || part > kMostParts) throw std::logic_error("an owned record outside a variant part");
    table.partRecords[part] = {&Owner::make, &Owner::reset, &Owner::template attach<R>};
    // The fields inside are members of the owned record, not of R, but they stay in the same part.
    noteOwned<typename Owner::Record>(p.fields, table, part, parts);
  }
}

template <typename R, typename Fields>
void noteOwned(const Fields& fields, Table& table, std::size_t part, std::size_t& parts) {
  forEachField(fields, [&](const auto& p) { noteOwnedPart<R>(p, table, part, parts); });
}

// The members of a record's JSON form; those of its variant parts keep their
// values in the part's own record where the description owns one.
template <typename Record, typename Fields>
void appendMembers(Table& table, const Fields& fields, std::uint8_t& texts) {
  const JsonRecordForm form = jsonFormOf<Record>(fields);
  const auto firstPart = static_cast<std::uint8_t>(table.parts.size());
  // noteOwned numbers parts from 1 at each call, so a second description with variant parts would
  // overwrite the partRecords of the first.
  if (firstPart != 0 && !form.parts.empty())
    throw std::logic_error("a record of the document with two variant descriptions");
  std::size_t parts = 0;
  noteOwned<Record>(fields, table, 0, parts);
  table.parts.insert(table.parts.end(), form.parts.begin(), form.parts.end());
  for (const JsonMember& member : form.members) {
    Spec spec;
    spec.name = member.name;
    spec.form = member.form;
    spec.kind = member.form->shape == JsonShape::points ? Kind::points : Kind::member;
    spec.part = member.part == 0 ? 0 : static_cast<std::uint8_t>(firstPart + member.part);
    // A payload member is stored in its part's own record, any other in the record itself, even
    // when it belongs to a variant part.
    spec.holder = member.payload ? spec.part : 0;
    if (member.form->shape == JsonShape::countedString || member.form->shape == JsonShape::byteString) {
      // The counter belongs to the caller, so strings are numbered across the whole table;
      // makeTable checks the total against kMostTexts.
      spec.text = texts++;
    }
    // A negative offset marks a member that has no plain place in its holder; it keeps plain false
    // and relies on its setters.
    if (member.offset >= 0) {
      spec.plain = true;
      spec.least = member.form->least;
      spec.most = member.form->most;
      spec.offset = static_cast<std::size_t>(member.offset);
    }
    spec.set = member.set;
    spec.setBytes = member.setBytes;
    table.specs.push_back(spec);
  }
}

Spec documentField(std::string_view name, Kind kind, DocField role, DocRecord element = DocRecord::root) {
  Spec spec;
  spec.name = name;
  spec.kind = kind;
  spec.role = role;
  spec.element = element;
  return spec;
}

// After each list named in lists, a field for each of its words as the
// last version's dump keyed it: "wordsB[0]".
void addWordKeys(Table& table, const std::vector<std::string_view>& lists) {
  // Spec::name only views these strings. A deque leaves its elements where they are when it grows
  // at the end, so the views stay valid; a vector would move them.
  static std::deque<std::string> names;  // the keys' names, for as long as the tables
  std::vector<Spec> with;
  for (const Spec& spec : table.specs) {
    with.push_back(spec);
    if (std::find(lists.begin(), lists.end(), spec.name) == lists.end()) continue;
    // The index counts the fields of the new list, where earlier word keys have already shifted
    // later fields. A list of three words at 5 gets its words at 6, 7 and 8, and the next field
    // lands at 9.
    const auto listAt = static_cast<std::uint8_t>(with.size() - 1);
    for (std::size_t i = 0; i < spec.form->count && i < kMostListed; ++i) {
      names.push_back(std::string(spec.name) + "[" + std::to_string(i) + "]");
      // The word starts as a copy of the untouched list field, so it shares its part, holder and
      // form while its elementCount stays 0. It loses plain and set, since one word cannot be
      // stored as the whole list; listField leads back to the list.
      Spec word = spec;
      word.name = names.back();
      word.plain = false;
      word.listField = listAt;
      word.set = nullptr;
      with.push_back(word);
      // with is indexed afresh here because push_back may have moved its elements.
      with[listAt].elements[with[listAt].elementCount++] = static_cast<std::uint8_t>(with.size() - 1);
    }
  }
  table.specs = std::move(with);
}

// Works in two steps: the switch appends the fields in their final order, then everything that
// refers to a field by index is derived. A field appended after the switch would be left out of
// the masks. Throws std::logic_error when a description does not fit the limits of Table.
Table makeTable(DocRecord record) {
  Table table;
  std::uint8_t texts = 0;
  auto& specs = table.specs;
  switch (record) {
    case DocRecord::root:
      table.what = "the file";
      specs.push_back(documentField("file", Kind::text, DocField::file));
      specs.push_back(documentField("header", Kind::record, DocField::header, DocRecord::header));
      // Each data type's list under its key (the globals block after the pieces).
      specs.push_back(documentField(kSectionKeys[0], Kind::list, DocField::firstFigures, DocRecord::figure));
      specs.push_back(documentField(kSectionKeys[1], Kind::list, DocField::pieces, DocRecord::piece));
      specs.push_back(documentField("globals", Kind::recordOrNull, DocField::globals, DocRecord::globals));
      specs.push_back(documentField(kSectionKeys[2], Kind::list, DocField::secondFigures, DocRecord::figure));
      specs.push_back(documentField(kSectionKeys[3], Kind::list, DocField::trains, DocRecord::train));
      // The trailer is the list of its words.
      appendMembers<TrailerBlock>(table, kTrailerFields, texts);
      // appendMembers has just put the trailer's member last, so back() is that field; it keeps
      // its form and setters and changes only name and role.
      specs.back().name = "trailer";
      specs.back().role = DocField::trailer;
      break;
    case DocRecord::header:
      table.what = "the header";
      appendMembers<FileHeader>(table, kHeaderFields, texts);
      specs.push_back(documentField("directory", Kind::entries, DocField::directory, DocRecord::entry));
      break;
    case DocRecord::entry:
      table.what = "a directory entry";
      specs.push_back(documentField("dataType", Kind::dataType, DocField::dataType));
      appendMembers<DirectoryEntry>(table, kDirectoryEntryFields, texts);
      specs.push_back(documentField("sectionAt", Kind::position, DocField::sectionAt));
      specs.push_back(documentField("offsetMatches", Kind::truth, DocField::offsetMatches));
      break;
    case DocRecord::figure:
      table.what = "a figure";
      appendMembers<Figure>(table, kFigureFields, texts);
      break;
    case DocRecord::piece:
      table.what = "a piece";
      appendMembers<Piece>(table, kPieceFields, texts);
      addWordKeys(table, interleavedLists(kPieceFields));
      break;
    case DocRecord::globals:
      table.what = "the globals block";
      appendMembers<GlobalsBlock>(table, kGlobalsFields, texts);
      break;
    case DocRecord::train:
      table.what = "a train";
      appendMembers<StoredTrain>(table, kTrainFields, texts);
      // Its car count is the length of its list of cars.
      specs.push_back(documentField("cars", Kind::list, DocField::cars, DocRecord::car));
      break;
    case DocRecord::car:
      table.what = "a car";
      appendMembers<Car>(table, kCarFields, texts);
      break;
    // A point has no named fields; its empty table keeps the array in tableOf complete.
    case DocRecord::point:
      break;
  }
  // This comes before the masks below, because bit(i) is defined only for i under 64.
  if (specs.size() > kMostFields || table.parts.size() > kMostParts || texts > kMostTexts) {
    throw std::logic_error("a record of the document has more fields than its table holds");
  }
  // The fields the reader asks for by what they are, named by their
  // records' descriptions.
  const auto named = [&](std::string_view name, DocField role) {
    const std::size_t i = table.indexOf(name);
    if (i < specs.size()) specs[i].role = role;
  };
  if (record == DocRecord::header) named("magic", DocField::magic);
  if (record == DocRecord::entry) named("count", DocField::entryCount);
  if (record == DocRecord::figure) named("pointCount", DocField::pointCount);

  // Zero would be read as the first field, so absent roles need a value that is no index.
  table.fieldOf.fill(kNoField);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    Spec& spec = specs[i];
    // Copies at most 24 bytes; shorter names are followed by zeros, so "wordsB[0]" takes 9 bytes
    // and leaves 15 zero. A longer name is cut, and then an equal key does not prove an equal
    // name.
    std::copy_n(spec.name.data(), std::min(spec.name.size(), spec.key.size()), spec.key.data());
    if (spec.kind == Kind::points) spec.role = DocField::points;
    if (spec.kind == Kind::points) spec.element = DocRecord::point;
    table.partFields[spec.part] |= bit(i);
    if (spec.role != DocField::none) table.fieldOf[static_cast<std::size_t>(spec.role)] = static_cast<std::uint8_t>(i);
    if (spec.elementCount > 0) table.byElement |= bit(i);
  }
  for (const PartRecord& own : table.partRecords) table.ownsParts = table.ownsParts || own.make != nullptr;
  for (std::size_t k = 0; k < table.parts.size(); ++k) {
    // A selector is a 16-bit number of the record, which the reader keeps
    // as it is, or a list of the document, whose length it is.
    const std::size_t selector = table.indexOf(table.parts[k].selector);
    const bool known = selector < specs.size() && (specs[selector].plain || specs[selector].role == DocField::cars);
    if (!known) throw std::logic_error("a variant part chosen by what the reader does not keep");
    table.selectors[k] = static_cast<std::uint8_t>(selector);
  }
  // Shifting by 64 is undefined, so a full table is a case of its own. With 3 fields, bit(3) - 1
  // is 7, the lowest three bits.
  table.all = specs.size() == 64 ? ~std::uint64_t{0} : bit(specs.size()) - 1;
  return table;
}

}  // namespace

// Compare the result with specs.size() before using it as an index, as that is what an unknown
// name gives.
std::size_t Table::indexOf(std::string_view name) const {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].name == name) return i;
  }
  return specs.size();
}

const Table& tableOf(DocRecord record) {
  // The entries must stand in the order of DocRecord, whose value is the index. A std::logic_error
  // from makeTable comes out of the first call, and the next call would try the building again.
  static const std::array<Table, kDocRecords> tables = {
      makeTable(DocRecord::root),   makeTable(DocRecord::header), makeTable(DocRecord::entry),
      makeTable(DocRecord::figure), makeTable(DocRecord::piece),  makeTable(DocRecord::globals),
      makeTable(DocRecord::train),  makeTable(DocRecord::car),    makeTable(DocRecord::point),
  };
  return tables[static_cast<std::size_t>(record)];
}

namespace {

// Kinds without a slot count here get the largest 64-bit number, which amounts to no limit.
std::uint64_t mostOf(DocRecord record) {
  switch (record) {
    case DocRecord::figure:
      return static_cast<std::uint64_t>(mostSlotsOf<Figure>());
    case DocRecord::piece:
      return static_cast<std::uint64_t>(mostSlotsOf<Piece>());
    case DocRecord::train:
      return static_cast<std::uint64_t>(mostSlotsOf<Train>());
    case DocRecord::car:
      return static_cast<std::uint64_t>(mostSlotsOf<Car>());
    case DocRecord::point:
      return static_cast<std::uint64_t>(mostSlotsOf<Point>());
    default:
      return std::numeric_limits<std::uint64_t>::max();
  }
}

}  // namespace

std::uint64_t mostInOneList(DocRecord record) {
  static const std::array<std::uint64_t, kDocRecords> most = [] {
    std::array<std::uint64_t, kDocRecords> each{};
    for (std::size_t r = 0; r < kDocRecords; ++r) each[r] = mostOf(static_cast<DocRecord>(r));
    return each;
  }();
  return most[static_cast<std::size_t>(record)];
}

bool isWhole(const Spec& spec) {
  // The key of a single word shares its list's form, so its shape is wholes although its value is
  // one number; listField tells the two apart, here and in isNumberList.
  return (spec.kind == Kind::member && (spec.shape() == JsonShape::whole || spec.listField != kNoField)) ||
         spec.kind == Kind::dataType || spec.kind == Kind::position;
}
bool isNumberList(const Spec& spec) {
  return spec.kind == Kind::member && spec.shape() == JsonShape::wholes && spec.listField == kNoField;
}
bool isByteText(const Spec& spec) {
  return spec.kind == Kind::member &&
         (spec.shape() == JsonShape::byteString || spec.shape() == JsonShape::countedString);
}
const JsonForm* wholeForm(const Spec& spec) { return spec.kind == Kind::member ? spec.form : nullptr; }

std::string shownOf(const Scalar& value) {
  switch (value.type) {
    case Scalar::Type::null:
      return "null";
    case Scalar::Type::boolean:
      return value.truth ? "true" : "false";
    case Scalar::Type::integer:
      return std::to_string(value.integer);
    case Scalar::Type::unsignedInteger:
      return std::to_string(value.unsignedInteger);
    case Scalar::Type::real:
      return fault::numberText(value.real);
    case Scalar::Type::string:
      return fault::quoted(value.text, value.size);
    case Scalar::Type::composite:
      break;
  }
  // A composite arrives with its shown text already made, so it is not quoted again.
  return std::string(value.text);
}

std::string neededFor(const Spec& spec) {
  switch (spec.kind) {
    case Kind::member:
    case Kind::points:
      return spec.form->needed();
    case Kind::text:
      return "a string is needed";
    case Kind::truth:
      return "true or false is needed";
    case Kind::record:
    case Kind::recordOrNull:
      return std::string(tableOf(spec.element).what) + " (an object) is needed";
    case Kind::list:
      return "a list is needed";
    case Kind::entries:
      return "a list of " + std::to_string(kDataTypes) + " entries is needed";
    // These take any whole number, and wholeFault words what is wrong with other values.
    case Kind::dataType:
    case Kind::position:
      break;
  }
  return "";
}

// n is left alone when the value is not a whole number or not written as one, but is already set
// when only the range fails. Without a form no range is tested.
std::string wholeFault(const JsonForm* form, const Scalar& value, std::int64_t& n) {
  // A whole number beyond 64 bits stands as the nearest one of 64 bits,
  // which no form holds.
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
  switch (value.type) {
    case Scalar::Type::integer:
      n = value.integer;
      break;
    case Scalar::Type::unsignedInteger:
      // 18446744073709551615 becomes 9223372036854775807 here, as a plain cast would turn it into
      // -1 and could bring it into a form's range.
      n = value.unsignedInteger > static_cast<std::uint64_t>(kMost) ? kMost
                                                                     : static_cast<std::int64_t>(value.unsignedInteger);
      break;
    case Scalar::Type::real:
      // 1.5 fails here, and so does NaN, which is unequal to itself. 3.0 passes and is refused by
      // the next test, while 1e+300 passes both and becomes kMost.
      if (std::trunc(value.real) != value.real) return JsonForm::notWhole(shownOf(value));
      // The reader gives a whole number beyond 64 bits as a double too, so a
      // whole value that large may have been written as one; a smaller one
      // was written with a fraction or an exponent, as the dump never writes.
      if (std::fabs(value.real) < 0x1p63) return shownOf(value) + " is not written as a whole number";
      n = value.real < 0 ? kLeast : kMost;
      break;
    default:
      return JsonForm::notWhole(shownOf(value));
  }
  // The fault shows the value as it was read, not the limit that may stand for it in n.
  if (form != nullptr && !form->accepts(n)) return form->outOfRange(shownOf(value));
  return {};
}

// An empty result means success only while utf8 is true, so the caller must look at both. bytes is
// not written when the string was cut.
std::string byteTextFault(const Spec& spec, const JsonText& text, std::string& bytes, bool& utf8) {
  utf8 = true;
  if (text.cut) {
    // More than the reader holds, and more than any such string is.
    utf8 = text.wellFormed;
    return utf8 ? "a string of " + std::to_string(text.size) + " bytes is longer than any field holds" : "";
  }
  const std::string_view kept = text.kept;
  unsigned high = 0;
  // Gathers the top bits of all bytes in one pass: C3 and A9 give EB, which is not below 80, so
  // the text is not plain ASCII. An empty string gives 0 and is copied as it is.
  for (const char c : kept) high |= static_cast<unsigned char>(c);
  if (high < 0x80) {
    bytes.assign(kept);
  } else if (!codePointsAsBytes(kept, bytes)) {
    // The conversion fails both for malformed text and for characters that are no byte, so
    // well-formedness is tested only now, to tell them apart.
    utf8 = utf8::wellFormed(kept);
    return utf8 ? std::string(kNotAByte) : "";
  }
  // The length and content are judged on the converted bytes, not on the longer UTF-8 text.
  return spec.form->misfit(bytes);
}
