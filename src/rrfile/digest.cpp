#include "rrfile/digest.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5u;
constexpr std::size_t kLanes = 8;

// v rotated left by r bits, 0 < r < 64 (std::rotl's count is an int in one
// library and unsigned in another).
constexpr std::uint64_t rotateLeft(std::uint64_t v, unsigned r) { return (v << r) | (v >> (64 - r)); }

// The eight bytes at p as a little-endian word, whatever the host.
std::uint64_t wordAt(const std::byte* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

std::uint64_t digestOf(std::span<const std::byte> bytes) {
  const std::byte* p = bytes.data();
  const std::size_t n = bytes.size();
  std::array<std::uint64_t, kLanes> lanes{kPrime1, kPrime2,           kPrime3,           kPrime4,
                                          kPrime5, kPrime1 ^ kPrime3, kPrime2 ^ kPrime4, kPrime3 ^ kPrime5};
  std::size_t i = 0;
  for (; i + kLanes * 8 <= n; i += kLanes * 8) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      lanes[k] = rotateLeft(lanes[k] + wordAt(p + i + 8 * k) * kPrime2, 31) * kPrime1;
    }
  }
  std::uint64_t h = static_cast<std::uint64_t>(n) * kPrime5;
  for (std::size_t k = 0; k < kLanes; ++k)
    h = (h ^ rotateLeft(lanes[k], static_cast<unsigned>(k * 7 + 1))) * kPrime1 + kPrime4;
  for (; i + 8 <= n; i += 8) h = rotateLeft(h ^ (wordAt(p + i) * kPrime2), 27) * kPrime1 + kPrime4;
  for (; i < n; ++i) h = rotateLeft(h ^ (std::to_integer<std::uint64_t>(p[i]) * kPrime5), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}
