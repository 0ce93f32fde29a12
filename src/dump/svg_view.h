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
#include <string_view>
#include <vector>

#include "dump/output.h"
#include "dump/walk.h"

// A view that writes the SVG drawing to out.
std::unique_ptr<DumpView> makeSvgView(Output& out);

// What the drawing shows of a figure besides its bounds: its texts, one per
// line (shown as the text form shows byte strings, without quotes, in the
// drawing), at the size that fits them into the bounds in DejaVu Sans (0 for
// bounds without an area), or its mapped points, closed for kind 6. The
// texts are the figure's own, valid while it is.
struct FigureLook {
  std::vector<std::string_view> texts;
  double fontSize = 0;
  const PointListPayload* points = nullptr;
  bool closed = false;
};
FigureLook figureLook(const Figure& figure);

// A size as the drawing writes it: two decimals from 1 up (none that are
// zero), four significant digits below, so that a tiny label keeps its size.
void appendSize(std::string& out, double value);
