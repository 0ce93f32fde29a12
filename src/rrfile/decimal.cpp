/*
 * Builds, once, the table of ready-made digits that putVaryingDecimal copies from.
 */
#include "rrfile/decimal.h"

#include <memory>

namespace decimal {

const std::uint64_t* signed16Digits() {
  static const std::unique_ptr<std::uint64_t[]> digits = [] {
    auto words = std::make_unique<std::uint64_t[]>(std::size_t{1} << 16);
    for (int v = -32768; v <= 32767; ++v) {
      std::array<char, 16> text{};
      const auto length = static_cast<std::uint64_t>(detail::putSigned16Branchless(text.data(), v) - text.data());
      std::uint64_t word = 0;
      std::memcpy(&word, text.data(), 6);
      // For -5 the index is 65531, and the word holds '-', then '5', with the length 2 in its top
      // byte.
      words[static_cast<std::uint16_t>(v)] = word | length << 56;
    }
    return words;
  }();
  return digits.get();
}

}  // namespace decimal
