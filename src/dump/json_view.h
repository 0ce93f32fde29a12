// rrdump's JSON view: one document holding everything a save needs, so that
// rrpack can turn it back into the same bytes. Records are objects whose keys
// are the field names in disk order; points are [x, y], rectangles
// [x0, y0, x1, y1], carried bytes and word lists arrays of numbers, byte
// strings JSON strings of code points (rrfile/quoting.h). The document is
// written a record per line and never held whole in memory:
//
//   {"file", "header" {… "directory" [...]}, "firstFigures" [...],
//    "pieces" [...], "globals" {…} or null, "secondFigures" [...],
//    "trains" [{… "cars" [...]}], "trailer" [words]}
#pragma once

#include <memory>

#include "dump/output.h"
#include "dump/walk.h"

// A view that writes the JSON form to out.
std::unique_ptr<DumpView> makeJsonView(Output& out);

// One figure or piece as the JSON view writes it, on its own.
void writeFigureJson(Output& out, const Figure& figure);
void writePieceJson(Output& out, const Piece& piece);
// A train's own fields as the JSON view writes them, as one object without
// its "cars" (empty for a train that stores none).
void writeTrainFieldsJson(Output& out, const Train& train, std::int16_t carCount);
