// The name under which a run opens, shows and saves its file.
#pragma once

#include <string>
#include <string_view>

// The name as typed with only its file name upper-cased: the letters a to z
// after the last path separator become A to Z; every other byte, and every
// folder before the file name, stays exactly as typed.
std::string runFileName(std::string_view typed);
