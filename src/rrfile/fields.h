// Record layouts described once: each record of the RR file is a list of
// parts in disk order, and the reader, the writer, the stored sizes, the
// dump's views, the JSON reader's checks and the shuffle's identity exchange
// all walk that list, so a record's layout is stated in exactly one place.
//
// A description is a std::tuple of parts:
//   field<E, &R::m>("name")    a value of encoding E (rrfile/encodings.h),
//                              reached as r.m (a path &R::a, &A::b is r.a.b)
//   interleaved(f, g, ...)     array fields whose elements alternate on disk
//                              (f[0], g[0], f[1], g[1], ...): the text form
//                              shows them so, as f[0]=... g[0]=...; the JSON
//                              form as whole arrays, "f":[...],"g":[...]
//   switchOn<&R::k>("k", on<OneOf<1, 2>>(parts...), ...)
//                              the parts of the first case whose values hold
//                              the selector's, which parts before it hold
//                              (none when no case does); a case may name a
//                              hook that rebuilds what a load derives
//   when<&R::n, NotZero>("n", parts...)  parts present only under a condition
//   owned<P, &R::p>(fields)    a record P of its own description, held by
//                              the pointer r.p (none, or new P)
// Fixed-size parts that follow one another are read as one block; a
// variable part (a string, a switch, an owned record) is read on its own.
//
// Reading a JSON form back: jsonFormOf<R>(description) lists every member
// of R's JSON object in order, the variant parts' too, each with its name,
// its JsonForm (rrfile/json_form.h: its shape, the range of its numbers and
// the text of every fault) and a setter into the record; the part it
// belongs to, and which value of which member chooses that part:
//
//   const JsonRecordForm form = jsonFormOf<Figure>(kFigureFields);
//   for (const JsonMember& m : form.members) {
//     // m.name "kind", m.form->shape JsonShape::whole, m.form->accepts(n),
//     // m.form->outOfRange("300") "300 does not fit a byte"; then, for a
//     // sound value, m.set(target, numbers) or m.setBytes(target, bytes).
//     // target is the record itself, or for a member of an owned part
//     // (m.payload: a figure's text, a piece's extension) that part's own
//     // record (a StringPayload), which the record's pointer must then
//     // hold for writeRecord to write it.
//   }
//   // form.parts[k - 1] says when part k (m.part == k) is there: when
//   // form.parts[k - 1].selects(value of the member selector), "kind"; a
//   // train's stored values (StoredTrain) come with "cars", the length of
//   // its list. Members of part 0 are always there.
//
// A field's role says whether it is part of a car's identity, the fields an
// exchange moves; every other field is kept.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "rrfile/code_pages.h"
#include "rrfile/codec.h"
#include "rrfile/encodings.h"
#include "rrfile/json_form.h"

enum class Role : std::uint8_t { kept, identity };

// One member of a record's JSON object, as a reader checks and keeps it.
struct JsonMember {
  std::string_view name;
  const JsonForm* form;
  int part;      // 0: always there; k: when part k is (JsonRecordForm::parts)
  bool payload;  // set into the owned record of its part, not into the record
  // Where a 16-bit whole number lies in its target, for a reader that stores
  // it directly; -1 for every other value.
  std::ptrdiff_t offset;
  // The value from a sound JSON value: the numbers of a whole number or a
  // list (for a list of points x0, y0, x1, y1, ..., which are then the
  // figure's own: release the record afterwards), or a string's bytes.
  void (*set)(void* target, std::span<const std::int64_t> numbers);
  void (*setBytes)(void* target, std::string& bytes);
};

// When a variant part is there: when selects(the value of the member
// selector).
struct JsonPart {
  std::string_view selector;
  bool (*selects)(std::int64_t value);
};

struct JsonRecordForm {
  std::vector<JsonMember> members;
  std::vector<JsonPart> parts;  // part k is parts[k - 1]
};

// Reaches a value: Member<&R::m>::of(r) is r.m, Member<&R::a, &A::b>::of(r)
// is r.a.b.
template <auto kFirst, auto... kRest>
struct Member {
  template <typename R>
  static constexpr auto& of(R& r) {
    if constexpr (sizeof...(kRest) == 0) {
      return r.*kFirst;
    } else {
      return Member<kRest...>::of(r.*kFirst);
    }
  }
};

// ---------------------------------------------------------------------------
// The walks over a description, part by part. Each part offers:
//   kFixed, kSize       whether it lies in a fixed-size block, and its bytes there
//   kLeast              the least it takes on disk
//   kMost               the most it can take on disk
//   decode(p, r)        a fixed part, from its place p in the block
//   read(in, r, pool)   a variable part; false when memory ran out
//   stored(r), encode(p, r)     its bytes on disk, written from p on (p moves)
//   textRoom(r), putText(at, r), jsonRoom(r), putJson(at, first, r)
//                       a part that can hold a byte string is also given the
//                       charset its text form shows it in: putText(at, r, charset)
//   release(r), swap(a, b, role), form<R>(out, part, payload) (its JSON members)
//   values<E>(r, visit), part<P>(r)

template <typename Fields>
using PartsTuple = std::remove_cvref_t<Fields>;

template <typename P>
struct IsString {
  static constexpr bool kValue = false;
};

// Where each part lies in the fixed-size block it belongs to: runs of fixed
// parts, each read as one block; and the sizes of the whole.
template <typename Tuple>
struct Runs;
template <typename... P>
struct Runs<std::tuple<P...>> {
  static constexpr std::size_t kCount = sizeof...(P);
  static constexpr std::array<bool, kCount> kFixed{P::kFixed...};
  static constexpr std::array<std::size_t, kCount> kSize{P::kSize...};
  // For each part, its offset in its run; for the first of a run, the run's
  // length (else 0).
  static constexpr std::array<std::size_t, kCount> kOffset = [] {
    std::array<std::size_t, kCount> at{};
    std::size_t offset = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!kFixed[i]) offset = 0;
      at[i] = offset;
      if (kFixed[i]) offset += kSize[i];
    }
    return at;
  }();
  static constexpr std::array<std::size_t, kCount> kRunLength = [] {
    std::array<std::size_t, kCount> length{};
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!kFixed[i] || (i > 0 && kFixed[i - 1])) continue;
      for (std::size_t j = i; j < kCount && kFixed[j]; ++j) length[i] += kSize[j];
    }
    return length;
  }();
  static constexpr std::size_t kLeast = (std::size_t{0} + ... + P::kLeast);
  static constexpr std::size_t kMost = (std::size_t{0} + ... + P::kMost);
  static constexpr std::size_t kFixedSize = (std::size_t{0} + ... + (P::kFixed ? P::kSize : 0));
  static constexpr std::size_t kVariableParts = (std::size_t{0} + ... + (P::kFixed ? 0 : 1));
  // One run of fixed parts, then only strings.
  static constexpr bool kBlockThenStrings = [] {
    constexpr std::array<bool, kCount> kString{IsString<P>::kValue...};
    bool ordered = true;
    for (std::size_t i = 0; i < kCount; ++i) {
      ordered = ordered && (kFixed[i] ? i == 0 || kFixed[i - 1] : kString[i]);
    }
    return ordered;
  }();
};

template <std::size_t I = 0, typename R, typename Fields>
bool readParts(ByteReader& in, R& r, const Fields& fields, StringPool* pool, const std::byte* block = nullptr) {
  using Tuple = PartsTuple<Fields>;
  if constexpr (I == std::tuple_size_v<Tuple>) {
    return true;
  } else {
    using Layout = Runs<Tuple>;
    const auto& part = std::get<I>(fields);
    if constexpr (Layout::kFixed[I]) {
      if constexpr (Layout::kRunLength[I] > 0) {
        block = in.take(Layout::kRunLength[I]);
        if (block == nullptr) return true;
      }
      part.decode(block + Layout::kOffset[I], r);
      return readParts<I + 1>(in, r, fields, pool, block);
    } else {
      if (!part.read(in, r, pool)) return false;
      if (in.metEnd()) return true;
      return readParts<I + 1>(in, r, fields, pool, nullptr);
    }
  }
}

template <typename Fields, typename Visit>
constexpr void forEachField(const Fields& fields, Visit&& visit) {
  std::apply([&visit](const auto&... part) { (visit(part), ...); }, fields);
}

template <typename R, typename Fields>
std::size_t storedSize(const R& r, const Fields& fields) {
  return std::apply([&r](const auto&... part) { return (std::size_t{0} + ... + part.stored(r)); }, fields);
}

template <typename R, typename Fields>
void encodeParts(std::byte*& p, const R& r, const Fields& fields) {
  std::apply([&](const auto&... part) { (part.encode(p, r), ...); }, fields);
}

template <typename R, typename Fields>
std::size_t textRoom(const R& r, const Fields& fields) {
  return std::apply([&r](const auto&... part) { return (std::size_t{0} + ... + part.textRoom(r)); }, fields);
}

// The text form of one part, its byte strings in charset.
template <typename Part, typename R>
void putPartText(const Part& part, char*& at, const R& r, Charset charset) {
  if constexpr (requires { part.putText(at, r, charset); }) {
    part.putText(at, r, charset);
  } else {
    part.putText(at, r);
  }
}

// The text form of a record, its byte strings in charset (rrfile/quoting.h).
template <typename R, typename Fields>
void putText(char*& at, const R& r, const Fields& fields, Charset charset) {
  std::apply([&](const auto&... part) { (putPartText(part, at, r, charset), ...); }, fields);
}

template <typename R, typename Fields>
std::size_t jsonRoom(const R& r, const Fields& fields) {
  return std::apply([&r](const auto&... part) { return (std::size_t{0} + ... + part.jsonRoom(r)); }, fields);
}

template <typename R, typename Fields>
void putJson(char*& at, bool& first, const R& r, const Fields& fields) {
  std::apply([&](const auto&... part) { (part.putJson(at, first, r), ...); }, fields);
}

// Frees what the parts own, as a load gave it them (strings from new[]).
template <typename R, typename Fields>
void releaseParts(R& r, const Fields& fields) {
  std::apply([&r](const auto&... part) { (part.release(r), ...); }, fields);
}

template <typename R, typename Fields>
void swapParts(R& a, R& b, const Fields& fields, Role role) {
  std::apply([&](const auto&... part) { (part.swap(a, b, role), ...); }, fields);
}

template <typename R, typename Fields>
void formOfParts(JsonRecordForm& out, int part, bool payload, const Fields& fields) {
  std::apply([&](const auto&... p) { (p.template form<R>(out, part, payload), ...); }, fields);
}

template <typename E, typename R, typename Fields, typename Visit>
void valuesOfParts(const R& r, const Fields& fields, Visit& visit) {
  std::apply([&](const auto&... part) { (part.template values<E>(r, visit), ...); }, fields);
}

template <typename P, typename R, typename Fields>
P* partOfParts(const R& r, const Fields& fields) {
  P* found = nullptr;
  std::apply([&](const auto&... part) { ((found = found != nullptr ? found : part.template part<P>(r)), ...); },
             fields);
  return found;
}

// ---------------------------------------------------------------------------
// The parts.

// Writes " name=" (text) or ",\"name\":" (JSON) from at.
inline void putTextKey(char*& at, std::string_view name) {
  *at++ = ' ';
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  *at++ = '=';
}
inline void putJsonKey(char*& at, bool& first, std::string_view name) {
  if (!first) *at++ = ',';
  first = false;
  *at++ = '"';
  std::memcpy(at, name.data(), name.size());
  at += name.size();
  *at++ = '"';
  *at++ = ':';
}

template <typename E, typename Access, typename R>
void setNumbersOf(void* target, std::span<const std::int64_t> numbers) {
  if constexpr (requires { E::set(Access::of(*static_cast<R*>(target)), numbers.data()); }) {
    E::set(Access::of(*static_cast<R*>(target)), numbers.data());
  }
}

template <typename E, typename Access, typename R>
void setBytesOf(void* target, std::string& bytes) {
  if constexpr (requires { E::setBytes(Access::of(*static_cast<R*>(target)), bytes); }) {
    E::setBytes(Access::of(*static_cast<R*>(target)), bytes);
  }
}

// A value of encoding E, reached by Access.
template <typename E, typename Access>
struct Field {
  using Encoding = E;
  static constexpr bool kFixed = !E::kVariable;
  static constexpr std::size_t kSize = E::kStored;
  static constexpr std::size_t kLeast = E::kLeast;
  // Of the one variable encoding, a counted string: its length byte and the longest text.
  static constexpr std::size_t kMost = kFixed ? kSize : 1 + encoding::kLongestString;
  static constexpr bool kInJson = E::kShown && E::kJson.shape != JsonShape::none;

  std::string_view name;
  Role role = Role::kept;

  template <typename R>
  static constexpr auto& of(R& r) {
    return Access::of(r);
  }

  template <typename R>
  void decode(const std::byte* p, R& r) const {
    if constexpr (requires { E::decode(p, of(r)); }) E::decode(p, of(r));
  }
  template <typename R>
  bool read(ByteReader& in, R& r, StringPool* pool) const {
    return E::read(in, of(r), pool);
  }
  template <typename R>
  std::size_t stored(const R& r) const {
    if constexpr (kFixed) {
      return kSize;
    } else {
      return E::stored(of(r));
    }
  }
  template <typename R>
  void encode(std::byte*& p, const R& r) const {
    if constexpr (!kFixed) {
      E::put(p, of(r));
    } else {
      if constexpr (requires { E::encode(p, of(r)); }) {
        E::encode(p, of(r));
      } else {
        std::memset(p, 0, kSize);
      }
      p += kSize;
    }
  }
  template <typename R>
  std::size_t textRoom(const R&) const {
    if constexpr (E::kShown) {
      return name.size() + 2 + E::kTextRoom;
    } else {
      return 0;
    }
  }
  template <typename R>
  void putText(char*& at, const R& r, Charset charset) const {
    if constexpr (E::kShown) {
      putTextKey(at, name);
      if constexpr (requires { E::putText(at, of(r), charset); }) {
        E::putText(at, of(r), charset);
      } else {
        E::putText(at, of(r));
      }
    }
  }
  template <typename R>
  std::size_t jsonRoom(const R&) const {
    if constexpr (kInJson) {
      return name.size() + 4 + E::kJsonRoom;
    } else {
      return 0;
    }
  }
  template <typename R>
  void putJson(char*& at, bool& first, const R& r) const {
    if constexpr (kInJson) {
      putJsonKey(at, first, name);
      E::putJson(at, of(r));
    }
  }
  template <typename R>
  void release(R& r) const {
    if constexpr (requires { E::release(of(r)); }) E::release(of(r));
  }
  template <typename R>
  void swap(R& a, R& b, Role which) const {
    if constexpr (E::kShown) {
      if (role == which) std::swap(of(a), of(b));
    }
  }
  template <typename R>
  void form(JsonRecordForm& out, int part, bool payload) const {
    if constexpr (kInJson) {
      std::ptrdiff_t offset = -1;
      if constexpr (E::kJson.shape == JsonShape::whole && !E::kJson.eitherEnd) {
        static const R probe{};
        const auto& value = of(probe);
        if constexpr (sizeof(value) == 2) {
          offset = reinterpret_cast<const char*>(&value) - reinterpret_cast<const char*>(&probe);
        }
      }
      out.members.push_back(
          {name, &E::kJson, part, payload, offset, &setNumbersOf<E, Access, R>, &setBytesOf<E, Access, R>});
    }
  }
  template <typename Wanted, typename R, typename Visit>
  void values(const R& r, Visit& visit) const {
    if constexpr (std::is_same_v<Wanted, E>) visit(of(r));
  }
  template <typename P, typename R>
  P* part(const R&) const {
    return nullptr;
  }
};

template <typename Access>
struct IsString<Field<encoding::CountedString, Access>> {
  static constexpr bool kValue = true;
};

template <typename E, auto... kPath>
constexpr auto field(std::string_view name, Role role = Role::kept) {
  return Field<E, Member<kPath...>>{name, role};
}
template <auto... kPath>
constexpr auto byteField(std::string_view name, Role role = Role::kept) {
  return field<encoding::ByteField, kPath...>(name, role);
}
template <auto... kPath>
constexpr auto word(std::string_view name, Role role = Role::kept) {
  return field<encoding::Word, kPath...>(name, role);
}
template <auto... kPath>
constexpr auto signedWord(std::string_view name) {
  return field<encoding::SignedWord, kPath...>(name);
}
template <auto... kPath>
constexpr auto dword(std::string_view name) {
  return field<encoding::Dword, kPath...>(name);
}
template <auto... kPath>
constexpr auto count(std::string_view name) {
  return field<encoding::Count, kPath...>(name);
}
template <auto... kPath>
constexpr auto point(std::string_view name) {
  return field<encoding::Point, kPath...>(name);
}
template <auto... kPath>
constexpr auto rect(std::string_view name) {
  return field<encoding::Rect, kPath...>(name);
}
template <std::uint16_t kBit, auto... kPath>
constexpr auto flagBit(std::string_view name) {
  return field<encoding::FlagBit<kBit>, kPath...>(name);
}
template <std::size_t N, auto... kPath>
constexpr auto byteString(std::string_view name) {
  return field<encoding::ByteString<N>, kPath...>(name);
}
template <std::size_t N, auto... kPath>
constexpr auto rawBytes(std::string_view name) {
  return field<encoding::RawBytes<N>, kPath...>(name);
}
template <std::size_t N, auto... kPath>
constexpr auto wordArray(std::string_view name) {
  return field<encoding::WordArray<N>, kPath...>(name);
}
template <auto... kPath>
constexpr auto countedString(std::string_view name, Role role = Role::kept) {
  return field<encoding::CountedString, kPath...>(name, role);
}

struct NoValue {
  template <typename R>
  static NoValue& of(R&) {
    static NoValue none;
    return none;
  }
};
template <std::size_t N>
constexpr auto reserved() {
  return Field<encoding::Reserved<N>, NoValue>{""};
}

template <typename F>
using EncodingOf = typename std::remove_cvref_t<F>::Encoding;

// Array fields of as many elements each, stored element by element in turn.
template <typename... F>
struct Interleaved {
  using First = std::tuple_element_t<0, std::tuple<F...>>;
  using Element = typename EncodingOf<First>::Element;
  static constexpr std::size_t kLength = EncodingOf<First>::kCount;
  static constexpr std::size_t kWays = sizeof...(F);
  static constexpr bool kFixed = true;
  static constexpr std::size_t kSize = (F::kSize + ...);
  static constexpr std::size_t kLeast = kSize;
  static constexpr std::size_t kMost = kSize;
  static_assert(((EncodingOf<F>::kCount == kLength && std::is_same_v<typename EncodingOf<F>::Element, Element>) && ...));

  std::tuple<F...> fields;

  // Calls visit(field, way) for each field in turn.
  template <typename Visit>
  void eachWay(Visit&& visit) const {
    std::size_t way = 0;
    std::apply([&](const auto&... f) { (visit(f, way++), ...); }, fields);
  }

  template <typename R>
  void decode(const std::byte* p, R& r) const {
    eachWay([&](const auto& f, std::size_t way) {
      for (std::size_t i = 0; i < kLength; ++i) Element::decode(p + (i * kWays + way) * Element::kStored, f.of(r)[i]);
    });
  }
  template <typename R>
  std::size_t stored(const R&) const {
    return kSize;
  }
  template <typename R>
  void encode(std::byte*& p, const R& r) const {
    eachWay([&](const auto& f, std::size_t way) {
      for (std::size_t i = 0; i < kLength; ++i) Element::encode(p + (i * kWays + way) * Element::kStored, f.of(r)[i]);
    });
    p += kSize;
  }
  // As text, element by element in disk order, each keyed name[i].
  template <typename R>
  std::size_t textRoom(const R&) const {
    std::size_t room = 0;
    eachWay([&](const auto& f, std::size_t) { room += kLength * (f.name.size() + 4 + kIndexDigits + Element::kTextRoom); });
    return room;
  }
  template <typename R>
  void putText(char*& at, const R& r) const {
    for (std::size_t i = 0; i < kLength; ++i) {
      eachWay([&](const auto& f, std::size_t) {
        *at++ = ' ';
        std::memcpy(at, f.name.data(), f.name.size());
        at += f.name.size();
        *at++ = '[';
        encoding::putNumber(at, static_cast<std::uint32_t>(i));
        *at++ = ']';
        *at++ = '=';
        Element::putText(at, f.of(r)[i]);
      });
    }
  }
  template <typename R>
  std::size_t jsonRoom(const R& r) const {
    std::size_t room = 0;
    eachWay([&](const auto& f, std::size_t) { room += f.jsonRoom(r); });
    return room;
  }
  template <typename R>
  void putJson(char*& at, bool& first, const R& r) const {
    eachWay([&](const auto& f, std::size_t) { f.putJson(at, first, r); });
  }
  template <typename R>
  void release(R&) const {}
  template <typename R>
  void swap(R& a, R& b, Role role) const {
    eachWay([&](const auto& f, std::size_t) { f.swap(a, b, role); });
  }
  template <typename R>
  void form(JsonRecordForm& out, int part, bool payload) const {
    eachWay([&](const auto& f, std::size_t) { f.template form<R>(out, part, payload); });
  }
  template <typename Wanted, typename R, typename Visit>
  void values(const R& r, Visit& visit) const {
    eachWay([&](const auto& f, std::size_t) { f.template values<Wanted>(r, visit); });
  }
  template <typename P, typename R>
  P* part(const R&) const {
    return nullptr;
  }

 private:
  static constexpr std::size_t kIndexDigits = kLength <= 10 ? 1 : kLength <= 100 ? 2 : 5;
};

template <typename... F>
constexpr auto interleaved(F... fields) {
  return Interleaved<F...>{std::tuple<F...>{fields...}};
}

// The values a case holds for its selector.
template <std::int64_t... kValues>
struct OneOf {
  static constexpr bool test(std::int64_t v) { return ((v == kValues) || ...); }
};
struct NotZero {
  static constexpr bool test(std::int64_t v) { return v != 0; }
};

// What a load derives once a case is read (nothing here); a hook H offers
// static bool loaded(R&), false when memory ran out.
struct DerivesNothing {
  template <typename R>
  static bool loaded(R&) {
    return true;
  }
};

template <typename Match, typename Hook, typename... P>
struct Case {
  std::tuple<P...> parts;
};

template <typename Match, typename Hook = DerivesNothing, typename... P>
constexpr auto on(P... parts) {
  return Case<Match, Hook, P...>{std::tuple<P...>{parts...}};
}

template <typename C>
struct CaseTraits;
template <typename Match, typename Hook, typename... P>
struct CaseTraits<Case<Match, Hook, P...>> {
  using MatchType = Match;
  using HookType = Hook;
};

// The parts of the first case whose Match holds the selector's value.
template <typename Selector, typename... C>
struct Switch {
  static constexpr bool kFixed = false;
  static constexpr std::size_t kSize = 0;
  static constexpr std::size_t kLeast = 0;
  static constexpr std::size_t kMost = std::max({std::size_t{0}, Runs<PartsTuple<decltype(C::parts)>>::kMost...});

  std::string_view selector;
  std::tuple<C...> cases;

  // Calls visit(case) for the case chosen for r, if any.
  template <typename R, typename Visit>
  void chosen(const R& r, Visit&& visit) const {
    const auto value = static_cast<std::int64_t>(Selector::of(r));
    std::apply(
        [&](const auto&... c) {
          (void)((CaseTraits<std::remove_cvref_t<decltype(c)>>::MatchType::test(value) ? (visit(c), true) : false) ||
                 ...);
        },
        cases);
  }

  template <typename R>
  bool read(ByteReader& in, R& r, StringPool* pool) const {
    bool ok = true;
    chosen(r, [&](const auto& c) {
      ok = readParts(in, r, c.parts, pool);
      if (ok && !in.metEnd()) ok = CaseTraits<std::remove_cvref_t<decltype(c)>>::HookType::loaded(r);
    });
    return ok;
  }
  template <typename R>
  std::size_t stored(const R& r) const {
    std::size_t size = 0;
    chosen(r, [&](const auto& c) { size = storedSize(r, c.parts); });
    return size;
  }
  template <typename R>
  void encode(std::byte*& p, const R& r) const {
    chosen(r, [&](const auto& c) { encodeParts(p, r, c.parts); });
  }
  template <typename R>
  std::size_t textRoom(const R& r) const {
    std::size_t room = 0;
    chosen(r, [&](const auto& c) { room = ::textRoom(r, c.parts); });
    return room;
  }
  template <typename R>
  void putText(char*& at, const R& r, Charset charset) const {
    chosen(r, [&](const auto& c) { ::putText(at, r, c.parts, charset); });
  }
  template <typename R>
  std::size_t jsonRoom(const R& r) const {
    std::size_t room = 0;
    chosen(r, [&](const auto& c) { room = ::jsonRoom(r, c.parts); });
    return room;
  }
  template <typename R>
  void putJson(char*& at, bool& first, const R& r) const {
    chosen(r, [&](const auto& c) { ::putJson(at, first, r, c.parts); });
  }
  template <typename R>
  void release(R& r) const {
    chosen(r, [&](const auto& c) { releaseParts(r, c.parts); });
  }
  template <typename R>
  void swap(R&, R&, Role) const {}
  template <typename R>
  void form(JsonRecordForm& out, int, bool payload) const {
    std::apply(
        [&](const auto&... c) {
          ((out.parts.push_back({selector, &CaseTraits<std::remove_cvref_t<decltype(c)>>::MatchType::test}),
            formOfParts<R>(out, static_cast<int>(out.parts.size()), payload, c.parts)),
           ...);
        },
        cases);
  }
  template <typename Wanted, typename R, typename Visit>
  void values(const R& r, Visit& visit) const {
    chosen(r, [&](const auto& c) { valuesOfParts<Wanted>(r, c.parts, visit); });
  }
  template <typename P, typename R>
  P* part(const R& r) const {
    P* found = nullptr;
    chosen(r, [&](const auto& c) { found = partOfParts<P>(r, c.parts); });
    return found;
  }
};

template <auto... kSelector, typename... C>
constexpr auto switchOn(std::string_view selector, C... cases) {
  return Switch<Member<kSelector...>, C...>{selector, std::tuple<C...>{cases...}};
}

// Parts present only when Match holds the value reached by kSelector.
template <auto kSelector, typename Match, typename... P>
constexpr auto when(std::string_view selector, P... parts) {
  return switchOn<kSelector>(selector, on<Match>(parts...));
}

// A record P of its own description, held through a pointer that Access
// reaches (void* or P*): present when the pointer is not none.
template <typename P, typename Access, typename Fields>
struct Owned {
  static constexpr bool kFixed = false;
  static constexpr std::size_t kSize = 0;
  static constexpr std::size_t kLeast = 0;
  static constexpr std::size_t kMost = Runs<PartsTuple<Fields>>::kMost;

  Fields fields;

  template <typename R>
  static P* payloadOf(const R& r) {
    return static_cast<P*>(Access::of(r));
  }

  // A new P, zeroed, then its fields.
  template <typename R>
  bool read(ByteReader& in, R& r, StringPool* pool) const {
    auto* const payload = new (std::nothrow) P();
    if (payload == nullptr) return false;
    Access::of(r) = payload;
    return readParts(in, *payload, fields, pool);
  }
  template <typename R>
  std::size_t stored(const R& r) const {
    const P* payload = payloadOf(r);
    return payload != nullptr ? storedSize(*payload, fields) : 0;
  }
  template <typename R>
  void encode(std::byte*& p, const R& r) const {
    if (const P* payload = payloadOf(r)) encodeParts(p, *payload, fields);
  }
  template <typename R>
  std::size_t textRoom(const R& r) const {
    const P* payload = payloadOf(r);
    return payload != nullptr ? ::textRoom(*payload, fields) : 0;
  }
  template <typename R>
  void putText(char*& at, const R& r, Charset charset) const {
    if (const P* payload = payloadOf(r)) ::putText(at, *payload, fields, charset);
  }
  template <typename R>
  std::size_t jsonRoom(const R& r) const {
    const P* payload = payloadOf(r);
    return payload != nullptr ? ::jsonRoom(*payload, fields) : 0;
  }
  template <typename R>
  void putJson(char*& at, bool& first, const R& r) const {
    if (const P* payload = payloadOf(r)) ::putJson(at, first, *payload, fields);
  }
  template <typename R>
  void release(R& r) const {
    if (P* payload = payloadOf(r)) {
      releaseParts(*payload, fields);
      delete payload;
    }
    Access::of(r) = nullptr;
  }
  template <typename R>
  void swap(R&, R&, Role) const {}
  template <typename R>
  void form(JsonRecordForm& out, int part, bool) const {
    formOfParts<P>(out, part, true, fields);
  }
  template <typename Wanted, typename R, typename Visit>
  void values(const R& r, Visit& visit) const {
    if (const P* payload = payloadOf(r)) valuesOfParts<Wanted>(*payload, fields, visit);
  }
  template <typename Wanted, typename R>
  Wanted* part(const R& r) const {
    if constexpr (std::is_same_v<Wanted, P>) {
      return payloadOf(r);
    } else {
      return nullptr;
    }
  }
};

template <typename P, auto... kPointer, typename Fields>
constexpr auto owned(const Fields& fields) {
  return Owned<P, Member<kPointer...>, Fields>{fields};
}

// ---------------------------------------------------------------------------
// Whole records.

// Reads one record described by fields (strings from pool, or new[]
// without one). Reading stops where the reader meets the end of the data:
// the part not wholly there, and every part after it, are left as they
// were. False only when memory ran out (what was allocated stays attached,
// for releaseRecord).
template <typename R, typename Fields>
bool readRecord(ByteReader& in, R& r, const Fields& fields, StringPool* pool = nullptr) {
  return readParts(in, r, fields, pool);
}

// Writes one record, claimed from the writer at once.
template <typename R, typename Fields>
void writeRecord(ByteWriter& out, const R& r, const Fields& fields) {
  std::byte* p = out.claim(storedSize(r, fields));
  encodeParts(p, r, fields);
}

// Frees what a record owns, as a load gave it (strings from new[], owned
// records, the arrays of a point list).
template <typename R, typename Fields>
void releaseRecord(R& r, const Fields& fields) {
  releaseParts(r, fields);
}

// Exchanges the fields of a role between two records.
template <typename R, typename Fields>
void swapFields(R& a, R& b, const Fields& fields, Role role) {
  swapParts(a, b, fields, role);
}

// Calls visit(value) for every value of encoding E the record holds, in
// disk order (within the variant parts it has).
template <typename E, typename R, typename Fields, typename Visit>
void forEachValueOf(const R& r, const Fields& fields, Visit&& visit) {
  valuesOfParts<E>(r, fields, visit);
}

// The owned record of type P (or the point list) that the record's variant
// parts hold, or none.
template <typename P, typename R, typename Fields>
P* partOf(const R& r, const Fields& fields) {
  return partOfParts<P>(r, fields);
}

// The members of R's JSON object (see above).
template <typename R, typename Fields>
JsonRecordForm jsonFormOf(const Fields& fields) {
  JsonRecordForm out;
  formOfParts<R>(out, 0, false, fields);
  return out;
}

// The least a record takes on disk: its fixed parts, each string's length
// byte; a variant part may be absent.
template <typename Fields>
constexpr std::size_t leastSize(const Fields&) {
  return Runs<PartsTuple<Fields>>::kLeast;
}

// The most a record can take on disk: every variant part at its largest,
// every string at its longest, a point list at the most points its count can
// say.
template <typename Fields>
constexpr std::size_t mostSize(const Fields&) {
  return Runs<PartsTuple<Fields>>::kMost;
}

// The stored size of a description's fixed parts.
template <typename Fields>
constexpr std::size_t fixedSize(const Fields&) {
  return Runs<PartsTuple<Fields>>::kFixedSize;
}

// True when the description is one block of fixed parts and then only
// strings (how a car is laid out, and what the walk over cars left in
// place relies on).
template <typename Fields>
constexpr bool isBlockThenStrings(const Fields&) {
  return Runs<PartsTuple<Fields>>::kBlockThenStrings;
}

template <typename Fields>
constexpr std::size_t stringCount(const Fields&) {
  return Runs<PartsTuple<Fields>>::kVariableParts;
}

// Where the field called name begins in the fixed block of a description
// that is one block, then strings.
template <typename Fields>
constexpr std::size_t fixedOffsetOf(const Fields& fields, std::string_view name) {
  std::size_t at = 0;
  std::size_t found = fixedSize(fields);
  forEachField(fields, [&](const auto& part) {
    if constexpr (requires { part.name; }) {
      if (part.name == name) found = at;
    }
    if constexpr (std::remove_cvref_t<decltype(part)>::kFixed) at += std::remove_cvref_t<decltype(part)>::kSize;
  });
  return found;
}

// The fixed parts of a record that is only fixed parts (or strings after
// them, which are left alone), from and into a block of fixedSize bytes.
template <typename R, typename Fields>
void decodeFixed(const std::byte* p, R& r, const Fields& fields) {
  using Layout = Runs<PartsTuple<Fields>>;
  std::size_t i = 0;
  forEachField(fields, [&](const auto& part) {
    if constexpr (std::remove_cvref_t<decltype(part)>::kFixed) part.decode(p + Layout::kOffset[i], r);
    ++i;
  });
}

template <typename R, typename Fields>
void encodeFixed(std::byte* p, const R& r, const Fields& fields) {
  forEachField(fields, [&](const auto& part) {
    if constexpr (std::remove_cvref_t<decltype(part)>::kFixed) part.encode(p, r);  // moves p past it
  });
}

namespace encoding {

// N records of one fixed-size description, back to back (a std::array);
// shown by the views as records of their own.
template <std::size_t N, const auto& kFields>
struct Table {
  static constexpr bool kVariable = false;
  static constexpr bool kShown = false;
  static constexpr std::size_t kEntryStored = fixedSize(kFields);
  static constexpr std::size_t kStored = N * kEntryStored;
  static constexpr std::size_t kLeast = kStored;
  static constexpr const JsonForm& kJson = kNoMember;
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

template <std::size_t N, const auto& kFields, auto... kPath>
constexpr auto table(std::string_view name) {
  return field<encoding::Table<N, kFields>, kPath...>(name);
}
