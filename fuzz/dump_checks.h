// The property rrdump's fuzz target checks, as a plain function, so that the
// seed corpus and the kept regressions also run as ordinary tests.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace fixture {

// Loads bytes twice, with the cars decoded into records and left in the
// loaded bytes, and dumps each load in every view (text, JSON, JSON Lines,
// SVG): what the loads print, whether they load, and every byte of every view
// must be the same. Empty when they are, otherwise what differs.
std::string checkDumpStoragesAgree(std::span<const std::byte> bytes);

}  // namespace fixture
