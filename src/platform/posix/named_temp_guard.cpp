/*
 * Keeps one path in file-wide state that a signal handler can reach through an atomic pointer. A
 * guard publishes the path before installing the handlers and withdraws it after restoring them,
 * so only one guard may live at a time.
 */
#include "platform/posix/named_temp_guard.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>

namespace platform {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The name to remove, read by the handler; none while nothing is guarded.
std::atomic<const char*> guarded{nullptr};
std::unique_ptr<char[]> guardedName;
std::array<struct sigaction, kSignals.size()> previous{};

// The raised signal is blocked while its own handler runs, so it stays pending and ends the
// process once the handler returns.
extern "C" void removeAndDie(int signal) {
  removeGuardedTemp();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void removeGuardedTemp() {
  if (const char* name = guarded.load()) ::unlink(name);
}

NamedTempGuard::NamedTempGuard(const std::string& path) {
  guardedName = std::make_unique<char[]>(path.size() + 1);
  // The extra byte is the terminating NUL, which unlink needs.
  std::memcpy(guardedName.get(), path.c_str(), path.size() + 1);
  guarded.store(guardedName.get());
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset(&action.sa_mask);
    // Blocking all three keeps a second signal from interrupting the removal.
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(kSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int number : kSignals) sigaddset(&held, number);
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

// Restoring the saved mask, rather than unblocking, lets an inner hold end without ending an outer
// one.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

NamedTempGuard::~NamedTempGuard() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  // Cleared before the bytes are freed, so the pointer never leads to released memory.
  guarded.store(nullptr);
  guardedName.reset();
}

}  // namespace platform
