// The run sequence of carshufl: one file name in, the file loaded, its cars
// shuffled and the file written back under the same name.
#pragma once

#include <span>

// Creates the empty in-memory lists in the order the tool needs them: the
// piece list (which creates the second figure list), the first figure list,
// the train list with its default train.
void createLists();

// Frees every list with everything its records own.
void releaseLists();

// Runs the tool on its command-line arguments (args[0] is the tool's name;
// arguments after the file name are ignored) and returns the exit status:
// 0 after a successful save, 1 after the usage text, a failed load or a
// failed save.
int runCarshufl(std::span<char* const> args);
