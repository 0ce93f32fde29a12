// The way back from rrdump's JSON view (dump/json_view.h) to an RR file.
//
// The document is checked whole before anything is made of it: every object
// has exactly its record's fields (the field lists of rrfile/), every value
// fits its encoding, every directory count agrees with its list as a load
// would have left it (a negative count with an empty list; a train count of 0
// with the one empty train a load starts with; a globals block exactly when
// the piece count is not 0), and no list is longer than an array can be.
// Then it is encoded as the file it describes, exactly as stored: loading
// that image and saving it gives the bytes the save of the dumped file gave.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct JsonImage {
  std::vector<std::byte> bytes;  // the file, when the document was sound
  std::string error;             // otherwise "PLACE: what is wrong"
};

JsonImage rrImageFromJson(std::string_view document);
