// Record layouts described once: each record of the RR file is a list of
// fields in disk order, each field a name, an encoding and a way to reach the
// value in the in-memory record. The reader, the writer, the stored sizes, the
// dump's views, the JSON reader and the shuffle's identity exchange all walk
// these lists, so a record's layout is stated in exactly one place.
//
// A description is a std::tuple of fields. The fixed-size fields come first,
// then any CountedStrings: a record is decoded from one block of its fixed
// size, then its strings are read one by one. The encodings (codec.h):
//
//   ByteField      a 16-bit value stored as its low byte
//   Word           16 bits, unsigned;  SignedWord  16 bits, signed
//   Dword          32 bits, signed
//   Point          x and y, signed words;  Rect  x0, y0, x1, y1
//   FlagBit<b>     a byte that is 0, or not and then kept as the bit b
//   ByteString<N>  N bytes carried through, shown as a byte string
//   RawBytes<N>    N bytes carried through, shown as numbers
//   WordArray<N>   N words
//   Reserved<N>    N bytes skipped when read and written as zero; not shown
//   Table<N, d>    N records of the description d
//   CountedString  a length byte and that many characters (an owned string)
//
// A field's role says whether it is part of a car's identity, the fields an
// exchange moves; every other field is kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "rrfile/codec.h"

enum class Role : std::uint8_t { kept, identity };

// How each encoding stores a value: kStored bytes, decoded from and encoded
// to a block in place. Strings and reserved bytes have no fixed value.
namespace encoding {

struct ByteField {
  static constexpr std::size_t kStored = 1;
  template <typename V>
  static void decode(const std::byte* p, V& v) {
    v = static_cast<V>(std::to_integer<std::uint8_t>(*p));
  }
  template <typename V>
  static void encode(std::byte* p, V v) {
    *p = static_cast<std::byte>(static_cast<std::uint16_t>(v) & 0xFFu);
  }
};

template <typename Value>
struct Number {
  static constexpr std::size_t kStored = sizeof(Value);
  static void decode(const std::byte* p, Value& v) { v = loadLittleEndian<Value>(p); }
  static void encode(std::byte* p, const Value& v) { storeLittleEndian(p, v); }
};
using Word = Number<std::uint16_t>;
using SignedWord = Number<std::int16_t>;
using Dword = Number<std::int32_t>;

struct Point {
  static constexpr std::size_t kStored = 4;
  template <typename P>
  static void decode(const std::byte* p, P& point) {
    point.x = loadLittleEndian<std::int16_t>(p);
    point.y = loadLittleEndian<std::int16_t>(p + 2);
  }
  template <typename P>
  static void encode(std::byte* p, const P& point) {
    storeLittleEndian(p, point.x);
    storeLittleEndian(p + 2, point.y);
  }
};

struct Rect {
  static constexpr std::size_t kStored = 8;
  template <typename R>
  static void decode(const std::byte* p, R& rect) {
    rect.x0 = loadLittleEndian<std::int16_t>(p);
    rect.y0 = loadLittleEndian<std::int16_t>(p + 2);
    rect.x1 = loadLittleEndian<std::int16_t>(p + 4);
    rect.y1 = loadLittleEndian<std::int16_t>(p + 6);
  }
  template <typename R>
  static void encode(std::byte* p, const R& rect) {
    storeLittleEndian(p, rect.x0);
    storeLittleEndian(p + 2, rect.y0);
    storeLittleEndian(p + 4, rect.x1);
    storeLittleEndian(p + 6, rect.y1);
  }
};

// A byte that is either 0 or not; in memory kBit when it was not, and
// written back as that bit.
template <std::uint16_t kBit>
struct FlagBit {
  static constexpr std::size_t kStored = 1;
  static constexpr std::uint16_t kValue = kBit;
  static void decode(const std::byte* p, std::uint16_t& v) { v = *p != std::byte{0} ? kBit : std::uint16_t{0}; }
  static void encode(std::byte* p, std::uint16_t v) { *p = static_cast<std::byte>(v & kBit); }
};

// N bytes carried through as they are (a std::array<std::byte, N>): shown
// as a byte string, or as numbers.
template <std::size_t N>
struct CarriedBytes {
  static constexpr std::size_t kStored = N;
  static void decode(const std::byte* p, std::array<std::byte, N>& v) { std::memcpy(v.data(), p, N); }
  static void encode(std::byte* p, const std::array<std::byte, N>& v) { std::memcpy(p, v.data(), N); }
};
template <std::size_t N>
struct ByteString : CarriedBytes<N> {};
template <std::size_t N>
struct RawBytes : CarriedBytes<N> {};

template <std::size_t N>
struct WordArray {
  static constexpr std::size_t kStored = 2 * N;
  static void decode(const std::byte* p, std::array<std::uint16_t, N>& words) {
    for (std::size_t i = 0; i < N; ++i) words[i] = loadLittleEndian<std::uint16_t>(p + 2 * i);
  }
  static void encode(std::byte* p, const std::array<std::uint16_t, N>& words) {
    for (std::size_t i = 0; i < N; ++i) storeLittleEndian(p + 2 * i, words[i]);
  }
};

// Bytes the format reserves: skipped when read, written as zero, not shown.
template <std::size_t N>
struct Reserved {
  static constexpr std::size_t kStored = N;
};

// A length byte and that many characters, held as an owned NUL-terminated
// string or none (char*).
struct CountedString {};

}  // namespace encoding

template <typename E>
inline constexpr bool kIsString = std::is_same_v<E, encoding::CountedString>;
template <typename E>
inline constexpr bool kIsReserved = false;
template <std::size_t N>
inline constexpr bool kIsReserved<encoding::Reserved<N>> = true;
template <typename E>
inline constexpr bool kIsByteString = false;
template <std::size_t N>
inline constexpr bool kIsByteString<encoding::ByteString<N>> = true;
template <typename E>
inline constexpr bool kIsRawBytes = false;
template <std::size_t N>
inline constexpr bool kIsRawBytes<encoding::RawBytes<N>> = true;
template <typename E>
inline constexpr bool kIsFlagBit = false;
template <std::uint16_t kBit>
inline constexpr bool kIsFlagBit<encoding::FlagBit<kBit>> = true;
template <typename E>
inline constexpr bool kIsWordArray = false;
template <std::size_t N>
inline constexpr bool kIsWordArray<encoding::WordArray<N>> = true;

// One field: its name, encoding, role, and how to reach its value in the
// record (a pointer to a member, or a function object taking the record by
// reference).
template <typename Encoding, typename Access>
struct Field {
  using encoding_type = Encoding;
  std::string_view name;
  Access access;
  Role role = Role::kept;

  template <typename Record>
  decltype(auto) of(Record& record) const {
    return std::invoke(access, record);
  }
  // The value from, and into, its place in the record's fixed-size block;
  // strings have none.
  template <typename Record>
  void decode(const std::byte* p, Record& record) const {
    if constexpr (!kIsReserved<Encoding> && !kIsString<Encoding>) Encoding::decode(p, of(record));
  }
  template <typename Record>
  void encode(std::byte* p, const Record& record) const {
    if constexpr (kIsReserved<Encoding>) {
      std::memset(p, 0, Encoding::kStored);
    } else if constexpr (!kIsString<Encoding>) {
      Encoding::encode(p, of(record));
    }
  }
};

struct NoAccess {};

// Reaches element kIndex of an array member.
template <auto kMember, std::size_t kIndex>
struct Element {
  template <typename Record>
  constexpr auto& operator()(Record& record) const {
    return (record.*kMember)[kIndex];
  }
};

template <typename A>
constexpr auto byteField(std::string_view name, A access, Role role = Role::kept) {
  return Field<encoding::ByteField, A>{name, access, role};
}
template <typename A>
constexpr auto word(std::string_view name, A access, Role role = Role::kept) {
  return Field<encoding::Word, A>{name, access, role};
}
template <typename A>
constexpr auto signedWord(std::string_view name, A access) {
  return Field<encoding::SignedWord, A>{name, access};
}
template <typename A>
constexpr auto dword(std::string_view name, A access) {
  return Field<encoding::Dword, A>{name, access};
}
template <typename A>
constexpr auto point(std::string_view name, A access) {
  return Field<encoding::Point, A>{name, access};
}
template <typename A>
constexpr auto rect(std::string_view name, A access) {
  return Field<encoding::Rect, A>{name, access};
}
template <std::uint16_t kBit, typename A>
constexpr auto flagBit(std::string_view name, A access) {
  return Field<encoding::FlagBit<kBit>, A>{name, access};
}
template <std::size_t N, typename A>
constexpr auto byteString(std::string_view name, A access) {
  return Field<encoding::ByteString<N>, A>{name, access};
}
template <std::size_t N, typename A>
constexpr auto rawBytes(std::string_view name, A access) {
  return Field<encoding::RawBytes<N>, A>{name, access};
}
template <std::size_t N, typename A>
constexpr auto wordArray(std::string_view name, A access) {
  return Field<encoding::WordArray<N>, A>{name, access};
}
template <std::size_t N>
constexpr auto reserved() {
  return Field<encoding::Reserved<N>, NoAccess>{"", NoAccess{}};
}
template <typename A>
constexpr auto countedString(std::string_view name, A access, Role role = Role::kept) {
  return Field<encoding::CountedString, A>{name, access, role};
}

template <typename F>
using EncodingOf = typename std::remove_cvref_t<F>::encoding_type;

// What a field takes in the fixed-size block, and at least on disk.
template <typename E>
inline constexpr std::size_t kFixedStored = E::kStored;
template <>
inline constexpr std::size_t kFixedStored<encoding::CountedString> = 0;
template <typename E>
inline constexpr std::size_t kLeastStored = E::kStored;
template <>
inline constexpr std::size_t kLeastStored<encoding::CountedString> = 1;

// The stored size of a description's fixed-size fields, and the least a
// record can take on disk (every string at least its length byte).
template <typename... F>
constexpr std::size_t fixedSize(const std::tuple<F...>&) {
  return (kFixedStored<EncodingOf<F>> + ... + 0);
}
template <typename... F>
constexpr std::size_t minimumSize(const std::tuple<F...>&) {
  return (kLeastStored<EncodingOf<F>> + ... + 0);
}

// True when no fixed-size field follows a string, as readRecord needs.
template <typename... F>
constexpr bool stringsLast(const std::tuple<F...>&) {
  bool seenString = false;
  bool ordered = true;
  ((ordered = ordered && (kIsString<EncodingOf<F>> || !seenString),
    seenString = seenString || kIsString<EncodingOf<F>>),
   ...);
  return ordered;
}

// Calls visit(field) for every field in disk order.
template <typename Fields, typename Visit>
constexpr void forEachField(const Fields& fields, Visit&& visit) {
  std::apply([&visit](const auto&... field) { (visit(field), ...); }, fields);
}

// Where each field begins in the fixed-size block (strings take none of it).
template <typename... F>
constexpr std::array<std::size_t, sizeof...(F)> fixedOffsets(const std::tuple<F...>&) {
  std::array<std::size_t, sizeof...(F)> at{};
  std::size_t offset = 0;
  std::size_t i = 0;
  ((at[i++] = offset, offset += kFixedStored<EncodingOf<F>>), ...);
  return at;
}

template <typename Record, typename Fields, std::size_t... I>
void decodeFixedAt(const std::byte* p, Record& record, const Fields& fields, std::index_sequence<I...>) {
  constexpr auto at = fixedOffsets(Fields{});
  (std::get<I>(fields).decode(p + at[I], record), ...);
}

template <typename Record, typename Fields, std::size_t... I>
void encodeFixedAt(std::byte* p, const Record& record, const Fields& fields, std::index_sequence<I...>) {
  constexpr auto at = fixedOffsets(Fields{});
  (std::get<I>(fields).encode(p + at[I], record), ...);
}

// Decodes the fixed-size fields of a record from p, which holds
// fixedSize(fields) bytes; encodes them into such a block.
template <typename Record, typename Fields>
void decodeFixed(const std::byte* p, Record& record, const Fields& fields) {
  decodeFixedAt(p, record, fields, std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

template <typename Record, typename Fields>
void encodeFixed(std::byte* p, const Record& record, const Fields& fields) {
  encodeFixedAt(p, record, fields, std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

namespace encoding {

// N records of one fixed-size description, back to back (a std::array).
template <std::size_t N, const auto& kFields>
struct Table {
  static constexpr std::size_t kEntryStored = fixedSize(kFields);
  static constexpr std::size_t kStored = N * kEntryStored;
  template <typename Entry>
  static void decode(const std::byte* p, std::array<Entry, N>& entries) {
    for (std::size_t i = 0; i < N; ++i) decodeFixed(p + i * kEntryStored, entries[i], kFields);
  }
  template <typename Entry>
  static void encode(std::byte* p, const std::array<Entry, N>& entries) {
    for (std::size_t i = 0; i < N; ++i) encodeFixed(p + i * kEntryStored, entries[i], kFields);
  }
};

}  // namespace encoding

template <typename E>
inline constexpr bool kIsTable = false;
template <std::size_t N, const auto& kFields>
inline constexpr bool kIsTable<encoding::Table<N, kFields>> = true;

template <std::size_t N, const auto& kFields, typename A>
constexpr auto table(std::string_view name, A access) {
  return Field<encoding::Table<N, kFields>, A>{name, access};
}

// Reads one record described by fields: its fixed-size block, then its
// strings (from pool, or new[] without one). A record whose fixed block is
// not all there is left as it was, and the reader has met the end. False
// only when a string could not be allocated.
template <typename Record, typename Fields>
bool readRecord(ByteReader& in, Record& record, const Fields& fields, StringPool* pool = nullptr) {
  static_assert(stringsLast(Fields{}));
  constexpr std::size_t kFixed = fixedSize(Fields{});
  if constexpr (kFixed > 0) {
    const std::byte* p = in.take(kFixed);
    if (p == nullptr) return true;
    decodeFixed(p, record, fields);
  }
  bool allocated = true;
  forEachField(fields, [&](const auto& field) {
    if constexpr (kIsString<EncodingOf<decltype(field)>>) {
      allocated = allocated && in.readCountedString(field.of(record), pool);
    }
  });
  return allocated;
}

template <typename... F>
constexpr std::size_t stringCount(const std::tuple<F...>&) {
  return (std::size_t{kIsString<EncodingOf<F>>} + ... + 0);
}

// Writes one record: its fixed-size block and its strings, claimed from the
// writer at once.
template <typename Record, typename Fields>
void writeRecord(ByteWriter& out, const Record& record, const Fields& fields) {
  constexpr std::size_t kFixed = fixedSize(Fields{});
  std::array<const char*, stringCount(Fields{})> texts{};
  std::array<std::size_t, stringCount(Fields{})> lengths{};
  std::size_t size = kFixed;
  std::size_t n = 0;
  forEachField(fields, [&](const auto& field) {
    if constexpr (kIsString<EncodingOf<decltype(field)>>) {
      texts[n] = field.of(record);
      lengths[n] = countedLength(texts[n]);
      size += 1 + lengths[n++];
    }
  });
  std::byte* p = out.claim(size);
  encodeFixed(p, record, fields);
  p += kFixed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    *p++ = static_cast<std::byte>(lengths[i]);
    if (lengths[i] > 0) std::memcpy(p, texts[i], lengths[i]);
    p += lengths[i];
  }
}

// Exchanges the fields of a role between two records.
template <typename Record, typename Fields>
void swapFields(Record& a, Record& b, const Fields& fields, Role role) {
  forEachField(fields, [&](const auto& field) {
    if constexpr (!kIsReserved<EncodingOf<decltype(field)>>) {
      if (field.role == role) std::swap(field.of(a), field.of(b));
    }
  });
}
