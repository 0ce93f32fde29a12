// The new file of a replacement, from its creation until it is in place or
// gone. A console's Ctrl+C, Ctrl+Break or closing window first makes sure
// that the file goes with the process (marked to be deleted when its handle
// is closed, or deleted by name once its handle is closed), then lets the
// process end as the system would have ended it. Whatever the guard's lock
// is held around happens whole or, should the event come first, not at all.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

class NewFileGuardLock {
 public:
  NewFileGuardLock();
  ~NewFileGuardLock();
  NewFileGuardLock(const NewFileGuardLock&) = delete;
  NewFileGuardLock& operator=(const NewFileGuardLock&) = delete;
};

// With the lock held: the file to take care of, by its handle while it is
// open, by its name once it is not; no file once the name is empty.
void guardNewFile(HANDLE file, const std::wstring& name);

}  // namespace platform
