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

// A realistic layout: tens of trains, hundreds of cars and figures (tens of KB).
RrSpec realisticSpec();

// A file near the format's limits: trains × carsPerTrain cars with names of
// 4 to 20 characters, and full figure and piece lists.
RrSpec largeSpec(int trains, int carsPerTrain);

// A file of every data type whose records, counts and values are drawn from
// seed: the same seed always gives the same file.
RrSpec randomSpec(unsigned seed);

}  // namespace fixture
