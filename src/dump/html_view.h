// rrdump's HTML view: one self-contained page (no network, no other file)
// to explore the drawing of the SVG view in a browser. The drawing is
// inline, with a small script of the page's own: the wheel zooms at the
// pointer, a drag pans, F (or the Fit button) fits the drawing to the
// window; the panel shows the record under the pointer as the JSON view
// gives it, with its jq path and a button that copies the path; the search
// box finds a text, centres it and highlights its record (Enter: the next
// one); the legend names the colours. The records are held in the page as
// one JSON document of the figure lists and the pieces; cars, which have no
// geometry, are left out, so the page grows with the drawing only.
#pragma once

#include <cstdio>
#include <memory>

#include "dump/output.h"
#include "dump/walk.h"

// A view that writes the page to out, or to stream through an output of
// its own.
std::unique_ptr<DumpView> makeHtmlView(Output& out);
std::unique_ptr<DumpView> makeHtmlView(std::FILE* stream);
