// Ready-made RR file descriptions: the bundled sample and a file that holds
// every record variety.
#pragma once

#include "rr_writer.h"

namespace fixture {

// The bundled sample (samples/SAMPLE.RR): a small layout with figures of
// every payload kind, pieces with and without extensions, and trains of
// mixed car kinds.
RrSpec sampleSpec();

// Every record variety of every data type, with odd reserved bytes, stale
// offsets and names of 0, 1 and 255 characters. With eligible set, some cars
// take part in the shuffle; without it every car is of kind 0, 1 or 2.
RrSpec everyVarietySpec(bool eligible);

}  // namespace fixture
