// Reading a section's records into a new list, which replaces the old one
// only once it is whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "registry/registry.h"
#include "rrfile/codec.h"

// Reads count records with read(in, record) into a new registry array of
// count slots. A count below 1 gives an empty array. A record cut short by
// the end of the data is released and not kept; reading stops there, and the
// reader names it by its index. release(record) frees what a record owns.
// True with fresh holding the records read; false when a record or the list
// could not be allocated (nothing is left).
template <typename Record, typename Read, typename Release>
bool readNewList(ByteReader& in, std::int16_t count, ArrayHandle& fresh, Read read, Release release) {
  fresh = arrayCreateOf<Record>(count);
  if (fresh == kNoArray) return false;
  for (std::int16_t i = 0; i < count && !in.metEnd(); ++i) {
    Record record{};
    const bool whole = read(in, record);
    if (whole && in.metEnd()) {
      release(record);
      in.nameWithin("[" + std::to_string(i) + "]");
      break;
    }
    if (!whole || arrayAppendOf(fresh, record) < 0) {
      release(record);
      for (std::int16_t j = 0; j < arrayCount(fresh); ++j) release(*arrayAt<Record>(fresh, j));
      arrayFree(fresh);
      fresh = kNoArray;
      return false;
    }
  }
  return true;
}
