// What rrpack's faults show of a document: its strings and numbers, written
// so that no byte of the document reaches a terminal raw, and the places of
// its values as jq paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fault {

// Of a longer string, a fault shows this many bytes at most.
inline constexpr std::size_t kShownBytes = 40;

// A string of the document (text; its first bytes when size, its length in
// all, is larger) between double quotes, escaped as a JSON string is (a
// quote and a backslash after a backslash, then b f n r t for their control
// characters), with u00XX after the backslash for every other control
// character, for DEL and for the controls U+0080 to U+009F, and xHH for a
// byte that is not part of well-formed UTF-8. A string of more than
// kShownBytes is cut where a character ends, with "..." inside the quotes
// and its size after them: "AAAA..." (104857600 bytes).
std::string quoted(std::string_view text, std::size_t size);
inline std::string quoted(std::string_view text) { return quoted(text, text.size()); }

// A number the reader gave as a double (one written with a fraction or an
// exponent, or a whole number too large for 64 bits): its shortest form
// that reads back as the same value, with ".0" after a whole value below
// 2^63 that has neither, as in 1.5, 3.0, -0.0, 1e+300,
// 18446744073709551616.
std::string numberText(double value);

// An array or an object of the document as a fault shows it, built as the
// reader meets it: its JSON text with every string and key shown by quoted,
// cut after kShownBytes with "..." after the last value it shows.
class ShownComposite {
 public:
  // A composite begins: the one shown (which starts it anew), or one in it.
  void begin(bool object);
  // A key of the innermost object (shown as quoted shows it), or a value
  // of the innermost composite (as a fault shows it).
  void key(std::string_view shown);
  void value(std::string_view shown);
  // The innermost composite ends; true when that is the one shown.
  bool end();
  // What is shown of it, once it has ended.
  const std::string& text() const { return text_; }

 private:
  void append(std::string_view text);
  void separate();

  struct Open {
    char closer;
    bool any;  // has a value
  };
  std::string text_;
  std::vector<Open> open_;
  bool cut_ = false;
  bool afterKey_ = false;
};

// jq paths: "." is the document; a key is appended as .key when it is a
// name jq takes so (a letter or '_', then letters, digits and '_'), else
// as ["key"], quoted as above; an index as [3].
inline constexpr std::string_view kDocumentPath = ".";
void appendKey(std::string& path, std::string_view key);
void appendIndex(std::string& path, std::uint64_t index);
// The path, "." when it is empty.
inline std::string_view pathOrDocument(const std::string& path) {
  return path.empty() ? kDocumentPath : std::string_view(path);
}

}  // namespace fault
