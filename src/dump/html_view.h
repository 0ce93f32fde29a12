// rrdump's HTML view: one self-contained page (no network, no other file) to
// explore a loaded file in a browser: its layout, the figures and pieces
// drawn as the SVG view draws them, and its trains with every car.
//
// The page is written as the walk goes, so memory does not grow with the
// file: a head, then each list as the data of a script element of its own,
// one record after another, then the page's script (dump/html_page.h), which
// draws from the data. Every text of the file goes in the text form in
// escapes (rrfile/quoting.h), which keeps its bytes, and the file's data says
// how the page shows them: the drawn form in the charset asked for of each
// byte (for each escape, the byte it stands for is shown so), and the
// legend's line on the charset; the page shows and searches the names and
// labels so, while its records keep the JSON form. A figure or a piece is
// its record as the JSON view writes it, and what it draws: its bounds, its
// texts at the size that fits them in the charset (svg_view.h), its mapped
// points, a piece's points. Points go as compact text: each coordinate the
// difference from the one before, zigzag-coded in base-64 digits of five
// bits (a coordinate that moves little is one character), the stored points
// beside the mapped ones. A train is its fields' record, its cars' fixed
// fields as stored, in base 64, and their names in the text form, one line
// each; the page decodes only the cars it shows, by the field list
// (kCarFields) written with them, and marks the cars whose kind takes part in
// a shuffle. With a comparison (dump/compare.h), each changed car also
// carries what it held in the old file.
#pragma once

#include <memory>
#include <string>

#include "dump/output.h"
#include "dump/walk.h"
#include "rrfile/code_pages.h"

struct Comparison;

// A view that writes the page to out, showing its texts in charset; given a
// comparison with the file called oldName, the page marks the cars it found
// changed, with their old identities, and tells how many.
std::unique_ptr<DumpView> makeHtmlView(Output& out, Charset charset, const Comparison* compared = nullptr,
                                       const std::string& oldName = {});
