// While a temporary file has a name, SIGINT, SIGTERM and SIGHUP first remove
// it, then end the process by the same signal. A signal that the process was
// started ignoring stays ignored.
#pragma once

#include <string>

namespace platform {

class NamedTempGuard {
 public:
  explicit NamedTempGuard(const std::string& path);
  ~NamedTempGuard();  // the name is no longer removed on a signal (the file is not touched)
  NamedTempGuard(const NamedTempGuard&) = delete;
  NamedTempGuard& operator=(const NamedTempGuard&) = delete;
};

// Removes the guarded name, if any; safe in a signal handler.
void removeGuardedTemp();

}  // namespace platform
