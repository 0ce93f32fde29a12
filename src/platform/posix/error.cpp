#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace platform {

SysError lastSysError() { return {errno}; }

SysError outOfMemory() { return {ENOMEM}; }

std::string errorText(SysError error) { return std::strerror(error.code); }

}  // namespace platform
