/*
 * Carries errno values as SysError and turns them into text, with one code of its own for files
 * that are not regular.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// No errno is negative.
constexpr int kNotRegularFile = -1;

}  // namespace

// Call it before anything else can change errno.
SysError lastSysError() { return {errno}; }

SysError outOfMemory() { return {ENOMEM}; }

SysError notRegularFile() { return {kNotRegularFile}; }

std::string errorText(SysError error) {
  if (error.code == kNotRegularFile) return "not a regular file";
  return std::strerror(error.code);
}

}  // namespace platform
