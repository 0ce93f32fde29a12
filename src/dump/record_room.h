// How much room the text and JSON views need for one record's shown fields,
// keys and separators included and every string at its longest, so that a
// record is written straight into the output after a single check.
#pragma once

#include <cstddef>
#include <tuple>

#include "rrfile/decimal.h"
#include "rrfile/quoting.h"
#include "rrfile/fields.h"

namespace room {

inline constexpr std::size_t kNumber = decimal::kRoom;
inline constexpr std::size_t kLongestString = 255;

template <typename E>
constexpr std::size_t ofValue() {
  if constexpr (kIsReserved<E> || kIsTable<E>) {
    return 0;
  } else if constexpr (std::is_same_v<E, encoding::Point>) {
    return 2 * kNumber + 3;
  } else if constexpr (std::is_same_v<E, encoding::Rect>) {
    return 4 * kNumber + 5;
  } else if constexpr (kIsString<E>) {
    return jsonStringRoom(kLongestString);
  } else if constexpr (kIsByteString<E>) {
    return jsonStringRoom(E::kStored);
  } else if constexpr (kIsRawBytes<E>) {
    return 4 * E::kStored + 2;
  } else if constexpr (kIsWordArray<E>) {
    return (kNumber + 1) * (E::kStored / 2) + 2;
  } else {
    return kNumber;
  }
}

}  // namespace room

// The room for every shown field of a record that fields describes, and a
// bracket on either side.
template <typename... F>
constexpr std::size_t recordRoom(const std::tuple<F...>& fields) {
  return std::apply(
      [](const auto&... field) {
        return ((field.name.size() + 4 + room::ofValue<EncodingOf<decltype(field)>>()) + ... + 2);
      },
      fields);
}
