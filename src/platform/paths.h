// How this system writes paths.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The characters after the last of which a path names its file.
#ifdef _WIN32
inline constexpr std::string_view kPathSeparators = "/\\:";
#else
inline constexpr std::string_view kPathSeparators = "/";
#endif

// A path that the system gave (a file's own name, links followed) as a user
// writes it, for a message: on Windows without the \\?\ that lifts the
// length limit (\\?\UNC\SERVER\SHARE as \\SERVER\SHARE); elsewhere as it is.
inline std::string userPath(std::string path) {
#ifdef _WIN32
  constexpr std::string_view kLong = "\\\\?\\";
  constexpr std::string_view kLongShare = "\\\\?\\UNC\\";
  if (path.starts_with(kLongShare)) return "\\\\" + path.substr(kLongShare.size());
  if (path.starts_with(kLong)) path.erase(0, kLong.size());
#endif
  return path;
}

}  // namespace platform
