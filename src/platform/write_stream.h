// Where a tool writes a file it makes when that is no file to replace: a
// stream, written straight from its start to its end. "-" is standard
// output, and so (on POSIX systems) is a name that leads to it, such as
// /dev/stdout, whatever it is; a name that leads to something other than a
// regular file or a folder (a pipe, a FIFO, a character device such as
// /dev/null) is that. Every other name is a file to replace (replace.h).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/byte_sink.h"
#include "platform/error.h"
#include "platform/file_system.h"

namespace platform {

struct WriteStream {
  std::FILE* file = nullptr;    // none: the name is a file to replace
  bool terminal = false;        // what is written reaches a terminal (console.h isTerminal)
  bool standardOutput = false;  // it is standard output
};

// Opens the stream that name stands for, as above: standard output for "-"
// and a name that leads to it; for a name that leads to another stream, that
// (links followed), for writing, neither created nor truncated, waiting as a
// FIFO makes a writer wait for its reader. For any other name (a regular
// file, a folder, nothing yet) stream.file stays none. The error of the call
// that failed when the stream cannot be opened. The calls that look at the
// name and open it go through fs.
SysError openWriteStream(const std::string& name, WriteStream& stream, FileSystem& fs = systemFileSystem());

// Writes the bytes that produce writes into its sink to the stream, straight
// as they come, then closes the stream; standard output is only flushed, and
// a failure there is told once at the end of the run (cli::finishOutput), so
// none is given for it here. Otherwise the error of the first write, the
// flush or the close that failed. The stream is none afterwards.
//
// A writer that goes back over bytes it wrote (the RR file's save writes its
// header last, over its first bytes) cannot do so on a stream, and holding
// the whole file until then would take memory that grows with it: produce is
// called twice, first with a sink that keeps nothing but the bytes it writes
// over, then with one that writes to the stream, those bytes already in
// their place. So produce must write the same bytes both times, and go back
// only over bytes it wrote before. A first call that fails writes nothing
// (the error is then none: the writer knows why).
SysError writeToStream(WriteStream& stream, const std::function<bool(ByteSink&)>& produce);

// Closes the stream without writing (standard output stays open).
void closeWriteStream(WriteStream& stream);

}  // namespace platform
