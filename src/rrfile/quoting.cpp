/*
 * Turns bytes of an unknown code page into text for listings, drawings, JSON and XML. The quoted
 * and drawn forms come from two tables computed at compile time, one entry per charset and byte,
 * so writing a string is a lookup and a copy for each byte. The append functions grow a string and
 * trim it afterwards, while the put functions write into a buffer the caller has sized with
 * quotedRoom or jsonStringRoom. The JSON functions use no charset.
 */
#include "rrfile/quoting.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kHex[] = "0123456789abcdef";

// How one byte is shown: the first size of its characters.
struct Form {
  std::array<char, 4> chars{};
  std::uint8_t size = 0;
};
using Forms = std::array<Form, 256>;

// A code point below U+10000 in UTF-8.
constexpr Form utf8Form(char32_t c) {
  if (c < 0x80) return {{static_cast<char>(c)}, 1};
  if (c < 0x800) return {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
  // Three bytes reach up to U+FFFF: U+20AC becomes E2 82 AC.
  return {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))},
          3};
}

constexpr Form formOf(Charset charset, unsigned char b, bool quoted) {
  // Must come before the printable test, which would let a quote or backslash through as itself
  // and end or garble the quoted text.
  if ((quoted || charset == Charset::escapes) && (b == '"' || b == '\\')) return {{'\\', static_cast<char>(b)}, 2};
  if (const char32_t c = printableCodePoint(charset, b); c != 0) return utf8Form(c);
  // A code point of 0 means not printable, so the byte is spelled out: 0xE9 in escapes gives \xe9.
  return {{'\\', 'x', kHex[b >> 4], kHex[b & 15]}, 4};
}

// Each charset's forms of every byte, by the charset's value: in the text
// form (quoted) or the drawn one.
constexpr std::size_t kCharsetCount = kCharsets.size();
// The charset's value is used as an index into the tables, so a value at or past the count would
// read outside them.
static_assert([] {
  for (const Charset charset : kCharsets) {
    if (static_cast<std::size_t>(charset) >= kCharsetCount) return false;
  }
  return true;
}());
constexpr std::array<Forms, kCharsetCount> formsOf(bool quoted) {
  std::array<Forms, kCharsetCount> all{};
  for (std::size_t charset = 0; charset < kCharsetCount; ++charset) {
    for (std::size_t b = 0; b < 256; ++b) {
      all[charset][b] = formOf(static_cast<Charset>(charset), static_cast<unsigned char>(b), quoted);
    }
  }
  return all;
}
constexpr std::array<Forms, kCharsetCount> kQuoted = formsOf(true);
constexpr std::array<Forms, kCharsetCount> kDrawn = formsOf(false);

const Forms& quotedForms(Charset charset) { return kQuoted[static_cast<std::size_t>(charset)]; }

// Each byte's form, from to on; each form is written as four characters, of
// which only its own stay.
char* putForms(char* to, std::string_view bytes, const Forms& forms) {
  for (const char c : bytes) {
    const Form& form = forms[static_cast<unsigned char>(c)];
    // Copying a fixed four characters avoids a branch on the size; the next form overwrites the
    // surplus. Even the last copy stays inside quotedRoom, which counts four characters for each
    // byte.
    std::memcpy(to, form.chars.data(), form.chars.size());
    to += form.size;
  }
  return to;
}

void appendForms(std::string& out, std::string_view bytes, const Forms& forms, bool quotes) {
  const std::size_t at = out.size();
  // Makes room for the longest outcome first. This may move the string's storage, so the write
  // pointer is taken afterwards and bytes must not view out itself.
  out.resize(at + quotedRoom(bytes.size()));
  char* to = out.data() + at;
  if (quotes) *to++ = '"';
  to = putForms(to, bytes, forms);
  if (quotes) *to++ = '"';
  // Cuts off the unused room along with the surplus characters of the last copy.
  out.resize(static_cast<std::size_t>(to - out.data()));
}

}  // namespace

void appendQuoted(std::string& quoted, std::string_view bytes, Charset charset) {
  appendForms(quoted, bytes, quotedForms(charset), true);
}

void appendEscaped(std::string& escaped, std::string_view bytes) {
  appendForms(escaped, bytes, quotedForms(Charset::escapes), false);
}

std::string quotedBytes(std::string_view bytes, Charset charset) {
  std::string quoted;
  appendQuoted(quoted, bytes, charset);
  return quoted;
}

void appendDrawn(std::string& drawn, std::string_view bytes, Charset charset) {
  appendForms(drawn, bytes, kDrawn[static_cast<std::size_t>(charset)], false);
}

std::string_view drawnByte(Charset charset, unsigned char b) {
  const Form& form = kDrawn[static_cast<std::size_t>(charset)][b];
  // The view points into the static table, so it stays valid for the whole run.
  return {form.chars.data(), form.size};
}

std::string bytesAsCodePoints(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      utf8 += c;
    } else {
      // 0xE9 becomes C3 A9: the top two bits go in the lead byte, the low six in the next.
      utf8 += static_cast<char>(0xC0 | (b >> 6));
      utf8 += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return utf8;
}

bool codePointsAsBytes(std::string_view utf8, std::string& bytes) {
  // Earlier content is dropped. On failure the bytes decoded so far remain, so the result counts
  // only when true is returned.
  bytes.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
      continue;
    }
    // Only the two-byte forms of U+0080 to U+00FF (lead byte 0xC2 or 0xC3).
    if ((b != 0xC2 && b != 0xC3) || i + 1 == utf8.size()) return false;
    // The lead byte was not the last, so a next byte exists; the increment consumes it along with
    // the lead.
    const auto next = static_cast<unsigned char>(utf8[++i]);
    if ((next & 0xC0) != 0x80) return false;
    // Undoes bytesAsCodePoints: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
    bytes += static_cast<char>(((b & 0x1F) << 6) | (next & 0x3F));
  }
  return true;
}

char* putQuoted(char* to, std::string_view bytes, Charset charset) {
  *to++ = '"';
  to = putForms(to, bytes, quotedForms(charset));
  *to++ = '"';
  return to;
}

char* putQuotedText(char* to, const char* text, Charset charset) {
  const Forms& forms = quotedForms(charset);
  *to++ = '"';
  if (text != nullptr) {
    // Stops at the terminating zero, so the caller must size the buffer from the text's real
    // length.
    for (auto b = static_cast<unsigned char>(*text); b != 0; b = static_cast<unsigned char>(*++text)) {
      const Form& form = forms[b];
      std::memcpy(to, form.chars.data(), form.chars.size());
      to += form.size;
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
    // 0x7F passes unescaped, since JSON requires escapes only below 0x20 and for the quote and
    // backslash.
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
      // Each input character is looked at once, so the & of an entity just written is not escaped
      // again. Apostrophes pass unchanged, so an attribute value must stand in double quotes.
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
