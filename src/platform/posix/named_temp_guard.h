// While a temporary file has a name, SIGINT, SIGTERM and SIGHUP first remove
// it, then end the process by the same signal. A signal that the process was
// started ignoring stays ignored.
#pragma once

#include <signal.h>

#include <string>

namespace platform {

class NamedTempGuard {
 public:
  explicit NamedTempGuard(const std::string& path);
  ~NamedTempGuard();  // the name is no longer removed on a signal (the file is not touched)
  NamedTempGuard(const NamedTempGuard&) = delete;
  NamedTempGuard& operator=(const NamedTempGuard&) = delete;
};

// Holds SIGINT, SIGTERM and SIGHUP back while it lives, so that a file can
// be given its name and the name be guarded with no moment between in which
// such a signal ends the process and leaves the name behind. A signal that
// arrives meanwhile is delivered when the hold ends.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Removes the guarded name, if any; safe in a signal handler.
void removeGuardedTemp();

}  // namespace platform
