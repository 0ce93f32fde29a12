/*
 * Carries errno values in SysError and turns them into text. Two conditions that have no errno get
 * negative codes of their own, which errorText must recognise before it asks strerror.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// No errno is negative.
constexpr int kNotRegularFile = -1;
constexpr int kEndedEarly = -2;

}  // namespace

// Call it right after the failure, since a later library call may change errno.
SysError lastSysError() { return {errno}; }

SysError lastStreamError() { return {errno}; }

void setStreamError(SysError error) { errno = error.code; }

SysError outOfMemory() { return {ENOMEM}; }

SysError notRegularFile() { return {kNotRegularFile}; }

SysError endedEarly() { return {kEndedEarly}; }

SysError tooLarge() { return {EFBIG}; }

std::string errorText(SysError error) {
  if (error.code == kNotRegularFile) return "not a regular file";
  if (error.code == kEndedEarly) return "the file ended before all of it was read";
  return std::strerror(error.code);
}

}  // namespace platform
