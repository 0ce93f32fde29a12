#include "rrfile/digest.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CARSHUFL_DIGEST_AES 1
#include <immintrin.h>
#endif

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

// Eight lanes of multiply and rotate over 64-byte pieces, the rest folded in
// a word and then a byte at a time, the length mixed in.
std::uint64_t digestByWords(std::span<const std::byte> bytes) {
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
  for (std::size_t k = 0; k < kLanes; ++k) {
    h = (h ^ rotateLeft(lanes[k], static_cast<unsigned>(k * 7 + 1))) * kPrime1 + kPrime4;
  }
  for (; i + 8 <= n; i += 8) h = rotateLeft(h ^ (wordAt(p + i) * kPrime2), 27) * kPrime1 + kPrime4;
  for (; i < n; ++i) h = rotateLeft(h ^ (std::to_integer<std::uint64_t>(p[i]) * kPrime5), 11) * kPrime1;
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

#if CARSHUFL_DIGEST_AES
// Eight lanes of 16 bytes, each piece of a lane taken in by one AES round
// (a bijection of the lane, the piece added after it), so that a piece that
// differs makes its lane differ from then on; the rest of the bytes in a
// ninth lane with the length, padded with zeros; the lanes folded into it
// by further rounds, and its two halves into one word. About twice as fast
// as the words above, where the processor has AES rounds.
__attribute__((target("aes,sse4.1"))) std::uint64_t digestByAesRounds(std::span<const std::byte> bytes) {
  const std::byte* p = bytes.data();
  const std::size_t n = bytes.size();
  constexpr std::size_t kLaneBytes = 16;
  // (A vector type keeps its alignment only outside a template's arguments.)
  __m128i lanes[kLanes];
  for (std::size_t k = 0; k < kLanes; ++k) {
    const std::uint64_t high = kPrime1 * (k + 1);
    const std::uint64_t low = kPrime2 ^ (k * kPrime3);
    lanes[k] = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  }
  std::size_t i = 0;
  for (; i + kLanes * kLaneBytes <= n; i += kLanes * kLaneBytes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      __m128i piece;
      std::memcpy(&piece, p + i + kLaneBytes * k, sizeof piece);
      lanes[k] = _mm_aesenc_si128(lanes[k], piece);
    }
  }
  __m128i h = _mm_set_epi64x(static_cast<long long>(n), static_cast<long long>(kPrime5));
  for (; i + kLaneBytes <= n; i += kLaneBytes) {
    __m128i piece;
    std::memcpy(&piece, p + i, sizeof piece);
    h = _mm_aesenc_si128(h, piece);
  }
  if (i < n) {
    __m128i piece = _mm_setzero_si128();
    std::memcpy(&piece, p + i, n - i);
    h = _mm_aesenc_si128(h, piece);
  }
  for (const __m128i& lane : lanes) h = _mm_aesenc_si128(h, lane);
  h = _mm_aesenc_si128(h, h);
  h = _mm_aesenc_si128(h, h);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(h)) ^ static_cast<std::uint64_t>(_mm_extract_epi64(h, 1));
}

bool hasAesRounds() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
}
#endif

}  // namespace

std::uint64_t digestOf(std::span<const std::byte> bytes) {
#if CARSHUFL_DIGEST_AES
  static const bool aes = hasAesRounds();
  if (aes) return digestByAesRounds(bytes);
#endif
  return digestByWords(bytes);
}
