// rrdump's SVG view: a sketch of the geometry a loaded file holds, as one
// standalone SVG 1.1 document (no scripts, no external references).
//
// Coordinates are the file's, y as stored (growing downward, not flipped).
// Each figure's bounds is a faint rectangle whichever way its corners come;
// a point-list figure is a polyline through its mapped points (kind 6 a
// polygon); a text figure is its text, shown as the text form shows byte
// strings (rrfile/quoting.h), placed in its bounds. A piece is a line from its
// point B to its point A, and a piece with an extension also has small marks
// at C, D and E joined to the line's middle. The first figure list, the
// pieces and the second figure list are groups of classes "first", "pieces"
// and "second", in file order; a legend below the drawing names them. The
// view box is everything drawn plus a margin. Trains, cars and the other
// fields have no geometry and are left out.
#pragma once

#include <memory>

#include "dump/output.h"
#include "dump/walk.h"

// A view that writes the SVG drawing to out.
std::unique_ptr<DumpView> makeSvgView(Output& out);
