// The dump's numbers are the digits std::to_chars writes, for every 16-bit
// value and at the edges of the wider ones, and nothing is written past them
// beyond the room the contract asks for.
#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "rrfile/decimal.h"

namespace {

// Writes a value twice, once with std::to_chars and once with the function under test, and
// compares the two texts. The buffer under test is filled with a marker first, so a write beyond
// the permitted room shows as a changed character. Narrow types are run through in full, wider
// ones at chosen values.
template <typename Number>
void expectDigitsOf(Number value) {
  std::array<char, decimal::kRoom> expected{};
  const std::string_view want(expected.data(),
                              static_cast<std::size_t>(std::to_chars(expected.data(), expected.data() + expected.size(), value).ptr -
                                                       expected.data()));
  // The 8 characters beyond kRoom are the guard area.
  std::array<char, decimal::kRoom + 8> got{};
  got.fill('#');
  const char* end = decimal::putDecimal(got.data(), value);
  // The plus promotes an 8-bit value to int, so a failure prints a number and not a character.
  ASSERT_EQ(std::string_view(got.data(), static_cast<std::size_t>(end - got.data())), want) << +value;
  // The check starts at kRoom, not at end: characters between the two may be overwritten.
  for (std::size_t i = decimal::kRoom; i < got.size(); ++i) ASSERT_EQ(got[i], '#') << +value;
}

TEST(Decimal, EverySixteenBitValueIsWrittenAsToCharsWritesIt) {
  // The counter is wider than the type tested; a 16-bit one would wrap after 65535 and the loop
  // would not end.
  for (unsigned v = 0; v <= std::numeric_limits<std::uint16_t>::max(); ++v) expectDigitsOf(static_cast<std::uint16_t>(v));
  for (int v = std::numeric_limits<std::int16_t>::min(); v <= std::numeric_limits<std::int16_t>::max(); ++v) {
    expectDigitsOf(static_cast<std::int16_t>(v));
  }
  for (unsigned v = 0; v <= 255; ++v) expectDigitsOf(static_cast<std::uint8_t>(v));
}

TEST(Decimal, EverySignedSixteenBitValueOfVaryingLengthIsWrittenAsToCharsWritesIt) {
  for (int v = std::numeric_limits<std::int16_t>::min(); v <= std::numeric_limits<std::int16_t>::max(); ++v) {
    const auto value = static_cast<std::int16_t>(v);
    std::array<char, decimal::kRoom> expected{};
    const char* wanted = std::to_chars(expected.data(), expected.data() + expected.size(), value).ptr;
    // Its room is 8 characters: nothing past them.
    std::array<char, 16> got{};
    got.fill('#');
    // The longest value, -32768, has 6 characters, so it fits the 8 with room to spare.
    const char* end = decimal::putVaryingDecimal(got.data(), value);
    ASSERT_EQ(std::string_view(got.data(), static_cast<std::size_t>(end - got.data())),
              std::string_view(expected.data(), static_cast<std::size_t>(wanted - expected.data())))
        << v;
    for (std::size_t i = 8; i < got.size(); ++i) ASSERT_EQ(got[i], '#') << v;
  }
}

TEST(Decimal, WiderValuesAreWrittenAsToCharsWritesThem) {
  // The minimum has no positive counterpart in 32 bits, 65536 is the first value past 16 bits, and
  // 99999999 is the last with eight digits.
  for (const std::int32_t v : {std::numeric_limits<std::int32_t>::min(), -65536, -1, 0, 65536, 99999999,
                               std::numeric_limits<std::int32_t>::max()}) {
    expectDigitsOf(v);
  }
  // 65535 and 65536 lie on either side of the 16-bit limit, and 4294967295 is the largest value,
  // with ten digits.
  for (const std::uint32_t v : {0u, 65535u, 65536u, 4294967295u}) expectDigitsOf(v);
}

}  // namespace
