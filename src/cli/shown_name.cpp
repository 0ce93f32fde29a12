#include "cli/shown_name.h"

#include <cstddef>

namespace cli {
namespace {

// The length of the printable character that bytes begin with: 1 for a
// printable ASCII character, 2 to 4 for a UTF-8 character from U+00A0 on
// (not an overlong form, a surrogate or beyond U+10FFFF); 0 when they begin
// with anything else.
std::size_t printableLength(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0xA0;  // U+0080 to U+009F are the C1 control characters
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

bool isAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether the ASCII character c, at index at of a name, means nothing to a
// shell between double quotes, nor there at its start.
bool safeBetweenDoubleQuotes(std::size_t at, char c) {
  if (isAsciiLetterOrDigit(c)) return true;
  switch (c) {
    case ' ':
    case '\'':
    case '%':
    case '+':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '@':
    case ']':
    case '_':
      return true;
    case '#':
    case '~':
      return at == 0;
    default:
      return false;
  }
}

// The escape of a byte inside $'...', after its backslash.
void appendEscape(std::string& shown, unsigned char b) {
  constexpr std::string_view kLetters = "abtnvfr";  // 0x07 to 0x0D
  if (b >= 0x07 && b <= 0x0D) {
    shown += kLetters[b - 0x07u];
    return;
  }
  shown += static_cast<char>('0' + (b >> 6));
  shown += static_cast<char>('0' + ((b >> 3) & 7u));
  shown += static_cast<char>('0' + (b & 7u));
}

}  // namespace

std::string shownName(std::string_view name, Quotes quotes) {
  bool plain = !name.empty();
  bool singleQuote = false;
  bool doubleQuotable = true;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = printableLength(name.substr(i));
    if (length == 0) {
      plain = doubleQuotable = false;
      break;
    }
    if (length == 1) {
      const char c = name[i];
      if (c == '\'' || c == '"') plain = false;
      singleQuote = singleQuote || c == '\'';
      doubleQuotable = doubleQuotable && safeBetweenDoubleQuotes(i, c);
    }
    i += length;
  }
  if (plain) return quotes == Quotes::always ? "'" + std::string(name) + "'" : std::string(name);
  if (singleQuote && doubleQuotable) return "\"" + std::string(name) + "\"";

  std::string shown = "'";
  bool escaping = false;  // within $'...'
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = printableLength(name.substr(i));
    if (length == 0) {
      if (!escaping) shown += "'$'";
      escaping = true;
      shown += '\\';
      appendEscape(shown, static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    if (name[i] == '\'') {
      // Ends the quotes it is in, stands escaped, and opens plain ones.
      shown += "'\\''";
      escaping = false;
    } else {
      if (escaping) shown += "''";
      escaping = false;
      shown.append(name.substr(i, length));
    }
    i += length;
  }
  shown += '\'';
  return shown;
}

}  // namespace cli
