/*
 * Checks the lengths of the document's top-level lists against the counts in its header's
 * directory. The small methods only note what each list and entry held as it closes, so header and
 * lists may come in either order. settle, called when the root record closes, compares them: it
 * first tests each list's size, then fills in the counts left out, then compares counts and the
 * globals block.
 */
#include "pack/list_counts.h"

#include <string>
#include <string_view>

#include "pack/fault_text.h"

namespace {

// The top-level lists, by the data type of their records, and what they
// list.
constexpr std::array<DocField, kDataTypes> kLists = {DocField::firstFigures, DocField::pieces, DocField::secondFigures,
                                                     DocField::trains};
constexpr std::array<std::string_view, kDataTypes> kListed = {"figures", "pieces", "figures", "trains"};
constexpr auto kTypes = static_cast<std::size_t>(kDataTypes);
constexpr std::size_t kPieces = 1;
constexpr std::size_t kTrains = 3;
// settle picks out pieces and trains by index, so reordering kLists alone would move their special
// cases to another list.
static_assert(kLists[kPieces] == DocField::pieces && kLists[kTrains] == DocField::trains);

std::string_view nameOf(DocRecord record, DocField role) {
  const Table& table = tableOf(record);
  return table.specs[table.field(role)].name;
}

std::string documentPlace(DocField role) {
  std::string place;
  fault::appendKey(place, nameOf(DocRecord::root, role));
  return place;
}

}  // namespace

// The index returned is also the list's place in the directory; Packer takes -1, as for a train's
// cars, to mean no directory count applies.
int ListCounts::dataTypeOf(DocField list) {
  for (std::size_t t = 0; t < kLists.size(); ++t) {
    if (kLists[t] == list) return static_cast<int>(t);
  }
  return -1;
}

// What was noted of the lists stays, since they may have closed before the header began.
void ListCounts::headerBegins() {
  countKnown_ = {};
  countLeftOut_ = {};
  directoryWhole_ = false;
}

// Both flags are false for a count that was given but refused; settle then compares nothing for
// it.
void ListCounts::entry(std::size_t dataType, bool countKnown, bool countLeftOut) {
  countKnown_[dataType] = countKnown;
  countLeftOut_[dataType] = countLeftOut;
}

void ListCounts::directory(bool whole) {
  directoryWhole_ = whole;
  if (!whole) countKnown_ = {};
}

void ListCounts::listed(std::size_t dataType, std::uint64_t length) {
  listed_[dataType] = true;
  length_[dataType] = length;
}

void ListCounts::settle(FileHeader& header, std::uint64_t record, std::uint64_t order, FaultList& faults) {
  std::array<std::uint64_t, kDataTypes> most{};
  for (std::size_t t = 0; t < kTypes; ++t) {
    const Table& root = tableOf(DocRecord::root);
    most[t] = mostInOneList(root.specs[root.field(kLists[t])].element);
    if (listed_[t] && length_[t] > most[t]) {
      faults.add(record, order + t,
                 documentPlace(kLists[t]) + ": " + std::to_string(length_[t]) + " " + std::string(kListed[t]) +
                     " do not fit one list (at most " + std::to_string(most[t]) + ", within 64 KB)");
    }
  }
  // Without a whole directory only the size check above applies.
  if (!directoryWhole_) return;
  for (std::size_t t = 0; t < kTypes; ++t) {
    // The length test comes before the cast, so a list too long is never narrowed to 16 bits.
    if (countLeftOut_[t] && listed_[t] && length_[t] <= most[t]) {
      // A count left out is its list's length. An empty list is what a
      // negative count leaves, where 0 would say otherwise: a piece count of
      // 0 stores no globals block, a train count of 0 one empty train.
      auto count = static_cast<std::int16_t>(length_[t]);
      if (count == 0 && ((t == kPieces && globals_ == Globals::object) || t == kTrains)) count = -1;
      header.directory[t].count = count;
      countKnown_[t] = true;
    }
    if (!countKnown_[t] || !listed_[t]) continue;
    const std::int16_t count = header.count(static_cast<int>(t));
    const std::uint64_t length = length_[t];
    if (t == kTrains && count == 0) {
      // The single train must also be bare: one train with a car, or an empty list, is a fault
      // here.
      if (length != 1 || !firstTrainBare_) {
        faults.add(record, order + kTypes + t,
                   documentPlace(DocField::trains) +
                       ": a train count of 0 leaves the one empty train a load starts with: [{\"cars\": []}]");
      }
      continue;
    }
    // Testing the sign first keeps a negative count from turning into a huge unsigned one: -2
    // agrees with length 0, 3 only with length 3.
    const bool agrees = count > 0 ? length == static_cast<std::uint64_t>(count) : length == 0;
    if (!agrees) {
      std::string place = documentPlace(DocField::header);
      fault::appendKey(place, nameOf(DocRecord::header, DocField::directory));
      fault::appendIndex(place, t);
      fault::appendKey(place, nameOf(DocRecord::entry, DocField::entryCount));
      faults.add(record, order + kTypes + t,
                 place + ": " + std::to_string(count) + " does not match the " + std::to_string(length) + " " +
                     std::string(kListed[t]) + " listed");
    }
  }
  // A piece count derived above takes part too: no pieces beside a globals object gave -1, which
  // passes as not 0.
  if (countKnown_[kPieces] && globals_ != Globals::absent) {
    const std::int16_t pieces = header.count(static_cast<int>(kPieces));
    const std::string place = documentPlace(DocField::globals);
    // Follows the two blocks of kTypes orders used above: with four types, sizes take 0 to 3,
    // counts 4 to 7, and this 8.
    const std::uint64_t at = order + 2 * kTypes;
    if (pieces != 0 && globals_ == Globals::null) {
      faults.add(record, at, place + ": the block is stored with a piece count that is not 0");
    } else if (pieces == 0 && globals_ != Globals::null) {
      faults.add(record, at, place + ": null is needed: no pieces, no block");
    } else if (globals_ == Globals::other) {
      faults.add(record, at, place + ": the globals block (an object) is needed");
    }
  }
}
