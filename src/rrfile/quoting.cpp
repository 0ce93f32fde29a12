#include "rrfile/quoting.h"

#include <array>

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void appendQuoted(std::string& quoted, std::string_view bytes) {
  quoted += '"';
  appendEscaped(quoted, bytes);
  quoted += '"';
}

void appendEscaped(std::string& escaped, std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (b >= 0x20 && b <= 0x7E) {
      escaped += c;
    } else {
      escaped += "\\x";
      escaped += kHex[b >> 4];
      escaped += kHex[b & 15];
    }
  }
}

std::string quotedBytes(std::string_view bytes) {
  std::string quoted;
  appendQuoted(quoted, bytes);
  return quoted;
}

std::string bytesAsCodePoints(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

bool codePointsAsBytes(std::string_view utf8, std::string& bytes) {
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
      continue;
    }
    // Only the two-byte forms of U+0080 to U+00FF (lead byte 0xC2 or 0xC3).
    if ((b != 0xC2 && b != 0xC3) || i + 1 == utf8.size()) return false;
    const auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return false;
    bytes += static_cast<char>(((b & 0x1F) << 6) | (next & 0x3F));
  }
  return true;
}

namespace {

// Writes the text form of byte b, one that does not stand for itself.
char* putEscapedByte(char* to, unsigned char b) {
  *to++ = '\\';
  if (b == '"' || b == '\\') {
    *to++ = static_cast<char>(b);
  } else {
    *to++ = 'x';
    *to++ = kHex[b >> 4];
    *to++ = kHex[b & 15];
  }
  return to;
}

// For each byte, whether its text form is the byte itself.
constexpr auto kStandsForItself = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0x20; b <= 0x7E; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

bool standsForItself(unsigned char b) { return kStandsForItself[b]; }

}  // namespace

char* putQuoted(char* to, std::string_view bytes) {
  *to++ = '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (standsForItself(b)) {
      *to++ = c;
    } else {
      to = putEscapedByte(to, b);
    }
  }
  *to++ = '"';
  return to;
}

char* putQuotedText(char* to, const char* text) {
  *to++ = '"';
  if (text != nullptr) {
    for (auto b = static_cast<unsigned char>(*text); b != 0; b = static_cast<unsigned char>(*++text)) {
      if (standsForItself(b)) {
        *to++ = static_cast<char>(b);
      } else {
        to = putEscapedByte(to, b);
      }
    }
  }
  *to++ = '"';
  return to;
}

char* putJsonString(char* to, std::string_view bytes) {
  *to++ = '"';
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      *to++ = static_cast<char>(0xC0 | (b >> 6));
      *to++ = static_cast<char>(0x80 | (b & 0x3F));
      continue;
    }
    if (b >= 0x20 && c != '"' && c != '\\') {
      *to++ = c;
      continue;
    }
    *to++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *to++ = c;
        break;
      case '\b':
        *to++ = 'b';
        break;
      case '\t':
        *to++ = 't';
        break;
      case '\n':
        *to++ = 'n';
        break;
      case '\f':
        *to++ = 'f';
        break;
      case '\r':
        *to++ = 'r';
        break;
      default:
        *to++ = 'u';
        *to++ = '0';
        *to++ = '0';
        *to++ = kHex[b >> 4];
        *to++ = kHex[b & 15];
    }
  }
  *to++ = '"';
  return to;
}

void appendXmlEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}
