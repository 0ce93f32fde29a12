// How the tools show byte strings, whose code page nothing in the file
// names, in a charset (rrfile/code_pages.h).
//
// The text form, between double quotes: each byte that the charset maps to a
// printable character is that character, in UTF-8, except '"' and '\'
// (written \" and \\), and every other byte is \xHH (two lower-case hex
// digits), so that a text is one token on one line, without a control
// character. Its charset is escapes unless another is asked for: only the
// bytes 0x20 to 0x7E stand for themselves, and the form is ASCII. In every
// charset each byte has a form of its own, so the bytes can be read back.
//
// The drawn form, for the texts of a picture (the SVG drawing, the page):
// in a code page the same without the quotes, '"' and '\' standing for
// themselves too; in escapes the text form without its quotes.
//
// In JSON each byte becomes the code point of the same value, whatever the
// charset: "\u00e9" is the byte 0xE9.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "rrfile/code_pages.h"

// The text form of a byte string, with its quotes, appended to quoted.
void appendQuoted(std::string& quoted, std::string_view bytes, Charset charset = Charset::escapes);
// The text form in escapes without the surrounding quotes: only bytes 0x20
// to 0x7E.
void appendEscaped(std::string& escaped, std::string_view bytes);
std::string quotedBytes(std::string_view bytes, Charset charset = Charset::escapes);

// The drawn form of a byte string, appended to drawn.
void appendDrawn(std::string& drawn, std::string_view bytes, Charset charset);
// The drawn form of the one byte b: at most 4 characters.
std::string_view drawnByte(Charset charset, unsigned char b);

// The same forms written straight into a buffer with room enough, each
// returning where it ends: the text form, its quotes included (at most
// 4 characters a byte, and 2; the characters of the room past that end may
// be overwritten), and the JSON string, its quotes included (at most
// 6 characters a byte, and 2), escaped as JSON writers usually do: \",
// \\, \b, \t, \n, \f, \r, \u00hh for the other control characters.
inline constexpr std::size_t quotedRoom(std::size_t bytes) { return 4 * bytes + 2; }
inline constexpr std::size_t jsonStringRoom(std::size_t bytes) { return 6 * bytes + 2; }
char* putQuoted(char* to, std::string_view bytes, Charset charset = Charset::escapes);
// The text form of a NUL-terminated string, or of none (""), without
// measuring it first.
char* putQuotedText(char* to, const char* text, Charset charset = Charset::escapes);
char* putJsonString(char* to, std::string_view bytes);

// Text between tags or in an attribute value of XML or HTML: & < > " as
// entities.
void appendXmlEscaped(std::string& out, std::string_view text);

// The JSON form of a byte string: each byte as the code point of its value,
// in UTF-8.
std::string bytesAsCodePoints(std::string_view bytes);

// The bytes of a JSON string made by bytesAsCodePoints; none when the text
// holds a code point above U+00FF (what is returned up to then is cut off).
bool codePointsAsBytes(std::string_view utf8, std::string& bytes);
