// rrdump's text view: every record on one line, "kind key=value ...", fields
// in disk order, stable and diff-friendly. Numbers are decimal; points are
// (x,y), rectangles (x0,y0,x1,y1), carried bytes [hh hh ...], word lists
// [w w ...], byte strings quoted (rrfile/quoting.h); flags yes or no.
#pragma once

#include <memory>

#include "dump/output.h"
#include "dump/walk.h"

// A view that writes the text form to out.
std::unique_ptr<DumpView> makeTextView(Output& out);
