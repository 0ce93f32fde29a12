#include "platform/folder.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

namespace platform {

SysError listFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  DIR* const stream = ::opendir(folder.empty() ? "." : folder.c_str());
  if (stream == nullptr) return lastSysError();
  SysError error;
  for (;;) {
    // readdir answers null both at the end and on failure; only a failure
    // sets errno.
    errno = 0;
    const dirent* const entry = ::readdir(stream);
    if (entry == nullptr) {
      error = lastSysError();
      break;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(stream);
  if (error) names.clear();
  return error;
}

bool isMissingName(SysError error) { return error.code == ENOENT; }

}  // namespace platform
