// The name under which a run opens, shows and saves its file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The name as typed with only its file name upper-cased: the letters a to z
// after the last path separator become A to Z; every other byte, and every
// folder before the file name, stays exactly as typed.
std::string runFileName(std::string_view typed);

// The folder part of a name: everything up to and with its last path
// separator; empty when the name has no folder.
std::string_view folderOf(std::string_view name);

// For a run whose name (runFileName of typed) leads to nothing: the name that
// the user may have meant, in the folder as typed. entries are the names that
// folder holds; the one meant is a name that the upper-casing turns into the
// run's file name, but that is not that name: the file name as typed when the
// folder holds it, otherwise the first such name in byte order. None when the
// folder holds no such name, or holds the run's file name itself.
std::optional<std::string> otherCaseName(std::string_view typed, std::span<const std::string> entries);
