#include "pack/field_checks.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#include "pack/fault_text.h"
#include "pack/utf8.h"
#include "registry/registry.h"
#include "rrfile/container.h"
#include "rrfile/fields.h"
#include "rrfile/figures.h"
#include "rrfile/pieces.h"
#include "rrfile/quoting.h"
#include "rrfile/trains.h"

namespace {

template <typename E>
constexpr Kind kindOf() {
  if constexpr (std::is_same_v<E, encoding::ByteField>) {
    return Kind::byteField;
  } else if constexpr (std::is_same_v<E, encoding::Word>) {
    return Kind::word;
  } else if constexpr (std::is_same_v<E, encoding::SignedWord>) {
    return Kind::signedWord;
  } else if constexpr (std::is_same_v<E, encoding::Dword>) {
    return Kind::dword;
  } else if constexpr (kIsFlagBit<E>) {
    return Kind::flagBit;
  } else if constexpr (std::is_same_v<E, encoding::Point>) {
    return Kind::point;
  } else if constexpr (std::is_same_v<E, encoding::Rect>) {
    return Kind::rect;
  } else if constexpr (kIsRawBytes<E>) {
    return Kind::rawBytes;
  } else if constexpr (kIsWordArray<E>) {
    return Kind::wordArray;
  } else if constexpr (kIsByteString<E>) {
    return Kind::byteString;
  } else {
    static_assert(kIsString<E>);
    return Kind::countedString;
  }
}

template <const auto& kFields, std::size_t I, typename Record>
void setValues(void* holder, const std::int64_t* v) {
  const auto& field = std::get<I>(kFields);
  using E = EncodingOf<decltype(field)>;
  auto& slot = field.of(*static_cast<Record*>(holder));
  using Slot = std::remove_reference_t<decltype(slot)>;
  if constexpr (std::is_same_v<E, encoding::Point>) {
    slot.x = static_cast<std::int16_t>(v[0]);
    slot.y = static_cast<std::int16_t>(v[1]);
  } else if constexpr (std::is_same_v<E, encoding::Rect>) {
    slot = {static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]), static_cast<std::int16_t>(v[2]),
            static_cast<std::int16_t>(v[3])};
  } else if constexpr (kIsRawBytes<E>) {
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = static_cast<std::byte>(v[i]);
  } else if constexpr (kIsWordArray<E>) {
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = static_cast<std::uint16_t>(v[i]);
  } else if constexpr (!kIsByteString<E> && !kIsString<E>) {
    slot = static_cast<Slot>(v[0]);
  }
}

template <const auto& kFields, std::size_t I, typename Record>
void setTextOf(void* holder, std::string& bytes) {
  const auto& field = std::get<I>(kFields);
  using E = EncodingOf<decltype(field)>;
  auto& slot = field.of(*static_cast<Record*>(holder));
  if constexpr (kIsByteString<E>) {
    for (std::size_t i = 0; i < slot.size(); ++i) slot[i] = static_cast<std::byte>(bytes[i]);
  } else if constexpr (kIsString<E>) {
    slot = bytes.empty() ? nullptr : bytes.data();
  }
}

template <const auto& kFields, typename Record, std::size_t I>
void appendSpec(std::vector<Spec>& specs, Variant variant, std::uint8_t holder, std::uint8_t& texts) {
  const auto& field = std::get<I>(kFields);
  using E = EncodingOf<decltype(field)>;
  if constexpr (!kIsReserved<E> && !kIsTable<E>) {
    Spec spec;
    spec.name = field.name;
    spec.kind = kindOf<E>();
    spec.variant = variant;
    spec.holder = holder;
    if constexpr (std::is_same_v<E, encoding::Point>) {
      spec.size = 2;
    } else if constexpr (std::is_same_v<E, encoding::Rect>) {
      spec.size = 4;
    } else if constexpr (kIsRawBytes<E> || kIsByteString<E>) {
      spec.size = static_cast<std::uint8_t>(E::kStored);
    } else if constexpr (kIsWordArray<E>) {
      spec.size = static_cast<std::uint8_t>(E::kStored / 2);
    } else if constexpr (kIsFlagBit<E>) {
      spec.flag = E::kValue;
    }
    if constexpr (kIsString<E>) spec.text = texts++;
    if constexpr (std::is_same_v<E, encoding::ByteField> || std::is_same_v<E, encoding::Word> ||
                  std::is_same_v<E, encoding::SignedWord>) {
      static const Record probe{};
      const auto& slot = field.of(probe);
      static_assert(sizeof(slot) == 2);
      spec.plain = true;
      spec.offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&slot) - reinterpret_cast<const char*>(&probe));
      spec.least = std::is_same_v<E, encoding::SignedWord> ? -32768 : 0;
      spec.most = std::is_same_v<E, encoding::ByteField> ? 255 : std::is_same_v<E, encoding::Word> ? 65535 : 32767;
    }
    spec.set = &setValues<kFields, I, Record>;
    spec.setText = &setTextOf<kFields, I, Record>;
    specs.push_back(spec);
  }
}

template <const auto& kFields, typename Record, std::size_t... I>
void appendSpecs(std::vector<Spec>& specs, Variant variant, std::uint8_t holder, std::uint8_t& texts,
                 std::index_sequence<I...>) {
  (appendSpec<kFields, Record, I>(specs, variant, holder, texts), ...);
}

// The shown fields of a description, held by the record's holder-th value.
template <const auto& kFields, typename Record>
void appendFields(std::vector<Spec>& specs, std::uint8_t& texts, Variant variant = Variant::always,
                  std::uint8_t holder = 0) {
  appendSpecs<kFields, Record>(specs, variant, holder, texts,
                               std::make_index_sequence<std::tuple_size_v<std::remove_cvref_t<decltype(kFields)>>>{});
}

Spec documentField(std::string_view name, Kind kind, DocField role, DocRecord element = DocRecord::root,
                   Variant variant = Variant::always) {
  Spec spec;
  spec.name = name;
  spec.kind = kind;
  spec.role = role;
  spec.element = element;
  spec.variant = variant;
  return spec;
}

// The words that a description keeps in an array and names one by one
// ("wordsB[0]"), as the last version's dump gave them: a list field for
// each array before its first word, whose values its words keep.
void addWordLists(std::vector<Spec>& specs) {
  std::vector<Spec> with;
  for (const Spec& spec : specs) {
    const std::size_t open = spec.name.find('[');
    if (spec.kind != Kind::word || open == std::string_view::npos || spec.name.back() != ']') {
      with.push_back(spec);
      continue;
    }
    const std::string_view base = spec.name.substr(0, open);
    auto list = std::find_if(with.begin(), with.end(), [&](const Spec& s) { return s.name == base; });
    if (list == with.end()) {
      Spec words;
      words.name = base;
      words.kind = Kind::wordArray;
      words.variant = spec.variant;
      words.holder = spec.holder;
      with.push_back(words);
      list = with.end() - 1;
    }
    const auto listAt = static_cast<std::uint8_t>(list - with.begin());
    with.push_back(spec);
    Spec& words = with[listAt];
    with.back().listField = listAt;
    words.elements[words.elementCount++] = static_cast<std::uint8_t>(with.size() - 1);
    words.size = words.elementCount;
  }
  specs = std::move(with);
}

Table makeTable(DocRecord record) {
  Table table;
  std::uint8_t texts = 0;
  auto& specs = table.specs;
  switch (record) {
    case DocRecord::root:
      table.what = "the file";
      specs.push_back(documentField("file", Kind::text, DocField::file));
      specs.push_back(documentField("header", Kind::record, DocField::header, DocRecord::header));
      specs.push_back(documentField("firstFigures", Kind::list, DocField::firstFigures, DocRecord::figure));
      specs.push_back(documentField("pieces", Kind::list, DocField::pieces, DocRecord::piece));
      specs.push_back(documentField("globals", Kind::recordOrNull, DocField::globals, DocRecord::globals));
      specs.push_back(documentField("secondFigures", Kind::list, DocField::secondFigures, DocRecord::figure));
      specs.push_back(documentField("trains", Kind::list, DocField::trains, DocRecord::train));
      // The trailer is the list of its words.
      appendFields<kTrailerFields, TrailerBlock>(specs, texts);
      specs.back().name = "trailer";
      specs.back().role = DocField::trailer;
      break;
    case DocRecord::header:
      table.what = "the header";
      appendFields<kHeaderFields, FileHeader>(specs, texts);
      specs.push_back(documentField("directory", Kind::entries, DocField::directory, DocRecord::entry));
      break;
    case DocRecord::entry:
      table.what = "a directory entry";
      specs.push_back(documentField("dataType", Kind::dataType, DocField::dataType));
      appendFields<kDirectoryEntryFields, DirectoryEntry>(specs, texts);
      specs.push_back(documentField("sectionAt", Kind::position, DocField::sectionAt));
      specs.push_back(documentField("offsetMatches", Kind::truth, DocField::offsetMatches));
      break;
    case DocRecord::figure:
      table.what = "a figure";
      appendFields<kFigureFields, Figure>(specs, texts);
      appendFields<kStringPayloadFields, StringPayload>(specs, texts, Variant::textPayload, 1);
      appendFields<kTwoStringPayloadFields, TwoStringPayload>(specs, texts, Variant::twoTextPayload, 2);
      specs.push_back(documentField("pointCount", Kind::pointCount, DocField::pointCount, DocRecord::root,
                                    Variant::pointPayload));
      specs.push_back(
          documentField("points", Kind::points, DocField::points, DocRecord::point, Variant::pointPayload));
      break;
    case DocRecord::piece:
      table.what = "a piece";
      appendFields<kPieceFields, Piece>(specs, texts);
      appendFields<kPieceExtensionFields, PieceExtension>(specs, texts, Variant::pieceExtension, 1);
      addWordLists(specs);
      break;
    case DocRecord::globals:
      table.what = "the globals block";
      appendFields<kGlobalsFields, GlobalsBlock>(specs, texts);
      break;
    case DocRecord::train:
      table.what = "a train";
      appendFields<kTrainFields, Train>(specs, texts, Variant::trainValues);
      specs.push_back(documentField("cars", Kind::list, DocField::cars, DocRecord::car));
      break;
    case DocRecord::car:
      table.what = "a car";
      appendFields<kCarFields, Car>(specs, texts);
      break;
    case DocRecord::point:
      break;
  }
  // The fields the reader asks for by what they are, named by their
  // records' descriptions.
  const auto named = [&](std::string_view name, DocField role) {
    const std::size_t i = table.indexOf(name);
    if (i < specs.size()) specs[i].role = role;
  };
  if (record == DocRecord::header) named("magic", DocField::magic);
  if (record == DocRecord::entry) named("count", DocField::entryCount);
  if (record == DocRecord::figure) named("kind", DocField::figureKind);
  if (record == DocRecord::piece) named("kind", DocField::pieceKind);

  table.fieldOf.fill(kNoField);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    Spec& spec = specs[i];
    std::copy_n(spec.name.data(), std::min(spec.name.size(), spec.key.size()), spec.key.data());
    table.variants[static_cast<std::size_t>(spec.variant)] |= bit(i);
    if (spec.role != DocField::none) table.fieldOf[static_cast<std::size_t>(spec.role)] = static_cast<std::uint8_t>(i);
    if (spec.elementCount > 0) table.lists |= bit(i);
  }
  table.all = specs.size() == 64 ? ~std::uint64_t{0} : bit(specs.size()) - 1;
  return table;
}

}  // namespace

std::size_t Table::indexOf(std::string_view name) const {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].name == name) return i;
  }
  return specs.size();
}

const Table& tableOf(DocRecord record) {
  static const std::array<Table, kDocRecords> tables = {
      makeTable(DocRecord::root),    makeTable(DocRecord::header), makeTable(DocRecord::entry),
      makeTable(DocRecord::figure),  makeTable(DocRecord::piece),  makeTable(DocRecord::globals),
      makeTable(DocRecord::train),   makeTable(DocRecord::car),    makeTable(DocRecord::point),
  };
  return tables[static_cast<std::size_t>(record)];
}

bool isWholeKind(Kind kind) {
  return kind <= Kind::flagBit || kind == Kind::dataType || kind == Kind::position || kind == Kind::pointCount;
}
bool isNumberList(Kind kind) { return kind >= Kind::point && kind <= Kind::wordArray; }
bool isByteText(Kind kind) { return kind == Kind::byteString || kind == Kind::countedString; }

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
  return std::string(value.text);
}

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
      return "a list of " + std::to_string(kDataTypes) + " entries is needed";
    default:
      return "";
  }
}

std::string wholeFault(Kind kind, std::uint16_t flag, const Scalar& value, std::int64_t& n) {
  // The largest whole number, where one is beyond 32 bits, fits nothing.
  constexpr std::int64_t kBeyond = std::numeric_limits<std::int64_t>::max();
  switch (value.type) {
    case Scalar::Type::integer:
      n = value.integer;
      break;
    case Scalar::Type::unsignedInteger:
      n = value.unsignedInteger > std::numeric_limits<std::uint32_t>::max() ? kBeyond
                                                                            : static_cast<std::int64_t>(value.unsignedInteger);
      break;
    case Scalar::Type::real:
      // The reader gives a whole number beyond 64 bits as a double too, so a
      // whole value that large may have been written as one.
      if (std::trunc(value.real) != value.real) return shownOf(value) + " is not a whole number";
      if (std::fabs(value.real) < 0x1p63) return shownOf(value) + " is not written as a whole number";
      n = kBeyond;
      break;
    default:
      return shownOf(value) + " is not a whole number";
  }
  std::int64_t least = 0;
  std::int64_t most = 0;
  const char* what = "";
  switch (kind) {
    case Kind::byteField:
    case Kind::rawBytes:
      most = 255;
      what = "a byte";
      break;
    case Kind::word:
    case Kind::wordArray:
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
      if (n != 0 && n != flag) return shownOf(value) + " is not 0 or " + std::to_string(flag);
      return {};
    default:  // any whole number
      return {};
  }
  if (n < least || n > most) return shownOf(value) + " does not fit " + what;
  return {};
}

std::string byteTextFault(const Spec& spec, const JsonText& text, std::string& bytes, bool& utf8) {
  utf8 = true;
  if (text.cut) {
    // Beyond any byte text's size: only what was noted of it is known.
    utf8 = text.wellFormed;
    if (!utf8) return {};
    if (text.aboveByte) return "a character above U+00FF is not a byte";
    if (spec.kind == Kind::byteString) return "a string of " + std::to_string(spec.size) + " bytes is needed";
    return std::to_string(text.characters) + " bytes do not fit a counted string (at most 255)";
  }
  const std::string_view kept = text.kept;
  unsigned high = 0;
  bool zero = false;
  for (const char c : kept) {
    high |= static_cast<unsigned char>(c);
    zero = zero || c == '\0';
  }
  if (high < 0x80) {
    bytes.assign(kept);
  } else if (!codePointsAsBytes(kept, bytes)) {
    utf8 = utf8::wellFormed(kept);
    return utf8 ? "a character above U+00FF is not a byte" : "";
  } else {
    zero = bytes.find('\0') != std::string::npos;
  }
  if (spec.kind == Kind::byteString) {
    if (bytes.size() != spec.size) return "a string of " + std::to_string(spec.size) + " bytes is needed";
    return {};
  }
  if (bytes.size() > 255) return std::to_string(bytes.size()) + " bytes do not fit a counted string (at most 255)";
  if (zero) return "a counted string cannot hold U+0000";
  return {};
}
