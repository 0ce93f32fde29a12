// rrdump's JSON Lines view: the records of the JSON view (dump/json_view.h),
// one a line, each line an object whose first member "path" is the jq path of
// its record in the JSON view's document (rrfile/record_path.h) and whose
// other members are the record's own, exactly as the JSON view writes them:
//
//   {"path":".file","file":"LAYOUT.RR"}
//   {"path":".header","magic":"KRLV\u0000",…,"directory":[{…},{…},{…},{…}]}
//   {"path":".firstFigures[0]","kind":2,…}          each figure, then
//   {"path":".pieces[0]","kind":0,…}                each piece
//   {"path":".globals","word1":1,…}                 none when the file has no block
//   {"path":".secondFigures[0]","kind":7,…}
//   {"path":".trains[0]","storedWord1":1,…}         a train's own fields (none
//   {"path":".trains[0].cars[0]","kind":0,…}        without cars), then its cars
//   {"path":".trailer","trailer":[1,2,…]}
//
// A member of the document that is no record (the file's name, the
// trailer's words) is its line's one member, under its own key; a train's
// cars and the records of each list are lines of their own, so that no line
// holds another's record. Every line ends in "\n"; nothing is held but the
// line being written.
#pragma once

#include <memory>

#include "dump/output.h"
#include "dump/walk.h"

std::unique_ptr<DumpView> makeJsonLinesView(Output& out);
