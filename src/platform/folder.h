// Reading which names a folder holds.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"

namespace platform {

// The names of the entries in folder (without "." and ".."), as the system
// spells them, in no particular order. folder is used as typed; empty means
// the current folder. On failure returns the error of the call that failed
// and leaves names empty.
SysError listFolder(const std::string& folder, std::vector<std::string>& names);

// Whether error says that nothing exists under the name that was opened
// (or under one of its folders).
bool isMissingName(SysError error);

}  // namespace platform
