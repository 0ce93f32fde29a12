// How this system writes paths.
#pragma once

#include <string_view>

namespace platform {

// The characters after the last of which a path names its file.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\:";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

}  // namespace platform
