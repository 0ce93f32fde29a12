// Where each record stands in the JSON form of a file (rrdump --json), as a
// jq path: the members of the document in their order, and the paths of the
// records in its lists, written and read back. rrdump's JSON Lines name each
// line's record so, and rrpack reads those names back:
//
//   .file  .header  .firstFigures[3]  .pieces[0]  .globals
//   .secondFigures[1]  .trains[2]  .trains[2].cars[12]  .trailer
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rrfile/container.h"

// The members of the document, in the order the JSON form gives them.
enum class DocumentPart : std::uint8_t { file, header, firstFigures, pieces, globals, secondFigures, trains, trailer };
inline constexpr std::size_t kDocumentParts = 8;

// Each member's key, by DocumentPart.
inline constexpr std::array<std::string_view, kDocumentParts> kDocumentKeys{
    "file", "header", kSectionKeys[0], kSectionKeys[1], "globals", kSectionKeys[2], kSectionKeys[3], "trailer"};
// The key of a train's list of cars.
inline constexpr std::string_view kCarsKey = "cars";
// The key of the member that names the record of a line of JSON Lines, the
// first of every line.
inline constexpr std::string_view kLinePathKey = "path";

constexpr std::string_view documentKey(DocumentPart part) { return kDocumentKeys[static_cast<std::size_t>(part)]; }
// Whether the member is a list of records (the figures, the pieces, the trains).
constexpr bool isRecordList(DocumentPart part) {
  return part == DocumentPart::firstFigures || part == DocumentPart::pieces || part == DocumentPart::secondFigures ||
         part == DocumentPart::trains;
}

// A member of the document, a record of one of its lists, or a car of a train.
struct RecordPath {
  DocumentPart part = DocumentPart::file;
  std::uint64_t index = 0;  // in its list, for a record of one
  bool isCar = false;       // a car of the train at index
  std::uint64_t car = 0;    // its index among the train's cars

  bool operator==(const RecordPath&) const = default;
};

// The path as jq writes it: ".trains[2].cars[12]".
std::string pathText(const RecordPath& path);

// The path that text is, written exactly as pathText writes it (an index in
// decimal digits without a sign or a leading zero); none for any other text,
// and for an index above 2^63.
std::optional<RecordPath> readRecordPath(std::string_view text);
