// The system's own texts for the reasons a file cannot be opened, as the
// tools print them after the name.
#pragma once

#include <string>

#include "platform/error.h"

namespace fixture {

#ifdef _WIN32
inline const std::string kNoSuchFile = platform::errorText({2});    // ERROR_FILE_NOT_FOUND
inline const std::string kNoSuchFolder = platform::errorText({3});  // ERROR_PATH_NOT_FOUND
inline const std::string kNotWritable = platform::errorText({5});   // ERROR_ACCESS_DENIED
#else
inline const std::string kNoSuchFile = "No such file or directory";
inline const std::string kNoSuchFolder = kNoSuchFile;
inline const std::string kNotWritable = "Permission denied";
#endif
// A folder where a file is needed is told alike on every system.
inline const std::string kIsAFolder = "Is a directory";

}  // namespace fixture
