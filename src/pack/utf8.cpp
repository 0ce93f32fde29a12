/*
 * Checks UTF-8 in one forward pass. The lead byte fixes a character's length and the range of its
 * second byte, which is enough to rule out every ill-formed sequence; wellFormed is that scan
 * reaching the end of the text.
 */
#include "pack/utf8.h"

namespace utf8 {

namespace {

// The length of the character that lead begins, and the range its second
// byte must be in; 0 when lead begins none.
struct Sequence {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

Sequence sequenceOf(unsigned char lead) {
  if (lead < 0x80) return {1};
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  // After E0 a second byte below A0 would be overlong; ED stops at 9F to keep out surrogates, and
  // F4 at 8F to stay within U+10FFFF.
  if (lead == 0xE0) return {3, 0xA0};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

std::size_t wholeCharacters(std::string_view text, bool& broken) {
  broken = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence s = sequenceOf(static_cast<unsigned char>(text[i]));
    if (s.length == 0) {
      broken = true;
      return i;
    }
    for (std::size_t k = 1; k < s.length; ++k) {
      // broken stays false here: for E2 82 at the end of text the result is the index of E2, so a
      // caller can retry with more bytes.
      if (i + k == text.size()) return i;  // cut short
      const auto b = static_cast<unsigned char>(text[i + k]);
      const bool fits = k == 1 ? b >= s.low && b <= s.high : (b & 0xC0) == 0x80;
      if (!fits) {
        broken = true;
        return i;
      }
    }
    i += s.length;
  }
  return i;
}

bool wellFormed(std::string_view text) {
  bool broken = false;
  return wholeCharacters(text, broken) == text.size();
}

std::size_t cutBefore(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text.size();
  // text[end] is the first byte left out, and exists because text is longer than most. For 61 C3
  // A9 with most 2, A9 continues a character, so end drops to 1.
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace utf8
