// rrpack's reader: RapidJSON's SAX reader run in situ over the input
// (pack/json_input.h) with a handler that checks each record of the
// document against its table of fields (pack/field_checks.h) and encodes it
// as its object closes, keeping the faults it finds (pack/faults.h), each
// named by its place as a jq path (pack/fault_text.h).
#pragma once

#include "pack/json_image.h"
#include "pack/json_input.h"

// Reads the whole document from in: its image, or its faults, as
// rrImageFromJson (pack/json_image.h) gives them.
JsonImage readDocument(JsonInput& in);
// The same for JSON Lines (pack/json_lines.h), in from its start: the faults
// of a line's records name the line.
JsonImage readLines(JsonInput& in);
