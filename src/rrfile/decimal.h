// Whole numbers in decimal, written straight into the dump's buffer, as
// std::to_chars writes them: a '-' for a negative value, no leading zeros.
//
// Nearly every number of a dump is a 16-bit field of a car, and there are
// millions of them: those are made without a loop, as one store of up to 8
// bytes, so the buffer must have room for 8 characters from at even when
// fewer are written. Every other number goes to std::to_chars.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace decimal {

// Room that putDecimal needs from at for any value up to 32 bits.
inline constexpr std::size_t kRoom = 11;  // -2147483648

namespace detail {

// "00" to "99", each pair as a little-endian 16-bit word.
inline constexpr auto kPairs = [] {
  std::array<std::uint16_t, 100> pairs{};
  for (unsigned i = 0; i < 100; ++i) pairs[i] = static_cast<std::uint16_t>(('0' + i / 10) | (('0' + i % 10) << 8));
  return pairs;
}();

// Each length class is one store with the leading zero shifted out: the
// branches follow a field's usual size, which varies little along a file.
inline char* putUnsigned16(char* at, unsigned value) {
  if (value < 100) {
    const unsigned length = 1u + (value >= 10);
    const auto digits = static_cast<std::uint16_t>(kPairs[value] >> (8 * (2 - length)));
    std::memcpy(at, &digits, sizeof digits);
    return at + length;
  }
  if (value < 10000) {
    const unsigned length = 3u + (value >= 1000);
    const std::uint32_t digits = (kPairs[value / 100] | std::uint32_t{kPairs[value % 100]} << 16) >> (8 * (4 - length));
    std::memcpy(at, &digits, sizeof digits);
    return at + length;
  }
  const unsigned rest = value % 10000;
  const std::uint64_t digits = ('0' + value / 10000) | std::uint64_t{kPairs[rest / 100]} << 8 |
                               std::uint64_t{kPairs[rest % 100]} << 24;
  std::memcpy(at, &digits, sizeof digits);
  return at + 5;
}

// Any value of 16 bits with its sign, without a branch: for numbers whose
// length varies from one to the next, such as the coordinates of a figure's
// points, where the branches above would be guessed wrong half the time.
// The five digits of the magnitude with leading zeros, in one word, shifted
// so that only the significant ones are stored, the sign in front.
inline char* putSigned16Branchless(char* at, int value) {
  const bool negative = value < 0;
  const auto magnitude = static_cast<unsigned>(negative ? -value : value);
  const unsigned rest = magnitude % 10000;
  std::uint64_t digits =
      ('0' + magnitude / 10000) | std::uint64_t{kPairs[rest / 100]} << 8 | std::uint64_t{kPairs[rest % 100]} << 24;
  const unsigned length = 1u + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000) + (magnitude >= 10000);
  digits >>= 8 * (5 - length);
  const auto sign = static_cast<unsigned>(negative);
  digits = (digits << (8 * sign)) | (sign * std::uint64_t{'-'});
  std::memcpy(at, &digits, sizeof digits);
  return at + length + sign;
}

}  // namespace detail

// The digits of every signed 16-bit value, each as one word: up to six
// characters from its low byte, their number in its high byte (512 KB, made
// on first use).
const std::uint64_t* signed16Digits();

// A 16-bit value whose length varies from one to the next (a point's
// coordinate), as putDecimal writes it; room for 8 characters from at.
inline char* putVaryingDecimal(char* at, std::int16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    static const std::uint64_t* const digits = signed16Digits();
    const std::uint64_t word = digits[static_cast<std::uint16_t>(value)];
    std::memcpy(at, &word, sizeof word);
    return at + (word >> 56);
  } else {
    return std::to_chars(at, at + kRoom, value).ptr;
  }
}

// Writes value from at and returns where it ends; room for kRoom characters
// (and for 8 at least) from at.
template <typename Number>
char* putDecimal(char* at, Number value) {
  static_assert(std::is_integral_v<Number> && sizeof(Number) <= 4);
  if constexpr (sizeof(Number) <= 2 && std::endian::native == std::endian::little) {
    if constexpr (std::is_signed_v<Number>) {
      if (value < 0) {
        *at++ = '-';
        return detail::putUnsigned16(at, static_cast<unsigned>(-static_cast<int>(value)));
      }
    }
    return detail::putUnsigned16(at, static_cast<unsigned>(value));
  } else {
    return std::to_chars(at, at + kRoom, value).ptr;
  }
}

// Writes value with exactly decimals digits after the point into [first,
// last), as std::to_chars(first, last, value, std::chars_format::fixed,
// decimals) does, and returns where it ends (last when there is no room).
// A C++ library without floating-point to_chars (the WebAssembly build's)
// gets the same characters from the C library's printf, whose locale there
// is always "C".
inline char* putFixed(char* first, char* last, double value, int decimals) {
#if defined(__cpp_lib_to_chars)
  const std::to_chars_result result = std::to_chars(first, last, value, std::chars_format::fixed, decimals);
  return result.ec == std::errc{} ? result.ptr : last;
#else
  const auto room = static_cast<std::size_t>(last - first);
  const int length = std::snprintf(first, room, "%.*f", decimals, value);
  return length >= 0 && static_cast<std::size_t>(length) < room ? first + length : last;
#endif
}

// The shortest digits that read back as value, as std::to_chars writes them
// ("3", "0.5", "1e+20"); the same from printf's %g at the least precision that
// reads back, where the C++ library has no floating-point to_chars.
inline char* putShortest(char* first, char* last, double value) {
#if defined(__cpp_lib_to_chars)
  const std::to_chars_result result = std::to_chars(first, last, value);
  return result.ec == std::errc{} ? result.ptr : first;
#else
  const auto room = static_cast<std::size_t>(last - first);
  for (int precision = 1; precision <= 17; ++precision) {
    const int length = std::snprintf(first, room, "%.*g", precision, value);
    if (length < 0 || static_cast<std::size_t>(length) >= room) return first;
    if (std::strtod(first, nullptr) == value || precision == 17) return first + length;
  }
  return first;
#endif
}

}  // namespace decimal
