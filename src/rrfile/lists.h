// The lifecycle of the in-memory lists that a load fills and a save writes.
#pragma once

// Creates the empty lists in the order a run needs them: the piece list
// (which creates the second figure list), the first figure list, and the
// train list with its empty default train.
void createLists();

// Frees every list with everything its records own.
void releaseLists();

// Frees every list, then zeroes what a load fills besides them (the header,
// the trailer and the globals block): the state before any load, without
// lists.
void resetLoadedState();
