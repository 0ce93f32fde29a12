// rrdump's two views of a loaded RR file: every field as the loader sees it,
// as stable, diff-friendly text (one line per record) or as one JSON
// document. Both read the process-wide state a load leaves: the header and
// its directory with where each section really began, both figure lists, the
// pieces, the trains with their cars, the globals block and the trailer.
//
// Names and texts are byte strings of unknown code page, shown losslessly:
// in text, between double quotes, bytes 0x20 to 0x7E stand for themselves
// except '"' and '\' (written \" and \\), and every other byte is \xHH
// (two lower-case hex digits); in JSON, each byte becomes the code point of
// the same value (so "\u00e9" is the byte 0xE9).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// Writes the text view of the loaded file called name to stream.
void writeDumpText(std::FILE* stream, const std::string& name);

// Writes the JSON view of the loaded file called name to stream, one record at
// a time (the document is never held whole in memory).
void writeDumpJson(std::FILE* stream, const std::string& name);

// The text form of a byte string, with its quotes.
std::string quotedBytes(std::string_view bytes);

// The JSON form of a byte string: each byte as the code point of its value,
// in UTF-8.
std::string bytesAsCodePoints(std::string_view bytes);
