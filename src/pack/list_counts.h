// What the top-level lists of rrdump's JSON document and its directory say
// of each other, noted as the document is read and checked when it ends:
// every directory count agrees with its list as a load would have left it
// (a positive count is the list's length, a negative one goes with an empty
// list, a train count of 0 with the one empty train a load starts with); a
// count left out is its list's length (-1 for an empty list of trains, or
// of pieces beside a globals block, as a negative count leaves them); the
// globals block is there exactly when the piece count is not 0; and no list
// is longer than one array can be.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pack/faults.h"
#include "pack/field_checks.h"
#include "rrfile/container.h"

class ListCounts {
 public:
  // What the document gives for the globals block.
  enum class Globals : std::uint8_t { absent, null, object, other };

  // The data type whose records a field of the document lists, or -1.
  static int dataTypeOf(DocField list);

  // The header begins: what its directory said before goes.
  void headerBegins();
  // A directory entry closed: whether its count was accepted, or left out.
  void entry(std::size_t dataType, bool countKnown, bool countLeftOut);
  // The directory closed, with an entry for each data type or not (what its
  // entries said goes then).
  void directory(bool whole);
  // The list of a data type's records closed with length of them.
  void listed(std::size_t dataType, std::uint64_t length);
  void globals(Globals form) { globals_ = form; }
  // Whether the first train is the one empty train a load starts with.
  void firstTrain(bool bare) { firstTrainBare_ = bare; }

  // When the document ends: sets each count left out in header, and adds
  // the faults found to faults, as the record-th record's from order on.
  void settle(FileHeader& header, std::uint64_t record, std::uint64_t order, FaultList& faults);

 private:
  std::array<bool, kDataTypes> countKnown_{};
  std::array<bool, kDataTypes> countLeftOut_{};
  bool directoryWhole_ = false;
  std::array<bool, kDataTypes> listed_{};
  std::array<std::uint64_t, kDataTypes> length_{};
  Globals globals_ = Globals::absent;
  bool firstTrainBare_ = false;
};
