// rrdump's SVG view: a sketch of the geometry a loaded file holds, as one
// standalone SVG 1.1 document (no scripts, no external references).
//
// Coordinates are the file's, y as stored (growing downward, not flipped).
// Each figure's bounds is a faint rectangle whichever way its corners come;
// a point-list figure is a polyline through its mapped points (kind 6 a
// polygon); a text figure is its text in the drawn form of the charset asked
// for (rrfile/quoting.h), placed in its bounds. A piece is a line from its
// point B to its point A, and a piece with an extension also has small marks
// at C, D and E joined to the line's middle. The first figure list, the
// pieces and the second figure list are groups of classes "first", "pieces"
// and "second", in file order; a legend below the drawing names them and the
// charset. Each record's title quotes its texts as the text form does, in
// the same charset; the file's name is the system's, and is shown in escapes
// whatever the charset. The view box is everything drawn plus a margin.
// Trains, cars and the other fields have no geometry and are left out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dump/output.h"
#include "dump/walk.h"
#include "rrfile/code_pages.h"

// The charset of the pictures (this drawing and the page) unless another is
// asked for: code page 437, in which the DOS systems that wrote the files
// meant their texts.
inline constexpr Charset kPictureCharset = Charset::cp437;

// A view that writes the SVG drawing to out, its texts in charset.
std::unique_ptr<DumpView> makeSvgView(Output& out, Charset charset);

// What the drawing shows of a figure besides its bounds: its texts, one per
// line (shown in the drawn form of charset), at the size that fits them into
// the bounds in DejaVu Sans (0 for bounds without an area), or its mapped
// points, closed for kind 6. The texts are the figure's own bytes, valid
// while it is.
struct FigureLook {
  std::vector<std::string_view> texts;
  double fontSize = 0;
  const PointListPayload* points = nullptr;
  bool closed = false;
};
FigureLook figureLook(const Figure& figure, Charset charset);

// The legend's line on the texts: "texts in code page 437; bytes that show
// no character as \xhh".
std::string textsLegend(Charset charset);

// A size as the drawing writes it: two decimals from 1 up (none that are
// zero), four significant digits below, so that a tiny label keeps its size.
void appendSize(std::string& out, double value);
