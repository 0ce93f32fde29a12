// rrdump's text view: every record on one line, "kind key=value ...", fields
// in disk order, stable and diff-friendly. Numbers are decimal; points are
// (x,y), rectangles (x0,y0,x1,y1), carried bytes [hh hh ...], word lists
// [w w ...], byte strings quoted (rrfile/quoting.h) in the charset asked for;
// flags yes or no. The file's name ("file name=...") is the system's, not a
// text of the file, and is quoted in escapes whatever the charset.
#pragma once

#include <memory>

#include "dump/output.h"
#include "dump/walk.h"
#include "rrfile/code_pages.h"

// The charset of the text view unless another is asked for: escapes, so that
// its lines are ASCII and the same on any terminal.
inline constexpr Charset kTextViewCharset = Charset::escapes;

// A view that writes the text form to out, its byte strings in charset.
std::unique_ptr<DumpView> makeTextView(Output& out, Charset charset);
