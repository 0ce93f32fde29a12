// The operating system's file calls behind one replaceable object, so that a
// test can make any of them fail. Its members are the platform's own calls
// (see the platform's file_system.h); callers that only pass it along need
// no more than this.
#pragma once

namespace platform {

class FileSystem;

// The real system calls.
FileSystem& systemFileSystem();

}  // namespace platform
