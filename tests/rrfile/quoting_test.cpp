// How byte strings are shown in each charset: the text form and the drawn
// form of rrfile/quoting.h, and the charsets of rrfile/code_pages.h.
#include "rrfile/quoting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rrfile/code_pages.h"

namespace {

// Written out by hand, so a new charset has to be added here before the loops below cover it.
const Charset kEvery[] = {Charset::escapes, Charset::cp437, Charset::latin1};

// The counter is an int, since an unsigned char would wrap before reaching 256. The string starts
// with a zero byte, so it has to be passed with its length and not as a C string.
std::string allBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

// Whether text is UTF-8 of characters none of which is a C0 control or DEL.
bool isPrintableUtf8(std::string_view text) {
  // The step is taken at the end of the body, by the length of the character just checked.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x20 || lead == 0x7F) return false;
    // The lead byte's high bits give the length. A continuation byte in lead position gives 0 and
    // is refused, and so is a four-byte sequence, as none of the charsets here needs one.
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
    // Checked before the loop below, so that a sequence cut off by the end of the text is not read
    // past it.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

TEST(TextForms, EachCharsetShowsTheBytesAsItsCodePageHasThem) {
  struct Case {
    std::string bytes;
    Charset charset;
    std::string quoted;
    std::string drawn;
  };
  // The same byte depends on its charset: 0x81 is a letter in cp437 but a control in latin1, so
  // there it is escaped. In the Stra row the final e is written \x65, because a plain e would be
  // taken as another hex digit of \xe1. Rows with a zero byte give their length, or the string
  // would be empty.
  const Case cases[] = {
      {"Z\x81rich", Charset::cp437, "\"Z\u00fcrich\"", "Z\u00fcrich"},
      {"Z\x81rich", Charset::latin1, "\"Z\\x81rich\"", "Z\\x81rich"},
      {"Z\x81rich", Charset::escapes, "\"Z\\x81rich\"", "Z\\x81rich"},
      {"Z\xfcrich", Charset::latin1, "\"Z\u00fcrich\"", "Z\u00fcrich"},
      {"Z\xfcrich", Charset::cp437, "\"Z\u207frich\"", "Z\u207frich"},
      {"\x9a\x8e\x99", Charset::cp437, "\"\u00dc\u00c4\u00d6\"", "\u00dc\u00c4\u00d6"},
      {"Stra\xe1\x65", Charset::cp437, "\"Stra\u00dfe\"", "Stra\u00dfe"},
      {"\xc9\xcd\xbb\xb3\xdb\xb0", Charset::cp437, "\"\u2554\u2550\u2557\u2502\u2588\u2591\"",
       "\u2554\u2550\u2557\u2502\u2588\u2591"},
      {"\xe3\xf8\xfd\xfe\xff", Charset::cp437, "\"\u03c0\u00b0\u00b2\u25a0\u00a0\"", "\u03c0\u00b0\u00b2\u25a0\u00a0"},
      {"\x80\x9f\xa0\xad\xff", Charset::latin1, "\"\\x80\\x9f\u00a0\\xad\u00ff\"", "\\x80\\x9f\u00a0\\xad\u00ff"},
      // Quotes and backslashes: escaped in the text form; the drawn form of a
      // code page shows them, that of escapes is the text form's.
      {"a\"b\\c", Charset::cp437, "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"a\"b\\c", Charset::latin1, "\"a\\\"b\\\\c\"", "a\"b\\c"},
      {"a\"b\\c", Charset::escapes, "\"a\\\"b\\\\c\"", "a\\\"b\\\\c"},
      // Controls and DEL stay escapes in every charset.
      {std::string("\x00\x01\n\x1b\x1f\x7f", 6), Charset::cp437, "\"\\x00\\x01\\x0a\\x1b\\x1f\\x7f\"",
       "\\x00\\x01\\x0a\\x1b\\x1f\\x7f"},
      {std::string("\x00\x01\n\x1b\x1f\x7f", 6), Charset::latin1, "\"\\x00\\x01\\x0a\\x1b\\x1f\\x7f\"",
       "\\x00\\x01\\x0a\\x1b\\x1f\\x7f"},
      {std::string("\x00\x01\n\x1b\x1f\x7f", 6), Charset::escapes, "\"\\x00\\x01\\x0a\\x1b\\x1f\\x7f\"",
       "\\x00\\x01\\x0a\\x1b\\x1f\\x7f"},
      {"", Charset::cp437, "\"\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(charsetName(c.charset)) + " " + quotedBytes(c.bytes));
    EXPECT_EQ(quotedBytes(c.bytes, c.charset), c.quoted);
    // The strings start with an x to show that the new form is added after what is already there.
    std::string appended = "x";
    appendQuoted(appended, c.bytes, c.charset);
    EXPECT_EQ(appended, "x" + c.quoted);
    std::string drawn = "x";
    appendDrawn(drawn, c.bytes, c.charset);
    EXPECT_EQ(drawn, "x" + c.drawn);
    // The writers into a buffer give the same.
    std::vector<char> room(quotedRoom(c.bytes.size()));
    // The writer returns the end of what it wrote, and the two pointers delimit the result; no
    // closing zero is relied on.
    EXPECT_EQ(std::string(room.data(), putQuoted(room.data(), c.bytes, c.charset)), c.quoted);
    // putQuotedText takes a C string and would stop at the first zero byte, so such rows are left
    // to the writer that knows the length.
    if (c.bytes.find('\0') == std::string::npos) {
      EXPECT_EQ(std::string(room.data(), putQuotedText(room.data(), c.bytes.c_str(), c.charset)), c.quoted);
    }
  }
}

TEST(TextForms, TheEscapesFormIsTheAsciiTextForm) {
  // Without a charset the text form is that of escapes: ASCII only.
  const std::string all = allBytes();
  EXPECT_EQ(quotedBytes(all), quotedBytes(all, Charset::escapes));
  std::string escaped;
  appendEscaped(escaped, all);
  EXPECT_EQ("\"" + escaped + "\"", quotedBytes(all));
  for (const char c : escaped) {
    EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_LE(static_cast<unsigned char>(c), 0x7E);
  }
  // Each escape is four characters, so eight of them show the first two bytes, and the last eight
  // below show 0xFE and 0xFF.
  EXPECT_EQ(escaped.substr(0, 8), "\\x00\\x01");
  // Space, exclamation mark, quote and number sign follow each other in ASCII, and only the quote
  // gains a backslash. Likewise the backslash between the square brackets is doubled.
  EXPECT_NE(escaped.find(" !\\\"#"), std::string::npos);
  EXPECT_NE(escaped.find("[\\\\]"), std::string::npos);
  EXPECT_EQ(escaped.substr(escaped.size() - 8), "\\xfe\\xff");
}

// Each byte has a form of its own in every charset, which holds no control
// character: a text shown in any charset can be read back and cannot move a
// terminal's cursor.
TEST(TextForms, EveryByteHasAPrintableFormOfItsOwn) {
  for (const Charset charset : kEvery) {
    SCOPED_TRACE(charsetName(charset));
    std::set<std::string> quotedForms;
    std::set<std::string> drawnForms;
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE(b);
      const std::string byte(1, static_cast<char>(b));
      const std::string quoted = quotedBytes(byte, charset);
      // Two quotes and at least one character between them, which also makes the substr below
      // sound.
      ASSERT_GE(quoted.size(), 3u);
      const std::string inner = quoted.substr(1, quoted.size() - 2);
      // The longest form is an escape such as \x1b with its four characters; a code page character
      // takes at most three bytes of UTF-8.
      EXPECT_LE(inner.size(), 4u);
      EXPECT_TRUE(isPrintableUtf8(inner)) << inner;
      // No quote ends the token early.
      EXPECT_TRUE(inner.find('"') == std::string::npos || inner == "\\\"") << inner;
      quotedForms.insert(inner);
      const std::string_view drawn = drawnByte(charset, static_cast<unsigned char>(b));
      EXPECT_TRUE(isPrintableUtf8(drawn)) << drawn;
      EXPECT_LE(drawn.size(), 4u);
      std::string appended;
      appendDrawn(appended, byte, charset);
      EXPECT_EQ(appended, drawn);
      drawnForms.insert(std::string(drawn));
      const bool control = b < 0x20 || b == 0x7F;
      if (control) {
        // The two digits are picked by the high and the low four bits: 0x1b gives 1 and b, in
        // lower case.
        EXPECT_EQ(inner, std::string("\\x") + "0123456789abcdef"[b >> 4] + "0123456789abcdef"[b & 15]);
      }
      // Code point 0 means that the charset has nothing printable for the byte, and exactly those
      // bytes are shown as \x escapes. The quote and the backslash have code points; their escapes
      // do not start with \x.
      EXPECT_EQ(printableCodePoint(charset, static_cast<unsigned char>(b)) == 0, inner.rfind("\\x", 0) == 0);
    }
    // Sets drop duplicates, so 256 entries mean that no two bytes share a form.
    EXPECT_EQ(quotedForms.size(), 256u);
    EXPECT_EQ(drawnForms.size(), 256u);
  }
}

TEST(TextForms, TheWritersStayWithinTheirRoom) {
  // The longest forms: escapes (four characters), box drawing (three bytes).
  for (const auto& [charset, bytes] :
       {std::pair{Charset::cp437, std::string(40, '\xc9')}, std::pair{Charset::escapes, std::string(40, '\x01')},
        std::pair{Charset::latin1, std::string(40, '\x85')}}) {
    SCOPED_TRACE(charsetName(charset));
    // The 16 characters beyond the promised room are a guard: a writer that goes too far
    // overwrites a number sign there. Forty escapes with their quotes take 162 characters, forty
    // box characters 122 bytes.
    std::vector<char> buffer(quotedRoom(bytes.size()) + 16, '#');
    const char* end = putQuoted(buffer.data(), bytes, charset);
    EXPECT_LE(end, buffer.data() + quotedRoom(bytes.size()));
    for (std::size_t i = quotedRoom(bytes.size()); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
    // The guard is laid again so that the second writer is judged by its own writes.
    std::fill(buffer.begin(), buffer.end(), '#');
    putQuotedText(buffer.data(), bytes.c_str(), charset);
    for (std::size_t i = quotedRoom(bytes.size()); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << i;
  }
}

TEST(CodePages, CodePage437IsTheIbmPcs) {
  // Letters of the IBM PC's code page 437, by byte.
  const std::pair<unsigned char, char32_t> known[] = {
      {0x80, U'\u00c7'}, {0x81, U'\u00fc'}, {0x82, U'\u00e9'}, {0x84, U'\u00e4'}, {0x8e, U'\u00c4'}, {0x94, U'\u00f6'},
      {0x99, U'\u00d6'}, {0x9a, U'\u00dc'}, {0x9c, U'\u00a3'}, {0xa4, U'\u00f1'}, {0xa8, U'\u00bf'}, {0xb0, U'\u2591'},
      {0xb3, U'\u2502'}, {0xc4, U'\u2500'}, {0xc9, U'\u2554'}, {0xdb, U'\u2588'}, {0xe1, U'\u00df'}, {0xe3, U'\u03c0'},
      {0xea, U'\u03a9'}, {0xf1, U'\u00b1'}, {0xf8, U'\u00b0'}, {0xfd, U'\u00b2'}, {0xfe, U'\u25a0'}, {0xff, U'\u00a0'}};
  for (const auto& [byte, character] : known) {
    EXPECT_EQ(printableCodePoint(Charset::cp437, byte), character) << static_cast<int>(byte);
  }
  // Every byte of the upper half has a character of its own, none of them
  // ASCII or a control.
  std::set<char32_t> seen;
  for (int b = 0x80; b < 0x100; ++b) {
    const char32_t c = printableCodePoint(Charset::cp437, static_cast<unsigned char>(b));
    // 0xA0, the no-break space that byte 0xFF stands for, is the lowest of them. The bound also
    // excludes 0, so no byte of the upper half is left without a character.
    EXPECT_GE(c, 0xA0u) << b;
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 128u);
}

TEST(CodePages, PrintableAsciiIsItselfAndControlsAreNothingInEveryCharset) {
  for (const Charset charset : kEvery) {
    SCOPED_TRACE(charsetName(charset));
    for (int b = 0; b < 0x80; ++b) {
      // The space counts as printable and DEL, 0x7F, does not.
      const bool printable = b >= 0x20 && b <= 0x7E;
      EXPECT_EQ(printableCodePoint(charset, static_cast<unsigned char>(b)), printable ? static_cast<char32_t>(b) : 0)
          << b;
    }
  }
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_EQ(printableCodePoint(Charset::escapes, static_cast<unsigned char>(b)), 0u) << b;
    // Latin-1 bytes equal their code points. Left out are the controls from 0x80 to 0x9F and 0xAD,
    // the soft hyphen, which may not show at all.
    const bool latin1 = b >= 0xA0 && b != 0xAD;
    EXPECT_EQ(printableCodePoint(Charset::latin1, static_cast<unsigned char>(b)), latin1 ? static_cast<char32_t>(b) : 0)
        << b;
  }
}

TEST(CodePages, EachCharsetIsNamedOnce) {
  std::set<std::string_view> names;
  for (const Charset charset : kCharsets) {
    // A name has to lead back to its charset, so two charsets under one name would fail here.
    EXPECT_EQ(charsetNamed(charsetName(charset)), charset);
    names.insert(charsetName(charset));
    EXPECT_FALSE(charsetTitle(charset).empty());
  }
  EXPECT_EQ(names, (std::set<std::string_view>{"cp437", "latin1", "escapes"}));
  // Names match exactly: another case, an added hyphen or a trailing space is no charset, and
  // neither is the empty name.
  for (const char* wrong : {"", "CP437", "cp850", "utf8", "latin-1", "cp437 "}) {
    EXPECT_FALSE(charsetNamed(wrong)) << wrong;
  }
}

}  // namespace
