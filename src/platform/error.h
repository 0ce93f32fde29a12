// Operating-system errors, carried from the call that failed up to the
// message that names it.
#pragma once

#include <string>

namespace platform {

// The error code of a failed system call (errno on POSIX systems, the system
// error code on Windows); 0 when there was none.
struct SysError {
  int code = 0;
  explicit operator bool() const { return code != 0; }
  bool operator==(const SysError&) const = default;
};

// The error of the system call that just failed, on this thread.
SysError lastSysError();

// The error of the C library's stream call (fwrite, fflush, fclose and the
// like) that failed last on this thread, as the system gave it: errno on
// POSIX systems; on Windows the system's error code that the C runtime kept
// from the system call that failed (_doserrno), or, for a failure of the
// runtime's own, the system's code for its errno.
SysError lastStreamError();

// Makes error what lastStreamError gives on this thread, as a stream call that
// failed with it would have left it; with no error, clears it, so that a
// stream call that fails afterwards is the one told.
void setStreamError(SysError error);

// The code for "out of memory", for failures that the program itself detects.
SysError outOfMemory();

// The code for a name that leads to something other than a regular file or a
// folder (a pipe, a FIFO, a device) where a file is needed: its text is
// "not a regular file" on every system.
SysError notRegularFile();

// The code for a file that ended before its size was read: its text is
// "the file ended before all of it was read" on every system.
SysError endedEarly();

// The code for something read that grew larger than its reader allows.
SysError tooLarge();

// The system's own text for the error, for example "No such file or directory";
// a folder where a file is needed is "Is a directory" on every system.
std::string errorText(SysError error);

}  // namespace platform
