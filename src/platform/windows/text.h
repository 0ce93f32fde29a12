// UTF-8 as the program keeps text, UTF-16 as Windows takes it, and the form
// of a path that Windows opens whatever its length.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring wideText(std::string_view utf8);
std::string utf8Text(std::wstring_view wide);

// The path as an absolute one with the \\?\ prefix, which lifts the 260
// character limit and takes every name literally (a device name such as
// \\.\NUL is left as it is).
std::wstring systemPath(const std::string& path);

// A system path up to and with its last backslash: its folder.
std::wstring folderPrefix(const std::wstring& path);

}  // namespace platform
