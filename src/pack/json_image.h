// The way back from rrdump's JSON view (dump/json_view.h) to an RR file.
//
// The document is read as a stream, a piece at a time, and never held whole:
// each record is checked against its record's field list (rrfile/) as its
// object closes and then encoded at once, so that memory holds the file being
// made and one record: a list is kept no further than one array holds, a
// string or key no further than the input holds it (pack/json_input.h), and
// faults beyond those shown are only counted. A document is sound when every
// object has exactly its record's fields, every value fits its encoding,
// every directory count agrees with its list as a load would have left it (a
// negative count with an empty list; a train count of 0 with the one empty
// train a load starts with; a globals block exactly when the piece count is
// not 0), and no list is longer than an array can be. The lists of words
// that a description interleaves (a piece's "wordsB" and "wordsA") may also
// be given one key a word, as the last version's dump gave them
// ("wordsB[0]" to "wordsB[2]"); a word given both ways is a fault. The image
// is then the file it describes, exactly as stored: loading that image and
// saving it gives the bytes the save of the dumped file gave.
//
// A fault is "PLACE: what is wrong", the place a jq path built only when
// there is a fault (.trains[3].cars[7].kind; "." for the document itself),
// and every string or number of the document it shows written so that no
// byte reaches a terminal raw, a long one cut (pack/fault_text.h). Every
// fault of a document is found in one reading: they are given record by
// record in the order the records begin in the document, within a record in
// the order of its field list, then the keys that are not its fields, in
// the order they come (a key given twice is a fault; its first value is the
// one read). A document that is not JSON at all has one fault, "not valid
// JSON: at byte N: ...". A directory count or a figure's pointCount that is
// left out is its list's length (an empty list of pieces with a globals
// block, or of trains, is what a negative count leaves: -1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pack/faults.h"
#include "pack/image_bytes.h"
#include "pack/json_input.h"

struct JsonImage {
  ImageBytes bytes;                 // the file, when the document was sound
  std::vector<std::string> faults;  // otherwise the first kMostFaultsShown faults, in document order
  std::uint64_t faultCount = 0;     // how many faults were found in all
  std::string error;                // the first fault, or empty
};

// How the input holds the records: as rrdump --json's document, as rrdump
// --jsonl's lines (pack/json_lines.h: the same checks, each fault after
// "line N: " where it is a line's), or either, as its first member tells:
// JSON Lines when it is "path", which no document of the JSON form has.
enum class InputForm : std::uint8_t { byFirstMember, document, lines };

JsonImage rrImageFromJson(const JsonSource& source, InputForm form = InputForm::byFirstMember);
JsonImage rrImageFromJson(std::string_view document, InputForm form = InputForm::byFirstMember);

// The line that follows the faults shown when there is more than one, for
// example "3 faults found"; empty for one fault or none.
std::string faultSummary(const JsonImage& image);
