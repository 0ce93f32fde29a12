// The encodings of the RR file's fields, each with its one set of traits:
// how a value is stored, shown as text and as JSON, how much room each form
// may take, and what a JSON value must be to stand for it. Records are
// described as lists of fields of these encodings (rrfile/fields.h), and
// every reader, writer and view works through these traits.
//
//   ByteField      a 16-bit value stored as its low byte
//   Word           16 bits, unsigned;  SignedWord  16 bits, signed
//   Dword          32 bits, signed
//   Count          a signed word that counts what follows it (a train's
//                  cars); in the JSON form the length of that list, so no
//                  member of its own
//   Point          x and y, signed words;  Rect  x0, y0, x1, y1
//   FlagBit<b>     a byte that is 0, or not and then kept as the bit b
//   ByteString<N>  N bytes carried through, shown as a byte string
//   RawBytes<N>    N bytes carried through, shown as numbers
//   WordArray<N>   N words
//   Reserved<N>    N bytes skipped when read and written as zero; not shown
//   CountedString  a length byte and that many characters (an owned string)
//
// Each encoding E offers:
//   kStored         the bytes a value takes in its record's fixed-size block;
//                   a variable one (kVariable) takes none of it and is read
//                   from the reader on its own: read(in, v, pool), and
//                   written with stored(v) bytes by put(p, v)
//   kLeast          the least a value takes on disk
//   decode(p, v), encode(p, v)   a fixed one, from and into kStored bytes
//   kShown          whether the text and JSON forms show it
//   putText(at, v)  the text form, in at most kTextRoom characters; a byte
//                   string's in a charset: putText(at, v, charset)
//   putJson(at, v)  the JSON value, in at most kJsonRoom characters
//   kJson           the form of its JSON value (shape none: it has no member)
//   set(v, n)       the value from the numbers n of a sound JSON value of a
//                   whole number or a list of them; setBytes(v, bytes) from
//                   the bytes of a sound string
// Every "at" has room for what it is given (the views check once per record).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "rrfile/codec.h"
#include "rrfile/decimal.h"
#include "rrfile/json_form.h"
#include "rrfile/quoting.h"

namespace encoding {

inline constexpr std::size_t kNumberRoom = decimal::kRoom;
inline constexpr std::size_t kLongestString = 255;

template <typename V>
void putNumber(char*& at, V value) {
  at = decimal::putDecimal(at, value);
}

// Numbers between brackets: separated by spaces in the text form, by commas
// in the JSON form.
template <char kSeparator, typename Values>
void putNumbers(char*& at, const Values& values) {
  *at++ = '[';
  bool first = true;
  for (const auto v : values) {
    if (!first) *at++ = kSeparator;
    first = false;
    putNumber(at, v);
  }
  *at++ = ']';
}

// What most encodings share: a value of kStored bytes in the fixed block,
// shown in both forms.
struct Fixed {
  static constexpr bool kVariable = false;
  static constexpr bool kShown = true;
};

inline constexpr JsonForm kByteForm = JsonForm::whole(0, 255, "a byte");
inline constexpr JsonForm kWordForm = JsonForm::whole(0, 65535, "a word");
inline constexpr JsonForm kSignedWordForm = JsonForm::whole(-32768, 32767, "a signed word");
inline constexpr JsonForm kDwordForm = JsonForm::whole(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max(), "a dword");

// A whole number of one field.
struct Whole : Fixed {
  static constexpr std::size_t kTextRoom = kNumberRoom;
  static constexpr std::size_t kJsonRoom = kNumberRoom;
  template <typename V>
  static void putText(char*& at, V v) {
    putNumber(at, v);
  }
  template <typename V>
  static void putJson(char*& at, V v) {
    putNumber(at, v);
  }
  template <typename V>
  static void set(V& v, const std::int64_t* n) {
    v = static_cast<V>(n[0]);
  }
};

struct ByteField : Whole {
  static constexpr std::size_t kStored = 1;
  static constexpr std::size_t kLeast = 1;
  static constexpr const JsonForm& kJson = kByteForm;
  template <typename V>
  static void decode(const std::byte* p, V& v) {
    v = static_cast<V>(std::to_integer<std::uint8_t>(*p));
  }
  template <typename V>
  static void encode(std::byte* p, V v) {
    *p = static_cast<std::byte>(static_cast<std::uint16_t>(v) & 0xFFu);
  }
};

template <typename Value, const JsonForm& kForm>
struct Number : Whole {
  static constexpr std::size_t kStored = sizeof(Value);
  static constexpr std::size_t kLeast = sizeof(Value);
  static constexpr const JsonForm& kJson = kForm;
  static void decode(const std::byte* p, Value& v) { v = loadLittleEndian<Value>(p); }
  static void encode(std::byte* p, Value v) { storeLittleEndian(p, v); }
};
using Word = Number<std::uint16_t, kWordForm>;
using SignedWord = Number<std::int16_t, kSignedWordForm>;
using Dword = Number<std::int32_t, kDwordForm>;

// The count of the records that follow: shown in the text form; in the JSON
// form the length of their list.
inline constexpr JsonForm kNoMember{};
struct Count : Number<std::int16_t, kNoMember> {};

template <std::uint16_t kBit>
inline constexpr JsonForm kFlagForm = JsonForm::flag(kBit);

// A byte that is either 0 or not; in memory kBit when it was not, and
// written back as that bit.
template <std::uint16_t kBit>
struct FlagBit : Whole {
  static constexpr std::size_t kStored = 1;
  static constexpr std::size_t kLeast = 1;
  static constexpr const JsonForm& kJson = kFlagForm<kBit>;
  static void decode(const std::byte* p, std::uint16_t& v) { v = *p != std::byte{0} ? kBit : std::uint16_t{0}; }
  static void encode(std::byte* p, std::uint16_t v) { *p = static_cast<std::byte>(v & kBit); }
};

inline constexpr JsonForm kPointForm = JsonForm::wholes(2, -32768, 32767, "a signed word", "an [x, y] point", "");
inline constexpr JsonForm kRectForm =
    JsonForm::wholes(4, -32768, 32767, "a signed word", "an [x0, y0, x1, y1] rectangle", "");

// (x,y) as text, [x,y] in JSON.
struct Point : Fixed {
  static constexpr std::size_t kStored = 4;
  static constexpr std::size_t kLeast = 4;
  static constexpr std::size_t kTextRoom = 2 * kNumberRoom + 3;
  static constexpr std::size_t kJsonRoom = 2 * kNumberRoom + 3;
  static constexpr const JsonForm& kJson = kPointForm;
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
  // A point's coordinates vary in length from one to the next: they take
  // the digits made without a branch.
  template <typename P>
  static void putText(char*& at, const P& point) {
    *at++ = '(';
    at = decimal::putVaryingDecimal(at, point.x);
    *at++ = ',';
    at = decimal::putVaryingDecimal(at, point.y);
    *at++ = ')';
  }
  template <typename P>
  static void putJson(char*& at, const P& point) {
    *at++ = '[';
    at = decimal::putVaryingDecimal(at, point.x);
    *at++ = ',';
    at = decimal::putVaryingDecimal(at, point.y);
    *at++ = ']';
  }
  template <typename P>
  static void set(P& point, const std::int64_t* n) {
    point.x = static_cast<std::int16_t>(n[0]);
    point.y = static_cast<std::int16_t>(n[1]);
  }
};

// (x0,y0,x1,y1) as text, [x0,y0,x1,y1] in JSON.
struct Rect : Fixed {
  static constexpr std::size_t kStored = 8;
  static constexpr std::size_t kLeast = 8;
  static constexpr std::size_t kTextRoom = 4 * kNumberRoom + 5;
  static constexpr std::size_t kJsonRoom = 4 * kNumberRoom + 5;
  static constexpr const JsonForm& kJson = kRectForm;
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
  template <typename R>
  static void putText(char*& at, const R& rect) {
    *at++ = '(';
    putNumber(at, rect.x0);
    for (const std::int16_t v : {rect.y0, rect.x1, rect.y1}) {
      *at++ = ',';
      putNumber(at, v);
    }
    *at++ = ')';
  }
  template <typename R>
  static void putJson(char*& at, const R& rect) {
    putNumbers<','>(at, std::array<std::int16_t, 4>{rect.x0, rect.y0, rect.x1, rect.y1});
  }
  template <typename R>
  static void set(R& rect, const std::int64_t* n) {
    rect = {static_cast<std::int16_t>(n[0]), static_cast<std::int16_t>(n[1]), static_cast<std::int16_t>(n[2]),
            static_cast<std::int16_t>(n[3])};
  }
};

// N bytes carried through as they are (a std::array<std::byte, N>).
template <std::size_t N>
struct CarriedBytes : Fixed {
  static constexpr std::size_t kStored = N;
  static constexpr std::size_t kLeast = N;
  static void decode(const std::byte* p, std::array<std::byte, N>& v) { std::memcpy(v.data(), p, N); }
  static void encode(std::byte* p, const std::array<std::byte, N>& v) { std::memcpy(p, v.data(), N); }
};

template <std::size_t N>
inline constexpr JsonForm kByteStringForm = JsonForm::string(JsonShape::byteString, N);

// Shown as a byte string (rrfile/quoting.h).
template <std::size_t N>
struct ByteString : CarriedBytes<N> {
  static constexpr std::size_t kTextRoom = quotedRoom(N);
  static constexpr std::size_t kJsonRoom = jsonStringRoom(N);
  static constexpr const JsonForm& kJson = kByteStringForm<N>;
  static std::string_view bytesOf(const std::array<std::byte, N>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
  }
  static void putText(char*& at, const std::array<std::byte, N>& v, Charset charset) {
    at = putQuoted(at, bytesOf(v), charset);
  }
  static void putJson(char*& at, const std::array<std::byte, N>& v) { at = putJsonString(at, bytesOf(v)); }
  static void setBytes(std::array<std::byte, N>& v, std::string& bytes) {
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<std::byte>(bytes[i]);
  }
};

template <std::size_t N>
inline constexpr JsonForm kRawBytesForm = JsonForm::wholes(N, 0, 255, "a byte", "", "byte");

// Shown as numbers: two hex digits each between brackets as text, decimal
// numbers in JSON.
template <std::size_t N>
struct RawBytes : CarriedBytes<N> {
  static constexpr std::size_t kTextRoom = 3 * N + 2;
  static constexpr std::size_t kJsonRoom = 4 * N + 2;
  static constexpr const JsonForm& kJson = kRawBytesForm<N>;
  static void putText(char*& at, const std::array<std::byte, N>& v) {
    constexpr char kHex[] = "0123456789abcdef";
    *at++ = '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) *at++ = ' ';
      const auto b = std::to_integer<unsigned>(v[i]);
      *at++ = kHex[b >> 4];
      *at++ = kHex[b & 15];
    }
    *at++ = ']';
  }
  static void putJson(char*& at, const std::array<std::byte, N>& v) {
    std::array<int, N> numbers{};
    for (std::size_t i = 0; i < N; ++i) numbers[i] = std::to_integer<int>(v[i]);
    putNumbers<','>(at, numbers);
  }
  static void set(std::array<std::byte, N>& v, const std::int64_t* n) {
    for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<std::byte>(n[i]);
  }
};

template <std::size_t N>
inline constexpr JsonForm kWordArrayForm = JsonForm::wholes(N, 0, 65535, "a word", "", "word");

// [w w ...] as text, [w,...] in JSON.
template <std::size_t N>
struct WordArray : Fixed {
  using Element = Word;
  static constexpr std::size_t kCount = N;
  static constexpr std::size_t kStored = 2 * N;
  static constexpr std::size_t kLeast = 2 * N;
  static constexpr std::size_t kTextRoom = (kNumberRoom + 1) * N + 2;
  static constexpr std::size_t kJsonRoom = (kNumberRoom + 1) * N + 2;
  static constexpr const JsonForm& kJson = kWordArrayForm<N>;
  static void decode(const std::byte* p, std::array<std::uint16_t, N>& words) {
    for (std::size_t i = 0; i < N; ++i) words[i] = loadLittleEndian<std::uint16_t>(p + 2 * i);
  }
  static void encode(std::byte* p, const std::array<std::uint16_t, N>& words) {
    for (std::size_t i = 0; i < N; ++i) storeLittleEndian(p + 2 * i, words[i]);
  }
  static void putText(char*& at, const std::array<std::uint16_t, N>& words) { putNumbers<' '>(at, words); }
  static void putJson(char*& at, const std::array<std::uint16_t, N>& words) { putNumbers<','>(at, words); }
  static void set(std::array<std::uint16_t, N>& words, const std::int64_t* n) {
    for (std::size_t i = 0; i < N; ++i) words[i] = static_cast<std::uint16_t>(n[i]);
  }
};

// Bytes the format reserves: skipped when read, written as zero, not shown.
template <std::size_t N>
struct Reserved {
  static constexpr bool kVariable = false;
  static constexpr bool kShown = false;
  static constexpr std::size_t kStored = N;
  static constexpr std::size_t kLeast = N;
  static constexpr const JsonForm& kJson = kNoMember;
};

inline constexpr JsonForm kCountedStringForm = JsonForm::string(JsonShape::countedString);

// A length byte and that many characters, held as an owned NUL-terminated
// string or none (char*): as text a quoted byte string, in JSON a string of
// code points (rrfile/quoting.h), none as "".
struct CountedString {
  static constexpr bool kVariable = true;
  static constexpr bool kShown = true;
  static constexpr std::size_t kStored = 0;
  static constexpr std::size_t kLeast = 1;
  static constexpr std::size_t kTextRoom = quotedRoom(kLongestString);
  static constexpr std::size_t kJsonRoom = jsonStringRoom(kLongestString);
  static constexpr const JsonForm& kJson = kCountedStringForm;

  // From pool, or new[] without one (ByteReader::readCountedString).
  static bool read(ByteReader& in, char*& v, StringPool* pool) { return in.readCountedString(v, pool); }
  static std::size_t stored(const char* v) { return 1 + countedLength(v); }
  static void put(std::byte*& p, const char* v) {
    const std::size_t length = countedLength(v);
    *p++ = static_cast<std::byte>(length);
    if (length > 0) std::memcpy(p, v, length);
    p += length;
  }
  static void putText(char*& at, const char* v, Charset charset) { at = putQuotedText(at, v, charset); }
  static void putJson(char*& at, const char* v) {
    at = putJsonString(at, v == nullptr ? std::string_view{} : std::string_view{v});
  }
  // The string is bytes' own characters, which must outlive it; none for "".
  static void setBytes(char*& v, std::string& bytes) { v = bytes.empty() ? nullptr : bytes.data(); }
  // Frees a string from new[] (never one from a pool).
  static void release(char*& v) { releaseString(v); }
};

}  // namespace encoding
