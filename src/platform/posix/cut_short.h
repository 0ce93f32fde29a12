// A mapped file that another program cuts short while a run reads it, or
// moves its bytes to the new file: the run stops with a message, removing a
// named new file as a signal would, and the file is not replaced.
#pragma once

namespace platform {

// Says so on stderr, naming the mapped file, and ends the process with
// status 1. Safe in a signal handler.
[[noreturn]] void stopForFileCutShort();

}  // namespace platform
