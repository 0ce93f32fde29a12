/*
 * Makes short printable text out of strings, numbers, nested values and jq paths. Strings and path
 * keys share appendEscaped, so control characters and malformed bytes look the same in both.
 * Quoted strings and composites are cut near kShownBytes and marked with dots, while path keys are
 * kept whole. A ShownComposite is fed in document order and tracks its open brackets on a stack.
 */
#include "pack/fault_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "pack/utf8.h"
#include "rrfile/decimal.h"

namespace fault {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u00";
  out += kHex[(code >> 4) & 15];
  out += kHex[code & 15];
}

// text escaped as quoted says, without the quotes.
void appendEscaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (b < 0x20 || b == 0x7F) {
            appendUnicodeEscape(out, b);
          } else {
            out += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    bool broken = false;
    const std::size_t whole = utf8::wholeCharacters(text.substr(i), broken);
    if (whole == 0) {
      // Not the start of a well-formed character.
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
      ++i;
      continue;
    }
    // One well-formed character: 2 to 4 bytes.
    std::size_t length = 2;
    if (b >= 0xF0) {
      length = 4;
    } else if (b >= 0xE0) {
      length = 3;
    }
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (b == 0xC2 && second < 0xA0) {
      appendUnicodeEscape(out, second);  // U+0080 to U+009F
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

bool isJqName(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace

std::string quoted(std::string_view text, std::size_t size) {
  std::string out = "\"";
  // text may be only the beginning of a string of size bytes, so both lengths must agree before it
  // is shown as complete.
  if (size <= kShownBytes && text.size() == size) {
    appendEscaped(out, text);
    out += '"';
    return out;
  }
  // The cut falls between characters, so that half a character is not shown as broken bytes.
  appendEscaped(out, text.substr(0, utf8::cutBefore(text, kShownBytes)));
  out += "...\" (";
  out += std::to_string(size);
  out += " bytes)";
  return out;
}

std::string numberText(double value) {
  char digits[32];
  std::string text(digits, decimal::putShortest(digits, digits + sizeof digits, value));
  // A whole number gets a point to show it is a double: 5 becomes 5.0. From 2^63 up the digits
  // stay bare, and infinities and NaN fail the comparison too.
  if (text.find_first_of(".e") == std::string::npos && std::fabs(value) < 0x1p63) text += ".0";
  return text;
}

// The limit is tested before a piece is added and pieces are never split, so the text can run past
// it by the last piece. After that everything is dropped.
void ShownComposite::append(std::string_view text) {
  if (text_.size() >= kShownBytes) {
    cut_ = true;
    return;
  }
  text_ += text;
}

// For {"a":1,"b":2} the first key finds nothing before it, each value follows its key without a
// comma, and the second key writes one.
void ShownComposite::separate() {
  if (afterKey_) {
    afterKey_ = false;  // the value of the key before
  } else if (!open_.empty() && open_.back().any) {
    append(",");
  }
  if (!open_.empty()) open_.back().any = true;
}

void ShownComposite::begin(bool object) {
  // An outermost begin discards the previous text, so one object can serve for many values.
  if (open_.empty()) {
    text_.clear();
    cut_ = false;
    afterKey_ = false;
  }
  // Must come before the push, since the comma belongs to the enclosing level.
  separate();
  append(object ? "{" : "[");
  open_.push_back({object ? '}' : ']', false});
}

void ShownComposite::key(std::string_view shown) {
  separate();
  append(shown);
  append(":");
  afterKey_ = true;
}

void ShownComposite::value(std::string_view shown) {
  separate();
  append(shown);
}

// Needs a matching begin. Returns true only when the outermost bracket closes; the dots are then
// added directly, past the limit.
bool ShownComposite::end() {
  append(std::string_view(&open_.back().closer, 1));
  open_.pop_back();
  if (!open_.empty()) return false;
  if (cut_) text_ += "...";
  return true;
}

void appendKey(std::string& path, std::string_view key) {
  if (isJqName(key)) {
    path += '.';
    path += key;
    return;
  }
  // A path needs a leading dot at the root: .["a b"] there, but .x["a b"] further down.
  if (path.empty()) path += '.';
  path += "[\"";
  appendEscaped(path, key);
  path += "\"]";
}

void appendIndex(std::string& path, std::uint64_t index) {
  if (path.empty()) path += '.';
  path += '[';
  path += std::to_string(index);
  path += ']';
}

}  // namespace fault
