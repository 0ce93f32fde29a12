// Whether this build uses the calls that only Linux offers: unnamed new files
// (O_TMPFILE), writeback started early (sync_file_range), the rename that
// replaces nothing (renameat2) and the memory hints (madvise).
// Other systems run the code without them; a build with CARSHUFL_PORTABLE
// defined runs that code on Linux too, so that it is built and tested here.
#pragma once

#if defined(__linux__) && !defined(CARSHUFL_PORTABLE)
#define CARSHUFL_LINUX_CALLS 1
#else
#define CARSHUFL_LINUX_CALLS 0
#endif
